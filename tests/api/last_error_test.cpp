/*
 * These tests cover the error enumeration, its names, and the thread-local "last error" text read
 * through mavokGetLastError. They fix the numbers and names of sample enumerators and map errno
 * values to errors. They also check how the copy-out honours the caller's capacity, and that
 * finishExport turns an error into the C result 1 while recording its name. The last test runs
 * eight threads that fail concurrently and checks that each only ever reads its own error's name,
 * and an empty text after its own successful call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/fixtures.h"
#include "api/last_error.h"
#include "core/error.h"
#include "mavok.h"

namespace mavok {
namespace {

// Pins the number and name of each listed enumerator, so renumbering or renaming any of them fails
// here.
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
    // None has an empty name, as does a value past the listed enumerators, instead of an invalid
    // pointer or a made-up text.
    EXPECT_EQ(errorName(Error::None), "");
    EXPECT_EQ(errorName(static_cast<Error>(238)), "");
}

// Known errno values map to their own errors. An errno with no mapping, such as EHOSTDOWN, falls
// back to Unexpected.
TEST(ErrorNames, ErrnoMapsToPlatformNames) {
    EXPECT_EQ(errorFromErrno(EACCES), Error::AccessDenied);
    EXPECT_EQ(errorFromErrno(ENOENT), Error::FileNotFound);
    EXPECT_EQ(errorFromErrno(ENOTDIR), Error::NotDir);
    EXPECT_EQ(errorFromErrno(ENOSPC), Error::NoSpaceLeft);
    EXPECT_EQ(errorFromErrno(EISDIR), Error::IsDir);
    EXPECT_EQ(errorFromErrno(ENAMETOOLONG), Error::NameTooLong);
    EXPECT_EQ(errorFromErrno(EHOSTDOWN), Error::Unexpected);
}

// The copy writes at most capacity bytes including the terminator and returns the number of
// characters written without it. A null buffer or zero capacity writes nothing and returns 0.
TEST(LastError, CopyFollowsTheCapacity) {
    setLastErrorName(Error::UnsuppedImageModeFieldCount);  // 27 characters
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    // A null buffer with a non-zero capacity still returns 0, so the capacity alone does not make
    // the call write.
    EXPECT_EQ(mavokGetLastError(nullptr, 10), 0u);
    EXPECT_EQ(mavokGetLastError(buf, 0), 0u);
    EXPECT_EQ(buf[0], 'x');  // nothing written
    EXPECT_EQ(mavokGetLastError(buf, 1), 0u);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'x');  // one byte only
    // Capacity 5 leaves room for 4 characters plus the terminator, so "Unsu" comes back with a
    // count of 4 and byte 5 is untouched.
    EXPECT_EQ(mavokGetLastError(buf, 5), 4u);
    EXPECT_STREQ(buf, "Unsu");
    EXPECT_EQ(buf[5], 'x');  // nothing past the capacity
    // Capacity 28 is exactly the 27 characters plus the terminator, the smallest buffer that
    // receives the whole name.
    EXPECT_EQ(mavokGetLastError(buf, 28), 27u);
    EXPECT_STREQ(buf, "UnsuppedImageModeFieldCount");
    EXPECT_EQ(mavokGetLastError(buf, sizeof buf), 27u);
    // Reading does not clear.
    EXPECT_EQ(mavokGetLastError(buf, sizeof buf), 27u);
}

// The 36-character name must fit the stored text in full, and clearing must leave an empty string
// rather than the old text.
TEST(LastError, LongestNameIsStoredWholeAndClearEmpties) {
    setLastErrorName(Error::InvalidGlobalSubpxStripeSizeOverride);
    char buf[64];
    EXPECT_EQ(mavokGetLastError(buf, sizeof buf), 36u);
    EXPECT_EQ(std::string(buf), "InvalidGlobalSubpxStripeSizeOverride");
    setLastErrorName(Error::NoCameras);  // a shorter name leaves no tail behind
    EXPECT_EQ(mavokGetLastError(buf, sizeof buf), 9u);
    // After clearing, the read returns 0 and still writes a terminator, so the buffer reads as an
    // empty string.
    clearLastError();
    EXPECT_EQ(mavokGetLastError(buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
}

// finishExport maps None to 0 and any error to 1, recording that error's name as a side effect for
// a later read.
TEST(LastError, FinishExportMapsToResult) {
    EXPECT_EQ(finishExport(Error::None), 0);
    EXPECT_EQ(finishExport(Error::NoMeshes), 1);
    char buf[32];
    mavokGetLastError(buf, sizeof buf);
    EXPECT_STREQ(buf, "NoMeshes");
}

// Eight threads fail at once, each with its own error, many times over; each
// reads back its own error's name, never another thread's, and an empty text
// after its own successful call.
TEST(LastError, EachThreadReadsItsOwnError) {
    // Each fault pairs the name a thread must read back with the change that makes its camera
    // invalid. A null apply means the thread passes a null point instead.
    struct Fault {
        const char* name;
        std::function<void(CameraInput&)> apply;
    };
    const std::vector<Fault> faults = {
        {"InvalidCoordSys", [](CameraInput& c) { c.coord_sys = 2; }},
        {"InvalidSubPixelCenterMap", [](CameraInput& c) { c.subpx_center_map = 3; }},
        {"InvalidDistortionModel", [](CameraInput& c) { c.distortion_model = 6; }},
        {"InvalidPsfType", [](CameraInput& c) { c.psf_type = 3; }},
        {"InvalidPolynomialOrder", [](CameraInput& c) { c.poly_order = 4; }},
        {"MissingPolynomialMap", [](CameraInput& c) { c.distortion_model = MAVOK_DIST_POLYNOMIAL; }},
        {"InvalidSeparablePSF",
         [](CameraInput& c) {
             c.psf_type = MAVOK_PSF_GAUSSIAN;
             c.psf_separable = 2;
         }},
        {"NullPointer", nullptr},  // a NULL point
    };
    // The assert ties the table to eight threads, one per fault, since each thread indexes the
    // table by its own number.
    ASSERT_EQ(faults.size(), 8u);
    constexpr int kRounds = 2000;
    // A spin barrier: each thread counts itself in and waits until all eight are ready, so the
    // failing calls overlap instead of running one thread after another.
    std::atomic<int> ready{0};
    // Each thread writes only its own slot of wrong and seen, so the vectors need no lock, and
    // they are read only after join.
    std::vector<int> wrong(faults.size(), 0);
    std::vector<std::string> seen(faults.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < faults.size(); ++t) {
        threads.emplace_back([&, t] {
            CameraInput bad = test::testCamera();
            if (faults[t].apply) faults[t].apply(bad);
            const CameraInput good = test::testCamera();
            const double point[3] = {0, 0, 0};
            // The null-point fault keeps the valid camera, but with a null point the call fails
            // with NullPointer.
            const double* p = faults[t].apply ? point : nullptr;
            ready.fetch_add(1);
            while (ready.load() < static_cast<int>(faults.size())) std::this_thread::yield();
            char text[64];
            double out = 0;
            for (int i = 0; i < kRounds; ++i) {
                // Every bad call must return 1. The yield that follows lets other threads fail and
                // set their own errors before this thread reads its text.
                if (mavokCalcPixelResolution(&bad, p, &out) != 1) ++wrong[t];
                std::this_thread::yield();
                mavokGetLastError(text, sizeof text);
                // A mismatch means this thread saw another thread's name, or a cleared text, and
                // the text is kept for the failure message.
                if (std::strcmp(text, faults[t].name) != 0) {
                    ++wrong[t];
                    seen[t] = text;
                }
                // Every sixteenth round a valid call must return 0 and leave the text empty,
                // showing that success clears the last error for this thread.
                if (i % 16 == 0) {
                    if (mavokCalcPixelResolution(&good, point, &out) != 0) ++wrong[t];
                    if (mavokGetLastError(text, sizeof text) != 0) ++wrong[t];
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (std::size_t t = 0; t < faults.size(); ++t)
        EXPECT_EQ(wrong[t], 0) << faults[t].name << " read " << seen[t];
}

}  // namespace
}  // namespace mavok
