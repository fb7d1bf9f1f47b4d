// The texture budget's decisions: its switches, the budget size, the level a
// draw's need wants, the demotions and promotions of one pass and the retry
// backoff. Plain data and free functions; the reloads themselves are the
// caller's (an accept callback answers whether a reload was started).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace OV {

// The switches, read once from the environment.
struct TexBudgetSwitches {
  bool automatic = true;        // OV_TEX_BUDGET absent
  uint64_t budgetBytes = 0;     // OV_TEX_BUDGET x 2^20
  int percent = 85;             // OV_TEX_BUDGET_PERCENT, 50 .. 95
  uint64_t budget2Bytes = 0;    // OV_TEX_BUDGET2 x 2^20
  uint32_t budget2Frame = 300;  // OV_TEX_BUDGET2_FRAME
  int needBias = 2;             // OV_TEX_NEED_BIAS, 0 .. 6
  int standIn = 0;              // OV_TEX_STANDIN, pixels
  int debug = 0;                // OV_TEX_BUDGET_DEBUG
};

// `get` answers a variable's value, or nullptr when it is not set.
TexBudgetSwitches TexBudgetReadSwitches(const std::function<const char*(const char*)>& get);

// The number of reloads to fail, from OV_TEX_RESIDENCY_FAIL_RELOADS (0 .. 1000000).
// Only builds with test hooks read it; others answer 0.
int TexBudgetFailReloads(const std::function<const char*(const char*)>& get);

// The seconds to wait before retrying after `failures` consecutive failures.
double TexBudgetRetryDelay(int failures);

// The budget in bytes for the frame, 0 for none. `allocated` and `recommended`
// are the backend's memory accounting (automatic mode), `tracked` the bytes of
// the tracked textures.
uint64_t TexBudgetBytes(const TexBudgetSwitches& s, uint64_t allocated, uint64_t recommended,
                        uint64_t tracked, uint32_t frame);

// The level a draw's need of `need` texels per side wants for an image of
// `width` x `height` loaded `level` levels below its top.
int TexBudgetWantedLevel(int width, int height, int level, float need, int bias);

struct TexBudgetCandidate {
  uint64_t bytes = 0;
  int32_t age = 0;
  uint8_t level = 0;
  uint8_t wanted = 0;
  bool eligible = true;
  bool picked = false;
  float need = 0;
};

struct TexBudgetPassResult {
  int demoted = 0;
  int promoted = 0;
  int raised = 0;  // promotions made with stand-ins on
  uint64_t g = 0;  // the tracked total as the accepted reloads leave it
};

// One pass's decisions over `c` (in ascending image address). `reload(i, level)`
// starts the reload of candidate i at the level and answers whether it was
// accepted. `g` is the tracked total, `b` the budget.
TexBudgetPassResult TexBudgetPlan(std::vector<TexBudgetCandidate>& c, uint64_t g, uint64_t b,
                                  bool usageSeen, bool standIns,
                                  const std::function<bool(size_t, int)>& reload);

// The status line's numbers.
struct TexBudgetStatus {
  uint32_t frame = 0;
  uint64_t tracked = 0, bindless = 0, candidates = 0, services = 0, candidateTotal = 0;
  uint64_t registrations = 0, commits = 0, attempts = 0, failed = 0, injected = 0;
  uint64_t abandoned = 0, pending = 0, g = 0, b = 0, demoted = 0, shortCount = 0;
  bool standIns = false;
  uint64_t standInLoads = 0, raised = 0;
  double reloadWaitMs = 0;
  uint64_t allocated = 0, recommended = 0;  // recommended 0: not known
};

// "[TexBudget] frame …: tracked …" as the debug log writes it.
std::string TexBudgetStatusLine(const TexBudgetStatus& s);
// The line written once when there is no budget.
std::string TexBudgetNoBudgetLine(uint32_t frame);
// The line of a failed reload; `reason` is "injected", "load", "registration-race",
// "live-stream-race" or "content-race".
std::string TexBudgetFailureLine(const char* reason, int failures, double retryAt);

}  // namespace OV
