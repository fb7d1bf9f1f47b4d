// Screen space at 1280x760 (and at density 2), the viewport's clamping, field
// of view, parameters and the reversed-depth projection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/geometry/camera.h"
#include "engine/geometry/frustum.h"
#include "engine/input/virtual_reality.h"
#include "engine/render/display.h"
#include "engine/render/main_shader.h"

namespace {

using OV::DisplayClass;
using OV::Rect;
using OV::RectI;
using OV::Vec2;
using OV::VecI2;

// Checks the display's screen, pixel and projection arithmetic without drawing anything. A test
// sets up its own DisplayClass through Screen, which poses as a ready full-screen display and ends
// with aspectRatioUpdate, its second argument keeping the change quiet. Viewport tests then go in
// a fixed order: renderTarget, viewportSet to clamp the rectangle, viewportFov to derive the other
// axis and the tangents, and viewportApply to publish the result. That result lands partly in
// globals (ProjMatrix, the frustums, CameraHooks, the shader parameters), so fixtures and test
// endings put back the headset values, camera hooks and working directory they change.
void Screen(DisplayClass& d, VecI2 resolution, float density = 1, uint8_t aspectMode = 0) {
  d.resolution = resolution;
  d.monitorSize = resolution;
  d.fullScreen = true;
  d.deviceReady = true;
  d.backingScale = density;
  d.aspectMode = aspectMode;
  d.aspectRatioUpdate(true, true);
}

// In mode 0 the height is fixed at 2 units, so 760 pixels give 760 / 2 = 380 pixels per unit and
// halfX is 1280 / 760, about 1.684. Pixels come out square: 2 * 1.684 / 1280 equals 2 / 760.
TEST(ScreenSpace, HeightIsTwoUnitsAndWidthTheAspect) {
  DisplayClass d;
  Screen(d, {1280, 760});
  EXPECT_FLOAT_EQ(d.halfY(), 1);
  EXPECT_FLOAT_EQ(d.halfX(), 1280.0f / 760);
  EXPECT_FLOAT_EQ(d.aspectRatio, 1280.0f / 760);
  EXPECT_FLOAT_EQ(d.pixelSize.x, 2 * d.halfX() / 1280);
  EXPECT_FLOAT_EQ(d.pixelsPerUnit.y, 380);
  EXPECT_EQ(d.uiRect, d.screenRect);
  EXPECT_EQ(d.state.screenHalf, Vec2(d.halfX(), 1)) << "the 2D clip follows screen space";

  DisplayClass portrait;
  Screen(portrait, {760, 1280}, 1, 2);
  EXPECT_FLOAT_EQ(portrait.screenSize.x, 2) << "mode 2 fixes the smaller side";
  EXPECT_FLOAT_EQ(portrait.halfY(), 1280.0f / 760);
  // Mode 1 fixes the width at 2 whatever the shape, where mode 0 would make this same screen about
  // 3.37 wide.
  DisplayClass wide;
  Screen(wide, {1280, 760}, 1, 1);
  EXPECT_FLOAT_EQ(wide.screenSize.x, 2);
  DisplayClass scaled;
  Screen(scaled, {1280, 760});
  // The scale divides the extents, so 2 turns a half height of 1 into 0.5. It is set after the
  // first layout and takes effect through screenUpdate.
  scaled.screenScale = 2;
  scaled.screenUpdate();
  EXPECT_FLOAT_EQ(scaled.halfY(), 0.5f);
}

TEST(ScreenSpace, RenderPixelConversions) {
  for (float density : {1.0f, 2.0f}) {
    SCOPED_TRACE(density);
    // Resolution grows with the density, so the screen keeps its extents in units while a pixel
    // halves in size. The same expectations must hold for 1280x760 and 2560x1520.
    const VecI2 res(int32_t(1280 * density), int32_t(760 * density));
    DisplayClass d;
  Screen(d, res, density);
    const float hx = d.halfX(), hy = d.halfY();
    // Screen y runs up and pixel y runs down from the top left corner, so 2.6 pixels below the top
    // is row 3. Truncation would give 2 there, and floor would turn 0.4 of a pixel above the top
    // into -1 instead of 0, so the two fractional rows together pin down rounding to nearest.
    struct Case {
      Vec2 screen;
      VecI2 pixel;
    } cases[] = {
        {{-hx, hy}, {0, 0}},
        {{hx, -hy}, res},
        {{0, 0}, {res.x / 2, res.y / 2}},
        {{-hx + 10.4f * d.pixelSize.x, hy - 2.6f * d.pixelSize.y}, {10, 3}},
        {{-hx - 0.6f * d.pixelSize.x, hy + 0.4f * d.pixelSize.y}, {-1, 0}},  // halves away from zero, not floor
    };
    for (const Case& c : cases) {
      EXPECT_EQ(d.screenToRenderPixelI(c.screen), c.pixel) << c.screen.x << "," << c.screen.y;
      EXPECT_EQ(d.screenToPixelPos(c.screen), c.pixel);
    }
    // The Vec2 overload of pixelToScreen takes render pixels, while the VecI2 overload takes
    // window points. The explicit conversion to Vec2 therefore matters at density 2, where the two
    // units differ.
    for (VecI2 p : {VecI2(0, 0), VecI2(1, 1), VecI2(res.x - 1, res.y - 1), VecI2(123, 456)})
      EXPECT_EQ(d.screenToPixelPos(d.pixelToScreen(Vec2(float(p.x), float(p.y)))), p) << "the inverse";
    const Rect full = d.pixelToScreen(RectI(0, 0, res.x, res.y));
    EXPECT_NEAR(full.min.x, -hx, 1e-6);
    EXPECT_NEAR(full.max.y, hy, 1e-6);
    EXPECT_NEAR(full.max.x, hx, 1e-5);
    EXPECT_NEAR(full.min.y, -hy, 1e-5);
    // The upper left quarter of the screen scaled to a 256x256 area, not to the display's
    // resolution. Because y flips, the rectangle's max y becomes the pixel minimum: hy goes to 0
    // and 0 goes to 128.
    EXPECT_EQ(d.screenToPixelI(Rect(-hx, 0, 0, hy), VecI2(256, 256)), RectI(0, 0, 128, 128)) << "top gives min y";
    const Rect uv = d.screenToUV(Rect(0, -hy, hx, 0));
    EXPECT_FLOAT_EQ(uv.min.x, 0.5f);
    EXPECT_FLOAT_EQ(uv.min.y, 0.5f);
    EXPECT_FLOAT_EQ(uv.max.x, 1);
    EXPECT_FLOAT_EQ(uv.max.y, 1);
    EXPECT_EQ(d.pixelToScreenSize(VecI2(3, 4)), Vec2(3 * d.pixelSize.x, 4 * d.pixelSize.y));
  }
}

// At density 2 the 2560x1520 render pixels are 1280x760 window points. The first and last points,
// 0 and 1279, span the width between them, with the last kept just inside the edge so that a
// pointer there still lies on the screen.
TEST(ScreenSpace, WindowPointsMapInsideTheScreen) {
  DisplayClass d;
  Screen(d, {2560, 1520}, 2);
  const Vec2 first = d.pixelToScreen(VecI2(0, 0)), last = d.pixelToScreen(VecI2(1279, 759));
  EXPECT_EQ(first, Vec2(-d.halfX(), d.halfY()));
  EXPECT_LT(last.x, d.halfX());
  EXPECT_GT(last.y, -d.halfY());
  EXPECT_NEAR(last.x, d.halfX(), 1e-5);
  for (VecI2 p : {VecI2(0, 0), VecI2(640, 380), VecI2(1279, 759), VecI2(7, 700)})
    EXPECT_EQ(d.screenToPixelI(d.pixelToScreen(p)), p);
  // The middle of the screen is half of the 1279 steps, 639.5, which rounds to 640. The bottom
  // edge gives 759, the last point, and not the count 760.
  EXPECT_EQ(d.screenToWindowPixelI(Rect(-d.halfX(), -d.halfY(), 0, d.halfY())), RectI(0, 0, 640, 759));

  // A single point has no steps between first and last, so dividing the width by points minus one
  // would be a division by zero.
  DisplayClass narrow;
  Screen(narrow, {1, 760});
  EXPECT_TRUE(std::isfinite(narrow.windowScale.x)) << "a window one pixel wide still has a scale";
}

TEST(ScreenSpace, AlignmentMovesToTheNearestPixelCorner) {
  DisplayClass d;
  Screen(d, {1280, 760});
  const Vec2 ps = d.pixelSize;
  // A point 10.3 pixels from the left and 5.7 from the top, so the nearest corner is (10, 6): one
  // axis moves back and the other forward.
  const Vec2 p(-d.halfX() + 10.3f * ps.x, d.halfY() - 5.7f * ps.y);
  const Vec2 a = d.screenAlignedToPixel(p);
  EXPECT_NEAR(a.x, -d.halfX() + 10 * ps.x, 1e-6);
  EXPECT_NEAR(a.y, d.halfY() - 6 * ps.y, 1e-6);
  const Vec2 off = d.screenAlignToPixelOffset(p);
  EXPECT_NEAR(off.x, a.x - p.x, 1e-7);
  // The rectangle's top left corner, min x and max y, is placed on p. That is the corner that gets
  // aligned, so it must land on the same spot as the point did, with the whole rectangle moved by
  // that offset.
  Rect r(p.x, p.y - 0.5f, p.x + 0.25f, p.y);
  d.alignScreenToPixel(r);
  EXPECT_NEAR(r.min.x, a.x, 1e-6);
  EXPECT_NEAR(r.max.y, a.y, 1e-6);
  EXPECT_NEAR(r.w(), 0.25f, 1e-6) << "the size stays";
}

TEST(Viewport, SetClampsToTheTarget) {
  DisplayClass d;
  Screen(d, {1280, 760});
  // The clamp limits are those of the render target, not of the 1280x760 screen. A rectangle
  // wholly to the right, 300..400, has both ends brought to 256 and becomes empty; full is set
  // when the clamped result covers the target, even if the input reached beyond it.
  d.renderTarget = VecI2(256, 256);
  struct Case {
    RectI in, out;
    bool full;
  } cases[] = {
      {{0, 0, 256, 256}, {0, 0, 256, 256}, true},
      {{-10, -5, 300, 400}, {0, 0, 256, 256}, true},
      {{10, 20, 5, 10}, {10, 20, 10, 20}, false},  // maximum below minimum: zero size
      {{300, 0, 400, 100}, {256, 0, 256, 100}, false},
  };
  for (const Case& c : cases) {
    d.viewportSet(c.in);
    EXPECT_EQ(d.viewport.rect, c.out);
    EXPECT_EQ(d.viewport.full, c.full);
  }
}

// The mode names the axis that is given; viewportFov derives the other from the viewport's shape,
// here 200:100 or 2. For angles the tangents are scaled, not the angles: 1 radian in y gives 2 *
// atan(2 * tan(0.5)), about 1.66 in x, not 2.
TEST(Viewport, FieldOfViewByMode) {
  DisplayClass d;
  Screen(d, {1280, 760});
  d.renderTarget = VecI2(200, 100);
  d.viewportSet(RectI(0, 0, 200, 100));
  auto& v = d.viewport;
  v.fovMode = OV::FOV_Y;
  // A zero angle would have a zero tangent, and the projection divides by the tangent.
  v.fov = Vec2(0, 0);
  d.viewportFov();
  EXPECT_EQ(v.fov.y, 1.0f / 32768) << "an angle of 0 is raised to 2^-15";
  v.fov.y = 1;
  d.viewportFov();
  EXPECT_FLOAT_EQ(v.fov.x, 2 * std::atan(std::tan(0.5f) * 2));
  EXPECT_FLOAT_EQ(v.fovTan.y, std::tan(0.5f));
  v.fovMode = OV::FOV_X;
  // 5 is beyond half a turn. The ceiling is pi less 2^-15, the mirror of the lower limit, which
  // keeps the tangent of half the angle finite and positive.
  v.fov.x = 5;
  d.viewportFov();
  EXPECT_EQ(v.fov.x, 3.1415622f);
  v.fovMode = OV::FOV_ORTHO_Y;
  v.fov = Vec2(0, 3);
  d.viewportFov();
  EXPECT_EQ(v.fov.x, 6);
  EXPECT_EQ(v.fovTan, v.fov) << "orthographic: the extents themselves";
  // With a 2:1 viewport an extent of 4 in x gives 2 in y. The pixel aspect of 2 is there to spoil
  // that result if it were still taken into account.
  d.squarePixels = true;
  d.pixelAspect = 2;
  v.fovMode = OV::FOV_ORTHO_X;
  v.fov = Vec2(4, 0);
  d.viewportFov();
  EXPECT_EQ(v.fov.y, 2) << "square pixels ignore the pixel aspect";
}

TEST(Viewport, ProjectionHasReversedDepth) {
  DisplayClass d;
  Screen(d, {1280, 760});
  d.renderTarget = VecI2(256, 256);
  d.viewportSet(RectI(0, 0, 256, 256));
  d.viewport.from = 0.05f;
  d.viewport.range = 100;
  d.viewportFov();
  d.viewportApply();
  // Worked in double from the float near distance, because the terms below are compared exactly.
  // For 0.05 and 100, e is about 1.0005, so m.z.z is about -0.0005 and m.w.z about 0.050025.
  const double e = 100.0 / (100.0 - double(0.05f));
  // A reference to the global matrix, not a copy, so the checks after the second viewportApply
  // read the new values through the same name.
  const OV::Matrix4& m = OV::ProjMatrix;
  EXPECT_FLOAT_EQ(m.x.x, 1 / d.viewport.fovTan.x);
  EXPECT_FLOAT_EQ(m.y.y, 1 / d.viewport.fovTan.y);
  EXPECT_EQ(m.z.z, float(1 - e));
  EXPECT_EQ(m.w.z, float(e * double(0.05f)));
  // This term copies view depth into w for the perspective divide; the orthographic matrix below
  // has 0 here and 1 in m.w.w, so nothing is divided.
  EXPECT_EQ(m.z.w, 1);
  EXPECT_EQ(m.w.w, 0);
  // Depth of a point at distance z: (z m22 + m32) / z: 1 at the near plane, 0 at the far one.
  EXPECT_NEAR((0.05f * m.z.z + m.w.z) / 0.05f, 1, 1e-5);
  EXPECT_NEAR((100 * m.z.z + m.w.z) / 100, 0, 1e-6);
  EXPECT_FLOAT_EQ(d.viewportNear, 0.05f);

  // Depth is now linear, 1 - z / 100, starting from 0 and not from the near distance, hence
  // viewportNear 0. The extent of 4 is measured from the centre, so the scale is 1 / 4; the
  // viewport is square, so x gets the same.
  d.viewport.fovMode = OV::FOV_ORTHO_Y;
  d.viewport.fov = Vec2(0, 4);
  d.viewportFov();
  d.viewportApply();
  EXPECT_EQ(m.x.x, 0.25f);
  EXPECT_EQ(m.y.y, 0.25f);
  EXPECT_EQ(m.z.z, -1.0f / 100);
  EXPECT_EQ(m.w.z, 1);
  EXPECT_EQ(m.z.w, 0);
  EXPECT_EQ(m.w.w, 1);
  EXPECT_EQ(d.viewportNear, 0);
}

TEST(Viewport, ParametersAndScreenRectangle) {
  DisplayClass d;
  Screen(d, {256, 256});  // screen (-1,-1)..(1,1)
  d.renderTarget = VecI2(256, 256);
  d.viewportSet(RectI(0, 0, 128, 256));
  d.viewportFov();
  d.viewportApply();
  EXPECT_EQ(d.viewportScreenRect, Rect(-1, -1, 0, 1));
  EXPECT_EQ(d.viewportLeft, Rect(-1, -1, -0.5f, 1));
  // Scale first, then offset: the viewport's left edge -1 goes to 2 * -1 + 1 = -1 and its right
  // edge 0 goes to 1.
  EXPECT_EQ(d.coordsValue(), OV::Vec4(2, 1, 1, 0)) << "the left half drawn over the whole clip space";
  float v[20];
  d.viewportValues(v, 0);
  const Vec2 T = d.viewport.fovTan;
  // The near distance 0.05 and range 100 are the display's defaults. Entries 2 to 5 are the
  // viewport's centre and size as fractions of the target. Entry 12 is 2 T.x over the width 0.5:
  // starting from -T.x at the target's left edge, half the target's width adds 2 T.x and reaches
  // +T.x. The last four turn clip space into target coordinates: x = -1 gives -0.25 + 0.25 = 0 and
  // x = 1 gives 0.5.
  const float expect[20] = {0.05f,       100,          0.25f, 0.5f,  0.5f,         1,    T.x,  T.y, 2 * T.x, -2 * T.y,
                            -T.x,        T.y,          4 * T.x, -2 * T.y, 2 * T.x * -0.5f, -2 * T.y * -0.5f,
                            0.25f,       -0.5f,        0.25f, 0.5f};
  for (int i = 0; i < 20; i++) EXPECT_FLOAT_EQ(v[i], expect[i]) << i;
  d.viewportValues(v, 1);
  EXPECT_FLOAT_EQ(v[10], -T.x - T.x) << "an eye offset shifts the 11th and 15th values";

  // viewRect takes a screen rectangle and brings the viewport, tangents and view scale up to date
  // by itself. The half extents are 1 on this square screen, so viewScale equals the tangents
  // undivided.
  d.viewRect(Rect(-1, -1, 1, 1));
  EXPECT_TRUE(d.viewport.full);
  EXPECT_EQ(d.coordsValue(), OV::Vec4(1, 1, 0, 0));
  EXPECT_EQ(d.viewScale, d.viewport.fovTan);
}

TEST(Viewport, ApplyWritesCoordsViewportAndAspectRatio) {
  const auto saved = std::filesystem::current_path();
  // The shader data is opened relative to the working directory, which belongs to the whole
  // process and is put back at the end. The MainShader parameters read below exist between create
  // and del.
  std::filesystem::current_path(OV_SHADER_DATA_DIR);
  OV::MainShader.create();
  DisplayClass d;
  Screen(d, {1280, 760});
  d.renderTarget = VecI2(1280, 760);
  d.viewportSet(RectI(0, 0, 1280, 760));
  d.viewportFov();
  d.viewportApply();
  float coords[4], viewport[20], aspect;
  memcpy(coords, OV::MainShader.Coords->data, sizeof(coords));
  memcpy(viewport, OV::MainShader.Viewport->data, sizeof(viewport));
  memcpy(&aspect, OV::MainShader.AspectRatio->data, sizeof(aspect));
  // One over halfX, which takes the screen's right edge to 1 in clip space.
  EXPECT_FLOAT_EQ(coords[0], 760.0f / 1280);
  EXPECT_FLOAT_EQ(coords[1], 1);
  EXPECT_EQ(viewport[19], 0.5f);
  EXPECT_FLOAT_EQ(aspect, 1280.0f / 760);
  // setCoords writes the parameter directly, with no viewportApply needed after it.
  d.setCoords(1);
  memcpy(coords, OV::MainShader.Coords->data, sizeof(coords));
  EXPECT_FLOAT_EQ(coords[0], 2 * 760.0f / 1280) << "a stereo eye";
  OV::MainShader.del();
  std::filesystem::current_path(saved);
}

}  // namespace

