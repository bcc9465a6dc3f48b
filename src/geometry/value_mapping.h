// The linear value mapping of a shader record: a shaded value v is shown as
// v * scale + offset, chosen by the mesh's scale strategy, its bounds and
// its bit depth.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace mavok {

struct ValueMapping {
    double scale = 1.0;
    double offset = 0.0;
};

// 2^b - 1 for b = bits mod 32, formed as the low b bits of a 32-bit word
// (b = 0 gives 0).
constexpr double bitDepthFactor(std::uint8_t bits) noexcept {
    const unsigned b = bits % 32u;
    return b == 0 ? 0.0 : static_cast<double>(0xFFFFFFFFu >> (32u - b));
}

// The mapping rule for data minimum d and range r (never 0): strategy 0 is
// the identity whatever the bit depth; 1 and 2 map [d, d + r] onto [0, 1];
// 3 onto [lo, hi]; a set bit depth then spreads [0, 1] over its integers.
constexpr ValueMapping mapValueRange(double d, double r, std::uint8_t strategy, double lo, double hi,
                                     std::uint8_t bits, std::uint8_t bits_set) noexcept {
    const unsigned s = strategy & 3u;
    if (s == 0) return {1.0, 0.0};
    ValueMapping m;
    if (s == 3) {
        m.scale = (hi - lo) / r;
        m.offset = lo - (d * (hi - lo)) / r;
    } else {
        m.scale = 1.0 / r;
        m.offset = (-d) / r;
    }
    if (bits_set != 0) {
        const double q = bitDepthFactor(bits);
        m.scale *= q;
        m.offset *= q;
    }
    return m;
}

// Smallest and largest value of a texel array in storage order; NaN values
// never enter (the minimum starts at +inf, the maximum at -inf).
struct ValueExtent {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
};

template <class T>
ValueExtent texelExtent(const T* data, std::uint64_t count) noexcept {
    ValueExtent e;
    for (std::uint64_t i = 0; i < count; ++i) {
        const double v = static_cast<double>(data[i]);
        if (v < e.min) e.min = v;
        if (v > e.max) e.max = v;
    }
    return e;
}

// The texture's mapping: strategies 1 and 3 from the texel extent (a range
// under 1e-9 counts as 1), strategy 2 from the given bounds (1 unless
// lo < hi).
template <class T>
ValueMapping textureValueMapping(const T* texels, std::uint64_t count, std::uint8_t strategy, double lo, double hi,
                                 std::uint8_t bits, std::uint8_t bits_set) noexcept {
    const unsigned s = strategy & 3u;
    if (s == 0) return {1.0, 0.0};
    double d = 0, r = 1;
    if (s == 2) {
        d = lo;
        r = lo < hi ? hi - lo : 1.0;
    } else {
        const ValueExtent e = texelExtent(texels, count);
        d = e.min;
        r = e.max - e.min;
        if (std::fabs(e.max - e.min) < 1e-9) r = 1.0;
    }
    return mapValueRange(d, r, strategy, lo, hi, bits, bits_set);
}

// A function shader's output mapping: data [0, 1].
constexpr ValueMapping funcOutputMapping(std::uint8_t strategy, double lo, double hi, std::uint8_t bits,
                                         std::uint8_t bits_set) noexcept {
    return mapValueRange(0.0, 1.0, strategy, lo, hi, bits, bits_set);
}

}  // namespace mavok
