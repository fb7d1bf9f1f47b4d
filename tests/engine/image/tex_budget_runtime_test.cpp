// The texture budget at run time, over images of the image cache loaded from
// IMG files: tracking, the pass's demotions and promotions carried out as
// reloads, streamed reloads and their races, injected failures, stand-ins and
// the "[TexBudget]" lines.
#include "engine/image/tex_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/file/log.h"
#include "engine/image/image_gpu.h"
#include "engine/image/tex_budget_gpu.h"
#include "engine/misc/time.h"
#include "stream_fixture.h"

using namespace OV;
using ov_test::Cached;
using ov_test::WaitFor;

namespace {

constexpr uint64_t MiB = uint64_t(1) << 20;

struct Use {
  Image* image;
  uint32_t frame;
  float need;
};
std::vector<Use> Drawn;  // what the backend's registry reports at the next pass
std::vector<std::string> BudgetLines;
uint64_t Recommended = 0;

class TexBudgetRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu_.start();
    ImageGpu.untrack = [](Image& image) { TexBudgetUnregister(&image); };
    TexBudgetGpu.residencyCollect = [](Memc<Image*>& images, Memc<uint32_t>& frames, Memc<float>& needs) {
      images.clear();
      frames.clear();
      needs.clear();
      for (const Use& u : Drawn) {
        images.add(u.image);
        frames.add(u.frame);
        needs.add(u.need);
      }
      Drawn.clear();
    };
    TexBudgetGpu.bindlessCount = [] { return 5u; };
    TexBudgetGpu.allocatedSize = [] { return uint64_t(0); };
    TexBudgetGpu.recommendedWorkingSet = [] { return Recommended; };
    Drawn.clear();
    BudgetLines.clear();
    saved_log_ = LogCallback;
    LogCallback = [](const Str& line) { BudgetLines.push_back(Str8(line).text()); };
    Time.frame = 1000;
    Time.frame_time = 100;
  }
  void TearDown() override {
    ImageStreamsHold(false);
    WaitFor(ov_test::StreamsIdle);
    ApplyStreamSets();
    for (Image* i : cached_) ImageCache().release(i);
    TexBudgetShut();
    TexBudgetRereadSwitches();
    TexBudgetGpu = TexBudgetGpuBackend();
    LogCallback = saved_log_;
    Time.frame = 0;
    Time.frame_time = 0;
  }

  // The budget reset with these switches (a null budget: automatic).
  static void start(const char* budget_mb, int debug = 0, int stand_in = 0, int fail_reloads = 0) {
    std::string d = std::to_string(debug), s = std::to_string(stand_in), f = std::to_string(fail_reloads);
    ScopedEnv budget("OV_TEX_BUDGET", budget_mb), log("OV_TEX_BUDGET_DEBUG", d.c_str()),
        stand_ins("OV_TEX_STANDIN", s.c_str()), fails("OV_TEX_RESIDENCY_FAIL_RELOADS", f.c_str()),
        percent("OV_TEX_BUDGET_PERCENT", nullptr), second("OV_TEX_BUDGET2", nullptr), bias("OV_TEX_NEED_BIAS", nullptr);
    TexBudgetRereadSwitches();
    TexBudgetReset();
  }
  Image* load(const std::string& name, int size, int type, int mips, uint64_t seed = 1) {
    std::string file = dir_ / name;
    ov_test::WriteTexture(file, size, size, type, mips, seed);
    Image* img = Cached(file);
    if (img) cached_.push_back(img);
    if (img && img->flags) img->waitStream();
    return img;
  }
  static TexBudgetEntryInfo entry(const Image* img) {
    TexBudgetEntryInfo e;
    EXPECT_TRUE(TexBudgetEntryOf(img, e));
    return e;
  }
  static void pass() {
    Time.frame_time += 0.125;
    ApplyStreamSets();  // the pass, then the streams' swaps
  }
  // Passes until no reload is pending any more.
  static void settle() {
    for (int i = 0; i < 2000 && TexBudgetPendingReloads() > 0; i++) {
      WaitFor([] { return ImageStreamsFinished() > 0 || ov_test::StreamsIdle(); });
      pass();
    }
  }
  static std::vector<std::string> LinesStarting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : BudgetLines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  ov_test::GpuDouble gpu_;
  ov_test::TempFolder dir_;
  std::vector<Image*> cached_;
  void (*saved_log_)(const Str&) = nullptr;
};

