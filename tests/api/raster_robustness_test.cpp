// mavokRaster with validation off (the default) on careless and hostile
// input: odd values may give odd images, but every call returns 0 or 1 with
// an error name, and stays inside its arrays (the sanitizer build checks
// that part). Small scenes and cameras keep each call cheap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "mavok.h"
#include "output/output_fixtures.h"
#include "raster/raster_fixtures.h"
#include "run/engine_fixtures.h"

namespace mavok::test {
namespace {

// NaN and infinity are the most frequent odd values fed to cameras, options, meshes and the output
// fill below.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One mesh of every element type and shader kind, each a small plate in
// front of the camera with two displacement frames, per-node UVs, textures
// of every texel type and a two-frame nodal field of three fields.
struct MeshSet {
    // The six plates, one per element type, in the order the constructor lists the types. disp,
    // field and uvs hold one array per plate at the same index.
    std::vector<Plate> plates;
    std::vector<std::vector<double>> disp, field, uvs;
    // Each texture is sized for three channels of 4 by 5 texels. The meshes declare one channel,
    // and setShader can raise that to three without outgrowing the array.
    std::vector<double> tex_f64 = std::vector<double>(3 * 4 * 5, 0.25);
    std::vector<std::uint8_t> tex_u8 = std::vector<std::uint8_t>(3 * 4 * 5, 100);
    std::vector<std::uint16_t> tex_u16 = std::vector<std::uint16_t>(3 * 4 * 5, 1000);
    std::vector<double> spare = std::vector<double>(4096, 0.5);  // backs over-long declared shapes
    // Each MeshInput holds raw pointers into the vectors above. Changing their elements is seen by
    // the meshes, but reallocating a vector, or copying a MeshSet, leaves the meshes pointing at
    // storage they do not own.
    std::vector<MeshInput> meshes;

    // Builds the plates first, then the per-node arrays sized from each plate's node count, then
    // the meshes pointing into them. This order is needed because the meshes take data() from the
    // finished arrays.
    MeshSet() {
        const int types[] = {MAVOK_ELEM_TRI3,  MAVOK_ELEM_QUAD4, MAVOK_ELEM_TRI6,
                             MAVOK_ELEM_QUAD8, MAVOK_ELEM_QUAD9, MAVOK_ELEM_TRI3_OPT};
        for (int type : types) {
            // Every element type is laid over the same rectangle with the same further arguments,
            // so the plates differ only in element type.
            Plate p = Plate::over(type, -1.0e-3, 0.9e-3, -0.7e-3, 0.8e-3, 2, 1);
            plates.push_back(std::move(p));
        }
        for (std::size_t i = 0; i < plates.size(); ++i) {
            const std::uint64_t n = plates[i].nodeCount();
            // Displacements are 2 frames by n nodes by 3 components, all zero to begin with. The
            // field is 2 frames by n nodes by 3 fields, and the UVs are n rows of 2.
            std::vector<double> d(2 * n * 3, 0.0), f(2 * n * 3), uv(2 * n);
            for (std::uint64_t k = 0; k < n; ++k) {
                // Frame 0 stays at rest while frame 1 shifts every node of plate i along x by 1e-5
                // times (i + 1): 1e-5 for the first plate and 6e-5 for the sixth.
                d[(n + k) * 3] = 1e-5 * static_cast<double>(i + 1);  // frame 1 moves along x
                // c runs over the six frame-field pairs: c % 3 is the field and c / 3 the frame,
                // with frames n * 3 entries apart. For node 4 and c = 4, the entry is frame 1,
                // field 1, with value 0.1 * (4 + 1) = 0.5.
                for (std::uint64_t c = 0; c < 6; ++c) f[k * 3 + c % 3 + (c / 3) * n * 3] = 0.1 * (c + k % 3);
                uv[2 * k] = plates[i].local[2 * k] * 500 + 0.5;
                uv[2 * k + 1] = plates[i].local[2 * k + 1] * 500 + 0.5;
            }
            disp.push_back(std::move(d));
            field.push_back(std::move(f));
            uvs.push_back(std::move(uv));
        }
        for (std::size_t i = 0; i < plates.size(); ++i) {
            MeshInput m = plates[i].mesh();
            const std::uint64_t n = plates[i].nodeCount();
            m.displacements = disp[i].data();
            m.disp_frames = 2;
            m.disp_nodes = n;
            m.disp_comps = 3;
            m.uvs = uvs[i].data();
            m.uv_rows = n;
            m.uv_cols = 2;
            m.nodal_field = {field[i].data(), 2, n, 3};
            m.texture_f64 = {tex_f64.data(), 1, 4, 5};
            m.texture_u8 = {tex_u8.data(), 1, 4, 5};
            m.texture_u16 = {tex_u16.data(), 1, 4, 5};
            // Storage rotates with the plate index (0, 1, 2, 0, 1, 2), so all three texel types
            // are used once textures are switched on.
            m.texture_storage = static_cast<std::int32_t>(i % 3);
            m.func_params.scale_u = 1;
            m.func_params.scale_v = 1;
            m.func_params.gain = 1;
            m.func_params.sine.gray_freq_u = 3;
            m.func_params.sine.gray_amp_sin = 0.5;
            m.func_params.soft_cells.cells = 4;
            m.func_params.cos_grid = {0.5, 0.25, 0.3, 0.4, 0, 0};
            meshes.push_back(m);
        }
        // Every untextured shader; textures come in through their own cases.
        const int tags[] = {MAVOK_SHADER_NODAL_FIELD, MAVOK_SHADER_FUNC_1CH, MAVOK_SHADER_NODAL_RGB,
                            MAVOK_SHADER_FUNC_RGB,    MAVOK_SHADER_FUNC_1CH, MAVOK_SHADER_NODAL_FIELD};
        for (std::size_t i = 0; i < meshes.size(); ++i) setShader(meshes[i], tags[i]);
    }

