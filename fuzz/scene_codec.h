// The byte layout the scene fuzz targets decode, written once over a stream
// that either reads the fuzzer's bytes or writes a seed. Only mavok.h is
// used: the targets see the library as a caller does.
//
// A scene is: one flags byte, the raw RenderOptionsInput record, then per
// camera the raw CameraInput record and per mesh the raw MeshInput record
// followed by its arrays. Records are taken byte for byte, so every field is
// fuzzed; afterwards counts and sizes are bounded so that one run stays
// small (a few dozen pixels, nodes and elements), and the pointer fields are
// replaced by arrays of exactly the declared shape (an odd pointer byte asks
// for NULL instead). Array values are coded one byte each: most codes are
// small multiples of 1/16, a few are special values, and code 255 takes the
// next eight bytes as the raw value.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "mavok.h"

namespace mavok_fuzz {

// Reads the fuzzer's bytes front to back; past the end every value is 0.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    static constexpr bool kReading = true;

    void bytes(void* out, std::size_t n) {
        const std::size_t take = n < size_ - pos_ ? n : size_ - pos_;
        if (take != 0) std::memcpy(out, data_ + pos_, take);
        std::memset(static_cast<std::uint8_t*>(out) + take, 0, n - take);
        pos_ += take;
    }
    template <class T>
    void raw(T& v) {
        bytes(&v, sizeof v);
    }
    std::size_t left() const { return size_ - pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Writes a seed in the layout Reader takes apart.
class Writer {
public:
    static constexpr bool kReading = false;
    std::vector<std::uint8_t> out;

    void bytes(const void* in, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(in);
        out.insert(out.end(), p, p + n);
    }
    template <class T>
    void raw(T& v) {
        bytes(&v, sizeof v);
    }
};

inline constexpr double kSpecials[] = {
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), 1e300, -1e300, 1e-300, -0.0, 1e-12,
};
inline constexpr int kGridCodes = 255 - static_cast<int>(std::size(kSpecials));

// One array value, one byte (or nine for a raw value).
template <class S>
void codeValue(S& s, double& v) {
    std::uint8_t code = 0;
    if constexpr (!S::kReading) {
        const double scaled = v * 16.0;
        const double grid = scaled + 128.0;
        code = (grid >= 0 && grid < kGridCodes && scaled == std::floor(scaled)) ? static_cast<std::uint8_t>(grid) : 255;
    }
    s.raw(code);
    if (code == 255) {
        s.raw(v);
    } else if constexpr (S::kReading) {
        v = code < kGridCodes ? (static_cast<double>(code) - 128.0) / 16.0 : kSpecials[code - kGridCodes];
    }
}

// A node index: one byte, or 255 and the raw 64 bits.
template <class S>
void codeIndex(S& s, std::uint64_t& v) {
    std::uint8_t code = v < 255 ? static_cast<std::uint8_t>(v) : 255;
    s.raw(code);
    if (code == 255) {
        s.raw(v);
    } else if constexpr (S::kReading) {
        v = code;
    }
}

template <class S, class T>
void codeInts(S& s, std::vector<T>& v) {
    for (T& x : v) s.raw(x);
}
template <class S>
void codeValues(S& s, std::vector<double>& v) {
    for (double& x : v) codeValue(s, x);
}

// The arrays of one mesh, owned by the decoded scene.
struct MeshArrays {
    std::vector<double> coords, displacements, uvs, tex_f64, nodal;
    std::vector<std::uint64_t> connectivity;
    std::vector<std::uint8_t> tex_u8;
    std::vector<std::uint16_t> tex_u16;
};

struct Scene {
    std::uint8_t flags = 0;  // bits 0-1 meshes, 2-3 cameras, 4-5 output array, 6 files, 7 name format
    RenderOptionsInput options{};
    std::vector<CameraInput> cameras;
    std::vector<MeshInput> meshes;
    std::vector<MeshArrays> arrays;

