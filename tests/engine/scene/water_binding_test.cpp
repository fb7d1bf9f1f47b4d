// The water's shader binding and material binding on a headless device with
// the tool-made "Main" and "Water" files.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/alloc.h"
#include "engine/file/file.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_diagnostics.h"
#include "engine/gpu/metal_material_table.h"
#include "engine/gpu/metal_memory.h"
#include "engine/image/image.h"
#include "engine/render/main_shader.h"
#include "engine/render/shader.h"
#include "engine/render/shader_param.h"
#include "engine/mesh/mesh_base.h"
#include "engine/scene/light.h"
#include "engine/scene/water.h"
#include "engine/scene/water_mesh.h"
#include "tests/engine/render/batch_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/shaders/shader_assets.h"

namespace ovtest {
namespace {
using namespace OV;

// Tests how the global Water object finds its shaders and parameters, and how a WaterMtrl writes
// its values into them. The fixture creates the water and binds the shader on a headless device;
// the tests then call set and read the parameters' memory back through Value. Two pieces of shared
// state matter: Water.sh, which stays bound until Water.del, and Water.lastSet, which makes a
// repeated set of the same material do nothing. Tests that need a fresh bind therefore clear one
// or the other first. A second fixture builds a shader file without one optional parameter.
Vec4 Value(const ShaderParam* p, int element = 0) {
  Vec4 v(0, 0, 0, 0);
  if (p && p->data) std::memcpy(&v, p->data + 16 * element, sizeof(v));
  return v;
}

TEST(WaterBindingNoDevice, NothingIsBoundBeforeTheDevice) {
  // Drops pointers an earlier test may have left, so the nulls below come from bindShader having
  // no device to work with.
  Water.del();
  Water.bindShader();
  EXPECT_EQ(Water.sh.WaterOnly, nullptr);
  EXPECT_EQ(Water.sh.Material, nullptr);
}

// The water is created after the device and deleted before it, since its grid and shader pointers
// depend on what the base fixture sets up.
class WaterBinding : public ov_test::BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so it has to be checked here
    // before the device is used.
    ASSERT_FALSE(HasFatalFailure());
    Water.create();
    Water.bindShader();
  }
  void TearDown() override {
    Water.del();
    BatchTest::TearDown();
  }
};

TEST_F(WaterBinding, BindsEveryNameOfTheFile) {
  const WaterShaderPointers& s = Water.sh;
  ASSERT_NE(s.WaterOnly, nullptr);
  // The names encode the array indices. Apply[2][0][1][0] is "Apply20101": the four indices in
  // order, then a 1. For Surface the first index picks the word, 0 for Lake and 2 for Ocean, and
  // the other four stand between two 1s, so [2][6][1][0][1] is "Ocean161011".
  struct Case {
    const Shader* shader;
    const char* name;
  } cases[] = {
      {s.SurfacePlain[1], "River00000"},  {s.BallPlain[1], "Ball00000110"},
      {s.Surface[2][6][1][0][1], "Ocean161011"}, {s.Surface[0][0][0][0][0], "Lake100001"},
      {s.Ball[3][0][1][1][0], "Ball130111010"}, {s.Apply[2][0][1][0], "Apply20101"},
      {s.Apply[0][1][0][1], "Apply01011"},  {s.UnderPlane, "UnderPlane0"},
      {s.UnderBall, "UnderBall0"},          {s.Ripple, "Ripple0"},
      {s.WaterOnly, "WaterOnly"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.shader, nullptr) << c.name;
    EXPECT_STREQ(c.shader->name.text(), c.name);
  }
  for (const ShaderParam* p : {s.Material, s.Clamp, s.FoamColor, s.WakeRipple, s.RippleScaleOfs}) {
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, &MainShader.placeholderParam);  // the shipped file declares every optional one
  }
  EXPECT_EQ(s.Wave->elements, 8);
}

