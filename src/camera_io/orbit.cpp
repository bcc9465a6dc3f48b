/*
 * Places cameras on a sphere about a target. orbitPose turns azimuth, elevation and distance into
 * a position, then derives the Z-Y-X angles from the unit vector running from target to camera.
 * stereoPairPoses calls it twice at elevation 0.
 */
#include "camera_io/orbit.h"

#include <cmath>

namespace mavok {

CameraPose orbitPose(const Vec3& target, double azimuth, double elevation, double distance) noexcept {
    CameraPose pose{};
    const double r = std::cos(elevation) * distance;
    pose.pos = {r * std::cos(azimuth) + target[0], r * std::sin(azimuth) + target[1],
                std::sin(elevation) * distance + target[2]};
    // The direction is taken from the computed position, so that the camera
    // looks at the target from where it actually stands.
    const double vx = pose.pos[0] - target[0];
    const double vy = pose.pos[1] - target[1];
    const double vz = pose.pos[2] - target[2];
    const double s = (vx * vx + vy * vy) + vz * vz;
    // Zero only when rounding leaves the camera on the target; the angles are then set to 0
    // instead of dividing by zero.
    if (s == 0.0) {
        pose.rot = {0.0, 0.0, 0.0};
        return pose;
    }
    const double inv = 1.0 / std::sqrt(s);
    const double ux = vx * inv;
    const double uy = vy * inv;
    const double uz = vz * inv;
    // alpha is the azimuth of the offset and beta its angle from +z. Example: target at the
    // origin, azimuth 0, elevation 0, distance 2 gives pos (2, 0, 0), alpha 0 and beta pi/2.
    pose.rot = {std::atan2(uy, ux), std::atan2(std::sqrt(ux * ux + uy * uy), uz), 0.0};
    return pose;
}

std::array<CameraPose, 2> stereoPairPoses(const Vec3& target, double distance, double stereo_angle,
                                          double centre_azimuth) noexcept {
    // Example: stereo_angle 0.2 and centre_azimuth 1 give azimuths 0.9 and 1.1.
    const double h = stereo_angle * 0.5;
    return {orbitPose(target, centre_azimuth - h, 0.0, distance), orbitPose(target, h + centre_azimuth, 0.0, distance)};
}

}  // namespace mavok
