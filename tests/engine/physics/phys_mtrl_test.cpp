// Physics materials: the "PHMT" reader's clamps, modes and failures, the
// saver, the one backend call per changed value, and the combine modes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/file/file.h"
#include "engine/physics/physics_backend.h"
#include "tests/engine/physics/physics_fixture.h"

using namespace OV;
using namespace phys_test;

namespace {

using Bytes = std::vector<uint8_t>;

// A "PHMT" file from its table: magic, var-uint version, six floats, two mode
// bytes, the anisotropic flag and, when it is 1, 20 bytes of its values.
Bytes Phmt(int version, const float (&v)[6], uint8_t bmode, uint8_t fmode, uint8_t aniso = 0) {
  // One byte holds the version, which is enough for the 0 and 1 the tests pass. Without the
  // anisotropic values a file is 4 + 1 + 24 + 3 = 32 bytes long, with them 52.
  Bytes b = {'P', 'H', 'M', 'T', uint8_t(version)};
  for (float f : v) {
    // The floats are copied in the machine's own byte order, in the order bounciness, static
    // friction, dynamic friction, density, damping, angular damping.
    uint8_t raw[4];
    std::memcpy(raw, &f, 4);
    b.insert(b.end(), raw, raw + 4);
  }
  b.push_back(bmode);
  b.push_back(fmode);
  b.push_back(aniso);
  if (aniso == 1) b.insert(b.end(), 20, 0);
  return b;
}

// The file is opened over the vector's own bytes, so the vector has to live until the load
// returns. For the empty case the size is 0.
bool Load(PhysMtrl& m, const Bytes& b) {
  File f(b.data(), int(b.size()));
  return m.load(f);
}

// These are the values a failed load must leave. Density 1 and both dampings 0.05 are not zero, so
// a material that was merely zeroed would fail here.
void ExpectReset(const PhysMtrl& m) {
  EXPECT_EQ(m.bounciness, 0);
  EXPECT_EQ(m.friction_static, 0);
  EXPECT_EQ(m.friction_dynamic, 0);
  EXPECT_EQ(m.density(), 1);
  EXPECT_FLOAT_EQ(m.damping(), 0.05f);
  EXPECT_FLOAT_EQ(m.adamping(), 0.05f);
}

}  // namespace

TEST(PhysMtrl, LoadClampsAndAppliesModes) {
  // The scene comes before the material: the load needs physics to make the backend material, and
  // locals die in reverse, so the material goes before physics does.
  Scene s;
  PhysMtrl m;
  // The input breaks the range on both sides: bounciness 1.5 comes down to 1, while static
  // friction -2 and density -1 come up to 0.
  ASSERT_TRUE(Load(m, Phmt(0, {1.5f, -2, 0.7f, -1, 0.2f, 0.3f}, PHYS_COMBINE_MIN, PHYS_COMBINE_MAX)));
  EXPECT_EQ(m.bounciness, 1);
  EXPECT_EQ(m.friction_static, 0);
  EXPECT_FLOAT_EQ(m.friction_dynamic, 0.7f);
  EXPECT_EQ(m.density(), 0);
  EXPECT_FLOAT_EQ(m.damping(), 0.2f);
  ASSERT_NE(m.material, nullptr);
  EXPECT_EQ(m.material->restitution, 1);
  EXPECT_FLOAT_EQ(m.material->dynamic_friction, 0.7f);
  EXPECT_EQ(m.material->restitution_combine, PHYS_COMBINE_MIN);
  EXPECT_EQ(m.material->friction_combine, PHYS_COMBINE_MAX);
  // A mode byte of 4 is ignored: the reset's average stays.
  ASSERT_TRUE(Load(m, Phmt(0, {0.5f, 1, 1, 1, 0, 0}, 4, 4, 1)));
  // The first load left min and max here, so average shows that the second load reset the modes
  // before it read the file.
  EXPECT_EQ(m.material->restitution_combine, PHYS_COMBINE_AVERAGE);
  EXPECT_EQ(m.material->friction_combine, PHYS_COMBINE_AVERAGE);
}

TEST(PhysMtrl, BadFilesFailAndLeaveAResetMaterial) {
  // Every value in this file differs from its reset value, so a field that a failed load leaves
  // behind shows up in ExpectReset.
  const Bytes good = Phmt(0, {0.5f, 1, 1, 2, 0.1f, 0.1f}, 1, 1);
  Bytes magic = good;
  magic[0] = 'X';
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"version 1", Phmt(1, {0.5f, 1, 1, 2, 0.1f, 0.1f}, 1, 1)},
      {"wrong magic", magic},
      {"short", Bytes(good.begin(), good.end() - 1)},
      {"anisotropic values missing", [&] {
         // The full file is 52 bytes; cutting 4 leaves 16 of the 20 bytes that the flag promises.
         const Bytes b = Phmt(0, {0.5f, 1, 1, 2, 0, 0}, 1, 1, 1);
         return Bytes(b.begin(), b.end() - 4);
       }()},
      {"empty", {}},
  };
  for (bool physics : {false, true}) {
    Scene* scene = physics ? new Scene : nullptr;
    for (const Case& c : cases) {
      PhysMtrl m;
      // Loading the good file first gives the failing load something to reset; a new material
      // would hold nothing to tell the two apart.
      ASSERT_TRUE(Load(m, good));
      EXPECT_FALSE(Load(m, c.bytes)) << c.what;
      ExpectReset(m);
      EXPECT_EQ(m.material != nullptr, physics);
    }
    // The materials lived in the inner loop and are gone by now, so physics is deleted last. In
    // the round without physics this deletes null, which does nothing.
    delete scene;
  }
}

