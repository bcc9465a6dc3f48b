/*
 * c_mavok: synthetic camera images of deformed finite-element meshes.
 *
 * Plain C interface. Every export that can fail returns 0 on success and 1 on
 * failure and leaves the name of the error (for example "NullPointer") in a
 * process-wide last-error text that mavokGetLastError copies out.
 *
 * The records below have fixed layouts on 64-bit little-endian targets with
 * natural alignment; every size and offset is checked at compile time.
 * Units are metres and radians; pixel x grows to the right, y downwards.
 */
#ifndef MAVOK_H
#define MAVOK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(MAVOK_BUILDING_LIBRARY)
#    define MAVOK_API __declspec(dllexport)
#  else
#    define MAVOK_API __declspec(dllimport)
#  endif
#else
#  define MAVOK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Enumerations (32-bit signed on the wire)                                  */
/* ------------------------------------------------------------------------ */

/* ElementType: nodes per element 3, 3, 6, -, 4, 8, 9. Value 3 is rejected. */
enum {
    MAVOK_ELEM_TRI3 = 0,
    MAVOK_ELEM_TRI3_OPT = 1,
    MAVOK_ELEM_TRI6 = 2,
    MAVOK_ELEM_QUAD4 = 4,
    MAVOK_ELEM_QUAD8 = 5,
    MAVOK_ELEM_QUAD9 = 6
};

/* ShaderTag */
enum {
    MAVOK_SHADER_TEXTURE_1CH = 0,
    MAVOK_SHADER_TEXTURE_RGB = 1,
    MAVOK_SHADER_NODAL_FIELD = 2,
    MAVOK_SHADER_FUNC_1CH = 3,
    MAVOK_SHADER_FUNC_RGB = 4,
    MAVOK_SHADER_NODAL_RGB = 5
};

/* ------------------------------------------------------------------------ */
/* Function-shader parameter blocks (all f64)                                */
/* ------------------------------------------------------------------------ */

typedef struct MavokFuncColour3 {
    double c, cu, cv;
} MavokFuncColour3;

typedef struct MavokFuncColour6 {
    double c, cu, cv, cuu, cuv, cvv;
} MavokFuncColour6;

typedef struct FuncConstantParams {
    double gray, r, g, b;
} FuncConstantParams;

typedef struct FuncLinearParams {
    MavokFuncColour3 gray, r, g, b;
} FuncLinearParams;

typedef struct FuncQuadraticParams {
    MavokFuncColour6 gray, r, g, b;
} FuncQuadraticParams;

typedef struct FuncSineParams {
    double gray_freq_u, gray_freq_v;
    double freq_r, freq_g, freq_b;
    double gray_offset, gray_amp_sin, gray_amp_cos;
    double offset_r, offset_g, offset_b;
    double amp_r, amp_g, amp_b;
} FuncSineParams;

typedef struct FuncCheckerParams {
    double gray_even, gray_odd;
} FuncCheckerParams;

typedef struct FuncSoftCellsParams {
    double cells;
} FuncSoftCellsParams;

typedef struct MavokFuncRamp {
    double c, cw;
} MavokFuncRamp;

typedef struct FuncNormalRampParams {
    MavokFuncRamp gray, r, g, b;
} FuncNormalRampParams;

typedef struct FuncCosGridParams {
    double base, amp, period_u, period_v, phase_u, phase_v;
} FuncCosGridParams;

/* The 616-byte function-shader block inside MeshInput. */
typedef struct MavokFuncParams {
    double scale_u, scale_v, offset_u, offset_v, gain, bias;
    FuncConstantParams constant;      /* builtin 0 */
    FuncLinearParams linear;          /* builtin 1 */
    FuncQuadraticParams quadratic;    /* builtin 2 */
    FuncSineParams sine;              /* builtins 3 and 4 */
    FuncCheckerParams checker;        /* builtin 5 */
    FuncSoftCellsParams soft_cells;   /* builtin 6 */
    FuncNormalRampParams normal_ramp; /* builtin 7 */
    FuncCosGridParams cos_grid;       /* builtin 8 */
} MavokFuncParams;

/* ------------------------------------------------------------------------ */
/* Caller arrays inside MeshInput                                            */
/* ------------------------------------------------------------------------ */

typedef struct MavokTextureF64 {
    const double* data;
    uint64_t channels, height, width;
} MavokTextureF64;

typedef struct MavokTextureU8 {
    const uint8_t* data;
    uint64_t channels, height, width;
} MavokTextureU8;

