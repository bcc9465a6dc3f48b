// Report mode full through mavokRaster in the raster tests: its options,
// a render that writes the view's report files into a directory, and the
// maps as their CSV files hold them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "mavok.h"
#include "output/output_fixtures.h"
#include "raster_fixtures.h"

namespace mavok::test {

// A map as written to its CSV file: rows of cells, each cell one value or
// the three components of a normal.
struct MapCsv {
    std::vector<std::vector<std::vector<double>>> cells;  // [row][column][component]

    std::size_t rows() const { return cells.size(); }
    std::size_t cols() const { return cells.empty() ? 0 : cells[0].size(); }
    double at(std::size_t r, std::size_t c, std::size_t k = 0) const { return cells[r][c][k]; }
};

inline MapCsv parseMap(const std::string& text) {
    MapCsv m;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::vector<double>> row;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ',')) {
            std::vector<double> parts;
            std::istringstream comps(cell);
            std::string part;
            while (std::getline(comps, part, ':')) parts.push_back(std::strtod(part.c_str(), nullptr));
            row.push_back(parts);
        }
        m.cells.push_back(row);
    }
    return m;
}

// Buffer mode 2 with stripes of 16 sub-pixel rows: several stripes on every
// view of these tests.
inline RenderOptionsInput withBufferMode(RenderOptionsInput o, int buffer) {
    o.buffer_mode = buffer;
    if (buffer == 2) o.global_subpx_stripe_size_override = 16;
    return o;
}

inline RenderOptionsInput fullOptions(bool all_flags, double background = -7.0) {
    RenderOptionsInput o = arrayOptions(background);
    o.report_mode = 2;
    o.hull_mode = 1;  // outlines: samples outside an element are never solved
    for (std::uint8_t& f : o.diag_flags) f = all_flags ? 1 : 0;
    return o;
}

// Renders into an array and writes the view's report files into dir.
inline std::string renderInto(const std::vector<MeshInput>& meshes, const CameraInput& cam,
                              const RenderOptionsInput& o, std::uint64_t channels, Image& img, const TempDir& dir) {
    img.channels = channels;
    img.height = cam.pixels_y;
    img.width = cam.pixels_x;
    img.data.assign(channels * img.height * img.width, std::nan(""));
    OutputBufferDesc desc{img.data.data(), {1, 1, channels, img.height, img.width}};
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int rc = mavokRaster(meshes.data(), meshes.size(), &cam, 1, &o, dir.path().c_str(), &desc);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return rc == 0 ? std::string() : lastErrorText();
}

// The rows of the solver CSV after its header, split at commas.
inline std::vector<std::vector<std::string>> csvRows(const std::string& text, std::string* header = nullptr) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (first) {
            if (header != nullptr) *header = line;
            first = false;
            continue;
        }
        std::vector<std::string> cells;
        std::istringstream in(line);
        std::string cell;
        while (std::getline(in, cell, ',')) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

// The integer after '=' on the report line that starts with label.
inline long long reportValue(const std::string& report, const std::string& label) {
    const std::size_t at = report.find(label);
    if (at == std::string::npos) return -1;
    const std::size_t eq = report.find('=', at);
    return std::strtoll(report.c_str() + eq + 1, nullptr, 10);
}

inline std::string mapFile(const std::string& name, const char* ext = ".csv") {
    return "diag_cam0_frame0_" + name + ext;
}

}  // namespace mavok::test
