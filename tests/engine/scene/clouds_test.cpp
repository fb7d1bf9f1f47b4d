// The clouds state: the dome's scale reaching "LCScaleY", the save/restore
// swap, restore with and without saved settings (image references given
// back), the layered clouds' drawn test, the dome's shape and the renderer
// hooks.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/file/cache.h"
#include "engine/geometry/shapes.h"
#include "engine/image/image.h"
#include "engine/mesh/mesh_base.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_param.h"
#include "engine/scene/clouds.h"
#include "engine/scene/scene_install.h"
#include "tests/engine/file/temp_folder.h"

namespace ovtest {
namespace {
using namespace OV;

// "LCScaleY" as a file would declare it, over a float of the test's own.
class LCScaleY {
 public:
  // Points the parameter at this object's storage, so a scale handed to the shader can be read
  // back with value(). Construct it before the call under test.
  LCScaleY() {
    ShaderParam* p = ShaderParams.get(Str8("LCScaleY"));
    p->data = reinterpret_cast<uint8_t*>(value_);
    p->changed = &changed_;
    // Only the first of the four floats belongs to the parameter.
    p->cpu_size = p->gpu_size = 4;
  }
  // Detaches the storage before it dies and then drops the shader maps, so a later test can again
  // run without the parameter.
  ~LCScaleY() {
    ShaderParams.get(Str8("LCScaleY"))->data = nullptr;
    ShaderMapsDel();
  }
  float value() const { return value_[0]; }

