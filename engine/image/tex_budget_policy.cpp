/*
 * Turns environment switches, memory figures and per-image needs into a budget size and a list of
 * reloads to try. TexBudgetBytes sets the limit, TexBudgetWantedLevel says how coarse each image
 * may be, and TexBudgetPlan compares the two and calls back for each change, best pick first. The
 * plan keeps a running estimate of the total instead of measuring memory again, so a reload that
 * is accepted but still streaming already counts. Apart from the device memory query at the end,
 * the functions work on what the caller passes in.
 */
#include "engine/image/tex_budget_policy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/base/exit.h"
#include "engine/image/tex_budget_gpu.h"

namespace OV {

namespace {

constexpr uint64_t MiB = uint64_t(1) << 20;

// Unset, empty or non-numeric text leaves out untouched, so the default stays. Trailing characters
// are ignored: "512x" reads as 512.
bool readInt(const std::function<const char*(const char*)>& get, const char* name, long long& out) {
  const char* v = get(name);
  if (!v || !*v) return false;
  char* end = nullptr;
  long long n = std::strtoll(v, &end, 10);
  if (end == v) return false;
  out = n;
  return true;
}

uint64_t megabytes(long long n) { return n <= 0 ? 0 : uint64_t(n) * MiB; }

}  // namespace

TexBudgetSwitches TexBudgetReadSwitches(const std::function<const char*(const char*)>& get) {
  TexBudgetSwitches s;
  long long n = 0;
  if (readInt(get, "OV_TEX_BUDGET", n)) {
    // Any readable number ends automatic mode, 0 included.
    s.automatic = false;
    s.budgetBytes = megabytes(n);
  }
  if (readInt(get, "OV_TEX_BUDGET_PERCENT", n)) s.percent = int(std::clamp(n, 50LL, 95LL));
  if (readInt(get, "OV_TEX_BUDGET2", n)) s.budget2Bytes = megabytes(n);
  if (readInt(get, "OV_TEX_BUDGET2_FRAME", n)) s.budget2Frame = uint32_t(std::max(n, 0LL));
  if (readInt(get, "OV_TEX_NEED_BIAS", n)) s.needBias = int(std::clamp(n, 0LL, 6LL));
  if (readInt(get, "OV_TEX_STANDIN", n)) s.standIn = int(std::clamp(n, 0LL, 1LL << 30));
  if (readInt(get, "OV_TEX_BUDGET_DEBUG", n)) s.debug = int(std::clamp(n, 0LL, 100LL));
  return s;
}

int TexBudgetFailReloads([[maybe_unused]] const std::function<const char*(const char*)>& get) {
#if OV_TEST_HOOKS
  long long n = 0;
  if (readInt(get, "OV_TEX_RESIDENCY_FAIL_RELOADS", n)) return int(std::clamp(n, 0LL, 1000000LL));
#endif
  return 0;
}

// Doubles from half a second: 0.5, 1, 2 and 4 seconds for one to four failures, then 8. The early
// return also keeps the shift small for large counts.
double TexBudgetRetryDelay(int failures) {
  if (failures < 1) return 0;
  if (failures >= 5) return 8;
  return std::min(0.5 * double(1 << (failures - 1)), 8.0);
}

uint64_t TexBudgetBytes(const TexBudgetSwitches& s, uint64_t allocated, uint64_t recommended,
                        uint64_t tracked, uint32_t frame) {
  uint64_t b = s.budgetBytes;
  // The textures get what the limit leaves after all other device memory. With 1000 MiB
  // recommended at 85 percent the limit is 850; with 700 allocated, 400 of it tracked, others hold
  // 300 and the budget is 550. It does not drop below 64 MiB unless the limit itself is smaller.
  if (s.automatic) {
    if (recommended == 0) return 0;
    uint64_t limit = recommended * uint64_t(s.percent) / 100;
    uint64_t other = allocated > tracked ? allocated - tracked : 0;
    uint64_t left = limit > other ? limit - other : 0;
    b = std::min(limit, std::max(64 * MiB, left));
  }
  // The second budget replaces a nonzero first one from its frame on; it cannot create a budget
  // where there was none.
  if (b > 0 && s.budget2Bytes > 0 && frame >= s.budget2Frame) b = s.budget2Bytes;
  return b;
}

int TexBudgetWantedLevel(int width, int height, int level, float need, int bias) {
  // Written as a negated range so that NaN is caught too. An unknown need wants level 0, the full
  // image.
  if (!(need > 0 && need < 500000000.0f)) return 0;
  // Scales the loaded size back to the top level before comparing. An image 1024 wide at level 1
  // with need 256 gives 1024 x 2 / 256 = 8, so three halvings, and a bias of 2 leaves level 1.
  double m = double(std::max(width, height)) * double(1u << std::min(level, 30)) /
             std::max(double(need), 1.0);
  int halvings = 0;
  while (m >= 2 && halvings < 10) {
    m /= 2;
    ++halvings;
  }
  return std::clamp(halvings - bias, 0, 6);
}

namespace {

// The demotion passes: old images; recent ones shown smaller than loaded;
// recent ones by their need.
bool fitsPass(int pass, const TexBudgetCandidate& x) {
  if (pass == 1) return x.age >= 32;
  if (pass == 2) return x.age <= 31 && x.wanted > x.level;
  return x.age <= 31;
}

// Whether x is a better pick than y in the pass; ties go to the larger bytes.
bool beats(int pass, const TexBudgetCandidate& x, const TexBudgetCandidate& y) {
  if (pass == 1 && x.age != y.age) return x.age > y.age;
  if (pass == 2 && x.wanted - x.level != y.wanted - y.level)
    return x.wanted - x.level > y.wanted - y.level;
  if (pass == 3 && x.need != y.need) return x.need < y.need;
  return x.bytes > y.bytes;
}

}  // namespace

TexBudgetPassResult TexBudgetPlan(std::vector<TexBudgetCandidate>& c, uint64_t g, uint64_t b,
                                  bool usageSeen, bool standIns,
                                  const std::function<bool(size_t, int)>& reload) {
  TexBudgetPassResult r;
  r.g = g;
  if (b == 0) return r;
  // A recently drawn image wants more detail; this can justify demotions even when the total is
  // within budget.
  bool promotionWanted = std::any_of(c.begin(), c.end(), [](const TexBudgetCandidate& x) {
    return x.eligible && x.wanted < x.level && x.age <= 8;
  });
  uint64_t low = b * 85 / 100;
  // Demotes when over budget, or when a wanted promotion is blocked because the total is in the
  // top 15 percent. In the second case only old images give way, down to 77 percent, which opens
  // room below the 85 percent mark where promotions begin.
  if (usageSeen && (g > b || (promotionWanted && g >= low && g <= b))) {
    bool over = g > b;
    uint64_t target = over ? b : b * 77 / 100;
    int passes = over ? 3 : 1;
    int64_t excess = int64_t(g) - int64_t(b) + (over ? 0 : int64_t(g) - int64_t(target));
    // One demotion per 4 MiB of excess, between 2 and 16. With a budget of 1000 MiB and 900 in
    // use, the excess is -100 + 130 = 30 MiB, so 7.
    int n = excess < 1 ? 2 : int(std::clamp<int64_t>(excess >> 22, 2, 16));
    int pass = 1;
    while (r.demoted < n && g > target && pass <= passes) {
      size_t best = c.size();
      for (size_t i = 0; i < c.size(); ++i) {
        const TexBudgetCandidate& x = c[i];
        // Level 6 is the deepest, so images already there are passed over.
        if (x.picked || !x.eligible || x.level > 5 || !fitsPass(pass, x)) continue;
        if (best == c.size() || beats(pass, x, c[best])) best = i;
      }
      if (best == c.size()) {
        ++pass;
        continue;
      }
      // Marked before the attempt, so a refused reload is not picked again and the loop is sure to
      // end.
      c[best].picked = true;
      if (reload(best, c[best].level + 1)) {
        uint64_t bytes = c[best].bytes;
        // One level down halves both sides and leaves a quarter of the bytes: 16 MiB becomes 4.
        g = g - bytes + bytes / 4;
        ++r.demoted;
      }
    }
  } else if (g < low) {
    int n = b - g < 1 ? 1 : int(std::clamp<uint64_t>((b - g) >> 22, 1, 8));
    while (r.promoted < n) {
      size_t best = c.size();
      for (size_t i = 0; i < c.size(); ++i) {
        const TexBudgetCandidate& x = c[i];
        // One level up takes four times the bytes, so it adds three times the current size, which
        // must fit in the budget.
        if (x.picked || !x.eligible || x.level <= x.wanted || x.age > 8 || g + 3 * x.bytes > b)
          continue;
        if (best == c.size() || x.need > c[best].need) best = i;
      }
      if (best == c.size()) break;
      TexBudgetCandidate& x = c[best];
      x.picked = true;
      int level = x.level - 1;
      uint64_t cost = 3 * x.bytes;
      if (standIns) {
        int raised = 1;
        while (level > x.wanted) {
          uint64_t next = x.bytes * (uint64_t(1) << (2 * (raised + 1))) - x.bytes;
          if (g + next > b) break;
          ++raised;
          --level;
          cost = next;
        }
      }
      if (reload(best, level)) {
        g += cost;
        ++r.promoted;
        // Counts promotions and not levels, so a jump of two levels adds one.
        if (standIns) ++r.raised;
      }
    }
  }
  r.g = g;
  return r;
}

std::string TexBudgetStatusLine(const TexBudgetStatus& s) {
  auto n = [](uint64_t v) { return std::to_string(v); };
  std::string l = "[TexBudget] frame " + n(s.frame) + ": tracked " + n(s.tracked) +
                  " images, bindless " + n(s.bindless) + ", candidates " + n(s.candidates) +
                  ", services " + n(s.services) + ", candidate_total " + n(s.candidateTotal) +
                  ", registrations " + n(s.registrations) + ", reloads " + n(s.commits) + "/" +
                  n(s.attempts) + ", failed " + n(s.failed) + " (injected " + n(s.injected) +
                  "), abandoned " + n(s.abandoned) + ", pending " + n(s.pending) + ", " +
                  n(s.g >> 20) + " / " + n(s.b >> 20) + " MB, demoted " + n(s.demoted) +
                  ", short " + n(s.shortCount);
  if (s.standIns) l += ", stand-ins " + n(s.standInLoads) + " (raised " + n(s.raised) + ")";
  l += ", reload wait " + n(uint64_t(std::llround(std::max(s.reloadWaitMs, 0.0)))) + " ms";
  // A zero here means fixed-budget mode or a backend that reports no working set, and the memory
  // part is left out.
  if (s.recommended)
    l += ", device-local " + n(s.allocated >> 20) + " / " + n(s.recommended >> 20) + " MB";
  return l;
}

std::string TexBudgetNoBudgetLine(uint32_t frame) {
  return "[TexBudget] frame " + std::to_string(frame) +
         ": no budget (the backend reports none, or none is configured): textures stay as loaded";
}

std::string TexBudgetFailureLine(const char* reason, int failures, double retryAt) {
  char t[64];
  std::snprintf(t, sizeof t, "%.9f", retryAt);
  return std::string("[TexBudget] transactional reload failed (") + reason + "), consecutive " +
         std::to_string(failures) + ", retry_at " + t;
}

}  // namespace OV

namespace OV {

TexBudgetGpuBackend TexBudgetGpu;

void TexBudgetMemoryInfo(uint64_t& allocated, uint64_t& recommended) {
  // TexBudgetUpdate asks only in automatic mode, so a fixed budget does not need these two
  // functions bound.
  OV_CHECK(TexBudgetGpu.allocatedSize && TexBudgetGpu.recommendedWorkingSet,
           "the texture budget asked for the device's memory with no GPU backend bound");
  allocated = TexBudgetGpu.allocatedSize();
  recommended = TexBudgetGpu.recommendedWorkingSet();
}

}  // namespace OV
