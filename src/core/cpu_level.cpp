/*
 * Works out which x86-64 level (baseline, v3 or v4) this process should run its kernels at. cpuid
 * and XCR0 are read into a CpuidWords record, and cpuLevelFromCpuid turns that record into a
 * level. The record can also be filled by hand, so the decision can be tested on any machine.
 * activeCpuLevel caches the result once per process and lets MAVOK_CPU_LEVEL lower it.
 * cpuLevelName and parseCpuLevel convert between levels and their names, using the same strings.
 */
#include "core/cpu_level.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace mavok {
namespace {

// True only when every bit of `bits` is set in `word`; a partial match is false.
constexpr bool all(std::uint64_t word, std::uint64_t bits) noexcept { return (word & bits) == bits; }

// Leaf 1, ecx.
constexpr std::uint32_t kSse3 = 1u << 0, kSsse3 = 1u << 9, kFma = 1u << 12, kCx16 = 1u << 13,
                        kSse41 = 1u << 19, kSse42 = 1u << 20, kMovbe = 1u << 22, kPopcnt = 1u << 23,
                        kOsxsave = 1u << 27, kAvx = 1u << 28, kF16c = 1u << 29;
// Leaf 7, ebx.
constexpr std::uint32_t kBmi1 = 1u << 3, kAvx2 = 1u << 5, kBmi2 = 1u << 8, kAvx512f = 1u << 16,
                        kAvx512dq = 1u << 17, kAvx512cd = 1u << 28, kAvx512bw = 1u << 30, kAvx512vl = 1u << 31;
// Leaf 0x80000001, ecx.
constexpr std::uint32_t kLahf = 1u << 0, kLzcnt = 1u << 5;
// XCR0: x87, SSE (XMM), AVX (upper YMM); opmask, upper ZMM0-15, ZMM16-31.
constexpr std::uint64_t kXcrAvx = 0x6, kXcrAvx512 = 0xe6;

}  // namespace

const char* cpuLevelName(CpuLevel level) noexcept {
    switch (level) {
        case CpuLevel::Baseline: return "baseline";
        case CpuLevel::V3: return "v3";
        case CpuLevel::V4: return "v4";
    }
    // Reached only for a value outside the three enumerators, such as a cast integer.
    return "baseline";
}

CpuLevel cpuLevelFromCpuid(const CpuidWords& w) noexcept {
    // Level v2 has no value of its own; it only gates v3, so a processor missing any v2 bit (LAHF
    // included) ends at Baseline.
    const bool v2 = all(w.leaf1_ecx, kSse3 | kSsse3 | kCx16 | kSse41 | kSse42 | kPopcnt) && all(w.ext1_ecx, kLahf);
    // The processor bits alone are not enough. For example, a leaf-1 word with AVX set but an XCR0
    // without the YMM bit still gives Baseline, because the operating system would not save the
    // upper register halves.
    const bool os_avx = all(w.leaf1_ecx, kOsxsave) && all(w.xcr0, kXcrAvx);
    const bool v3 = v2 && os_avx && all(w.leaf1_ecx, kFma | kMovbe | kAvx | kF16c) &&
                    all(w.leaf7_ebx, kBmi1 | kAvx2 | kBmi2) && all(w.ext1_ecx, kLzcnt);
    if (!v3) return CpuLevel::Baseline;
    const bool v4 = all(w.xcr0, kXcrAvx512) && all(w.leaf7_ebx, kAvx512f | kAvx512dq | kAvx512cd | kAvx512bw | kAvx512vl);
    return v4 ? CpuLevel::V4 : CpuLevel::V3;
}

CpuLevel detectedCpuLevel() noexcept {
#if defined(__x86_64__)
    CpuidWords w;
    unsigned a = 0, b = 0, c = 0, d = 0;
    // When a leaf is beyond what the processor reports, the call fails and that word stays zero,
    // which counts as no features.
    if (__get_cpuid(1, &a, &b, &c, &d)) w.leaf1_ecx = c;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) w.leaf7_ebx = b;
    if (__get_cpuid(0x80000001u, &a, &b, &c, &d)) w.ext1_ecx = c;
    // xgetbv is executed only when OSXSAVE is reported; otherwise XCR0 stays zero, and v3 and v4
    // are ruled out.
    if (all(w.leaf1_ecx, kOsxsave)) {
        std::uint32_t lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        w.xcr0 = (std::uint64_t{hi} << 32) | lo;
    }
    return cpuLevelFromCpuid(w);
#else
    return CpuLevel::Baseline;
#endif
}

bool parseCpuLevel(const char* text, CpuLevel& level) noexcept {
    if (text == nullptr) return false;
    // Names must match exactly and are case sensitive. On a miss, `level` is left as it was.
    for (const CpuLevel l : kCpuLevels)
        if (std::strcmp(text, cpuLevelName(l)) == 0) {
            level = l;
            return true;
        }
    return false;
}

CpuLevel activeCpuLevel() noexcept {
    // The static is initialised once and thread-safely, so the environment variable is read only
    // on the first call; later changes to it have no effect.
    static const CpuLevel level = [] {
        const CpuLevel detected = detectedCpuLevel();
        CpuLevel asked = detected;
        // Enumerator order is the level order. With V4 detected, "v3" gives V3. With V3 detected,
        // "v4" fails the `<` test, so V3 is kept.
        if (parseCpuLevel(std::getenv("MAVOK_CPU_LEVEL"), asked) && asked < detected) return asked;
        return detected;
    }();
    return level;
}

}  // namespace mavok
