// Scenes of the raster driver tests: rectangular plates of every element
// type in front of a pinhole camera, rendered through mavokRaster into an
// output array, and the exact value a pixel should take.
//
// The camera sits at (0, 0, cam_z) looking down the world -z axis with
// pixels of 5 um and a 50 mm lens: at depth d a world point (X, Y) lands on
// pixel (W/2 + X 1e4 / d, H/2 - Y 1e4 / d).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mavok.h"
#include "mesh_input.h"

namespace mavok::test {

inline std::string lastErrorText() {
    char buf[128];
    mavokGetLastError(buf, sizeof buf);
    return buf;
}

inline constexpr double kFocalPx = 1e4;  // focal length / pixel size

inline CameraInput pinholeCamera(std::uint32_t width, std::uint32_t height, std::uint32_t sub_sample,
                                 double cam_z = 1.0) {
    CameraInput c;
    std::memset(&c, 0, sizeof c);
    c.pixels_x = width;
    c.pixels_y = height;
    c.pixel_size_x_m = 5e-6;
    c.pixel_size_y_m = 5e-6;
    c.pos_z_m = cam_z;
    c.focal_length_m = 0.05;
    c.sub_sample = sub_sample;
    return c;
}

// Element types by name, for test traces.
inline const char* elementName(int type) {
    switch (type) {
        case MAVOK_ELEM_TRI3: return "Tri3";
        case MAVOK_ELEM_TRI3_OPT: return "Tri3Opt";
        case MAVOK_ELEM_TRI6: return "Tri6";
        case MAVOK_ELEM_QUAD4: return "Quad4";
        case MAVOK_ELEM_QUAD8: return "Quad8";
        case MAVOK_ELEM_QUAD9: return "Quad9";
    }
    return "?";
}

inline constexpr int kAllElementTypes[] = {MAVOK_ELEM_TRI3, MAVOK_ELEM_TRI3_OPT, MAVOK_ELEM_TRI6,
                                           MAVOK_ELEM_QUAD4, MAVOK_ELEM_QUAD8, MAVOK_ELEM_QUAD9};

// A plate over [a0, a1] x [b0, b1] of its own (a, b) coordinates, cut into
// nx x ny cells, each one quadrilateral or two triangles (split along the
// diagonal from the cell's first corner). Mid-side nodes sit at mid-sides.
// place(a, b) gives the world position of a plate point.
struct Plate {
    int type = MAVOK_ELEM_QUAD4;
    double a0 = -1, a1 = 1, b0 = -1, b1 = 1;
    int nx = 1, ny = 1;
    std::function<void(double a, double b, double (&p)[3])> place = [](double a, double b, double (&p)[3]) {
        p[0] = a;
        p[1] = b;
        p[2] = 0.0;
    };

    std::vector<double> coords;              // node_count x 3
    std::vector<std::uint64_t> connectivity;
    std::vector<double> local;               // node_count x 2: (a, b) of every node
    std::vector<double> field;               // nodes x fields (one frame)
    std::vector<double> uvs;                 // node_count x 2
    std::uint64_t nodes_per_element = 0, element_count = 0, fields = 1;

    std::uint64_t nodeCount() const { return coords.size() / 3; }

    // The built plate of one element type over [a0, a1] x [b0, b1] in
    // nx x ny cells, placed by `where` (the plate plane z = 0 when empty).
    static Plate over(int type, double a0, double a1, double b0, double b1, int nx, int ny,
                      std::function<void(double a, double b, double (&p)[3])> where = {}) {
        Plate p;
        p.type = type;
        p.a0 = a0;
        p.a1 = a1;
        p.b0 = b0;
        p.b1 = b1;
        p.nx = nx;
        p.ny = ny;
        if (where) p.place = std::move(where);
        p.build();
        return p;
    }

