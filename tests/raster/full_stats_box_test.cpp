// Report mode full counts and records the solve of every sample of an
// element's box that the outline check passes, whatever the seed-reuse
// switch, and each element type records its own domain violation. The
// scenes are straight-sided elements placed at whole pixels, so that their
// boxes, outlines and natural coordinates are known without the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mavok.h"
#include "output/output_fixtures.h"
#include "full_stats_fixtures.h"
#include "raster_fixtures.h"

namespace mavok::test {
namespace {

constexpr std::uint32_t kView = 32, kSub = 2;
// Pixels of 1/128 m behind a lens of 1 m, the element 1 m in front: every
// node projects exactly, so the solves of these affine elements land on
// natural coordinates that are exact where the image point is.
constexpr double kPixelsPerMetre = 128.0;

CameraInput exactCamera() {
    CameraInput c = pinholeCamera(kView, kView, kSub);
    c.pixel_size_x_m = c.pixel_size_y_m = 1.0 / kPixelsPerMetre;
    c.focal_length_m = 1.0;
    return c;
}

// One straight-sided element given by its nodes in image pixels (seen by
// exactCamera, the element in the plane z = 0), corners first in
// connectivity order.
struct PixelElement {
    PixelElement(const char* n, int t, std::vector<double> x, std::vector<double> y, int k)
        : name(n), type(t), px(std::move(x)), py(std::move(y)), corners(k) {}

    const char* name;
    int type;
    std::vector<double> px, py;  // every node
    int corners;

    MeshInput mesh() {
        coords.clear();
        conn.clear();
        for (std::size_t i = 0; i < px.size(); ++i) {
            coords.insert(coords.end(),
                          {(px[i] - kView / 2.0) / kPixelsPerMetre, (kView / 2.0 - py[i]) / kPixelsPerMetre, 0.0});
            conn.push_back(i);
        }
        MeshInput m = meshGeometry(type, coords.data(), px.size(), conn.data(), 1, px.size());
        m.shader_tag = MAVOK_SHADER_NODAL_FIELD;
        field.assign(px.size(), 1.0);
        m.nodal_field = {field.data(), 1, px.size(), 1};
        return m;
    }

    // The element's sub-pixel box as the cull forms it: the nodes' extent
    // (the outline's too, the sides being straight), grown in hull mode 0 by
    // 0.15 of its larger side, then whole pixels outward.
    std::uint64_t boxSamples(int hull_mode, std::uint64_t& x0, std::uint64_t& x1, std::uint64_t& y0,
                             std::uint64_t& y1) const {
        const auto [xl, xh] = std::minmax_element(px.begin(), px.end());
        const auto [yl, yh] = std::minmax_element(py.begin(), py.end());
        const double m = hull_mode == 0 ? 0.15 * std::max(*xh - *xl, *yh - *yl) : 0.0;
        x0 = static_cast<std::uint64_t>(std::floor(*xl - m)) * kSub;
        x1 = static_cast<std::uint64_t>(std::ceil(*xh + m)) * kSub;
        y0 = static_cast<std::uint64_t>(std::floor(*yl - m)) * kSub;
        y1 = static_cast<std::uint64_t>(std::ceil(*yh + m)) * kSub;
        return (x1 - x0) * (y1 - y0);
    }

