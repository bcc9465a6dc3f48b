// The run driver: one render call after its inputs were converted and
// validated. It opens or creates the output directory, builds the camera run
// records, the run's copies of the meshes and their field scaling bounds,
// runs the render groups (the calling thread runs the first, every further
// group a thread of its own), prints the run summary and releases
// everything it built.
#pragma once

#include <memory_resource>
#include <span>
#include <string_view>

#include "run/render_call.h"
#include "core/error.h"
#include "core/types.h"
#include "geometry/geometry_types.h"
#include "output/frame_output.h"

namespace mavok {

// Renders every frame seen by every camera of the call.
Error runRender(const RenderCall& call) noexcept;

// Makes the directory path (every missing component; an existing directory
// is accepted) relative to the current directory, then opens it.
// Errors: those of the file system, e.g. NotDir for a path through a file.
Error openOutputDir(std::string_view path, OutputDir& out) noexcept;
void closeOutputDir(OutputDir& dir) noexcept;

// The run's copy of a mesh, from `arena`: coordinates copied (row-major),
// UVs of textured and function-shaded meshes gathered per element into
// (elements, 2, nodes per element) (U of the element's nodes, then V),
// function-shader parameters resolved against the builtin's defaults.
// Errors: OutOfMemory.
Error copyRunMesh(std::pmr::memory_resource& arena, const MeshView& in, MeshView& out) noexcept;

// The run-wide field scaling bounds of a mesh: valid only for a nodal field
// with scale-over set, from all its values (NaN skipped) or its given bounds.
FieldBoundsRecord runFieldBounds(const MeshView& mesh) noexcept;

}  // namespace mavok
