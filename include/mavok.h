/*
 * c_mavok: synthetic camera images of deformed finite-element meshes.
 *
 * Plain C interface. Every export that can fail returns 0 on success and 1 on
 * failure and leaves the name of the error (for example "NullPointer") in
 * the calling thread's last-error text, which mavokGetLastError copies out.
 *
 * The records below have fixed layouts on 64-bit little-endian targets with
 * natural alignment; every size and offset is checked at compile time.
 *
 * Conventions (the README's "Conventions" section says the same):
 * - Units: metres and radians in every record; camera files hold angles in
 *   degrees; point-spread-function sigmas and radii are in pixels.
 * - Pixels: the origin is the top-left corner of the top-left pixel, x grows
 *   to the right and y downwards; pixel (i, j) (column i, row j) spans
 *   [i, i + 1) x [j, j + 1), so its centre is (i + 0.5, j + 0.5), and the
 *   principal point is the image centre (pixels_x / 2, pixels_y / 2).
 * - Output arrays and image files hold row j top to bottom, column i left to
 *   right.
 */
#ifndef MAVOK_H
#define MAVOK_H

#include <stddef.h>
#include <stdint.h>

/* The library's version; the shared library's SONAME carries the major. */
#define MAVOK_VERSION_MAJOR 1
#define MAVOK_VERSION_MINOR 0
#define MAVOK_VERSION_PATCH 0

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

/* Each value below is that of one field; a field outside its listed values
 * fails with the field's Invalid... error. */

/* MeshInput.element_type: nodes per element 3, 3, 6, -, 4, 8, 9. Value 3 is
 * rejected. */
enum {
    MAVOK_ELEM_TRI3 = 0,     /* 3-node triangle */
    MAVOK_ELEM_TRI3_OPT = 1, /* 3-node triangle on a fixed-point path; no lens distortion */
    MAVOK_ELEM_TRI6 = 2,     /* 6-node quadratic triangle */
    MAVOK_ELEM_QUAD4 = 4,    /* 4-node bilinear quadrilateral */
    MAVOK_ELEM_QUAD8 = 5,    /* 8-node serendipity quadrilateral */
    MAVOK_ELEM_QUAD9 = 6     /* 9-node Lagrange quadrilateral */
};

/* MeshInput.shader_tag: how the mesh is coloured. */
enum {
    MAVOK_SHADER_TEXTURE_1CH = 0, /* one-channel texture over the UVs */
    MAVOK_SHADER_TEXTURE_RGB = 1, /* three-channel texture over the UVs */
    MAVOK_SHADER_NODAL_FIELD = 2, /* nodal field, one output field per field (1 to 8) */
    MAVOK_SHADER_FUNC_1CH = 3,    /* builtin function, one channel */
    MAVOK_SHADER_FUNC_RGB = 4,    /* builtin function, red, green, blue */
    MAVOK_SHADER_NODAL_RGB = 5    /* nodal field of 3 fields shown as red, green, blue */
};

/* MeshInput.texture_storage: the texel type, naming the texture record read. */
enum {
    MAVOK_TEXTURE_U8 = 0,  /* texture_u8 */
    MAVOK_TEXTURE_U16 = 1, /* texture_u16 */
    MAVOK_TEXTURE_F64 = 2  /* texture_f64 */
};

/* MeshInput.tex_sample: the texture filter. */
enum {
    MAVOK_TEX_NEAREST = 0,         /* nearest texel */
    MAVOK_TEX_BILINEAR = 1,        /* bilinear, 2 x 2 texels */
    MAVOK_TEX_CATMULL_ROM = 2,     /* Catmull-Rom cubic (B = 0, C = 1/2), 4 x 4 */
    MAVOK_TEX_MITCHELL = 3,        /* Mitchell-Netravali cubic (B = C = 1/3), 4 x 4 */
    MAVOK_TEX_LANCZOS3 = 4,        /* Lanczos-3, 6 x 6 */
    MAVOK_TEX_CUBIC_BSPLINE = 5,   /* cubic B-spline, 4 x 4 */
    MAVOK_TEX_QUINTIC_BSPLINE = 6, /* quintic B-spline, 6 x 6 */
    MAVOK_TEX_LANCZOS2 = 7         /* Lanczos-2, 4 x 4 */
};