    // Switches a mesh to another shader, with textures of the channel count
    // it needs.
    void setShader(MeshInput& m, int tag) {
        m.shader_tag = tag;
        // Only the RGB texture shader gets three texture channels. The nodal shaders set their
        // field count to 1 or 3, and other tags leave it alone.
        const std::uint64_t ch = tag == MAVOK_SHADER_TEXTURE_RGB ? 3 : 1;
        m.texture_f64.channels = m.texture_u8.channels = m.texture_u16.channels = ch;
        if (tag == MAVOK_SHADER_NODAL_FIELD) m.nodal_field.fields = 1;
        if (tag == MAVOK_SHADER_NODAL_RGB) m.nodal_field.fields = 3;
    }
};

// A camera 1 m above the plates, looking down at them.
CameraInput smallCamera(std::uint32_t w = 24, std::uint32_t h = 20, std::uint32_t s = 2) {
    return pinholeCamera(w, h, s);
}

// One mavokRaster call: records to change, then run.
struct Call {
    MeshSet set;
    std::vector<MeshInput> meshes;
    // Two cameras of different sizes and sub-sampling, so each call renders two unlike views.
    std::vector<CameraInput> cameras{smallCamera(), smallCamera(17, 23, 3)};
    RenderOptionsInput options = arrayOptions(0.0);
    bool with_output = true;  // an output array of the size the scene asks for
    bool wrong_output = false;  // an output array one column too narrow
    bool with_dir = false;
    bool paint = false;  // the engine tests' paint drivers in place of the library's
    bool null_meshes = false, null_options = false;        // NULL whatever the counts say
    std::optional<OutputBufferDesc> output_override;      // in place of the array made to measure
    std::string name_format;  // empty: the default
    std::vector<double> out;
    std::string error;
    std::vector<std::string> written;  // the output directory's entries after the call

    // set is declared before meshes, so it is constructed first and the copy takes pointers into
    // this Call's own arrays. Reordering the two members would copy from an unbuilt set.
    Call() : meshes(set.meshes) { options.image_mode = MAVOK_IMAGE_PER_FIELD; }

