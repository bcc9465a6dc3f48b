// Scenes for the geometry tests: meshes built straight as MeshView records
// over vectors the scene owns, a pinhole camera looking down -z, and worker
// sets of any size.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory_resource>
#include <new>
#include <vector>

#include "core/types.h"
#include "geometry/element_traits.h"
#include "geometry/parallel.h"
#include "geometry/prepare.h"
#include "exec/worker_pool.h"

namespace mavok::geometry_test {

// W workers of one shared pool of eight.
inline GeometryWorkers workers(std::uint64_t count) {
    static WorkerPool pool(8);
    return GeometryWorkers{&pool, count};
}

// A camera with R = I at (0, 0, D) looking down -z, focal length f pixels,
// W x H pixels, no lens distortion.
inline GeometryCamera axisCamera(std::uint32_t w, std::uint32_t h, double f, double d) {
    GeometryCamera c;
    c.projection.m[0][0] = c.projection.m[1][1] = c.projection.m[2][2] = 1;
    c.projection.m[2][3] = -d;
    c.projection.roi_distance = d;
    c.projection.fov_width = static_cast<double>(w) * d / f;
    c.projection.fov_height = static_cast<double>(h) * d / f;
    c.projection.width = w;
    c.projection.height = h;
    c.screen = pinholeScreen(w, h, f, f, 0);
    return c;
}

template <class T>
NdArrayT<const T> view(const std::vector<T>& v, std::initializer_list<std::uint64_t> shape) {
    NdArrayT<const T> a;
    a.data = v.empty() ? nullptr : v.data();
    a.ndim = static_cast<std::uint32_t>(shape.size());
    std::uint64_t len = 1;
    std::uint32_t i = 0;
    for (std::uint64_t s : shape) a.shape[i++] = s, len *= s;
    std::uint64_t stride = 1;
    for (std::uint32_t k = a.ndim; k-- > 0;) a.strides[k] = stride, stride *= a.shape[k];
    a.len = len;
    return a;
}

template <class E>
constexpr ElementType elementTypeOf() {
    if constexpr (E::kNodes == 3) return ElementType::Tri3;
    else if constexpr (E::kNodes == 6) return ElementType::Tri6;
    else if constexpr (E::kNodes == 4) return ElementType::Quad4;
    else if constexpr (E::kNodes == 8) return ElementType::Quad8;
    else return ElementType::Quad9;
}

// A structured mesh of nx x ny cells (two triangles per cell for triangle
// types) over a grid of half-cell steps h, centred on the origin, in the
// plane z = 0 bent by `bend` * x^2. Elements face +z (counter-clockwise as
// the camera above sees them); every `flip_every`-th element is mirrored so
// that it faces away.
struct Scene {
    std::vector<double> coords;
    std::vector<std::uint64_t> conn;
    std::vector<double> disp;
    std::vector<double> field;
    std::vector<double> uvs;  // per element: u of the n nodes, then v
    std::vector<double> texels;
    MeshView mesh;

    template <class E>
    static Scene grid(unsigned nx, unsigned ny, double h, double bend = 0, unsigned flip_every = 0) {
        Scene s;
        const unsigned gx = 2 * nx + 1, gy = 2 * ny + 1;
        for (unsigned j = 0; j < gy; ++j)
            for (unsigned i = 0; i < gx; ++i) {
                const double x = (double(i) - nx) * h, y = (double(j) - ny) * h;
                s.coords.insert(s.coords.end(), {x, y, bend * x * x});
            }
        std::uint64_t element = 0;
        const auto add = [&](double ox, double oy, double sx, double sy) {
            const bool flip = flip_every != 0 && element % flip_every == flip_every - 1;
            for (unsigned k = 0; k < E::kNodes; ++k) {
                const double xi = E::kNatural[k][0], eta = flip ? -E::kNatural[k][1] : E::kNatural[k][1];
                const double fy = E::kCorners == 3 && flip ? 1 - E::kNatural[k][1] : eta;  // triangles stay in their cell
                const auto hx = static_cast<std::uint64_t>(std::lround(ox + sx * xi));
                const auto hy = static_cast<std::uint64_t>(std::lround(oy + sy * fy));
                s.conn.push_back(hy * gx + hx);
            }
            ++element;
        };
        for (unsigned cj = 0; cj < ny; ++cj)
            for (unsigned ci = 0; ci < nx; ++ci) {
                if constexpr (E::kCorners == 3) {  // triangles
                    add(2.0 * ci, 2.0 * cj, 2, 2);
                    add(2.0 * ci + 2, 2.0 * cj + 2, -2, -2);
                } else {
                    add(2.0 * ci + 1, 2.0 * cj + 1, 1, 1);
                }
            }
        s.finish<E>();
        return s;
    }

    template <class E>
    void finish() {
        mesh = MeshView{};
        mesh.node_count = coords.size() / 3;
        mesh.element_count = conn.size() / E::kNodes;
        mesh.nodes_per_element = E::kNodes;
        mesh.coords = view(coords, {mesh.node_count, 3});
        mesh.connectivity = view(conn, {mesh.element_count, E::kNodes});
        mesh.element_type = elementTypeOf<E>();
        mesh.shader_type = ShaderType::Func1Ch;
        mesh.func_coord_mode = FuncCoordMode::Natural;
    }

    void withDisplacements(std::uint64_t frames) {
        disp.resize(frames * mesh.node_count * 3);
        for (std::size_t i = 0; i < disp.size(); ++i) disp[i] = 0.001 * static_cast<double>(i % 7) + 0.01 * (i / (mesh.node_count * 3));
        mesh.displacements = view(disp, {frames, mesh.node_count, 3});
        mesh.has_displacements = true;
    }

    void withNodalField(std::uint64_t frames, std::uint64_t fields) {
        field.resize(frames * mesh.node_count * fields);
        for (std::size_t i = 0; i < field.size(); ++i) field[i] = static_cast<double>(i);
        mesh.nodal_field = view(field, {frames, mesh.node_count, fields});
        mesh.shader_type = ShaderType::NodalField;
    }

    void withUvs() {
        const std::uint64_t n = mesh.nodes_per_element;
        uvs.resize(mesh.element_count * 2 * n);
        for (std::uint64_t e = 0; e < mesh.element_count; ++e)
            for (std::uint64_t j = 0; j < n; ++j) {
                const double* p = &coords[conn[e * n + j] * 3];
                uvs[e * 2 * n + j] = p[0];
                uvs[e * 2 * n + n + j] = p[1];
            }
        mesh.uvs = view(uvs, {mesh.element_count, 2, n});
        mesh.has_uvs = true;
    }

    void withTexture(std::vector<double> values) {
        withUvs();
        texels = std::move(values);
        mesh.tex_f64.texels = view(texels, {1, 1, texels.size()});
        mesh.tex_f64.height = 1;
        mesh.tex_f64.width = texels.size();
        mesh.shader_type = ShaderType::Tex1ChF64;
    }
};

// Counts allocations; can be told to fail every allocation.
class AllocationCounter : public std::pmr::memory_resource {
public:
    std::int64_t allocations = 0;

private:
    void* do_allocate(std::size_t bytes, std::size_t align) override {
        ++allocations;
        return std::pmr::new_delete_resource()->allocate(bytes, align);
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t align) override {
        std::pmr::new_delete_resource()->deallocate(p, bytes, align);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

}  // namespace mavok::geometry_test
