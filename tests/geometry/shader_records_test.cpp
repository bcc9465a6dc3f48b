/*
 * Tests how shader values map to output through a scale and offset pair. The factors come from
 * bitDepthFactor, mapValueRange, textureValueMapping, funcOutputMapping and
 * nodalFieldValueMapping, and each case is a worked number. It also checks how
 * resolveFuncShaderParams picks a default parameter set when the tag differs from the requested
 * builtin. A last test runs a textured mesh through prepareGeometry and reads back the texture
 * record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/allocator.h"
#include "geometry/shader_records.h"
#include "geometry_fixtures.h"

namespace mavok {
namespace {

TEST(ValueMapping, BitDepthFactor) {
    const struct {
        std::uint8_t bits;
        double q;
    } cases[] = {{0, 0}, {1, 1}, {8, 255}, {10, 1023}, {16, 65535}, {31, 2147483647.0}, {32, 0}, {40, 255}};
    // The table gives 2^bits - 1 for 1 to 31 and 0 for 0; 32 gives 0 and 40 gives 255 like 8, as
    // if only the low five bits count.
    for (const auto& c : cases) EXPECT_EQ(bitDepthFactor(c.bits), c.q) << int(c.bits);
}

TEST(ValueMapping, StrategiesAndBitDepths) {
    struct Case {
        const char* name;
        double d, r;
        std::uint8_t strategy;
        double lo, hi;
        std::uint8_t bits, set;
        double scale, offset;
    } cases[] = {
        {"identity ignores the bit depth", 5, 2, 0, 0, 0, 8, 1, 1, 0},
        {"data range onto [0, 1]", 2, 4, 1, 0, 0, 0, 0, 0.25, -0.5},
        {"given bounds onto [0, 1]", 2, 4, 2, 9, 9, 0, 0, 0.25, -0.5},
        {"onto given bounds", 2, 4, 3, 0.25, 0.75, 0, 0, 0.125, 0.0},
        {"bit depth 8", 2, 4, 1, 0, 0, 8, 1, 63.75, -127.5},
        {"bit depth word not set", 2, 4, 1, 0, 0, 8, 0, 0.25, -0.5},
        {"only the low two strategy bits", 2, 4, 5, 0, 0, 0, 0, 0.25, -0.5},
    };
    // With data start 2 and range 4: strategy 1 gives scale 1/4 and offset -2/4; strategy 3 onto
    // [0.25, 0.75] gives 0.5/4 = 0.125 and 0.25 - 2 * 0.125 = 0. A set bit depth of 8 multiplies
    // both by 255 (63.75, -127.5). Strategy 5 acts as 1.
    for (const Case& c : cases) {
        const ValueMapping m = mapValueRange(c.d, c.r, c.strategy, c.lo, c.hi, c.bits, c.set);
        EXPECT_DOUBLE_EQ(m.scale, c.scale) << c.name;
        EXPECT_DOUBLE_EQ(m.offset, c.offset) << c.name;
    }
}

TEST(ValueMapping, Textures) {
    // 8-bit texels 10 ... 250 onto the 8-bit range.
    std::vector<std::uint8_t> u8 = {10, 128, 250, 77};
    // Texels span 10 to 250, a range of 240, so scale 255/240 takes 10 to 0 and 250 to 255.
    ValueMapping m = textureValueMapping(u8.data(), u8.size(), 1, 0, 0, 8, 1);
    EXPECT_DOUBLE_EQ(m.scale, 255.0 / 240.0);
    EXPECT_DOUBLE_EQ(m.offset, -10.0 * 255.0 / 240.0);
    EXPECT_NEAR(10 * m.scale + m.offset, 0, 1e-12);
    EXPECT_NEAR(250 * m.scale + m.offset, 255, 1e-12);

    // Constant texels (or a range under 1e-9): range 1.
    std::vector<double> flat = {0.3, 0.3 + 1e-10, 0.3};
    // The spread of 1e-10 is under 1e-9, so the range is taken as 1 and the offset is just minus
    // the minimum.
    m = textureValueMapping(flat.data(), flat.size(), 1, 0, 0, 0, 0);
    EXPECT_EQ(m.scale, 1);
    EXPECT_EQ(m.offset, -0.3);

    // NaN texels never enter the extent.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> holes = {nan, 2, nan, 6, nan};
    // The NaNs are skipped, leaving 2 to 6 (range 4) mapped onto [0, 1]: scale 1/4, offset -2/4.
    m = textureValueMapping(holes.data(), holes.size(), 3, 0, 1, 0, 0);
    EXPECT_DOUBLE_EQ(m.scale, 0.25);
    EXPECT_DOUBLE_EQ(m.offset, -0.5);

    // Strategy 2 takes the given bounds, range 1 when they are equal.
    std::vector<std::uint16_t> u16 = {0, 65535};
    // Strategy 2 ignores the texel data: bounds 100 to 300 give scale 1/200 and offset -100/200.
    m = textureValueMapping(u16.data(), u16.size(), 2, 100, 300, 0, 0);
    EXPECT_DOUBLE_EQ(m.scale, 1.0 / 200);
    EXPECT_DOUBLE_EQ(m.offset, -0.5);
    m = textureValueMapping(u16.data(), u16.size(), 2, 7, 7, 0, 0);
    EXPECT_EQ(m.scale, 1);
    EXPECT_EQ(m.offset, -7);
}

TEST(ValueMapping, FunctionShadersAndNodalFields) {
    // Strategy 3 maps [0, 1] onto [0.2, 0.6]: scale hi - lo, offset lo; a set 10-bit depth
    // multiplies both by 1023.
    ValueMapping m = funcOutputMapping(3, 0.2, 0.6, 0, 0);
    EXPECT_EQ(m.scale, 0.6 - 0.2);
    EXPECT_EQ(m.offset, 0.2);
    m = funcOutputMapping(3, 0.2, 0.6, 10, 1);
    EXPECT_EQ(m.scale, (0.6 - 0.2) * 1023);
    EXPECT_EQ(m.offset, 0.2 * 1023);
    for (std::uint8_t s : {1, 2}) {
        m = funcOutputMapping(s, 5, 9, 0, 0);
        EXPECT_EQ(m.scale, 1);
        EXPECT_EQ(m.offset, 0);
        // Strategies 1 and 2 give the identity, with an offset of negative zero.
        EXPECT_TRUE(std::signbit(m.offset));  // -0 / 1
    }

    MeshView mesh;
    mesh.scale_strategy = ScaleStrategy::DataToBounds;
    mesh.scale_min = 0.2;
    mesh.scale_max = 0.6;
    mesh.bit_depth = {8, true};
    for (ScaleStrategy s : {ScaleStrategy::Fixed, ScaleStrategy::DataRange, ScaleStrategy::GivenBounds,
                            ScaleStrategy::DataToBounds}) {
        mesh.scale_strategy = s;
        // The third member 0 marks the extent invalid, and every strategy then falls back to the
        // identity.
        m = nodalFieldValueMapping(mesh, {3, 4, 0});  // not valid
        EXPECT_EQ(m.scale, 1);
        EXPECT_EQ(m.offset, 0);
    }
    mesh.scale_strategy = ScaleStrategy::DataToBounds;
    // Minimum 3, range 4 onto [0.2, 0.6]: scale 0.4/4 = 0.1 and offset 0.2 - 3 * 0.1 = -0.1, both
    // times 255 for the 8-bit depth.
    m = nodalFieldValueMapping(mesh, {3, 4, 1});
    EXPECT_DOUBLE_EQ(m.scale, 0.1 * 255);
    EXPECT_DOUBLE_EQ(m.offset, (0.2 - 0.3) * 255);
}

TEST(FuncParams, DefaultSetWhenTheTagDoesNotMatch) {
    FuncShaderParams given;
    given.scale_u = 3;
    given.bias = 0.5;
    given.tag = 0;
    given.set.constant = {9, 9, 9, 9};
    // The tag 0 differs from builtin 1, so the set is replaced by builtin 1's default while
    // scale_u and bias are kept and the tag becomes 1.
    const FuncShaderParams linear = resolveFuncShaderParams(given, 1);
    EXPECT_EQ(linear.tag, 1);
    EXPECT_EQ(linear.scale_u, 3);
    EXPECT_EQ(linear.bias, 0.5);
    const double want[12] = {0.5, 0.25, 0.2, 0.5, 0.25, 0, 0.5, 0, 0.25, 0.5, 0.15, -0.15};
    double got[24];
    std::memcpy(got, &linear.set, sizeof got);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(got[i], want[i]) << i;

    // A matching tag keeps the caller's set; the checker default has the
    // fixed colours; the sine set serves builtins 3 and 4.
    const FuncShaderParams kept = resolveFuncShaderParams(given, 0);
    std::memcpy(got, &kept.set, sizeof got);
    EXPECT_EQ(got[0], 9);
    const FuncShaderParams checker = resolveFuncShaderParams(given, 5);
    EXPECT_EQ(checker.set.checker.gray_odd, 1);
    EXPECT_EQ(checker.set.checker.rgb_odd[2], 1);
    const FuncShaderParams s3 = resolveFuncShaderParams(given, 3), s4 = resolveFuncShaderParams(given, 4);
    // Builtins 3 and 4 get the same set, but each keeps its own tag.
    EXPECT_EQ(std::memcmp(&s3.set, &s4.set, sizeof s3.set), 0);
    EXPECT_EQ(s4.tag, 4);
}

TEST(ShaderRecords, TextureRecordThroughPreparation) {
    auto s = geometry_test::Scene::grid<Quad4Element>(2, 1, 0.2);
    s.withTexture({10, 250, 40});
    s.mesh.scale_strategy = ScaleStrategy::DataRange;
    s.mesh.bit_depth = {8, true};
    s.mesh.tex_sample = TexSample::Lanczos3;
    Arena arena;
    MeshGeometryResult r;
    GeometryTimingAccumulators t;
    ASSERT_EQ(prepareGeometry(r, arena, geometry_test::workers(2), geometry_test::axisCamera(50, 50, 50, 2), 0, 0, s.mesh, 0, {}, t),
              Error::None);
    const TexShader& tex = r.prepared.tex;
    EXPECT_EQ(r.prepared.shader_type, ShaderType::Tex1ChF64);
    // Texels 10, 250 and 40 span 240, so the 8-bit data-range scale is 255/240, as in the Textures
    // test.
    EXPECT_DOUBLE_EQ(tex.scale, 255.0 / 240.0);
    EXPECT_EQ(tex.tex_sample, TexSample::Lanczos3);
    // The record points at the scene's own texel buffer rather than a copy.
    EXPECT_EQ(tex.tex_f64.texels.data, s.texels.data());
    ASSERT_EQ(r.kept_count, 2u);
    for (std::uint64_t k = 0; k < 2; ++k)
        for (int i = 0; i < 8; ++i) EXPECT_EQ(tex.element_uvs.data[k * 8 + i], s.uvs[r.arrays.kept_indices[k] * 8 + i]);
    EXPECT_EQ(tex.normals_block.present, 0);
}

}  // namespace
}  // namespace mavok
