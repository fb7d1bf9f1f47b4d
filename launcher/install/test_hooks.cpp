/*
 * Reads test switches from the environment behind one compile-time gate, IVN_TEST_HOOKS; both
 * readers ask it first, so without it no variable is looked up.
 */
#include "launcher/install/test_hooks.h"

#include <cstdlib>

#include "engine/base/env.h"

namespace ivn {

bool patchTestHooksBuilt() {
#ifdef IVN_TEST_HOOKS
  return true;
#else
  return false;
#endif
}

std::string patchTestSwitch(const char* name) {
  if (!patchTestHooksBuilt()) return {};
  const char* v = OV::EnvGet(name);
  return v != nullptr ? std::string(v) : std::string();
}

bool patchTestSwitchSet(const char* name) { return patchTestHooksBuilt() && OV::EnvGet(name) != nullptr; }

}  // namespace ivn