typedef struct MavokTextureU16 {
    const uint16_t* data;
    uint64_t channels, height, width;
} MavokTextureU16;

typedef struct MavokNodalField {
    const double* data; /* frames x nodes x fields, row-major */
    uint64_t frames, nodes, fields;
} MavokNodalField;

/* ------------------------------------------------------------------------ */
/* MeshInput (960 bytes)                                                     */
/* ------------------------------------------------------------------------ */

typedef struct MeshInput {
    int32_t element_type;
    uint8_t _pad0[4];
    const double* coords; /* node_count x coord_cols (3) */
    uint64_t node_count;
    uint64_t coord_cols;
    const uint64_t* connectivity; /* element_count x nodes_per_element */
    uint64_t element_count;
    uint64_t nodes_per_element;
    const double* displacements; /* disp_frames x disp_nodes x disp_comps */
    uint64_t disp_frames;
    uint64_t disp_nodes;
    uint64_t disp_comps;
    int32_t shader_tag;
    uint8_t _pad1[4];
    const double* uvs; /* uv_rows x uv_cols (2) */
    uint64_t uv_rows;
    uint64_t uv_cols;
    MavokTextureF64 texture_f64;
    MavokTextureU8 texture_u8;
    MavokTextureU16 texture_u16;
    int32_t texture_storage; /* 0 u8, 1 u16, 2 f64 */
    int32_t tex_sample;      /* filter 0 to 7 */
    int32_t tex_sample_mode; /* 0 exact, 1 one table row, 2 two rows interpolated */
    int32_t bit_depth;       /* negative: not set */
    int32_t scale_strategy;
    uint8_t _pad2[4];
    double scale_min;
    double scale_max;
    MavokNodalField nodal_field;
    int32_t scale_over;
    int32_t func_builtin;
    int32_t func_coord_mode;
    uint8_t _pad3[4];
    MavokFuncParams func_params;
    uint8_t _reserved[32];
    int32_t normal_type; /* 0 none, 1 per element, 2 smooth nodal */
    uint8_t _pad4[4];
} MeshInput;

/* ------------------------------------------------------------------------ */
/* CameraInput (568 bytes)                                                   */
/* ------------------------------------------------------------------------ */

typedef struct CameraInput {
    uint32_t pixels_x;
    uint32_t pixels_y;
    double pixel_size_x_m;
    double pixel_size_y_m;
    double pos_x_m, pos_y_m, pos_z_m;
    double rot_alpha_z, rot_beta_y, rot_gamma_x; /* R = Rz(alpha) Ry(beta) Rx(gamma) */
    double roi_cent_x_m, roi_cent_y_m, roi_cent_z_m;
    double focal_length_m;
    uint32_t sub_sample;
    uint8_t _pad0[4];
    int32_t distortion_model; /* 0 none ... 5 brown_conrady_ext_polynomial */
    uint8_t _pad1[4];
    double k1, k2, k3, k4, k5, k6, p1, p2;
    int32_t poly_order; /* 0 selects 2 */
    uint8_t poly_has_forward;
    uint8_t poly_has_inv;
    uint8_t _pad2[2];
    double poly_forward_u[10];
    double poly_forward_v[10];
    double poly_inv_u[10];
    double poly_inv_v[10];
    int32_t psf_type; /* 0 pixel_box, 1 gaussian, 2 anisotropic_gaussian */
    uint8_t _pad3[4];
    double psf_sigma_x;
    double psf_sigma_y;
    double psf_angle;
    double psf_radius;
    int32_t psf_separable;
    uint8_t _pad4[4];
    int32_t coord_sys;        /* 0 opengl, 1 opencv */
    int32_t subpx_center_map; /* 0 to 2 */
} CameraInput;

/* ------------------------------------------------------------------------ */
/* RenderOptionsInput (152 bytes); a zero count or size selects the default  */
/* ------------------------------------------------------------------------ */