    std::size_t meshCount() const { return flags & 3u; }
    std::size_t cameraCount() const { return (flags >> 2) & 3u; }
    int outputMode() const { return (flags >> 4) & 3; }  // 0 none, 1 right dims, 2 and 3 wrong dims
    bool files() const { return (flags >> 6) & 1u; }
};

inline std::uint64_t bounded(std::uint64_t v, std::uint64_t n) { return v % (n + 1); }

// Small values for everything that sizes work: the image, the sub-pixel
// grid, the point-spread support, the thread counts and the frames. The
// fields' odd values stay where the library refuses them cheaply (a
// sub-sampling of 2^32 - 1, a radius that is not finite).
inline void boundCamera(CameraInput& c) {
    const bool wide = (c.pixels_x >> 24) == 0xFF;
    c.pixels_x = wide ? 65535 + (c.pixels_x & 7) : static_cast<std::uint32_t>(bounded(c.pixels_x, 40));
    c.pixels_y = wide ? 1 : static_cast<std::uint32_t>(bounded(c.pixels_y, 40));
    if ((c.sub_sample >> 24) != 0xFF) c.sub_sample = static_cast<std::uint32_t>(bounded(c.sub_sample, wide ? 1 : 6));
    else c.sub_sample = 0xFFFFFFFFu;
    for (double* r : {&c.psf_radius, &c.psf_sigma_x, &c.psf_sigma_y})
        if (std::isfinite(*r) && std::fabs(*r) > 6.0) *r = std::fmod(*r, 6.0);
}

inline void boundOptions(RenderOptionsInput& o) {
    o.total_threads = static_cast<std::uint16_t>(bounded(o.total_threads, 3));
    o.frame_batch_size = static_cast<std::uint16_t>(bounded(o.frame_batch_size, 3));
    o.geom_jobs_in_flight = static_cast<std::uint16_t>(bounded(o.geom_jobs_in_flight, 3));
    o.geom_workers_per_job = static_cast<std::uint16_t>(bounded(o.geom_workers_per_job, 3));
    o.raster_workers_per_job = static_cast<std::uint16_t>(bounded(o.raster_workers_per_job, 3));
    // A tile's scratch is square, so a large tile size on a one-row view
    // still asks for its whole square: keep them small like the image.
    for (std::uint16_t* t : {&o.tile_size_min, &o.tile_size_max, &o.tile_size_override, &o.global_subpx_tile_size_min,
                             &o.global_subpx_tile_size_max, &o.global_subpx_tile_size_override})
        *t = static_cast<std::uint16_t>(bounded(*t, 64));
    o.output_name_format = nullptr;  // a pointer: the targets choose one from kNameFormats
}

template <class S, class T>
void sized(S& s, std::vector<T>& v, std::uint64_t n) {
    if constexpr (S::kReading) v.assign(n, T{});
    (void)s;
}

// Points a field at the array, or at NULL when its pointer byte is odd.
template <class T>
const T* pointTo(const void* field, std::vector<T>& v) {
    std::uint8_t b = 0;
    std::memcpy(&b, &field, 1);
    return (b & 1u) != 0 ? nullptr : v.data();
}

template <class S>
void codeMesh(S& s, MeshInput& m, MeshArrays& a) {
    s.raw(m);
    if constexpr (S::kReading) {
        m.node_count = bounded(m.node_count, 64);
        m.coord_cols = bounded(m.coord_cols, 4);
        m.element_count = bounded(m.element_count, 32);
        m.nodes_per_element = bounded(m.nodes_per_element, 9);
        m.disp_frames = bounded(m.disp_frames, 3);
        m.disp_nodes = bounded(m.disp_nodes, 64);
        m.disp_comps = bounded(m.disp_comps, 4);
        m.uv_rows = bounded(m.uv_rows, 64);
        m.uv_cols = bounded(m.uv_cols, 3);
        for (std::uint64_t* t : {&m.texture_f64.channels, &m.texture_u8.channels, &m.texture_u16.channels})
            *t = bounded(*t, 4);
        for (std::uint64_t* t : {&m.texture_f64.height, &m.texture_f64.width, &m.texture_u8.height,
                                 &m.texture_u8.width, &m.texture_u16.height, &m.texture_u16.width})
            *t = bounded(*t, 8);
        m.nodal_field.frames = bounded(m.nodal_field.frames, 3);
        m.nodal_field.nodes = bounded(m.nodal_field.nodes, 64);
        m.nodal_field.fields = bounded(m.nodal_field.fields, 4);
    }
    sized(s, a.coords, m.node_count * m.coord_cols);
    sized(s, a.connectivity, m.element_count * m.nodes_per_element);
    sized(s, a.displacements, m.disp_frames * m.disp_nodes * m.disp_comps);
    sized(s, a.uvs, m.uv_rows * m.uv_cols);
    sized(s, a.tex_f64, m.texture_f64.channels * m.texture_f64.height * m.texture_f64.width);
    sized(s, a.tex_u8, m.texture_u8.channels * m.texture_u8.height * m.texture_u8.width);
    sized(s, a.tex_u16, m.texture_u16.channels * m.texture_u16.height * m.texture_u16.width);
    sized(s, a.nodal, m.nodal_field.frames * m.nodal_field.nodes * m.nodal_field.fields);
    codeValues(s, a.coords);
    for (std::uint64_t& i : a.connectivity) codeIndex(s, i);
    codeValues(s, a.displacements);
    codeValues(s, a.uvs);
    codeValues(s, a.tex_f64);
    codeInts(s, a.tex_u8);
    codeInts(s, a.tex_u16);
    codeValues(s, a.nodal);
    if constexpr (S::kReading) {
        m.coords = pointTo(m.coords, a.coords);
        m.connectivity = pointTo(m.connectivity, a.connectivity);
        m.displacements = pointTo(m.displacements, a.displacements);
        m.uvs = pointTo(m.uvs, a.uvs);
        m.texture_f64.data = pointTo(m.texture_f64.data, a.tex_f64);
        m.texture_u8.data = pointTo(m.texture_u8.data, a.tex_u8);
        m.texture_u16.data = pointTo(m.texture_u16.data, a.tex_u16);
        m.nodal_field.data = pointTo(m.nodal_field.data, a.nodal);
    }
}

// Reads a scene from the fuzzer's bytes, or writes `scene` as a seed. A seed
// is written with every pointer field even (present) and with arrays whose
// sizes match the record's counts after bounding.
template <class S>
void codeScene(S& s, Scene& scene) {
    s.raw(scene.flags);
    s.raw(scene.options);
    if constexpr (S::kReading) {
        boundOptions(scene.options);
        scene.cameras.resize(scene.cameraCount());
        scene.meshes.resize(scene.meshCount());
        scene.arrays.resize(scene.meshCount());
    }
    for (CameraInput& c : scene.cameras) {
        s.raw(c);
        if constexpr (S::kReading) boundCamera(c);
    }
    for (std::size_t i = 0; i < scene.meshes.size(); ++i) codeMesh(s, scene.meshes[i], scene.arrays[i]);
}

inline Scene readScene(Reader& in) {
    Scene scene;
    codeScene(in, scene);
    return scene;
}

// Output name formats the file-writing runs choose from (the pattern is a
// pointer field; inventing names would fill the disk).
inline const char* const kNameFormats[] = {nullptr, "cam{camera}_frame{frame}_field{field}", "f{frame}",
                                            "a/{frame}", "{bad}"};

}  // namespace mavok_fuzz