namespace {

// A headset standing in for the VR manager's back end.
class Headset : public OV::VirtualRealityApi {
 public:
  bool active() const override { return true; }
};

class ScreenSpaceVR : public ::testing::Test {
 protected:
  // The headset is a member, so TearDown must detach it from the global manager before the fixture
  // is destroyed. TearDown resets the resolution alone; a test that sets eye values has to clear
  // them itself.
  void SetUp() override { OV::VR.useApiForTest(&headset_); }
  void TearDown() override {
    OV::VR.useApiForTest(nullptr);
    OV::VR.resolution = VecI2(0, 0);
  }
  Headset headset_;
};

TEST_F(ScreenSpaceVR, ScreenSpaceFollowsTheHeadsetWhileActive) {
  const float drawn = 1280.0f / 760;
  // Set before Screen, because aspectRatioUpdate reads the headset's size while it lays out the
  // screen.
  OV::VR.resolution = VecI2(1000, 1000);
  DisplayClass d;
  Screen(d, {1280, 760});
  EXPECT_FLOAT_EQ(d.aspectRatio, 1) << "the headset's aspect";
  EXPECT_FLOAT_EQ(d.pixelAspect, 1);
  EXPECT_FLOAT_EQ(d.vrScale.x, drawn);
  EXPECT_FLOAT_EQ(d.vrScale.y, 1);
  EXPECT_FLOAT_EQ(d.pixelSize.x, 2.0f / 1000) << "pixels are the headset's";
  EXPECT_FLOAT_EQ(d.windowOffset.x, -1 * drawn) << "window points scaled by vrScale";

  // Without following the headset's resolution the drawn aspect stays; a wider
  // headset scales window points on both axes.
  OV::VR.resolution = VecI2(2000, 1000);
  DisplayClass w;
  // Turned off before Screen for the same reason. The headset's aspect 2 over the drawn 1.684
  // gives a scale of about 1.19 on both axes, while pixelSize still comes from the 1280 drawn
  // pixels.
  w.vrResolution = false;
  Screen(w, {1280, 760});
  EXPECT_FLOAT_EQ(w.aspectRatio, drawn);
  EXPECT_FLOAT_EQ(w.vrScale.x, 2 / drawn);
  EXPECT_FLOAT_EQ(w.vrScale.y, 2 / drawn);
  EXPECT_FLOAT_EQ(w.pixelSize.x, 2 * drawn / 1280);
  // Here the ratio would be 1 / 1.684, about 0.59, but the scale does not go below 1.
  OV::VR.resolution = VecI2(1000, 1000);
  DisplayClass n;
  n.vrResolution = false;
  Screen(n, {1280, 760});
  EXPECT_EQ(n.vrScale, Vec2(1, 1)) << "a narrower headset leaves window points alone";
}

TEST(Viewport, TemporalJitterShiftsTheProjectionTermsByTheOffset) {
  DisplayClass d;
  Screen(d, {1280, 760});
  d.renderTarget = VecI2(1280, 760);
  d.viewportSet(RectI(0, 0, 640, 760));
  d.viewportFov();
  d.viewportApply();
  float plain[20], jittered[20];
  d.viewportValues(plain, 0);

  float offset[4] = {0.5f, -0.25f, 0, 0};
  OV::ShaderParam* p = OV::ShaderParams.get(OV::Str8("TemporalOffset"));
  // The parameter is made to read this function's own array: four floats, 16 bytes. Filling it is
  // not enough for jitter; the view's flag and render mode decide.
  p->data = reinterpret_cast<uint8_t*>(offset);
  p->cpu_size = p->gpu_size = 16;
  d.viewportValues(jittered, 0);
  for (int i = 0; i < 20; i++) EXPECT_EQ(jittered[i], plain[i]) << "no jitter unless the renderer applies it";

  OV::CameraHooks.view.jitter = true;
  OV::CameraHooks.view.render_mode = 9;
  d.viewportValues(jittered, 0);
  for (int i = 0; i < 20; i++) EXPECT_EQ(jittered[i], plain[i]) << "render mode 9 never jitters";
  OV::CameraHooks.view.render_mode = 0;
  d.viewportValues(jittered, 0);
  // The viewport is half the target wide, so sx is 4 T.x. An offset of 0.5 moves entry 10 from
  // -T.x to -3 T.x; in y, sy is -2 T.y and an offset of -0.25 moves entry 11 from T.y to 0.5 T.y.
  const float sx = plain[12], sy = plain[13];  // 2 T.x / size.x, -2 T.y / size.y
  for (int i : {10, 14}) EXPECT_FLOAT_EQ(jittered[i], plain[i] - 0.5f * sx) << i;
  for (int i : {11, 15}) EXPECT_FLOAT_EQ(jittered[i], plain[i] + 0.25f * sy) << i;
  for (int i : {0, 9, 12, 13, 16, 19}) EXPECT_EQ(jittered[i], plain[i]) << i;
  // The pointer to the local array is dropped before the maps are deleted and before the array
  // goes out of scope.
  p->data = nullptr;
  OV::ShaderMapsDel();
  OV::CameraHooks = OV::CameraServices();
}

TEST(Viewport, TheDisplayStatesViewportChangesOnlyUnderTheDisplayLock) {
  DisplayClass d;
  Screen(d, {1280, 760});
  d.renderTarget = VecI2(1280, 760);
  // A rectangle that viewportSet and viewportApply would not produce here, so an untouched state
  // can be told from a rewritten one.
  d.state.viewport(RectI(1, 2, 3, 4));
  d.viewportSet(RectI(0, 0, 640, 380));
  d.viewportApply();
  EXPECT_EQ(d.state.context().viewport, RectI(1, 2, 3, 4)) << "the frame sets it when it starts";
  {
    // The same viewport is applied again, this time by a thread holding the display's lock, and
    // now it reaches the state.
    OV::RecursiveLockGuard hold(d.lock);
    d.viewportApply();
  }
  EXPECT_EQ(d.state.context().viewport, RectI(0, 0, 640, 380));
}

}  // namespace

