/*
 * Converts numbers to and from the text of camera and stereo-pair files. formatReal takes
 * to_chars' shortest scientific digits and lays them out again as a fixed twelve-decimal string,
 * applying its own rounding. The parsers strip an optional sign and check the "_" separators, then
 * hand the remaining digits to from_chars. When from_chars reports out of range, beyondOne decides
 * between infinity and zero. Every function reports problems through Error rather than by
 * throwing.
 */
#include "camera_io/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace mavok {
namespace {

constexpr int kDecimals = 12;

bool isDecDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) noexcept {
    return isDecDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Writes no terminator and returns the byte count, which callers add to their running length.
std::size_t put(char* out, std::string_view s) noexcept {
    std::memcpy(out, s.data(), s.size());
    return s.size();
}

// Only the first argument is case-folded, and only for ASCII A to Z, so the second must already be
// lowercase.
bool equalsIgnoreCase(std::string_view a, std::string_view lower) noexcept {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// For a text that from_chars found out of range: whether its magnitude lies
// above 1 (an overflow) rather than below (an underflow). The position of the
// first non-zero digit plus the exponent decides; the exponent saturates.
bool beyondOne(std::string_view text, bool hex) noexcept {
    // Hex texts arrive here without their "0x", and their "p" exponent counts powers of two, hence
    // four per hex digit below. Example: "1p2000" gives 0 * 4 + 2000 >= 0, so overflow.
    const std::size_t marker = text.find_first_of(hex ? "pP" : "eE");
    const std::string_view mantissa = text.substr(0, marker);
    std::int64_t exponent = 0;
    if (marker != std::string_view::npos) {
        std::string_view e = text.substr(marker + 1);
        bool negative = false;
        if (!e.empty() && (e[0] == '+' || e[0] == '-')) {
            negative = e[0] == '-';
            e.remove_prefix(1);
        }
        for (const char c : e) {
            // Growth stops once the exponent passes 2^40, so an exponent with thousands of digits
            // cannot overflow int64; a value that large already settles the sign of the sum.
            if (exponent < (std::int64_t{1} << 40)) exponent = exponent * 10 + (c - '0');
        }
        if (negative) exponent = -exponent;
    }
    const std::int64_t digit_bits = hex ? 4 : 1;
    const std::size_t point = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, point);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // The leading non-zero digit's power plus the exponent decides. For example, "12e-400"
        // gives 1 - 400 = -399, an underflow, so the result is 0.0.
        if (whole[i] != '0') return static_cast<std::int64_t>(whole.size() - 1 - i) * digit_bits + exponent >= 0;
    }
    if (point == std::string_view::npos) return false;
    const std::string_view fraction = mantissa.substr(point + 1);
    for (std::size_t j = 0; j < fraction.size(); ++j) {
        // For example, "0.0001e5" has its first non-zero fraction digit at j = 3, giving -4 + 5 =
        // 1, an overflow.
        if (fraction[j] != '0') return -static_cast<std::int64_t>(j + 1) * digit_bits + exponent >= 0;
    }
    return false;
}

}  // namespace

std::size_t formatReal(double v, char* out) noexcept {
    std::size_t n = 0;
    // The sign bit is tested before NaN, infinity and zero, so -0.0 gives "-0.000000000000" and a
    // NaN with its sign set gives "-nan".
    if (std::signbit(v)) out[n++] = '-';
    if (std::isnan(v)) return n + put(out + n, "nan");
    if (std::isinf(v)) return n + put(out + n, "inf");
    const double a = std::fabs(v);
    if (a == 0.0) return n + put(out + n, "0.000000000000");

    // The shortest round-trip digits as d.ddd...e±x.
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific);
    const char* end = res.ptr;
    // A shortest round-trip double has at most 17 significant digits, so twenty slots are enough.
    char digits[20];
    int count = 0;
    const char* p = sci;
    for (; p != end && *p != 'e'; ++p)
        if (*p != '.') digits[count++] = *p;
    int exponent = 0;
    ++p;  // 'e'
    const bool negative_exponent = *p == '-';
    // from_chars for int does not accept a leading '+', so the sign is stepped over and applied by
    // hand.
    ++p;  // the exponent's sign is always written
    std::from_chars(p, end, exponent);
    if (negative_exponent) exponent = -exponent;

    // Digit of the power 10^k, from the shortest digit string.
    const auto digit_at = [&](int k) -> char {
        const int i = exponent - k;
        return (i >= 0 && i < count) ? digits[i] : '0';
    };
    // For an exponent of 0 or less, top stays 0, so there is always at least one whole digit, such
    // as "0" in "0.001230000000".
    const int top = exponent > 0 ? exponent : 0;
    std::array<char, kRealTextCapacity> fixed{};  // powers top .. -12
    int len = 0;
    for (int k = top; k >= -kDecimals; --k) fixed[len++] = digit_at(k);
    // Only the first dropped decimal digit decides, so rounding is half-up on the shortest digits,
    // not on the exact binary value.
    bool carry = digit_at(-kDecimals - 1) >= '5';
    for (int i = len - 1; carry && i >= 0; --i) {
        if (fixed[i] == '9') {
            fixed[i] = '0';
        } else {
            ++fixed[i];
            carry = false;
        }
    }
    // A carry past the top digit adds a leading '1'. Shortest digits "99999999999995" with
    // exponent 0 turn all thirteen 9s into 0 and give "10.000000000000".
    if (carry) out[n++] = '1';
    const int whole_digits = len - kDecimals;
    std::memcpy(out + n, fixed.data(), whole_digits);
    n += whole_digits;
    out[n++] = '.';
    std::memcpy(out + n, fixed.data() + whole_digits, kDecimals);
    return n + kDecimals;
}

