// Compile-time checks of the boundary records: every size and offset is part
// of the contract with callers.
#include <cstddef>

#include "mavok.h"

// The assertion message names the type and field, for example "MeshInput.coords", so a failing
// build points at the moved field.
#define MAVOK_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)

// Any change to MeshInput must keep this total and every offset below. Callers build these records
// byte for byte.
static_assert(sizeof(MeshInput) == 960);
MAVOK_AT(MeshInput, element_type, 0);
// coords at 8 means element_type and its padding fill bytes 0 to 7.
MAVOK_AT(MeshInput, coords, 8);
MAVOK_AT(MeshInput, node_count, 16);
MAVOK_AT(MeshInput, coord_cols, 24);
MAVOK_AT(MeshInput, connectivity, 32);
MAVOK_AT(MeshInput, element_count, 40);
MAVOK_AT(MeshInput, nodes_per_element, 48);
MAVOK_AT(MeshInput, displacements, 56);
MAVOK_AT(MeshInput, disp_frames, 64);
MAVOK_AT(MeshInput, disp_nodes, 72);
MAVOK_AT(MeshInput, disp_comps, 80);
MAVOK_AT(MeshInput, shader_tag, 88);
MAVOK_AT(MeshInput, uvs, 96);
MAVOK_AT(MeshInput, uv_rows, 104);
MAVOK_AT(MeshInput, uv_cols, 112);
// The three textures sit 32 bytes apart (120, 152, 184, then texture_storage at 216), matching
// their 32-byte sizes asserted further down.
MAVOK_AT(MeshInput, texture_f64, 120);
MAVOK_AT(MeshInput, texture_u8, 152);
MAVOK_AT(MeshInput, texture_u16, 184);
MAVOK_AT(MeshInput, texture_storage, 216);
MAVOK_AT(MeshInput, tex_sample, 220);
MAVOK_AT(MeshInput, tex_sample_mode, 224);
MAVOK_AT(MeshInput, bit_depth, 228);
MAVOK_AT(MeshInput, scale_strategy, 232);
MAVOK_AT(MeshInput, scale_min, 240);
MAVOK_AT(MeshInput, scale_max, 248);
// nodal_field spans 256 to 288, which fits its 32-byte size.
MAVOK_AT(MeshInput, nodal_field, 256);
MAVOK_AT(MeshInput, scale_over, 288);
MAVOK_AT(MeshInput, func_builtin, 292);
MAVOK_AT(MeshInput, func_coord_mode, 296);
// func_params starts at 304 and is 616 bytes, so it ends at 920, exactly where _reserved begins.
MAVOK_AT(MeshInput, func_params, 304);
// The union members' offsets are absolute within MeshInput. constant lies 48 bytes into
// func_params.
MAVOK_AT(MeshInput, func_params.constant, 352);
MAVOK_AT(MeshInput, func_params.linear, 384);
MAVOK_AT(MeshInput, func_params.quadratic, 480);
MAVOK_AT(MeshInput, func_params.sine, 672);
MAVOK_AT(MeshInput, func_params.checker, 784);
MAVOK_AT(MeshInput, func_params.soft_cells, 800);
MAVOK_AT(MeshInput, func_params.normal_ramp, 808);
MAVOK_AT(MeshInput, func_params.cos_grid, 872);
// _reserved runs from 920 to 952. normal_type at 952 leaves 8 bytes before the 960-byte end.
MAVOK_AT(MeshInput, _reserved, 920);
MAVOK_AT(MeshInput, normal_type, 952);
static_assert(sizeof(MavokFuncParams) == 616);
static_assert(sizeof(MavokTextureF64) == 32 && sizeof(MavokTextureU8) == 32 && sizeof(MavokTextureU16) == 32);
static_assert(sizeof(MavokNodalField) == 32);

// Not every CameraInput field is asserted. Unlisted fields, such as whatever lies between 72 and
// 88, are fixed only by their asserted neighbours and the total size.
static_assert(sizeof(CameraInput) == 568);
MAVOK_AT(CameraInput, pixels_x, 0);
MAVOK_AT(CameraInput, pixels_y, 4);
MAVOK_AT(CameraInput, pixel_size_x_m, 8);
MAVOK_AT(CameraInput, pixel_size_y_m, 16);
MAVOK_AT(CameraInput, pos_x_m, 24);
MAVOK_AT(CameraInput, pos_y_m, 32);
MAVOK_AT(CameraInput, pos_z_m, 40);
MAVOK_AT(CameraInput, rot_alpha_z, 48);
MAVOK_AT(CameraInput, rot_beta_y, 56);
MAVOK_AT(CameraInput, rot_gamma_x, 64);
MAVOK_AT(CameraInput, roi_cent_x_m, 72);
MAVOK_AT(CameraInput, roi_cent_z_m, 88);
MAVOK_AT(CameraInput, focal_length_m, 96);
MAVOK_AT(CameraInput, sub_sample, 104);
MAVOK_AT(CameraInput, distortion_model, 112);
MAVOK_AT(CameraInput, k1, 120);
MAVOK_AT(CameraInput, p2, 176);
MAVOK_AT(CameraInput, poly_order, 184);
// Two one-byte flags at 188 and 189, so poly_forward_u starts aligned at 192.
MAVOK_AT(CameraInput, poly_has_forward, 188);
MAVOK_AT(CameraInput, poly_has_inv, 189);
// The four polynomial tables are 80 bytes apart (192, 272, 352, 432), and psf_type follows at 432
// + 80 = 512.
MAVOK_AT(CameraInput, poly_forward_u, 192);
MAVOK_AT(CameraInput, poly_forward_v, 272);
MAVOK_AT(CameraInput, poly_inv_u, 352);
MAVOK_AT(CameraInput, poly_inv_v, 432);
MAVOK_AT(CameraInput, psf_type, 512);
MAVOK_AT(CameraInput, psf_sigma_x, 520);
MAVOK_AT(CameraInput, psf_sigma_y, 528);
MAVOK_AT(CameraInput, psf_angle, 536);
MAVOK_AT(CameraInput, psf_radius, 544);
MAVOK_AT(CameraInput, psf_separable, 552);
MAVOK_AT(CameraInput, coord_sys, 560);
MAVOK_AT(CameraInput, subpx_center_map, 564);