/* MeshInput.tex_sample_mode: how the filter weights are found. The table
 * modes are refused with MAVOK_TEX_NEAREST and MAVOK_TEX_BILINEAR. */
enum {
    MAVOK_TEX_WEIGHTS_EXACT = 0,     /* computed from the kernel */
    MAVOK_TEX_WEIGHTS_TABLE = 1,     /* one row of a 1024-row table */
    MAVOK_TEX_WEIGHTS_TABLE_LERP = 2 /* two table rows interpolated */
};

/* MeshInput.bit_depth: any negative value means not set; a set depth must be
 * 8, 10, 12, 14 or 16 where validation runs. */
#define MAVOK_BIT_DEPTH_NOT_SET (-1)

/* MeshInput.scale_strategy and RenderOptionsInput.image_scale_strategy: how
 * values are scaled. In the image options 3 acts as 1. */
enum {
    MAVOK_SCALE_FIXED = 0,         /* values as they are (range 0 to 1) */
    MAVOK_SCALE_DATA_RANGE = 1,    /* the data's minimum and maximum onto 0 to 1 */
    MAVOK_SCALE_GIVEN_BOUNDS = 2,  /* [scale_min, scale_max] onto 0 to 1 */
    MAVOK_SCALE_DATA_TO_BOUNDS = 3 /* the data's minimum and maximum onto [scale_min, scale_max] in [0, 1] */
};

/* MeshInput.func_builtin: the function of a function shader; its parameters
 * are the MavokFuncParams member of the same name. */
enum {
    MAVOK_FUNC_CONSTANT = 0,    /* constant */
    MAVOK_FUNC_LINEAR = 1,      /* linear in u, v */
    MAVOK_FUNC_QUADRATIC = 2,   /* quadratic in u, v */
    MAVOK_FUNC_SINE = 3,        /* sine in u plus cosine in v (the C runtime's sin, cos) */
    MAVOK_FUNC_SINE_POLY = 4,   /* as MAVOK_FUNC_SINE with the library's own polynomial sine, cosine */
    MAVOK_FUNC_CHECKER = 5,     /* checkerboard of unit cells */
    MAVOK_FUNC_SOFT_CELLS = 6,  /* smooth blobs */
    MAVOK_FUNC_NORMAL_RAMP = 7, /* linear in the z component of the nodal normals */
    MAVOK_FUNC_COS_GRID = 8     /* product of two raised cosines */
};

/* MeshInput.func_coord_mode: the coordinates (u, v) of a function shader. */
enum {
    MAVOK_FUNC_COORD_UV = 0,         /* the mesh's UVs */
    MAVOK_FUNC_COORD_NATURAL = 1,    /* the element's natural coordinates */
    MAVOK_FUNC_COORD_UNDEFORMED = 2, /* undeformed node x and y, metres */
    MAVOK_FUNC_COORD_DEFORMED = 3    /* deformed node x and y, metres (needs displacements) */
};

