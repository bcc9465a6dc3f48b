// Writes the seed corpora of the fuzz targets from the library's own
// writers: camera and stereo-pair files as mavokSaveCamera and
// mavokSaveStereoPair write them, and small scenes that mavokRaster renders
// (cameras placed by the library's placement exports), in the layout the
// scene targets decode.
//
// Usage: mavok_fuzz_seeds <corpus root>; makes <root>/camera_files,
// <root>/raster and <root>/exports.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scene_codec.h"

namespace fs = std::filesystem;
using namespace mavok_fuzz;

namespace {

// Reads the whole file as bytes so the seed holds exactly what the library's writer put on disk.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each seed is written whole under `name` in the target's corpus directory, replacing any earlier
// file of that name.
void writeSeed(const fs::path& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The one or two header bytes the camera target reads before its files (mode, then camera index)
// go first, then the file text unchanged.
std::vector<std::uint8_t> bytesOf(std::initializer_list<std::uint8_t> head, const std::string& rest) {
    std::vector<std::uint8_t> v(head);
    v.insert(v.end(), rest.begin(), rest.end());
    return v;
}

// Ends the run with exit status 1, printing the library's last-error text so a failing writer or
// placement export names its reason.
[[noreturn]] void die(const char* what) {
    char name[128];
    mavokGetLastError(name, sizeof name);
    std::fprintf(stderr, "mavok_fuzz_seeds: %s failed: %s\n", what, name);
    std::exit(1);
}

// A camera looking down the z axis at the origin from `height` metres.
CameraInput downCamera(std::uint32_t px, std::uint32_t py, double height) {
    // Value-initialised, so every field not set here (rotation, distortion, PSF, coordinate
    // system) starts at zero.
    CameraInput c{};
    c.pixels_x = px;
    c.pixels_y = py;
    c.pixel_size_x_m = 5e-6;
    c.pixel_size_y_m = 5e-6;
    c.pos_z_m = height;
    c.focal_length_m = 0.05;
    c.sub_sample = 2;
    c.subpx_center_map = 1;
    return c;
}

// Camera variants that reach every block of the camera file.
std::vector<CameraInput> fileCameras() {
    // Seven cameras: the plain one, one per distortion model 1 to 5, and one in coord_sys 1 with a
    // turned pose; the stereo seed picks entries 1 and 6 by these positions.
    std::vector<CameraInput> out;
    CameraInput c = downCamera(64, 48, 1.0);
    out.push_back(c);
    for (int model = 1; model <= 5; ++model) {
        CameraInput d = c;
        d.distortion_model = model;
        d.k1 = 0.01 * model;
        d.k2 = -0.002;
        d.p1 = 1e-4;
        d.poly_order = 3;
        // The polynomial blocks are switched on only for models 3 to 5; the coefficients run 0,
        // 0.001, ... 0.009.
        d.poly_has_forward = d.poly_has_inv = model >= 3;
        for (int i = 0; i < 10; ++i) d.poly_forward_u[i] = d.poly_inv_v[i] = 1e-3 * i;
        out.push_back(d);
    }
    CameraInput cv = c;
    cv.coord_sys = 1;
    cv.rot_alpha_z = 0.3;
    cv.rot_beta_y = -0.2;
    cv.rot_gamma_x = 2.9;
    cv.pos_x_m = 0.1;
    out.push_back(cv);
    return out;
}

void cameraSeeds(const fs::path& out, const fs::path& work) {
    const std::string dir = (work / "cams").string();
    int n = 0;
    for (const CameraInput& c : fileCameras()) {
        // Every camera is saved as camera index 3, and the header {0, 3} repeats that index with
        // the mode byte's bit 0 clear (a single camera).
        if (mavokSaveCamera(dir.c_str(), "cam.csv", 3, &c) != 0) die("mavokSaveCamera");
        writeSeed(out, "camera" + std::to_string(n++), bytesOf({0, 3}, readFile(work / "cams" / "cam.csv")));
    }
    const std::vector<CameraInput> cams = fileCameras();
    double target[3] = {0, 0, 0}, pos0[3], rot0[3], pos1[3], rot1[3];
    // The pair is placed by the library's own export: target at the origin, distance 1.0, then 0.4
    // and 0.0 as the next two arguments.
    if (mavokPosStereoPair(target, 1.0, 0.4, 0.0, pos0, rot0, pos1, rot1) != 0) die("mavokPosStereoPair");
    // Entry 1 (distortion model 1) and entry 6 (the coord_sys 1 camera) make the pair, so one pair
    // file carries both conventions; the second camera takes only its position from the export.
    CameraInput c0 = cams[1], c1 = cams[6];
    c0.pos_x_m = pos0[0], c0.pos_y_m = pos0[1], c0.pos_z_m = pos0[2];
    c0.rot_alpha_z = rot0[0], c0.rot_beta_y = rot0[1], c0.rot_gamma_x = rot0[2];
    c1.pos_x_m = pos1[0], c1.pos_y_m = pos1[1], c1.pos_z_m = pos1[2];
    if (mavokSaveStereoPair(dir.c_str(), "stereo_data.csv", &c0, &c1) != 0) die("mavokSaveStereoPair");
    // Two zero bytes are the separator the camera target splits on; header {1, 0} sets bit 0 of
    // the mode byte, marking a stereo pair.
    const std::string sep("\0\0", 2);
    writeSeed(out, "pair",
              bytesOf({1, 0}, readFile(work / "cams" / "stereo_data.csv") + sep +
                                  readFile(work / "cams" / "cam0_data.csv") + sep +
                                  readFile(work / "cams" / "cam1_data.csv")));
}

// A square of 2 x 2 Quad4 elements (3 x 3 nodes) spanning [-s, s]^2 at z = 0.
struct Grid {
    // Node n = 3 j + i sits at ((i - 1) s, (j - 1) s, 0); uvs and the nodal value run from 0 to 1
    // across the square.
    std::vector<double> coords, uvs, nodal, displacements;
    std::vector<std::uint64_t> quads, tris;
    explicit Grid(double s) {
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                coords.insert(coords.end(), {(i - 1) * s, (j - 1) * s, 0.0});
                uvs.insert(uvs.end(), {i * 0.5, j * 0.5});
                nodal.push_back((i + j) * 0.25);
            }
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                // The quad a, a+1, a+4, a+3 runs round a cell; the two triangles split it along
                // the diagonal a to a+4 (cell 0: 0 1 4 and 0 4 3).
                const std::uint64_t a = j * 3 + i;
                quads.insert(quads.end(), {a, a + 1, a + 4, a + 3});
                tris.insert(tris.end(), {a, a + 1, a + 4, a, a + 4, a + 3});
            }
        // Two displacement frames of 9 nodes: frame 0 still, frame 1 lifting every node by 0.0625
        // in z.
        for (int f = 0; f < 2; ++f)
            for (int n = 0; n < 9; ++n) displacements.insert(displacements.end(), {0.0, 0.0, 0.0625 * f});
    }
};

