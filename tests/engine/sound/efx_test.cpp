// Reverb zones and occlusion: the zone choice and the occlusion filters as
// tables, then cross-fades and rays on OpenAL Soft's wave device with a ray
// function of the test's own.
#include <atomic>
#include <cmath>

#include "engine/sound/sound_efx.h"
#include "sound_log.h"
#include "wave_device.h"

using namespace OV;
using namespace ov_test;

namespace {

// The wave device's settings go into the environment before any thread starts.
[[maybe_unused]] const bool DeviceSet = (Device(), true);

// The shape keeps its default here, which the zone choice treats as a sphere; Box sets shape 1 and
// gives bounds in place of centre and radius.
EFXZone Sphere(Vec c, float r, uint8_t preset, int priority = 0, float gain = 1) {
  EFXZone z;
  z.centre = c;
  z.radius = r;
  z.preset = preset;
  z.priority = priority;
  z.gain = gain;
  return z;
}
EFXZone Box(Vec lo, Vec hi, uint8_t preset, int priority = 0) {
  EFXZone z;
  z.shape = 1;
  z.min = lo;
  z.max = hi;
  z.preset = preset;
  z.priority = priority;
  return z;
}

// The result is an index into the list, or -1 for no zone. Size is not volume: the sphere of
// radius 5 has about 524 cubic units against the box's 24 and still counts as the smaller, its
// radius being less than the box's longest side of 6. That pair is tried in both orders to show
// that size decides it and not the rule that a later zone wins a tie.
TEST(ReverbZones, ChoiceByPriorityThenSizeThenOrder) {
  EFXZone sphere5 = Sphere({0, 0, 0}, 5, EFX_CAVE);
  EFXZone box622 = Box({-3, -1, -1}, {3, 1, 1}, EFX_HALLWAY);
  EFXZone off = sphere5;
  off.active = false;
  struct Case {
    const char* what;
    std::vector<EFXZone> zones;
    Vec at;
    int chosen;
  } cases[] = {
      {"a sphere of radius 5 beats a 6 x 2 x 2 box", {box622, sphere5}, {0, 0, 0}, 1},
      {"in either order", {sphere5, box622}, {0, 0, 0}, 0},
      {"a higher priority beats a smaller zone", {Sphere({0, 0, 0}, 50, EFX_ARENA, 1), Sphere({0, 0, 0}, 1, EFX_ROOM)}, {0, 0, 0}, 0},
      {"equal size: the later one", {Sphere({0, 0, 0}, 5, EFX_ROOM), Sphere({1, 0, 0}, 5, EFX_CAVE)}, {0.5f, 0, 0}, 1},
      {"only zones the point lies in", {sphere5, box622}, {4, 0, 0}, 0},
      {"box bounds are inclusive", {box622}, {3, 1, -1}, 0},
      {"on the sphere's surface", {sphere5}, {0, 5, 0}, 0},
      {"inactive zones do not count", {off}, {0, 0, 0}, -1},
      {"outside every zone", {sphere5, box622}, {10, 0, 0}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(EFXChooseZone(c.zones, c.at), c.chosen) << c.what;
}

// The direct gain falls in a straight line, 1 - 0.65 * o, so one third blocked gives 0.7833 and
// full blockage 0.35. The high-frequency gain is 1 - o but stops at 0.05 instead of reaching 0.
// The send stays unfiltered at two thirds and is filtered at 1.
TEST(Occlusion, FiltersFromTheBlockedFraction) {
  struct Case {
    float o;
    EFXOcclusionFilters want;
  } cases[] = {
      {0, {1, 1, false, 1, 1, false}},
      {1.0f / 3, {0.7833f, 0.6667f, true, 1, 1, false}},  // one ray of three: no send filter
      {2.0f / 3, {0.5667f, 0.3333f, true, 1, 1, false}},
      {1, {0.35f, 0.05f, true, 0.2008f, 0.05f, true}},
  };
  for (const Case& c : cases) {
    EFXOcclusionFilters f = EFXOcclusionFilter(c.o);
    EXPECT_NEAR(f.direct_gain, c.want.direct_gain, 1e-3) << c.o;
    EXPECT_NEAR(f.direct_gain_hf, c.want.direct_gain_hf, 1e-3) << c.o;
    EXPECT_EQ(f.direct_on, c.want.direct_on) << c.o;
    EXPECT_NEAR(f.send_gain, c.want.send_gain, 1e-3) << c.o;
    EXPECT_NEAR(f.send_gain_hf, c.want.send_gain_hf, 1e-3) << c.o;
    EXPECT_EQ(f.send_on, c.want.send_on) << c.o;
  }
}

// Rows are looked up by enumerator, so a table out of step with the enum would return another
// preset's numbers. Decay time alone is not enough: generic and underwater both have 1.49, and
// density, 1 against 0.3645, separates them.
TEST(ReverbPresets, TheTwentySixInTheirOrder) {
  // decay times that tell the presets apart
  struct Case {
    EFX_PRESET preset;
    float decay_time, density;
  } cases[] = {{EFX_GENERIC, 1.49f, 1}, {EFX_PADDED_CELL, 0.17f, 0.1715f}, {EFX_CONCERT_HALL, 3.92f, 1},
               {EFX_UNDERWATER, 1.49f, 0.3645f}, {EFX_PSYCHOTIC, 7.56f, 0.0625f}};
  for (const Case& c : cases) {
    EXPECT_NEAR(EFXPresets[c.preset].decay_time, c.decay_time, 1e-4) << int(c.preset);
    EXPECT_NEAR(EFXPresets[c.preset].density, c.density, 1e-4) << int(c.preset);
  }
}

// The device's sound thread runs the environment update with the listener.
class EfxDevice : public ::testing::Test {
 protected:
  // Device() comes before InitSound because the wave device is chosen through the environment. The
  // log is emptied before the start too, so the ready line found later belongs to this start.
  void SetUp() override {
    Device();
    SoundLog::get().take();
    InitSound();
    ASSERT_TRUE(SoundDeviceActive());
    ASSERT_TRUE(SoundEFXAvailable());
  }
  // The listener and the ray function are globals that outlive the test, so both are put back for
  // the next one.
  void TearDown() override {
    Listener.pos = Vec(0, 0, 0);
    Listener.changed |= 1;
    PhysicsRay = nullptr;
    ShutSound();
  }
};

TEST_F(EfxDevice, ReadyLineAndZonesCrossFadeOverHalfASecond) {
  std::vector<std::string> ready = SoundLog::get().take("[Snd] EFX ready");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0], "[Snd] EFX ready — aux sends per source: 2");

  SoundReverb(true);
  SoundReverbZoneAdd(Box({-3, -1, -1}, {3, 1, 1}, EFX_HALLWAY));
  // Added second, the sphere is zone 1, as the log line below names it. It wins over the hallway
  // box by size, and its gain of 0.8 is what the active slot must settle at.
  SoundReverbZoneAdd(Sphere({0, 0, 0}, 5, EFX_CAVE, 0, 0.8f));
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([] { return SoundReverbState().progress >= 1 && SoundReverbState().side_preset[SoundReverbState().active_side] == EFX_CAVE; }, 3000));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The clock starts after the zones are added, when the sound thread may already have begun the
  // fade, so slightly less than 0.5 s is accepted.
  EXPECT_GE(took, 0.45) << "a cross-fade lasts 0.5 s";
  EFXReverbState st = SoundReverbState();
  EXPECT_NEAR(st.slot_gain[st.active_side], 0.8f, 1e-4);
  EXPECT_NEAR(st.slot_gain[1 - st.active_side], 0, 1e-4);
  EXPECT_EQ(SoundLog::get().take("[Snd] reverb"),
            (std::vector<std::string>{"[Snd] reverb environment -> zone 1 (preset 8)",
                                      "[Snd] reverb crossfade started -> preset 8",
                                      "[Snd] reverb crossfade settled"}));

