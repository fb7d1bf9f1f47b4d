/*
 * The tests drive the camera module through its globals: they fill cameras, matrices and
 * CameraHooks.view, call one update function, then check either the globals it derived or the
 * shader constants it sent out. The fixture hooks a recorder in as set_constant, so each constant
 * written lands in Sink under its name, in call order. Frustum tests first set the view values,
 * then call Frustum.set, then probe it with points whose side of each plane is known by arithmetic
 * or from an independent Eigen projection. Since this state is global, the fixture resets it
 * around each test.
 */
#include "engine/geometry/camera.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/geometry/camera_services.h"
#include "engine/input/virtual_reality.h"

namespace OV {
namespace {

// One recorded constant. Name and floats are copied, so a record stays valid after the caller's
// buffer is gone.
struct Written {
  std::string name;
  std::vector<float> values;
};
// It is global because the hooks are plain callbacks that carry no state of their own. Push order
// is kept, and the test of the refresh callback relies on it.
std::vector<Written> Sink;

// The count is in floats, not vectors or bytes: a three-row matrix arrives as 12.
void Record(const char* name, const float* values, int count) { Sink.push_back({name, {values, values + count}}); }

// Returns the first record of that name, so a test that triggers several writes must clear Sink in
// between. The pointer goes into Sink and dies with the next push or clear.
const Written* Find(const std::string& name) {
  for (const Written& w : Sink)
    if (w.name == name) return &w;
  return nullptr;
}

// Reads straight through from the first float, which relies on the three rows of four floats lying
// in memory without gaps.
std::vector<float> RowsOf(const MatrixRows& r) { return {&r.row[0].x, &r.row[0].x + 12}; }
std::vector<float> RowsOf(const Matrix4& m) { return {&m.x.x, &m.x.x + 16}; }

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fresh services first, so no callback or view value from an earlier test survives; only the
    // recorder is attached.
    CameraHooks = CameraServices();
    CameraHooks.set_constant = Record;
    Sink.clear();
  }
  // Puts back the state that tests change directly, so that their order does not matter:
  // StartState, for one, expects untouched cameras.
  void TearDown() override {
    CameraHooks = CameraServices();
    Cam = ActiveCam = Camera();
    CamMatrix = CamMatrixPrev = MatrixDPosIdentity;
    ProjMatrix = Matrix4{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    VR.useApiForTest(nullptr);
  }
  // The update comes last because the tangents are derived from the fields set before it; a field
  // changed later would leave fov_tan stale.
  static void View(uint8_t mode, const Vec2& fov, float from, float range) {
    CameraHooks.view.fov_mode = mode;
    CameraHooks.view.fov = fov;
    CameraHooks.view.from = from;
    CameraHooks.view.range = range;
    CameraHooks.view.updateFov();
  }
  // The rotation is in float and the position in double, so tests can place cameras a million
  // units out and still check small offsets.
  static MatrixDPos Placed(const Vec& axis, float angle, const VecD& pos) {
    Matrix3 m;
    m.setRotate(axis, angle);
    return {m, pos};
  }
};

// --- Start-up ---
TEST_F(CameraTest, StartState) {
  for (const Camera* c : {&Cam, &ActiveCam}) {
    EXPECT_EQ(c->matrix.x, Vec(1, 0, 0));
    EXPECT_EQ(c->matrix.z, Vec(0, 0, 1));
    // With dist 1 and z pointing along +z, the camera looks at the origin: -1 + 1 × 1 = 0.
    EXPECT_EQ(c->matrix.pos, VecD(0, 0, -1));
    EXPECT_EQ(c->matrix_prev.pos, VecD(0, 0, -1));
    EXPECT_EQ(c->marker, -1);
    EXPECT_EQ(c->dist, 1);
  }
  EXPECT_EQ(ObjMatrix.x, Vec(1, 0, 0));
  EXPECT_EQ(ObjMatrix.pos, VecZero);
  const ViewValues v;
  EXPECT_EQ(v.fov_mode, FOV_Y);
  EXPECT_FLOAT_EQ(v.fov.y, 70 * PI / 180);
  EXPECT_FLOAT_EQ(v.from, 0.05f);
  EXPECT_FLOAT_EQ(v.range, 100);
  EXPECT_FALSE(v.stereo);
  EXPECT_FALSE(v.jitter);
  // The tangent is that of half the angle: 70° gives tan 35°, about 0.70.
  EXPECT_NEAR(v.fov_tan.y, std::tan(35 * PI / 180), 1e-6f);
}

TEST_F(CameraTest, NothingIsWrittenWithoutASink) {
  // Removes the recorder that SetUp attached; the three calls must then cope with a null callback.
  CameraHooks.set_constant = nullptr;
  ActiveCamChanged();
  SetViewMatrices();
  SetProjMatrices();
  EXPECT_TRUE(Sink.empty());
}

// --- Shader constants ---
TEST_F(CameraTest, CameraChangeWritesTheRowLayout) {
  // At 1e6 floats are 0.0625 apart, so the position 1e6 + 0.5 still converts exactly, while finer
  // offsets would be lost if positions were subtracted in float.
  ActiveCam.matrix = Placed(Vec(0, 0.6f, 0.8f), 0.9f, VecD(1e6 + 0.5, 20, -3));
  ActiveCam.matrix_prev = Placed(Vec(1, 0, 0), 0.2f, VecD(1e6, 21, -3));
  CameraHooks.view.grass_focus = VecD(1e6 + 2.5, 20, 1);
  CameraHooks.view.fader = Placed(Vec(0, 1, 0), 0.3f, VecD(-1e6, 0, 0));
  CameraHooks.view.eye_offset = 0.25f;
  // Pushes a marker into the same sink, which makes the moment of the refresh comparable with the
  // constant writes.
  CameraHooks.refresh_constants = [] { Sink.push_back({"refreshed", {}}); };
  ActiveCamChanged();

  const MatrixDPos& m = ActiveCam.matrix;
  ASSERT_NE(Find("CamMatrix"), nullptr);
  EXPECT_EQ(Find("CamMatrix")->values, RowsOf(Rows(m)));
  // Row c holds component c of the axes and of the position.
  EXPECT_EQ(Find("CamMatrix")->values[1], m.y.x);
  EXPECT_EQ(Find("CamMatrix")->values[3], float(m.pos.x));
  EXPECT_EQ(Find("CamMatrixPrev")->values, RowsOf(Rows(ActiveCam.matrix_prev)));
  // The focus is sent relative to the camera: the world offset here is (2, 0, 4), which is then
  // turned into the camera's axes.
  const Vec focus = DivNormalized(CameraHooks.view.grass_focus, m);
  EXPECT_EQ(Find("GrassFocus")->values, (std::vector<float>{focus.x, focus.y, focus.z}));
  EXPECT_EQ(Find("Fader")->values, RowsOf(MulToRows(m, CameraHooks.view.fader)));
  ASSERT_NE(Find("refreshed"), nullptr);
  EXPECT_EQ(Sink.back().name, "refreshed");  // after the camera's own constants

  // The camera's position measured along its own view axis, kept in double.
  EXPECT_DOUBLE_EQ(CamDepthOffset, Dot(m.pos, VecD(m.z)));
  // The first index picks the current (0) or previous (1) camera, the second the eye: 0 sits
  // eye_offset towards -x, 1 towards +x.
  EXPECT_EQ(EyeMatrix[0][0].pos, m.pos - VecD(m.x) * 0.25);
  EXPECT_EQ(EyeMatrix[0][1].pos, m.pos + VecD(m.x) * 0.25);
  EXPECT_EQ(EyeMatrix[1][1].pos, ActiveCam.matrix_prev.pos + VecD(ActiveCam.matrix_prev.x) * 0.25);
  // The frustum followed, and its copy.
  EXPECT_EQ(Frustum.point[0], m.pos);
  EXPECT_EQ(FrustumMain.point[0], m.pos);
}

TEST_F(CameraTest, ViewMatricesTakeWorldPointsIntoCameraSpace) {
  CameraHooks.set_object_matrix_count = [](int n) { Sink.push_back({"objects", {float(n)}}); };
  // Moved off the origin so that the reset by SetViewMatrices shows.
  ObjMatrix.setPos(Vec(5, 5, 5));
  SetCamMatrix(Placed(Vec(0.48f, 0.6f, 0.64f), 1.7f, VecD(30, -40, 50)), Placed(Vec(0, 1, 0), 0.5f, VecD(1, 2, 3)));
  SetViewMatrices();
  EXPECT_EQ(ObjMatrix.pos, VecZero);
  ASSERT_NE(Find("objects"), nullptr);
  EXPECT_EQ(Find("objects")->values[0], 1);
  struct Case {
    const char* name;
    const MatrixDPos* m;
  };
  for (const Case& c : {Case{"ViewMatrix", &CamMatrix}, Case{"ViewMatrixPrev", &CamMatrixPrev}}) {
    const Written* w = Find(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    ASSERT_EQ(w->values.size(), 12u);
    const Vec p(7, -8, 9);
    // The reference value: the world point with the camera's position taken off, expressed in the
    // camera's axes.
    const Vec want = DivNormalized(VecD(p), *c.m);
    for (int r = 0; r < 3; r++) {
      // Row r starts at float 4r; its first three floats are dotted with the point and the fourth
      // is the translation.
      const float* row = &w->values[size_t(r) * 4];
      EXPECT_NEAR(row[0] * p.x + row[1] * p.y + row[2] * p.z + row[3], want[r], 1e-4f) << c.name << " row " << r;
    }
  }
}

TEST_F(CameraTest, ProjectionJittersOnlyWhenOnAndNotInMode9) {
  ProjMatrix = Matrix4{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 0.5f, 1}, {0, 0, 0.1f, 0}};
  CameraHooks.view.proj_prev = Matrix4{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 4, 0}};
  CameraHooks.view.jitter_offset = Vec2(0.01f, -0.02f);
  const Matrix4 stored = ProjMatrix;
  struct Case {
    bool jitter;
    int mode;
    bool jittered;
  };
  for (const Case& c : {Case{false, 0, false}, Case{true, 9, false}, Case{true, 2, true}}) {
    Sink.clear();
    CameraHooks.view.jitter = c.jitter;
    CameraHooks.view.render_mode = c.mode;
    SetProjMatrices();
    ASSERT_NE(Find("ProjMatrix"), nullptr);
    std::vector<float> want = RowsOf(ProjMatrix), prev = RowsOf(CameraHooks.view.proj_prev);
    // Jitter adds the offset times a row's w to its x and y. Only row 2 has a w of 1 here, so its
    // x goes from 0 to 0.01 and its y from 0 to -0.02. After the divide by w this is the same
    // shift at every depth.
    if (c.jittered)
      for (std::vector<float>* m : {&want, &prev})
        for (int r = 0; r < 4; r++) {
          (*m)[size_t(r) * 4] += 0.01f * (*m)[size_t(r) * 4 + 3];
          (*m)[size_t(r) * 4 + 1] += -0.02f * (*m)[size_t(r) * 4 + 3];
        }
    EXPECT_EQ(Find("ProjMatrix")->values, want) << c.jitter << " " << c.mode;
    EXPECT_EQ(Find("ProjMatrixPrev")->values, prev);
    // The jitter goes into the copy that is sent; the global must stay as it was, or offsets would
    // add up from call to call.
    EXPECT_EQ(RowsOf(ProjMatrix), RowsOf(stored));
  }
  EXPECT_NE(RowsOf(ProjMatrix), Find("ProjMatrix")->values);  // the last case did jitter
}

