// Timed calls: due calls run once and clear their handle first.
#include <gtest/gtest.h>

#include "engine/app/timed_calls.h"
#include "engine/misc/time.h"

using namespace OV;

namespace {

// Puts one overdue and one far-off call straight into the shared list and updates twice. The due
// call adds 1 plus its handle's value, so fired is 1 only if the handle, which starts at 1, was
// zeroed beforehand and the call ran once.
TEST(TimedCalls, DueCallsClearTheirHandleAndRunOnce) {
  static int fired = 0;
  fired = 0;
  int32_t handle_due = 1, handle_later = 1;
  TimedCalls.calls.clear();
  TimedCalls.next_check = 0;
  TimedCalls.period = 0;
  float now = float(Time.running_time);
  TimedCalls.calls.New() = {&handle_due, [](int32_t* h) { fired += 1 + *h; }, now - 1};
  TimedCalls.calls.New() = {&handle_later, [](int32_t*) { fired += 100; }, now + 1000};
  UpdateTimedCalls();
  EXPECT_EQ(fired, 1) << "the handle is cleared before the call";
  EXPECT_EQ(handle_due, 0);
  EXPECT_EQ(handle_later, 1);
  EXPECT_EQ(TimedCalls.calls.elms(), 1);
  UpdateTimedCalls();
  EXPECT_EQ(fired, 1);
  TimedCalls.calls.clear();
}

}  // namespace
