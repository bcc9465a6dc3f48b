// The same first frame from C++17: the plate of render_frame.c, the output
// array a std::vector.
#include <mavok.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#if defined(EXPECT_VERSION_MAJOR)
// This check is compiled only when the build defines EXPECT_VERSION_MAJOR, MINOR and PATCH. Any
// mismatch with the header stops compilation.
static_assert(MAVOK_VERSION_MAJOR == EXPECT_VERSION_MAJOR && MAVOK_VERSION_MINOR == EXPECT_VERSION_MINOR &&
                  MAVOK_VERSION_PATCH == EXPECT_VERSION_PATCH,
              "the header's version is the package's");
#endif

namespace {

int fail(const char* what) {
    // The buffer is value-initialised to zeros, and its size is passed along with it.
    std::array<char, 128> text{};
    mavokGetLastError(text.data(), text.size());
    std::fprintf(stderr, "%s failed: %s\n", what, text.data());
    return 1;
}

}  // namespace

int main() {
    // There are four nodes of (x, y, z). All lie at x = 0, with y and z at ±2 mm, so the plate is
    // a 4 mm square.
    const std::vector<double> coords = {0, -0.002, 0.002, 0, -0.002, -0.002, 0, 0.002, -0.002, 0, 0.002, 0.002};
    const std::vector<std::uint64_t> connectivity = {0, 1, 2, 3};
    // The empty braces zero every field that is not set below.
    MeshInput mesh{};
    mesh.element_type = MAVOK_ELEM_QUAD4;
    mesh.coords = coords.data();
    mesh.node_count = 4;
    mesh.coord_cols = 3;
    mesh.connectivity = connectivity.data();
    mesh.element_count = 1;
    mesh.nodes_per_element = 4;
    mesh.shader_tag = MAVOK_SHADER_FUNC_1CH;
    mesh.func_builtin = MAVOK_FUNC_CONSTANT;
    mesh.func_coord_mode = MAVOK_FUNC_COORD_UNDEFORMED;
    mesh.func_params.scale_u = 1;
    mesh.func_params.scale_v = 1;
    mesh.func_params.gain = 1;
    // 0.75 is the value the check at the end expects at the plate's centre.
    mesh.func_params.constant.gray = 0.75;
    mesh.bit_depth = MAVOK_BIT_DEPTH_NOT_SET;

    const double target[3] = {0, 0, 0};
    double pos[3], rot[3];
    // The placement fills pos and rot for a target at the origin. A nonzero return ends the
    // program with the library's last error text.
    if (mavokPosOrbitCam(target, 0.0, 0.0, 1.0, pos, rot) != 0) return fail("mavokPosOrbitCam");
    CameraInput camera{};
    camera.pixels_x = 64;
    camera.pixels_y = 48;
    camera.pixel_size_x_m = 1e-5;
    camera.pixel_size_y_m = 1e-5;
    camera.pos_x_m = pos[0];
    camera.pos_y_m = pos[1];
    camera.pos_z_m = pos[2];
    camera.rot_alpha_z = rot[0];
    camera.rot_beta_y = rot[1];
    camera.rot_gamma_x = rot[2];
    camera.focal_length_m = 0.05;
    camera.sub_sample = 2;

    RenderOptionsInput options{};
    options.validate_input_mode = MAVOK_VALIDATE_RENDER_AND_DATA;
    options.save_strategy = MAVOK_SAVE_ARRAY;
    options.background_value = 0.25;

    OutputDims dims{};
    if (mavokCalcOutputDimsScene(&mesh, 1, &camera, 1, &options, &dims) != 0) return fail("mavokCalcOutputDimsScene");
    // The element count is the product of all five dimensions, in the same order that the buffer
    // description lists them.
    std::vector<double> image(dims.n_cameras * dims.n_frames * dims.channels * dims.height * dims.width);
    const OutputBufferDesc output{image.data(), {dims.n_cameras, dims.n_frames, dims.channels, dims.height, dims.width}};
    if (mavokRaster(&mesh, 1, &camera, 1, &options, nullptr, &output) != 0) return fail("mavokRaster");

    // With a 64 x 48 frame, index 24 * 64 + 32 is row 24, column 32, the centre pixel of the first
    // camera's first frame. Index 0 is a corner pixel, which should show the 0.25 background.
    const double centre = image[24 * 64 + 32], corner = image[0];
    std::printf("c_mavok %d.%d.%d from C++: %llux%llu frame, centre %g, corner %g\n", MAVOK_VERSION_MAJOR,
                MAVOK_VERSION_MINOR, MAVOK_VERSION_PATCH, static_cast<unsigned long long>(dims.width),
                static_cast<unsigned long long>(dims.height), centre, corner);
    // The program exits 0 only when both pixels equal the expected values exactly, and exits 1
    // otherwise.
    return centre == 0.75 && corner == 0.25 ? 0 : 1;
}