// --- Frustum ---
TEST_F(CameraTest, PerspectiveFrustumOfA90DegreeView) {
  // Half of 90° has tangent 1, so the side planes lie where |x| or |y| equals z.
  View(FOV_XY, Vec2(PI_2, PI_2), 1, 100);
  Frustum.set(Vec2(1, 1), MatrixDPosIdentity, 100);
  EXPECT_TRUE(Frustum.persp);
  EXPECT_EQ(Frustum.points, 5);
  EXPECT_EQ(Frustum.edges, 8);
  EXPECT_TRUE(Frustum.inside(VecD(0, 0, 50)));
  // At depth 50 the sides are at ±50, so x = 60 is beyond the right plane and no other.
  for (int p = 0; p < 6; p++) EXPECT_EQ(Frustum.outside(VecD(60, 0, 50), p), p == FRUSTUM_RIGHT) << p;
  for (int p = 0; p < 6; p++) EXPECT_EQ(Frustum.outside(VecD(0, 0, 0.5), p), p == FRUSTUM_NEAR) << p;
  EXPECT_TRUE(Frustum.outside(VecD(0, 0, 101), FRUSTUM_FAR));
  EXPECT_TRUE(Frustum.outside(VecD(-60, 0, 50), FRUSTUM_LEFT));
  EXPECT_TRUE(Frustum.outside(VecD(0, 60, 50), FRUSTUM_TOP));
  EXPECT_TRUE(Frustum.outside(VecD(0, -60, 50), FRUSTUM_BOTTOM));
  // Order: left top, right top, right bottom, left bottom, at depth 100. They are points 1 to 4,
  // since point 0 is the apex.
  const VecD corners[4] = {{-100, 100, 100}, {100, 100, 100}, {100, -100, 100}, {-100, -100, 100}};
  EXPECT_EQ(Frustum.point[0], VecD(0, 0, 0));
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(Frustum.point[i + 1].x, corners[i].x, 1e-4);
    EXPECT_NEAR(Frustum.point[i + 1].y, corners[i].y, 1e-4);
    EXPECT_NEAR(Frustum.point[i + 1].z, corners[i].z, 1e-4);
  }
  // The last edge closes the loop around the far face, from corner 4 back to corner 1.
  EXPECT_EQ(Frustum.edge[7], VecI2(4, 1));
  // The near corner is (1, 1, 1), at distance √3.
  EXPECT_NEAR(Frustum.near_corner_dist, std::sqrt(3.0f), 1e-5f);
  EXPECT_NEAR(Frustum.fov_cos_inv.x, std::sqrt(2.0f), 1e-5f);
  EXPECT_EQ(Frustum.plane_n_abs[FRUSTUM_LEFT].x, std::fabs(Frustum.plane[FRUSTUM_LEFT].normal.x));
}

