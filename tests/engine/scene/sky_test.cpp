// The sky's hand-over to the main shader's "Sky…" parameters, its creation
// clamps, the saved copy an environment fills and restore puts back, the
// ball, and the astronomical objects' restore and deletion. On the headless
// device with the tool-made "Main".
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/math/srgb.h"
#include "engine/mesh/mesh_base.h"
#include "engine/render/main_shader.h"
#include "engine/render/shader_param.h"
#include "engine/scene/astro.h"
#include "engine/scene/sky.h"
#include "tests/engine/render/batch_fixture.h"

namespace ovtest {
namespace {
using namespace OV;

float F(const ShaderParam* p, int i) {
  float v = 0;
  std::memcpy(&v, p->data + 4 * i, 4);
  return v;
}

bool SkyAnyName(void*, const Str&, void*) { return true; }

// Image references without files: the image cache's loader takes every name.
class AnyImage {
 public:
  AnyImage() { ImageCache().setLoader(SkyAnyName, nullptr); }
  ~AnyImage() { ImageCache().setLoader(nullptr, nullptr); }
};

void ResetSky() {
  static_cast<SkySettings&>(Sky) = SkySettings();
  SkyState.saved = SkySettings();
  SkyState.isSaved = SkyState.pending = 0;
  Sky.mesh.del();
}

class SkyTest : public ov_test::BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ResetSky();
  }
  void TearDown() override {
    ResetSky();
    BatchTest::TearDown();
  }
};

TEST_F(SkyTest, DensityMulAddByTable) {
  struct Case {
    float dnsExp, mul, add;
    bool negativeZero;
  } cases[] = {{1, 0, 0, true}, {0.5f, -2, 2, false}, {0, -1, 1, false}, {0.75f, -4, 4, false}};
  for (const Case& c : cases) {
    Sky.dnsExp = c.dnsExp;
    Sky.create();
    const ShaderParam* p = MainShader.SkyDnsMulAdd;
    EXPECT_EQ(F(p, 0), c.mul) << c.dnsExp;
    EXPECT_EQ(F(p, 1), c.add) << c.dnsExp;
    EXPECT_EQ(std::signbit(F(p, 0)), c.negativeZero || c.mul < 0) << c.dnsExp;  // -0, not a division by zero
  }
}

TEST_F(SkyTest, CreateClampsTheExponents) {
  struct Case {
    float dnsIn, horIn, dnsStored, horStored, dnsParam, horParam;
  } cases[] = {
      {1.7f, -3, 1, 0, 1, 1.0f / 8388608},
      {-0.5f, 4, 0, 4, 1.0f / 8388608, 4},
      {0.3f, 3.5f, 0.3f, 3.5f, 0.3f, 3.5f},
  };
  for (const Case& c : cases) {
    Sky.dnsExp = c.dnsIn, Sky.horExp = c.horIn;
    Sky.create();
    EXPECT_EQ(Sky.dnsExp, c.dnsStored);
    EXPECT_EQ(Sky.horExp, c.horStored);
    EXPECT_EQ(F(MainShader.SkyDnsExp, 0), c.dnsParam);
    EXPECT_EQ(F(MainShader.SkyHorExp, 0), c.horParam);
  }
  EXPECT_GT(Sky.mesh.vtxs(), 0);
}

TEST_F(SkyTest, RedShiftByTable) {
  const Vec4 hor(0.2f, 0.4f, 0.6f, 0.5f);
  struct Case {
    float shift;
  } cases[] = {{0}, {1}, {0.5f}};
  for (const Case& c : cases) {
    Sky.horColor = hor;
    Sky.redShift = c.shift;
    Sky.setHorColor();
    const ShaderParam* p = MainShader.SkyHorCol;
    const Vec f = SkyRedShiftFactor(c.shift);
    // Worked from the rule: the sRGB channels times the factor, back to linear.
    const float want[3] = {SRGBToLinear(LinearToSRGB(hor.x) * f.x), SRGBToLinear(LinearToSRGB(hor.y) * f.y),
                           SRGBToLinear(LinearToSRGB(hor.z) * f.z)};
    for (int i = 0; i < 3; i++) EXPECT_NEAR(F(p, i), c.shift == 0 ? (&hor.x)[i] : want[i], 1e-6f) << c.shift;
    EXPECT_EQ(F(p, 3), 0.5f);
  }
  EXPECT_EQ(SkyRedShiftFactor(1).x, 1);
  EXPECT_EQ(SkyRedShiftFactor(1).y, 0);
  EXPECT_EQ(SkyRedShiftFactor(1).z, 0);
  Sky.redShift = 1;
  Sky.skyColor = Vec4(0.3f, 0.2f, 0.1f, 1);
  Sky.setSkyColor();
  EXPECT_NEAR(F(MainShader.SkySkyCol, 0), 0.3f, 1e-5f);  // red alone is kept
  EXPECT_EQ(F(MainShader.SkySkyCol, 1), 0);
  EXPECT_EQ(F(MainShader.SkySkyCol, 2), 0);
}

TEST_F(SkyTest, SwapSavedExchangesAndHandsOverUnclamped) {
  SkyState.saved.dnsExp = 1.5f;  // what an environment stored, unchecked
  SkyState.saved.horExp = 7;
  SkyState.saved.boxBlend = 0.25f;
  Sky.swapSaved();
  EXPECT_EQ(Sky.dnsExp, 1.5f);
  EXPECT_EQ(SkyState.saved.dnsExp, 1);
  EXPECT_EQ(F(MainShader.SkyDnsExp, 0), 1.5f);
  EXPECT_EQ(F(MainShader.SkyDnsMulAdd, 0), 2);  // a = 1 / (1 - 1.5)
  EXPECT_EQ(F(MainShader.SkyHorExp, 0), 7);
  EXPECT_EQ(F(MainShader.SkyBoxBlend, 0), 0.25f);
  Sky.swapSaved();  // twice is the identity
  EXPECT_EQ(Sky.dnsExp, 1);
  EXPECT_EQ(Sky.horExp, 3.5f);
  EXPECT_EQ(SkyState.saved.dnsExp, 1.5f);
}