TEST(PhysMtrl, SavedFilesLoadBack) {
  Scene s;
  PhysMtrlFile rec;
  rec.bounciness = 0.25f, rec.friction_static = 0.5f, rec.friction_dynamic = 0.75f;
  rec.density = 3, rec.damping = 0.125f, rec.adamping = 0.0625f;
  rec.bounciness_mode = PHYS_COMBINE_MULTIPLY, rec.friction_mode = PHYS_COMBINE_MIN;
  File f;
  f.openWriteMemBlocks(256);
  ASSERT_TRUE(SavePhysMtrl(f, rec));
  // The same file object is read back, so it must return to the start of what was written.
  f.pos(0);
  PhysMtrl m;
  ASSERT_TRUE(m.load(f));
  // Nothing left over means that the reader consumed exactly the bytes the saver wrote.
  EXPECT_EQ(f.left(), 0);
  EXPECT_EQ(m.bounciness, 0.25f);
  EXPECT_EQ(m.friction_static, 0.5f);
  EXPECT_EQ(m.friction_dynamic, 0.75f);
  EXPECT_EQ(m.density(), 3);
  EXPECT_EQ(m.damping(), 0.125f);
  EXPECT_EQ(m.adamping(), 0.0625f);
  EXPECT_EQ(m.material->restitution_combine, PHYS_COMBINE_MULTIPLY);
  EXPECT_EQ(m.material->friction_combine, PHYS_COMBINE_MIN);
}

TEST(PhysMtrl, ARepeatedValueMakesOneBackendCall) {
  Scene s;
  PhysMtrl m;
  m.create();
  // The count is taken after create, so the calls create makes itself stay out of the difference.
  const int64_t before = phys_backend::MaterialCalls();
  m.setBounciness(0.4f).setBounciness(0.4f).setBounciness(0.4f);
  EXPECT_EQ(phys_backend::MaterialCalls() - before, 1);
  m.setFrictionStatic(-3);  // clamps to the 0 it has
  m.setFrictionDynamic(0);
  EXPECT_EQ(phys_backend::MaterialCalls() - before, 1);
}

TEST(PhysMtrl, ModesOfAMaterialLoadedBeforePhysicsAreNotKept) {
  PhysMtrl m;
  ASSERT_TRUE(Load(m, Phmt(0, {0.5f, 1, 1, 2, 0.1f, 0.1f}, PHYS_COMBINE_MAX, PHYS_COMBINE_MAX)));
  // With no scene there is no backend material to hold the two modes, yet the load succeeds and
  // the fields take the file's values.
  EXPECT_EQ(m.material, nullptr);
  EXPECT_EQ(m.bounciness, 0.5f);
}

TEST(PhysMtrl, CombineModes) {
  // When two modes differ the higher ranked one decides, rising from average through min and
  // multiply to max. For 0.2 with min and 0.6 with multiply the result is 0.2 * 0.6 = 0.12.
  struct Case {
    uint8_t ma;
    float a;
    uint8_t mb;
    float b;
    float want;
  } cases[] = {
      {PHYS_COMBINE_AVERAGE, 0.2f, PHYS_COMBINE_AVERAGE, 0.6f, 0.4f},
      {PHYS_COMBINE_AVERAGE, 0.2f, PHYS_COMBINE_MIN, 0.6f, 0.2f},
      {PHYS_COMBINE_MIN, 0.2f, PHYS_COMBINE_MULTIPLY, 0.6f, 0.12f},  // multiply outranks min
      {PHYS_COMBINE_MAX, 0.2f, PHYS_COMBINE_MULTIPLY, 0.6f, 0.6f},
      {PHYS_COMBINE_MULTIPLY, 0.5f, PHYS_COMBINE_AVERAGE, 0.5f, 0.25f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(phys_backend::Combine(c.ma, c.a, c.mb, c.b), c.want);
    // Swapping the two sides must not change the result, since a contact can name its materials in
    // either order.
    EXPECT_FLOAT_EQ(phys_backend::Combine(c.mb, c.b, c.ma, c.a), c.want);
  }
}

// The combined restitution reaches the solver: a box of a fully bouncy
// material (maximum) bounces back up, one of the default material does not.
TEST(PhysMtrl, CombinedRestitutionReachesTheSolver) {
  struct Case {
    float bounciness;
    int mode;
    bool bounces;
  } cases[] = {{1, PHYS_COMBINE_MAX, true}, {0, PHYS_COMBINE_MIN, false}};
  for (const Case& c : cases) {
    Scene s;
    PhysMtrl m;
    m.create().setBounciness(c.bounciness).setBouncinessMode(c.mode);
    // The floor has mass 0 and its top at y = 0, so the falling box, 0.25 in half height, comes to
    // rest with its centre at 0.25.
    s.box(Vec(5, 0.5f, 5), At(Vec(0, -0.5f, 0)), 0, 0);
    PhysActor* box = s.box(Vec(0.25f, 0.25f, 0.25f), At(Vec(0, 2, 0)), 1, 1);
    box->material = &m;
    float lowest = 10, highest_after = 0;
    // The 90 steps cover 0.75 s. The fall from 2 to 0.25 takes about 0.6 s, and an ideal full
    // bounce is back at about 1.03 by the end, just over the limit of 1.
    for (int i = 0; i < 90; i++) {
      Physics.startSimulation(1.0f / 120);
      Physics.finishSteps();
      const float y = phys_backend::Pose(box).pos.y;
      if (y < lowest) lowest = y;
      // Heights count once the box has been below 0.3, otherwise the starting height of 2 would
      // pass for a bounce.
      if (lowest < 0.3f && y > highest_after) highest_after = y;
    }
    EXPECT_EQ(highest_after > 1.0f, c.bounces) << c.bounciness << " " << highest_after;
  }
}
