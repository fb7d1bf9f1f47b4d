// The texture budget's decisions: switches, the budget size, the wanted
// level, the demotions and promotions of a pass, the retry backoff and the
// "[TexBudget]" lines.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/image/tex_budget_gpu.h"
#include "engine/image/tex_budget_policy.h"

using namespace OV;

namespace {

constexpr uint64_t OneMiB = uint64_t(1) << 20;

// Takes the place of the environment: a name missing from the map answers null, as getenv does.
// The returned pointers belong to the map, which outlives the call.
TexBudgetSwitches Read(const std::map<std::string, std::string>& env) {
  return TexBudgetReadSwitches([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

// A pass whose reloads are all accepted; answers (candidate, level) in order.
std::vector<std::pair<size_t, int>> Plan(std::vector<TexBudgetCandidate>& c, uint64_t g,
                                         uint64_t b, TexBudgetPassResult* result = nullptr,
                                         bool standIns = false) {
  std::vector<std::pair<size_t, int>> reloads;
  // The fourth argument says that the usage is known. The callback only records, so the candidates
  // keep the levels the test gave them and can be compared afterwards.
  TexBudgetPassResult r = TexBudgetPlan(c, g, b, true, standIns, [&](size_t i, int level) {
    reloads.emplace_back(i, level);
    return true;
  });
  if (result) *result = r;
  return reloads;
}

uint64_t Total(const std::vector<TexBudgetCandidate>& c) {
  uint64_t g = 0;
  for (const TexBudgetCandidate& x : c) g += x.bytes;
  return g;
}

}  // namespace

TEST(TexBudgetSwitches, ReadAndClamped) {
  TexBudgetSwitches none = Read({});
  EXPECT_TRUE(none.automatic);
  EXPECT_EQ(none.percent, 85);
  EXPECT_EQ(none.needBias, 2);
  EXPECT_EQ(none.budget2Frame, 300u);
  EXPECT_EQ(none.standIn, 0);

  struct Case { const char* name; const char* value; uint64_t budget; int percent, bias, standIn; };
  const Case cases[] = {
    {"OV_TEX_BUDGET", "100", 100 * OneMiB, 85, 2, 0},
    {"OV_TEX_BUDGET", "0", 0, 85, 2, 0},
    {"OV_TEX_BUDGET", "-4", 0, 85, 2, 0},
    {"OV_TEX_BUDGET_PERCENT", "30", 0, 50, 2, 0},
    {"OV_TEX_BUDGET_PERCENT", "99", 0, 95, 2, 0},
    {"OV_TEX_BUDGET_PERCENT", "70", 0, 70, 2, 0},
    {"OV_TEX_NEED_BIAS", "9", 0, 85, 6, 0},
    {"OV_TEX_NEED_BIAS", "-1", 0, 85, 0, 0},
    {"OV_TEX_STANDIN", "256", 0, 85, 2, 256},
    {"OV_TEX_STANDIN", "-3", 0, 85, 2, 0},
  };
  for (const Case& c : cases) {
    TexBudgetSwitches s = Read({{c.name, c.value}});
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    EXPECT_EQ(s.automatic, std::string(c.name) != "OV_TEX_BUDGET");
    EXPECT_EQ(s.budgetBytes, c.budget);
    EXPECT_EQ(s.percent, c.percent);
    EXPECT_EQ(s.needBias, c.bias);
    EXPECT_EQ(s.standIn, c.standIn);
  }
}

TEST(TexBudgetSwitches, InjectedFailuresOnlyWithTestHooks) {
  struct Case { const char* value; int want; } cases[] = {
    {"5", 5}, {"2000000", 1000000}, {"-1", 0}, {"x", 0}};
  for (const Case& c : cases) {
    int n = TexBudgetFailReloads([&](const char* name) -> const char* {
      return std::string(name) == "OV_TEX_RESIDENCY_FAIL_RELOADS" ? c.value : nullptr;
    });
#if OV_TEST_HOOKS
    EXPECT_EQ(n, c.want) << c.value;
#else
    EXPECT_EQ(n, 0) << c.value;
#endif
  }
}

TEST(TexBudget, RetryBackoffDoublesToEightSeconds) {
  // Half a second doubled per further failure reaches 8 at the fifth and stays there. The 255
  // below checks that the doubling does not run away with a large count.
  const double want[] = {0.5, 1, 2, 4, 8, 8, 8};
  for (int f = 1; f <= 7; ++f) EXPECT_DOUBLE_EQ(TexBudgetRetryDelay(f), want[f - 1]) << f;
  EXPECT_DOUBLE_EQ(TexBudgetRetryDelay(255), 8);
}

TEST(TexBudget, BudgetBytes) {
  TexBudgetSwitches fixed = Read({{"OV_TEX_BUDGET", "100"}});
  TexBudgetSwitches off = Read({{"OV_TEX_BUDGET", "0"}});
  TexBudgetSwitches automatic = Read({});
  TexBudgetSwitches second = Read({{"OV_TEX_BUDGET", "100"}, {"OV_TEX_BUDGET2", "40"}});
  struct Case {
    const char* what; const TexBudgetSwitches& s; uint64_t a, r, g; uint32_t frame; uint64_t want;
  } cases[] = {
    {"fixed ignores the backend", fixed, 900 * OneMiB, 1000 * OneMiB, 0, 0, 100 * OneMiB},
    {"off", off, 0, 1000 * OneMiB, 0, 0, 0},
    {"automatic without a working set", automatic, 500 * OneMiB, 0, 0, 0, 0},
    // 85% of 1000 MiB, less the 200 MiB that are not tracked textures
    {"automatic", automatic, 300 * OneMiB, 1000 * OneMiB, 100 * OneMiB, 0, 650 * OneMiB},
    {"automatic, tracked above allocated", automatic, 50 * OneMiB, 1000 * OneMiB, 100 * OneMiB, 0, 850 * OneMiB},
    {"automatic, never below 64 MiB", automatic, 2000 * OneMiB, 1000 * OneMiB, 0, 0, 64 * OneMiB},
    {"automatic, never above the limit", automatic, 0, 50 * OneMiB, 0, 0, 50 * OneMiB * 85 / 100},
    {"second budget before its frame", second, 0, 0, 0, 299, 100 * OneMiB},
    {"second budget from its frame", second, 0, 0, 0, 300, 40 * OneMiB},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TexBudgetBytes(c.s, c.a, c.r, c.g, c.frame), c.want) << c.what;
}

TEST(TexBudget, WantedLevelFromTheDrawsNeed) {
  // The larger side, scaled back up by the loaded level, is divided by the need; the number of
  // halvings less the bias is the level, held to 0..6. A need of 0.25 makes 1024 into 4096, twelve
  // halvings, and so 6. A need that cannot be used asks for full size.
  struct Case { int w, h, level; float need; int bias, want; } cases[] = {
    {1024, 512, 0, 64, 2, 2},    // 16: four halvings, less the bias
    {256, 256, 2, 64, 2, 2},     // the loaded level counts: 256 x 4 / 64
    {1024, 1024, 0, 1024, 2, 0},
    {1 << 20, 1, 0, 1, 0, 6},    // at most 6
    {1024, 1024, 0, 0, 2, 0},    // unknown
    {1024, 1024, 0, 6e8f, 2, 0}, // out of range
    {1024, 1024, 0, 0.25f, 0, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TexBudgetWantedLevel(c.w, c.h, c.level, c.need, c.bias), c.want)
      << c.w << "x" << c.h << " level " << c.level << " need " << c.need;
}

// 130 MiB of 1 MiB images against 100 MiB: 30 MiB over allows 7 demotions,
// taken oldest first, each one level lower.
TEST(TexBudgetPlan, OverBudgetDemotesSevenOldestFirst) {
  std::vector<TexBudgetCandidate> c(130);
  for (size_t i = 0; i < c.size(); ++i) {
    c[i].bytes = OneMiB;
    c[i].age = int32_t((i * 37) % 130);  // distinct ages 0 .. 129 across the addresses
    c[i].level = uint8_t(i % 3);
  }
  TexBudgetPassResult r;
  auto reloads = Plan(c, Total(c), 100 * OneMiB, &r);
  ASSERT_EQ(reloads.size(), 7u);
  EXPECT_EQ(r.demoted, 7);
  for (size_t k = 0; k < reloads.size(); ++k) {
    EXPECT_EQ(c[reloads[k].first].age, 129 - int32_t(k));
    EXPECT_EQ(reloads[k].second, c[reloads[k].first].level + 1);
  }
}

TEST(TexBudgetPlan, DemotionStopsAtTheTarget) {
  // 13 images of 10 MiB: four demotions save 30 MiB and bring 130 down to 100.
  std::vector<TexBudgetCandidate> c(13);
  for (size_t i = 0; i < c.size(); ++i) c[i] = {10 * OneMiB, int32_t(40 + i), 0, 0, true, false, 0};
  EXPECT_EQ(Plan(c, Total(c), 100 * OneMiB).size(), 4u);
}

TEST(TexBudgetPlan, DemotionPicks) {
  auto cand = [](uint64_t mib, int32_t age, uint8_t level, uint8_t wanted, float need,
                 bool eligible = true) {
    return TexBudgetCandidate{mib * OneMiB, age, level, wanted, eligible, false, need};
  };
  struct Case {
    const char* what;
    std::vector<TexBudgetCandidate> c;
    std::vector<size_t> want;  // candidates reloaded, in order
  } cases[] = {
    {"equal ages: the larger first, then the first visited",
     {cand(20, 40, 0, 0, 0), cand(30, 40, 0, 0, 0), cand(20, 40, 0, 0, 0)}, {1, 0, 2}},
    {"not eligible, and level 6, are skipped",
     {cand(60, 90, 0, 0, 0, false), cand(60, 80, 6, 0, 0), cand(60, 35, 0, 0, 0)}, {2}},
    {"recent images: the largest level gap, then the smallest need",
     {cand(60, 3, 0, 0, 50), cand(60, 3, 1, 3, 900), cand(60, 3, 0, 0, 10)}, {1, 2}},
  };
  for (Case& k : cases) {
    std::vector<size_t> got;
    for (auto& [i, level] : Plan(k.c, 150 * OneMiB, 100 * OneMiB)) got.push_back(i);
    EXPECT_EQ(got, k.want) << k.what;
  }
}

TEST(TexBudgetPlan, RefusedReloadsAreNotCounted) {
  std::vector<TexBudgetCandidate> c(4, TexBudgetCandidate{OneMiB, 50, 0, 0, true, false, 0});
  int calls = 0;
  TexBudgetPassResult r = TexBudgetPlan(c, 110 * OneMiB, 100 * OneMiB, true, false,
                                        [&](size_t, int) { return ++calls % 2 == 0; });
  EXPECT_EQ(calls, 4);  // two allowed demotions, every candidate tried
  EXPECT_EQ(r.demoted, 2);
}

TEST(TexBudgetPlan, NothingWithoutUsageOrBudget) {
  std::vector<TexBudgetCandidate> c(3, TexBudgetCandidate{50 * OneMiB, 50, 0, 0, true, false, 0});
  int calls = 0;
  auto count = [&](size_t, int) { return ++calls, true; };
  TexBudgetPlan(c, 150 * OneMiB, 100 * OneMiB, false, false, count);
  TexBudgetPlan(c, 150 * OneMiB, 0, true, false, count);
  EXPECT_EQ(calls, 0);
}

TEST(TexBudgetPlan, NearTheBudgetAWantedPromotionMakesRoomFirst) {
  // 90 of 100 MiB with a promotion wanted: demote towards 77 MiB, one pass only.
  std::vector<TexBudgetCandidate> c = {
    {10 * OneMiB, 2, 2, 0, true, false, 500},   // wants to be raised
    {40 * OneMiB, 50, 0, 0, true, false, 0},
    {40 * OneMiB, 20, 0, 0, true, false, 0},    // recent: not in the first pass
  };
  auto reloads = Plan(c, 90 * OneMiB, 100 * OneMiB);
  ASSERT_EQ(reloads.size(), 1u);
  EXPECT_EQ(reloads[0], (std::pair<size_t, int>{1, 1}));
}

TEST(TexBudgetPlan, PromotionByNeedWhileItFits) {
  std::vector<TexBudgetCandidate> c = {
    {4 * OneMiB, 2, 3, 0, true, false, 100},
    {4 * OneMiB, 2, 2, 0, true, false, 900},
    {4 * OneMiB, 20, 2, 0, true, false, 5000},  // not drawn lately
    {4 * OneMiB, 2, 1, 1, true, false, 8000},   // already as wanted
    {30 * OneMiB, 2, 1, 0, true, false, 700},   // 3 x 30 MiB does not fit
  };
  TexBudgetPassResult r;
  auto reloads = Plan(c, 40 * OneMiB, 100 * OneMiB, &r);
  EXPECT_EQ(reloads, (std::vector<std::pair<size_t, int>>{{1, 1}, {0, 2}}));
  EXPECT_EQ(r.promoted, 2);
  EXPECT_EQ(r.raised, 0);
}

TEST(TexBudgetPlan, StandInsRiseSeveralLevelsWhileTheCostFits) {
  // A 256 x 256 stand-in (level 4 of 4096) of 256 KiB: three levels cost
  // 256 KiB x 63, four would cost x 255 (over the room).
  std::vector<TexBudgetCandidate> c = {{OneMiB / 4, 0, 4, 0, true, false, 4096}};
  TexBudgetPassResult r;
  auto reloads = Plan(c, 0, 20 * OneMiB, &r, true);
  EXPECT_EQ(reloads, (std::vector<std::pair<size_t, int>>{{0, 1}}));
  EXPECT_EQ(r.raised, 1);
}

TEST(TexBudgetLines, Exact) {
  TexBudgetStatus s;
  s.frame = 480; s.tracked = 130; s.bindless = 131; s.candidates = 129; s.services = 60;
  s.candidateTotal = 7000; s.registrations = 140; s.commits = 7; s.attempts = 9;
  s.failed = 2; s.injected = 1; s.abandoned = 1; s.pending = 0;
  s.g = 125 * OneMiB + 5; s.b = 100 * OneMiB; s.demoted = 7; s.shortCount = 3;
  s.reloadWaitMs = 12.5;
  EXPECT_EQ(TexBudgetStatusLine(s),
            "[TexBudget] frame 480: tracked 130 images, bindless 131, candidates 129, services 60, "
            "candidate_total 7000, registrations 140, reloads 7/9, failed 2 (injected 1), "
            "abandoned 1, pending 0, 125 / 100 MB, demoted 7, short 3, reload wait 13 ms");
  s.standIns = true; s.standInLoads = 12; s.raised = 4;
  s.allocated = 300 * OneMiB; s.recommended = 2048 * OneMiB;
  EXPECT_EQ(TexBudgetStatusLine(s).substr(TexBudgetStatusLine(s).find("short")),
            "short 3, stand-ins 12 (raised 4), reload wait 13 ms, device-local 300 / 2048 MB");
  EXPECT_EQ(TexBudgetNoBudgetLine(9),
            "[TexBudget] frame 9: no budget (the backend reports none, or none is configured): "
            "textures stay as loaded");
  EXPECT_EQ(TexBudgetFailureLine("content-race", 3, 12.25),
            "[TexBudget] transactional reload failed (content-race), consecutive 3, retry_at 12.250000000");
}

TEST(TexBudgetDeathTest, MemoryInfoWithoutABackendExits) {
  // EXPECT_DEATH runs its statement in a child process, so this process goes on and has to put the
  // backend back for the tests that follow. The message is matched against the child's error
  // output.
  TexBudgetGpuBackend saved = TexBudgetGpu;
  TexBudgetGpu = TexBudgetGpuBackend();
  uint64_t a = 0, r = 0;
  EXPECT_DEATH(TexBudgetMemoryInfo(a, r), "no GPU backend bound");
  TexBudgetGpu = saved;
}