TEST_F(TexBudgetRuntime, ABudgetOfZeroTurnsEverythingOff) {
  start("0", 2, 256);
  ++*TexBudgetStandInScope();
  Image* img = load("a.img", 512, IMAGE_R8G8B8A8, 10);
  --*TexBudgetStandInScope();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->size, VecI(512, 512, 1));  // no stand-in
  TexBudgetRegister(img);
  TexBudgetTouch(img);
  TexBudgetEntryInfo e;
  EXPECT_FALSE(TexBudgetEntryOf(img, e));
  EXPECT_FALSE(TexBudgetDue());
  pass();
  EXPECT_TRUE(BudgetLines.empty());
}

TEST_F(TexBudgetRuntime, TrackingMakesEntriesWithFreshIdsAndForgetsDestroyedImages) {
  start("100");
  Image a, b;
  TexBudgetRegister(&a);
  TexBudgetTouch(&b);
  EXPECT_EQ(entry(&a).lastUse, 1000u - 256);  // registered: as if last drawn long ago
  EXPECT_EQ(entry(&b).lastUse, 1000u);
  // The id tells two registrations at one address apart. A reload is asked for with an id, so it
  // cannot land on an entry made later; the registration race below rests on this.
  uint64_t id = entry(&a).id;
  EXPECT_NE(id, entry(&b).id);
  Time.frame = 1001;
  TexBudgetTouch(&a);
  EXPECT_EQ(entry(&a).lastUse, 1001u);
  EXPECT_EQ(entry(&a).id, id);
  TexBudgetUnregister(&a);
  TexBudgetEntryInfo e;
  EXPECT_FALSE(TexBudgetEntryOf(&a, e));
  TexBudgetRegister(&a);  // the same address later is another entry
  EXPECT_NE(entry(&a).id, id);
  TexBudgetUnregister(&a);
  TexBudgetUnregister(&b);
}

TEST_F(TexBudgetRuntime, ATraceOfOneHundredThirtyMegabytesDemotesTheSevenOldest) {
  start("100", 2);
  std::vector<Image*> images;
  for (int i = 0; i < 130; i++) {
    // 512 x 512 x 4 bytes in a single mip is exactly 1 MiB, so 130 images are 30 MiB over. At 256
    // x 256 a quarter remains; seven demotions free 5.25 MiB and leave 124.75, which the status
    // line shows as 124.
    Image* img = load("t" + std::to_string(i) + ".img", 512, IMAGE_R8G8B8A8, 1, uint64_t(i));
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->gpuMemUsage(), MiB);
    images.push_back(img);
    Drawn.push_back({img, uint32_t(100 + i), 0});  // the first is the oldest
    TexBudgetTouch(img);
  }
  pass();
  for (int i = 0; i < 130; i++) {
    SCOPED_TRACE(i);
    bool demoted = i < 7;
    EXPECT_EQ(entry(images[i]).level, demoted ? 1 : 0);
    EXPECT_EQ(images[i]->w(), demoted ? 256 : 512);
  }
  std::vector<std::string> status = LinesStarting("[TexBudget] frame 1000: ");
  ASSERT_EQ(status.size(), 1u);
  std::string want =
      "[TexBudget] frame 1000: tracked 130 images, bindless 5, candidates 130, services 1, candidate_total 130, "
      "registrations 130, reloads 7/7, failed 0 (injected 0), abandoned 0, pending 0, 124 / 100 MB, demoted 7, "
      "short 0, reload wait ";
  // The measured wait differs from run to run, so the line is compared up to it and then by its
  // ending.
  EXPECT_EQ(status[0].substr(0, want.size()), want);
  EXPECT_EQ(status[0].substr(status[0].size() - 4), " ms\n");
}

