// The header's named constants are the values the library gives meaning to:
// each equals its internal enumeration value, and the value after the last
// constant of a field is refused (the constants cover every valid value).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "api/convert_camera.h"
#include "api/convert_mesh.h"
#include "api/convert_options.h"
#include "api/fixtures.h"
#include "camera_io/framing.h"
#include "core/allocator.h"
#include "core/camera.h"
#include "core/types.h"
#include "mavok.h"
#include "raster/func_builtins.h"

namespace mavok {
namespace {

// Turns an enumerator into int, so the static assertions below can compare it with the header's
// constants at compile time.
template <class E>
constexpr int v(E e) {
    return static_cast<int>(e);
}

// A header constant that drifts from its enumerator stops the build here instead of failing at run
// time.
static_assert(MAVOK_ELEM_TRI3 == v(ElementType::Tri3) && MAVOK_ELEM_TRI3_OPT == v(ElementType::Tri3Opt) &&
              MAVOK_ELEM_TRI6 == v(ElementType::Tri6) && MAVOK_ELEM_QUAD4 == v(ElementType::Quad4) &&
              MAVOK_ELEM_QUAD8 == v(ElementType::Quad8) && MAVOK_ELEM_QUAD9 == v(ElementType::Quad9));
static_assert(MAVOK_SHADER_TEXTURE_1CH == v(ShaderTag::Texture1Ch) && MAVOK_SHADER_TEXTURE_RGB == v(ShaderTag::TextureRgb) &&
              MAVOK_SHADER_NODAL_FIELD == v(ShaderTag::NodalField) && MAVOK_SHADER_FUNC_1CH == v(ShaderTag::Func1Ch) &&
              MAVOK_SHADER_FUNC_RGB == v(ShaderTag::FuncRgb) && MAVOK_SHADER_NODAL_RGB == v(ShaderTag::NodalRgb));
static_assert(MAVOK_TEXTURE_U8 == v(TextureStorage::U8) && MAVOK_TEXTURE_U16 == v(TextureStorage::U16) &&
              MAVOK_TEXTURE_F64 == v(TextureStorage::F64));
static_assert(MAVOK_TEX_NEAREST == v(TexSample::Nearest) && MAVOK_TEX_BILINEAR == v(TexSample::Bilinear) &&
              MAVOK_TEX_CATMULL_ROM == v(TexSample::CatmullRom) && MAVOK_TEX_MITCHELL == v(TexSample::Mitchell) &&
              MAVOK_TEX_LANCZOS3 == v(TexSample::Lanczos3) && MAVOK_TEX_CUBIC_BSPLINE == v(TexSample::CubicBSpline) &&
              MAVOK_TEX_QUINTIC_BSPLINE == v(TexSample::QuinticBSpline) && MAVOK_TEX_LANCZOS2 == v(TexSample::Lanczos2));
static_assert(MAVOK_TEX_WEIGHTS_EXACT == v(TexSampleMode::Exact) &&
              MAVOK_TEX_WEIGHTS_TABLE == v(TexSampleMode::TableNearest) &&
              MAVOK_TEX_WEIGHTS_TABLE_LERP == v(TexSampleMode::TableLerp));
static_assert(MAVOK_SCALE_FIXED == v(ScaleStrategy::Fixed) && MAVOK_SCALE_DATA_RANGE == v(ScaleStrategy::DataRange) &&
              MAVOK_SCALE_GIVEN_BOUNDS == v(ScaleStrategy::GivenBounds) &&
              MAVOK_SCALE_DATA_TO_BOUNDS == v(ScaleStrategy::DataToBounds));
// The last line also ties the count of builtins to one past the cosine-grid constant, so a builtin
// added without a header constant breaks the build.
static_assert(MAVOK_FUNC_CONSTANT == v(FuncBuiltin::Constant) && MAVOK_FUNC_LINEAR == v(FuncBuiltin::Linear) &&
              MAVOK_FUNC_QUADRATIC == v(FuncBuiltin::Quadratic) && MAVOK_FUNC_SINE == v(FuncBuiltin::Sine) &&
              MAVOK_FUNC_SINE_POLY == v(FuncBuiltin::SinePoly) && MAVOK_FUNC_CHECKER == v(FuncBuiltin::Checker) &&
              MAVOK_FUNC_SOFT_CELLS == v(FuncBuiltin::SoftCells) && MAVOK_FUNC_NORMAL_RAMP == v(FuncBuiltin::NormalRamp) &&
              MAVOK_FUNC_COS_GRID == v(FuncBuiltin::CosGrid) && MAVOK_FUNC_COS_GRID + 1 == kFuncBuiltinCount);
static_assert(MAVOK_FUNC_COORD_UV == v(FuncCoordMode::Uv) && MAVOK_FUNC_COORD_NATURAL == v(FuncCoordMode::Natural) &&
              MAVOK_FUNC_COORD_UNDEFORMED == v(FuncCoordMode::Undeformed) &&
              MAVOK_FUNC_COORD_DEFORMED == v(FuncCoordMode::Deformed));
static_assert(MAVOK_NORMALS_NONE == v(NormalType::None) && MAVOK_NORMALS_PER_ELEMENT == v(NormalType::PerElement) &&
              MAVOK_NORMALS_SMOOTH_NODAL == v(NormalType::SmoothNodal));
static_assert(MAVOK_DIST_NONE == v(DistortionModel::None) && MAVOK_DIST_BROWN_CONRADY == v(DistortionModel::BrownConrady) &&
              MAVOK_DIST_BROWN_CONRADY_EXT == v(DistortionModel::BrownConradyExt) &&
              MAVOK_DIST_POLYNOMIAL == v(DistortionModel::Polynomial) &&
              MAVOK_DIST_BROWN_CONRADY_POLYNOMIAL == v(DistortionModel::BrownConradyPolynomial) &&
              MAVOK_DIST_BROWN_CONRADY_EXT_POLYNOMIAL == v(DistortionModel::BrownConradyExtPolynomial));
static_assert(MAVOK_PSF_PIXEL_BOX == v(PsfType::PixelBox) && MAVOK_PSF_GAUSSIAN == v(PsfType::Gaussian) &&
              MAVOK_PSF_ANISOTROPIC_GAUSSIAN == v(PsfType::AnisotropicGaussian));
static_assert(MAVOK_RENDER_PER_FRAME == v(RenderMode::PerFrame) && MAVOK_RENDER_ALL_VIEWS == v(RenderMode::AllViews));
static_assert(MAVOK_GEOM_VIEWS_IN_FLIGHT == v(GeometrySchedulingMode::ViewsInFlight) &&
              MAVOK_GEOM_ONE_VIEW_MANY_WORKERS == v(GeometrySchedulingMode::OneViewManyWorkers) &&
              MAVOK_GEOM_AUTOMATIC == v(GeometrySchedulingMode::Automatic));
static_assert(MAVOK_SAVE_FILES == v(SaveStrategy::Files) && MAVOK_SAVE_ARRAY == v(SaveStrategy::Array) &&
              MAVOK_SAVE_FILES_AND_ARRAY == v(SaveStrategy::FilesAndArray) && MAVOK_SAVE_NONE == v(SaveStrategy::None));
static_assert(MAVOK_IMAGE_ONE_CHANNEL == v(ImageMode::OneChannel) &&
              MAVOK_IMAGE_THREE_CHANNELS == v(ImageMode::ThreeChannels) && MAVOK_IMAGE_PER_FIELD == v(ImageMode::PerField));
static_assert(MAVOK_HULL_MODE_NODES == v(HullMode::Nodes) && MAVOK_HULL_MODE_HULL == v(HullMode::Hull) &&
              MAVOK_HULL_MODE_HULL_CONVEX == v(HullMode::HullConvex));
static_assert(MAVOK_VALIDATE_OFF == v(ValidateInputMode::Off) && MAVOK_VALIDATE_RENDER == v(ValidateInputMode::Render) &&
              MAVOK_VALIDATE_RENDER_AND_DATA == v(ValidateInputMode::RenderAndData));
static_assert(MAVOK_REPORT_NONE == v(ReportMode::None) && MAVOK_REPORT_BASIC == v(ReportMode::Basic) &&
              MAVOK_REPORT_FULL == v(ReportMode::Full));
static_assert(MAVOK_FORMAT_CSV == v(ImageFormat::Csv) && MAVOK_FORMAT_FIMG == v(ImageFormat::Fimg) &&
              MAVOK_FORMAT_PPM == v(ImageFormat::Ppm) && MAVOK_FORMAT_BMP == v(ImageFormat::Bmp) &&
              MAVOK_FORMAT_TIFF == v(ImageFormat::Tiff));
static_assert(MAVOK_BUFFER_TILE_LOCAL == v(BufferMode::TileLocal) &&
              MAVOK_BUFFER_GLOBAL_SUBPX_FULL == v(BufferMode::GlobalSubpxFull) &&
              MAVOK_BUFFER_GLOBAL_SUBPX_STRIPE == v(BufferMode::GlobalSubpxStripe));
static_assert(MAVOK_FIT_BOTH == v(FitMode::Both) && MAVOK_FIT_TIGHTER == v(FitMode::Tighter) &&
              MAVOK_FIT_WIDTH == v(FitMode::Width) && MAVOK_FIT_HEIGHT == v(FitMode::Height));

// Each camera field at its last constant converts and one past it fails.
TEST(NamedConstants, CameraFieldsEndAtTheirLastConstant) {
    // The value-initialised camera has every field zero except the two set below, so each row
    // sweeps one field from a known base.
    CameraInput base{};
    base.psf_separable = 1;
    base.poly_has_forward = 1;  // the polynomial models need a map
    struct Row {
        const char* what;
        // A pointer to member lets one loop sweep several int fields of the camera, one row each.
        std::int32_t CameraInput::*field;
        int last;
        Error past;
    };
    const Row rows[] = {
        {"distortion_model", &CameraInput::distortion_model, MAVOK_DIST_BROWN_CONRADY_EXT_POLYNOMIAL,
         Error::InvalidDistortionModel},
        {"psf_type", &CameraInput::psf_type, MAVOK_PSF_ANISOTROPIC_GAUSSIAN, Error::InvalidPsfType},
        {"coord_sys", &CameraInput::coord_sys, MAVOK_COORD_SYS_OPENCV, Error::InvalidCoordSys},
        {"subpx_center_map", &CameraInput::subpx_center_map, MAVOK_CENTER_MAP_CHECK_PIXELS,
         Error::InvalidSubPixelCenterMap},
    };
    for (const Row& r : rows) {
        // Values 0 through last must convert, and last + 1 must give the row's error. For
        // distortion_model that is 0..5 accepted, then 6 refused.
        for (int x = 0; x <= r.last + 1; ++x) {
            CameraInput in = base;
            in.*r.field = x;
            Camera out;
            EXPECT_EQ(convertCameraInput(in, out), x <= r.last ? Error::None : r.past) << r.what << " " << x;
        }
    }
}

TEST(NamedConstants, MeshFieldsEndAtTheirLastConstant) {
    test::QuadScene scene;
    const MeshInput texture = scene.texture(), nodal = scene.nodal(), func = scene.func();
    // tex_sample_mode is swept on a copy whose filter is Lanczos3, not on the fixture's texture
    // mesh.
    MeshInput table_filter = texture;
    table_filter.tex_sample = MAVOK_TEX_LANCZOS3;
    struct Row {
        const char* what;
        // Each row names the field and the fixture mesh it is swept on, so the other fields of
        // that mesh stay valid.
        std::int32_t MeshInput::*field;
        const MeshInput& base;
        int last;
        Error past;
    };
    const Row rows[] = {
        {"texture_storage", &MeshInput::texture_storage, texture, MAVOK_TEXTURE_F64, Error::InvalidTextureStorage},
        {"tex_sample", &MeshInput::tex_sample, texture, MAVOK_TEX_LANCZOS2, Error::InvalidTexSample},
        {"tex_sample_mode", &MeshInput::tex_sample_mode, table_filter, MAVOK_TEX_WEIGHTS_TABLE_LERP,
         Error::InvalidTexSampleMode},
        {"scale_strategy", &MeshInput::scale_strategy, nodal, MAVOK_SCALE_DATA_TO_BOUNDS, Error::InvalidScaleStrategy},
        {"func_builtin", &MeshInput::func_builtin, func, MAVOK_FUNC_COS_GRID, Error::InvalidFuncShaderBuiltin},
        {"func_coord_mode", &MeshInput::func_coord_mode, func, MAVOK_FUNC_COORD_DEFORMED, Error::InvalidFuncCoordMode},
        {"normal_type", &MeshInput::normal_type, nodal, MAVOK_NORMALS_SMOOTH_NODAL, Error::InvalidNormalType},
    };
    for (const Row& r : rows) {
        for (int x = 0; x <= r.last + 1; ++x) {
            MeshInput in = r.base;
            in.*r.field = x;
            ConvertedMesh out;
            EXPECT_EQ(convertMeshInput(in, out), x <= r.last ? Error::None : r.past) << r.what << " " << x;
        }
    }
    // Each shader tag with the data it reads; one past the last is refused.
    const MeshInput by_tag[] = {scene.texture(), scene.texture(true), scene.nodal(), scene.func(),
                                scene.func(true), scene.nodal(3, 2, true)};
    static_assert(std::size(by_tag) == MAVOK_SHADER_NODAL_RGB + 1);
    for (int tag = 0; tag <= MAVOK_SHADER_NODAL_RGB + 1; ++tag) {
        // For the tag past the end, min picks the last complete mesh, so the shader tag is the
        // only invalid value in that input.
        MeshInput in = by_tag[std::min<int>(tag, MAVOK_SHADER_NODAL_RGB)];
        in.shader_tag = tag;
        ConvertedMesh out;
        EXPECT_EQ(convertMeshInput(in, out), tag <= MAVOK_SHADER_NODAL_RGB ? Error::None : Error::InvalidShaderTag)
            << tag;
    }
    // MAVOK_BIT_DEPTH_NOT_SET converts without error and leaves bit_depth marked as not set.
    MeshInput unset = nodal;
    unset.bit_depth = MAVOK_BIT_DEPTH_NOT_SET;
    ConvertedMesh out;
    ASSERT_EQ(convertMeshInput(unset, out), Error::None);
    EXPECT_FALSE(out.bit_depth.set);
}

}  // namespace
}  // namespace mavok
