/*
 * Moves bytes from a BufferedWriter's 4096-byte buffer into a sink, which is either a file or a
 * stdio stream. Once a sink fails, the writer keeps that first error, so later appends do nothing.
 * On top of the writer sit the number formats and the aligned "label = value" lines of the
 * reports.
 */
#include "output/text_writer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace mavok {

Error StdioSink::write(std::span<const char> bytes) noexcept {
    // Cleared so a stale errno is not reported. EIO stands in when stdio sets none.
    errno = 0;
    const std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), stream_);
    if (n == bytes.size() && std::fflush(stream_) == 0) return Error::None;
    const int e = errno != 0 ? errno : EIO;
    // Clears the stream's sticky error flag, so later writes to the same stream are tried again.
    std::clearerr(stream_);
    return errorFromErrno(e);
}

ByteSink& standardOutput() noexcept {
    // One sink per stream, made on first use.
    static StdioSink sink(stdout);
    return sink;
}

ByteSink& standardError() noexcept {
    static StdioSink sink(stderr);
    return sink;
}

void BufferedWriter::drain() noexcept {
    if (error_ != Error::None) return;
    if (fill_ != 0) error_ = sink_->write({buf_.data(), fill_});
    // The buffer is emptied even when the sink fails; after a failure, what is buffered is
    // dropped.
    fill_ = 0;
}

void BufferedWriter::writeBytes(const void* bytes, std::size_t n) noexcept {
    const char* p = static_cast<const char*>(bytes);
    while (n != 0 && error_ == Error::None) {
        // Drains only when the buffer is full, so a write that exactly fills it stays buffered
        // until the next byte or flush().
        if (fill_ == buf_.size()) drain();
        const std::size_t k = std::min(n, buf_.size() - fill_);
        std::memcpy(buf_.data() + fill_, p, k);
        fill_ += k;
        p += k;
        n -= k;
    }
}

void BufferedWriter::writeRepeated(char c, std::size_t n) noexcept {
    while (n != 0 && error_ == Error::None) {
        if (fill_ == buf_.size()) drain();
        const std::size_t k = std::min(n, buf_.size() - fill_);
        std::memset(buf_.data() + fill_, c, k);
        fill_ += k;
        n -= k;
    }
}

void BufferedWriter::writeU16Le(std::uint16_t v) noexcept {
    // Low byte first, whatever the host's byte order.
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    writeBytes(b, 2);
}

void BufferedWriter::writeU32Le(std::uint32_t v) noexcept {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    writeBytes(b, 4);
}

void BufferedWriter::writeF64Le(double v) noexcept {
    std::uint64_t bits;
    // The f64 bit pattern, written low byte first.
    std::memcpy(&bits, &v, 8);
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(bits >> (8 * i));
    writeBytes(b, 8);
}

Error BufferedWriter::flush() noexcept {
    drain();
    return error_;
}

namespace {

// Long enough for any finite f64 in fixed notation: 309 integer digits, or
// "0." and 323 zeros before 17 significant digits, with a sign.
constexpr std::size_t kRealTextBytes = 400;

// Writes NaN and the infinities; false for a finite value.
bool writeNonFinite(BufferedWriter& w, double v) noexcept {
    if (std::isnan(v)) {
        w.write("nan");
        return true;
    }
    if (std::isinf(v)) {
        w.write(v < 0 ? std::string_view("-inf") : std::string_view("inf"));
        return true;
    }
    return false;
}

}  // namespace

void writeUnsigned(BufferedWriter& w, std::uint64_t v) noexcept {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    w.writeBytes(buf, static_cast<std::size_t>(r.ptr - buf));
}

void writeUnsignedPair(BufferedWriter& w, std::uint64_t a, std::string_view sep, std::uint64_t b) noexcept {
    writeUnsigned(w, a);
    w.write(sep);
    writeUnsigned(w, b);
}

void writeFixed(BufferedWriter& w, double v, int decimals) noexcept {
    if (writeNonFinite(w, v)) return;
    char buf[kRealTextBytes];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    w.writeBytes(buf, static_cast<std::size_t>(r.ptr - buf));
}

void writeShortest(BufferedWriter& w, double v) noexcept {
    if (writeNonFinite(w, v)) return;
    char buf[kRealTextBytes];
    // Fixed format with no precision gives the shortest digits that read back exactly, e.g. 0.1 as
    // "0.1" and 100 as "100".
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    w.writeBytes(buf, static_cast<std::size_t>(r.ptr - buf));
}

namespace {

Error writeRule(BufferedWriter& w, char c) noexcept {
    // 80 rule characters plus the LF.
    char rule[81];
    std::memset(rule, c, 80);
    rule[80] = '\n';
    w.writeBytes(rule, sizeof rule);
    return w.error();
}

}  // namespace

Error writeDashRule(BufferedWriter& w) noexcept { return writeRule(w, '-'); }
Error writeEqualsRule(BufferedWriter& w) noexcept { return writeRule(w, '='); }

BufferedWriter& ReportLines::label(std::string_view text, std::size_t width) noexcept {
    w_.write(text);
    // A label longer than the width is kept whole and gets no padding. Example: width 8 and "rows"
    // give "rows    = ".
    if (text.size() < width) w_.writeRepeated(' ', width - text.size());
    w_.write("= ");
    return w_;
}

void ReportLines::integer(std::string_view text, std::uint64_t v, std::string_view unit) noexcept {
    writeUnsigned(label(text), v);
    w_.write(unit);
    w_.write('\n');
}

void ReportLines::real(std::string_view text, double v, int decimals, std::string_view unit) noexcept {
    writeFixed(label(text), v, decimals);
    w_.write(unit);
    w_.write('\n');
}

void ReportLines::millis(std::string_view text, double ns, int decimals) noexcept {
    // Example: 2,500,000 ns with 1 decimal prints "2.5 ms".
    real(text, ns * 1e-6, decimals, " ms");
}

void ReportLines::text(std::string_view text, std::string_view value) noexcept {
    label(text).write(value);
    w_.write('\n');
}

void ReportLines::pair(std::string_view text, std::uint64_t a, std::string_view sep, std::uint64_t b,
                       std::string_view unit) noexcept {
    writeUnsignedPair(label(text), a, sep, b);
    w_.write(unit);
    w_.write('\n');
}

}  // namespace mavok