TEST_F(WaterBinding, CreationBuildsTheGridAndTheLightVolumes) {
  EXPECT_EQ(Water.grid.vtxs(), WaterClass::GridX * WaterClass::GridY);
  MeshBase grid;
  ASSERT_TRUE(WaterGridBase(grid));
  int border = 0;
  Box bounds(grid.vtxPos[0], grid.vtxPos[0]);
  for (int i = 0; i < grid.vtxs; i++) {
    const Vec& p = grid.vtxPos[i];
    const bool inUnit = p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
    // The inUnit test is needed because the interior spreads past the unit square, so a vertex
    // could have x equal to 0 or 1 without lying on the square's edge.
    border += inUnit && (p.x == 0 || p.x == 1 || p.y == 0 || p.y == 1);
    bounds.min = Vec(std::min(bounds.min.x, p.x), std::min(bounds.min.y, p.y), 0);
    bounds.max = Vec(std::max(bounds.max.x, p.x), std::max(bounds.max.y, p.y), 0);
  }
  // Two rows and two columns count the four corners twice, hence the 4 taken off.
  EXPECT_EQ(border, 2 * WaterClass::GridX + 2 * WaterClass::GridY - 4);  // the ring keeps the unit square
  // The spread is 6 units wide, but its outermost ring stays on the unit square, so the extremes
  // lie one step further in: -2.5 + 6 / 127 is about -2.4528, and 3.5 - 6 / 191 about 3.4686.
  EXPECT_NEAR(bounds.min.x, -2.5f + 6.0f / 127, 1e-4f);  // the interior spreads to -2.5 .. 3.5
  EXPECT_NEAR(bounds.max.y, 3.5f - 6.0f / 191, 1e-4f);

  CreateLights();
  EXPECT_GT(LightBallMesh.vtxs(), 0);
  EXPECT_GT(LightConeMesh.vtxs(), 0);
  DelLights();
  EXPECT_EQ(LightBallMesh.vtxs(), 0);
  EXPECT_EQ(LightConeMesh.vtxs(), 0);
}

TEST_F(WaterBinding, ASecondCallLooksNothingUp) {
  ShaderParam* const marker = &MainShader.placeholderParam;
  // A recognisable wrong pointer: a second lookup would replace it with the real parameter, so its
  // survival shows that bindShader returned early.
  Water.sh.Material = marker;
  Water.bindShader();
  EXPECT_EQ(Water.sh.Material, marker);
}

TEST_F(WaterBinding, DeletionDropsTheBindingSoTheNextDisplayBindsAgain) {
  Water.del();
  EXPECT_EQ(Water.sh.WaterOnly, nullptr);
  EXPECT_EQ(Water.sh.Material, nullptr);
  Water.create();
  Water.bindShader();
  EXPECT_NE(Water.sh.WaterOnly, nullptr);
}

// A body made or loaded on the device binds the water shader; a failed load
// binds nothing. Its GPU form saves from the device and reads back the same.
TEST_F(WaterBinding, WaterBodiesBindTheShaderAndRoundTripOnTheDevice) {
  MeshBase shape;
  shape.createPlane(5, 4, MESH_VTX_UV0);
  // Undoes the fixture's own bind, so a non-null pointer after create can only come from the body
  // itself.
  Water.del();
  WaterMesh made;
  made.create(shape, 2, WaterMtrlPtr(), 1);
  EXPECT_NE(Water.sh.WaterOnly, nullptr) << "create binds";
  ASSERT_GT(made.render.vtxs(), 0);
  File out;
  out.openWriteMemBlocks(1024);
  ASSERT_TRUE(made.save(out, Str("Area/")));
  std::vector<uint8_t> bytes(size_t(out.size()));
  // Writing left the position at the end, so the file is rewound before its bytes are copied out.
  out.pos(0);
  out.get(bytes.data(), int(bytes.size()));

  Water.del();
  WaterMesh back;
  // One byte short is enough to make the load fail, and the pointers must then stay null as
  // Water.del left them.
  File cut(bytes.data(), int(bytes.size()) - 1);
  EXPECT_FALSE(back.load(cut, Str("Area/")));
  EXPECT_EQ(Water.sh.WaterOnly, nullptr) << "a failed load binds nothing";
  File whole(bytes.data(), int(bytes.size()));
  ASSERT_TRUE(back.load(whole, Str("Area/")));
  EXPECT_NE(Water.sh.WaterOnly, nullptr) << "a load binds";
  // Equal vertex counts and sizes are required first, so that the comparison below stays inside
  // both buffers.
  ASSERT_EQ(back.render.vtxs(), made.render.vtxs());
  ASSERT_EQ(back.render.vtxSize(), made.render.vtxSize());
  const void* a = made.render.vb.lock(LOCK_READ);
  const void* b = back.render.vb.lock(LOCK_READ);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(std::memcmp(a, b, size_t(made.render.vb.bytes())), 0);
  made.render.vb.unlock();
  back.render.vb.unlock();
}

