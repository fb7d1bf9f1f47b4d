// The single-instance rule: another copy of this executable may refuse our
// start (its window comes to the front) or make us wait for its end.
#include "engine/app/application.h"
#include "engine/base/text.h"
#include "engine/misc/process.h"

namespace OV {

bool Application::checkOtherInstance() {
  if (flags & AppRefuseStart) return false;
  if (!(flags & (AppOneInstanceActivate | AppOneInstanceWait))) return true;
  Memc<uint32_t> pids;
  ProcList(pids);
  for (int i = pids.elms() - 1; i >= 0; --i) {
    uint32_t pid = pids[i];
    if (int32_t(pid) == process_id) continue;
    Str other = ProcName(pid);
    if (!other.is() || PathCompare(other.text(), exe_path.text())) continue;
    if (flags & AppOneInstanceWait) {
      ProcWait(pid, -1);
      continue;
    }
    NativeWindow w(static_cast<platform::Window*>(ProcWindow(pid)));
    if (w) w.activate();
    return false;
  }
  return true;
}

}  // namespace OV
