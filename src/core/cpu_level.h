// The x86-64 instruction-set levels the raster kernels are built for, and the
// one the process uses. The library itself is compiled for baseline x86-64;
// the raster driver instances and the kernels they call are compiled once
// more for each higher level (CMakeLists.txt) and picked by the level found
// here (raster/driver_table.cpp).
#pragma once

#include <cstdint>

namespace mavok {

enum class CpuLevel : std::uint8_t {
    Baseline = 0,  // x86-64: SSE2
    V3 = 1,        // x86-64-v3: AVX2, FMA, BMI1/2, F16C, LZCNT, MOVBE (and the SSE3-4.2, POPCNT of v2)
    V4 = 2,        // x86-64-v4: v3 and AVX-512 F, BW, CD, DQ, VL
};

inline constexpr CpuLevel kCpuLevels[] = {CpuLevel::Baseline, CpuLevel::V3, CpuLevel::V4};

// "baseline", "v3", "v4".
const char* cpuLevelName(CpuLevel level) noexcept;

// The registers the level is decided from: cpuid leaf 1 (ecx), leaf 7
// sub-leaf 0 (ebx), leaf 0x80000001 (ecx), and XCR0 (the register states the
// operating system saves, valid only where leaf 1 reports OSXSAVE).
struct CpuidWords {
    std::uint32_t leaf1_ecx = 0;
    std::uint32_t leaf7_ebx = 0;
    std::uint32_t ext1_ecx = 0;
    std::uint64_t xcr0 = 0;
};

// The highest level whose every feature the processor has and whose
// register state the operating system saves (AVX: XMM and YMM; AVX-512 also
// the opmask and ZMM states).
CpuLevel cpuLevelFromCpuid(const CpuidWords& words) noexcept;

// This processor's level (Baseline off x86-64).
CpuLevel detectedCpuLevel() noexcept;

// Reads a level name as the environment variable MAVOK_CPU_LEVEL gives it;
// false for anything else (including null).
bool parseCpuLevel(const char* text, CpuLevel& level) noexcept;

// The level the process uses, decided once: the detected level, lowered to
// MAVOK_CPU_LEVEL when that names a lower one. The variable can never raise
// the level; an unknown value is ignored.
CpuLevel activeCpuLevel() noexcept;

}  // namespace mavok
