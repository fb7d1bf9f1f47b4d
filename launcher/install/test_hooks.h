// Switches that weaken the patcher's checks or fake what it measures (a TLS
// peer that does not verify, writes through linked folders, a free-space
// figure, a stalled object write). They are read only in builds with test
// hooks; a release build sees every one of them as unset, and their loud
// log lines stay with the code that acts on them.
#pragma once
#include <string>

namespace ivn {

inline constexpr const char* kPatchInsecureTls = "IVN_PATCH_INSECURE_TLS";
inline constexpr const char* kPatchAllowLinkedDirs = "IVN_PATCH_ALLOW_LINKED_DIRS";
inline constexpr const char* kPatchFreeBytes = "IVN_PATCH_FREE_BYTES";
inline constexpr const char* kPatchTestStall = "IVN_PATCH_TEST_STALL";

bool patchTestHooksBuilt();
// The variable's value; empty when it is unset or the hooks are compiled out.
std::string patchTestSwitch(const char* name);
// Whether the variable is set at all, even to nothing; false without hooks.
bool patchTestSwitchSet(const char* name);

}  // namespace ivn
