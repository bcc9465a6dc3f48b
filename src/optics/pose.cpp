#include "optics/pose.h"

#include <algorithm>
#include <cmath>

namespace mavok {

Mat3 rotationFromZyx(double alpha, double beta, double gamma) noexcept {
    const double ca = std::cos(alpha), sa = std::sin(alpha);
    const double cb = std::cos(beta), sb = std::sin(beta);
    const double cg = std::cos(gamma), sg = std::sin(gamma);
    return {
        ca * cb, ca * sb * sg - sa * cg, sa * sg + ca * sb * cg,  //
        sa * cb, ca * cg + sa * sb * sg, sa * sb * cg - ca * sg,  //
        -sb,     cb * sg,                cb * cg,
    };
}

EulerZyx eulerZyxFromMatrix(const Mat3& m) noexcept {
    // Rounding can push |M20| of a rotation just past 1; the arcsine must not
    // turn that into NaN angles.
    const double m20 = std::clamp(m[6], -1.0, 1.0);
    EulerZyx out{};
    out.beta = std::asin(-m20);
    if (std::abs(std::cos(out.beta)) > 1e-6) {
        out.alpha = std::atan2(m[3], m[0]);
        out.gamma = std::atan2(m[7], m[8]);
    } else {
        // Gimbal lock: only gamma - alpha (beta = +pi/2) or gamma + alpha
        // (beta = -pi/2) is defined. With alpha = 0, M01 = sin(beta) sin(gamma)
        // and M11 = cos(gamma), so the sign of M20 = -sin(beta) picks the
        // branch that rebuilds M for both locks.
        const double sign = m20 < 0.0 ? -1.0 : 1.0;
        out.alpha = 0.0;
        out.gamma = std::atan2(-sign * m[1], m[4]);
    }
    out.rot = rotationFromZyx(out.alpha, out.beta, out.gamma);
    return out;
}

Camera cameraToOpenGlConvention(const Camera& in) noexcept {
    if ((in.coord_sys & 1u) == 0) return in;
    const Mat3& r = in.rot;
    Mat3 m{};
    for (int i = 0; i < 3; ++i) {
        m[3 * i + 0] = r[0 + i];
        m[3 * i + 1] = -r[3 + i];
        m[3 * i + 2] = -r[6 + i];
    }
    Camera out = in;
    for (int i = 0; i < 3; ++i) {
        out.pos[i] = -(r[0 + i] * in.pos[0] + r[3 + i] * in.pos[1] + r[6 + i] * in.pos[2]);
    }
    const EulerZyx e = eulerZyxFromMatrix(m);
    out.alpha = e.alpha;
    out.beta = e.beta;
    out.gamma = e.gamma;
    out.rot = e.rot;
    out.coord_sys = 0;
    return out;
}

}  // namespace mavok