TEST_F(CameraTest, OrthographicFrustumIsABoxFromTheCamera) {
  // In orthographic mode the two values are half sizes in world units, not angles.
  View(FOV_ORTHO_Y, Vec2(10, 5), 0, 100);
  const MatrixDPos at = Placed(Vec(0, 1, 0), PI_2, VecD(1e6, 0, 0));  // looking along +x
  Frustum.set(Vec2(10, 5), at, 100);
  EXPECT_FALSE(Frustum.persp);
  EXPECT_EQ(Frustum.points, 8);
  EXPECT_EQ(Frustum.edges, 12);
  // The stored matrix sits in the middle of the box, half the range of 100 ahead of the camera.
  EXPECT_NEAR(Frustum.matrix.pos.x, 1e6 + 50, 1e-6);
  double lo = 1e30, hi = -1e30;
  for (int i = 0; i < 8; i++) {
    lo = std::min(lo, Frustum.point[i].x);
    hi = std::max(hi, Frustum.point[i].x);
  }
  EXPECT_NEAR(lo, 1e6, 1e-4);
  EXPECT_NEAR(hi, 1e6 + 100, 1e-4);
  EXPECT_TRUE(Frustum.inside(VecD(1e6 + 99, 4.9, 9.9)));  // x forward; y up; z is the camera's -x
  EXPECT_TRUE(Frustum.outside(VecD(1e6 - 0.01, 0, 0), FRUSTUM_NEAR));
  EXPECT_TRUE(Frustum.outside(VecD(1e6 + 50, 5.1, 0), FRUSTUM_TOP));
  EXPECT_TRUE(Frustum.outside(VecD(1e6 + 50, 0, 10.1), FRUSTUM_LEFT));
}

