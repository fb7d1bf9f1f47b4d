// Start-up steps log their own names only while the application's init
// logging is on; the application frame installs the logger then.
#pragma once

namespace OV {

extern void (*InitStepLog)(const char* step);  // null: init logging off

inline void LogInitStep(const char* step) {
  if (InitStepLog) InitStepLog(step);
}

}  // namespace OV
