/*
 * Keeps the registered step callbacks behind a mutex; readers get a copy, so calling them holds no
 * lock.
 */
#include "launcher/install/app_bundle_steps.h"

#include <mutex>

namespace ivn {
namespace {

std::mutex gLock;
AppBundleSteps gSteps;

}  // namespace

void setAppBundleSteps(const AppBundleSteps& steps) {
  std::lock_guard<std::mutex> lock(gLock);
  gSteps = steps;
}

AppBundleSteps appBundleSteps() {
  std::lock_guard<std::mutex> lock(gLock);
  return gSteps;
}

}  // namespace ivn
