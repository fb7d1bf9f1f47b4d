// The event pump: takes the system's pending events and hands each to the
// window delegate (platform/window_delegate.h) or the joysticks.
#pragma once

namespace platform {

int PumpPendingEvents();  // every pending event, dequeued and sent; how many (wake-ups not counted)
// Waits up to ms milliseconds (for ever when negative) until an event is
// pending, without taking it; true when one is.
bool WaitForEvent(int ms);
bool EventPending();
// From any thread: a pending event of no meaning, so that WaitForEvent returns.
void WakeEventWait();

}  // namespace platform