namespace {

// The camera's constants as the camera writes them through its sink.
struct Constant {
  std::string name;
  std::vector<float> values;
};
// At namespace scope because RecordConstant is a plain function with no object to record into.
// Entries pile up over successive applies until cleared.
std::vector<Constant> Constants;
// Copies the name and values, since the source may change after the call: ProjMatrix is rewritten
// by the next viewportApply.
void RecordConstant(const char* name, const float* values, int count) {
  Constants.push_back({name, std::vector<float>(values, values + count)});
}

class ViewportCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    // CameraHooks is global and viewportApply writes the view into it, so values left by earlier
    // tests are cleared before the recorder is bound.
    OV::CameraHooks = OV::CameraServices();
    OV::CameraHooks.set_constant = RecordConstant;
    Constants.clear();
  }
  void TearDown() override { OV::CameraHooks = OV::CameraServices(); }
};

TEST_F(ViewportCamera, ApplyHandsTheCameraItsViewProjectionAndFrustum) {
  DisplayClass d;
  Screen(d, {1280, 760});
  d.renderTarget = VecI2(1280, 760);
  d.viewportSet(RectI(0, 0, 640, 760));
  d.viewport.fov.y = 1;
  d.viewport.from = 0.5f;
  d.viewport.range = 40;
  d.viewportFov();
  // Drops whatever set-up recorded, so a ProjMatrix found below must come from the viewportApply
  // that follows.
  Constants.clear();
  d.viewportApply();

  const OV::ViewValues& view = OV::CameraHooks.view;
  EXPECT_EQ(view.fov_mode, OV::FOV_Y);
  EXPECT_EQ(view.fov, d.viewport.fov);
  EXPECT_EQ(view.fov_tan, d.viewport.fovTan);
  EXPECT_EQ(view.fov_sin, d.viewport.fovSin);
  EXPECT_EQ(view.from, 0.5f);
  EXPECT_EQ(view.range, 40);

  // "ProjMatrix" went out as the engine's matrix with the six entries just written.
  const Constant* proj = nullptr;
  // Runs to the end without stopping, so the last ProjMatrix sent wins.
  for (const Constant& c : Constants)
    if (c.name == "ProjMatrix") proj = &c;
  ASSERT_NE(proj, nullptr) << "the projection constants follow each apply";
  ASSERT_EQ(proj->values.size(), 16u);
  const OV::Matrix4& m = OV::ProjMatrix;
  EXPECT_EQ(m.x.x, 1 / d.viewport.fovTan.x);
  EXPECT_EQ(m.w.z, float(40.0 / (40.0 - 0.5) * 0.5));
  // All 16 floats, 64 bytes, are compared bit for bit, so the entries that viewportApply leaves
  // alone must also match.
  EXPECT_EQ(std::memcmp(proj->values.data(), &m.x.x, 64), 0);

  // The frustum from the same view: its far plane at the range, its tangents the viewport's.
  EXPECT_TRUE(OV::Frustum.persp);
  EXPECT_EQ(OV::Frustum.range, 40);
  EXPECT_EQ(OV::Frustum.fov_tan, d.viewport.fovTan);
  EXPECT_EQ(OV::FrustumMain.range, 40);
  // At depth 10 the upper limit is tan(0.5) * 10, about 5.46, so a height of 6 falls outside while
  // the axis is inside. Depth 41 is past the range of 40.
  EXPECT_TRUE(OV::Frustum.inside(OV::VecD(0, 0, 10)));
  EXPECT_FALSE(OV::Frustum.inside(OV::VecD(0, 0, 41))) << "beyond the range";
  EXPECT_FALSE(OV::Frustum.inside(OV::VecD(0, 0.6 * 10, 10))) << "above tan(0.5) x depth";

  // An orthographic view: the frustum is a box of the extents.
  d.viewport.fovMode = OV::FOV_ORTHO_Y;
  d.viewport.fov = Vec2(0, 3);
  d.viewportFov();
  d.viewportApply();
  EXPECT_FALSE(OV::Frustum.persp);
  EXPECT_EQ(OV::Frustum.size, d.viewport.fov);
}

