/*
 * Walks the list backwards and runs what is due, in passes at least an eighth of the period apart.
 */
#include "engine/app/timed_calls.h"

#include "engine/app/redraw.h"
#include "engine/misc/time.h"

namespace OV {

TimedCallList TimedCalls;

void UpdateTimedCalls() {
  TimedCallList& t = TimedCalls;
  float now = float(Time.running_time);
  if (!t.calls.elms() || now < t.next_check) return;
  // With a period of 2, the next pass waits 0.25 seconds.
  t.next_check = now + t.period * 0.125f;
  for (int i = t.calls.elms() - 1; i >= 0; --i) {
    if (i >= t.calls.elms()) i = t.calls.elms() - 1;  // a call may have removed others
    if (i < 0) break;
    TimedCall c = t.calls[i];
    if (c.due > now) continue;
    // Removed before it runs, so a nested update cannot run it twice.
    t.calls.remove(i);
    if (c.handle) *c.handle = 0;
    if (c.func) c.func(c.handle);
    RedrawRequest();
    now = float(Time.running_time);
  }
}

}  // namespace OV