    // Builds the node grid (a fine grid with mid-side points for the
    // quadratic types) and the connectivity.
    void build() {
        const bool quadratic = type == MAVOK_ELEM_TRI6 || type == MAVOK_ELEM_QUAD8 || type == MAVOK_ELEM_QUAD9;
        const int step = quadratic ? 2 : 1;
        const int gx = nx * step + 1, gy = ny * step + 1;
        coords.clear();
        local.clear();
        connectivity.clear();
        for (int j = 0; j < gy; ++j)
            for (int i = 0; i < gx; ++i) {
                const double a = a0 + (a1 - a0) * i / (gx - 1), b = b0 + (b1 - b0) * j / (gy - 1);
                double p[3];
                place(a, b, p);
                coords.insert(coords.end(), {p[0], p[1], p[2]});
                local.insert(local.end(), {a, b});
            }
        const auto node = [&](int ci, int cj, int di, int dj) {
            return static_cast<std::uint64_t>((cj * step + dj) * gx + ci * step + di);
        };
        for (int cj = 0; cj < ny; ++cj)
            for (int ci = 0; ci < nx; ++ci) {
                const int e = step;  // far side of the cell in the node grid
                const int h = 1;     // mid-side (quadratic types)
                switch (type) {
                    case MAVOK_ELEM_QUAD4:
                        add({node(ci, cj, 0, 0), node(ci, cj, e, 0), node(ci, cj, e, e), node(ci, cj, 0, e)});
                        break;
                    case MAVOK_ELEM_QUAD8:
                    case MAVOK_ELEM_QUAD9: {
                        std::vector<std::uint64_t> q{node(ci, cj, 0, 0), node(ci, cj, e, 0), node(ci, cj, e, e),
                                                     node(ci, cj, 0, e), node(ci, cj, h, 0), node(ci, cj, e, h),
                                                     node(ci, cj, h, e), node(ci, cj, 0, h)};
                        if (type == MAVOK_ELEM_QUAD9) q.push_back(node(ci, cj, h, h));
                        add(q);
                        break;
                    }
                    case MAVOK_ELEM_TRI3:
                    case MAVOK_ELEM_TRI3_OPT:
                        add({node(ci, cj, 0, 0), node(ci, cj, e, 0), node(ci, cj, e, e)});
                        add({node(ci, cj, 0, 0), node(ci, cj, e, e), node(ci, cj, 0, e)});
                        break;
                    case MAVOK_ELEM_TRI6:
                        add({node(ci, cj, 0, 0), node(ci, cj, e, 0), node(ci, cj, e, e), node(ci, cj, h, 0),
                             node(ci, cj, e, h), node(ci, cj, h, h)});
                        add({node(ci, cj, 0, 0), node(ci, cj, e, e), node(ci, cj, 0, e), node(ci, cj, h, h),
                             node(ci, cj, h, e), node(ci, cj, 0, h)});
                        break;
                }
            }
        element_count = connectivity.size() / nodes_per_element;
    }

    // UVs from 0 to 1 across the plate: u along a, v along b, each shifted
    // by du, dv.
    void unitUvs(double du = 0.0, double dv = 0.0) {
        uvs.clear();
        for (std::uint64_t i = 0; i < nodeCount(); ++i)
            uvs.insert(uvs.end(), {(local[2 * i] - a0) / (a1 - a0) + du, (local[2 * i + 1] - b0) / (b1 - b0) + dv});
    }

    // One field per node from its world position.
    void setField(const std::function<double(const double*)>& f) {
        field.resize(nodeCount());
        fields = 1;
        for (std::uint64_t i = 0; i < nodeCount(); ++i) field[i] = f(&coords[3 * i]);
    }

    MeshInput mesh() const {
        MeshInput m = test::meshGeometry(type, coords.data(), nodeCount(), connectivity.data(), element_count,
                                         nodes_per_element);
        m.shader_tag = MAVOK_SHADER_NODAL_FIELD;
        m.nodal_field = {field.data(), 1, nodeCount(), fields};
        if (!uvs.empty()) {
            m.uvs = uvs.data();
            m.uv_rows = nodeCount();
            m.uv_cols = 2;
        }
        return m;
    }

private:
    void add(const std::vector<std::uint64_t>& e) {
        nodes_per_element = e.size();
        connectivity.insert(connectivity.end(), e.begin(), e.end());
    }
};

// Options of a plain render into the caller's array.
inline RenderOptionsInput arrayOptions(double background = -7.0) {
    RenderOptionsInput o;
    std::memset(&o, 0, sizeof o);
    o.save_strategy = 1;
    o.image_mode = 2;  // every channel as it is
    o.background_value = background;
    return o;
}

// An image of (channels, height, width) samples.
struct Image {
    std::uint64_t channels = 0, height = 0, width = 0;
    std::vector<double> data;