MeshInput gridMesh(int type, const Grid& g, MeshArrays& a) {
    // The mesh points into `a`'s vectors, so `a` must not move or reallocate while the mesh is
    // used; callers size the scene's arrays before calling.
    MeshInput m{};
    const bool tri = type == MAVOK_ELEM_TRI3 || type == MAVOK_ELEM_TRI3_OPT;
    a.coords = g.coords;
    a.connectivity = tri ? g.tris : g.quads;
    a.uvs = g.uvs;
    a.displacements = g.displacements;
    m.element_type = type;
    m.coords = a.coords.data();
    m.node_count = 9;
    m.coord_cols = 3;
    m.connectivity = a.connectivity.data();
    m.nodes_per_element = tri ? 3 : 4;
    // Four elements for Quad4 (16 / 4), eight for either triangle type (24 / 3).
    m.element_count = a.connectivity.size() / m.nodes_per_element;
    m.displacements = a.displacements.data();
    m.disp_frames = 2;
    m.disp_nodes = 9;
    m.disp_comps = 3;
    m.uvs = a.uvs.data();
    m.uv_rows = 9;
    m.uv_cols = 2;
    m.bit_depth = -1;
    return m;
}

void shadeNodal(MeshInput& m, const Grid& g, MeshArrays& a) {
    a.nodal = g.nodal;
    m.shader_tag = MAVOK_SHADER_NODAL_FIELD;
    m.nodal_field = {a.nodal.data(), 1, 9, 1};
    m.scale_strategy = 1;
}

