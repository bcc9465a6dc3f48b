// Signed 128-bit integers for the exact triangle edge set-up, in two
// interchangeable forms: the compiler's native type where there is one, and a
// portable pair of 64-bit words (always built, so that both can be tested in
// one binary). Define MAVOK_NO_INT128 to make the portable form the default.
//
// Neither form checks for overflow: callers keep every value inside
// (-2^127, 2^127) by checking ranges before they multiply.
#pragma once

#include <cstdint>

#if defined(__SIZEOF_INT128__) && !defined(MAVOK_NO_INT128)
#define MAVOK_HAVE_NATIVE_INT128 1
#endif

namespace mavok {

// Two's complement in two words; all arithmetic is on unsigned words, so it
// wraps rather than being undefined.
class WideIntPortable {
public:
    constexpr WideIntPortable() noexcept = default;
    constexpr WideIntPortable(std::int64_t v) noexcept  // NOLINT: implicit like a built-in widening
        : lo_(static_cast<std::uint64_t>(v)), hi_(v < 0 ? ~std::uint64_t{0} : 0) {}

    // Exact products of two 64-bit values.
    static constexpr WideIntPortable mul(std::int64_t a, std::int64_t b) noexcept {
        return signedProduct(a < 0, magnitude(a), b < 0, magnitude(b));
    }
    static constexpr WideIntPortable mul(std::uint64_t a, std::int64_t b) noexcept {
        return signedProduct(false, a, b < 0, magnitude(b));
    }

    friend constexpr WideIntPortable operator+(WideIntPortable a, WideIntPortable b) noexcept {
        WideIntPortable r;
        r.lo_ = a.lo_ + b.lo_;
        r.hi_ = a.hi_ + b.hi_ + (r.lo_ < a.lo_ ? 1u : 0u);
        return r;
    }
    friend constexpr WideIntPortable operator-(WideIntPortable a) noexcept {
        WideIntPortable r;
        r.lo_ = ~a.lo_ + 1u;
        r.hi_ = ~a.hi_ + (r.lo_ == 0 ? 1u : 0u);
        return r;
    }
    friend constexpr WideIntPortable operator-(WideIntPortable a, WideIntPortable b) noexcept { return a + -b; }
    friend constexpr bool operator==(WideIntPortable a, WideIntPortable b) noexcept = default;

    constexpr bool isNegative() const noexcept { return (hi_ >> 63) != 0; }
    constexpr bool isZero() const noexcept { return lo_ == 0 && hi_ == 0; }
    // In [-2^63, 2^63).
    constexpr bool fitsI64() const noexcept { return hi_ == (isNegativeLo() ? ~std::uint64_t{0} : 0); }
    // In [-2^64, 2^64).
    constexpr bool fitsI65() const noexcept { return hi_ == 0 || hi_ == ~std::uint64_t{0}; }
    // The value, when fitsI64().
    constexpr std::int64_t toI64() const noexcept { return static_cast<std::int64_t>(lo_); }
    // The two's complement words.
    constexpr std::uint64_t low() const noexcept { return lo_; }
    constexpr std::uint64_t high() const noexcept { return hi_; }

private:
    constexpr bool isNegativeLo() const noexcept { return (lo_ >> 63) != 0; }

    static constexpr std::uint64_t magnitude(std::int64_t v) noexcept {
        const auto u = static_cast<std::uint64_t>(v);
        return v < 0 ? ~u + 1u : u;
    }

    // (-1)^na * a * (-1)^nb * b, by 32-bit halves.
    static constexpr WideIntPortable signedProduct(bool na, std::uint64_t a, bool nb, std::uint64_t b) noexcept {
        const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
        const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const std::uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        WideIntPortable r;
        r.lo_ = (mid << 32) | (p00 & 0xFFFFFFFFu);
        r.hi_ = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
        return na != nb ? -r : r;
    }

    std::uint64_t lo_ = 0;
    std::uint64_t hi_ = 0;
};

#ifdef MAVOK_HAVE_NATIVE_INT128
class WideIntNative {
public:
    __extension__ typedef __int128 Rep;

    constexpr WideIntNative() noexcept = default;
    constexpr WideIntNative(std::int64_t v) noexcept : v_(v) {}  // NOLINT: implicit like a built-in widening

    static constexpr WideIntNative mul(std::int64_t a, std::int64_t b) noexcept { return fromRep(Rep{a} * b); }
    static constexpr WideIntNative mul(std::uint64_t a, std::int64_t b) noexcept { return fromRep(Rep{a} * b); }

    friend constexpr WideIntNative operator+(WideIntNative a, WideIntNative b) noexcept { return fromRep(a.v_ + b.v_); }
    friend constexpr WideIntNative operator-(WideIntNative a) noexcept { return fromRep(-a.v_); }
    friend constexpr WideIntNative operator-(WideIntNative a, WideIntNative b) noexcept { return fromRep(a.v_ - b.v_); }
    friend constexpr bool operator==(WideIntNative a, WideIntNative b) noexcept = default;

    constexpr bool isNegative() const noexcept { return v_ < 0; }
    constexpr bool isZero() const noexcept { return v_ == 0; }
    constexpr bool fitsI64() const noexcept { return v_ >= kMinI64 && v_ <= kMaxI64; }
    constexpr bool fitsI65() const noexcept { return v_ >= -kTwo64 && v_ < kTwo64; }
    constexpr std::int64_t toI64() const noexcept { return static_cast<std::int64_t>(v_); }
    constexpr std::uint64_t low() const noexcept { return static_cast<std::uint64_t>(v_); }
    constexpr std::uint64_t high() const noexcept { return static_cast<std::uint64_t>(v_ >> 64); }

private:
    static constexpr Rep kMinI64 = INT64_MIN, kMaxI64 = INT64_MAX, kTwo64 = Rep{1} << 64;

    static constexpr WideIntNative fromRep(Rep v) noexcept {
        WideIntNative r;
        r.v_ = v;
        return r;
    }

    Rep v_ = 0;
};
using WideInt = WideIntNative;
#else
using WideInt = WideIntPortable;
#endif

}  // namespace mavok
