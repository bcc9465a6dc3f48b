// The per-mesh parts of the shader records that need no element data: the
// value mappings of the three shader kinds and the function shaders'
// parameter sets.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "geometry/geometry_types.h"
#include "geometry/value_mapping.h"

namespace mavok {

// The given parameter set when its tag names the builtin, else the
// builtin's default set; the six common values are kept and the tag is set
// to the builtin (low four bits). The run resolves its mesh copies with the
// same rule.
FuncShaderParams resolveFuncShaderParams(const FuncShaderParams& given, std::uint8_t builtin) noexcept;

// Nodal fields: the view's field bounds; identity when the record is not valid.
ValueMapping nodalFieldValueMapping(const MeshView& mesh, const FieldBoundsRecord& bounds) noexcept;

// Textures: from the texel extent (strategies 1 and 3) or the given bounds
// (strategy 2); one pass over the texels on the calling thread.
ValueMapping textureValueMappingOf(const MeshView& mesh) noexcept;

// Function shaders: their values lie in [0, 1].
ValueMapping funcValueMappingOf(const MeshView& mesh) noexcept;

}  // namespace mavok
