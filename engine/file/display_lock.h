// The display's lock as the resource caches see it. The display owns the lock
// and points DisplayLock at it when it is created (and back to null when it
// goes); until then there is nothing to step out of. The caches never wait for
// their own locks while the calling thread holds it: they release all its
// levels first and take them back afterwards.
#pragma once

#include "engine/misc/lock.h"

namespace OV {

extern RecursiveLock* DisplayLock;

// Releases every level of the display lock the calling thread holds; the count.
int StepOutOfDisplayLock();
// Takes the display lock back that many times.
void StepIntoDisplayLock(int levels);

}  // namespace OV
