// A stereo digital-image-correlation scene: a 100 mm x 60 mm plate meshed
// with quadratic (Quad9) elements is stretched and bulged over 12 frames and
// seen by a stereo pair of cameras with lens distortion and a Gaussian
// point-spread function. The plate is painted with a speckle pattern, as
// image correlation specimens are: random soft dots generated here, stored
// as an 8-bit texture and sampled with the Catmull-Rom filter. The texture
// is attached to the material through the mesh's UV coordinates, so the
// pattern moves with the displacement field. The second option paints a
// blob pattern from a built-in function shader instead.
//
// Usage: plate_stereo [output directory] [speckle | cells]
//        (defaults: plate_stereo_out, speckle)
// Writes cam0_frame00.tiff ... cam1_frame11.tiff (8-bit grey) and the pair's
// calibration files (stereo_data_plate.csv, cam0_data_plate.csv,
// cam1_data_plate.csv) into the directory.
#include <mavok.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The plate, in metres. It stands in the x-z plane facing -y, where the
// cameras are; seen from there by the library's orbit cameras, world -z runs
// to the right of the image and world +x upwards, so the plate's width runs
// along -z and its height along +x.
constexpr double kWidth = 0.100;
constexpr double kHeight = 0.060;
constexpr std::uint64_t kElemsX = 10;
constexpr std::uint64_t kElemsZ = 6;
constexpr std::uint64_t kNodesX = 2 * kElemsX + 1;  // corner, mid-side and centre nodes
constexpr std::uint64_t kNodesZ = 2 * kElemsZ + 1;
constexpr std::uint64_t kFrames = 12;

struct Plate {
    std::vector<double> coords;         // nodes x 3
    std::vector<double> uvs;            // nodes x 2
    std::vector<std::uint64_t> connect; // elements x 9
    std::vector<double> displacements;  // frames x nodes x 3
};

std::uint64_t node(std::uint64_t i, std::uint64_t j) { return j * kNodesX + i; }

Plate buildPlate() {
    Plate p;
    for (std::uint64_t j = 0; j < kNodesZ; ++j) {
        for (std::uint64_t i = 0; i < kNodesX; ++i) {
            const double u = static_cast<double>(i) / (kNodesX - 1);
            const double v = static_cast<double>(j) / (kNodesZ - 1);
            const double a = (u - 0.5) * kWidth, b = (v - 0.5) * kHeight;  // along the width and height
            p.coords.insert(p.coords.end(), {b, 0.0, -a});
            p.uvs.insert(p.uvs.end(), {u, v});
        }
    }
    // Quad9 node order: the corners counter-clockwise as the cameras see
    // them, the mid-sides, the centre.
    for (std::uint64_t ez = 0; ez < kElemsZ; ++ez) {
        for (std::uint64_t ex = 0; ex < kElemsX; ++ex) {
            const std::uint64_t i = 2 * ex, j = 2 * ez;
            p.connect.insert(p.connect.end(), {node(i, j), node(i + 2, j), node(i + 2, j + 2), node(i, j + 2),
                                               node(i + 1, j), node(i + 2, j + 1), node(i + 1, j + 2),
                                               node(i, j + 1), node(i + 1, j + 1)});
        }
    }
    // Uniaxial tension along the width with Poisson contraction, growing to
    // 2 % strain, and an out-of-plane bulge towards the cameras of up to 2 mm.
    const double strain = 0.02, poisson = 0.3, bulge = 0.002;
    for (std::uint64_t f = 0; f < kFrames; ++f) {
        const double t = static_cast<double>(f) / (kFrames - 1);
        for (std::uint64_t n = 0; n < kNodesX * kNodesZ; ++n) {
            const double a = -p.coords[3 * n + 2], b = p.coords[3 * n];
            const double sa = 2 * a / kWidth, sb = 2 * b / kHeight;
            const double da = strain * t * a, db = -poisson * strain * t * b;
            const double toward_cameras = bulge * t * (1 - sa * sa) * (1 - sb * sb);
            p.displacements.insert(p.displacements.end(), {db, -toward_cameras, -da});
        }
    }
    return p;
}

// The speckle: 1000 x 600 texels over the 100 x 60 mm plate (0.1 mm each,
// about 1.4 texels per pixel at the cameras' distance): dark paint with
// bright Gaussian dots of 0.3 mm radius, where dots overlap the brighter one
// shows. Texel row
// r lies at v = r / 599, column c at u = c / 999.
constexpr std::uint64_t kTexCols = 1000, kTexRows = 600;