 private:
  // -1 lies outside the clamped range of 1 to 2, so reading it back means that nothing was
  // written.
  float value_[4] = {-1, 0, 0, 0};
  bool changed_ = false;
};

// Writes a small image file and returns its path, because the image references below load by name
// through the cache. The checks are EXPECT since ASSERT can't be used in a function that returns a
// value.
Str SavedImage(const ov_test::TempFolder& dir, const char* file) {
  Image img;
  EXPECT_TRUE(img.createSoft(2, 2, 1, IMAGE_R8G8B8A8));
  Str name((dir / file).c_str());
  EXPECT_TRUE(img.save(name));
  return name;
}

TEST(LayeredCloudsCreate, ClampsTheDomeScaleAndHandsItToTheShader) {
  LCScaleY param;
  // The scale is held to 1..2: 0.5 rises to 1, 3 drops to 2, and values inside the range come
  // through exactly, both in the field and in the shader's copy.
  struct Case {
    float given, want;
  } cases[] = {{0.5f, 1}, {3, 2}, {1.5f, 1.5f}, {1.05f, 1.05f}};
  for (const Case& c : cases) {
    LayeredClouds layered;
    layered.scaleY = c.given;
    layered.create();
    EXPECT_EQ(layered.scaleY, c.want) << c.given;
    EXPECT_EQ(param.value(), c.want) << c.given;
    layered.del();
  }
}

TEST(LayeredCloudsCreate, WithoutTheParameterTheValueStaysInScaleYOnly) {
  LayeredClouds layered;
  layered.scaleY = 7;
  layered.create();
  EXPECT_EQ(layered.scaleY, 2);
  // create must not add the parameter itself; the clamp from 7 to 2 happens without it.
  EXPECT_EQ(FindShaderParam("LCScaleY"), nullptr);
  layered.del();
}

TEST(LayeredCloudsDome, IsTheUpperHalfBallTurnedInsideOut) {
  MeshBase dome, ball;
  ASSERT_TRUE(LayeredCloudsDome(dome));
  // The reference ball uses the same shape arguments, so equal triangle counts show that turning
  // the dome inside out neither drops nor doubles faces.
  ball.createIcoHalfBall(Ball(1, VecZero), 0, 3);
  EXPECT_EQ(dome.tris, ball.tris);
  for (int i = 0; i < dome.vtxs; i++) {
    ASSERT_GE(dome.vtxPos[i].y, 0) << i;
    ASSERT_NEAR(dome.vtxPos[i].length(), 1, 1e-5f) << i;
  }
  // Facing: the winding's normal against the direction from the centre.
  auto facing = [](const MeshBase& m, int t) {
    const Vec &a = m.vtxPos[m.triInd[t].x], &b = m.vtxPos[m.triInd[t].y], &c = m.vtxPos[m.triInd[t].z];
    // a + b + c is three times the triangle's centre, which points away from the origin, so the
    // sign tells the facing. For (1,0,0), (0,1,0), (0,0,1) the normal is (1,1,1) and the result 3,
    // facing out; swapping two corners gives -3, facing in.
    return Dot(Cross(b - a, c - a), a + b + c);
  };
  // The plain ball is checked first to confirm which sign means outward.
  for (int t = 0; t < ball.tris; t++) ASSERT_GT(facing(ball, t), 0) << "the ball faces out: " << t;
  for (int t = 0; t < dome.tris; t++) ASSERT_LT(facing(dome, t), 0) << "the dome faces in: " << t;
}

// --- Save and restore ---

// Every field the swap exchanges.
std::vector<double> Settings(const CloudsClass& c) {
  // Flattens the state into one list so that two states compare with a single ==. A double holds
  // each float and 32-bit integer exactly.
  std::vector<double> v = {double(c.enabled), double(c.layered.draw), double(c.layered.opaque),
                           double(c.layered.layers), c.layered.scaleMin, c.layered.scaleY};
  for (const CloudLayer& l : c.layered.layer) {
    for (float f : {l.color.x, l.color.w, l.scale, l.position.x, l.position.y, l.velocity.x, l.velocity.y}) v.push_back(f);
    // Images are compared by pointer, so a restored layer must refer to the same cached image, not
    // merely an equal one.
    v.push_back(double(reinterpret_cast<uintptr_t>(l.image())));
  }
  const CloudVolumeSettings& r = c.volume.request;
  for (float f : {float(r.octaves), r.density, r.rangeMin, r.rangeMax, r.rangeExtra, r.ambient, r.light, r.lightDir.x})
    v.push_back(f);
  for (float f : {float(c.volumeDraw), float(c.volumeResolution), c.volumeParams.x, c.volumeParams.w, c.volumeColor.y,
                  c.volumeColorAdd.z})
    v.push_back(f);
  const CloudV2& p = c.procedural;
  // The bounds follow the swap: three flags here, three reserved floats and five counts below.
  // Later elements stay with the live object and are left out on purpose.
  for (int i = 0; i < 3; i++) v.push_back(p.flags[i]);
  for (float f : {float(p.switchA), float(p.switchB), p.layerBottom, p.layerTop, p.planetRadius}) v.push_back(f);
  for (float f : p.setting) v.push_back(f);
  for (int i = 0; i < 3; i++) v.push_back(p.reserved0[i]);
  for (float f : p.settingB) v.push_back(f);
  for (int i = 0; i < 5; i++) v.push_back(p.count[i]);
  // bits and indexA are missing here because the swap leaves them alone; the swap test checks them
  // separately.
  for (double f : {double(p.spare), double(p.indexB), double(p.indexC)}) v.push_back(f);
  for (float f : p.settingC) v.push_back(f);
  v.push_back(double(reinterpret_cast<uintptr_t>(p.weatherMap())));
  return v;
}

// Other values than the defaults in every swapped field, on both sides.
void Scramble(CloudsClass& c, float k) {
  // Each group gets its own offset from k, so a swap that mixed up two groups would show. With k =
  // 1, scaleMin is 1.1, scaleY 1.2, the flags 3 and the counts 7.
  c.enabled = uint8_t(k);
  c.layered.draw = c.layered.opaque = 1;
  c.layered.layers = uint8_t(k + 1);
  c.layered.scaleMin = k + 0.1f;
  c.layered.scaleY = k + 0.2f;
  for (CloudLayer& l : c.layered.layer) l.color.w = l.scale = l.position.y = l.velocity.x = k + 0.3f;
  c.volume.request.density = c.volume.request.lightDir.x = k + 0.4f;
  c.volumeResolution = int32_t(k * 10);
  c.volumeColorAdd.z = k + 0.5f;
  CloudV2& p = c.procedural;
  for (uint8_t& f : p.flags) f = uint8_t(k + 2);
  p.switchB = uint8_t(k + 3);
  p.planetRadius = k + 0.6f;
  for (float& f : p.setting) f = k + 0.7f;
  for (float& f : p.reserved0) f = k + 0.8f;
  for (float& f : p.settingB) f = k + 0.9f;
  for (int32_t& f : p.count) f = int32_t(k * 7);
  // bits and indexA are set too, although they aren't swapped, so that a test can see them stay.
  p.bits = p.spare = uint32_t(k * 3);
  p.indexA = p.indexB = p.indexC = int32_t(k * 5);
  for (float& f : p.settingC) f = k + 1.1f;
}

TEST(CloudsSwap, TwiceIsTheIdentityAndOnceExchangesOnlyTheEnvironmentsFields) {
  LCScaleY param;
  auto c = std::make_unique<CloudsClass>();
  Scramble(*c, 1);
  // Only these three saved fields are set by hand; each differs from its live value (1.2, 7 and
  // 3), so finding it on the live side proves the exchange.
  c->savedCopy.scaleY = 1.75f;
  c->savedCopy.count[4] = 44;
  c->savedCopy.flags[2] = 9;
  const std::vector<double> before = Settings(*c);
  c->swapSaved();
  EXPECT_EQ(c->layered.scaleY, 1.75f);
  EXPECT_EQ(param.value(), 1.75f) << "the restored scale reaches the shader";
  EXPECT_EQ(c->procedural.count[4], 44);
  EXPECT_EQ(c->procedural.flags[2], 9);
  EXPECT_EQ(c->procedural.flags[3], 3) << "state bytes 3 and 4 are not swapped";
  // From here on the values are Scramble's with k = 1, still in place: 1 x 7, 1 x 3, 1 x 5 and 1 +
  // 0.8.
  EXPECT_EQ(c->procedural.count[5], 7);
  EXPECT_EQ(c->procedural.bits, 3u);
  EXPECT_EQ(c->procedural.indexA, 5);
  EXPECT_EQ(c->procedural.reserved0[3], 1.8f);
  EXPECT_EQ(c->procedural.reserved0[2], 0) << "the first three reserved floats are swapped";
  c->swapSaved();
  // The second swap must bring back every listed value, which also proves that the first one
  // stored the live values instead of overwriting them.
  EXPECT_EQ(Settings(*c), before);
  EXPECT_EQ(param.value(), c->layered.scaleY);
}

class CloudsRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so no test runs without its image files.
    ASSERT_TRUE(dir.ok());
    a = SavedImage(dir, "a.img");
    b = SavedImage(dir, "b.img");
  }
  ov_test::TempFolder dir;
  Str a, b;
};