  // leaving every zone with no base preset fades the reverb out
  Listener.pos = Vec(20, 0, 0);
  // Progress is still 1 from the fade before, so the wait also needs the active side's preset to
  // have become -1; otherwise it could end before the new fade begins.
  ASSERT_TRUE(WaitFor([] { return SoundReverbState().progress >= 1 && SoundReverbState().side_preset[SoundReverbState().active_side] == -1; }, 3000));
  st = SoundReverbState();
  EXPECT_EQ(st.slot_gain[0], 0);
  EXPECT_EQ(st.slot_gain[1], 0);
  EXPECT_EQ(SoundLog::get().take("[Snd] reverb"),
            (std::vector<std::string>{"[Snd] reverb environment -> base (preset -1)",
                                      "[Snd] reverb crossfade started -> preset -1",
                                      "[Snd] reverb crossfade settled"}));
}

// Blocks the middle ray only: the one that starts at the listener.
std::atomic<int> Rays{0};
bool MiddleRayBlocked(const Vec& start, const Vec&) {
  // The rays are cast from the sound thread while the test reads the count, hence the atomic.
  Rays++;
  return start == Vec(Listener.pos);
}
bool EveryRayBlocked(const Vec&, const Vec&) {
  Rays++;
  return true;
}

// The occlusion applied to the source at p; -1 while there is none.
float OcclusionAt(const Vec& p) {
  // Sources are found by exact position, which works because the test gives each sound its own. A
  // source that is known but unblocked returns 0, distinct from the -1 for none.
  for (const EFXSourceState& s : SoundOcclusionSources())
    if (s.pos_known && s.pos == p) return s.occlusion;
  return -1;
}

