// The nine builtin functions of the function shaders, one channel and RGB,
// evaluated for the eight lanes of a batch from the scaled function
// coordinates u', v' and the normal weight w. Every product and sum is one
// rounded operation in the order written in func_builtins.cpp.
#pragma once

#include <array>
#include <cstdint>

#include "core/lanes.h"
#include "core/types.h"

namespace mavok {

// Builtin numbers.
enum class FuncBuiltin : std::uint8_t {
    Constant = 0,
    Linear = 1,
    Quadratic = 2,
    Sine = 3,
    SinePoly = 4,  // Sine with polySin and polyCos
    Checker = 5,
    SoftCells = 6,
    NormalRamp = 7,
    CosGrid = 8,
};

struct FuncLanes {
    LaneF64 u, v;  // scaled coordinates u', v'
    LaneF64 w;     // normal weight, 1 without normals
};

// The raw one-channel value of `builtin` (0 to 8; anything else acts as
// Constant) in every lane.
void funcGrayRaw(const FuncShaderParams& p, std::uint8_t builtin, const FuncLanes& in, LaneF64& raw) noexcept;

// The raw red, green and blue values.
void funcRgbRaw(const FuncShaderParams& p, std::uint8_t builtin, const FuncLanes& in,
                std::array<LaneF64, 3>& rgb) noexcept;

// The checker cell parity of (u', v'): true for even cells. Each floor goes
// to an i64 by truncation (NaN and out-of-range values give -2^63, an even
// index) and the sum wraps.
bool checkerEven(double u, double v) noexcept;

}  // namespace mavok