TEST_F(ViewportCamera, ApplyUpdatesTheParametersThatFollowTheView) {
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(OV_SHADER_DATA_DIR);
  OV::MainShader.create();
  // Static so that the lambda can use them without a capture; being static they also outlive one
  // run of the test, hence the reset.
  static int calls;
  static const DisplayClass* seen;
  calls = 0;
  DisplayClass d;
  d.sceneViewChanged = [](const DisplayClass& display) {
    calls++;
    seen = &display;
  };
  Screen(d, {1280, 760});
  d.renderTarget = VecI2(1280, 760);
  d.ambientRange = 0.4f;
  struct Case {
    uint8_t mode;
    Vec2 fov;
  } cases[] = {{OV::FOV_Y, {0, 1.2f}}, {OV::FOV_ORTHO_X, {8, 0}}};
  for (const Case& c : cases) {
    // The hook is already bound while Screen runs and during the previous case, so the count
    // restarts here and covers this viewportFov and viewportApply alone.
    calls = 0;
    d.viewport.fovMode = c.mode;
    d.viewport.fov = c.fov;
    d.viewportFov();
    d.viewportApply();
    const Vec2 T = d.viewport.fovTan;
    float scaled[2];
    std::memcpy(scaled, OV::MainShader.AmbientRangeScaled->data, sizeof scaled);
    // The range is divided by the full width 2 T.x. In the orthographic case fovTan is the extent
    // itself, so 0.4 / (2 * 8) gives 0.025.
    EXPECT_FLOAT_EQ(scaled[0], 0.2f / T.x) << int(c.mode) << ": 0.4 of the 2 T wide viewport at depth 1";
    EXPECT_FLOAT_EQ(scaled[1], 0.2f / T.y) << int(c.mode);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, &d);
  }
  OV::MainShader.del();
  std::filesystem::current_path(saved);
}