TEST_F(EfxDevice, OneBlockedRayOfThreeGivesAThirdAndNearSourcesAreNeverOccluded) {
  std::string tone = ToneWave(22050, 16, 1, 0.5);
  SoundReverb(true);
  SoundOcclusion(true);
  Sound far, near;
  far.create(Str(tone.c_str()), nullptr, true, 0);
  near.create(Str(tone.c_str()), nullptr, true, 0);
  // Both sounds loop so that they are still playing through all the waits below.
  far.loop(true).pos(Vec(0, 0, 5)).play();
  near.loop(true).pos(Vec(0, 0, 0.3f)).play();
  ASSERT_TRUE(WaitFor([] { return OcclusionAt(Vec(0, 0, 5)) >= 0 && OcclusionAt(Vec(0, 0, 0.3f)) >= 0; }, 3000));

  // no ray bound: said once, and nothing is occluded
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(SoundLog::get().take("[Snd] occlusion: no physics ray bound").size(), 1u);
  EXPECT_EQ(OcclusionAt(Vec(0, 0, 5)), 0);

  PhysicsRay = MiddleRayBlocked;
  ASSERT_TRUE(WaitFor([] { return std::abs(OcclusionAt(Vec(0, 0, 5)) - 1.0f / 3) < 1e-5; }, 3000));
  EXPECT_EQ(SoundLog::get().take("[Snd] source occlusion"), std::vector<std::string>{"[Snd] source occlusion -> 0.333"});
  // One third blocked gives 1 - 0.65 / 3, about 0.783.
  EXPECT_NEAR(EFXOcclusionFilter(OcclusionAt(Vec(0, 0, 5))).direct_gain, 0.78f, 0.01f);

  PhysicsRay = EveryRayBlocked;
  ASSERT_TRUE(WaitFor([] { return OcclusionAt(Vec(0, 0, 5)) == 1; }, 3000));
  // The count restarts once the far source is fully blocked. Rays counted during the pause prove
  // that updates were still running, so the near source's 0 comes from its distance and not from
  // an idle thread.
  Rays = 0;
  WaitFor([] { return false; }, 200);
  EXPECT_GT(Rays.load(), 0);
  EXPECT_EQ(OcclusionAt(Vec(0, 0, 0.3f)), 0) << "0.3 units away";
  // The sounds are released here while the device is still up; TearDown shuts it after the test
  // body.
  far.del();
  near.del();
}

}  // namespace
