/*
 * Checks convertMeshInput and convertMeshInputs, which validate a flat MeshInput and produce a
 * ConvertedMesh with typed shader, texture, field and function-parameter data. Most tests build
 * inputs from the QuadScene fixture, whose texture, nodal, func and withDisplacements builders
 * return valid records, and then break or vary single fields. expectCheckOrder pins the sequence
 * of checks: common checks first, then those of the selected shader. Other tests cover fields
 * ignored when not read, how shader type follows tag and storage, how settings and builtin
 * parameters are copied, and how the array form releases its allocations on failure.
 */
#include "api/convert_mesh.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "api/fixtures.h"

namespace mavok {
namespace {

using test::QuadScene;

// One way to break a valid record, paired with the error its check reports.
struct Fault {
    const char* what;
    std::function<void(MeshInput&)> apply;
    Error expected;
};

// Applies faults k..end together for every k: the earliest check must win,
// so the result is fault k's error. This pins the whole order down.
void expectCheckOrder(const MeshInput& valid, const std::vector<Fault>& faults) {
    ConvertedMesh m;
    // The base record must convert on its own, or the expected errors below would prove nothing.
    ASSERT_EQ(convertMeshInput(valid, m), Error::None);
    for (std::size_t k = 0; k < faults.size(); ++k) {
        MeshInput in = valid;
        // Faults are applied cumulatively from k onward; with three faults, k = 1 applies faults 1
        // and 2 and must still report fault 1's error.
        for (std::size_t j = k; j < faults.size(); ++j) faults[j].apply(in);
        EXPECT_EQ(convertMeshInput(in, m), faults[k].expected) << "first fault: " << faults[k].what;
    }
}

TEST(MeshConversion, CommonChecksRunInOrder) {
    const QuadScene s;
    // Displacements are added to a textured mesh so the null-displacements check has a pointer to
    // clear.
    expectCheckOrder(s.withDisplacements(s.texture()),
                     {
                         {"element type 3", [](MeshInput& m) { m.element_type = 3; }, Error::InvalidMeshType},
                         {"coord cols", [](MeshInput& m) { m.coord_cols = 2; }, Error::InvalidCoordsShape},
                         {"nodes per element", [](MeshInput& m) { m.nodes_per_element = 9; }, Error::InvalidConnectShape},
                         {"coords", [](MeshInput& m) { m.coords = nullptr; }, Error::NullPointer},
                         {"connectivity", [](MeshInput& m) { m.connectivity = nullptr; }, Error::NullPointer},
                         {"displacements", [](MeshInput& m) { m.displacements = nullptr; }, Error::NullPointer},
                         {"bit depth", [](MeshInput& m) { m.bit_depth = 256; }, Error::InvalidBits},
                         {"scale strategy", [](MeshInput& m) { m.scale_strategy = 4; }, Error::InvalidScaleStrategy},
                         {"normal type", [](MeshInput& m) { m.normal_type = 3; }, Error::InvalidNormalType},
                         {"texture storage", [](MeshInput& m) { m.texture_storage = 3; }, Error::InvalidTextureStorage},
                         {"shader tag", [](MeshInput& m) { m.shader_tag = 6; }, Error::InvalidShaderTag},
                     });
}

TEST(MeshConversion, ElementTypeIsCheckedBeforeAnyOtherField) {
    const QuadScene s;
    MeshInput in = s.texture();
    in.coord_cols = 0;  // every later field is broken too
    in.nodes_per_element = 1;
    in.coords = nullptr;
    in.shader_tag = -1;
    // A negative type, the gap at 3, a type past the range (7) and a very large one all fail first
    // despite the other broken fields.
    for (const int type : {-1, 3, 7, 1 << 30}) {
        in.element_type = type;
        ConvertedMesh m;
        EXPECT_EQ(convertMeshInput(in, m), Error::InvalidMeshType) << type;
    }
    // The valid types with their node counts.
    const struct {
        int type;
        std::uint64_t nodes;
    } types[] = {{0, 3}, {1, 3}, {2, 6}, {4, 4}, {5, 8}, {6, 9}};
    for (const auto& t : types) {
        MeshInput ok = s.nodal();
        // Nine zeroed entries, the largest node count in the table, so each type gets a non-null
        // connectivity pointer.
        std::uint64_t conn[9] = {};
        ok.connectivity = conn;
        ok.element_type = t.type;
        ok.nodes_per_element = t.nodes;
        ConvertedMesh m;
        EXPECT_EQ(convertMeshInput(ok, m), Error::None) << t.type;
        // One extra node is refused for every valid type.
        ok.nodes_per_element = t.nodes + 1;
        EXPECT_EQ(convertMeshInput(ok, m), Error::InvalidConnectShape) << t.type;
    }
}

TEST(MeshConversion, TextureChecksRunInOrder) {
    const QuadScene s;
    // texture(true) gives an RGB texture, for which a channel count of 1 is a wrong shape.
    expectCheckOrder(s.texture(true),
                     {
                         {"uv cols", [](MeshInput& m) { m.uv_cols = 3; }, Error::InvalidUVShape},
                         {"uvs", [](MeshInput& m) { m.uvs = nullptr; }, Error::NullPointer},
                         {"filter", [](MeshInput& m) { m.tex_sample = 8; }, Error::InvalidTexSample},
                         {"weight mode", [](MeshInput& m) { m.tex_sample_mode = -1; }, Error::InvalidTexSampleMode},
                         {"channels", [](MeshInput& m) { m.texture_f64.channels = 1; }, Error::InvalidTexShape},
                         {"texels", [](MeshInput& m) { m.texture_f64.data = nullptr; }, Error::NullPointer},
                     });
}

TEST(MeshConversion, NodalChecksRunInOrder) {
    const QuadScene s;
    // The base is a nodal field in RGB mode with three fields; RGB mode refuses a single field,
    // and scale_over takes 1 but not 2.
    expectCheckOrder(s.nodal(3, 2, true),
                     {
                         {"frames", [](MeshInput& m) { m.nodal_field.frames = 0; }, Error::MissingNodalField},
                         {"data", [](MeshInput& m) { m.nodal_field.data = nullptr; }, Error::NullPointer},
                         {"rgb fields", [](MeshInput& m) { m.nodal_field.fields = 1; }, Error::InvalidNodalRgbFieldCount},
                         {"scale over", [](MeshInput& m) { m.scale_over = 2; }, Error::InvalidScaleOver},
                     });
}

TEST(MeshConversion, FunctionShaderChecksRunInOrder) {
    const QuadScene s;
    expectCheckOrder(s.func(true),
                     {
                         {"uv cols", [](MeshInput& m) { m.uv_cols = 3; }, Error::InvalidArray2DShape},
                         {"builtin", [](MeshInput& m) { m.func_builtin = 9; }, Error::InvalidFuncShaderBuiltin},
                         {"coord mode", [](MeshInput& m) { m.func_coord_mode = 4; }, Error::InvalidFuncCoordMode},
                     });
}

TEST(MeshConversion, FieldsThatAreNotReadRaiseNothing) {
    const QuadScene s;
    struct Row {
        const char* what;
        MeshInput in;
        Error expected;
    };
    MeshInput nodal_bad_storage = s.nodal();
    nodal_bad_storage.texture_storage = 7;  // checked for every shader
    MeshInput tex_no_uvs = s.texture();
    tex_no_uvs.uvs = nullptr;
    // With no UV rows a missing pointer is accepted; with the rows kept it is a NullPointer, as
    // the rows below show.
    tex_no_uvs.uv_rows = 0;
    MeshInput tex_null_uvs = s.texture();
    tex_null_uvs.uvs = nullptr;
    MeshInput func_no_uvs = s.func();
    func_no_uvs.uv_rows = 0;
    // Zero rows with three columns passes, so the column check is skipped for an empty UV array,
    // and has_uvs ends up false.
    func_no_uvs.uv_cols = 3;
    MeshInput disp_no_frames = s.withDisplacements(s.texture(), 0);
    MeshInput nodal_one_field = s.nodal(1);
    MeshInput nodal_rgb_one_field = s.nodal(1, 2, true);
    MeshInput tex_wrong_storage_record = s.texture();
    tex_wrong_storage_record.texture_u8 = {nullptr, 9, 0, 0};  // not the selected storage
    MeshInput reserved = s.texture();
    // The reserved bytes are filled with a non-zero pattern to show they are not checked.
    std::memset(reserved._reserved, 0xab, sizeof reserved._reserved);
    const Row rows[] = {
        {"nodal mesh with texture storage 7", nodal_bad_storage, Error::InvalidTextureStorage},
        {"texture with no UV rows and no pointer", tex_no_uvs, Error::None},
        {"texture with UV rows and no pointer", tex_null_uvs, Error::NullPointer},
        {"function shader with 0 UV rows and 3 columns", func_no_uvs, Error::None},
        {"displacements with 0 frames", disp_no_frames, Error::None},
        {"nodal field with 1 field", nodal_one_field, Error::None},
        {"nodal RGB with 1 field", nodal_rgb_one_field, Error::InvalidNodalRgbFieldCount},
        {"unselected texture record", tex_wrong_storage_record, Error::None},
        {"reserved bytes", reserved, Error::None},
    };
    for (const Row& r : rows) {
        ConvertedMesh m;
        EXPECT_EQ(convertMeshInput(r.in, m), r.expected) << r.what;
    }
    ConvertedMesh m;
    // The two accepted empty cases are converted again to confirm they also clear the presence
    // flags.
    ASSERT_EQ(convertMeshInput(func_no_uvs, m), Error::None);
    EXPECT_FALSE(m.has_uvs);
    ASSERT_EQ(convertMeshInput(disp_no_frames, m), Error::None);
    EXPECT_FALSE(m.has_displacements);
}

TEST(MeshConversion, TableWeightModesNeedAFilterWithATable) {
    const QuadScene s;
    struct Row {
        int filter, mode;
        Error expected;
    };
    // Weight mode 0 works with any filter; modes 1 and 2 are refused with filters 0 and 1 but
    // accepted with 2 and 7, so only some filters carry a table.
    const Row rows[] = {
        {0, 0, Error::None}, {1, 0, Error::None}, {0, 1, Error::InvalidTexSampleConfig},
        {1, 2, Error::InvalidTexSampleConfig}, {2, 2, Error::None}, {7, 1, Error::None},
    };
    for (const Row& r : rows) {
        MeshInput in = s.texture();
        in.tex_sample = r.filter;
        in.tex_sample_mode = r.mode;
        ConvertedMesh m;
        EXPECT_EQ(convertMeshInput(in, m), r.expected) << r.filter << "/" << r.mode;
    }
}

TEST(MeshConversion, ShaderTypeFollowsTagAndStorage) {
    const QuadScene s;
    struct Row {
        MeshInput in;
        int storage;
        ShaderType expected;
    };
    // Storage 0, 1 and 2 select u8, u16 and f64 texels for both one-channel and RGB textures;
    // nodal and function shaders are tested only with storage 0.
    const Row rows[] = {
        {s.texture(false), 0, ShaderType::Tex1ChU8},  {s.texture(false), 1, ShaderType::Tex1ChU16},
        {s.texture(false), 2, ShaderType::Tex1ChF64}, {s.texture(true), 0, ShaderType::TexRgbU8},
        {s.texture(true), 1, ShaderType::TexRgbU16},  {s.texture(true), 2, ShaderType::TexRgbF64},
        {s.nodal(2), 0, ShaderType::NodalField},      {s.nodal(3, 2, true), 0, ShaderType::NodalField},
        {s.func(false), 0, ShaderType::Func1Ch},      {s.func(true), 0, ShaderType::FuncRgb},
    };
    for (const Row& r : rows) {
        MeshInput in = r.in;
        in.texture_storage = r.storage;
        ConvertedMesh m;
        ASSERT_EQ(convertMeshInput(in, m), Error::None);
        EXPECT_EQ(m.shader_type, r.expected) << static_cast<int>(r.expected);
    }
    // The texel view is the selected storage's, with its shape.
    MeshInput in = s.texture(true);
    in.texture_storage = MAVOK_TEXTURE_U16;
    ConvertedMesh m;
    ASSERT_EQ(convertMeshInput(in, m), Error::None);
    // The view points at the caller's texels rather than a copy, and its first stride of 6 equals
    // height 2 times width 3.
    EXPECT_EQ(m.tex_u16.texels.data, s.tex_u16);
    EXPECT_EQ(m.tex_u16.texels.shape[0], 3u);
    EXPECT_EQ(m.tex_u16.height, 2u);
    EXPECT_EQ(m.tex_u16.width, 3u);
    EXPECT_EQ(m.tex_u16.texels.strides[0], 6u);
    // The unselected f64 view stays empty.
    EXPECT_EQ(m.tex_f64.texels.data, nullptr);
}

TEST(MeshConversion, ScalarSettingsAreTakenOver) {
    const QuadScene s;
    struct Row {
        int bit_depth;
        int strategy;
        BitDepth bits;
        double min, max;
    };
    // Negative bit depths mean unset with 0 bits, while 0 to 255 are set as given; scale_min and
    // scale_max are kept only for strategies 2 and 3 and read 0 otherwise.
    const Row rows[] = {
        {-1, 0, {0, false}, 0, 0},     {-7, 1, {0, false}, 0, 0},  {0, 2, {0, true}, 0.25, 0.5},
        {255, 3, {255, true}, 0.25, 0.5}, {12, 1, {12, true}, 0, 0},
    };
    for (const Row& r : rows) {
        MeshInput in = s.nodal();
        in.bit_depth = r.bit_depth;
        in.scale_strategy = r.strategy;
        in.scale_min = 0.25;
        in.scale_max = 0.5;
        in.normal_type = MAVOK_NORMALS_SMOOTH_NODAL;
        in.scale_over = 1;
        ConvertedMesh m;
        ASSERT_EQ(convertMeshInput(in, m), Error::None);
        EXPECT_EQ(m.bit_depth.bits, r.bits.bits);
        EXPECT_EQ(m.bit_depth.set, r.bits.set);
        EXPECT_EQ(m.scale_min, r.min);
        EXPECT_EQ(m.scale_max, r.max);
        EXPECT_EQ(m.normal_type, NormalType::SmoothNodal);
        EXPECT_TRUE(m.scale_over);
    }
}

TEST(MeshConversion, FunctionParametersCopyTheBuiltinsSet) {
    const QuadScene s;
    MeshInput in = s.func();
    in.func_params.offset_u = 0.5;
    in.func_params.bias = -2;
    in.func_params.sine.amp_b = 7;
    in.func_params.checker = {0.2, 0.8};
    in.func_params.cos_grid.period_v = 3;
    in.func_coord_mode = MAVOK_FUNC_COORD_UNDEFORMED;
    ConvertedMesh m;
    // Builtins 3 and 4 both read the sine set, and the tag records which builtin was chosen.
    for (int b : {3, 4}) {
        in.func_builtin = b;
        ASSERT_EQ(convertMeshInput(in, m), Error::None);
        EXPECT_EQ(m.func_params.tag, b);
        EXPECT_EQ(m.func_params.set.sine.amp_b, 7);
    }
    in.func_builtin = MAVOK_FUNC_CHECKER;
    ASSERT_EQ(convertMeshInput(in, m), Error::None);
    const FuncCheckerSet& c = m.func_params.set.checker;
    EXPECT_EQ(c.gray_even, 0.2);
    EXPECT_EQ(c.gray_odd, 0.8);
    // The RGB checker colours are not inputs here: even is 0 and odd is 1 in every channel.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(c.rgb_even[k], 0);
        EXPECT_EQ(c.rgb_odd[k], 1);
    }
    in.func_builtin = MAVOK_FUNC_COS_GRID;
    ASSERT_EQ(convertMeshInput(in, m), Error::None);
    EXPECT_EQ(m.func_params.set.cos_grid.period_v, 3);
    EXPECT_EQ(m.func_params.offset_u, 0.5);
    EXPECT_EQ(m.func_params.bias, -2);
    EXPECT_EQ(m.func_coord_mode, FuncCoordMode::Undeformed);
    // MAVOK_FUNC_COS_GRID is stored as its number 8, and offset and bias, which sit outside the
    // per-builtin set, are copied too.
    EXPECT_EQ(m.func_builtin, 8);
    // A default function shader has UV rows, so has_uvs is set.
    EXPECT_TRUE(m.has_uvs);
}

TEST(MeshConversion, ArrayOfMeshes) {
    const QuadScene s;
    // CountingResource tracks live blocks and can be told to fail, which lets the test see
    // allocations being released.
    test::CountingResource r;
    ConvertedMeshes out;
    // An empty array with a null pointer is valid; a null pointer with a non-zero count is not.
    EXPECT_EQ(convertMeshInputs(r, nullptr, 0, out), Error::None);
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(convertMeshInputs(r, nullptr, 2, out), Error::NullPointer);

    MeshInput meshes[3] = {s.texture(), s.withDisplacements(s.nodal(2), 5), s.func()};
    ASSERT_EQ(convertMeshInputs(r, meshes, 3, out), Error::None);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out.views()[1].displacements.shape[0], 5u);
    EXPECT_EQ(out.views()[2].shader_type, ShaderType::Func1Ch);
    EXPECT_GT(r.live_blocks, 0);
    // reset returns every block to the resource.
    out.reset();
    EXPECT_EQ(r.live_blocks, 0);

    // A failure in the last mesh releases everything converted before it.
    meshes[2].func_builtin = 12;
    EXPECT_EQ(convertMeshInputs(r, meshes, 3, out), Error::InvalidFuncShaderBuiltin);
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(r.live_blocks, 0);
    r.fail = true;
    // While the resource refuses, even one mesh reports OutOfMemory, and so does a count of 2^62
    // that no allocation could cover.
    EXPECT_EQ(convertMeshInputs(r, meshes, 1, out), Error::OutOfMemory);
    EXPECT_EQ(convertMeshInputs(r, meshes, std::uint64_t{1} << 62, out), Error::OutOfMemory);
}

}  // namespace
}  // namespace mavok