// Offsets in this record are written in hexadecimal.
static_assert(sizeof(RenderOptionsInput) == 152);
MAVOK_AT(RenderOptionsInput, render_mode, 0x00);
// The 16-bit counts advance in 2-byte steps from 0x04 to 0x0a.
MAVOK_AT(RenderOptionsInput, total_threads, 0x04);
MAVOK_AT(RenderOptionsInput, frame_batch_size, 0x06);
MAVOK_AT(RenderOptionsInput, geom_jobs_in_flight, 0x08);
MAVOK_AT(RenderOptionsInput, geom_workers_per_job, 0x0a);
MAVOK_AT(RenderOptionsInput, geometry_scheduling_mode, 0x0c);
MAVOK_AT(RenderOptionsInput, raster_workers_per_job, 0x10);
MAVOK_AT(RenderOptionsInput, save_strategy, 0x14);
MAVOK_AT(RenderOptionsInput, image_mode, 0x18);
MAVOK_AT(RenderOptionsInput, hull_mode, 0x1c);
MAVOK_AT(RenderOptionsInput, newton_seed_mode, 0x20);
MAVOK_AT(RenderOptionsInput, newton_seed_reuse, 0x24);
MAVOK_AT(RenderOptionsInput, validate_input_mode, 0x28);
MAVOK_AT(RenderOptionsInput, report_mode, 0x2c);
MAVOK_AT(RenderOptionsInput, tile_size_min, 0x30);
MAVOK_AT(RenderOptionsInput, tile_size_max, 0x32);
MAVOK_AT(RenderOptionsInput, background_value, 0x38);
MAVOK_AT(RenderOptionsInput, async_save, 0x40);
MAVOK_AT(RenderOptionsInput, tile_size_override, 0x42);
MAVOK_AT(RenderOptionsInput, global_subpx_tile_size_min, 0x44);
MAVOK_AT(RenderOptionsInput, global_subpx_tile_size_max, 0x46);
MAVOK_AT(RenderOptionsInput, global_subpx_tile_size_override, 0x48);
MAVOK_AT(RenderOptionsInput, global_subpx_stripe_size_min, 0x4a);
MAVOK_AT(RenderOptionsInput, global_subpx_stripe_size_max, 0x4c);
MAVOK_AT(RenderOptionsInput, global_subpx_stripe_size_override, 0x4e);
MAVOK_AT(RenderOptionsInput, save_frame_buff_count, 0x50);
MAVOK_AT(RenderOptionsInput, image_format, 0x58);
MAVOK_AT(RenderOptionsInput, image_bits, 0x5c);
MAVOK_AT(RenderOptionsInput, image_scale_strategy, 0x60);
MAVOK_AT(RenderOptionsInput, image_scale_min, 0x68);
MAVOK_AT(RenderOptionsInput, image_scale_max, 0x70);
// diag_flags occupies 0x78 to 0x88, 16 bytes, before buffer_mode.
MAVOK_AT(RenderOptionsInput, diag_flags, 0x78);
MAVOK_AT(RenderOptionsInput, buffer_mode, 0x88);
// The pointer at 0x90 ends at 0x98, which is 152, the total size.
MAVOK_AT(RenderOptionsInput, output_name_format, 0x90);

// data takes bytes 0 to 8. dims fills 8 to 48, which is five 8-byte dimensions.
static_assert(sizeof(OutputBufferDesc) == 48);
MAVOK_AT(OutputBufferDesc, data, 0);
MAVOK_AT(OutputBufferDesc, dims, 8);

// Five 8-byte fields in the same order dimsArray reads them.
static_assert(sizeof(OutputDims) == 40);
MAVOK_AT(OutputDims, n_cameras, 0);
MAVOK_AT(OutputDims, n_frames, 8);
MAVOK_AT(OutputDims, channels, 16);
MAVOK_AT(OutputDims, height, 24);
MAVOK_AT(OutputDims, width, 32);

#undef MAVOK_AT
