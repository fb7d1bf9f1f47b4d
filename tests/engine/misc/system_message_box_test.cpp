#include "engine/base/env.h"
#include "engine/misc/system_message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace OV;

// With a display the alert would wait for a person; without one it must
// report that nothing was shown instead of blocking.
TEST(SystemMessageBoxTest, WithoutDisplayReportsNothingShown) {
  if (OV::EnvGet("DISPLAY") || OV::EnvGet("WAYLAND_DISPLAY")) GTEST_SKIP() << "a display is present";
  EXPECT_FALSE(SystemMessageBox(Str("Error"), Str("text"), true));
  EXPECT_FALSE(SystemMessageBox(Str("Note"), Str("text"), false));
}
