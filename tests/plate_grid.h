// The plate the raster benchmarks and the raster identity test draw: 0.22 m x
// 0.18 m turned 15 degrees about the y axis, over nx x ny cells
// (quadrilaterals, or two triangles each; the quadratic types take a node
// grid twice as fine), with a field that varies in both directions and UVs
// that span the plate.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "mavok.h"

namespace mavok {

struct PlateGrid {
    std::vector<double> coords, field, uvs;
    std::vector<std::uint64_t> connectivity;
    std::uint64_t npe = 0, elements = 0;
    int type;

    PlateGrid(int element_type, int nx, int ny) : type(element_type) {
        const bool quadratic = type == MAVOK_ELEM_TRI6 || type == MAVOK_ELEM_QUAD8 || type == MAVOK_ELEM_QUAD9;
        const int step = quadratic ? 2 : 1, gx = nx * step + 1, gy = ny * step + 1;
        const double tilt = 15.0 * 3.141592653589793 / 180.0;
        for (int j = 0; j < gy; ++j)
            for (int i = 0; i < gx; ++i) {
                const double a = -0.11 + 0.22 * i / (gx - 1), b = -0.09 + 0.18 * j / (gy - 1);
                coords.insert(coords.end(), {a * std::cos(tilt), b, a * std::sin(tilt)});
                uvs.insert(uvs.end(), {double(i) / (gx - 1), double(j) / (gy - 1)});
                field.push_back(std::sin(40.0 * a) * std::cos(30.0 * b) + 10.0 * a);
            }
        const auto node = [&](int ci, int cj, int di, int dj) {
            return static_cast<std::uint64_t>((cj * step + dj) * gx + ci * step + di);
        };
        const int e = step, h = 1;
        for (int cj = 0; cj < ny; ++cj)
            for (int ci = 0; ci < nx; ++ci) {
                const auto c = [&](int di, int dj) { return node(ci, cj, di, dj); };
                switch (type) {
                    case MAVOK_ELEM_QUAD4: add({c(0, 0), c(e, 0), c(e, e), c(0, e)}); break;
                    case MAVOK_ELEM_QUAD8:
                        add({c(0, 0), c(e, 0), c(e, e), c(0, e), c(h, 0), c(e, h), c(h, e), c(0, h)});
                        break;
                    case MAVOK_ELEM_QUAD9:
                        add({c(0, 0), c(e, 0), c(e, e), c(0, e), c(h, 0), c(e, h), c(h, e), c(0, h), c(h, h)});
                        break;
                    case MAVOK_ELEM_TRI6:
                        add({c(0, 0), c(e, 0), c(e, e), c(h, 0), c(e, h), c(h, h)});
                        add({c(0, 0), c(e, e), c(0, e), c(h, h), c(h, e), c(0, h)});
                        break;
                    default:
                        add({c(0, 0), c(e, 0), c(e, e)});
                        add({c(0, 0), c(e, e), c(0, e)});
                        break;
                }
            }
    }

    std::uint64_t nodes() const { return coords.size() / 3; }

private:
    void add(std::initializer_list<std::uint64_t> nodes) {
        npe = nodes.size();
        connectivity.insert(connectivity.end(), nodes);
        ++elements;
    }
};

}  // namespace mavok
