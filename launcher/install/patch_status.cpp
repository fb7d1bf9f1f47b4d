/*
 * Marks a run as failed, filling in state and key before the callback so that it sees both.
 */
#include "launcher/install/patch_status.h"

#include "launcher/install/patch_log.h"

namespace ivn {

void setPatchError(PatchStatus& status, const PatchProgress& progress, const char* key) {
  status.state = kPatchError;
  status.errorKey = key;
  if (progress) progress(status);
  patchLog(std::string("[patcher] ") + key);
}

}  // namespace ivn
