/*
 * Tests x86-64 level detection. cpuLevelFromCpuid maps CPUID feature words plus XCR0 to Baseline,
 * V3 or V4, detectedCpuLevel applies it to the running processor, and cpuLevelName and
 * parseCpuLevel turn levels into names and back. The cases start from a full V4 set, remove one
 * feature bit or lower XCR0, and expect the highest level still fully met.
 */
#include "core/cpu_level.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace mavok {
namespace {

// Builds a 32-bit mask from bit positions, so bits({0, 5}) is 0x21; positions must lie in 0–31,
// since shifting 1u by 32 or more is undefined.
constexpr std::uint32_t bits(std::initializer_list<int> positions) {
    std::uint32_t w = 0;
    for (const int p : positions) w |= 1u << p;
    return w;
}

// An x86-64-v4 processor whose operating system saves every AVX-512 state.
constexpr CpuidWords kV4{
    bits({0, 9, 12, 13, 19, 20, 22, 23, 27, 28, 29}),  // SSE3 SSSE3 FMA CX16 SSE4.1 SSE4.2 MOVBE POPCNT OSXSAVE AVX F16C
    bits({3, 5, 8, 16, 17, 28, 30, 31}),               // BMI1 AVX2 BMI2 AVX512F DQ CD BW VL
    bits({0, 5}),                                      // LAHF LZCNT
    0xe7,
};

// Losing an AVX-512 part drops the level to V3, and losing anything V3 needs drops it to Baseline
// even while the AVX-512 bits remain, so V4 bits never lift a level without V3's.
TEST(CpuLevel, EveryFeatureOfALevelAndItsRegisterStateAreNeeded) {
    struct Case {
        const char* name;
        CpuidWords words;
        CpuLevel want;
    };
    // Clears the given bits from leaf 1 ECX, leaf 7 EBX and the extended leaf ECX; w is a by-value
    // copy, so kV4 stays intact.
    const auto without = [](CpuidWords w, std::uint32_t leaf1, std::uint32_t leaf7, std::uint32_t ext1) {
        w.leaf1_ecx &= ~leaf1;
        w.leaf7_ebx &= ~leaf7;
        w.ext1_ecx &= ~ext1;
        return w;
    };
    // Replaces the whole XCR0 word rather than clearing single bits.
    const auto xcr0 = [](CpuidWords w, std::uint64_t value) {
        w.xcr0 = value;
        return w;
    };
    const Case cases[] = {
        {"v4", kV4, CpuLevel::V4},
        {"no ZMM state saved", xcr0(kV4, 0x7), CpuLevel::V3},
        {"no opmask state saved", xcr0(kV4, 0xc7), CpuLevel::V3},
        {"no AVX512VL", without(kV4, 0, 1u << 31, 0), CpuLevel::V3},
        {"no AVX512BW", without(kV4, 0, 1u << 30, 0), CpuLevel::V3},
        {"no YMM state saved", xcr0(kV4, 0x3), CpuLevel::Baseline},
        {"no OSXSAVE", without(kV4, 1u << 27, 0, 0), CpuLevel::Baseline},
        {"no FMA", without(kV4, 1u << 12, 0, 0), CpuLevel::Baseline},
        {"no MOVBE", without(kV4, 1u << 22, 0, 0), CpuLevel::Baseline},
        {"no BMI2", without(kV4, 0, 1u << 8, 0), CpuLevel::Baseline},
        {"no LZCNT", without(kV4, 0, 0, 1u << 5), CpuLevel::Baseline},
        {"no SSE4.2", without(kV4, 1u << 20, 0, 0), CpuLevel::Baseline},
        {"no LAHF", without(kV4, 0, 0, 1u << 0), CpuLevel::Baseline},
        {"nothing", CpuidWords{}, CpuLevel::Baseline},
    };
    for (const Case& c : cases) EXPECT_EQ(cpuLevelFromCpuid(c.words), c.want) << c.name;
}

// Compares against GCC 12 or later's own level checks, tried from v4 down; other compilers and
// targets skip the test.
TEST(CpuLevel, DetectionAgreesWithTheCompilersOwn) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
    const CpuLevel want = __builtin_cpu_supports("x86-64-v4")   ? CpuLevel::V4
                          : __builtin_cpu_supports("x86-64-v3") ? CpuLevel::V3
                                                                : CpuLevel::Baseline;
    EXPECT_EQ(detectedCpuLevel(), want);
#else
    GTEST_SKIP() << "no ISA-level check in this compiler";
#endif
}

TEST(CpuLevel, NamesReadBackAndNothingElseReads) {
    for (const CpuLevel l : kCpuLevels) {
        // Starts from a level other than l, so a parse that returns true without writing is
        // caught.
        CpuLevel got = l == CpuLevel::V4 ? CpuLevel::Baseline : CpuLevel::V4;
        EXPECT_TRUE(parseCpuLevel(cpuLevelName(l), got));
        EXPECT_EQ(got, l);
    }
    // Wrong case, other level names, a trailing space, the empty string and null must all be
    // refused and leave got as V3.
    const char* const bad_names[] = {"", "V3", "v2", "v5", "x86-64-v3", "baseline ", nullptr};
    for (const char* bad : bad_names) {
        CpuLevel got = CpuLevel::V3;
        EXPECT_FALSE(parseCpuLevel(bad, got)) << (bad ? bad : "null");
        EXPECT_EQ(got, CpuLevel::V3);
    }
}

}  // namespace
}  // namespace mavok
