#include "output/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace mavok {

Error FileName::append(std::string_view text) noexcept {
    if (text.size() > buf_.size() - len_) return Error::NoSpaceLeft;
    std::memcpy(buf_.data() + len_, text.data(), text.size());
    len_ += text.size();
    return Error::None;
}

Error FileName::appendUnsigned(std::uint64_t v, unsigned zero_pad_width) noexcept {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    const std::size_t n = static_cast<std::size_t>(r.ptr - digits);
    const std::size_t pad = zero_pad_width > n ? zero_pad_width - n : 0;
    if (pad + n > buf_.size() - len_) return Error::NoSpaceLeft;
    std::memset(buf_.data() + len_, '0', pad);
    std::memcpy(buf_.data() + len_ + pad, digits, n);
    len_ += pad + n;
    return Error::None;
}

namespace {

// Temporary names are short and unique within the process; the process id
// keeps concurrent processes apart.
void makeTempName(std::array<char, 48>& out) noexcept {
    static std::atomic<std::uint64_t> counter{0};
    const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    char* p = out.data();
    char* const end = out.data() + out.size() - 1;
    constexpr std::string_view prefix = ".mavok-";
    std::memcpy(p, prefix.data(), prefix.size());
    p += prefix.size();
    p = std::to_chars(p, end, static_cast<std::uint64_t>(::getpid()), 16).ptr;
    *p++ = '-';
    p = std::to_chars(p, end, n, 16).ptr;
    constexpr std::string_view suffix = ".tmp";
    std::memcpy(p, suffix.data(), suffix.size());
    p += suffix.size();
    *p = '\0';
}

}  // namespace

Error ReplacingFile::create(const OutputDir& dir, std::string_view name) noexcept {
    discard();
    if (name.size() > kMaxFileNameBytes) return Error::NameTooLong;
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        return Error::BadPathName;
    }
    std::memcpy(name_.data(), name.data(), name.size());
    name_[name.size()] = '\0';
    // A temporary name left behind by an earlier process of the same id is
    // never reused: try the next one.
    for (int attempt = 0;; ++attempt) {
        makeTempName(temp_name_);
        const int fd = ::openat(dir.fd, temp_name_.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            dir_fd_ = dir.fd;
            return Error::None;
        }
        if (errno != EEXIST || attempt == 16) return errorFromErrno(errno);
    }
}

Error ReplacingFile::write(std::span<const char> bytes) noexcept {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n != 0) {
        const ssize_t k = ::write(fd_, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return errorFromErrno(errno);
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return Error::None;
}

Error ReplacingFile::commit() noexcept {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        const Error e = errorFromErrno(errno);
        ::unlinkat(dir_fd_, temp_name_.data(), 0);
        return e;
    }
    if (::renameat(dir_fd_, temp_name_.data(), dir_fd_, name_.data()) != 0) {
        const Error e = errorFromErrno(errno);
        ::unlinkat(dir_fd_, temp_name_.data(), 0);
        return e;
    }
    return Error::None;
}

void ReplacingFile::discard() noexcept {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlinkat(dir_fd_, temp_name_.data(), 0);
}

}  // namespace mavok
