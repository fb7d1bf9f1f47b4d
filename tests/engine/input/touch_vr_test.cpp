// Touch and VR stay at rest on this platform.
#include <gtest/gtest.h>

#include "engine/input/touch.h"
#include "engine/input/virtual_reality.h"

using namespace OV;

// createDisplay returns true and yet active() is still false at the end, so success there does not
// mean a device exists. The remaining calls must cope with having no display and no touches.
TEST(TouchAndVr, AtRest) {
  EXPECT_FALSE(VR.active());
  EXPECT_TRUE(VR.createDisplay()) << "the display hook reports success";
  EXPECT_EQ(VR.guiImage(), nullptr);
  VR.update();
  VR.deleteDisplay();
  EXPECT_FALSE(VR.active());
  Touches.update();
  Touches.clear();
  EXPECT_EQ(Touches.elms(), 0);
  EXPECT_EQ(Touches.find(0), nullptr);
  EXPECT_EQ(Touches.find(1), nullptr);
}

// The name and resolution are read from the global VR, not from dummy, so a back end describes
// itself through state shared by the whole process.
TEST(TouchAndVr, DummyBackEndDescribesItsDevice) {
  VirtualRealityDummyApi dummy;
  EXPECT_TRUE(dummy.init());
  EXPECT_TRUE(dummy.active());
  EXPECT_STREQ(VR.device_name.text(), "Dummy VR");
  EXPECT_EQ(VR.resolution, VecI2(1280, 720));
  dummy.shut();
  EXPECT_FALSE(dummy.active());
  EXPECT_FALSE(VR.active()) << "the manager keeps the base back end";
}
