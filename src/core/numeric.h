// Small numeric helpers shared by every folder.
#pragma once

#include <cstdint>
#include <limits>

namespace mavok {

inline constexpr std::int64_t kI64Invalid = std::numeric_limits<std::int64_t>::min();

// Truncates toward zero like the processor's cvttsd2si: NaN and values whose
// truncation does not fit an i64 give -2^63 instead of undefined behaviour.
// Every double-to-integer conversion of the library goes through here.
constexpr std::int64_t truncToI64(double v) noexcept {
    // 2^63 is exact as a double; the valid range is (-2^63 - 1, 2^63).
    if (!(v > -9223372036854775809.0 && v < 9223372036854775808.0)) return kI64Invalid;
    return static_cast<std::int64_t>(v);
}

// The saturating form: values at or above 2^63, +infinity included, give
// 2^63 - 1; everything else as truncToI64 (NaN and values at or below -2^63
// give -2^63).
constexpr std::int64_t saturateToI64(double v) noexcept {
    if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return truncToI64(v);
}

// The same for a 32-bit result: NaN and values out of range give -2^31.
constexpr std::int32_t truncToI32(double v) noexcept {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Wrapping 64-bit arithmetic on signed values (two's complement), for the
// places where an index is meant to wrap rather than overflow.
constexpr std::int64_t wrapAdd(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrapSub(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrapMul(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// a * b with an overflow test; false when the product does not fit.
constexpr bool mulOverflows(std::uint64_t a, std::uint64_t b, std::uint64_t& out) noexcept {
    return __builtin_mul_overflow(a, b, &out);
}

}  // namespace mavok
