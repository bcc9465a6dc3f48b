// Hand-made work items for the tile-local driver: a camera run record, a
// frame, prepared meshes built from explicit node rows, and a worker whose
// scratch planes are separate heap blocks, so that the address sanitizer
// catches any store or read past a plane.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <new>
#include <vector>

#include "geometry/geometry_types.h"
#include "optics/camera_run_record.h"
#include "raster/driver.h"
#include "run/raster_dispatch.h"

namespace mavok::test {

// Every allocation is a heap block of its own, all freed with the resource.
class BlockResource : public std::pmr::memory_resource {
public:
    ~BlockResource() override {
        for (const Block& b : blocks_) ::operator delete(b.p, std::align_val_t{b.align});
    }

private:
    struct Block {
        void* p;
        std::size_t align;
    };
    void* do_allocate(std::size_t bytes, std::size_t align) override {
        void* p = ::operator new(bytes, std::align_val_t{align});
        blocks_.push_back({p, align});
        return p;
    }
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }

    std::vector<Block> blocks_;
};

// An f64 array with its own storage.
struct OwnedArray {
    std::vector<double> data;
    NdArray view;

    OwnedArray(std::initializer_list<std::uint64_t> shape, double fill = 0.0) {
        std::uint64_t len = 1;
        for (std::uint64_t e : shape) len *= e;
        data.assign(len, fill);
        view.data = data.data();
        view.len = len;
        view.ndim = static_cast<std::uint32_t>(shape.size());
        std::uint64_t stride = 1;
        for (std::size_t i = shape.size(); i-- > 0;) {
            view.shape[i] = shape.begin()[i];
            view.strides[i] = stride;
            stride *= view.shape[i];
        }
    }
    OwnedArray(const OwnedArray&) = delete;
};

// One mesh of n-node elements with explicit node rows (x, y, w per node),
// shaded by a nodal field of `fields` fields (values per element, field,
// node).
struct HandMesh {
    std::unique_ptr<OwnedArray> rows, values;
    PreparedMesh mesh;

    HandMesh(ElementType type, const std::vector<std::vector<double>>& element_rows, std::uint64_t fields,
             const std::vector<double>& field_values) {
        const std::uint64_t n = nodesPerElement(type), k = element_rows.size();
        rows = std::make_unique<OwnedArray>(std::initializer_list<std::uint64_t>{k, 3, n});
        for (std::uint64_t e = 0; e < k; ++e)
            for (std::uint64_t i = 0; i < 3 * n; ++i) rows->data[e * 3 * n + i] = element_rows[e][i];
        values = std::make_unique<OwnedArray>(std::initializer_list<std::uint64_t>{k, fields, n});
        values->data = field_values;
        values->view.data = values->data.data();
        mesh.node_coords = rows->view;
        mesh.element_type = type;
        mesh.shader_type = ShaderType::NodalField;
        mesh.nodal.values = values->view;
    }
};

// A camera of W x H pixels, sub-sampling s, no lens, a pixel-box PSF.
inline CameraRunRecord plainCameraRecord(std::uint32_t w, std::uint32_t h, std::uint32_t s) {
    CameraRunRecord c{};
    c.pixels_x = w;
    c.pixels_y = h;
    c.sub_sample = s;
    c.psf_resolve_mode = PsfResolveMode::BoxAverage;
    c.distortion.model = DistortionModel::None;
    c.subpx_center_map_mode = 0;
    return c;
}

// A pass of one view over a frame of C channels filled with the background,
// with one worker whose scratch suits padded extent P.
struct DriverHarness {
    CameraRunRecord camera;
    std::unique_ptr<OwnedArray> frame;
    std::vector<TileOverlap> overlaps;
    std::vector<PreparedMesh> meshes;
    std::vector<ElementHullArray> hulls;
    RasterPass pass;
    BlockResource memory;
    RasterWorker worker;
    double background = -5.0;

    DriverHarness(const CameraRunRecord& cam, std::uint8_t channels, std::uint64_t padded_extent) : camera(cam) {
        frame = std::make_unique<OwnedArray>(std::initializer_list<std::uint64_t>{channels, cam.pixels_y, cam.pixels_x},
                                             background);
        pass.params.camera_run = &camera;
        pass.params.options.background_value = background;
        pass.frame = &frame->view;
        pass.padded_extent = padded_extent;
        pass.channels = channels;
        if (allocRasterScratch(memory, channels, padded_extent, worker.scratch) != Error::None) throw std::bad_alloc();
    }

    // Points the pass at the meshes and overlaps as they are now.
    void bind() {
        pass.overlaps = overlaps;
        pass.meshes = meshes.data();
        pass.mesh_count = meshes.size();
        pass.hulls = hulls.empty() ? nullptr : hulls.data();
    }

    double at(std::uint64_t c, std::uint64_t y, std::uint64_t x) const { return frame->view.at(c, y, x); }
};

// An item with the halo h around the core [x0, x1) x [y0, y1), drawing the
// overlaps [first, first + count).
inline RasterWorkItem tileItem(int x0, int y0, int x1, int y1, int halo, std::uint64_t first, std::uint64_t count) {
    RasterWorkItem it;
    it.first_overlap = first;
    it.overlap_count = count;
    it.outer_x0 = x0 - halo;
    it.outer_y0 = y0 - halo;
    it.outer_x1 = x1 + halo;
    it.outer_y1 = y1 + halo;
    it.core_x0 = static_cast<std::uint16_t>(x0);
    it.core_y0 = static_cast<std::uint16_t>(y0);
    it.core_x1 = static_cast<std::uint16_t>(x1);
    it.core_y1 = static_cast<std::uint16_t>(y1);
    return it;
}

// Node rows of a Quad4 over the pixel box [x0, x1) x [y0, y1) at one depth:
// nodes (x0, y1), (x1, y1), (x1, y0), (x0, y0) in the homogeneous image
// frame (from the image centre, scaled by w).
inline std::vector<double> quad4Rows(const CameraRunRecord& cam, double x0, double y0, double x1, double y1, double depth) {
    const double hx = cam.pixels_x / 2.0, hy = cam.pixels_y / 2.0;
    const double xs[4] = {x0, x1, x1, x0}, ys[4] = {y1, y1, y0, y0};
    std::vector<double> r(12);
    for (int i = 0; i < 4; ++i) {
        r[i] = (xs[i] - hx) * depth;
        r[4 + i] = (ys[i] - hy) * depth;
        r[8 + i] = depth;
    }
    return r;
}

// Triangle node rows: pixel x, pixel y, depth.
inline std::vector<double> tri3Rows(const double (&x)[3], const double (&y)[3], const double (&w)[3]) {
    return {x[0], x[1], x[2], y[0], y[1], y[2], w[0], w[1], w[2]};
}

inline TileOverlap overlap(std::uint64_t mesh, std::uint64_t element, int x0, int x1, int y0, int y1) {
    TileOverlap o;
    o.mesh = mesh;
    o.element = element;
    o.x0 = x0;
    o.x1 = x1;
    o.y0 = y0;
    o.y1 = y1;
    return o;
}

}  // namespace mavok::test
