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
/* Camera files and camera placement                                         */
/* ------------------------------------------------------------------------ */

/* A caller's point array: rows points of (x, y, z), row-major, metres. */
typedef struct CoordArray {
    const double* data;
    size_t rows;
    size_t cols; /* must be 3 */
} CoordArray;

/* Pixel counts of a camera, passed by value. */
typedef struct PixelCounts {
    uint32_t x;
    uint32_t y;
} PixelCounts;

/* FitMode: how the framing exports pick one distance from the two image
 * axes. Any other value fails with OptionUnsupported. */
enum {
    MAVOK_FIT_BOTH = 0,    /* the larger distance: both axes fit in the view */
    MAVOK_FIT_TIGHTER = 1, /* the smaller: the tighter axis fills the view */
    MAVOK_FIT_WIDTH = 2,   /* the distance of the camera's x axis (width) */
    MAVOK_FIT_HEIGHT = 3   /* the distance of the camera's y axis (height) */
};

/* Camera files are "key,value" text lines; a camera's pose is held in the
 * OpenGL convention whatever coord_sys says, and a file of coord_sys 1 stores
 * it as OpenCV extrinsics. Files are written under a temporary name in the
 * same directory and renamed into place, so a failed save leaves any earlier
 * file of that name as it was. Every pointer argument below must be non-NULL
 * (NullPointer otherwise). */

/* Reads file_name inside the existing directory dir_path into *camera
 * (written only on success). The point-spread function comes back as
 * pixel_box and the sub-pixel centre map mode as 1. */
MAVOK_API int mavokLoadCamera(const char* dir_path, const char* file_name, CameraInput* camera);

/* Writes *camera as file_name inside dir_path, making that one directory
 * level when it is missing (its parent must exist). camera_idx is written
 * on the file's camera_idx line only. */
MAVOK_API int mavokSaveCamera(const char* dir_path, const char* file_name, size_t camera_idx,
                              const CameraInput* camera);

/* Writes a stereo pair: the camera files "cam0_data<tag>.csv" and
 * "cam1_data<tag>.csv" and the pair file file_name, where <tag> is the part
 * of a file_name "stereo_data<tag>xxxx" between the prefix and its last four
 * bytes (empty for other names). A camera file name over 64 bytes fails with
 * NoSpaceLeft, one holding a comma, a line break or '/' with BadPathName,
 * and so does a pair file name equal to one of the camera file names; all
 * before anything is written. */
MAVOK_API int mavokSaveStereoPair(const char* dir_path, const char* file_name, const CameraInput* camera0,
                                  const CameraInput* camera1);

/* Reads a pair file and the two camera files it names (relative to
 * dir_path); both records are written only when the whole load succeeds.
 * A pair file never reads outside dir_path: a camera file name that is
 * empty, "." or "..", or holds '/' or a zero byte, fails with BadPathName
 * before either camera file is opened. */
MAVOK_API int mavokLoadStereoPair(const char* dir_path, const char* file_name, CameraInput* camera0,
                                  CameraInput* camera1);

/* Places a camera at `distance` from target[3] in the direction of azimuth
 * (radians, from +x towards +y) and elevation (towards +z), looking at the
 * target: pos[3] receives the position, rot[3] the Z-Y-X angles. */
MAVOK_API int mavokPosOrbitCam(const double* target, double azimuth, double elevation, double distance,
                               double* pos, double* rot);

/* Two orbit cameras at the target's height, azimuths centre_azimuth -/+
 * stereo_angle / 2. */
MAVOK_API int mavokPosStereoPair(const double* target, double distance, double stereo_angle,
                                 double centre_azimuth, double* pos0, double* rot0, double* pos1,
                                 double* rot1);

/* 1 / x: converts fov_scale to the fraction of the view the framed extent
 * covers, and back. One function under two names; it never touches the
 * last-error text. */
MAVOK_API double mavokFovScaleToCoverage(double x);
MAVOK_API double mavokCoverageToFovScale(double x);

/* Framing: the position (pos[3]) at which a camera of the given pixel
 * counts, pixel_size[2] (x, y), focal_length and Z-Y-X angles rot[3] sees
 * the points' extent times fov_scale just fill its view, moved back along
 * its optical axis from the points' bounding-box centre (or from target[3]).
 * fit_mode is a MAVOK_FIT_ value. The bounding-box exports fail with
 * ZeroCoordinateCount when there is no point at all; the target exports then
 * return the target. The mesh exports use the undeformed node coordinates of
 * every mesh, which must convert as for mavokRaster. */
/* The camera of every framing export must have a field of view: a pixel
 * count of 0 fails with InvalidCameraPixels, a pixel size or a focal length
 * that is not finite and positive with InvalidCameraPixelSize or
 * InvalidCameraFocalLength, and a fov_scale that is not finite and positive
 * with InvalidCameraRoi (such a scale would put the camera on or behind the
 * framed centre). A position that is not finite although rot, target and
 * every point are finite (the distance overflowed) fails with Overflow. On
 * failure pos is not written. */
MAVOK_API int mavokPosFrameCoords(const CoordArray* coords, PixelCounts pixels, const double* pixel_size,
                                  double focal_length, const double* rot, double fov_scale, int32_t fit_mode,
                                  double* pos);
MAVOK_API int mavokPosFillFrameFromRot(const CoordArray* coords, PixelCounts pixels, const double* pixel_size,
                                       double focal_length, const double* rot, double fov_scale, double* pos);
MAVOK_API int mavokPosFrameCoordsTarg(const CoordArray* coords, const double* target, PixelCounts pixels,
                                      const double* pixel_size, double focal_length, const double* rot,
                                      double fov_scale, int32_t fit_mode, double* pos);

MAVOK_API int mavokPosFrameMeshes(const MeshInput* meshes, size_t n_meshes, PixelCounts pixels,
                                  const double* pixel_size, double focal_length, const double* rot, double fov_scale,
                                  int32_t fit_mode, double* pos);
MAVOK_API int mavokPosFillFrameFromRotOverMeshes(const MeshInput* meshes, size_t n_meshes, PixelCounts pixels,
                                                 const double* pixel_size, double focal_length, const double* rot,
                                                 double fov_scale, double* pos);
MAVOK_API int mavokPosFrameMeshesTarg(const MeshInput* meshes, size_t n_meshes, const double* target,
                                      PixelCounts pixels, const double* pixel_size, double focal_length,
                                      const double* rot, double fov_scale, int32_t fit_mode, double* pos);

/* The bounding-box centre of the points (or of all mesh nodes), out[3]. A
 * centre that is not finite although every point is fails with Overflow. */
MAVOK_API int mavokRoiCentFromCoords(const CoordArray* coords, double* out);
MAVOK_API int mavokRoiCentOverMeshes(const MeshInput* meshes, size_t n_meshes, double* out);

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
