// Conversion of the caller's MeshInput records into converted meshes: every
// field that must be representable is checked, the caller's arrays are
// wrapped as views without copying, and the shader data is taken over.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>

#include "core/error.h"
#include "core/types.h"
#include "mavok.h"

namespace mavok {

// Converts one mesh. Checks run in a fixed order and the first failing one
// is returned: InvalidMeshType, InvalidCoordsShape, InvalidConnectShape,
// NullPointer (coordinates, connectivity, displacements), InvalidBits,
// InvalidScaleStrategy, InvalidNormalType, InvalidTextureStorage,
// InvalidShaderTag, then the shader's own checks. Values are not
// range-checked here (validation does that).
Error convertMeshInput(const MeshInput& in, ConvertedMesh& out) noexcept;

// Releases a converted array made by convertMeshInputs from r; a count of 0
// does nothing.
void freeMeshInputs(std::pmr::memory_resource& r, ConvertedMesh* meshes, std::uint64_t count) noexcept;

// The converted meshes of one call; owns its array and releases it.
class ConvertedMeshes {
public:
    ConvertedMeshes() = default;
    ~ConvertedMeshes() { reset(); }
    ConvertedMeshes(const ConvertedMeshes&) = delete;
    ConvertedMeshes& operator=(const ConvertedMeshes&) = delete;
    ConvertedMeshes(ConvertedMeshes&& o) noexcept { *this = static_cast<ConvertedMeshes&&>(o); }
    ConvertedMeshes& operator=(ConvertedMeshes&& o) noexcept;

    std::span<const MeshView> views() const noexcept { return {data_, static_cast<std::size_t>(count_)}; }
    std::uint64_t size() const noexcept { return count_; }
    void reset() noexcept;

private:
    friend Error convertMeshInputs(std::pmr::memory_resource&, const MeshInput*, std::uint64_t,
                                   ConvertedMeshes&) noexcept;
    std::pmr::memory_resource* resource_ = nullptr;
    ConvertedMesh* data_ = nullptr;
    std::uint64_t count_ = 0;
};

// Converts count meshes, in order, into an array allocated from r.
// Errors: NullPointer (NULL meshes with a non-zero count), OutOfMemory, or the
// first failing mesh's error; on an error out is left empty and nothing of
// the conversion stays allocated. A count of 0 gives an empty result.
Error convertMeshInputs(std::pmr::memory_resource& r, const MeshInput* meshes, std::uint64_t count,
                        ConvertedMeshes& out) noexcept;

}  // namespace mavok
