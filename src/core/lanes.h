// Eight-lane batches: the width every per-sample kernel works at, the lane
// mask that says which lanes carry samples, the branch-free lane selects, and
// the batch record that the
// raster drivers hand to the texture batch shaders.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// Helpers and lambdas of an eight-lane loop must melt into it, or the loop
// stays scalar.
#define MAVOK_LANE_INLINE [[gnu::always_inline]] inline
#define MAVOK_LANE_LAMBDA __attribute__((always_inline))

namespace mavok {

inline constexpr int kLanes = 8;

// One f64 per lane.
using LaneF64 = std::array<double, kLanes>;

// Lane flags of a batch: word k belongs to lane k, and only its bit 0 counts.
// A routine that takes a mask touches the results of active lanes only.
struct LaneMask {
    std::array<std::uint16_t, kLanes> word{};

    constexpr bool active(int lane) const noexcept { return (word[lane] & 1u) != 0; }

    // Word access, for code that builds or reads the mask lane by lane.
    constexpr std::uint16_t& operator[](int lane) noexcept { return word[lane]; }
    constexpr std::uint16_t operator[](int lane) const noexcept { return word[lane]; }

    constexpr bool any() const noexcept {
        unsigned bits = 0;
        for (int k = 0; k < kLanes; ++k) bits |= word[k];
        return (bits & 1u) != 0;
    }

    // Packs the lanes into a byte, lane k as bit k.
    constexpr std::uint8_t bits() const noexcept {
        unsigned out = 0;
        for (int k = 0; k < kLanes; ++k) out |= static_cast<unsigned>(word[k] & 1u) << k;
        return static_cast<std::uint8_t>(out);
    }

    static constexpr LaneMask fromBits(std::uint8_t bits) noexcept {
        LaneMask m;
        for (int k = 0; k < kLanes; ++k) m.word[k] = static_cast<std::uint16_t>((bits >> k) & 1u);
        return m;
    }
};
static_assert(sizeof(LaneMask) == 16);

// Branch-free lane selects. A lane flag is an all-ones or all-zero word, so
// that a flag selects between two values bit by bit: neither side is computed
// conditionally and loops over lanes stay vectorisable (a conditional would
// let the compiler sink each side into its branch, and it may not speculate
// divisions back out of them).

// All-ones for true, zero for false.
constexpr std::int64_t laneFlag(bool b) noexcept { return -static_cast<std::int64_t>(b); }

// flag ? a : b, bit by bit.
inline double laneSelect(std::int64_t flag, double a, double b) noexcept {
    return std::bit_cast<double>((std::bit_cast<std::int64_t>(a) & flag) | (std::bit_cast<std::int64_t>(b) & ~flag));
}

// c ? a : b, bit by bit. Written with its own unsigned mask rather than
// through laneFlag: the texture kernels' loops vectorise best this way.
inline double laneSelect(bool c, double a, double b) noexcept {
    const std::uint64_t m = 0 - static_cast<std::uint64_t>(c);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & m) | (std::bit_cast<std::uint64_t>(b) & ~m));
}

// Eight lane flags (laneFlag words), as the compares of a batch give them.
using LaneFlags = std::array<std::int64_t, kLanes>;

// The flags as lane bits, lane k as bit k. On x86-64 the flags' sign bits by
// movemask (two with AVX, four with SSE2); elsewhere an and with each lane's
// bit and an or over the lanes, which the compiler vectorises (no per-lane
// shifts, which it does not).
[[gnu::always_inline]] inline std::uint8_t laneBits(const LaneFlags& f) noexcept {
#if defined(__AVX__)
    const auto* p = reinterpret_cast<const __m256i*>(f.data());
    const int lo = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_loadu_si256(p)));
    const int hi = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_loadu_si256(p + 1)));
    return static_cast<std::uint8_t>(lo | (hi << 4));
#elif defined(__SSE2__)
    const auto* p = reinterpret_cast<const __m128i*>(f.data());
    int bits = 0;
    for (int q = 0; q < kLanes / 2; ++q) bits |= _mm_movemask_pd(_mm_castsi128_pd(_mm_loadu_si128(p + q))) << (2 * q);
    return static_cast<std::uint8_t>(bits);
#else
    constexpr std::array<std::uint64_t, kLanes> kBit{1, 2, 4, 8, 16, 32, 64, 128};
    std::uint64_t bits = 0;
    for (int k = 0; k < kLanes; ++k) bits |= static_cast<std::uint64_t>(f[k]) & kBit[k];
    return static_cast<std::uint8_t>(bits);
#endif
}

// Lane bits as flags: lane k all-ones when bit k is set.
[[gnu::always_inline]] inline LaneFlags laneFlags(std::uint8_t bits) noexcept {
    constexpr std::array<std::uint64_t, kLanes> kBit{1, 2, 4, 8, 16, 32, 64, 128};
    LaneFlags f;
    for (int k = 0; k < kLanes; ++k) f[k] = laneFlag((bits & kBit[k]) != 0);
    return f;
}

// Eight consecutive sub-pixel samples of one row, as the RGB texture batch
// shaders receive them. Lane k sits at sub-pixel index first_index + k.
struct SubpxBatch {
    std::uint64_t frame = 0;
    std::uint64_t element = 0;
    std::uint64_t first_index = 0;  // sub-pixel buffer index of lane 0
    std::uint64_t subpx_x = 0;      // image sub-pixel x of lane 0, 0 when not positive
    std::uint64_t subpx_y = 0;      // image sub-pixel y of the row, 0 when not positive
    std::uint8_t channels = 0;
    std::uint8_t channels_again = 0;  // the same count a second time
    std::uint8_t lane_bits = 0;       // bit k set when lane k is active
    std::uint8_t marker = 1;          // always 1
    std::uint8_t store_mode = 1;      // bit 0 set: per-lane stores; clear: masked 8-wide blend
};
static_assert(sizeof(SubpxBatch) == 48);

}  // namespace mavok