void shadeTexture(MeshInput& m, MeshArrays& a) {
    // Nine bytes fill the 1 x 3 x 3 shape given below.
    a.tex_u8 = {0, 64, 128, 255, 32, 96, 160, 224, 16};
    m.shader_tag = MAVOK_SHADER_TEXTURE_1CH;
    m.texture_storage = 0;
    m.texture_u8 = {a.tex_u8.data(), 1, 3, 3};
    m.tex_sample = 1;
}

void shadeFunction(MeshInput& m) {
    m.shader_tag = MAVOK_SHADER_FUNC_1CH;
    m.func_builtin = 5;
    m.func_params.scale_u = m.func_params.scale_v = 4;
    m.func_params.gain = 1;
    m.func_params.checker = {0.2, 0.8};
}

// Seeds a scene: the flags say how many meshes and cameras follow.
std::vector<std::uint8_t> sceneSeed(Scene& s, int output_mode, bool files, std::uint8_t name = 0,
                                    std::uint8_t wrong = 0) {
    // Two bits each hold the mesh and camera counts (at most 3 each), then the output mode and bit
    // 6 for image files; one mesh, two cameras, mode 2 give 1 | 8 | 32 = 41.
    s.flags = static_cast<std::uint8_t>(s.meshes.size() | (s.cameras.size() << 2) | (output_mode << 4) |
                                        (files ? 0x40 : 0));
    Writer w;
    codeScene(w, s);
    // The raster target reads these two bytes after the scene: the output name format index and
    // the wrong-dimension selector.
    w.raw(name);
    w.raw(wrong);
    return w.out;
}

