// The lit cloud-layer volume: where light comes from by direction, light
// passing unchanged through an empty slab, the same bytes on every thread
// count in both variants, a lit texel worked out by hand, and del stopping
// the density phase.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/file/xxh3.h"
#include "engine/misc/thread_pool.h"
#include "engine/scene/cloud_volume.h"

namespace ovtest {
namespace {
using namespace OV;

// Polls once a millisecond, up to 60000 times, so a run that never ends fails the test after about
// a minute or more instead of hanging it.
void WaitDone(const CloudVolumeGen& g) {
  for (int i = 0; i < 60000 && !g.finished(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(g.finished());
}

// Reads one byte of the finished image. A texel takes two bytes, channel 0 the brightness and
// channel 1 the opacity; slices lie next to each other, pitch steps along x and pitch2 along z.
// With a pool, call it only after WaitDone.
uint8_t Out(const CloudVolumeGen& g, int s, int x, int z, int channel) {
  return g.outputData[size_t(s) * 2 + size_t(g.image.pitch) * x + size_t(g.image.pitch2) * z + channel];
}

// --- Samples ---

TEST(CloudVolumeSamples, LightComesFromTheTexelsTowardIt) {
  const float d45 = std::sqrt(0.5f);
  struct Case {
    const char* what;
    Vec dir;
    bool dome;
    float light;
    int count;
    // Only the first count entries are compared; the rest stay zero.
    CloudVolumeSample want[3];
  } cases[] = {
      {"from above", {0, 1, 0}, false, 0.5f, 1, {{0, 0, 1}}},
      {"45 degrees along x", {d45, d45, 0}, true, 0.5f, 1, {{1, 0, 1}}},
      {"horizontal +x", {1, 0, 0}, true, 0.5f, 1, {{1, 0, 1}}},
      {"horizontal -x", {-1, 0, 0}, true, 0.5f, 1, {{-1, 0, 1}}},
      {"horizontal -x wraps", {-1, 0, 0}, false, 0.5f, 1, {{15, 0, 1}}},
      {"horizontal -z wraps", {0, 0, -1}, false, 0.5f, 1, {{0, 7, 1}}},
      {"light at 1/512: none", {0, 1, 0}, false, 1.0f / 512, 0, {}},
      // 22.5 degrees from vertical: t = -0.5, half from above, the rest from
      // the texel along x.
      {"22.5 degrees along x", {std::sin(0.3926991f), std::cos(0.3926991f), 0}, true, 0.5f, 2, {{0, 0, 0.5f}, {1, 0, 0.5f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloudVolumeGen g;
    g.request.lightDir = c.dir;
    g.request.light = c.light;
    // The sizes are slices, x and z, so a slab wraps x at 16 and z at 8: one step to -x from texel
    // 0 lands on 15, one step to -z on 7. The dome gives -1 for the same direction.
    ASSERT_TRUE(g.start(VecI(4, 16, 8), c.dome, nullptr));
    // The count is a fatal check because the loop below reads that many entries of both arrays.
    ASSERT_EQ(g.sampleCount, c.count);
    for (int i = 0; i < c.count; i++) {
      EXPECT_EQ(g.samples[i].dx, c.want[i].dx) << i;
      EXPECT_EQ(g.samples[i].dz, c.want[i].dz) << i;
      EXPECT_NEAR(g.samples[i].weight, c.want[i].weight, 1e-5f) << i;
    }
  }
}

TEST(CloudVolumeSamples, DiagonalLightSplitsBetweenTheAxisAndTheCornerAndSumsToOne) {
  // Only the first direction has unit length (0.25 + 0.5 + 0.25 = 1); the others are slightly
  // shorter, such as 0.81 + 0.01 + 0.09 = 0.91, and the third points below the horizon. The
  // weights must sum to one for all of them, or light would grow or fade from slice to slice even
  // without any cloud.
  for (Vec dir : {Vec(-0.5f, 0.70710677f, -0.5f), Vec(0.9f, 0.1f, 0.3f), Vec(0.2f, -0.3f, -0.9f), Vec(0.3f, 0.9f, 0.1f)}) {
    CloudVolumeGen g;
    g.request.lightDir = dir;
    ASSERT_TRUE(g.start(VecI(2, 4, 4), true, nullptr));
    float sum = 0;
    for (int i = 0; i < g.sampleCount; i++) sum += g.samples[i].weight;
    EXPECT_NEAR(sum, 1, 1e-5f) << dir.x << "," << dir.y << "," << dir.z;
  }
}

// --- Lighting ---

TEST(CloudVolumeLight, AnEmptySlabPassesTheLightUnchanged) {
  for (bool dome : {false, true})
    for (Vec dir : {Vec(0, 1, 0), CloudVolumeDefaultLightDir, Vec(1, 0, 0), Vec(0.6f, 0.1f, -0.8f)}) {
      SCOPED_TRACE(std::string(dome ? "dome " : "slab ") + std::to_string(dir.x) + "," + std::to_string(dir.z));
      CloudVolumeGen g;
      // With no density nothing absorbs light, so each texel must keep ambient + light = 0.25 +
      // 0.5 = 0.75 and zero opacity, whatever the direction.
      g.request.density = 0;
      g.request.ambient = 0.25f;
      g.request.light = 0.5f;
      g.request.lightDir = dir;
      ASSERT_TRUE(g.start(VecI(12, 10, 6), dome, nullptr));
      // Without a pool the whole run happens inside start, so no waiting is needed.
      ASSERT_TRUE(g.finished());
      // Bad texels are counted, giving one failure per case instead of up to 12 x 10 x 6 = 720.
      int wrong = 0;
      for (int s = 0; s < 12; s++)
        for (int x = 0; x < 10; x++)
          for (int z = 0; z < 6; z++) wrong += Out(g, s, x, z, 0) != 191 || Out(g, s, x, z, 1) != 0;  // 0.75 x 255
      EXPECT_EQ(wrong, 0);
    }
}

TEST(CloudVolumeLight, EachDenseSliceHalvesTheLightBelowIt) {
  // Light from above through three slices whose density bytes are all 255,
  // no detail octaves, worked out by hand below.
  CloudVolumeGen g;
  g.request.octaves = 0;
  g.request.density = 1;
  g.request.rangeMin = 0;
  g.request.rangeMax = 1;
  g.request.ambient = 0.2f;
  g.request.light = 0.8f;
  g.request.lightDir = Vec(0, 1, 0);
  // This first run is needed for its buffers and row stride; its own output is thrown away.
  ASSERT_TRUE(g.start(VecI(3, 2, 2), false, nullptr));
  // Fill every density byte with 255 and run the lighting again.
  for (int z = 0; z < 2; z++)
    for (int x = 0; x < 2; x++)
      for (int s = 0; s < 3; s++) g.densityData[s + 3 * x + g.rowStride * z] = 255;
  // Works from the density bytes as they stand, so the 255s written above are what gets lit.
  g.generate();
  // y per slice: 2/4 x (s + 1) - 1 = -0.5, 0, 0.5; v = clamp(4|y| - 3) = 0 for all,
  // so F = (255 x 2/255 - 1 - 0) / 1 = 1, L = 1: each slice passes half its light.
  // Slice 0: G = 0.8, I = (1 - 0.31) x 0.2 = 0.138: bright round(0.938 x 255) = 239, opacity 255.
  // Slice 1: G = 0.4: round(0.538 x 255) = 137. Slice 2: G = 0.2: round(0.338 x 255) = 86.
  const int bright[3] = {239, 137, 86};
  // One column is enough: the light is vertical and all four columns hold the same densities.
  for (int s = 0; s < 3; s++) {
    EXPECT_EQ(Out(g, s, 1, 1, 0), bright[s]) << s;
    EXPECT_EQ(Out(g, s, 1, 1, 1), 255) << s;
  }
}

TEST(CloudVolumeLight, SameBytesInlineAndOnPoolsOfOneAndFour) {
  Threads pool1, pool4;
  pool1.create(false, 1, 0, "OV.Vol1");
  pool4.create(false, 4, 0, "OV.Vol4");
  for (bool dome : {false, true}) {
    SCOPED_TRACE(dome ? "dome" : "slab");
    uint64_t first = 0;
    int non_trivial = 0;
    // The null pool has to come first, since its inline run sets the reference hash the two pools
    // are compared with. The cast gives all three list entries one type, which the braced list
    // needs.
    for (Threads* pool : {static_cast<Threads*>(nullptr), &pool1, &pool4}) {
      CloudVolumeGen g;
      ASSERT_TRUE(g.start(VecI(24, 32, 32), dome, pool));
      WaitDone(g);
      // Hashes all 32 z layers at their full stride, so any padding between rows has to match too.
      const uint64_t d = XxHash64Mem(g.outputData, int(g.image.pitch2 * 32));
      if (!pool) {
        first = d;
        for (int s = 0; s < 24; s++)
          for (int x = 0; x < 32; x++)
            for (int z = 0; z < 32; z++) non_trivial += Out(g, s, x, z, 1) != 0;
        continue;
      }
      EXPECT_EQ(d, first);
    }
    // Guards the comparison itself: three empty images would also hash alike.
    EXPECT_GT(non_trivial, 0) << "the noise makes some opaque texels";
  }
  pool1.del();
  pool4.del();
}

// --- Stopping ---

struct RowGate {
  // Guards started and released, which the workers, the releaser and the test thread share.
  std::mutex lock;
  std::condition_variable changed;
  int started = 0;
  bool released = false;
  // The hook is a plain function without a context argument, so it finds its gate here.
  static RowGate* current;
  // Holds every row that enters until the gate opens. Waiting gives up the lock, so further rows
  // can enter and be counted meanwhile; notify_all wakes the test thread, which waits on the same
  // condition variable.
  static void Hook(int, int) {
    RowGate& g = *current;
    std::unique_lock<std::mutex> h(g.lock);
    g.started++;
    g.changed.notify_all();
    g.changed.wait(h, [&] { return g.released; });
  }
};
RowGate* RowGate::current = nullptr;

TEST(CloudVolumeDel, MidDensityWaitsForTheRowsAndLeavesEverythingZero) {
  Threads pool;
  pool.create(false, 4, 0, "OV.VolCut");
  RowGate gate;
  // Has to be set before start, because a worker may enter the hook at once and dereferences this
  // pointer.
  RowGate::current = &gate;
  CloudVolumeRowHook = RowGate::Hook;
  CloudVolumeGen g;
  ASSERT_TRUE(g.start(VecI(16, 16, 16), false, &pool));
  {
    // Makes sure del meets a row that is really running; a del before the first row would test
    // nothing.
    std::unique_lock<std::mutex> h(gate.lock);
    ASSERT_TRUE(gate.changed.wait_for(h, std::chrono::seconds(30), [&] { return gate.started > 0; }));
  }
  // The gate has to be opened from another thread, since del blocks this one until the held rows
  // return. The delay gives a del that doesn't wait time to return first and be caught by the
  // released check.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> h(gate.lock);
    gate.released = true;
    gate.changed.notify_all();
  });
  g.del();
  {
    std::lock_guard<std::mutex> h(gate.lock);
    EXPECT_TRUE(gate.released) << "del returned while a row was running";
    // Four workers can hold four rows at the gate, and the bound leaves room for one more. A run
    // that carried on after the gate opened would go past it.
    EXPECT_LE(gate.started, 5) << "no row starts once the run is stopped";
  }
  // The releaser uses gate by reference, so it must end before gate goes out of scope.
  releaser.join();
  // The hook is global; left in place, it would send later tests' rows to a gate that no longer
  // exists.
  CloudVolumeRowHook = nullptr;
  EXPECT_EQ(g.done.load(), 0);
  EXPECT_EQ(g.filling.load(), 0);
  EXPECT_EQ(g.run.load(), 0);
  EXPECT_EQ(g.dome, 0);
  // del clears both the caller's request and the settings to zero, not back to their defaults, so
  // a generator needs its request filled in again before reuse.
  for (const CloudVolumeSettings* s : {&g.request, &g.settings}) {
    EXPECT_EQ(s->octaves, 0);
    EXPECT_EQ(s->density, 0);
    EXPECT_EQ(s->ambient, 0);
    EXPECT_EQ(s->light, 0);
    EXPECT_EQ(s->lightDir.y, 0);
  }
  EXPECT_EQ(g.densityData, nullptr);
  EXPECT_FALSE(g.image.is());
  pool.del();
}

// Tries zero and negative sizes, one bad axis at a time. The request must survive, so a refused
// start may not go through the clearing that del does.
TEST(CloudVolumeStart, RefusesAnEmptySizeAndChangesNothing) {
  CloudVolumeGen g;
  g.request.ambient = 0.4f;
  for (VecI sizes : {VecI(0, 4, 4), VecI(4, -1, 4), VecI(4, 4, 0)}) EXPECT_FALSE(g.start(sizes, false, nullptr));
  EXPECT_EQ(g.request.ambient, 0.4f);
  EXPECT_FALSE(g.image.is());
}

}  // namespace
}  // namespace ovtest