    double at(std::uint64_t c, std::uint64_t y, std::uint64_t x) const { return data[(c * height + y) * width + x]; }
};

// Renders one frame of the meshes with one camera; the error text on
// failure.
inline std::string render(const std::vector<MeshInput>& meshes, const CameraInput& cam,
                          const RenderOptionsInput& options, std::uint64_t channels, Image& out) {
    out.channels = channels;
    out.height = cam.pixels_y;
    out.width = cam.pixels_x;
    out.data.assign(channels * out.height * out.width, std::nan(""));
    OutputBufferDesc desc{out.data.data(), {1, 1, channels, out.height, out.width}};
    if (mavokRaster(meshes.data(), meshes.size(), &cam, 1, &options, nullptr, &desc) != 0) return lastErrorText();
    return {};
}

// Where the ray through image point (x, y) meets the plane through the
// origin with unit normal nrm, for a camera at (0, 0, cam_z).
inline void rayPlanePoint(double x, double y, std::uint32_t width, std::uint32_t height, double cam_z,
                          const double (&nrm)[3], double (&p)[3]) {
    const double d[3] = {(x - width / 2.0) / kFocalPx, -(y - height / 2.0) / kFocalPx, -1.0};
    const double t = -(nrm[2] * cam_z) / (nrm[0] * d[0] + nrm[1] * d[1] + nrm[2] * d[2]);
    p[0] = t * d[0];
    p[1] = t * d[1];
    p[2] = cam_z + t * d[2];
}

// The mean over a pixel's s x s sub-pixel centres of f(world point), when
// inside(world point) holds for all of them; nullopt for a pixel that is
// partly covered; NaN for a pixel not covered at all.
inline std::optional<double> pixelMean(std::uint32_t px, std::uint32_t py, std::uint32_t s, const CameraInput& cam,
                                       const double (&nrm)[3], const std::function<bool(const double*)>& inside,
                                       const std::function<double(const double*)>& f) {
    double sum = 0;
    int in = 0;
    for (std::uint32_t j = 0; j < s; ++j)
        for (std::uint32_t i = 0; i < s; ++i) {
            double p[3];
            rayPlanePoint(px + (i + 0.5) / s, py + (j + 0.5) / s, cam.pixels_x, cam.pixels_y, cam.pos_z_m, nrm, p);
            if (inside(p)) {
                ++in;
                sum += f(p);
            }
        }
    if (in == 0) return std::nan("");
    if (in != static_cast<int>(s * s)) return std::nullopt;
    return sum / (s * s);
}

// Parameters of every builtin, each drawing something that varies.
inline void setBuiltinParams(MavokFuncParams& p) {
    p.gain = 1.5;
    p.bias = -0.1;
    p.constant = {0.3, 0.1, 0.2, 0.35};
    p.linear = {{0.25, 0.5, 0.125}, {0.1, -0.2, 0.3}, {0.4, 0.05, -0.15}, {-0.3, 0.25, 0.2}};
    p.quadratic = {{0.2, 0.1, -0.3, 0.05, 0.07, -0.02},
                   {0.1, 0.2, 0.1, -0.04, 0.03, 0.06},
                   {-0.2, 0.05, 0.2, 0.08, -0.05, 0.01},
                   {0.3, -0.1, 0.15, 0.02, 0.04, -0.03}};
    p.sine = {1.3, 0.7, 2.1, 1.9, 0.8, 0.5, 0.3, 0.2, 0.4, 0.45, 0.55, 0.25, 0.35, 0.15};
    p.checker = {0.2, 0.9};
    p.soft_cells = {1.5};
    p.normal_ramp = {{0.1, 0.4}, {0.2, 0.3}, {0.5, -0.2}, {0.05, 0.6}};
    p.cos_grid = {0.5, 0.25, 1.7, 2.3, 0.3, -0.2};
}

}  // namespace mavok::test