    // Whether sub-pixel (col, row)'s centre lies in the corner polygon or on
    // its edges: quarter pixels and whole-pixel corners make every product
    // exact.
    bool covers(std::uint64_t col, std::uint64_t row) const {
        const double x = (static_cast<double>(col) + 0.5) / kSub, y = (static_cast<double>(row) + 0.5) / kSub;
        bool neg = false, pos = false;
        for (int i = 0; i < corners; ++i) {
            const int j = (i + 1) % corners;
            const double e = (x - px[i]) * (py[j] - py[i]) - (px[j] - px[i]) * (y - py[i]);
            neg |= e < 0;
            pos |= e > 0;
        }
        return !(neg && pos);
    }

private:
    std::vector<double> coords, field;
    std::vector<std::uint64_t> conn;
};

// The diamond with corners at pixels (6, 16), (16, 26), (26, 16), (16, 6) as
// Quad4, Quad8 and Quad9 (mid-side nodes at the mid-sides), and a Tri6
// right triangle with legs of 16 pixels, whose box holds samples outside it.
std::vector<PixelElement> scenes() {
    const std::vector<double> dx = {6, 16, 26, 16, 11, 21, 21, 11, 16}, dy = {16, 26, 16, 6, 21, 21, 11, 11, 16};
    const auto diamond = [&](const char* name, int type, std::size_t nodes) {
        return PixelElement(name, type, {dx.begin(), dx.begin() + nodes}, {dy.begin(), dy.begin() + nodes}, 4);
    };
    return {diamond("Quad4", MAVOK_ELEM_QUAD4, 4), diamond("Quad8", MAVOK_ELEM_QUAD8, 8),
            diamond("Quad9", MAVOK_ELEM_QUAD9, 9),
            PixelElement("Tri6", MAVOK_ELEM_TRI6, {8, 24, 8, 16, 16, 8}, {24, 24, 8, 24, 16, 16}, 3)};
}

struct SceneRun {
    std::string report, solver_csv;
    MapCsv iters, xi, eta, conv, dom;  // solver_status has no map file; the CSV names it
};

SceneRun renderScene(PixelElement& e, int buffer, int hull_mode, int seed_reuse) {
    RenderOptionsInput o = withBufferMode(fullOptions(true), buffer);
    o.hull_mode = static_cast<std::uint8_t>(hull_mode);
    o.newton_seed_reuse = static_cast<std::uint8_t>(seed_reuse);
    TempDir dir;
    Image img;
    SceneRun r;
    const std::string err = renderInto({e.mesh()}, exactCamera(), o, 1, img, dir);
    EXPECT_EQ(err, "");
    if (!err.empty()) return r;
    r.report = dir.read("report_stats_cam0_frame0.txt");
    r.solver_csv = dir.read(mapFile("solver"));
    r.iters = parseMap(dir.read(mapFile("iters")));
    r.xi = parseMap(dir.read(mapFile("xi")));
    r.eta = parseMap(dir.read(mapFile("eta")));
    r.conv = parseMap(dir.read(mapFile("conv")));
    r.dom = parseMap(dir.read(mapFile("dom_violation")));
    return r;
}

TEST(FullStatsBox, EveryBoxSampleTheOutlinePassesIsSolvedCountedAndRecordedWithOrWithoutSeedReuse) {
    for (PixelElement& e : scenes())
        for (const int buffer : {0, 1})
            for (const int hull : {0, 1}) {
                SCOPED_TRACE(std::string(e.name) + " buffer mode " + std::to_string(buffer) + " hull mode " +
                             std::to_string(hull));
                std::uint64_t x0, x1, y0, y1;
                const std::uint64_t box = e.boxSamples(hull, x0, x1, y0, y1);
                std::uint64_t covered = 0;
                for (std::uint64_t r = y0; r < y1; ++r)
                    for (std::uint64_t c = x0; c < x1; ++c) covered += e.covers(c, r);
                ASSERT_LT(covered, box);
                long long failed[2] = {};
                for (const int reuse : {0, 1}) {
                    SCOPED_TRACE("seed reuse " + std::to_string(reuse));
                    const SceneRun run = renderScene(e, buffer, hull, reuse);
                    ASSERT_FALSE(run.report.empty());
                    const long long calls = reportValue(run.report, "Total Solver Calls");
                    failed[reuse] = reportValue(run.report, "Solver Diverged/Failed");
                    const long long checks = reportValue(run.report, "Tessellation Checks");
                    // Hull mode 0 has no outline: every box sample is solved.
                    // Hull mode 1 checks every box sample against the outline
                    // and solves those inside it.
                    EXPECT_EQ(calls, static_cast<long long>(hull == 0 ? box : covered));
                    EXPECT_EQ(checks, hull == 0 ? 0 : static_cast<long long>(box));
                    // Every solve outside the element fails, every one in it
                    // or on its edges hits.
                    EXPECT_EQ(failed[reuse], calls - static_cast<long long>(covered));
                    EXPECT_EQ(static_cast<long long>(csvRows(run.solver_csv).size()), calls);
                    // The solved samples are the box's (and in hull mode 1
                    // the covered ones), each with its iterations and its
                    // final point; the others keep the maps' initial values.
                    long long solved = 0, wrong = 0;
                    for (std::uint64_t r = 0; r < kView * kSub; ++r)
                        for (std::uint64_t c = 0; c < kView * kSub; ++c) {
                            const bool in_box = c >= x0 && c < x1 && r >= y0 && r < y1;
                            const bool queued = in_box && (hull == 0 || e.covers(c, r));
                            solved += queued;
                            wrong += queued ? !(run.iters.at(r, c) >= 1.0 && std::isfinite(run.xi.at(r, c)) &&
                                                std::isfinite(run.eta.at(r, c)))
                                            : !(run.iters.at(r, c) == 0.0 && std::isnan(run.xi.at(r, c)));
                        }
                    EXPECT_EQ(wrong, 0);
                    EXPECT_EQ(solved, calls);
                }
                EXPECT_EQ(failed[0], failed[1]);
            }
}

// The element's natural coordinates at an image point, known in closed form
// for these straight-sided scenes.
void naturalAt(const PixelElement& e, double x, double y, double& xi, double& eta) {
    if (e.type == MAVOK_ELEM_TRI6) {
        xi = (x - 8) / 16;
        eta = (24 - y) / 16;
    } else {
        xi = (x + y - 32) / 10;
        eta = (x - y) / 10;
    }
}

double squareViolation(double xi, double eta) {
    return std::max(std::abs(xi) - 1, 0.0) + std::max(std::abs(eta) - 1, 0.0);
}

double triangleViolation(double xi, double eta) {
    return std::max(xi + eta - 1, 0.0) + (std::max(-eta, 0.0) + std::max(-xi, 0.0));
}

TEST(FullStatsBox, SamplesOutsideTheElementRecordTheirFailedSolveAndTheTypesDomainViolation) {
    // Hull mode 0: no outline check, so every box sample outside the
    // element is solved and lands outside the reference domain.
    for (PixelElement& e : scenes())
        for (const int buffer : {0, 1}) {
            SCOPED_TRACE(std::string(e.name) + " buffer mode " + std::to_string(buffer));
            const SceneRun run = renderScene(e, buffer, 0, 0);
            const auto rows = csvRows(run.solver_csv);
            ASSERT_FALSE(rows.empty());
            const bool tri = e.type == MAVOK_ELEM_TRI6;
            long long outside = 0, wrong_record = 0, wrong_dom = 0;
            bool probe = false;
            for (const auto& row : rows) {
                ASSERT_EQ(row.size(), 18u);
                const std::uint64_t c = std::stoull(row[0]), r = std::stoull(row[1]);
                const double xi = std::strtod(row[13].c_str(), nullptr), eta = std::strtod(row[14].c_str(), nullptr);
                const double dom = std::strtod(row[15].c_str(), nullptr);
                // Bit for bit the element type's own formula.
                const double want = tri ? triangleViolation(xi, eta) : squareViolation(xi, eta);
                wrong_dom += std::bit_cast<std::uint64_t>(dom) != std::bit_cast<std::uint64_t>(want);
                // The maps hold the row's record.
                wrong_record += run.xi.at(r, c) != xi || run.eta.at(r, c) != eta || run.dom.at(r, c) != dom;
                if (e.covers(c, r)) continue;
                ++outside;
                double want_xi, want_eta;
                naturalAt(e, (c + 0.5) / kSub, (r + 0.5) / kSub, want_xi, want_eta);
                wrong_record += !(row[4] == "fail_dom" && run.conv.at(r, c) == 0.0 &&
                                  run.iters.at(r, c) >= 1.0 && std::abs(xi - want_xi) < 1e-9 &&
                                  std::abs(eta - want_eta) < 1e-9 && dom > 0.0);
                if (tri && c == 18 && r == 16) {
                    // xi 5/64 and eta 63/64 (to the solver's last bits):
                    // inside the square, 1/16 past the triangle's
                    // hypotenuse.
                    probe = true;
                    EXPECT_NEAR(xi, 0.078125, 1e-12);
                    EXPECT_NEAR(eta, 0.984375, 1e-12);
                    EXPECT_NEAR(dom, 0.0625, 1e-12);
                }
            }
            EXPECT_GT(outside, 0);
            EXPECT_EQ(wrong_dom, 0);
            EXPECT_EQ(wrong_record, 0);
            EXPECT_EQ(probe, tri);
        }
}

}  // namespace
}  // namespace mavok::test
