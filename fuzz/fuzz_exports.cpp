// The scene and placement exports over a scene decoded from the input (as
// for mavokRaster), followed by a point array and the framing camera. Beyond
// the sanitizers it checks that every answer agrees with the last-error
// text, that a failed export leaves its output alone, and that a framing
// export that succeeds on finite input gives a finite position.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "fuzz_common.h"
#include "scene_codec.h"

using namespace mavok_fuzz;

namespace {

constexpr double kUnset = -4242.0;

bool allFinite(const double* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Runs one export that writes three doubles: the answer agrees with the
// last error, a failure writes nothing, and when `finite_input` holds a
// success is finite.
void checkOutput3(const char* what, bool finite_input, const std::function<int(double*)>& call) {
    double out[3] = {kUnset, kUnset, kUnset};
    const int result = call(out);
    checkAnswer(result, what);
    if (result != 0 && (out[0] != kUnset || out[1] != kUnset || out[2] != kUnset)) {
        std::fprintf(stderr, "%s failed but wrote its output\n", what);
        std::abort();
    }
    if (result == 0 && finite_input && !allFinite(out, 3)) {
        std::fprintf(stderr, "%s returned a position that is not finite from finite input\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    Scene scene = readScene(in);

    // The point array and the framing camera.
    std::uint8_t rows = 0, cols = 0;
    in.raw(rows);
    in.raw(cols);
    rows %= 17;
    cols %= 5;
    std::vector<double> points(std::size_t{rows} * cols);
    codeValues(in, points);
    PixelCounts pixels{};
    in.raw(pixels);
    double pixel_size[2], focal = 0, rot[3], fov_scale = 0, target[3];
    double orbit[3];  // azimuth, elevation, distance
    for (double* v : {&pixel_size[0], &pixel_size[1], &focal, &rot[0], &rot[1], &rot[2], &fov_scale, &target[0],
                      &target[1], &target[2], &orbit[0], &orbit[1], &orbit[2]})
        codeValue(in, *v);
    std::int32_t fit_mode = 0;
    in.raw(fit_mode);
    std::uint8_t null_points = 0;
    in.raw(null_points);

    const CoordArray coords{(null_points & 1u) != 0 ? nullptr : points.data(), rows, cols};
    const bool finite_camera = allFinite(rot, 3) && allFinite(pixel_size, 2) && std::isfinite(focal) &&
                               std::isfinite(fov_scale);
    const bool finite_points = allFinite(points.data(), points.size());
    bool finite_meshes = true;
    for (const MeshArrays& a : scene.arrays) finite_meshes = finite_meshes && allFinite(a.coords.data(), a.coords.size());
    const MeshInput* meshes = scene.meshes.data();
    const std::size_t n_meshes = scene.meshes.size();
    const bool finite_target = allFinite(target, 3);

    // Scene queries.
    OutputDims dims{};
    checkAnswer(mavokCalcOutputDimsScene(meshes, n_meshes, scene.cameras.data(), scene.cameras.size(),
                                         &scene.options, &dims),
                "mavokCalcOutputDimsScene");
    for (const CameraInput& c : scene.cameras) {
        double resolution = 0;
        checkAnswer(mavokCalcPixelResolution(&c, target, &resolution), "mavokCalcPixelResolution");
    }

    // Framing over the point array and over the meshes.
    const bool fc = finite_camera && finite_points, fm = finite_camera && finite_meshes;
    checkOutput3("mavokPosFrameCoords", fc, [&](double* pos) {
        return mavokPosFrameCoords(&coords, pixels, pixel_size, focal, rot, fov_scale, fit_mode, pos);
    });
    checkOutput3("mavokPosFillFrameFromRot", fc, [&](double* pos) {
        return mavokPosFillFrameFromRot(&coords, pixels, pixel_size, focal, rot, fov_scale, pos);
    });
    checkOutput3("mavokPosFrameCoordsTarg", fc && finite_target, [&](double* pos) {
        return mavokPosFrameCoordsTarg(&coords, target, pixels, pixel_size, focal, rot, fov_scale, fit_mode, pos);
    });
    checkOutput3("mavokPosFrameMeshes", fm, [&](double* pos) {
        return mavokPosFrameMeshes(meshes, n_meshes, pixels, pixel_size, focal, rot, fov_scale, fit_mode, pos);
    });
    checkOutput3("mavokPosFillFrameFromRotOverMeshes", fm, [&](double* pos) {
        return mavokPosFillFrameFromRotOverMeshes(meshes, n_meshes, pixels, pixel_size, focal, rot, fov_scale, pos);
    });
    checkOutput3("mavokPosFrameMeshesTarg", fm && finite_target, [&](double* pos) {
        return mavokPosFrameMeshesTarg(meshes, n_meshes, target, pixels, pixel_size, focal, rot, fov_scale, fit_mode,
                                       pos);
    });
    checkOutput3("mavokRoiCentFromCoords", finite_points,
                 [&](double* out) { return mavokRoiCentFromCoords(&coords, out); });
    checkOutput3("mavokRoiCentOverMeshes", finite_meshes,
                 [&](double* out) { return mavokRoiCentOverMeshes(meshes, n_meshes, out); });

    // Orbit placement takes any value and propagates it.
    double pos[3], rot_out[3], pos1[3], rot1[3];
    checkAnswer(mavokPosOrbitCam(target, orbit[0], orbit[1], orbit[2], pos, rot_out), "mavokPosOrbitCam");
    checkAnswer(mavokPosStereoPair(target, orbit[2], orbit[0], orbit[1], pos, rot_out, pos1, rot1),
                "mavokPosStereoPair");
    (void)mavokFovScaleToCoverage(fov_scale);
    return 0;
}
