/*
 * Directory, line-reading and replacing-write helpers built on POSIX descriptors. Names are
 * checked before any platform call: paths must be UTF-8 and file names must hold no zero byte.
 * LineReader keeps one fixed buffer with three indices and moves the unfinished line to the front
 * when the buffer fills. ReplacingFileWriter collects bytes in a fixed array, empties it into a
 * FileReplacer, and either commits or discards in finish.
 */
#include "camera_io/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "core/allocator.h"

namespace mavok {
namespace {

Error lastErrno() noexcept { return errorFromErrno(errno); }

// A zero-terminated copy of a name for the platform calls; a zero byte inside
// the name could not be passed on.
Error terminatedCopy(std::string_view name, std::string& out) noexcept {
    // c_str() would cut the name at an inner zero byte, so such names are refused.
    if (name.find('\0') != std::string_view::npos) return Error::BadPathName;
    try {
        out.assign(name);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return Error::None;
}

// read() that retries after a signal.
ssize_t readSome(int fd, char* dst, std::size_t n) noexcept {
    ssize_t got;
    do {
        // A read interrupted by a signal is retried rather than reported as a failure.
        got = ::read(fd, dst, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace

// Starting bytes C0, C1 and F5 and above are refused at once. Example: E0 80 80 fails because
// after E0 the second byte must be at least A0, and ED A0 80 fails as a surrogate.
bool isValidUtf8(std::string_view bytes) noexcept {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            if (b0 == 0xE0) lo = 0xA0;  // overlong
            if (b0 == 0xED) hi = 0x9F;  // surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) lo = 0x90;  // overlong
            if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is invalid.
        if (n - i < len) return false;
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        if (b1 < lo || b1 > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

Directory::~Directory() {
    if (fd_ >= 0) ::close(fd_);
}

Error Directory::open(const char* path) noexcept {
    // The path is checked only up to its first zero byte.
    if (!isValidUtf8(path)) return Error::BadPathName;
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lastErrno();
    // The previous handle is closed only after the new open succeeds, so a failed open keeps it.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return Error::None;
}

Error makeDirectory(const char* path) noexcept {
    if (!isValidUtf8(path)) return Error::BadPathName;
    if (::mkdir(path, 0777) == 0 || errno == EEXIST) return Error::None;
    return lastErrno();
}

LineReader::~LineReader() {
    if (fd_ >= 0) ::close(fd_);
    freeArray(resource_, buffer_, kBufferBytes);
}

Error LineReader::open(const Directory& dir, std::string_view name) noexcept {
    std::string path;
    MAVOK_TRY(terminatedCopy(name, path));
    const int fd = ::openat(dir.fd(), path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lastErrno();
    // fd_ is set before fstat, so the destructor closes it if a later step fails.
    fd_ = fd;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return lastErrno();
    if (S_ISDIR(st.st_mode)) return Error::IsDir;
    buffer_ = allocArray<char>(resource_, kBufferBytes);
    if (buffer_ == nullptr) return Error::OutOfMemory;
    return Error::None;
}

Error LineReader::fill() noexcept {
    // The buffer is full. If an unfinished line does not start at 0, that line is moved to the
    // front and scanned_ shifts with it, so bytes already scanned are not searched again.
    if (end_ == kBufferBytes) {
        if (start_ == 0) {
            // The unfinished line fills the whole buffer: it may only be the
            // file's last line.
            char probe;
            // A one-byte probe tells the two cases apart. A line of exactly 131072 bytes that ends
            // the file is accepted, but a single further byte gives StreamTooLong.
            const ssize_t got = readSome(fd_, &probe, 1);
            if (got < 0) return Error::ReadFailed;
            if (got > 0) return Error::StreamTooLong;
            eof_ = true;
            return Error::None;
        }
        std::memmove(buffer_, buffer_ + start_, end_ - start_);
        end_ -= start_;
        scanned_ -= start_;
        start_ = 0;
    }
    const ssize_t got = readSome(fd_, buffer_ + end_, kBufferBytes - end_);
    if (got < 0) return Error::ReadFailed;
    if (got == 0) eof_ = true;
    end_ += static_cast<std::size_t>(got);
    return Error::None;
}

Error LineReader::next(std::string_view& line, bool& more) noexcept {
    for (;;) {
        // The search starts at scanned_, so every byte is searched for a line feed once.
        const void* lf = std::memchr(buffer_ + scanned_, '\n', end_ - scanned_);
        if (lf != nullptr) {
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_);
            // The line excludes the line feed, and any carriage return before it stays in the
            // line.
            line = {buffer_ + start_, at - start_};
            start_ = scanned_ = at + 1;
            more = true;
            return Error::None;
        }
        scanned_ = end_;
        if (eof_) {
            // A final line without a line feed is returned. "a\nb" gives "a", "b" and then the
            // end, while "a\n" and an empty file add no empty last line.
            more = start_ < end_;
            if (more) line = {buffer_ + start_, end_ - start_};
            // Later calls keep returning more == false.
            start_ = end_;
            return Error::None;
        }
        MAVOK_TRY(fill());
    }
}

Error ReplacingFileWriter::create(const Directory& dir, std::string_view name) noexcept {
    MAVOK_TRY(terminatedCopy(name, final_name_));
    if (name.empty()) return Error::FileNotFound;
    const std::size_t slash = name.rfind('/');
    // The base is what follows the last slash, so "dir/" gives an empty base and IsDir.
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") return Error::IsDir;

    // What creating the target in place would refuse is refused here too.
    struct stat st;
    // With flags 0, fstatat follows a symbolic link to its target.
    if (::fstatat(dir.fd(), final_name_.c_str(), &st, 0) == 0) {
        if (S_ISDIR(st.st_mode)) return Error::IsDir;
        if (::faccessat(dir.fd(), final_name_.c_str(), W_OK, 0) != 0) return lastErrno();
    } else if (errno != ENOENT) {
        return lastErrno();
    }

    MAVOK_TRY(file_.create(dir.fd(), name));
    // The buffer and the kept error are reset for the new file.
    used_ = 0;
    error_ = Error::None;
    return Error::None;
}

Error ReplacingFileWriter::drain(bool final_write) noexcept {
    const Error e = file_.write({buffer_, used_});
    // A failure in the middle becomes WriteFailed, while the final write keeps the file's own
    // error.
    if (e != Error::None) return final_write ? e : Error::WriteFailed;
    used_ = 0;
    return Error::None;
}

void ReplacingFileWriter::write(std::string_view bytes) noexcept {
    // Once a write has failed, or before create has succeeded, further bytes are dropped.
    if (error_ != Error::None || !file_.isOpen()) return;
    while (!bytes.empty()) {
        // The buffer is emptied only when more bytes must go in, so it may be left full for finish
        // to drain.
        if (used_ == kBufferBytes) {
            error_ = drain(false);
            if (error_ != Error::None) return;
        }
        const std::size_t n = std::min(bytes.size(), kBufferBytes - used_);
        std::memcpy(buffer_ + used_, bytes.data(), n);
        used_ += n;
        bytes.remove_prefix(n);
    }
}

Error ReplacingFileWriter::finish() noexcept {
    Error e = error_;
    if (e == Error::None && !file_.isOpen()) e = Error::NotOpenForWriting;
    if (e == Error::None) e = drain(true);
    if (e != Error::None) {
        // The temporary file is removed and the target is left as it was.
        file_.discard();
        return e;
    }
    return file_.commit(FileSync::BeforeRename);
}

}  // namespace mavok