std::vector<std::uint8_t> speckleTexture() {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> col(-10.0, kTexCols + 10.0), row(-10.0, kTexRows + 10.0);
    const double sigma = 3.0;
    const int dots = static_cast<int>(0.4 * kTexCols * kTexRows / (kPi * sigma * sigma));
    std::vector<double> cx(dots), cy(dots);
    for (int i = 0; i < dots; ++i) {
        cx[i] = col(rng);
        cy[i] = row(rng);
    }
    // Bands of texel rows on every core; a texel keeps the brightest dot
    // over it, whichever band or order finds it.
    std::vector<double> level(kTexCols * kTexRows, 25.0);
    const auto band = [&](int y0, int y1) {
        for (int i = 0; i < dots; ++i) {
            const int top = std::max(static_cast<int>(cy[i]) - 10, y0);
            const int bottom = std::min(static_cast<int>(cy[i]) + 10, y1 - 1);
            for (int y = top; y <= bottom; ++y) {
                for (int x = static_cast<int>(cx[i]) - 10; x <= static_cast<int>(cx[i]) + 10; ++x) {
                    if (x < 0 || x >= static_cast<int>(kTexCols)) continue;
                    const double d2 = (x - cx[i]) * (x - cx[i]) + (y - cy[i]) * (y - cy[i]);
                    double& v = level[static_cast<std::size_t>(y) * kTexCols + static_cast<std::size_t>(x)];
                    v = std::max(v, 25.0 + 205.0 * std::exp(-d2 / (2 * sigma * sigma)));
                }
            }
        }
    };
    const int bands = static_cast<int>(std::max(1u, std::min(64u, std::thread::hardware_concurrency())));
    std::vector<std::thread> threads;
    for (int b = 1; b < bands; ++b)
        threads.emplace_back(band, static_cast<int>(kTexRows) * b / bands, static_cast<int>(kTexRows) * (b + 1) / bands);
    band(0, static_cast<int>(kTexRows) / bands);
    for (std::thread& t : threads) t.join();
    std::vector<std::uint8_t> texels(level.size());
    for (std::size_t i = 0; i < level.size(); ++i) texels[i] = static_cast<std::uint8_t>(std::lround(level[i]));
    return texels;
}

MeshInput plateMesh(const Plate& p) {
    MeshInput m{};
    m.element_type = MAVOK_ELEM_QUAD9;
    m.coords = p.coords.data();
    m.node_count = kNodesX * kNodesZ;
    m.coord_cols = 3;
    m.connectivity = p.connect.data();
    m.element_count = kElemsX * kElemsZ;
    m.nodes_per_element = 9;
    m.displacements = p.displacements.data();
    m.disp_frames = kFrames;
    m.disp_nodes = m.node_count;
    m.disp_comps = 3;
    m.uvs = p.uvs.data();
    m.uv_rows = m.node_count;
    m.uv_cols = 2;
    m.bit_depth = MAVOK_BIT_DEPTH_NOT_SET;
    m.scale_strategy = MAVOK_SCALE_FIXED;
    return m;
}

// The speckle texture, texel values 0 to 255 mapped onto 0 to 1.
MeshInput speckleMesh(const Plate& p, const std::vector<std::uint8_t>& texels) {
    MeshInput m = plateMesh(p);
    m.shader_tag = MAVOK_SHADER_TEXTURE_1CH;
    m.texture_storage = MAVOK_TEXTURE_U8;
    m.texture_u8.data = texels.data();
    m.texture_u8.channels = 1;
    m.texture_u8.height = kTexRows;
    m.texture_u8.width = kTexCols;
    m.tex_sample = MAVOK_TEX_CATMULL_ROM;
    m.tex_sample_mode = MAVOK_TEX_WEIGHTS_EXACT;
    m.scale_strategy = MAVOK_SCALE_GIVEN_BOUNDS;  // 0 to 255 onto 0 to 1
    m.scale_min = 0;
    m.scale_max = 255;
    return m;
}

// Soft cells: smooth bright blobs on a dark ground, 20 across the plate's
// width and 12 down its height. The shader's sin(pi u) has a period of 2 in
// the scaled u, so u scaled to 0..40 holds 20 blobs, v scaled to 0..24 12.
MeshInput cellsMesh(const Plate& p) {
    MeshInput m = plateMesh(p);
    m.shader_tag = MAVOK_SHADER_FUNC_1CH;
    m.func_builtin = MAVOK_FUNC_SOFT_CELLS;
    m.func_coord_mode = MAVOK_FUNC_COORD_UV;  // the pattern belongs to the material
    m.func_params.scale_u = 40;
    m.func_params.scale_v = 24;
    m.func_params.gain = 0.8;
    m.func_params.bias = 0.1;
    m.func_params.soft_cells.cells = 1;
    return m;
}

