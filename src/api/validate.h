// Input validation of one render call: options, meshes and cameras checked
// as a whole before any work starts, and the size of the result worked out.
//
// The checks come in two kinds. Structural checks guard memory: array shapes
// that the run indexes by (node counts of displacements, UVs and nodal
// fields, at most 8 nodal fields, the output array's presence when the save
// strategy fills it and its dimensions, pixel counts from 1 to the tiler's
// 16 bits, connectivity indices below the node count).
// They run in every validate-input mode. Value checks (ranges, finiteness,
// consistency of options) run only where the mode asks for validation. Both
// kinds run in one fixed order, so a structural failure is reported at the
// same place whatever the mode.
#pragma once

#include <cstdint>
#include <span>

#include "core/camera.h"
#include "core/error.h"
#include "core/types.h"
#include "mavok.h"

namespace mavok {

// Camera pixel counts are tiled in 16 bits.
inline constexpr std::uint32_t kMaxCameraPixels = 65535;
inline constexpr std::uint64_t kMaxNodalFields = 8;

enum class ValidationScope : std::uint8_t {
    Structural,  // memory-safety checks only (validate-input mode 0)
    Full,        // every check (modes 1 and 2)
};

struct ValidationResult {
    std::uint64_t n_frames = 0;
    OutputDims dims{};
    std::uint8_t n_fields = 0;
    std::uint8_t channels = 0;
};

struct RenderInputs {
    RenderGroupPlan groups;
    std::span<const Camera> cameras;
    std::span<const MeshView> meshes;
    const RenderOptions* options = nullptr;
    const OutputArray* output = nullptr;  // null: no output array
};

// Checks the inputs in order and returns the first failure. The result holds
// the frame count, field count, channels and output dimensions; in the
// structural scope a call without meshes counts 1 frame and 1 field, and the
// channel rule of the image mode is applied only to check an output array.
Error validateRenderInputs(const RenderInputs& in, ValidationScope scope, ValidationResult& out) noexcept;

// The per-value data checks, mesh by mesh: connectivity indices below the
// node count (InvalidConnectivityIndex), in the full scope then distinct
// indices per element (DegenerateElementIndices) and finite coordinates,
// displacements, UVs, f64 texels and nodal field values (NonFinite...).
Error checkMeshData(std::span<const MeshView> meshes, ValidationScope scope) noexcept;

// Function-shader parameters of a builtin: the common values finite with
// non-zero scales, the tag equal to the builtin, and the builtin's own set in
// range. Error: InvalidFuncShaderParams.
Error checkFuncShaderParams(std::uint8_t builtin, const FuncShaderParams& p) noexcept;

}  // namespace mavok
