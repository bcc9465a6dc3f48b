// Cameras with each PSF resolve mode, for the resolve tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optics/camera_run_record.h"
#include "optics/pose.h"

namespace mavok::test {

// An owning camera run record.
struct OwnedRecord {
    // Filled by buildCameraRunRecord in the constructor and released in the destructor; copying is
    // deleted so the release happens once.
    CameraRunRecord rec{};
    // Builds a minimal camera with identity rotation, w by h pixels and sub-sampling s, so tests
    // vary only the PSF, s and the frame size.
    explicit OwnedRecord(const PsfParams& psf, std::uint32_t s, std::uint32_t w = 16, std::uint32_t h = 12) {
        Camera c{};
        c.pixel_size_x = c.pixel_size_y = 1e-5;
        c.rot = rotationFromZyx(0, 0, 0);
        c.roi_cent = {0, 0, -1};
        c.focal_length = 0.01;
        c.psf = psf;
        c.pixels_x = w;
        c.pixels_y = h;
        c.sub_sample = s;
        c.subpx_center_map = 1;
        EXPECT_EQ(buildCameraRunRecord(c, rec), Error::None);
    }
    ~OwnedRecord() { freeCameraRunRecord(rec); }
    OwnedRecord(const OwnedRecord&) = delete;
    OwnedRecord& operator=(const OwnedRecord&) = delete;
};

struct NamedPsf {
    std::string name;
    PsfParams psf;
};

// One PSF per resolve mode: a pixel box, a gaussian whose third field selects separable (1) or
// full 2-D (0) taps, and a rotated anisotropic gaussian.
inline std::vector<NamedPsf> resolvePsfs() {
    PsfParams box{}, sep{}, two_d{}, rotated{};
    box.kind = PsfType::PixelBox;
    box.box.half_width = 0.5;
    sep.kind = PsfType::Gaussian;
    sep.gauss = {0.8, 1.3, 1};
    two_d.kind = PsfType::Gaussian;
    two_d.gauss = {0.7, 1.0, 0};
    rotated.kind = PsfType::AnisotropicGaussian;
    rotated.aniso = {0.5, 1.1, 0.4, 1.2, 1};
    return {{"box", box}, {"separable", sep}, {"kernel_2d", two_d}, {"rotated", rotated}};
}

// The full (2 ry + 1) x (2 rx + 1) kernel of a record: the 2-D kernel, the
// outer product of the separable ones, or one unit tap.
inline std::vector<double> fullKernel(const CameraRunRecord& rec) {
    // Taps are stored row-major with y outer, so tap (i, j) sits at i * nx + j; radii of 1 in y
    // and 2 in x give 3 rows of 5.
    const std::uint64_t nx = 2 * rec.psf_radius_x_subpx + 1, ny = 2 * rec.psf_radius_y_subpx + 1;
    std::vector<double> k(nx * ny);
    for (std::uint64_t i = 0; i < ny; ++i) {
        for (std::uint64_t j = 0; j < nx; ++j) {
            // The switch has no default, so any other mode leaves the zeros the vector starts
            // with.
            switch (rec.psf_resolve_mode) {
                case PsfResolveMode::BoxAverage: k[i * nx + j] = 1.0; break;
                case PsfResolveMode::Separable:
                    // Separable: the product of vertical tap i and horizontal tap j.
                    k[i * nx + j] = rec.psf_kernel_y.data[i] * rec.psf_kernel_x.data[j];
                    break;
                case PsfResolveMode::Kernel2d: k[i * nx + j] = rec.psf_kernel_2d.data[i * nx + j]; break;
            }
        }
    }
    return k;
}

}  // namespace mavok::test
