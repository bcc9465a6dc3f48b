#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/last_error.h"
#include "core/error.h"
#include "mavok.h"

namespace mavok {
namespace {

TEST(ErrorNames, KeepTheirNumbersAndNames) {
    struct Row { Error e; std::uint16_t value; const char* name; };
    const Row rows[] = {
        {Error::NullPointer, 1, "NullPointer"},
        {Error::InvalidImageFormat, 39, "InvalidImageFormat"},
        {Error::PermissionDenied, 40, "PermissionDenied"},
        {Error::UnrecognizedFormat, 64, "UnrecognizedFormat"},
        {Error::NoRenderGroups, 65, "NoRenderGroups"},
        {Error::InvalidBenchCaptureBuff, 115, "InvalidBenchCaptureBuff"},
        {Error::NoMeshFrames, 119, "NoMeshFrames"},
        {Error::PathAlreadyExists, 128, "PathAlreadyExists"},
        {Error::Streaming, 143, "Streaming"},
        {Error::SingularJac, 144, "SingularJac"},
        {Error::DivisionByZero, 148, "DivisionByZero"},
        {Error::NoResult, 151, "NoResult"},
        {Error::Overflow, 152, "Overflow"},
        {Error::MappingAlreadyExists, 235, "MappingAlreadyExists"},
        {Error::MissingCameraField, 237, "MissingCameraField"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(static_cast<std::uint16_t>(r.e), r.value) << r.name;
        EXPECT_EQ(errorName(r.e), r.name);
    }
    EXPECT_EQ(errorName(Error::None), "");
    EXPECT_EQ(errorName(static_cast<Error>(238)), "");
}

TEST(ErrorNames, ErrnoMapsToPlatformNames) {
    EXPECT_EQ(errorFromErrno(EACCES), Error::AccessDenied);
    EXPECT_EQ(errorFromErrno(ENOENT), Error::FileNotFound);
    EXPECT_EQ(errorFromErrno(ENOTDIR), Error::NotDir);
    EXPECT_EQ(errorFromErrno(ENOSPC), Error::NoSpaceLeft);
    EXPECT_EQ(errorFromErrno(EISDIR), Error::IsDir);
    EXPECT_EQ(errorFromErrno(ENAMETOOLONG), Error::NameTooLong);
    EXPECT_EQ(errorFromErrno(EHOSTDOWN), Error::Unexpected);
}

TEST(LastError, CopyFollowsTheCapacity) {
    setLastErrorName(Error::UnsuppedImageModeFieldCount);  // 27 characters
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(mavokGetLastError(nullptr, 10), 0u);
    EXPECT_EQ(mavokGetLastError(buf, 0), 0u);
    EXPECT_EQ(buf[0], 'x');  // nothing written
    EXPECT_EQ(mavokGetLastError(buf, 1), 0u);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'x');  // one byte only
    EXPECT_EQ(mavokGetLastError(buf, 5), 4u);
    EXPECT_STREQ(buf, "Unsu");
    EXPECT_EQ(buf[5], 'x');  // nothing past the capacity
    EXPECT_EQ(mavokGetLastError(buf, 28), 27u);
    EXPECT_STREQ(buf, "UnsuppedImageModeFieldCount");
    EXPECT_EQ(mavokGetLastError(buf, sizeof buf), 27u);
    // Reading does not clear.
    EXPECT_EQ(mavokGetLastError(buf, sizeof buf), 27u);
}

TEST(LastError, LongestNameIsStoredWholeAndClearEmpties) {
    setLastErrorName(Error::InvalidGlobalSubpxStripeSizeOverride);
    char buf[64];
    EXPECT_EQ(mavokGetLastError(buf, sizeof buf), 36u);
    EXPECT_EQ(std::string(buf), "InvalidGlobalSubpxStripeSizeOverride");
    setLastErrorName(Error::NoCameras);  // a shorter name leaves no tail behind
    EXPECT_EQ(mavokGetLastError(buf, sizeof buf), 9u);
    clearLastError();
    EXPECT_EQ(mavokGetLastError(buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
}

TEST(LastError, FinishExportMapsToResult) {
    EXPECT_EQ(finishExport(Error::None), 0);
    EXPECT_EQ(finishExport(Error::NoMeshes), 1);
    char buf[32];
    mavokGetLastError(buf, sizeof buf);
    EXPECT_STREQ(buf, "NoMeshes");
}

}  // namespace
}  // namespace mavok
