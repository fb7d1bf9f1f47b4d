#include "engine/misc/thread_failure.h"

#include "engine/base/exit.h"

namespace OV {

namespace {
struct FailureSite {
  const char* call;
  int line;
};
// Indexed by ThreadFailure. The location stays fixed so reports from every
// build point at the same place.
constexpr FailureSite FailureSites[] = {
    {"pthread_mutexattr_init", 279}, {"pthread_mutexattr_settype", 280}, {"pthread_mutex_init", 281},
    {"pthread_cond_init", 419},      {"pthread_mutex_init", 421},        {"pthread_cond_init", 518},
    {"pthread_mutex_init", 520},
};
constexpr const char* FailureFile = "Engine/Source/Misc/Thread";
}  // namespace

void ThreadObjectFailure(ThreadFailure which) {
  const FailureSite& site = FailureSites[int(which)];
  ExitCheck(site.call, FailureFile, site.line);
}

}  // namespace OV
