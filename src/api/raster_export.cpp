// The render export: the input steps of renderExport around the run driver.
#include "api/render_export.h"
#include "mavok.h"
#include "run/run_driver.h"

extern "C" MAVOK_API int mavokRaster(const MeshInput* meshes, uint64_t mesh_count, const CameraInput* cameras,
                                     uint64_t camera_count, const RenderOptionsInput* options,
                                     const char* output_dir, const OutputBufferDesc* output) {
    auto run = [](const mavok::RenderCall& call) noexcept { return mavok::runRender(call); };
    return mavok::renderExport(meshes, mesh_count, cameras, camera_count, options, output_dir, output, run);
}