TEST(ScreenSpace, AScreenChangeRelaysOutTheGuiThenTellsTheApplication) {
  static std::vector<std::string> heard;
  heard.clear();
  DisplayClass d;
  d.guiScreenChanged = [](float x, float y) { heard.push_back("gui " + std::to_string(x) + " " + std::to_string(y)); };
  d.screenChanged = [](float x, float y) { heard.push_back("app " + std::to_string(x) + " " + std::to_string(y)); };
  Screen(d, {1000, 500});  // quiet: nobody is told
  EXPECT_TRUE(heard.empty());
  // Set by hand because Screen would make the change quietly. The half width goes from 2 to 1, yet
  // the listeners are given the old 2 and 1 and can read the new extents from the display.
  d.resolution = d.monitorSize = VecI2(500, 500);
  d.aspectRatioUpdate(true, false);
  const std::vector<std::string> want = {"gui " + std::to_string(2.0f) + " " + std::to_string(1.0f),
                                         "app " + std::to_string(2.0f) + " " + std::to_string(1.0f)};
  EXPECT_EQ(heard, want) << "the old half extent, the GUI first";

  // With no GUI bound the application is still told.
  heard.clear();
  d.guiScreenChanged = nullptr;
  // The size has not changed since the last call, but a call that is not quiet still reports.
  d.aspectRatioUpdate(true, false);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].substr(0, 3), "app");
}

