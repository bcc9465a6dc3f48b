// Buffered output for image files and reports: byte sinks (files, the
// process's standard output and error), a writer over a 4096-byte buffer that
// keeps the first error, and the number formats and rule lines the reports
// share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "core/error.h"

namespace mavok {

// Where a writer's bytes go. write() takes every byte or fails.
class ByteSink {
public:
    virtual Error write(std::span<const char> bytes) noexcept = 0;

protected:
    ~ByteSink() = default;
};

// A stdio stream (standard output, standard error): each write is handed
// over and flushed, so the stream's own order with other stdio users holds.
class StdioSink final : public ByteSink {
public:
    explicit StdioSink(std::FILE* stream) noexcept : stream_(stream) {}
    Error write(std::span<const char> bytes) noexcept override;

private:
    std::FILE* stream_;
};

ByteSink& standardOutput() noexcept;
ByteSink& standardError() noexcept;

inline constexpr std::size_t kWriterBufferBytes = 4096;

// Appends go into a buffer of its own that is handed to the sink when full
// and at flush(). The first error of the sink is kept: later appends do
// nothing and flush() returns it, so a writer can be filled without testing
// every append.
class BufferedWriter {
public:
    explicit BufferedWriter(ByteSink& sink) noexcept : sink_(&sink) {}
    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;

    void write(std::string_view text) noexcept { writeBytes(text.data(), text.size()); }
    void write(char c) noexcept {
        if (fill_ == buf_.size()) drain();
        if (error_ == Error::None) buf_[fill_++] = c;
    }
    void writeBytes(const void* bytes, std::size_t n) noexcept;
    void writeRepeated(char c, std::size_t n) noexcept;
    void writeU16Le(std::uint16_t v) noexcept;
    void writeU32Le(std::uint32_t v) noexcept;
    void writeF64Le(double v) noexcept;

    // Hands what is buffered to the sink; the first error of the writer.
    Error flush() noexcept;
    Error error() const noexcept { return error_; }

private:
    void drain() noexcept;

    ByteSink* sink_;
    std::size_t fill_ = 0;
    Error error_ = Error::None;
    std::array<char, kWriterBufferBytes> buf_;
};

// Number texts. Every real is formatted by std::to_chars (so halves round as
// it does); NaN is "nan" whatever its sign bit, infinities "inf" and "-inf".
void writeUnsigned(BufferedWriter& w, std::uint64_t v) noexcept;
// a, then sep, then b.
void writeUnsignedPair(BufferedWriter& w, std::uint64_t a, std::string_view sep, std::uint64_t b) noexcept;
// Fixed notation with the given number of decimals (no point at 0).
void writeFixed(BufferedWriter& w, double v, int decimals) noexcept;
// The shortest text that reads back as the same value, never with an
// exponent; whole numbers have no decimal point.
void writeShortest(BufferedWriter& w, double v) noexcept;

// 80 '-' or '=' characters and a LF; the writer's first error.
Error writeDashRule(BufferedWriter& w) noexcept;
Error writeEqualsRule(BufferedWriter& w) noexcept;

// The lines of a report: a label filled with spaces to the report's label
// width, then "= ", then whatever the caller writes, which ends the line.
class ReportLines {
public:
    ReportLines(BufferedWriter& w, std::size_t label_width) noexcept : w_(w), width_(label_width) {}

    BufferedWriter& writer() noexcept { return w_; }
    // Starts a line with the report's label width, or with a width of its own.
    BufferedWriter& label(std::string_view text) noexcept { return label(text, width_); }
    BufferedWriter& label(std::string_view text, std::size_t width) noexcept;

    void integer(std::string_view text, std::uint64_t v, std::string_view unit = {}) noexcept;
    void real(std::string_view text, double v, int decimals, std::string_view unit = {}) noexcept;
    // A time held in nanoseconds, shown in milliseconds (ns x 1e-6).
    void millis(std::string_view text, double ns, int decimals) noexcept;
    void text(std::string_view text, std::string_view value) noexcept;
    // "a" sep "b" for two integers.
    void pair(std::string_view text, std::uint64_t a, std::string_view sep, std::uint64_t b,
              std::string_view unit = {}) noexcept;

private:
    BufferedWriter& w_;
    std::size_t width_;
};

// q = a / b, or 0 when b is not positive: the guard of every quotient that
// the reports print.
constexpr double guardedRatio(double a, double b) noexcept { return b > 0 ? a / b : 0.0; }

}  // namespace mavok
