/*
 * Looks up error names and translates errno values into the library's Error set. A name table is
 * built at compile time from the same X-macro list that defines the enum, indexed by value, so
 * names and values cannot drift apart. Static asserts check that every value from 1 to 237 is
 * named and that the last entry matches kErrorCount. errorFromErrno is a fixed switch, and any
 * errno without a counterpart becomes Unexpected.
 */
#include "core/error.h"

#include <array>
#include <cerrno>

namespace mavok {
namespace {

// Each list entry writes its stringised name at the index of its value. An entry whose value is at
// or past kErrorCount would index outside the array and fail constant evaluation.
constexpr std::array<std::string_view, kErrorCount> makeNames() {
    std::array<std::string_view, kErrorCount> names{};
#define MAVOK_ERROR_NAME(name, value) names[value] = #name;
    MAVOK_ERROR_LIST(MAVOK_ERROR_NAME)
#undef MAVOK_ERROR_NAME
    return names;
}

constexpr auto kNames = makeNames();

// Index 0 must stay empty because it is None. A missing value in the list, or two entries sharing
// a value, leaves some index in 1..237 empty and fails the static_assert below.
constexpr bool allNamed() {
    for (std::size_t i = 1; i < kNames.size(); ++i)
        if (kNames[i].empty()) return false;
    return kNames[0].empty();
}
static_assert(allNamed(), "every error value 1..237 has a name");
// Ties kErrorCount to the last entry, so adding an error without raising the count fails to
// compile.
static_assert(static_cast<std::uint16_t>(Error::MissingCameraField) == kErrorCount - 1);

}  // namespace

std::string_view errorName(Error e) noexcept {
    const auto v = static_cast<std::uint16_t>(e);
    // None gives the empty string from index 0, and values at or past kErrorCount give the empty
    // string as well.
    return v < kNames.size() ? kNames[v] : std::string_view{};
}

Error errorFromErrno(int errno_value) noexcept {
    switch (errno_value) {
        case 0: return Error::None;
        case EPERM: return Error::PermissionDenied;
        case EACCES: return Error::AccessDenied;
        case ENOENT: return Error::FileNotFound;
        case ENOTDIR: return Error::NotDir;
        case EISDIR: return Error::IsDir;
        case ENAMETOOLONG: return Error::NameTooLong;
        case ENOSPC: return Error::NoSpaceLeft;
        // EFBIG and, further down, EOVERFLOW both map to FileTooBig, so the original errno cannot
        // be recovered from the result.
        case EDQUOT: return Error::DiskQuota;
        case EFBIG: return Error::FileTooBig;
        case EIO: return Error::InputOutput;
        case EBUSY: return Error::DeviceBusy;
        case ETXTBSY: return Error::FileBusy;
        case EPIPE: return Error::BrokenPipe;
        case EBADF: return Error::NotOpenForWriting;
        case EAGAIN: return Error::WouldBlock;
        // ENODEV and ENXIO share NoDevice.
        case ENODEV:
        case ENXIO: return Error::NoDevice;
        case ENOMEM: return Error::SystemResources;
        case EEXIST: return Error::PathAlreadyExists;
        case ELOOP: return Error::SymLinkLoop;
        case EMLINK: return Error::LinkQuotaExceeded;
        case EROFS: return Error::ReadOnlyFileSystem;
        case EMFILE: return Error::ProcessFdQuotaExceeded;
        case ENFILE: return Error::SystemFdQuotaExceeded;
        case ENOTEMPTY: return Error::DirNotEmpty;
        case EXDEV: return Error::CrossDevice;
        case EINVAL: return Error::BadPathName;
        case EOVERFLOW: return Error::FileTooBig;
        case ESPIPE: return Error::Unseekable;
        case ENOTSUP: return Error::Unsupported;
        case ECANCELED: return Error::Canceled;
        case ETIMEDOUT: return Error::Timeout;
        case ERANGE: return Error::Overflow;
        default: return Error::Unexpected;
    }
}

}  // namespace mavok