TEST_F(CloudsRestore, WithNothingSavedChangesNoSettingButGivesBackTheSavedImages) {
  auto c = std::make_unique<CloudsClass>();
  Scramble(*c, 2);
  // The cache is shared by the whole program, so the test compares with its size at this point,
  // not with zero.
  const int base = ImageCache().elms();
  ASSERT_TRUE(c->savedCopy.weatherMap.get(a));
  ASSERT_TRUE(c->savedCopy.layer[2].image.get(b));
  EXPECT_EQ(ImageCache().elms(), base + 2);
  // These are set to nonzero values so that the zeros expected after restore can only come from
  // restore. saved stays 0, which is what keeps the live settings from being swapped.
  c->pending = 1;
  c->savedFlags[0] = c->savedFlags[1] = 1;
  c->passState = 5;
  const std::vector<double> before = Settings(*c);
  // The second round shows that restore can be repeated: the references are already gone and the
  // cache must not shrink further.
  for (int round = 0; round < 2; round++) {
    c->restore();
    EXPECT_EQ(Settings(*c), before) << round;
    EXPECT_FALSE(c->savedCopy.weatherMap);
    EXPECT_FALSE(c->savedCopy.layer[2].image);
    EXPECT_EQ(ImageCache().elms(), base);
    EXPECT_EQ(c->pending, 0);
    EXPECT_EQ(c->savedFlags[0] + c->savedFlags[1], 0);
    EXPECT_EQ(c->passState, 0);
    EXPECT_EQ(c->saved, 0);
  }
}

TEST_F(CloudsRestore, WithSavedSettingsPutsThemBackAndGivesBackTheEnvironmentsImages) {
  auto c = std::make_unique<CloudsClass>();
  ASSERT_TRUE(c->layered.layer[0].image.get(a));  // in force before the environment
  const std::vector<double> previous = Settings(*c);
  // An environment applied: its values swapped in, the previous ones saved.
  c->swapSaved();
  Scramble(*c, 3);
  ASSERT_TRUE(c->procedural.weatherMap.get(b));
  // This flag makes restore swap; without it restore would only drop the saved images.
  c->saved = 1;
  const int with_both = ImageCache().elms();
  c->restore();
  EXPECT_EQ(c->saved, 0);
  EXPECT_EQ(Settings(*c), previous);
  EXPECT_FALSE(c->savedCopy.weatherMap) << "the environment's weather map is given back";
  // Only b leaves the cache. The swap moved it into savedCopy, where restore releases it, while a
  // is back in layer 0 and still in use.
  EXPECT_EQ(ImageCache().elms(), with_both - 1);
  c->restore();  // a second restore finds nothing saved
  EXPECT_EQ(Settings(*c), previous);
  c->layered.del();
}