TEST_F(ScreenSpaceVR, StereoTakesTheHeadsetsEyeFieldAndOffsets) {
  // The same size as the window, so the headset leaves the aspect alone and any difference below
  // comes from the eye values.
  OV::VR.resolution = VecI2(1280, 760);
  DisplayClass d;
  Screen(d, {1280, 760});
  d.renderTarget = VecI2(1280, 760);
  d.viewportSet(RectI(0, 0, 1280, 760));
  d.viewportFov();
  d.viewportApply();
  EXPECT_EQ(d.viewScaleEye, d.viewScale) << "not stereo";

  // These tangents take the place of the viewport's for the eye scale alone: 1.5 / 1.684 is about
  // 0.89 in x, and 2 / 1 is 2 in y.
  OV::VR.eye_fov_tan = Vec2(1.5f, 2);
  d.stereo = true;
  d.viewportApply();
  EXPECT_FLOAT_EQ(d.viewScaleEye.x, 1.5f / d.halfX());
  EXPECT_FLOAT_EQ(d.viewScaleEye.y, 2.0f / d.halfY());
  EXPECT_FLOAT_EQ(d.viewScale.x, d.viewport.fovTan.x / d.halfX()) << "viewScale stays the viewport's";
  EXPECT_TRUE(OV::CameraHooks.view.stereo);

  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(OV_SHADER_DATA_DIR);
  // Created this late because the applies above need no shader parameters, while setCoords is
  // checked through the bytes of Coords.
  OV::MainShader.create();
  OV::VR.eye_offset[0] = -0.03f;
  OV::VR.eye_offset[1] = 0.03f;
  for (int eye : {0, 1}) {
    d.setCoords(eye);
    float coords[4];
    std::memcpy(coords, OV::MainShader.Coords->data, sizeof coords);
    // The third value is the horizontal offset in clip space, so the two eyes shift in opposite
    // directions.
    EXPECT_EQ(coords[2], OV::VR.eye_offset[eye]) << eye;
  }
  OV::MainShader.del();
  std::filesystem::current_path(saved);
  // The fixture does not clear the eye values, and the camera's view still says stereo, so both
  // are reset here for the tests that follow.
  OV::VR.eye_fov_tan = Vec2(0, 0);
  OV::VR.eye_offset[0] = OV::VR.eye_offset[1] = 0;
  OV::CameraHooks = OV::CameraServices();
}

}  // namespace
