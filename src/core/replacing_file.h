// Replacing a file whole: the new contents go to a temporary name beside the
// target and are renamed over it when complete, so a reader never sees a
// cut-off file, two writers of the same name never mix their bytes (the last
// to finish wins) and a failed write leaves the target as it was. The image
// and report files of a run and the camera files are all written this way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.h"

namespace mavok {

// Whether the file's data reach the disk before the rename.
enum class FileSync : std::uint8_t {
    None,          // rename as soon as the file is closed
    BeforeRename,  // fsync first: after a crash the target is old or new, whole
};

// Longest target path (relative to its directory) a FileReplacer takes.
inline constexpr std::size_t kMaxReplacedPathBytes = 4095;

// A file being written under a temporary name. commit() gives it the target's
// name; a file that is not committed is removed when the object goes.
class FileReplacer {
public:
    FileReplacer() = default;
    FileReplacer(const FileReplacer&) = delete;
    FileReplacer& operator=(const FileReplacer&) = delete;
    ~FileReplacer() { discard(); }

    // Creates the temporary file beside `path` (relative to the directory
    // dir_fd; the temporary file lies in the same directory as the target,
    // so the rename stays within one file system). Checks nothing of the
    // name but its length: NameTooLong (longer than kMaxReplacedPathBytes),
    // BadPathName (a zero byte), and the create's errors.
    Error create(int dir_fd, std::string_view path) noexcept;

    // Writes every byte; the write's error otherwise.
    Error write(std::span<const char> bytes) noexcept;

    // Syncs as asked, closes the file and renames it over the target. On an
    // error the temporary file is removed and the target left alone.
    // NotOpenForWriting when no file is open.
    Error commit(FileSync sync) noexcept;

    // Closes and removes the temporary file; nothing when none is open.
    void discard() noexcept;

    bool isOpen() const noexcept { return fd_ >= 0; }

private:
    int dir_fd_ = -1;
    int fd_ = -1;
    std::array<char, kMaxReplacedPathBytes + 1> path_{};
    std::array<char, kMaxReplacedPathBytes + 1> temp_path_{};
};

}  // namespace mavok