void sceneSeeds(const fs::path& raster, const fs::path& exports) {
    const Grid grid(0.004);
    int n = 0;
    const auto both = [&](Scene& s, int output_mode, bool files, std::uint8_t name = 0, std::uint8_t wrong = 0) {
        const std::vector<std::uint8_t> seed = sceneSeed(s, output_mode, files, name, wrong);
        writeSeed(raster, "scene" + std::to_string(n), seed);
        // The exports target reads a point array and a framing camera after
        // the scene: 4 points of 3 columns, a 100 x 100 camera.
        std::vector<std::uint8_t> e = seed;
        // Drops the name and wrong bytes, since the exports target reads the point array straight
        // after the scene.
        e.resize(seed.size() - 2);
        Writer tail;
        std::uint8_t rows = 4, cols = 3;
        tail.raw(rows);
        tail.raw(cols);
        std::vector<double> pts = {-1, -1, 0, 1, 1, 0, 0.5, -0.25, 0.125, 2, 0, 0};
        codeValues(tail, pts);
        PixelCounts px{100, 100};
        tail.raw(px);
        // In the exports target's order: pixel sizes, focal length, three rotation angles, fov
        // scale, target, then orbit azimuth, elevation and distance.
        std::vector<double> cam = {1e-5, 1e-5, 1e-3, 0, 0, 0, 1.25, 0, 0, 0, 0.5, 0.25, 2};
        codeValues(tail, cam);
        // Successive seeds cycle the fit mode through 0 to 3.
        std::int32_t fit = n % 4;
        std::uint8_t null_points = 0;
        tail.raw(fit);
        tail.raw(null_points);
        e.insert(e.end(), tail.out.begin(), tail.out.end());
        writeSeed(exports, "scene" + std::to_string(n), e);
        ++n;
    };

    const int types[] = {MAVOK_ELEM_QUAD4, MAVOK_ELEM_TRI3, MAVOK_ELEM_TRI3_OPT};
    // Nine scenes cross buffer and validation modes; element type (buffer + validate) % 3 and
    // shader (buffer + 2 validate) % 3 vary with them, e.g. buffer 1, validate 2 gives Quad4 with
    // the function shader.
    for (int buffer = 0; buffer < 3; ++buffer) {
        for (int validate = 0; validate < 3; ++validate) {
            Scene s;
            s.options.validate_input_mode = validate;
            s.options.buffer_mode = buffer;
            s.options.render_mode = 1;
            s.options.save_strategy = 1;
            s.options.image_mode = validate == 2 ? 1 : 0;
            s.options.report_mode = buffer == 2 && validate == 1 ? 1 : 0;
            s.options.background_value = 0.5;
            s.options.total_threads = static_cast<std::uint16_t>(1 + buffer);
            s.options.global_subpx_tile_size_min = 16;
            s.options.global_subpx_stripe_size_min = 8;
            s.options.tile_size_override = validate == 0 ? 4096 : 0;
            s.options.tile_size_max = validate == 0 ? 4096 : 0;
            s.cameras.push_back(downCamera(24, 16, 0.1));
            if (validate == 1) {
                CameraInput c = downCamera(17, 23, 0.12);
                c.psf_type = 1;
                c.psf_sigma_x = 0.7;
                c.psf_radius = 1.5;
                c.psf_separable = buffer != 1;
                c.distortion_model = 1;
                c.k1 = 0.05;
                s.cameras.push_back(c);
            }
            // Sized before gridMesh takes pointers into arrays[0], so no later growth can move
            // them.
            s.arrays.resize(1);
            s.meshes.push_back(gridMesh(types[(buffer + validate) % 3], grid, s.arrays[0]));
            switch ((buffer + 2 * validate) % 3) {
                case 0: shadeNodal(s.meshes[0], grid, s.arrays[0]); break;
                case 1: shadeTexture(s.meshes[0], s.arrays[0]); break;
                default: shadeFunction(s.meshes[0]); break;
            }
            both(s, 1, false);
            // Output mode 2 with wrong = 0, 2, 4 puts dimension 0, 2 or 4 one below what the
            // library asks (bit 0x80 clear), leaving a zero at zero.
            if (validate == 2) both(s, 2, false, 0, static_cast<std::uint8_t>(buffer * 2));
        }
    }
    // The largest sub-sampling with a narrow Gaussian on a 32 x 32 camera,
    // and a tile override far beyond the image: both cheap to refuse or run.
    for (int k = 0; k < 2; ++k) {
        Scene r;
        r.options.save_strategy = 1;
        r.options.tile_size_override = k == 0 ? 0 : 4096;
        r.options.tile_size_max = 4096;
        CameraInput c = downCamera(32, 32, 0.1);
        if (k == 0) {
            // The largest 32-bit sub-sampling value.
            c.sub_sample = 0xFFFFFFFFu;
            c.psf_type = 1;
            c.psf_sigma_x = 0.05;
            c.psf_radius = 0.05;
            c.psf_separable = 1;
        }
        r.cameras.push_back(c);
        r.arrays.resize(1);
        r.meshes.push_back(gridMesh(MAVOK_ELEM_QUAD4, grid, r.arrays[0]));
        shadeFunction(r.meshes[0]);
        both(r, 1, false);
    }
    // Image files with asynchronous saving and a huge buffer count.
    Scene s;
    s.options.save_strategy = 0;
    s.options.async_save = 1;
    s.options.save_frame_buff_count = 1000000;
    s.options.image_format = 0;
    s.cameras.push_back(downCamera(12, 10, 0.1));
    s.arrays.resize(1);
    s.meshes.push_back(gridMesh(MAVOK_ELEM_QUAD4, grid, s.arrays[0]));
    shadeNodal(s.meshes[0], grid, s.arrays[0]);
    // Output mode 0 passes no output array; the files flag makes the target pass its scratch
    // directory, and name byte 1 picks a second output name format.
    both(s, 0, true, 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus root>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path cams = root / "camera_files", raster = root / "raster", exports = root / "exports";
    const fs::path work = root / "work";
    // The work directory only holds the library's saved files until their text is copied into
    // seeds; it is removed at the end.
    for (const fs::path& p : {cams, raster, exports, work}) fs::create_directories(p);
    cameraSeeds(cams, work);
    sceneSeeds(raster, exports);
    fs::remove_all(work);
    return 0;
}
