// Sound occlusion through the physics ray (OpenAL Soft's wave device): with
// the application's physics binding, a static box between the listener and a
// source blocks all three rays; without physics nothing is blocked.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/app/physics_binding.h"
#include "engine/sound/sound_efx.h"
#include "sound_log.h"
#include "tests/engine/physics/physics_fixture.h"
#include "wave_device.h"

using namespace OV;
using namespace ov_test;

namespace {

[[maybe_unused]] const bool DeviceSet = (Device(), true);

float OcclusionAt(const Vec& p) {
  for (const EFXSourceState& s : SoundOcclusionSources())
    if (s.pos_known && s.pos == p) return s.occlusion;
  return -1;
}

}  // namespace

TEST(PhysicsOcclusion, AStaticBoxBetweenBlocksAllThreeRays) {
  BindPhysicsServices();
  ASSERT_NE(PhysicsRay, nullptr);
  SoundLog::get().take();
  InitSound();
  ASSERT_TRUE(SoundEFXAvailable());
  SoundReverb(true);
  SoundOcclusion(true);
  const std::string tone = ToneWave(22050, 16, 1, 0.5);
  const Vec at(0, 0, 5);
  Sound far;
  far.create(Str(tone.c_str()), nullptr, true, 0);
  far.loop(true).pos(at).play();
  ASSERT_TRUE(WaitFor([&] { return OcclusionAt(at) >= 0; }, 3000));

  // Without physics every ray answers at once that nothing is there.
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(OcclusionAt(at), 0);
  EXPECT_TRUE(SoundLog::get().take("[Snd] occlusion: no physics ray bound").empty());

  {
    phys_test::Scene scene;
    PhysActor* wall = scene.box(Vec(2, 2, 0.25f), phys_test::At(Vec(0, 0, 2.5f)));
    ASSERT_TRUE(WaitFor([&] { return OcclusionAt(at) == 1; }, 3000)) << OcclusionAt(at);
    // A wall beside the line leaves the sound clear again.
    scene.remove(wall);
    scene.box(Vec(2, 2, 0.25f), phys_test::At(Vec(10, 0, 2.5f)));
    ASSERT_TRUE(WaitFor([&] { return OcclusionAt(at) == 0; }, 3000)) << OcclusionAt(at);
  }
  far.del();
  ShutSound();
}