typedef struct RenderOptionsInput {
    int32_t render_mode;
    uint16_t total_threads;
    uint16_t frame_batch_size;
    uint16_t geom_jobs_in_flight;
    uint16_t geom_workers_per_job;
    int32_t geometry_scheduling_mode;
    uint16_t raster_workers_per_job;
    uint8_t _unused0[2];
    int32_t save_strategy;
    int32_t image_mode;
    int32_t hull_mode;
    int32_t newton_seed_mode;
    int32_t newton_seed_reuse;
    int32_t validate_input_mode;
    int32_t report_mode;
    uint16_t tile_size_min;
    uint16_t tile_size_max;
    uint8_t _pad0[4];
    double background_value;
    uint8_t async_save;
    uint8_t _pad1;
    uint16_t tile_size_override;
    uint16_t global_subpx_tile_size_min;
    uint16_t global_subpx_tile_size_max;
    uint16_t global_subpx_tile_size_override;
    uint16_t global_subpx_stripe_size_min;
    uint16_t global_subpx_stripe_size_max;
    uint16_t global_subpx_stripe_size_override;
    uint64_t save_frame_buff_count;
    int32_t image_format;
    int32_t image_bits; /* only the low 8 bits are used */
    int32_t image_scale_strategy;
    uint8_t _pad2[4];
    double image_scale_min;
    double image_scale_max;
    uint8_t diag_flags[13];
    uint8_t _pad3[3];
    int32_t buffer_mode; /* 0 tile_local, 1 global_subpx_full, 2 global_subpx_stripe */
    uint8_t _pad4[4];
    const char* output_name_format; /* NULL: "cam{camera}_frame{frame}_field{field}" */
} RenderOptionsInput;

/* ------------------------------------------------------------------------ */
/* Output array and its dimensions                                           */
/* ------------------------------------------------------------------------ */

/* The caller's output array, dense and row-major:
 * [camera][frame][channel][row][column]. */
typedef struct OutputBufferDesc {
    double* data;
    uint64_t dims[5]; /* cameras, frames, channels, height, width */
} OutputBufferDesc;

typedef struct OutputDims {
    uint64_t n_cameras;
    uint64_t n_frames;
    uint64_t channels;
    uint64_t height;
    uint64_t width;
} OutputDims;

/* ------------------------------------------------------------------------ */
/* Exports                                                                   */
/* ------------------------------------------------------------------------ */

/* Copies the name of the last error (empty after a successful call) into
 * dest, cut to capacity - 1 bytes and zero-terminated. Returns the number of
 * bytes copied before the terminating zero. A NULL dest or a capacity of 0
 * writes nothing and returns 0. Neither clears nor sets the text. */
MAVOK_API size_t mavokGetLastError(char* dest, size_t capacity);

/* ------------------------------------------------------------------------ */
/* Scene queries                                                             */
/* ------------------------------------------------------------------------ */

/* The five dimensions of the output array that mavokRaster fills for these
 * meshes, cameras and options: cameras, the largest frame count of the
 * meshes (at least 1), channels after the options' image mode, the largest
 * pixels_y and the largest pixels_x. Every record must convert; no render
 * validation runs. Fails with NullPointer for a NULL options or out, NoMeshes
 * or NoCameras for an empty scene, UnsuppedImageModeFieldCount when the
 * image mode cannot show the meshes' field count. out is written only on
 * success. */
MAVOK_API int mavokCalcOutputDimsScene(const MeshInput* meshes, size_t n_meshes, const CameraInput* cameras,
                                       size_t n_cameras, const RenderOptionsInput* options, OutputDims* out);

/* The object-space length one pixel of the camera covers at the world point
 * (x, y, z): the mean of the x and y pixel footprints at the point's depth
 * along the optical axis, in metres. A camera whose coord_sys is 1 holds
 * OpenCV extrinsics and is converted first. Fails with NullPointer for a NULL
 * argument or with the camera's conversion error; out is written only on
 * success. */
MAVOK_API int mavokCalcPixelResolution(const CameraInput* camera, const double* point, double* out);

/* ------------------------------------------------------------------------ */
/* Rendering                                                                 */
/* ------------------------------------------------------------------------ */

/* Renders every frame of the meshes as seen by every camera. Frames go into
 * the output array (save strategies 1 and 2; [camera][frame][channel][row]
 * [column], a camera smaller than the array sits in the top-left corner of
 * its block with the background around it) and/or into image files inside
 * output_dir, which is created when missing (NULL: no files). With report
 * modes 1 and 2 a run summary is printed on standard output.
 * Returns 0 on success, 1 on failure with the error's name left for
 * mavokGetLastError. */
MAVOK_API int mavokRaster(const MeshInput* meshes, uint64_t mesh_count, const CameraInput* cameras,
                          uint64_t camera_count, const RenderOptionsInput* options, const char* output_dir,
                          const OutputBufferDesc* output);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* MAVOK_H */