TEST_F(CameraTest, SetUsesTheDisplayAndCopiesIntoTheMainFrustum) {
  View(FOV_XY, Vec2(1, 0.8f), 0.5f, 40);
  CamMatrix = Placed(Vec(0, 0, 1), 0.3f, VecD(1, 2, 3));
  // Without arguments the range comes from the view values and the placement from CamMatrix.
  Frustum.set();
  EXPECT_EQ(Frustum.range, 40);
  EXPECT_EQ(FrustumMain.range, 40);
  for (int i = 0; i < 5; i++) EXPECT_EQ(FrustumMain.point[i], Frustum.point[i]);
  for (int i = 0; i < 6; i++) EXPECT_EQ(FrustumMain.plane[i].dist, Frustum.plane[i].dist);
  EXPECT_EQ(Frustum.eye_dist, 0);
}

TEST_F(CameraTest, StereoWidensTheHorizontalViewOnlyWithAnActiveDevice) {
  View(FOV_XY, Vec2(PI_2, PI_2), 1, 100);
  CameraHooks.view.stereo = true;
  CameraHooks.view.eye_offset = 0.1f;
  CameraHooks.view.stereo_widening = 0.5f;
  // The stereo flag alone changes nothing while no device is active.
  Frustum.set(Vec2(1, 1), MatrixDPosIdentity, 100);
  EXPECT_EQ(Frustum.eye_dist, 0);  // no headset: no stereo
  EXPECT_NEAR(Frustum.fov_tan.x, 1, 1e-6f);

  VirtualRealityDummyApi headset;
  headset.init();
  VR.useApiForTest(&headset);
  Frustum.set(Vec2(1, 1), MatrixDPosIdentity, 100);
  EXPECT_EQ(Frustum.eye_dist, 0.1f);
  EXPECT_NEAR(Frustum.fov_tan.x, 1.5f, 1e-6f);
  EXPECT_NEAR(Frustum.fov_tan.y, 1, 1e-6f);
  // A tangent of 1.5 gives a cosine of about 0.555. Moving the right plane 0.1 outwards along x
  // therefore raises its distance by 0.1 × 0.555.
  const float c = std::cos(std::atan(1.5f));
  EXPECT_NEAR(Frustum.plane[FRUSTUM_RIGHT].normal.x, c, 1e-6f);
  EXPECT_NEAR(Frustum.plane[FRUSTUM_RIGHT].dist, 0.1f * c, 1e-6f);
  // The right top corner at depth 100: 100 × 1.5.
  EXPECT_NEAR(Frustum.point[2].x, 150, 1e-3);
  // The headset is a local that is destroyed before TearDown runs, so the pointer to it is dropped
  // here.
  VR.useApiForTest(nullptr);
}