    // Runs the call; the result must be 0, or 1 with an error name.
    int run() {
        // The library is asked for the output shape of this scene. When it refuses, the shape
        // falls back to ones, so the call still goes ahead with a small buffer.
        OutputBufferDesc desc{};
        OutputDims dims{};
        if (mavokCalcOutputDimsScene(meshes.data(), meshes.size(), cameras.data(), cameras.size(), &options,
                                     &dims) != 0)
            dims = {1, 1, 1, 1, 1};
        // One extra column makes the array disagree with the scene by exactly one pixel per row.
        if (wrong_output) dims.width += 1;
        const std::uint64_t len = dims.n_cameras * dims.n_frames * dims.channels * dims.height * dims.width;
        // NaN fill makes pixels the call never wrote stand out from written ones.
        out.assign(len, kNaN);
        // A zero-length shape passes a null data pointer together with the zero dimensions.
        desc = {len != 0 ? out.data() : nullptr, {dims.n_cameras, dims.n_frames, dims.channels, dims.height, dims.width}};
        // The pattern points into name_format, which lives as long as this Call, so it stays valid
        // through the raster call.
        if (!name_format.empty()) options.output_name_format = name_format.c_str();

        // Each run gets its own temporary directory, so the entries checked below come only from
        // this call.
        TempDir tmp;
        const std::string dir = tmp.path() + "/out";
        std::optional<ScopedRasterDrivers> drivers;
        // The paint drivers stay installed while the optional object lives, which is until run
        // returns.
        if (paint) drivers.emplace(paintDrivers());
        paintLog().clear();
        // Whatever the call prints to standard output is captured and discarded.
        testing::internal::CaptureStdout();
        // An override replaces the measured array only after measuring, so cases can hand over a
        // shape that no scene gives.
        if (output_override) desc = *output_override;
        // Empty vectors are passed as null pointers with a count of 0, and null_meshes and
        // null_options force null despite non-zero counts.
        const int rc = mavokRaster(meshes.empty() || null_meshes ? nullptr : meshes.data(), meshes.size(),
                                   cameras.empty() ? nullptr : cameras.data(), cameras.size(),
                                   null_options ? nullptr : &options, with_dir ? dir.c_str() : nullptr,
                                   with_output ? &desc : nullptr);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(paintLog().outside) << "a work item reached outside its buffer";
        error = lastErrorText();
        EXPECT_TRUE(rc == 0 || rc == 1) << rc;
        if (rc == 1) {
            EXPECT_FALSE(error.empty());
        } else {
            EXPECT_TRUE(error.empty()) << error;
        }
        // Everything written lies inside the output directory.
        const std::vector<std::string> entries = tmp.files();
        EXPECT_TRUE(entries.empty() || entries == std::vector<std::string>{"out"});
        written.clear();
        // The directory is listed only when something was created, because the case may not have
        // made "out".
        if (!entries.empty())
            for (const auto& e : std::filesystem::directory_iterator(dir)) written.push_back(e.path().filename());
        return rc;
    }
};

// ---------------------------------------------------------------------------
// One field at a time
// ---------------------------------------------------------------------------

struct Case {
    // A case's change edits a Call before it runs. The name labels failures through SCOPED_TRACE.
    const char* name;
    std::function<void(Call&)> change;
    bool paint_too = false;  // run again with the paint drivers (the library lacks some drivers yet)
};

void everyCamera(Call& c, const std::function<void(CameraInput&)>& f) {
    for (CameraInput& cam : c.cameras) f(cam);
}
void everyMesh(Call& c, const std::function<void(MeshInput&)>& f) {
    for (MeshInput& m : c.meshes) f(m);
}
// Two meshes textured (one and three channels) from the given storage.
void textured(Call& c, int storage = 2) {
    // Meshes 1 and 3 switch to the one-channel and the RGB texture shaders, which requires at
    // least four meshes in the Call.
    c.set.setShader(c.meshes[1], MAVOK_SHADER_TEXTURE_1CH);
    c.set.setShader(c.meshes[3], MAVOK_SHADER_TEXTURE_RGB);
    c.meshes[1].texture_storage = c.meshes[3].texture_storage = storage;
}

// A camera field set to each of the values, as one case each.
template <class T>
void cameraValues(std::vector<Case>& out, const char* name, T CameraInput::*field, std::initializer_list<T> values) {
    // The field pointer and the value are captured by copy, so each case keeps its own value after
    // this function returns.
    for (T v : values)
        out.push_back({name, [field, v](Call& c) { everyCamera(c, [&](CameraInput& cam) { cam.*field = v; }); }});
}

std::vector<Case> cameraCases() {
    std::vector<Case> v;
    // The same odd list is used for the sizes and focal length: zero, negative, NaN, both
    // infinities, huge and tiny.
    const auto odd = {0.0, -5e-6, kNaN, kInf, -kInf, 1e300, 1e-300};
    cameraValues<std::uint32_t>(v, "sub_sample", &CameraInput::sub_sample, {0, 1, 7});
    // Large sub-sampling on cameras of a few pixels keeps the sub-pixel
    // grid small; 65535 on a 6-pixel tile asks for more than any
    // machine has, 2^32 - 1 overflows every product with it.
    struct BigSubSample {
        std::uint32_t s, pixels;
        std::uint16_t tile;
        int buffer_mode;
    };
    // Each entry replaces both cameras with a square camera of the given pixels and sub-sampling,
    // with tile override and buffer mode as listed.
    for (const BigSubSample b : {BigSubSample{256, 1, 0, 0}, BigSubSample{1000, 2, 0, 1},
                                 BigSubSample{500, 3, 0, 2}, BigSubSample{65535, 1, 6, 0},
                                 BigSubSample{65535, 1, 0, 1}, BigSubSample{0xFFFFFFFFu, 1, 0, 0},
                                 BigSubSample{0xFFFFFFFFu, 2, 0, 2}})
        v.push_back({"large sub_sample", [b](Call& c) {
                         everyCamera(c, [&](CameraInput& cam) { cam = smallCamera(b.pixels, b.pixels, b.s); });
                         c.options.tile_size_override = b.tile;
                         // The maximum is reset to 256 explicitly, so the tile override of 6 in
                         // one entry lies inside the range.
                         c.options.tile_size_max = 256;
                         c.options.buffer_mode = b.buffer_mode;
                     }});
    cameraValues<std::uint32_t>(v, "pixels_x", &CameraInput::pixels_x, {0, 1, 64, 70000});
    cameraValues<std::uint32_t>(v, "pixels_y", &CameraInput::pixels_y, {0, 1, 64, 70000});
    cameraValues<double>(v, "pixel_size_x", &CameraInput::pixel_size_x_m, odd);
    cameraValues<double>(v, "pixel_size_y", &CameraInput::pixel_size_y_m, odd);
    cameraValues<double>(v, "focal_length", &CameraInput::focal_length_m, odd);
    cameraValues<double>(v, "pos_x", &CameraInput::pos_x_m, {kNaN, kInf, 1e300});
    cameraValues<double>(v, "pos_z", &CameraInput::pos_z_m, {0.0, -1.0, 1e-12, kNaN, -kInf, 1e300});
    cameraValues<double>(v, "alpha", &CameraInput::rot_alpha_z, {kNaN, kInf, 1e300, 3.14159});
    cameraValues<double>(v, "beta", &CameraInput::rot_beta_y, {kNaN, 1.5707963267948966, 3.14159});
    cameraValues<double>(v, "gamma", &CameraInput::rot_gamma_x, {kNaN, 3.14159, -1e300});
    cameraValues<double>(v, "roi_z", &CameraInput::roi_cent_z_m, {1.0, kNaN});
    // All six distortion models are crossed with six coefficient values, and every radial and
    // tangential coefficient gets the same value.
    for (int model = 0; model <= 5; ++model)
        for (double k : {0.0, 0.3, -50.0, kNaN, kInf, 1e300}) {
            v.push_back({"distortion", [model, k](Call& c) {
                             everyCamera(c, [&](CameraInput& cam) {
                                 cam.distortion_model = model;
                                 cam.k1 = cam.k2 = cam.k3 = cam.k4 = cam.k5 = cam.k6 = cam.p1 = cam.p2 = k;
                                 // Models 3 and up get a forward polynomial map. An inverse map is
                                 // added too, except with k = 0.3, so some polynomial cameras have
                                 // only a forward map.
                                 cam.poly_has_forward = model >= 3 ? 1 : 0;
                                 cam.poly_has_inv = model >= 3 && k != 0.3 ? 1 : 0;
                                 // The polynomial order cycles with the model: 0, 1, 2, 3, 0, 1.
                                 cam.poly_order = model % 4;
                                 for (int i = 0; i < 10; ++i) {
                                     // Index 1 of the u terms and index 2 of the v terms are 1.
                                     // Every other coefficient is k * 1e-3, so an odd k also
                                     // reaches the polynomial maps.
                                     cam.poly_forward_u[i] = cam.poly_inv_u[i] = i == 1 ? 1 : k * 1e-3;
                                     cam.poly_forward_v[i] = cam.poly_inv_v[i] = i == 2 ? 1 : k * 1e-3;
                                 }
                             });
                         }});
        }
    struct Psf {
        int type;
        double sx, sy, angle, radius;
        int separable;
    };
    // Type 1 entries vary sigma and radius with and without separable filtering. Type 2 entries
    // also vary the second sigma and the angle.
    for (const Psf p : {Psf{1, 0.0, 0, 0, 2, 0}, Psf{1, 0.7, 0, 0, 1e9, 0}, Psf{1, 0.7, 0, 0, 1e9, 1},
                        Psf{1, kNaN, 0, 0, 2, 1}, Psf{1, 0.7, 0, 0, kNaN, 0}, Psf{1, 0.7, 0, 0, kNaN, 1},
                        Psf{1, 0.7, 0, 0, -3, 0}, Psf{1, 0.7, 0, 0, kInf, 1}, Psf{1, 1e300, 0, 0, 4, 0},
                        Psf{1, -1, 0, 0, 4, 1}, Psf{1, 1e-300, 0, 0, 0, 0}, Psf{2, 0.5, 0, kNaN, 3, 0},
                        Psf{2, 0.5, 2.0, 0.3, 1e12, 0}, Psf{2, 0.0, 0.0, 0, 3, 1}, Psf{2, kInf, 1, kInf, kInf, 1},
                        Psf{2, 0.5, 1e-300, 1, 3, 1}, Psf{1, 0.7, 0, 0, 4, 0}, Psf{2, 9, 9, 0, 4, 1}})
        v.push_back({"psf", [p](Call& c) {
                         everyCamera(c, [&](CameraInput& cam) {
                             cam.psf_type = p.type;
                             cam.psf_sigma_x = p.sx;
                             cam.psf_sigma_y = p.sy;
                             cam.psf_angle = p.angle;
                             cam.psf_radius = p.radius;
                             cam.psf_separable = p.separable;
                         });
                     }});
    for (int map = 0; map <= 2; ++map)
        v.push_back({"subpx_center_map", [map](Call& c) {
                         everyCamera(c, [&](CameraInput& cam) { cam.subpx_center_map = map; });
                     }});
    v.push_back({"coord_sys", [](Call& c) { everyCamera(c, [](CameraInput& cam) { cam.coord_sys = MAVOK_COORD_SYS_OPENCV; }); }});

    return v;
}

std::vector<Case> optionCases() {
    std::vector<Case> v;
    // Options: every count and size at its extremes.
    using O = RenderOptionsInput;
    // Option cases are marked to run a second time with the paint drivers.
    const auto option = [&v](const char* name, std::function<void(O&)> f) {
        v.push_back({name, [f](Call& c) { f(c.options); }, true});
    };
    for (std::uint16_t n : {0, 1, 3, 16}) option("total_threads", [n](O& o) { o.total_threads = n; });
    for (std::uint16_t n : {0, 1, 3, 65535}) {
        option("frame_batch_size", [n](O& o) { o.frame_batch_size = n; });
        option("geom_jobs_in_flight", [n](O& o) { o.geom_jobs_in_flight = n; });
        option("geom_workers_per_job", [n](O& o) { o.geom_workers_per_job = n; });
        option("raster_workers_per_job", [n](O& o) { o.raster_workers_per_job = n; });
    }
    // A minimum above the maximum must still end with 0 or 1.
    option("tile sizes min > max", [](O& o) {
        o.tile_size_min = 64;
        o.tile_size_max = 8;
    });
    option("tile size 1", [](O& o) { o.tile_size_max = 1; });
    option("tile size 65535", [](O& o) { o.tile_size_min = o.tile_size_max = 65535; });
    v.push_back({"tile override 65535", [](Call& c) {
                     // Scratch planes of more than any machine has.
                     c.options.tile_size_override = 65535;
                     everyCamera(c, [](CameraInput& cam) { cam.sub_sample = 8; });
                 }});
    option("tile override 1", [](O& o) { o.tile_size_override = 1; });
    // Buffer modes 1 and 2 get overrides from 1 to 65535, ranges with the minimum above the
    // maximum, and overrides outside their range.
    for (int mode = 1; mode <= 2; ++mode) {
        for (std::uint16_t s : {1, 3, 7, 65535})
            option("global sizes", [mode, s](O& o) {
                o.buffer_mode = mode;
                o.global_subpx_tile_size_override = s;
                o.global_subpx_stripe_size_override = s;
            });
        option("global min > max", [mode](O& o) {
            o.buffer_mode = mode;
            o.global_subpx_tile_size_min = o.global_subpx_stripe_size_min = 500;
            o.global_subpx_tile_size_max = o.global_subpx_stripe_size_max = 5;
        });
        option("global override outside", [mode](O& o) {
            o.buffer_mode = mode;
            o.global_subpx_tile_size_override = 3;
            o.global_subpx_stripe_size_override = 2;
            o.global_subpx_tile_size_max = o.global_subpx_stripe_size_max = 1;
        });
    }
    // Every value of each mode field in turn. The threaded report variant runs each report mode
    // with several raster workers.
    for (int mode = 0; mode <= 1; ++mode) option("render_mode", [mode](O& o) { o.render_mode = mode; });
    for (int mode = 0; mode <= 2; ++mode) {
        option("geometry_scheduling_mode", [mode](O& o) { o.geometry_scheduling_mode = mode; });
        option("hull_mode", [mode](O& o) { o.hull_mode = mode; });
        option("image_mode", [mode](O& o) { o.image_mode = mode; });
        option("report_mode", [mode](O& o) { o.report_mode = mode; });
        option("report_mode, threads", [mode](O& o) {
            o.report_mode = mode;
            o.total_threads = 4;
            o.raster_workers_per_job = 4;
        });
        option("buffer_mode", [mode](O& o) { o.buffer_mode = mode; });
    }
    for (int s = 0; s <= 3; ++s) option("save_strategy", [s](O& o) { o.save_strategy = s; });
    option("newton seeds", [](O& o) {
        o.newton_seed_mode = MAVOK_NEWTON_SEED_OUTLINE;
        o.newton_seed_reuse = MAVOK_NEWTON_SEED_REUSE_BEST_HIT;
    });
    for (double b : {kNaN, kInf, -1e300}) option("background", [b](O& o) { o.background_value = b; });
    // Frame-buffer counts of 1, 2^40 and 2^64 - 1, with async saving to files. Without a directory
    // in these calls, the save strategy is still files.
    for (std::uint64_t n : {std::uint64_t{1}, std::uint64_t{1} << 40, ~std::uint64_t{0}})
        option("save_frame_buff_count, async", [n](O& o) {
            o.save_frame_buff_count = n;
            o.async_save = 1;
            o.save_strategy = MAVOK_SAVE_FILES;
        });
    // Every diagnostic flag is set to 1.
    option("diag flags", [](O& o) { std::memset(o.diag_flags, 1, sizeof o.diag_flags); });

    return v;
}

// Cases that edit nodes, elements, per-node arrays, declared shapes and counts. Edits to the set's
// disp, field and uvs vectors reach the meshes, because the meshes point into those vectors'
// storage.
std::vector<Case> meshCases() {
    std::vector<Case> v;
    // Nodes and elements.
    v.push_back({"behind the camera", [](Call& c) {
                     everyCamera(c, [](CameraInput& cam) { cam.pos_z_m = -1; });
                 }});
    // The camera sits 1e-4 above the plates, turned by 1.5 about y, so part of the scene lies
    // behind it.
    v.push_back({"half behind the camera", [](Call& c) {
                     everyCamera(c, [](CameraInput& cam) {
                         cam.pos_z_m = 1e-4;
                         cam.rot_beta_y = 1.5;
                     });
                 }});
    v.push_back({"all nodes at the camera", [](Call& c) {
                     for (Plate& p : c.set.plates)
                         for (std::size_t i = 0; i < p.coords.size(); i += 3) {
                             p.coords[i] = p.coords[i + 1] = 0.0;
                             p.coords[i + 2] = 1.0;
                         }
                 }});
    v.push_back({"all nodes in the camera plane", [](Call& c) {
                     for (Plate& p : c.set.plates)
                         for (std::size_t i = 0; i < p.coords.size(); i += 3) p.coords[i + 2] = 1.0;
                 }});
    v.push_back({"NaN coordinates", [](Call& c) {
                     for (Plate& p : c.set.plates) p.coords[1] = kNaN;
                 }});
    v.push_back({"all coordinates NaN", [](Call& c) {
                     for (Plate& p : c.set.plates)
                         for (double& x : p.coords) x = kNaN;
                 }});
    v.push_back({"huge coordinates", [](Call& c) {
                     for (Plate& p : c.set.plates) p.coords[0] = 1e300, p.coords[4] = -1e300;
                 }});
    v.push_back({"infinite coordinates", [](Call& c) {
                     for (Plate& p : c.set.plates) p.coords[0] = kInf, p.coords[5] = -kInf;
                 }});
    v.push_back({"NaN displacements", [](Call& c) {
                     // Entry size - 2 is the y component of the last node in frame 1.
                     for (auto& d : c.set.disp) d[d.size() - 2] = kNaN;
                 }});
    v.push_back({"NaN nodal field values", [](Call& c) {
                     // Entries 0 and 4 are frame 0 values of node 0 field 0 and node 1 field 1.
                     for (auto& f : c.set.field) f[0] = kNaN, f[4] = kInf;
                 }});
    v.push_back({"NaN UVs", [](Call& c) {
                     // uv[0] is node 0's u, and uv[3] is node 1's v.
                     for (auto& uv : c.set.uvs) uv[0] = kNaN, uv[3] = 1e300;
                 }});
    for (int storage = 0; storage <= 2; ++storage)
        v.push_back({"textures", [storage](Call& c) { textured(c, storage); }});
    v.push_back({"NaN texels", [](Call& c) {
                     textured(c);
                     c.set.tex_f64[3] = kNaN;
                 }});
    // Every connectivity entry becomes the first one, so each element collapses onto one node.
    v.push_back({"degenerate elements: one node repeated", [](Call& c) {
                     for (Plate& p : c.set.plates)
                         for (std::uint64_t& n : p.connectivity) n = p.connectivity[0];
                 }});
    v.push_back({"degenerate elements: a line", [](Call& c) {
                     // Zeroing every y leaves the nodes along a line in x, and each element has
                     // zero area in that plane.
                     for (Plate& p : c.set.plates)
                         for (std::size_t i = 0; i < p.coords.size(); i += 3) p.coords[i + 1] = 0;
                 }});
    // Moving y into z and zeroing y stands each plate on its edge as seen from above.
    v.push_back({"degenerate elements: edge on", [](Call& c) {
                     for (Plate& p : c.set.plates)
                         for (std::size_t i = 0; i < p.coords.size(); i += 3) {
                             p.coords[i + 2] = p.coords[i + 1];
                             p.coords[i + 1] = 0;
                         }
                 }});
    // Plate 2 is the Tri6 plate, and index 1000 is far past its nodes.
    v.push_back({"connectivity index past the nodes", [](Call& c) {
                     c.set.plates[2].connectivity[1] = 1000;
                 }});
    v.push_back({"connectivity index 2^64 - 1", [](Call& c) {
                     c.set.plates[0].connectivity[0] = ~std::uint64_t{0};
                 }});
    // Nodal fields of one frame against two displacement frames.
    v.push_back({"more displacement frames than field frames", [](Call& c) {
                     everyMesh(c, [](MeshInput& m) { m.nodal_field.frames = 1; });
                 }});
    v.push_back({"field frames without displacements", [](Call& c) {
                     everyMesh(c, [](MeshInput& m) { m.disp_frames = 0; m.displacements = nullptr; });
                 }});
    // Mesh 0 declares one displacement frame while the others declare two.
    v.push_back({"displacement frames differ between meshes", [](Call& c) {
                     c.meshes[0].disp_frames = 1;
                 }});
    // Declared shapes that disagree with each other (the arrays behind
    // them are as long as declared).
    v.push_back({"displacements of another node count", [](Call& c) {
                     // The spare array of 4096 doubles backs the three extra nodes the shape now
                     // declares, so the declared array is fully readable.
                     c.meshes[1].displacements = c.set.spare.data();
                     c.meshes[1].disp_nodes += 3;
                 }});
    v.push_back({"displacements of two components", [](Call& c) {
                     c.meshes[2].disp_comps = 2;
                 }});
    v.push_back({"nodal field of another node count", [](Call& c) {
                     c.meshes[0].nodal_field.nodes -= 1;
                 }});
    v.push_back({"nodal field of 200 fields", [](Call& c) {
                     // A one-frame field of 200 fields per node, backed by the spare array.
                     c.meshes[0].nodal_field = {c.set.spare.data(), 1, c.meshes[0].node_count, 200};
                 }});
    v.push_back({"coordinates of two columns", [](Call& c) { c.meshes[3].coord_cols = 2; }});
    v.push_back({"connectivity of the wrong width", [](Call& c) { c.meshes[4].nodes_per_element = 4; }});
    // Element types 3 and 7 on meshes 0 and 1.
    v.push_back({"element type 3 and 7", [](Call& c) {
                     c.meshes[0].element_type = 3;
                     c.meshes[1].element_type = 7;
                 }});
    // 100 rows of UVs against plates with fewer nodes, backed by the spare array.
    v.push_back({"uv rows past the nodes", [](Call& c) {
                     textured(c);
                     everyMesh(c, [&](MeshInput& m) {
                         m.uvs = c.set.spare.data();
                         m.uv_rows = 100;
                     });
                 }});
    v.push_back({"texture of another channel count", [](Call& c) {
                     textured(c);
                     c.meshes[3].texture_f64.channels = 1;
                     c.meshes[1].texture_f64.channels = 3;
                 }});
    v.push_back({"nodal field of zero fields", [](Call& c) { c.meshes[0].nodal_field.fields = 0; }});
    // All meshes use the one-field nodal shader, but meshes 1 and 2 declare 3 and 2 fields, so the
    // field counts disagree across the scene.
    v.push_back({"mixed field counts", [](Call& c) {
                     for (MeshInput& m : c.meshes) c.set.setShader(m, MAVOK_SHADER_NODAL_FIELD);
                     c.meshes[1].nodal_field.fields = 3;
                     c.meshes[2].nodal_field.fields = 2;
                 }});
    v.push_back({"texture of one texel", [](Call& c) {
                     textured(c, 1);
                     everyMesh(c, [](MeshInput& m) {
                         m.texture_f64.width = m.texture_u8.width = m.texture_u16.width = 1;
                         m.texture_f64.height = m.texture_u8.height = m.texture_u16.height = 1;
                     });
                 }});
    // Every filter, the sample modes in turn.
    for (int filter = 0; filter <= 7; ++filter)
        v.push_back({"texture filter", [filter](Call& c) {
                         textured(c, filter % 3);
                         everyMesh(c, [&](MeshInput& m) {
                             m.tex_sample = filter;
                             m.tex_sample_mode = filter % 3;
                         });
                     }});
    v.push_back({"no UVs", [](Call& c) {
                     textured(c);
                     everyMesh(c, [](MeshInput& m) { m.uvs = nullptr, m.uv_rows = 0, m.uv_cols = 0; });
                 }});
    // Every builtin and one past them, the coordinate modes in turn.
    for (int builtin = 0; builtin <= 9; ++builtin)
        v.push_back({"function builtins", [builtin](Call& c) {
                         everyMesh(c, [&](MeshInput& m) {
                             m.func_builtin = builtin;
                             m.func_coord_mode = builtin % 4;
                         });
                     }});
    v.push_back({"function parameters NaN and 0", [](Call& c) {
                     everyMesh(c, [](MeshInput& m) {
                         m.func_params.scale_u = 0;
                         m.func_params.gain = kNaN;
                         m.func_params.soft_cells.cells = 0;
                         m.func_params.cos_grid.period_u = 0;
                         m.func_builtin = MAVOK_FUNC_SOFT_CELLS;
                     });
                 }});
    // The counter gives consecutive meshes strategies 0, 1, 2, 3, 0, 1, all with a NaN minimum, a
    // negative infinite maximum and a bit depth of 3.
    v.push_back({"scaling strategies with odd bounds", [](Call& c) {
                     int s = 0;
                     everyMesh(c, [&s](MeshInput& m) {
                         m.scale_strategy = s++ % 4;
                         m.scale_min = kNaN;
                         m.scale_max = -kInf;
                         m.scale_over = 1;
                         m.bit_depth = 3;
                     });
                 }});
    v.push_back({"normals", [](Call& c) {
                     int n = 0;
                     everyMesh(c, [&n](MeshInput& m) { m.normal_type = n++ % 3; });
                 }});
    // Empty meshes and empty cameras, each with and without an output array, under save strategies
    // 1 and 3.
    for (const bool output : {true, false})
        for (const int save : {1, 3}) {
            v.push_back({"no meshes", [=](Call& c) {
                             c.meshes.clear();
                             c.with_output = output;
                             c.options.save_strategy = save;
                         }});
            v.push_back({"no cameras", [=](Call& c) {
                             c.cameras.clear();
                             c.with_output = output;
                             c.options.save_strategy = save;
                         }});
        }
    // Zero cameras with an output shape that still declares frames and channels but no data
    // pointer.
    v.push_back({"no cameras, an empty output array", [](Call& c) {
                     c.cameras.clear();
                     c.output_override = OutputBufferDesc{nullptr, {0, 2, 3, 0, 0}};
                 }});
    v.push_back({"meshes NULL", [](Call& c) { c.null_meshes = true; }});
    v.push_back({"options NULL", [](Call& c) { c.null_options = true; }});
    v.push_back({"elements zero", [](Call& c) { everyMesh(c, [](MeshInput& m) { m.element_count = 0; }); }});
    v.push_back({"nodes zero", [](Call& c) {
                     everyMesh(c, [](MeshInput& m) { m.node_count = 0; });
                 }});
    // Forty cameras of a single pixel with sub-sampling 1.
    v.push_back({"many cameras of one pixel", [](Call& c) { c.cameras.assign(40, smallCamera(1, 1, 1)); }});

    return v;
}

// Cases for the output array, the output directory, file formats and file name patterns.
std::vector<Case> outputCases() {
    std::vector<Case> v;
    // Output array and directory.
    v.push_back({"no output array", [](Call& c) { c.with_output = false; }});
    v.push_back({"output array of the wrong size", [](Call& c) { c.wrong_output = true; }});
    v.push_back({"output array NULL with pixels", [](Call& c) {
                     c.output_override = OutputBufferDesc{nullptr, {2, 2, 3, 23, 24}};
                 }});
    // The dimensions multiply to 2 * 2 * 2^30 * 2^30 * 2^30 = 2^92, which does not fit in 64 bits.
    // A one-element array stands behind them.
    v.push_back({"output dimensions whose product overflows", [](Call& c) {
                     static double one = 0;
                     c.output_override = OutputBufferDesc{&one, {2, 2, 1u << 30, 1u << 30, 1u << 30}};
                 }});
    v.push_back({"files without a directory", [](Call& c) { c.options.save_strategy = MAVOK_SAVE_FILES; }});
    for (int format = 0; format <= 4; ++format)
        for (int bits : {format % 2 == 0 ? 0 : 16, format < 3 ? 255 : -1})
            v.push_back({"files", [format, bits](Call& c) {
                             c.with_dir = true;
                             c.options.save_strategy = MAVOK_SAVE_FILES_AND_ARRAY;
                             c.options.image_format = format;
                             c.options.image_bits = bits;
                             // The strategy is (format + bits) & 3. For format 3 with bits -1,
                             // that is 2 & 3 = 2.
                             c.options.image_scale_strategy = (format + bits) & 3;
                             c.options.image_scale_min = kNaN;
                             c.options.image_scale_max = 1e300;
                         }});
    // Patterns that look like directory parts, absolute paths, broken braces, a very wide field
    // and repeated placeholders.
    for (const char* name : {"..", ".", "../{camera}_{frame}_{field}", "/tmp/x{camera}", "{camera:099}",
                             "{camera", "a}{b", "{frame}{frame}{frame}"})
        v.push_back({"file name pattern", [name](Call& c) {
                         c.with_dir = true;
                         c.options.save_strategy = MAVOK_SAVE_FILES;
                         c.name_format = name;
                     }});
    return v;
}

// Names that look like paths stay file names inside the output directory.
TEST(RasterRobustness, FilesLandInsideTheOutputDirectoryWhateverThePattern) {
    // An empty pattern keeps the default name format, because run only replaces the pattern when
    // the string is non-empty.
    for (const char* pattern : {"..", ".", "{camera}..{frame}", ".{field}", ""}) {
        SCOPED_TRACE(pattern);
        Call c;
        c.with_dir = true;
        c.with_output = false;
        c.options.save_strategy = MAVOK_SAVE_FILES;
        c.name_format = pattern;
        ASSERT_EQ(c.run(), 0) << c.error;
        // Each pattern must succeed and write at least one entry into the output directory.
        EXPECT_FALSE(c.written.empty());
    }
}

// Runs each case on a fresh Call with the library's drivers, then again with the paint drivers
// when the case asks for it.
void runCases(const std::vector<Case>& cases) {
    for (const Case& k : cases)
        for (const bool paint : {false, true}) {
            if (paint && !k.paint_too) continue;
            SCOPED_TRACE(std::string(k.name) + (paint ? ", paint drivers" : ""));
            Call c;
            c.paint = paint;
            k.change(c);
            c.run();
        }
}

TEST(RasterRobustness, OddCameraFieldsEndCleanly) { runCases(cameraCases()); }
TEST(RasterRobustness, OddOptionsEndCleanly) { runCases(optionCases()); }
TEST(RasterRobustness, OddMeshesEndCleanly) { runCases(meshCases()); }
TEST(RasterRobustness, OddOutputsEndCleanly) { runCases(outputCases()); }

// ---------------------------------------------------------------------------
// Many fields at once
// ---------------------------------------------------------------------------

template <class T>
T pick(std::mt19937_64& rng, std::initializer_list<T> values) {
    // Picks one listed value uniformly. Listing a value twice doubles its weight.
    return values.begin()[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng)];
}

// uniform_real_distribution gives values in [0, 1), so p = 0 never fires and p = 1 always does.
bool chance(std::mt19937_64& rng, double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

// Odd values now and then (each call draws how often), ordinary ones mostly.
struct Oddness {
    // A reference to the sweep's engine, so every draw continues one sequence and a run can be
    // repeated exactly.
    std::mt19937_64& rng;
    double p;

    double operator()(double usual) const {
        // With probability p, a value from the odd list replaces the usual one. The list includes
        // the negated usual value.
        return !chance(rng, p) ? usual : pick(rng, {0.0, -usual, kNaN, kInf, -kInf, 1e300, 1e-300});
    }
};

void randomCamera(std::mt19937_64& rng, const Oddness& oddOr, CameraInput& cam) {
    // A camera is marked huge in 5% of draws. It then gets a sub-sampling of 65535 or 2^32 - 1 and
    // 0 or 1 pixels per side.
    const bool huge = chance(rng, 0.05);
    cam = smallCamera(pick<std::uint32_t>(rng, {0, 1, 2, 5, 17, 33, 64}), pick<std::uint32_t>(rng, {0, 1, 3, 20, 64}),
                      huge ? pick<std::uint32_t>(rng, {65535, 0xFFFFFFFFu}) : pick<std::uint32_t>(rng, {0, 1, 2, 3, 4}));
    if (huge) cam.pixels_x = cam.pixels_y = pick<std::uint32_t>(rng, {0, 1});
    cam.pixel_size_x_m = oddOr(5e-6);
    cam.pixel_size_y_m = oddOr(5e-6);
    cam.focal_length_m = oddOr(0.05);
    cam.pos_x_m = oddOr(1e-4);
    // One camera in ten sits behind, at, or just above the plate plane.
    cam.pos_z_m = chance(rng, 0.1) ? pick(rng, {-1.0, 0.0, 1e-9}) : oddOr(1.0);
    cam.rot_alpha_z = oddOr(0.1);
    cam.rot_beta_y = oddOr(2e-4);
    cam.rot_gamma_x = oddOr(-1e-4);
    // One camera in ten puts its region of interest at its own height.
    cam.roi_cent_z_m = chance(rng, 0.1) ? cam.pos_z_m : 0.0;
    // Seven cameras in ten keep no distortion. The rest pick one of models 1 to 5.
    cam.distortion_model = chance(rng, 0.7) ? 0 : pick(rng, {1, 2, 3, 4, 5});
    const double k = oddOr(0.05);
    cam.k1 = k;
    cam.k2 = -k;
    cam.k4 = k * 2;
    cam.p1 = oddOr(1e-3);
    cam.poly_order = pick(rng, {0, 1, 2, 3});
    cam.poly_has_forward = chance(rng, 0.5);
    // The inverse map is set whenever there is no forward map, so every camera has at least one of
    // the two.
    cam.poly_has_inv = !cam.poly_has_forward || chance(rng, 0.5);
    for (int i = 0; i < 10; ++i) {
        cam.poly_forward_u[i] = cam.poly_inv_u[i] = i == 1 ? 1 : oddOr(1e-3);
        cam.poly_forward_v[i] = cam.poly_inv_v[i] = i == 2 ? 1 : oddOr(-1e-3);
    }
    cam.psf_type = pick(rng, {0, 0, 1, 2});
    cam.psf_sigma_x = oddOr(0.6);
    cam.psf_sigma_y = oddOr(0.9);
    cam.psf_angle = oddOr(0.4);
    // The PSF radius comes from its own lists instead of oddOr, using the same odd rate p.
    cam.psf_radius = !chance(rng, oddOr.p) ? pick(rng, {0.0, 0.5, 1.5, 3.0}) : pick(rng, {kNaN, -1.0, 1e9, kInf});
    cam.psf_separable = pick(rng, {0, 1});
    cam.coord_sys = pick(rng, {0, 1});
    cam.subpx_center_map = pick(rng, {0, 1, 2});
    // 65535 sub-samples are fine, but checking all 2^32 centres of one pixel
    // up front takes minutes.
    if (cam.sub_sample == 65535) cam.subpx_center_map = MAVOK_CENTER_MAP_UNCHECKED;
}

// Each option is drawn independently. Repeated entries weight the picks: the per-field image mode
// gets four chances in six.
void randomOptions(std::mt19937_64& rng, const Oddness& oddOr, RenderOptionsInput& o) {
    o.render_mode = pick(rng, {0, 1});
    o.total_threads = pick<std::uint16_t>(rng, {0, 1, 2, 3, 16});
    o.frame_batch_size = pick<std::uint16_t>(rng, {0, 1, 3, 65535});
    o.geom_jobs_in_flight = pick<std::uint16_t>(rng, {0, 1, 4, 65535});
    o.geom_workers_per_job = pick<std::uint16_t>(rng, {0, 1, 3, 65535});
    o.geometry_scheduling_mode = pick(rng, {0, 1, 2});
    o.raster_workers_per_job = pick<std::uint16_t>(rng, {0, 1, 2, 65535});
    o.save_strategy = pick(rng, {0, 1, 1, 2, 3});
    o.image_mode = pick(rng, {0, 1, 2, 2, 2, 2});
    o.hull_mode = pick(rng, {0, 1, 2});
    o.newton_seed_mode = pick(rng, {0, 1});
    o.newton_seed_reuse = pick(rng, {0, 1});
    o.report_mode = pick(rng, {0, 0, 0, 1, 2});
    o.buffer_mode = pick(rng, {0, 0, 0, 1, 2});
    // Each of the nine tile and global sizes is 0 four times in ten, which exercises the defaults
    // as often as explicit values.
    const auto size = [&rng] { return pick<std::uint16_t>(rng, {0, 0, 0, 0, 1, 2, 3, 7, 64, 300}); };
    o.tile_size_min = size();
    o.tile_size_max = size();
    o.tile_size_override = size();
    o.global_subpx_tile_size_min = size();
    o.global_subpx_tile_size_max = size();
    o.global_subpx_tile_size_override = size();
    o.global_subpx_stripe_size_min = size();
    o.global_subpx_stripe_size_max = size();
    o.global_subpx_stripe_size_override = size();
    o.background_value = oddOr(0.125);
    o.async_save = chance(rng, 0.5);
    o.save_frame_buff_count = pick<std::uint64_t>(rng, {0, 1, 2, 5});
    o.image_format = pick(rng, {0, 1, 2, 3, 4});
    o.image_bits = pick(rng, {0, 8, 16, 12, 7});
    o.image_scale_strategy = pick(rng, {0, 1, 2, 3});
    o.image_scale_min = oddOr(0.0);
    o.image_scale_max = oddOr(1.0);
    for (std::uint8_t& f : o.diag_flags) f = chance(rng, 0.3);
}

void randomMeshes(std::mt19937_64& rng, const Oddness& oddOr, Call& c) {
    const int tags[] = {MAVOK_SHADER_NODAL_FIELD, MAVOK_SHADER_FUNC_1CH, MAVOK_SHADER_NODAL_RGB, MAVOK_SHADER_FUNC_RGB,
                        MAVOK_SHADER_TEXTURE_1CH};
    // Shuffling before resizing means the kept meshes are a random subset of the six element
    // types. In 5% of calls none are kept.
    std::shuffle(c.meshes.begin(), c.meshes.end(), rng);
    c.meshes.resize(chance(rng, 0.05) ? 0 : std::uniform_int_distribution<std::size_t>(1, c.meshes.size())(rng));
    for (MeshInput& m : c.meshes) {
        // One mesh in ten gets the one-channel texture shader. The rest pick evenly among the two
        // nodal and the two function shaders.
        c.set.setShader(m, chance(rng, 0.1) ? MAVOK_SHADER_TEXTURE_1CH : pick(rng, {tags[0], tags[1], tags[2], tags[3]}));
        m.disp_frames = pick<std::uint64_t>(rng, {0, 1, 2, 2});
        m.nodal_field.frames = pick<std::uint64_t>(rng, {1, 2});
        m.func_builtin = pick(rng, {0, 1, 2, 3, 4, 5, 6, 7, 8});
        m.func_coord_mode = pick(rng, {0, 1, 2, 3});
        m.func_params.gain = oddOr(1.0);
        m.func_params.scale_u = oddOr(1.0);
        m.scale_strategy = pick(rng, {0, 1, 2, 3});
        m.scale_min = oddOr(0.1);
        m.scale_max = oddOr(0.9);
        m.scale_over = chance(rng, 0.5);
        m.normal_type = pick(rng, {0, 1, 2});
    }
    // Individual coordinates, field values and displacements are corrupted at a tenth of the
    // call's odd rate.
    for (Plate& p : c.set.plates)
        for (double& x : p.coords)
            if (chance(rng, oddOr.p * 0.1)) x = pick(rng, {kNaN, kInf, 1e300, 1.0});
    for (auto& f : c.set.field)
        for (double& x : f)
            if (chance(rng, oddOr.p * 0.1)) x = pick(rng, {kNaN, -kInf, 1e300});
    for (auto& d : c.set.disp)
        for (double& x : d)
            if (chance(rng, oddOr.p * 0.1)) x = pick(rng, {kNaN, 1e300});
}

TEST(RasterRobustness, ManyOddFieldsAtOnceEndCleanly) {
    std::mt19937_64 rng(20240613);
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE("sweep call " + std::to_string(i));
        Call c;
        // Each call draws its own odd rate. A rate of 0 gives a call whose values all come from
        // the ordinary lists.
        const Oddness odd{rng, pick(rng, {0.0, 0.02, 0.1, 0.3})};
        randomOptions(rng, odd, c.options);
        // 5% of calls have no cameras. The rest have one to three, each drawn independently.
        c.cameras.resize(chance(rng, 0.05) ? 0 : std::uniform_int_distribution<std::size_t>(1, 3)(rng));
        for (CameraInput& cam : c.cameras) randomCamera(rng, odd, cam);
        randomMeshes(rng, odd, c);
        c.with_output = chance(rng, 0.8);
        c.with_dir = chance(rng, 0.3);
        // Four calls in ten use the paint drivers.
        c.paint = chance(rng, 0.4);
        c.run();
    }
}

}  // namespace
}  // namespace mavok::test