TEST_F(WaterBinding, SetBindsOnceUntilTheLastBoundIsCleared) {
  WaterMtrl m;
  m.colorDepth = 0;  // gives 0, not infinity
  // The depths are handed over as reciprocals, so 2 arrives as 0.5, while the depth of 0 above is
  // a special case that gives 0.
  m.foamDepth = 2;
  m.block[4] = 0.75f;
  m.set();
  EXPECT_EQ(Value(Water.sh.ColDepth).x, 0);
  EXPECT_FLOAT_EQ(Value(Water.sh.FoamDepth).x, 0.5f);
  EXPECT_FLOAT_EQ(Value(Water.sh.Material).y, 1);  // the block's colour
  // The material block is copied as consecutive floats, so block[4] is found 4 * 4 = 16 bytes into
  // the parameter.
  float block4;
  std::memcpy(&block4, Water.sh.Material->data + 16, 4);
  EXPECT_FLOAT_EQ(block4, 0.75f);
  // The material has no maps of its own, yet set must still leave textures bound.
  ASSERT_NE(MainShader.Col[0]->get(), nullptr);  // the white default
  EXPECT_EQ(MainShader.Nrm[0]->get(), MainShader.Ext[0]->get());  // both the flat normal

  const float marker = 123;
  // Writes straight into the parameter, behind the material's back. If the marker survives the
  // next set, that call wrote nothing.
  Water.sh.FoamAmount->set(marker);
  m.set();  // already bound: nothing is written
  EXPECT_EQ(Value(Water.sh.FoamAmount).x, marker);
  Water.lastSet = nullptr;
  m.set();
  EXPECT_FLOAT_EQ(Value(Water.sh.FoamAmount).x, m.foamAmount);
}