// What other code does to the image while its streamed reload runs.
struct RaceCase {
  const char* name;
  // Runs while the streams are held, thus after the reload was accepted and before it can finish.
  void (*meanwhile)(Image* img);
  bool committed;
  const char* line;  // the failure line, or none
};
// A changed stamp counts against the entry and starts its backoff: two passes take the clock to
// 100.25, and the first delay of 0.5 gives 100.75. After a new registration the entry that asked
// is gone, so the reload is dropped without a line.
const RaceCase RaceCases[] = {
    {"nothing", [](Image*) {}, true, nullptr},
    {"content-race", [](Image* img) { img->bumpStamp(); }, false,
     "[TexBudget] transactional reload failed (content-race), consecutive 1, retry_at 100.750000000\n"},
    {"registration-race",
     [](Image* img) {
       TexBudgetUnregister(img);
       TexBudgetRegister(img);
     },
     false, nullptr},
};

TEST_F(TexBudgetRuntime, AStreamedReloadCommitsOnlyWhenNothingChangedMeanwhile) {
  for (const RaceCase& c : RaceCases) {
    SCOPED_TRACE(c.name);
    Time.frame_time = 100;
    Time.frame = 1000;
    start("100", 2);
    BudgetLines.clear();
    Image* img = load(std::string(c.name) + ".img", 512, IMAGE_R8G8B8A8, 10);
    ASSERT_NE(img, nullptr);
    TexBudgetTouch(img);
    uint64_t id = entry(img).id, stamp = img->stamp();
    ImageStreamsHold(true);
    ASSERT_TRUE(TexBudgetReload(img, id, 1));  // accepted: still streaming
    EXPECT_EQ(TexBudgetPendingReloads(), 1);
    EXPECT_EQ(entry(img).reloading, 1);
    c.meanwhile(img);
    ImageStreamsHold(false);
    ASSERT_TRUE(WaitFor([] { return ImageStreamsFinished() == 1; }));
    Time.frame = 1100;  // not drawn lately: a demoted image is not promoted straight back
    pass();  // the destination is swapped in
    pass();  // and the reload finished
    EXPECT_EQ(TexBudgetPendingReloads(), 0);
    EXPECT_EQ(img->w(), c.committed ? 256 : 512);
    if (c.committed) {
      EXPECT_EQ(entry(img).level, 1);
      EXPECT_NE(img->stamp(), stamp);
      EXPECT_EQ(img->mips, 9);
    }
    TexBudgetStatus s = TexBudgetStatistics();
    EXPECT_EQ(s.commits, c.committed ? 1u : 0u);
    EXPECT_EQ(s.abandoned, c.committed ? 0u : 1u);
    EXPECT_EQ(s.failed, c.committed ? 0u : 1u);
    std::vector<std::string> failures = LinesStarting("[TexBudget] transactional");
    if (c.line) {
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_EQ(failures[0], c.line);
    } else {
      EXPECT_TRUE(failures.empty());
    }
  }
}

TEST_F(TexBudgetRuntime, AnImageOutsideTheCacheIsMarkedUnmanageableAndNeverReloaded) {
  start("1");
  Image outside;
  // 4 MiB against a budget of 1 MiB, so only its place outside the cache keeps the pass from
  // demoting it.
  ASSERT_TRUE(outside.create(1024, 1024, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1));
  TexBudgetTouch(&outside);
  EXPECT_FALSE(TexBudgetReload(&outside, entry(&outside).id, 1));
  EXPECT_EQ(entry(&outside).unmanageable, 1);
  Drawn.push_back({&outside, 900, 0});
  pass();  // over the budget, yet left out
  EXPECT_EQ(TexBudgetStatistics().candidates, 0u);
  EXPECT_EQ(TexBudgetStatistics().attempts, 0u);
  EXPECT_EQ(outside.w(), 1024);
}

