/*
 * Exercises the stereo pair export through the C interface. mavokSaveStereoPair derives two camera
 * file names from the pair file name and writes both camera files plus a key,value pair file
 * naming them, with the baseline, relative angles and each camera's pixel intrinsics.
 * mavokLoadStereoPair reads only the two name lines and loads each camera as mavokLoadCamera
 * would. Failing saves must leave the directory empty and failing loads both records unchanged.
 * Path-like camera names are refused before any file is opened, and each case works in its own
 * TempDir.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "camera_io/stereo_pair.h"
#include "camera_io_fixture.h"
#include "mavok.h"

namespace {

using namespace camio_test;

// The tag is the text after a leading lowercase "stereo_data" up to the last four bytes, which are
// replaced by ".csv". "stereo_data_left" keeps "_" and drops "left". A name without that exact
// prefix, or shorter than 15 bytes ("stereo_data123" is 14), gets an empty tag and
// "cam0_data.csv".
TEST(StereoFileNames, TagBetweenThePrefixAndTheLastFourBytes) {
    const struct {
        std::string pair;
        std::string cam0;
    } rows[] = {
        {"stereo_data_01.csv", "cam0_data_01.csv"},
        {"stereo_data.csv", "cam0_data.csv"},
        {"stereo_data_left", "cam0_data_.csv"},  // the last four bytes go whatever they are
        {"pair.csv", "cam0_data.csv"},
        {"Stereo_data_01.csv", "cam0_data.csv"},
        {"stereo_dat", "cam0_data.csv"},
        {"stereo_data1", "cam0_data.csv"},
        {"stereo_data123", "cam0_data.csv"},
        {"stereo_data" + std::string(51, 't') + ".csv", "cam0_data" + std::string(51, 't') + ".csv"},  // 64 bytes
        {"stereo_data a b.csv", "cam0_data a b.csv"},
    };
    for (const auto& r : rows) {
        mavok::StereoFileNames names;
        // build succeeds for every row here. Camera 1's name equals camera 0's with byte 3 set to
        // '1', turning "cam0" into "cam1".
        ASSERT_EQ(names.build(r.pair), mavok::Error::None) << r.pair;
        EXPECT_EQ(names.camera(0), r.cam0) << r.pair;
        std::string cam1 = r.cam0;
        cam1[3] = '1';
        EXPECT_EQ(names.camera(1), cam1) << r.pair;
    }
}

// One 't' more than the longest row above makes camera names of 65 bytes and fails with
// NoSpaceLeft. A comma or line break cannot sit in a key,value line, and a slash names another
// directory. In every row the root directory stays empty.
TEST(StereoPairSave, NamesThatCannotBeCarriedFailBeforeAnythingIsWritten) {
    const struct {
        std::string pair;
        const char* error;
    } rows[] = {
        {"stereo_data" + std::string(52, 't') + ".csv", "NoSpaceLeft"},
        {"stereo_data,x.csv", "BadPathName"},
        {"stereo_data\nx.csv", "BadPathName"},
        {"stereo_data\rx.csv", "BadPathName"},
        {"stereo_data/x.csv", "BadPathName"},
        {"cam0_data.csv", "BadPathName"},  // the pair file would replace camera 0's file
        {"cam1_data.csv", "BadPathName"},
    };
    const CameraInput cam = exampleCamera();
    for (const auto& r : rows) {
        TempDir dir;
        EXPECT_EQ(mavokSaveStereoPair(dir.sub("pair").c_str(), r.pair.c_str(), &cam, &cam), 1) << r.pair;
        EXPECT_EQ(lastError(), r.error) << r.pair;
        EXPECT_TRUE(dir.entries().empty()) << r.pair;
    }
}

// Differs from exampleCamera in size, pitch, focal length and x position; its pixels_x of 640,
// against 2048 for exampleCamera, lets the load tests tell the two apart.
CameraInput secondCamera() {
    CameraInput c = exampleCamera();
    c.pixels_x = 640;
    c.pixels_y = 480;
    c.pixel_size_x_m = 1e-5;
    c.pixel_size_y_m = 2e-5;
    c.focal_length_m = 0.025;
    c.pos_x_m = 0.1;
    c.pos_z_m = 1.0;
    return c;
}

TEST(StereoPairSave, WritesTheTwoCameraFilesAndThePairFile) {
    TempDir dir;
    CameraInput cam0 = exampleCamera();
    cam0.roi_cent_x_m = 0.05;
    cam0.roi_cent_z_m = -1.0;
    const CameraInput cam1 = secondCamera();
    ASSERT_EQ(mavokSaveStereoPair(dir.str().c_str(), "stereo_data_01.csv", &cam0, &cam1), 0) << lastError();
    // The "_01" tag of the pair name carries over into both camera file names.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cam0_data_01.csv", "cam1_data_01.csv", "stereo_data_01.csv"}));
    // cam1's fx 2500 is 0.025 / 1e-5 and fy 1250 is 0.025 / 2e-5; cx and cy are half of 640 and
    // 480. The roi rows carry cam0's values, and every number has twelve decimals.
    EXPECT_EQ(dir.read("stereo_data_01.csv"),
              "key,value\n"
              "cam0_file,cam0_data_01.csv\n"
              "cam1_file,cam1_data_01.csv\n"
              "roi_cent_x_m,0.050000000000\n"
              "roi_cent_y_m,0.000000000000\n"
              "roi_cent_z_m,-1.000000000000\n"
              "baseline_x_m,0.100000000000\n"
              "baseline_y_m,0.000000000000\n"
              "baseline_z_m,0.000000000000\n"
              "baseline_len_m,0.100000000000\n"
              "rel_rot_alpha_z_deg,0.000000000000\n"
              "rel_rot_beta_y_deg,0.000000000000\n"
              "rel_rot_gamma_x_deg,0.000000000000\n"
              "cam0_fx_px,10000.000000000000\n"
              "cam0_fy_px,10000.000000000000\n"
              "cam0_cx_px,1024.000000000000\n"
              "cam0_cy_px,768.000000000000\n"
              "cam0_focal_length_m,0.050000000000\n"
              "cam1_fx_px,2500.000000000000\n"
              "cam1_fy_px,1250.000000000000\n"
              "cam1_cx_px,320.000000000000\n"
              "cam1_cy_px,240.000000000000\n"
              "cam1_focal_length_m,0.025000000000\n");
    // The second line of each camera file records that camera's index in the pair.
    EXPECT_EQ(splitLines(dir.read("cam0_data_01.csv"))[1], "camera_idx,0");
    EXPECT_EQ(splitLines(dir.read("cam1_data_01.csv"))[1], "camera_idx,1");

    // The pair and its cameras load back as the single-camera exports would.
    CameraInput got0{}, got1{}, want0{}, want1{};
    ASSERT_EQ(mavokLoadStereoPair(dir.str().c_str(), "stereo_data_01.csv", &got0, &got1), 0) << lastError();
    ASSERT_EQ(mavokLoadCamera(dir.str().c_str(), "cam0_data_01.csv", &want0), 0);
    ASSERT_EQ(mavokLoadCamera(dir.str().c_str(), "cam1_data_01.csv", &want1), 0);
    // Both records match single-camera loads byte for byte, so pair loading adds nothing beyond
    // the camera files; cam0's roi_cent_z_m of -1 survives through its camera file.
    EXPECT_EQ(std::memcmp(&got0, &want0, sizeof got0), 0);
    EXPECT_EQ(std::memcmp(&got1, &want1, sizeof got1), 0);
    EXPECT_EQ(got1.pixels_x, 640u);
    EXPECT_EQ(got1.pos_x_m, 0.1);
    EXPECT_EQ(got0.roi_cent_z_m, -1.0);
}

// The relative angle is cam1's alpha minus cam0's: -170° - 170° = -340°, left unwrapped. A
// baseline of (0.3, 0.4) gives length 0.5, and OpenCV poses are written as held, with coord_sys
// kept in the camera file.
TEST(StereoPairSave, RelativeAnglesArePlainDifferencesOfHeldPoses) {
    TempDir dir;
    CameraInput cam0 = exampleCamera(), cam1 = exampleCamera();
    cam0.rot_alpha_z = 170 * std::numbers::pi / 180;
    cam1.rot_alpha_z = -170 * std::numbers::pi / 180;
    cam0.coord_sys = cam1.coord_sys = MAVOK_COORD_SYS_OPENCV;
    cam1.pos_x_m = 0.3;
    cam1.pos_y_m = 0.4;
    ASSERT_EQ(mavokSaveStereoPair(dir.str().c_str(), "pair.csv", &cam0, &cam1), 0) << lastError();
    const auto lines = splitLines(dir.read("pair.csv"));
    // "pair.csv" lacks the stereo_data prefix, so the camera files get the empty tag.
    EXPECT_EQ(lines[1], "cam0_file,cam0_data.csv");
    EXPECT_EQ(lines[6], "baseline_x_m,0.300000000000");
    EXPECT_EQ(lines[7], "baseline_y_m,0.400000000000");
    EXPECT_EQ(lines[9], "baseline_len_m,0.500000000000");
    EXPECT_EQ(lines[10], "rel_rot_alpha_z_deg,-340.000000000000");
    EXPECT_EQ(splitLines(dir.read("cam1_data.csv"))[2], "coord_sys,opencv");
}

// Each row saves a valid pair and then overwrites pair.csv with its own text. sub_sample is set to
// 77 on both records, and both must keep it even when cam0 loads fine before cam1 fails, so
// neither record is written unless both cameras load.
TEST(StereoPairLoad, ErrorsLeaveBothRecordsAlone) {
    const CameraInput cam = exampleCamera();
    const struct {
        const char* what;
        std::string pair_text;
        const char* error;
    } rows[] = {
        {"no cam1_file", "key,value\ncam0_file,cam0_data.csv\n", "MissingCameraField"},
        {"no cam0_file", "key,value\ncam1_file,cam1_data.csv\n", "MissingCameraField"},
        {"missing camera file", "key,value\ncam0_file,nope.csv\ncam1_file,cam1_data.csv\n", "FileNotFound"},
        {"second camera fails", "key,value\ncam0_file,cam0_data.csv\ncam1_file,broken.csv\n", "MissingCameraField"},
        {"bad pair line", "key,value\ncam0_file,a,b\n", "InvalidCameraCsv"},
    };
    for (const auto& r : rows) {
        TempDir dir;
        ASSERT_EQ(mavokSaveStereoPair(dir.str().c_str(), "pair.csv", &cam, &cam), 0);
        // broken.csv holds only pixels_x, so loading it reports MissingCameraField.
        dir.write("broken.csv", "key,value\npixels_x,1\n");
        dir.write("pair.csv", r.pair_text);
        CameraInput got0{}, got1{};
        got0.sub_sample = got1.sub_sample = 77;
        EXPECT_EQ(mavokLoadStereoPair(dir.str().c_str(), "pair.csv", &got0, &got1), 1) << r.what;
        EXPECT_EQ(lastError(), r.error) << r.what;
        EXPECT_EQ(got0.sub_sample, 77u) << r.what;
        EXPECT_EQ(got1.sub_sample, 77u) << r.what;
    }

    TempDir dir;
    CameraInput a{}, b{};
    const std::string d = dir.str();
    // Each of the four pointer arguments of load and save is made null in turn; every call must
    // fail with NullPointer, and the final check shows no save wrote anything.
    const std::function<int()> calls[] = {
        [&] { return mavokLoadStereoPair(nullptr, "p", &a, &b); },
        [&] { return mavokLoadStereoPair(d.c_str(), nullptr, &a, &b); },
        [&] { return mavokLoadStereoPair(d.c_str(), "p", nullptr, &b); },
        [&] { return mavokLoadStereoPair(d.c_str(), "p", &a, nullptr); },
        [&] { return mavokSaveStereoPair(nullptr, "p", &cam, &cam); },
        [&] { return mavokSaveStereoPair(d.c_str(), nullptr, &cam, &cam); },
        [&] { return mavokSaveStereoPair(d.c_str(), "p", nullptr, &cam); },
        [&] { return mavokSaveStereoPair(d.c_str(), "p", &cam, nullptr); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        EXPECT_EQ(calls[i](), 1) << i;
        EXPECT_EQ(lastError(), "NullPointer") << i;
    }
    EXPECT_TRUE(dir.entries().empty());
}

// Every name below reaches a readable camera file (or the directory itself)
// outside the pair's directory, or in a folder under it; none is opened.
TEST(StereoPairLoad, PathLikeCameraNamesAreRefusedBeforeAnyFileIsOpened) {
    // The root gets outside.csv, pair/ gets the pair and its camera files, and pair/sub gets
    // inner.csv, so each bad name below would reach a real file or directory if it were followed.
    TempDir root;
    const CameraInput cam = exampleCamera();
    ASSERT_EQ(mavokSaveStereoPair(root.sub("pair").c_str(), "pair.csv", &cam, &cam), 0) << lastError();
    ASSERT_EQ(mavokSaveCamera(root.str().c_str(), "outside.csv", 0, &cam), 0) << lastError();
    ASSERT_EQ(mavokSaveCamera(root.sub("pair/sub").c_str(), "inner.csv", 0, &cam), 0) << lastError();
    // The last name is 16 bytes: "cam0_data.csv", a NUL, then 'x'.
    const std::string names[] = {
        "../outside.csv", root.sub("outside.csv"), "sub/inner.csv", "./cam0_data.csv", "..", ".", "",
        "cam0_data.csv/", std::string("cam0_data.csv\0x", 16),
    };
    for (const std::string& bad : names) {
        // The good name comes first and names no file: the refusal comes
        // before it is opened.
        for (const auto& [first, second] : {std::pair{std::string("missing.csv"), bad}, {bad, std::string("cam1_data.csv")}}) {
            // Each bad name is tried in both slots: as cam1 after a cam0 name that does not exist,
            // and as cam0 before a valid cam1.
            root.write("pair/pair.csv", "key,value\ncam0_file," + first + "\ncam1_file," + second + "\n");
            CameraInput got0{}, got1{};
            EXPECT_EQ(mavokLoadStereoPair(root.sub("pair").c_str(), "pair.csv", &got0, &got1), 1) << bad;
            EXPECT_EQ(lastError(), "BadPathName") << bad;
        }
    }
    // Names with dots that stay in the directory are read.
    ASSERT_EQ(mavokSaveCamera(root.sub("pair").c_str(), "..cam.csv", 0, &cam), 0) << lastError();
    root.write("pair/pair.csv", "key,value\ncam0_file,..cam.csv\ncam1_file,cam1_data.csv\n");
    CameraInput got0{}, got1{};
    EXPECT_EQ(mavokLoadStereoPair(root.sub("pair").c_str(), "pair.csv", &got0, &got1), 0) << lastError();
}

// The rewritten pair file uses CRLF endings, spaces around a comma, swapped names and a stray
// baseline of 99. The load still succeeds and follows the names, so \r and the spaces are stripped
// and other keys are not read.
TEST(StereoPairLoad, OnlyTheNameLinesAreRead) {
    TempDir dir;
    const CameraInput cam0 = exampleCamera(), cam1 = secondCamera();
    ASSERT_EQ(mavokSaveStereoPair(dir.str().c_str(), "pair.csv", &cam0, &cam1), 0);
    dir.write("pair.csv", "key,value\r\ncam0_file , cam1_data.csv\r\ncam1_file,cam0_data.csv\r\nbaseline_x_m,99\r\n");
    CameraInput got0{}, got1{};
    ASSERT_EQ(mavokLoadStereoPair(dir.str().c_str(), "pair.csv", &got0, &got1), 0) << lastError();
    EXPECT_EQ(got0.pixels_x, 640u);  // the names, swapped by hand, are followed
    EXPECT_EQ(got1.pixels_x, 2048u);
}

// cam1's coord_sys of 2 and a comma in the pair name are both faults, yet InvalidCoordSys is
// reported. The cameras are therefore converted before the name is checked, and nothing is
// created.
TEST(StereoPairSave, ConversionErrorsComeFirstAndTouchNothing) {
    TempDir dir;
    const CameraInput good = exampleCamera();
    CameraInput bad = exampleCamera();
    bad.coord_sys = 2;
    EXPECT_EQ(mavokSaveStereoPair(dir.sub("new").c_str(), "stereo_data,x.csv", &good, &bad), 1);
    EXPECT_EQ(lastError(), "InvalidCoordSys");
    EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