// --- Drawn ---

TEST_F(CloudsRestore, LayeredCloudsAreDrawnByTable) {
  struct Case {
    // The third row is the plain drawn case: one layer with an image, alpha 1, opaque and the
    // renderer's switch both 0. The fifth, with both set to 1, is drawn as well, while the fourth,
    // at alpha 0.5 with only the switch set, is not.
    uint8_t enabled, draw, layers;
    bool image;
    float alpha;
    uint8_t opaque, rendererSwitch, want;
  } cases[] = {
      {1, 1, 0, true, 1, 0, 0, 0},   // no layers (the defaults' case)
      {1, 1, 1, false, 1, 0, 0, 0},  // layer 0 without an image
      {1, 1, 1, true, 1, 0, 0, 1},   {1, 1, 2, true, 0.5f, 0, 1, 0},  {1, 1, 1, true, 1, 1, 1, 1},
      {1, 1, 1, true, 0, 1, 0, 0},   {0, 1, 1, true, 1, 1, 0, 0},     {1, 0, 1, true, 1, 1, 0, 0},
      {2, 1, 1, true, 1, 1, 0, 0},
  };
  LayeredClouds defaults;
  EXPECT_EQ(defaults.drawn(), 0);
  // The cases run on the global Clouds because the outcome depends on its enabled byte as well as
  // on the layer's own fields. The old value is kept to be put back at the end.
  const uint8_t enabled = Clouds.enabled;
  LayeredClouds& l = Clouds.layered;
  for (const Case& c : cases) {
    Clouds.enabled = c.enabled;
    l.draw = c.draw;
    l.layers = c.layers;
    // The same layer serves all the rows, so a row without an image has to clear what an earlier
    // row loaded.
    if (c.image) ASSERT_TRUE(l.layer[0].image.get(a));
    else l.layer[0].image.clear();
    l.layer[0].color.w = c.alpha;
    l.opaque = c.opaque;
    Renderer.switchA = c.rendererSwitch;
    EXPECT_EQ(l.drawn(), c.want) << int(c.enabled) << int(c.draw) << int(c.layers) << c.image << c.alpha
                                 << int(c.opaque) << int(c.rendererSwitch);
  }
  // Puts the globals back and releases the image, since the hooks test below works on the same
  // Clouds object.
  Renderer.switchA = 0;
  Clouds.enabled = enabled;
  l.layer[0].image.clear();
  l.layer[0].color.w = 1;
  l.draw = l.opaque = l.layers = 0;
}

// --- Renderer hooks ---

TEST(CloudsHooks, RendererCreateDeleteAndTargetRelease) {
  // Starts from an empty table, so the hooks found below must come from SceneInstall.
  RendererHooks = RendererSubsystems();
  SceneInstall();
  ASSERT_NE(RendererHooks.cloudsCreate, nullptr);
  ASSERT_NE(RendererHooks.cloudsDel, nullptr);
  EXPECT_EQ(RendererHooks.clearViewTargets, &CloudV2::clearViewStates);
  Clouds.layered.scaleY = 0.25f;
  // Makes the create hook restore first: the swap puts 0.25 aside and brings in the saved scale 0,
  // which the clamp then lifts to 1. Clamping before the swap would leave 0.
  Clouds.saved = 1;
  Clouds.savedCopy.volumeResolution = 77;
  RendererHooks.cloudsCreate();
  EXPECT_EQ(Clouds.enabled, 1);
  EXPECT_EQ(Clouds.layered.scaleY, 1) << "swapped with the saved 0, then clamped";
  EXPECT_EQ(Clouds.volumeResolution, 77);
  EXPECT_EQ(Clouds.saved, 0);
  // Adds one view state and marks the list valid, so that the release has something to clear.
  CloudV2ViewStates().New();
  CloudV2ViewStatesValid = true;
  RendererHooks.clearViewTargets();
  EXPECT_EQ(CloudV2ViewStates().elms(), 0);
  EXPECT_FALSE(CloudV2ViewStatesValid);
  // A nonzero value, so the zero below can only come from the delete hook.
  Clouds.volume.request.ambient = 0.9f;
  RendererHooks.cloudsDel();
  EXPECT_EQ(Clouds.volume.request.ambient, 0) << "the volume's settings are zero after its delete";
  EXPECT_EQ(Clouds.layered.mesh.vtxs(), 0);
  // The table is global; emptying it keeps these hooks from firing in other tests.
  RendererHooks = RendererSubsystems();
}

}  // namespace
}  // namespace ovtest
