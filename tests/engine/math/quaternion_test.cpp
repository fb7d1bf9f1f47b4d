// Quaternion slerp against Eigen's on random pairs, both hemispheres and
// nearly equal rotations included.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <random>

#include "engine/math/quaternion.h"

namespace OV {
namespace {

// Components are compared directly, not as rotations, so Slerp has to pick the same sign as Eigen:
// q and -q rotate alike but would fail here.
TEST(Quaternion, SlerpMatchesEigen) {
  std::mt19937 rng(52);
  std::uniform_real_distribution<float> u(-1, 1), s01(0, 1);
  auto random = [&] {
    Eigen::Quaternionf q(u(rng), u(rng), u(rng), u(rng));
    q.normalize();
    return q;
  };
  for (int i = 0; i < 2000; i++) {
    const Eigen::Quaternionf a = random();
    Eigen::Quaternionf b = random();
    if (i % 4 == 1) b.coeffs() = -a.coeffs();                                       // the same rotation, other sign
    // A turn of 1e-4 radians leaves the sine of the angle between a and b almost zero, where the
    // plain slerp formula divides by it and loses precision.
    if (i % 4 == 2) b = (a * Eigen::Quaternionf(Eigen::AngleAxisf(1e-4f, Eigen::Vector3f::UnitY()))).normalized();
    // Pins both ends of the range: s is 1 at i = 0, 100, 200 and 0 at i = 50, 150.
    const float s = i % 50 == 0 ? float(i % 100 == 0) : s01(rng);
    const Eigen::Quaternionf e = a.slerp(s, b);
    const Quaternion q = Slerp(Quaternion(a.x(), a.y(), a.z(), a.w()), Quaternion(b.x(), b.y(), b.z(), b.w()), s);
    ASSERT_NEAR(q.x, e.x(), 2e-5f) << i;
    ASSERT_NEAR(q.y, e.y(), 2e-5f) << i;
    ASSERT_NEAR(q.z, e.z(), 2e-5f) << i;
    ASSERT_NEAR(q.w, e.w(), 2e-5f) << i;
    ASSERT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1, 1e-4f) << i;
  }
}

}  // namespace
}  // namespace OV