TEST_F(TexBudgetRuntime, InjectedFailuresBackOffAndLeaveTheImageAlone) {
#if !OV_TEST_HOOKS
  GTEST_SKIP() << "failures are injected only in builds with test hooks";
#endif
  start("100", 2, 0, 6);
  Image* img = load("fail.img", 512, IMAGE_R8G8B8A8, 1);
  TexBudgetTouch(img);
  uint64_t id = entry(img).id;
  const double delays[] = {0.5, 1, 2, 4, 8, 8};
  for (int k = 0; k < 6; k++) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(TexBudgetReload(img, id, 1));
    TexBudgetEntryInfo e = entry(img);
    EXPECT_EQ(e.failures, k + 1);
    EXPECT_EQ(e.reloading, 0);
    EXPECT_DOUBLE_EQ(e.retryAt - Time.frame_time, delays[k]);
    EXPECT_EQ(img->w(), 512);
  }
  EXPECT_EQ(BudgetLines.front(), "[TexBudget] transactional reload failed (injected), consecutive 1, retry_at 100.500000000\n");
  EXPECT_TRUE(TexBudgetReload(img, id, 1));  // the switch is used up
  EXPECT_EQ(entry(img).failures, 0);
  EXPECT_EQ(img->w(), 256);
}

TEST_F(TexBudgetRuntime, ARetryWaitsForItsTime) {
#if !OV_TEST_HOOKS
  GTEST_SKIP() << "failures are injected only in builds with test hooks";
#endif
  start("1", 0, 0, 1);
  Image* img = load("retry.img", 1024, IMAGE_R8G8B8A8, 1);  // 4 MiB against 1 MiB
  TexBudgetTouch(img);
  Drawn.push_back({img, 900, 0});
  // The clock stands at 100.125 in this pass, so the retry falls due at 100.625. The next pass, at
  // 100.25, is too early; the third, after the extra half second, runs at 100.875.
  pass();  // demotion tried: the injected failure
  EXPECT_EQ(entry(img).failures, 1);
  pass();  // 0.125 s later: not yet eligible
  EXPECT_EQ(entry(img).level, 0);
  Time.frame_time += 0.5;
  pass();
  EXPECT_EQ(entry(img).level, 1);
  EXPECT_EQ(img->w(), 512);
}

TEST_F(TexBudgetRuntime, AStandInComesUpSmallAndIsPromotedWhenDrawnLarge) {
  start("100", 0, 256);
  ++*TexBudgetStandInScope();
  Image* img = load("material.img", 4096, IMAGE_BC1, 13);
  --*TexBudgetStandInScope();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->size, VecI(256, 256, 1));
  EXPECT_EQ(entry(img).level, 4);
  Image* plain = load("plain.img", 1024, IMAGE_BC1, 11);  // outside a material's loads
  EXPECT_EQ(plain->w(), 1024);

  // The need equals the full width, so level 0 is wanted. With its 13 mips the BC1 image takes
  // about 11 MiB, well inside 100, and a single raise covers all four levels.
  Drawn.push_back({img, 1000, 4096});
  pass();  // the room allows the whole way up at once
  settle();
  EXPECT_EQ(entry(img).level, 0);
  EXPECT_EQ(img->size, VecI(4096, 4096, 1));
  EXPECT_EQ(img->mips, 13);
  EXPECT_EQ(TexBudgetStatistics().standInLoads, 1u);
  EXPECT_EQ(TexBudgetStatistics().raised, 1u);
}

TEST_F(TexBudgetRuntime, WithoutAWorkingSetThereIsNoBudgetAndItIsSaidOnce) {
  Recommended = 0;
  start(nullptr, 1);
  Image* img = load("auto.img", 512, IMAGE_R8G8B8A8, 1);
  TexBudgetTouch(img);
  pass();
  pass();
  EXPECT_EQ(BudgetLines, std::vector<std::string>{"[TexBudget] frame 1000: no budget (the backend reports none, or none is "
                                            "configured): textures stay as loaded\n"});
  Recommended = MiB;  // the budget is 85% of it, the limit under the 64 MiB floor
  Drawn.push_back({img, 900, 0});
  pass();
  EXPECT_EQ(entry(img).level, 1);
  EXPECT_EQ(TexBudgetStatistics().b, MiB * 85 / 100);
}

}  // namespace