std::size_t formatUnsigned(std::uint64_t v, char* out) noexcept {
    // Twenty bytes always hold a uint64, so to_chars cannot fail here.
    return static_cast<std::size_t>(std::to_chars(out, out + 20, v).ptr - out);
}

Error parseUnsigned(std::string_view text, std::uint64_t max, std::uint64_t& out) noexcept {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Requiring a digit at both ends rejects "", "+", "_1" and "1_". It also keeps text[i - 1] and
    // text[i + 1] within bounds when the loop meets a '_'.
    if (text.empty() || !isDecDigit(text[0]) || !isDecDigit(text.back())) return Error::InvalidCharacter;
    // Significant digits (leading zeros dropped); 20 of them already may
    // exceed 2^64 - 1, more always do.
    char significant[20];
    std::size_t n = 0;
    bool too_many = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            if (!isDecDigit(text[i - 1]) || !isDecDigit(text[i + 1])) return Error::InvalidCharacter;
            continue;
        }
        if (!isDecDigit(c)) return Error::InvalidCharacter;
        // Leading zeros are skipped before counting, so a long run of zeros before "42" still
        // parses.
        if (n == 0 && c == '0') continue;
        if (n == sizeof significant) {
            too_many = true;
        } else {
            significant[n++] = c;
        }
    }
    // All-zero input, including "-0" and "-000", gives 0, which is why the sign test comes after
    // this.
    if (n == 0) {
        out = 0;
        return Error::None;
    }
    if (negative || too_many) return Error::Overflow;
    std::uint64_t v = 0;
    // A 20-digit text above 2^64 - 1, such as "99999999999999999999", makes from_chars report out
    // of range; it is treated like a value above max.
    if (std::from_chars(significant, significant + n, v).ec != std::errc{} || v > max) return Error::Overflow;
    out = v;
    return Error::None;
}

Error parseF64(std::string_view text, double& out) noexcept {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (equalsIgnoreCase(text, "nan")) {
        // copysign rather than multiplication makes sure "-nan" has its sign bit set, which
        // formatReal writes back as "-nan".
        out = std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
        return Error::None;
    }
    if (equalsIgnoreCase(text, "inf") || equalsIgnoreCase(text, "infinity")) {
        out = sign * std::numeric_limits<double>::infinity();
        return Error::None;
    }
    const bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // from_chars in hex format takes no "0x", so the prefix is removed first.
    if (hex) text.remove_prefix(2);
    const auto is_digit = hex ? isHexDigit : isDecDigit;
    // Rejects a second sign, as in "--1", a leading "_", and a bare prefix "0x".
    if (text.empty() || !(is_digit(text[0]) || text[0] == '.')) return Error::InvalidCharacter;

    std::string clean;
    try {
        clean.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '_') {
                clean.push_back(text[i]);
            } else if (i == 0 || i + 1 == text.size() || !is_digit(text[i - 1]) || !is_digit(text[i + 1])) {
                return Error::InvalidCharacter;
            }
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    const char* first = clean.data();
    const char* last = first + clean.size();
    double v = 0.0;
    const auto res = std::from_chars(first, last, v, hex ? std::chars_format::hex : std::chars_format::general);
    // ptr short of last catches trailing text such as "1.5x"; invalid_argument catches text with
    // no digits, such as ".".
    if (res.ptr != last || res.ec == std::errc::invalid_argument) return Error::InvalidCharacter;
    if (res.ec == std::errc::result_out_of_range)
        v = beyondOne(clean, hex) ? std::numeric_limits<double>::infinity() : 0.0;
    out = sign * v;
    return Error::None;
}

}  // namespace mavok
