/*
 * Fills the global CPU figures, counting at least one core.
 */
#include "engine/misc/cpu.h"

#include "engine/misc/init_step_log.h"
#include "platform/process_info.h"

namespace OV {


CPUClass::CPUClass() { create(false); }

void CPUClass::create(bool log) {
  if (log) LogInitStep("CPU.create");
  cores = platform::ProcessorCount();
  if (cores < 1) cores = 1;
  // A positive thread count is kept when create runs again.
  if (threads <= 0) threads = cores;
}

CPUClass CPU;

}  // namespace OV
