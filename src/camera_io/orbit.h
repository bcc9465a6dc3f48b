// Camera poses on a sphere about a target: the orbit pose and the stereo
// pair built from two of them.
#pragma once

#include <array>

namespace mavok {

using Vec3 = std::array<double, 3>;

struct CameraPose {
    Vec3 pos;  // camera centre, world coordinates
    Vec3 rot;  // Z-Y-X angles alpha, beta, gamma of the camera-to-world rotation
};

// The camera at `distance` from the target in the direction given by azimuth
// (from +x towards +y) and elevation (towards +z), turned so that its optical
// axis passes through the target with gamma 0. When the camera lands exactly
// on the target (distance 0, or offsets lost against a large target) the
// angles are all 0.
CameraPose orbitPose(const Vec3& target, double azimuth, double elevation, double distance) noexcept;

// Two cameras at the target's height and the same distance, their azimuths
// centre_azimuth -/+ stereo_angle / 2.
std::array<CameraPose, 2> stereoPairPoses(const Vec3& target, double distance, double stereo_angle,
                                          double centre_azimuth) noexcept;

}  // namespace mavok
