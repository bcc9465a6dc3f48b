#include "core/replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace mavok {
namespace {

// Temporary names are short and unique within the process; the process id
// keeps concurrent processes apart. The name goes after `prefix` (the
// target's directory part). False when it does not fit.
bool makeTempPath(std::string_view prefix, std::array<char, kMaxReplacedPathBytes + 1>& out) noexcept {
    static std::atomic<std::uint64_t> counter{0};
    constexpr std::string_view stem = ".mavok-";
    constexpr std::string_view suffix = ".tmp";
    // stem, two 64-bit numbers in hex, '-', suffix, the zero byte
    if (prefix.size() + stem.size() + 16 + 1 + 16 + suffix.size() + 1 > out.size()) return false;
    const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    char* p = out.data();
    char* const end = out.data() + out.size() - 1;
    std::memcpy(p, prefix.data(), prefix.size());
    p += prefix.size();
    std::memcpy(p, stem.data(), stem.size());
    p += stem.size();
    p = std::to_chars(p, end, static_cast<std::uint64_t>(::getpid()), 16).ptr;
    *p++ = '-';
    p = std::to_chars(p, end, n, 16).ptr;
    std::memcpy(p, suffix.data(), suffix.size());
    p += suffix.size();
    *p = '\0';
    return true;
}

}  // namespace

Error FileReplacer::create(int dir_fd, std::string_view path) noexcept {
    discard();
    if (path.find('\0') != std::string_view::npos) return Error::BadPathName;
    if (path.size() > kMaxReplacedPathBytes) return Error::NameTooLong;
    std::memcpy(path_.data(), path.data(), path.size());
    path_[path.size()] = '\0';
    const std::size_t slash = path.rfind('/');
    const std::string_view prefix = path.substr(0, slash == std::string_view::npos ? 0 : slash + 1);
    // A temporary name left behind by an earlier process of the same id is
    // never reused: try the next one.
    for (int attempt = 0;; ++attempt) {
        if (!makeTempPath(prefix, temp_path_)) return Error::NameTooLong;
        const int fd = ::openat(dir_fd, temp_path_.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            dir_fd_ = dir_fd;
            return Error::None;
        }
        if (errno != EEXIST || attempt == 16) return errorFromErrno(errno);
    }
}

Error FileReplacer::write(std::span<const char> bytes) noexcept {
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

Error FileReplacer::commit(FileSync sync) noexcept {
    if (fd_ < 0) return Error::NotOpenForWriting;
    Error e = Error::None;
    if (sync == FileSync::BeforeRename && ::fsync(fd_) != 0) e = errorFromErrno(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR && e == Error::None) e = errorFromErrno(errno);
    if (e == Error::None && ::renameat(dir_fd_, temp_path_.data(), dir_fd_, path_.data()) != 0) {
        e = errorFromErrno(errno);
    }
    if (e != Error::None) ::unlinkat(dir_fd_, temp_path_.data(), 0);
    return e;
}

void FileReplacer::discard() noexcept {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlinkat(dir_fd_, temp_path_.data(), 0);
}

}  // namespace mavok
