/*
 * Builds file names in a fixed buffer, where an append either fits whole or changes nothing, and
 * checks a name before a temporary file is created for it in the output directory.
 */
#include "output/output_file.h"

#include <charconv>
#include <cstring>

namespace mavok {

Error FileName::append(std::string_view text) noexcept {
    // Compared against the remaining space, so len_ + size cannot overflow.
    if (text.size() > buf_.size() - len_) return Error::NoSpaceLeft;
    std::memcpy(buf_.data() + len_, text.data(), text.size());
    len_ += text.size();
    return Error::None;
}

Error FileName::appendUnsigned(std::uint64_t v, unsigned zero_pad_width) noexcept {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    const std::size_t n = static_cast<std::size_t>(r.ptr - digits);
    // Example: v 7 with width 3 gives "007"; a width shorter than the digits adds no zeros.
    const std::size_t pad = zero_pad_width > n ? zero_pad_width - n : 0;
    if (pad + n > buf_.size() - len_) return Error::NoSpaceLeft;
    std::memset(buf_.data() + len_, '0', pad);
    std::memcpy(buf_.data() + len_ + pad, digits, n);
    len_ += pad + n;
    return Error::None;
}

Error ReplacingFile::create(const OutputDir& dir, std::string_view name) noexcept {
    // Drops any temporary file of an earlier create, even when this name is then refused.
    discard();
    if (name.size() > kMaxFileNameBytes) return Error::NameTooLong;
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        return Error::BadPathName;
    }
    return file_.create(dir.fd, name);
}

}  // namespace mavok