CameraInput camera(const double* pos, const double* rot, const double* target) {
    CameraInput c{};
    c.pixels_x = 800;
    c.pixels_y = 600;
    c.pixel_size_x_m = 5e-6;
    c.pixel_size_y_m = 5e-6;
    c.pos_x_m = pos[0];
    c.pos_y_m = pos[1];
    c.pos_z_m = pos[2];
    c.rot_alpha_z = rot[0];
    c.rot_beta_y = rot[1];
    c.rot_gamma_x = rot[2];
    c.roi_cent_x_m = target[0];
    c.roi_cent_y_m = target[1];
    c.roi_cent_z_m = target[2];
    c.focal_length_m = 0.035;
    c.sub_sample = 2;
    c.distortion_model = MAVOK_DIST_BROWN_CONRADY;
    c.k1 = -0.08;
    c.k2 = 0.015;
    c.p1 = 2e-4;
    c.p2 = -1e-4;
    c.psf_type = MAVOK_PSF_GAUSSIAN;
    c.psf_sigma_x = 0.6;
    c.psf_radius = 1.5;
    c.psf_separable = 1;
    return c;
}

int fail(const char* what) {
    char text[512];
    mavokGetLastError(text, sizeof text);
    std::fprintf(stderr, "%s failed: %s\n", what, text);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* out_dir = argc > 1 ? argv[1] : "plate_stereo_out";
    const char* pattern = argc > 2 ? argv[2] : "speckle";
    const bool cells = std::strcmp(pattern, "cells") == 0;
    if (!cells && std::strcmp(pattern, "speckle") != 0) {
        std::fprintf(stderr, "usage: plate_stereo [output directory] [speckle | cells]\n");
        return 2;
    }

    const Plate plate = buildPlate();
    const std::vector<std::uint8_t> texels = cells ? std::vector<std::uint8_t>{} : speckleTexture();
    const MeshInput mesh = cells ? cellsMesh(plate) : speckleMesh(plate, texels);

    // Two cameras 1 m in front of the plate (on the -y side), 14 degrees
    // apart, both looking at its centre.
    const double target[3] = {0, 0, 0};
    double pos[2][3], rot[2][3];
    if (mavokPosStereoPair(target, 1.0, 14 * kPi / 180, -kPi / 2, pos[0], rot[0], pos[1], rot[1]) != 0)
        return fail("mavokPosStereoPair");
    const CameraInput cameras[2] = {camera(pos[0], rot[0], target), camera(pos[1], rot[1], target)};

    // Every core: the two cameras render side by side in two groups, each
    // group's workers preparing the geometry and drawing the tiles of its
    // view together.
    RenderOptionsInput options{};
    const unsigned cores = std::max(1u, std::min(256u, std::thread::hardware_concurrency()));
    const auto per_camera = static_cast<std::uint16_t>(std::max(1u, cores / 2));
    options.total_threads = static_cast<std::uint16_t>(cores);
    options.geom_workers_per_job = per_camera;
    options.raster_workers_per_job = per_camera;
    options.validate_input_mode = MAVOK_VALIDATE_RENDER_AND_DATA;
    options.save_strategy = MAVOK_SAVE_FILES;
    options.async_save = 1;  // files are written on a thread of their own while the next views render
    options.image_format = MAVOK_FORMAT_TIFF;
    options.image_bits = 8;
    options.image_scale_strategy = MAVOK_SCALE_GIVEN_BOUNDS;  // shader values 0 to 1 onto the full grey range
    options.image_scale_min = 0;
    options.image_scale_max = 1;
    options.background_value = 0;
    options.output_name_format = "cam{camera}_frame{frame:02d}";

    if (mavokRaster(&mesh, 1, cameras, 2, &options, out_dir, nullptr) != 0) return fail("mavokRaster");
    if (mavokSaveStereoPair(out_dir, "stereo_data_plate.csv", &cameras[0], &cameras[1]) != 0)
        return fail("mavokSaveStereoPair");

    std::printf("Rendered %llu frames of a %llu-element Quad9 plate (%s pattern) seen by 2 cameras (%ux%u pixels).\n",
                static_cast<unsigned long long>(kFrames), static_cast<unsigned long long>(mesh.element_count), pattern,
                cameras[0].pixels_x, cameras[0].pixels_y);
    std::printf("Images: %s/cam0_frame00.tiff ... %s/cam1_frame%02llu.tiff\n", out_dir, out_dir,
                static_cast<unsigned long long>(kFrames - 1));
    std::printf("Stereo calibration: %s/stereo_data_plate.csv\n", out_dir);
    return 0;
}
