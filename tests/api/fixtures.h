// Small scenes shared by the input-model tests: one unit square of a Quad4
// mesh whose arrays live in the fixture, ready-made shader set-ups, and a
// memory resource that counts what is still allocated.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <new>

#include <ostream>

#include "core/error.h"
#include "mavok.h"
#include "mesh_input.h"

namespace mavok {
// Test failures print error names.
inline void PrintTo(Error e, std::ostream* os) { *os << (e == Error::None ? "None" : errorName(e)); }
}  // namespace mavok

namespace mavok::test {

// Counts live bytes and blocks; can be told to fail every allocation.
class CountingResource : public std::pmr::memory_resource {
public:
    std::int64_t live_blocks = 0;
    std::int64_t live_bytes = 0;
    bool fail = false;

private:
    void* do_allocate(std::size_t bytes, std::size_t align) override {
        if (fail) throw std::bad_alloc();
        void* p = std::pmr::new_delete_resource()->allocate(bytes, align);
        ++live_blocks;
        live_bytes += static_cast<std::int64_t>(bytes);
        return p;
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t align) override {
        --live_blocks;
        live_bytes -= static_cast<std::int64_t>(bytes);
        std::pmr::new_delete_resource()->deallocate(p, bytes, align);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

// A Quad4 unit square (4 nodes, 1 element) with every array a shader may
// read: 2 displacement frames, per-node UVs, a 1-channel and an RGB texture
// of each texel type (2 x 3 texels) and a 2-frame nodal field of 3 fields.
struct QuadScene {
    double coords[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    std::uint64_t connectivity[4] = {0, 1, 2, 3};
    double displacements[2 * 4 * 3] = {};
    double uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    double tex_f64[3 * 6] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    std::uint8_t tex_u8[3 * 6] = {1, 2, 3, 4, 5, 6};
    std::uint16_t tex_u16[3 * 6] = {1, 2, 3, 4, 5, 6};
    double field[2 * 4 * 3] = {};

    // The mesh with a one-channel f64 texture, no displacements, unset bit
    // depth, strategy 0 and no normals.
    MeshInput texture(bool rgb = false) const {
        MeshInput m = withUvs(base());
        m.shader_tag = rgb ? MAVOK_SHADER_TEXTURE_RGB : MAVOK_SHADER_TEXTURE_1CH;
        const std::uint64_t ch = rgb ? 3 : 1;
        m.texture_storage = MAVOK_TEXTURE_F64;
        m.texture_f64 = {tex_f64, ch, 2, 3};
        m.texture_u8 = {tex_u8, ch, 2, 3};
        m.texture_u16 = {tex_u16, ch, 2, 3};
        return m;
    }
    // A nodal field of `fields` fields over `frames` frames.
    MeshInput nodal(std::uint64_t fields = 1, std::uint64_t frames = 2, bool rgb = false) const {
        MeshInput m = base();
        m.shader_tag = rgb ? MAVOK_SHADER_NODAL_RGB : MAVOK_SHADER_NODAL_FIELD;
        m.nodal_field = {field, frames, 4, fields};
        return m;
    }
    // A function shader (builtin 0, UV coordinates) with UVs.
    MeshInput func(bool rgb = false) const {
        MeshInput m = withUvs(base());
        m.shader_tag = rgb ? MAVOK_SHADER_FUNC_RGB : MAVOK_SHADER_FUNC_1CH;
        m.func_params.scale_u = 1;
        m.func_params.scale_v = 1;
        m.func_params.gain = 1;
        return m;
    }
    // Adds `frames` displacement frames.
    MeshInput withDisplacements(MeshInput m, std::uint64_t frames = 2) const {
        m.displacements = displacements;
        m.disp_frames = frames;
        m.disp_nodes = 4;
        m.disp_comps = 3;
        return m;
    }

private:
    MeshInput withUvs(MeshInput m) const {
        m.uvs = uvs;
        m.uv_rows = 4;
        m.uv_cols = 2;
        return m;
    }
    MeshInput base() const {
        return test::meshGeometry(MAVOK_ELEM_QUAD4, coords, 4, connectivity, 1, 4);
    }
};

// A pinhole camera 1 m above the origin looking down, 64 x 48 pixels.
inline CameraInput testCamera(std::uint32_t px = 64, std::uint32_t py = 48) {
    CameraInput c;
    std::memset(&c, 0, sizeof c);
    c.pixels_x = px;
    c.pixels_y = py;
    c.pixel_size_x_m = 5e-6;
    c.pixel_size_y_m = 5e-6;
    c.pos_z_m = 1;
    c.focal_length_m = 0.05;
    c.sub_sample = 2;
    return c;
}

inline RenderOptionsInput zeroOptions() {
    RenderOptionsInput o;
    std::memset(&o, 0, sizeof o);
    return o;
}

}  // namespace mavok::test