/* MeshInput.normal_type: the surface normals computed for the mesh. */
enum {
    MAVOK_NORMALS_NONE = 0,        /* no normals */
    MAVOK_NORMALS_PER_ELEMENT = 1, /* one normal per element */
    MAVOK_NORMALS_SMOOTH_NODAL = 2 /* smooth nodal normals, interpolated */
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

/* A texture: channels x height x width texels, row-major (channel planes,
 * then rows, then columns). Texel (c, r), column c and row r, sits at the
 * texture coordinates u = c / (width - 1), v = r / (height - 1): u = 0 is the
 * centre of column 0 and u = 1 that of the last column, row 0 is at v = 0;
 * no half-texel offset, no flip. UVs outside [0, 1] take the edge texels. */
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

/* One mesh. Coordinates and displacements are in metres, world axes.
 * Element nodes go corners first, counter-clockwise as a camera sees the
 * element's front; an element whose corners run clockwise in a camera's
 * image faces away and is culled (not drawn) in that camera. */
typedef struct MeshInput {
    int32_t element_type; /* MAVOK_ELEM_ */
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
    int32_t shader_tag; /* MAVOK_SHADER_ */
    uint8_t _pad1[4];
    const double* uvs; /* uv_rows x uv_cols (2): (u, v) per node; texel (c, r)
                          at u = c / (width - 1), v = r / (height - 1) */
    uint64_t uv_rows;
    uint64_t uv_cols;
    MavokTextureF64 texture_f64;
    MavokTextureU8 texture_u8;
    MavokTextureU16 texture_u16;
    int32_t texture_storage; /* MAVOK_TEXTURE_ */
    int32_t tex_sample;      /* MAVOK_TEX_ filter */
    int32_t tex_sample_mode; /* MAVOK_TEX_WEIGHTS_ */
    int32_t bit_depth;       /* negative (MAVOK_BIT_DEPTH_NOT_SET): not set */
    int32_t scale_strategy;  /* MAVOK_SCALE_ */
    uint8_t _pad2[4];
    double scale_min;
    double scale_max;
    MavokNodalField nodal_field;
    int32_t scale_over; /* 1: nodal fields scaled once over all frames' values */
    int32_t func_builtin;    /* MAVOK_FUNC_ */
    int32_t func_coord_mode; /* MAVOK_FUNC_COORD_ */
    uint8_t _pad3[4];
    MavokFuncParams func_params;
    uint8_t _reserved[32];
    int32_t normal_type; /* MAVOK_NORMALS_ */
    uint8_t _pad4[4];
} MeshInput;

/* ------------------------------------------------------------------------ */
/* CameraInput (568 bytes)                                                   */
/* ------------------------------------------------------------------------ */

/* CameraInput.distortion_model: the lens model, applied in normalised image
 * coordinates x_n = (x_px - pixels_x / 2) * pixel_size_x_m / focal_length_m,
 * y_n likewise (y downwards); the Brown-Conrady models are OpenCV's
 * (k1, k2, p1, p2, k3 and the rational k4, k5, k6). */
enum {
    MAVOK_DIST_NONE = 0,                        /* "none": an ideal pinhole */
    MAVOK_DIST_BROWN_CONRADY = 1,               /* "brown_conrady": k1, k2, k3, p1, p2 */
    MAVOK_DIST_BROWN_CONRADY_EXT = 2,           /* "brown_conrady_ext": k1 to k6 (rational), p1, p2 */
    MAVOK_DIST_POLYNOMIAL = 3,                  /* "polynomial": the forward and/or inverse maps */
    MAVOK_DIST_BROWN_CONRADY_POLYNOMIAL = 4,    /* "brown_conrady_polynomial": model 1, then the maps */
    MAVOK_DIST_BROWN_CONRADY_EXT_POLYNOMIAL = 5 /* "brown_conrady_ext_polynomial": model 2, then the maps */
};

/* CameraInput.psf_type: the point-spread function (sizes in pixels). */
enum {
    MAVOK_PSF_PIXEL_BOX = 0,           /* "pixel_box": the mean over the pixel's sub-pixels */
    MAVOK_PSF_GAUSSIAN = 1,            /* "gaussian": psf_sigma_x, psf_radius, psf_separable */
    MAVOK_PSF_ANISOTROPIC_GAUSSIAN = 2 /* "anisotropic_gaussian": both sigmas, psf_angle, psf_radius */
};

/* CameraInput.coord_sys: the axis convention in which the camera's FILE
 * holds its pose. The record always holds the OpenGL pose, see below. */
enum {
    MAVOK_COORD_SYS_OPENGL = 0, /* "opengl": the file holds the pose as the record does */
    MAVOK_COORD_SYS_OPENCV = 1  /* "opencv": the file holds OpenCV extrinsics */
};

/* CameraInput.subpx_center_map: whether the inversion of the lens
 * distortion at the sample centres is checked before rendering. */
enum {
    MAVOK_CENTER_MAP_CHECK_SUBPIXELS = 0, /* checked up front at every sub-pixel centre */
    MAVOK_CENTER_MAP_UNCHECKED = 1,       /* no check; a view whose inversion fails ends the render */
    MAVOK_CENTER_MAP_CHECK_PIXELS = 2     /* checked at every pixel centre and 4 quarter-pixel points */
};

/* A camera. Pose: (pos_x_m, pos_y_m, pos_z_m) is the camera centre in world
 * coordinates and R = Rz(rot_alpha_z) Ry(rot_beta_y) Rx(rot_gamma_x) (radians)
 * rotates camera axes into world axes: R's columns are the camera's x, y and
 * z axes in world coordinates. The camera looks along its -z axis, its +x
 * axis points right in the image and its +y axis up (OpenGL); depth is
 * measured along -z. mavokRaster and the camera file exports read the pose
 * this way whatever coord_sys says; coord_sys only chooses how a camera file
 * stores it (mavokSaveCamera converts to OpenCV extrinsics for 1 and
 * mavokLoadCamera converts back). mavokCalcPixelResolution alone reads the
 * pose of a record with coord_sys 1 as OpenCV extrinsics (rotation
 * world-to-camera, translation t) and converts it first.
 * Intrinsics in OpenCV terms: fx = focal_length_m / pixel_size_x_m,
 * fy = focal_length_m / pixel_size_y_m, cx = pixels_x / 2 - 0.5,
 * cy = pixels_y / 2 - 0.5 (OpenCV puts pixel centres at integers; the
 * camera file's cx_px, cy_px are pixels_x / 2, pixels_y / 2 in the
 * library's corner-origin pixels). The principal point is always the image
 * centre: there is no field for it, and the camera file's fx_px, fy_px,
 * cx_px, cy_px and other derived lines are never read back. The images carry
 * no sensor noise, lighting or vignetting. roi_cent is a world point,
 * metres, away from the camera centre. */
typedef struct CameraInput {
    uint32_t pixels_x; /* 1 to 65535 */
    uint32_t pixels_y; /* 1 to 65535 */
    double pixel_size_x_m;
    double pixel_size_y_m;
    double pos_x_m, pos_y_m, pos_z_m;
    double rot_alpha_z, rot_beta_y, rot_gamma_x; /* R = Rz(alpha) Ry(beta) Rx(gamma) */
    double roi_cent_x_m, roi_cent_y_m, roi_cent_z_m;
    double focal_length_m;
    uint32_t sub_sample; /* sub-pixels per pixel along each axis */
    uint8_t _pad0[4];
    int32_t distortion_model; /* MAVOK_DIST_ */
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
    int32_t psf_type; /* MAVOK_PSF_ */
    uint8_t _pad3[4];
    double psf_sigma_x;    /* pixels */
    double psf_sigma_y;    /* pixels */
    double psf_angle;      /* radians */
    double psf_radius;     /* pixels */
    int32_t psf_separable; /* 0 or 1 */
    uint8_t _pad4[4];
    int32_t coord_sys;        /* MAVOK_COORD_SYS_ */
    int32_t subpx_center_map; /* MAVOK_CENTER_MAP_ */
} CameraInput;

/* ------------------------------------------------------------------------ */
/* RenderOptionsInput (152 bytes); a zero count or size selects the default  */
/* ------------------------------------------------------------------------ */

/* RenderOptionsInput.render_mode: how render groups share the views. */
enum {
    MAVOK_RENDER_PER_FRAME = 0, /* the groups share the views of one frame, frame by frame */
    MAVOK_RENDER_ALL_VIEWS = 1  /* the groups take views from one queue for the whole run */
};

/* RenderOptionsInput.geometry_scheduling_mode */
enum {
    MAVOK_GEOM_VIEWS_IN_FLIGHT = 0,        /* several views' geometry prepared at once */
    MAVOK_GEOM_ONE_VIEW_MANY_WORKERS = 1, /* one view at a time, the group's workers share it */
    MAVOK_GEOM_AUTOMATIC = 2              /* 1 from 100000 elements in the run, else 0 */
};

/* RenderOptionsInput.save_strategy: where frames go. */
enum {
    MAVOK_SAVE_FILES = 0,           /* image files in output_dir (the all-zero default) */
    MAVOK_SAVE_ARRAY = 1,           /* the caller's output array */
    MAVOK_SAVE_FILES_AND_ARRAY = 2, /* both */
    MAVOK_SAVE_NONE = 3             /* neither */
};

/* RenderOptionsInput.image_mode: the channels of a frame. */
enum {
    MAVOK_IMAGE_ONE_CHANNEL = 0,    /* 1 channel; 3 fields become the luma 0.299 R + 0.587 G + 0.114 B */
    MAVOK_IMAGE_THREE_CHANNELS = 1, /* 3 channels; 1 field is repeated */
    MAVOK_IMAGE_PER_FIELD = 2       /* as many channels as the meshes give fields */
};

/* RenderOptionsInput.hull_mode: how elements outside the view are culled. */
enum {
    MAVOK_HULL_MODE_NODES = 0,      /* by the nodes' box with a margin */
    MAVOK_HULL_MODE_HULL = 1,       /* by the lens-distorted element outline */
    MAVOK_HULL_MODE_HULL_CONVEX = 2 /* as 1, with the corner-angle check and convexified outlines */
};

/* RenderOptionsInput.newton_seed_mode: where the Newton solves of curved
 * elements start. */
enum {
    MAVOK_NEWTON_SEED_DEFAULT = 0, /* the element type's default point */
    MAVOK_NEWTON_SEED_OUTLINE = 1  /* a guess from the element outline, where it passes a check */
};

/* RenderOptionsInput.newton_seed_reuse */
enum {
    MAVOK_NEWTON_SEED_REUSE_OFF = 0,     /* every block of samples starts from its own seeds */
    MAVOK_NEWTON_SEED_REUSE_BEST_HIT = 1 /* later blocks start from the best hit of an earlier block */
};

/* RenderOptionsInput.validate_input_mode. Checks that keep memory safe
 * (array shapes, pixel counts, connectivity indices) run in every mode. The
 * default, 0, checks no values: a NaN coordinate or displacement renders a
 * blank frame and the call returns 0. Mode 1 checks every value of the
 * options and of each camera and mesh record (ranges, finiteness,
 * consistency); mode 2 also every value of the mesh arrays (coordinates,
 * displacements, UVs, f64 texels, nodal fields, distinct nodes per element).
 * Use 2 while setting a scene up. */
enum {
    MAVOK_VALIDATE_OFF = 0,            /* no value checks (the all-zero default) */
    MAVOK_VALIDATE_RENDER = 1,         /* ranges and consistency of every record */
    MAVOK_VALIDATE_RENDER_AND_DATA = 2 /* also every value of every mesh array */
};

/* RenderOptionsInput.report_mode */
enum {
    MAVOK_REPORT_NONE = 0,  /* nothing printed */
    MAVOK_REPORT_BASIC = 1, /* a console report per view and a run summary */
    MAVOK_REPORT_FULL = 2   /* also statistics files and diagnostic maps in output_dir */
};

/* RenderOptionsInput.image_format: the image files written. */
enum {
    MAVOK_FORMAT_CSV = 0,  /* ".csv" text (the all-zero default) */
    MAVOK_FORMAT_FIMG = 1, /* ".fimg" raw f64 with a "FIMG" header */
    MAVOK_FORMAT_PPM = 2,  /* ".ppm" ASCII "P3" */
    MAVOK_FORMAT_BMP = 3,  /* ".bmp" */
    MAVOK_FORMAT_TIFF = 4  /* ".tiff" little-endian */
};

/* RenderOptionsInput.buffer_mode: where sub-pixel samples are kept. */
enum {
    MAVOK_BUFFER_TILE_LOCAL = 0,         /* "tile_local": per tile */
    MAVOK_BUFFER_GLOBAL_SUBPX_FULL = 1,  /* "global_subpx_full": one buffer for the image */
    MAVOK_BUFFER_GLOBAL_SUBPX_STRIPE = 2 /* "global_subpx_stripe": one buffer per stripe of rows */
};

/* The options of one call. All zero bytes select every default, which
 * surprise some callers: no value validation, ".csv" image files when an
 * output directory is given, one thread, render mode per frame. A name
 * pattern without a placeholder gives every image the same name, so later
 * files replace earlier ones. */
typedef struct RenderOptionsInput {
    int32_t render_mode; /* MAVOK_RENDER_ */
    uint16_t total_threads;
    uint16_t frame_batch_size;
    uint16_t geom_jobs_in_flight;
    uint16_t geom_workers_per_job;
    int32_t geometry_scheduling_mode; /* MAVOK_GEOM_ */
    uint16_t raster_workers_per_job;
    uint8_t _unused0[2];
    int32_t save_strategy;       /* MAVOK_SAVE_ */
    int32_t image_mode;          /* MAVOK_IMAGE_ */
    int32_t hull_mode;           /* MAVOK_HULL_MODE_ */
    int32_t newton_seed_mode;    /* MAVOK_NEWTON_SEED_ */
    int32_t newton_seed_reuse;   /* MAVOK_NEWTON_SEED_REUSE_ */
    int32_t validate_input_mode; /* MAVOK_VALIDATE_ */
    int32_t report_mode;         /* MAVOK_REPORT_ */
    uint16_t tile_size_min;
    uint16_t tile_size_max;
    uint8_t _pad0[4];
    double background_value; /* value where no element is seen */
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
    int32_t image_format;         /* MAVOK_FORMAT_ */
    int32_t image_bits;           /* 0: not set; only the low 8 bits are used */
    int32_t image_scale_strategy; /* MAVOK_SCALE_ */
    uint8_t _pad2[4];
    double image_scale_min;
    double image_scale_max;
    uint8_t diag_flags[13];
    uint8_t _pad3[3];
    int32_t buffer_mode; /* MAVOK_BUFFER_ */
    uint8_t _pad4[4];
    const char* output_name_format; /* NULL: "cam{camera}_frame{frame}_field{field}" */
} RenderOptionsInput;

/* ------------------------------------------------------------------------ */
/* Output array and its dimensions                                           */
/* ------------------------------------------------------------------------ */

/* The caller's output array, dense and row-major:
 * [camera][frame][channel][row][column], row 0 at the top of the image. */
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

/* Copies the name of the error of the last export that failed on the calling
 * thread (empty after a successful call) into dest, cut to capacity - 1
 * bytes and zero-terminated. Each thread has its own text: calls on other
 * threads never change it. Returns the number of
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
 * target: pos[3] receives the position, rot[3] the Z-Y-X angles, with
 * alpha = the azimuth of the direction from the target to the camera,
 * beta = pi/2 - elevation and gamma = 0. The image axes that follow:
 * image up (camera +y) is (-sin alpha, cos alpha, 0), always horizontal;
 * image right (camera +x) is (cos alpha cos beta, sin alpha cos beta,
 * -sin beta), which at elevation 0 is world -z. So world +z is never image
 * up: at elevation 0 it points left in the image. Elevation 0 is also the
 * gimbal lock of the Z-Y-X angles (beta = pi/2): alpha and gamma turn
 * about the same axis there, and a camera file written with coord_sys 1
 * and read back gives an equivalent triple with alpha 0. */
MAVOK_API int mavokPosOrbitCam(const double* target, double azimuth, double elevation, double distance,
                               double* pos, double* rot);

/* Two orbit cameras at elevation 0 (the target's height), camera 0 at azimuth
 * centre_azimuth - stereo_angle / 2 and camera 1 at centre_azimuth +
 * stereo_angle / 2, both looking at the target. The baseline from camera 0
 * to camera 1, 2 distance sin(stereo_angle / 2) long, is horizontal and runs
 * along the cameras' image up axis, not across the image: camera 1 sits
 * above camera 0 as the images show it. With centre_azimuth 0 the cameras
 * look along -x, image right is world -z and image up world +y (about). */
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
 * output_dir, which is created when missing (NULL: no files). Under save
 * strategies 1 and 2 a NULL output fails before any work: NullPointer
 * without validation, InvalidOutputBuff with it. With report modes 1 and 2
 * a run summary is printed on standard output.
 * Returns 0 on success, 1 on failure with the error's name left for
 * mavokGetLastError. */
MAVOK_API int mavokRaster(const MeshInput* meshes, uint64_t mesh_count, const CameraInput* cameras,
                          uint64_t camera_count, const RenderOptionsInput* options, const char* output_dir,
                          const OutputBufferDesc* output);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* MAVOK_H */