// Once the first binds have made the default textures and the table's slots,
// a bind allocates nothing: two materials taking turns (so every call binds),
// one with waves on the application clock, one with a map of its own.
TEST_F(WaterBinding, SetAllocatesNothingAfterTheFirstBind) {
  char tmpl[] = "/tmp/ov_water_set_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string map_name = dir + "/col.img";
  {
    Image img;
    ASSERT_TRUE(img.create(2, 2, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
    ASSERT_TRUE(img.save(Str(map_name.c_str())));
  }
  WaterMtrl waves, mapped;
  waves.waveCount = 8;
  ASSERT_TRUE(mapped.colorMap.get(Str(map_name.c_str())));
  // A negative time selects the application clock instead of a fixed one.
  Water.waveTime = -1;
  // Both materials are bound once before counting, since the first binds may allocate textures and
  // table slots.
  waves.set();
  mapped.set();

  const uint64_t before = MemAllocations();
  for (int i = 0; i < 100; i++) {
    // Changes a value in each round, so the number read back at the end tells which round was
    // bound last.
    waves.foamAmount = float(i);
    waves.set();
    mapped.set();
  }
  EXPECT_EQ(MemAllocations() - before, 0u);
  EXPECT_EQ(Water.lastSet, &mapped);
  EXPECT_EQ(MainShader.Col[0]->get(), mapped.colorMap());
  // The loop ended with mapped, so waves is bound once more before its values are read: 99 is the
  // foam amount from the final round.
  waves.set();
  EXPECT_EQ(Value(Water.sh.FoamAmount).x, 99) << "every call bound";
  EXPECT_EQ(Value(Water.sh.WaveNum).x, 8);
  mapped.colorMap.clear();
  std::filesystem::remove_all(dir);
}

TEST_F(WaterBinding, AMaterialMadeWhereABoundOneWasIsBound) {
  // Raw storage lets two materials live at the same address one after the other, which separate
  // locals would not guarantee.
  alignas(WaterMtrl) unsigned char storage[sizeof(WaterMtrl)];
  WaterMtrl* first = new (storage) WaterMtrl;
  first->foamAmount = 0.25f;
  first->set();
  // Destroying the material must also clear Water.lastSet. If the old address stayed there, the
  // second material would look already bound, its set would be skipped and 0.25 would remain.
  first->~WaterMtrl();
  WaterMtrl* second = new (storage) WaterMtrl;  // the same address
  second->foamAmount = 0.75f;
  second->set();
  EXPECT_FLOAT_EQ(Value(Water.sh.FoamAmount).x, 0.75f);
  second->~WaterMtrl();
}

TEST_F(WaterBinding, SetUploadsTheWavesOnTheWaveClock) {
  // A count of 12 is cut to the 8 waves that the shader arrays hold.
  struct Case {
    int count, used;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {12, 8}};
  Water.waveTime = 1800;  // half an hour: h = 0.5
  Water.waveOriginX = 10, Water.waveOriginZ = -4;
  for (const Case& c : cases) {
    // Fills the array with a value set would not write, so the case without waves can show that it
    // was left alone.
    Water.sh.Wave->set(Vec4(7, 7, 7, 7));
    WaterMtrl m;
    m.waveCount = uint8_t(c.count);
    m.waveAngle = 0.5f;
    m.set();
    EXPECT_EQ(Value(Water.sh.WaveNum).x, float(c.used)) << c.count;
    if (!c.used) {
      EXPECT_EQ(Value(Water.sh.Wave).x, 7) << "no waves: the arrays keep what they held";
      continue;
    }
    WaterWave waves[WaterWavesMax];
    ASSERT_EQ(WaterWaves(m, waves), c.used);
    EXPECT_FLOAT_EQ(Value(Water.sh.WaveB, 0).z, 0.5f) << c.count;  // the main angle
    for (int i = 0; i < 8; i++) {
      const Vec4 a = Value(Water.sh.Wave, i), p = Value(Water.sh.WaveP, i);
      // Slots past the count are reset to neutral values, so waves of an earlier material do not
      // linger there.
      if (i >= c.used) {
        EXPECT_EQ(a.x, 1);
        EXPECT_EQ(a.w, 1);
        EXPECT_EQ(p.x, 0);
        continue;
      }
      EXPECT_FLOAT_EQ(a.z, waves[i].amplitude);
      const double pi = 3.14159265358979323846;
      // The phase at the wave origin, in whole turns: k / (2 pi) times the dot product of the
      // origin (10, -4) with the wave's direction, whose y goes with world z.
      const double cph = waves[i].k / (2 * pi) * (10.0 * waves[i].dir.x - 4.0 * waves[i].dir.y);
      // Both parts are reduced to a fraction of a turn before subtracting. The clock part is 0.5
      // hours times the speed, so speed counts turns per hour.
      const double frac_c = cph - std::floor(cph), frac_h = 0.5 * waves[i].speed - std::floor(0.5 * waves[i].speed);
      double want = frac_c - frac_h;
      // Wraps a negative difference back into one turn: 0.2 - 0.7 = -0.5 becomes 0.5, which is a
      // phase of pi.
      want = 2 * pi * (want - std::floor(want));
      EXPECT_NEAR(p.x, want, 1e-4) << c.count << " wave " << i;
    }
  }
  // The clock and origin belong to the global Water object and would otherwise carry over into
  // later tests.
  Water.waveTime = -1;
  Water.waveOriginX = Water.waveOriginZ = 0;
}

// A "Water" file made by the shader tool from the shipped description without
// one optional parameter.
class WaterBindingWithout : public ov_test::BatchTest {
 protected:
  // Copies the shader sources next to an edited description, builds the assets from there and
  // makes the output the current directory, so the water file is found in it when bindShader
  // looks.
  void SetUp() override {
    BatchTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    char tmpl[] = "/tmp/ov_water_shader_XXXXXX";
    dir_ = mkdtemp(tmpl);
    const std::string src = std::string(OV_SOURCE_DIR) + "/engine/render/shaders/";
    for (const char* file : {"main.vert", "water_under.frag"})
      std::filesystem::copy_file(src + file, dir_ + "/" + file);
    std::ifstream in(src + "water.txt");
    std::ostringstream kept;
    // The space after the name keeps the match to this one parameter, so a longer name with the
    // same beginning would stay in.
    for (std::string line; std::getline(in, line);)
      if (line.find("param WaterFoamColor ") == std::string::npos) kept << line << "\n";
    // The temporary stream is destroyed at the end of the statement, which flushes the file before
    // the description is read back.
    std::ofstream(dir_ + "/water.txt") << kept.str();
    ShaderDescription desc;
    std::string summary, error;
    ASSERT_TRUE(ReadShaderDescription(dir_ + "/water.txt", desc, error)) << error;
    ASSERT_TRUE(MakeShaderAssets(desc, GlslTools(), dir_ + "/out", summary, error)) << error;
    std::filesystem::current_path(dir_ + "/out");  // "Main" is loaded already; "Water" comes from here
    Water.create();
    Water.bindShader();
  }
  // The directory goes last, after the water and the device that were using files from it.
  void TearDown() override {
    Water.del();
    BatchTest::TearDown();
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(WaterBindingWithout, AMissingOptionalParameterTakesThePlaceholder) {
  // A missing optional parameter must not make the whole binding fail.
  ASSERT_NE(Water.sh.WaterOnly, nullptr);
  EXPECT_EQ(FindShaderParam("WaterFoamColor"), nullptr);
  ASSERT_EQ(Water.sh.FoamColor, &MainShader.placeholderParam);
  EXPECT_NE(Water.sh.FoamAmount, &MainShader.placeholderParam);
  // Kept so that the last check can show that the material still writes its real parameters beside
  // the placeholder.
  const Vec4 before = Value(Water.sh.FoamAmount);
  WaterMtrl m;
  m.foamColor = Vec(0.25f, 0.5f, 0.75f);
  m.set();  // writes the colour into the placeholder: no shader input changes
  EXPECT_EQ(Water.sh.FoamColor->gpu_size, 0);
  EXPECT_FLOAT_EQ(Value(Water.sh.FoamAmount).x, m.foamAmount);
  EXPECT_NE(Value(Water.sh.FoamAmount).x, before.x);
}

TEST_F(WaterBinding, TextureLineOnlyUnderACaptureWithTheSwitch) {
  // Both conditions are needed: a capture alone or the switch alone logs nothing.
  struct Case {
    bool capture, trace;
    int lines;
  } cases[] = {{false, false, 0}, {true, false, 0}, {false, true, 0}, {true, true, 1}};
  for (const Case& c : cases) {
    LogCapture log;
    MetalSetCaptureForTest(c.capture);
    MetalSwitch.trace_water = c.trace;
    // Forces a bind in each case, since a set that is skipped could not log a line.
    Water.lastSet = nullptr;
    WaterMtrl m;
    m.set();
    // Both switches are turned off before the assertions, so a failing case cannot leave them on
    // for other tests.
    MetalSetCaptureForTest(false);
    MetalSwitch.trace_water = 0;
    std::vector<std::string> water;
    for (const std::string& line : log.taken())
      if (line.rfind("WATER_", 0) == 0) water.push_back(line);
    ASSERT_EQ(int(water.size()), c.lines) << c.capture << c.trace;
    if (!c.lines) continue;
    // Colour: the white default; normal and bump: the one flat-normal default.
    const Image* col = MainShader.Col[0]->get();
    const Image* nrm = MainShader.Nrm[0]->get();
    const uint32_t a = MetalMaterialTextureIndexFull(const_cast<Image*>(col));
    const uint32_t b = MetalMaterialTextureIndexFull(const_cast<Image*>(nrm));
    // The indices must be real and different, or the expected text could match with the textures
    // in the wrong order.
    ASSERT_NE(a, 0u);
    ASSERT_NE(a, b);
    const std::string want = "WATER_TEXTURES frame=" + std::to_string(MetalFrameNumber()) + " indices=(" +
                             std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(b) +
                             ") color=1 normal=1 bump=1";
    EXPECT_EQ(water[0], want);
  }
}

}  // namespace
}  // namespace ovtest
