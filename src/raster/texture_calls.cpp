#include "raster/texture_calls.h"

namespace mavok {

const TextureBatchShaders& textureBatchShaders() noexcept {
    // The texture batch shaders are registered here as the texture folder
    // provides them; until then textured meshes fail with Unimplemented.
    static constexpr TextureBatchShaders kShaders{};
    return kShaders;
}

}  // namespace mavok
