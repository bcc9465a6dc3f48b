// Number texts of the camera and stereo-pair files: the fixed twelve-decimal
// real form the writer uses, and the integer and real syntax the reader
// accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"

namespace mavok {

// Room for any real text: a sign, the 309 integer digits of the largest f64,
// the point and twelve decimals.
inline constexpr std::size_t kRealTextCapacity = 336;

// Writes v with exactly twelve decimals and no exponent: the shortest digit
// string that reads back as v, rounded at the twelfth decimal (up when the
// first dropped digit is 5 or more). A set sign bit always gives a leading
// "-" (also for -0 and for negatives that round to zero). NaN is "nan" or
// "-nan", the infinities "inf" and "-inf". Returns the text's length; out
// must hold kRealTextCapacity bytes.
std::size_t formatReal(double v, char* out) noexcept;

// Unsigned decimal digits without sign or leading zeros. out holds 20 bytes.
std::size_t formatUnsigned(std::uint64_t v, char* out) noexcept;

// Unsigned integer syntax: decimal digits with an optional leading "+" or
// "-", "_" allowed between two digits. "-" admits only zero digits.
// Errors: InvalidCharacter (empty, lone sign, any other text), Overflow
// (above max, or "-" before a non-zero digit).
Error parseUnsigned(std::string_view text, std::uint64_t max, std::uint64_t& out) noexcept;

inline Error parseU32(std::string_view text, std::uint32_t& out) noexcept {
    std::uint64_t v = 0;
    MAVOK_TRY(parseUnsigned(text, UINT32_MAX, v));
    out = static_cast<std::uint32_t>(v);
    return Error::None;
}

inline Error parseU8(std::string_view text, std::uint8_t& out) noexcept {
    std::uint64_t v = 0;
    MAVOK_TRY(parseUnsigned(text, UINT8_MAX, v));
    out = static_cast<std::uint8_t>(v);
    return Error::None;
}

// Real syntax: an optional sign, then a decimal number with optional fraction
// and exponent, or "0x"/"0X" and a hexadecimal mantissa with an optional "p"
// exponent, "_" allowed between two digits; or "nan", "inf", "infinity" in any
// letter case. Gives the nearest f64; beyond the f64 range an infinity (or a
// signed zero below it). Errors: InvalidCharacter, OutOfMemory.
Error parseF64(std::string_view text, double& out) noexcept;

}  // namespace mavok
