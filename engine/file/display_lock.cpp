// The caches' view of the display lock.
#include "engine/file/display_lock.h"

namespace OV {

RecursiveLock* DisplayLock = nullptr;

int StepOutOfDisplayLock() {
  RecursiveLock* lock = DisplayLock;
  if (!lock || !lock->heldByCaller()) return 0;
  int levels = 0;
  // The lock is recursive, so one unlock may leave it held: three nested locks take three passes,
  // and the returned 3 lets StepIntoDisplayLock restore them.
  while (lock->heldByCaller()) {
    lock->unlock();
    levels++;
  }
  return levels;
}

void StepIntoDisplayLock(int levels) {
  RecursiveLock* lock = DisplayLock;
  if (!lock) return;
  for (int i = 0; i < levels; i++) lock->lock();
}

}  // namespace OV