TEST_F(SkyTest, RestorePutsBackAndReleasesTheSavedImages) {
  AnyImage images;
  const int held = ImageCache().elms();  // what other holders keep
  // Nothing saved: no setting changes, nothing to release.
  Sky.frac = 0.4f;
  Sky.restore();
  EXPECT_EQ(Sky.frac, 0.4f);

  // An environment applied: its images current, the sky's own in the saved copy.
  Sky.image[0].get(Str("own.img"));
  SkyState.saved.image[0].get(Str("env.img"));
  SkyState.saved.frac = 0.9f;
  Sky.swapSaved();
  SkyState.isSaved = 1;
  SkyState.pending = 1;
  SkyState.passValue = 7;
  const Image* own = SkyState.saved.image[0]();
  ASSERT_NE(own, nullptr);
  Sky.restore();
  EXPECT_EQ(Sky.frac, 0.4f);
  EXPECT_EQ(Sky.image[0](), own);
  EXPECT_FALSE(SkyState.saved.image[0]);  // the environment's reference went
  EXPECT_EQ(SkyState.isSaved, 0);
  EXPECT_EQ(SkyState.pending, 0);
  EXPECT_EQ(SkyState.passValue, 0);
  EXPECT_EQ(ImageCache().elms(), held + 1);
  Sky.restore();  // twice: harmless
  EXPECT_EQ(Sky.image[0](), own);

  Sky.create();
  Sky.del();
  EXPECT_FALSE(Sky.image[0]);
  EXPECT_EQ(Sky.mesh.vtxs(), 0);
  EXPECT_EQ(ImageCache().elms(), held);
}

TEST(SkyBall, FacesInwardsAroundTheCentre) {
  MeshBase ball;
  ASSERT_TRUE(SkyBallBase(ball));
  ASSERT_GT(ball.tris, 0);
  for (int i = 0; i < ball.tris; i++) {
    const VecI& t = ball.triInd[i];
    const Vec a = ball.vtxPos[t.x], b = ball.vtxPos[t.y], c = ball.vtxPos[t.z];
    const Vec ab(b.x - a.x, b.y - a.y, b.z - a.z), ac(c.x - a.x, c.y - a.y, c.z - a.z);
    const Vec n(ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x);
    const Vec centre((a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3);
    ASSERT_LT(n.x * centre.x + n.y * centre.y + n.z * centre.z, 0) << "face " << i << " looks outwards";
  }
  for (int i = 0; i < ball.vtxs; i++) {
    const Vec& p = ball.vtxPos[i];
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1, 1e-5f);
  }
}

// --- Astronomical objects ---

TEST(Astro, SunDefaults) {
  EXPECT_EQ(Sun.level, 128);
  EXPECT_NEAR(SunShade, 1 - SRGBToLinear(0.366f), 1e-7f);
  const Vec& p = Sun.pos;
  EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 1, 1e-6f);
  EXPECT_NEAR(std::asin(p.y), 3.14159265f / 4, 1e-6f);  // 45 degrees up
  EXPECT_EQ(Astro().level, 0);
}

TEST(Astro, RestoreSwapsBackAndDelFreesTheLists) {
  AnyImage images;
  const int held = ImageCache().elms();
  Astros.New().valueA = 1;  // the world's own body
  Sun.valueA = 0.5f;
  // An environment's bodies become current, the world's are saved.
  AstroSaved.savedList.New().valueA = 2;
  AstroSaved.savedList.New().valueA = 3;
  AstroSaved.savedSun.valueA = 0.75f;
  AstroSaved.savedSun.image.get(Str("sun.img"));
  AstroSaved.savedOn = 0;
  AstroSaved.bytes.New() = 1;
  AstroSaved.saved = AstroSaved.pending = 1;
  AstroRestore();
  ASSERT_EQ(Astros.elms(), 2);
  EXPECT_EQ(Astros[1].valueA, 3);
  EXPECT_EQ(Sun.valueA, 0.75f);
  EXPECT_EQ(AstroSaved.on, 0);
  EXPECT_EQ(AstroSaved.savedOn, 1);
  EXPECT_EQ(AstroSaved.savedList.elms(), 0);  // the other list is emptied
  EXPECT_EQ(AstroSaved.bytes.elms(), 0);
  EXPECT_FALSE(AstroSaved.savedSun.image);  // the sun that was swapped out keeps no image
  EXPECT_EQ(AstroSaved.saved, 0);
  EXPECT_EQ(AstroSaved.pending, 0);

  AstroRestore();  // nothing saved: the lists stay
  EXPECT_EQ(Astros.elms(), 2);
  AstroSaved.stamps.New();
  AstroSaved.images.New();
  AstroDel();
  EXPECT_EQ(AstroSaved.stamps.capacity(), 0u);
  EXPECT_EQ(AstroSaved.images.capacity(), 0u);
  EXPECT_EQ(AstroSaved.savedList.capacity(), 0u);
  Astros.del();
  Sun = SunClass();
  AstroSaved.on = AstroSaved.savedOn = 1;
  EXPECT_EQ(ImageCache().elms(), held);
}

}  // namespace
}  // namespace ovtest