// Random points against an Eigen projection of the same view: inside the
// frustum exactly when the projection lands in the unit cube of depth 0 … 1.
TEST_F(CameraTest, FrustumAgreesWithAnEigenProjection) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int view = 0; view < 20; view++) {
    // Angles run from 0.4 to 2.8 radians, below π, so the tangent of the half angle stays finite.
    const Vec2 fov(0.4f + 1.2f * (u(rng) + 1), 0.4f + 1.2f * (u(rng) + 1));
    const float from = 0.1f + (u(rng) + 1), range = 50 + 50 * (u(rng) + 1);
    View(FOV_XY, fov, from, range);
    Vec axis(u(rng), u(rng), u(rng));
    axis.normalize();
    const MatrixDPos cam = Placed(axis, u(rng) * PI, VecD(u(rng) * 1e3, u(rng) * 1e3, u(rng) * 1e3));
    Frustum.set(Vec2(1, 1), cam, range);

    // Eigen: world → camera (the inverse of the camera's column-vector transform), then
    // a perspective projection along +z.
    Eigen::Matrix3d r;
    // Eigen's comma form fills row by row, so listing the x components first puts the camera's
    // axes into the columns.
    r << cam.x.x, cam.y.x, cam.z.x, cam.x.y, cam.y.y, cam.z.y, cam.x.z, cam.y.z, cam.z.z;
    Eigen::Isometry3d toWorld = Eigen::Isometry3d::Identity();
    toWorld.linear() = r;
    toWorld.translation() = Eigen::Vector3d(cam.pos.x, cam.pos.y, cam.pos.z);
    const double tx = std::tan(fov.x * 0.5), ty = std::tan(fov.y * 0.5), n = from, f = range;
    Eigen::Matrix4d proj;
    // Depth n maps to (f·n − f·n) / (f − n) = 0 and depth f to f after the divide by w = z, that
    // is to 1.
    proj << 1 / tx, 0, 0, 0, 0, 1 / ty, 0, 0, 0, 0, f / (f - n), -f * n / (f - n), 0, 0, 1, 0;
    const Eigen::Matrix4d full = proj * toWorld.inverse().matrix();

    int inside = 0, checked = 0;
    for (int i = 0; i < 2000; i++) {
      // Samples reach 1.3 times the far half sizes and 1.2 times the range, so they fall on both
      // sides of the sides and the far plane.
      const Eigen::Vector3d local(u(rng) * range * tx * 1.3, u(rng) * range * ty * 1.3, (u(rng) + 1) * range * 0.6);
      const Eigen::Vector3d world = toWorld * local;
      const Eigen::Vector4d clip = full * world.homogeneous();
      if (clip.w() <= 0) continue;
      const Eigen::Vector3d ndc = clip.head<3>() / clip.w();
      // The smallest signed distance to the six faces of the unit cube: positive only when the
      // point is within all of them.
      const double margin = std::min({1 - std::fabs(ndc.x()), 1 - std::fabs(ndc.y()), ndc.z(), 1 - ndc.z()});
      if (std::fabs(margin) < 1e-4) continue;  // too close to a face to call
      const bool want = margin > 0;
      EXPECT_EQ(Frustum.inside(VecD(world.x(), world.y(), world.z())), want)
          << "view " << view << " ndc " << ndc.transpose();
      inside += want;
      checked++;
    }
    // Guards against an empty pass: each view must have tested plenty of points on both sides.
    EXPECT_GT(inside, 100);
    EXPECT_GT(checked - inside, 100);
  }
}

}  // namespace
}  // namespace OV
