// The file access of the camera files: directories by path, a line reader
// with a fixed buffer, and a buffered writer that writes a file under a
// temporary name and renames it into place, so that a failed write never
// leaves a cut-off file behind. POSIX calls; their errno values become
// library errors through errorFromErrno.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/replacing_file.h"

namespace mavok {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes) noexcept;

// An open directory handle, closed with the object.
class Directory {
public:
    Directory() = default;
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    int fd() const noexcept { return fd_; }

    // Opens an existing directory. Errors: BadPathName (not UTF-8), and the
    // platform's errors such as FileNotFound, NotDir, AccessDenied.
    Error open(const char* path) noexcept;

private:
    int fd_ = -1;
};

// Makes the last component of the path as a directory; an existing entry of
// that name is accepted. Errors: BadPathName (not UTF-8), FileNotFound (a
// missing parent), AccessDenied and the platform's other errors.
Error makeDirectory(const char* path) noexcept;

// Reads a file of a directory line by line through a buffer of 131072 bytes.
// A line is the bytes before a line feed; the last line needs none.
class LineReader {
public:
    static constexpr std::size_t kBufferBytes = 131072;

    explicit LineReader(std::pmr::memory_resource& r) noexcept : resource_(r) {}
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Errors: the open's (FileNotFound, AccessDenied, IsDir, ...),
    // BadPathName (a zero byte in the name), OutOfMemory.
    Error open(const Directory& dir, std::string_view name) noexcept;

    // The next line, valid until the next call; at the end of the file
    // `line` is left alone and `more` is false. Errors: ReadFailed,
    // StreamTooLong (a line fills the buffer and more bytes follow).
    Error next(std::string_view& line, bool& more) noexcept;

private:
    Error fill() noexcept;

    std::pmr::memory_resource& resource_;
    int fd_ = -1;
    char* buffer_ = nullptr;
    std::size_t start_ = 0;    // first byte of the unfinished line
    std::size_t scanned_ = 0;  // bytes from start_ on known to hold no line feed
    std::size_t end_ = 0;      // bytes held
    bool eof_ = false;
};

// Writes a new file through a 4096-byte buffer under a temporary name in the
// target's directory (a FileReplacer that syncs before the rename); finish()
// renames it over the target. A writer that is
// destroyed unfinished, or whose writing failed, removes its temporary file
// and leaves the target as it was.
class ReplacingFileWriter {
public:
    static constexpr std::size_t kBufferBytes = 4096;

    ReplacingFileWriter() = default;
    ReplacingFileWriter(const ReplacingFileWriter&) = delete;
    ReplacingFileWriter& operator=(const ReplacingFileWriter&) = delete;

    // Prepares the file `name` (relative to dir). Errors: FileNotFound (an
    // empty name or a missing directory part), IsDir (the name is ".", ".."
    // or an existing directory), AccessDenied (an existing file that may not
    // be written), BadPathName (a zero byte in the name), and the create's
    // other errors.
    Error create(const Directory& dir, std::string_view name) noexcept;

    // Appends bytes. The first failure is kept and later writes do nothing:
    // WriteFailed when the buffer cannot be emptied into the file.
    void write(std::string_view bytes) noexcept;

    // Writes the rest of the buffer, syncs and closes the file and renames it
    // over the target. Returns the first error of the writing, or the error
    // the file system reports for the last write, the sync, the close or the
    // rename.
    Error finish() noexcept;

private:
    Error drain(bool final_write) noexcept;

    FileReplacer file_;
    std::string final_name_;
    std::size_t used_ = 0;
    Error error_ = Error::None;
    char buffer_[kBufferBytes];
};

}  // namespace mavok
