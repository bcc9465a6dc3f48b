/* The frame a user's first program renders, in the common part of C11 and
 * C++17: a 4 mm square plate of one Quad4 element shaded by a constant
 * function, seen by a camera placed with the library's orbit placement,
 * rendered into an array. Returns 0 when the plate's centre shows the
 * shader's value and a corner the background. */
#ifndef ONE_FRAME_H
#define ONE_FRAME_H

#include <mavok.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int oneFrameFailed(const char* what) {
    char text[128];
    mavokGetLastError(text, sizeof text);
    fprintf(stderr, "%s failed: %s\n", what, text);
    return 1;
}

static int renderOneFrame(const char* language) {
    /* Corners counter-clockwise seen from +x, where the camera is: the
     * plate's front faces the camera. */
    static const double coords[12] = {0, -0.002, 0.002, 0, -0.002, -0.002, 0, 0.002, -0.002, 0, 0.002, 0.002};
    static const uint64_t connectivity[4] = {0, 1, 2, 3};
    MeshInput mesh;
    memset(&mesh, 0, sizeof mesh);
    mesh.element_type = MAVOK_ELEM_QUAD4;
    mesh.coords = coords;
    mesh.node_count = 4;
    mesh.coord_cols = 3;
    mesh.connectivity = connectivity;
    mesh.element_count = 1;
    mesh.nodes_per_element = 4;
    mesh.shader_tag = MAVOK_SHADER_FUNC_1CH;
    mesh.func_builtin = MAVOK_FUNC_CONSTANT;
    mesh.func_coord_mode = MAVOK_FUNC_COORD_UNDEFORMED;
    mesh.func_params.scale_u = 1;
    mesh.func_params.scale_v = 1;
    mesh.func_params.gain = 1;
    mesh.func_params.constant.gray = 0.75;
    mesh.bit_depth = MAVOK_BIT_DEPTH_NOT_SET;

    const double target[3] = {0, 0, 0};
    double pos[3], rot[3];
    if (mavokPosOrbitCam(target, 0.0, 0.0, 1.0, pos, rot) != 0) return oneFrameFailed("mavokPosOrbitCam");
    CameraInput camera;
    memset(&camera, 0, sizeof camera);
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

    RenderOptionsInput options;
    memset(&options, 0, sizeof options);
    options.validate_input_mode = MAVOK_VALIDATE_RENDER_AND_DATA;
    options.save_strategy = MAVOK_SAVE_ARRAY;
    options.background_value = 0.25;

    OutputDims dims;
    if (mavokCalcOutputDimsScene(&mesh, 1, &camera, 1, &options, &dims) != 0)
        return oneFrameFailed("mavokCalcOutputDimsScene");
    const size_t n = (size_t)(dims.n_cameras * dims.n_frames * dims.channels * dims.height * dims.width);
    double* image = (double*)malloc(n * sizeof *image);
    if (image == NULL) return 1;
    OutputBufferDesc output;
    output.data = image;
    output.dims[0] = dims.n_cameras;
    output.dims[1] = dims.n_frames;
    output.dims[2] = dims.channels;
    output.dims[3] = dims.height;
    output.dims[4] = dims.width;
    if (mavokRaster(&mesh, 1, &camera, 1, &options, NULL, &output) != 0) {
        free(image);
        return oneFrameFailed("mavokRaster");
    }

    const double centre = image[24 * 64 + 32], corner = image[0];
    printf("c_mavok %d.%d.%d from %s: %llux%llu frame, centre %g, corner %g\n", MAVOK_VERSION_MAJOR,
           MAVOK_VERSION_MINOR, MAVOK_VERSION_PATCH, language, (unsigned long long)dims.width,
           (unsigned long long)dims.height, centre, corner);
    free(image);
    return centre == 0.75 && corner == 0.25 ? 0 : 1;
}

#endif
