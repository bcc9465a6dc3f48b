// Files in the run's output directory. Every file is written under a
// temporary name of its own and renamed into place when complete
// (core/replacing_file.h), so two writers of the same name never mix their
// bytes (the last to finish wins) and a failed write leaves no partial file
// behind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.h"
#include "core/replacing_file.h"
#include "output/text_writer.h"

namespace mavok {

// The run's opened output directory; absent when the caller gave none.
struct OutputDir {
    int fd = -1;
    bool present = false;
};

// File names are built in a buffer of this many bytes; a longer name is
// NoSpaceLeft. A name that fits but is longer than the file system's limit
// is NameTooLong.
inline constexpr std::size_t kFileNameBufferBytes = 1024;
inline constexpr std::size_t kMaxFileNameBytes = 255;

// A file name under construction in a fixed buffer.
class FileName {
public:
    // Appends text; NoSpaceLeft when the name would exceed the buffer (the
    // name then holds what it held before).
    Error append(std::string_view text) noexcept;
    Error appendUnsigned(std::uint64_t v, unsigned zero_pad_width = 0) noexcept;

    std::string_view view() const noexcept { return {buf_.data(), len_}; }
    bool empty() const noexcept { return len_ == 0; }

private:
    std::array<char, kFileNameBufferBytes> buf_;
    std::size_t len_ = 0;
};

// A file being written in the output directory under a temporary name (a
// FileReplacer, no sync). commit() closes it and renames it to its name; a
// file that is not committed is removed when the object goes.
class ReplacingFile final : public ByteSink {
public:
    // Errors: NameTooLong (more than 255 bytes), BadPathName (an empty name,
    // or one holding '/' or a zero byte), and those of creating the file.
    Error create(const OutputDir& dir, std::string_view name) noexcept;
    Error write(std::span<const char> bytes) noexcept override { return file_.write(bytes); }
    // Closes the file and gives it its name, replacing a file of that name.
    Error commit() noexcept { return file_.commit(FileSync::None); }
    // Closes and removes the temporary file; nothing when none is open.
    void discard() noexcept { file_.discard(); }

private:
    FileReplacer file_;
};

// Writes a whole file: creates it, lets body fill a buffered writer on it,
// flushes and commits it. The first error is returned and the file is then
// not created.
template <class Body>
Error writeWholeFile(const OutputDir& dir, std::string_view name, Body&& body) noexcept {
    ReplacingFile file;
    MAVOK_TRY(file.create(dir, name));
    BufferedWriter w(file);
    MAVOK_TRY(body(w));
    MAVOK_TRY(w.flush());
    return file.commit();
}

}  // namespace mavok
