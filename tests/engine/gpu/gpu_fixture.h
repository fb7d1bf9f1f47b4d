// A headless device on the machine's Vulkan driver (lavapipe here) under the
// validation layer; a validation error fails the test.
#pragma once
#include <gtest/gtest.h>

#include "engine/file/log.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_frame.h"

namespace ov_test {

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    errors_ = OV::MetalValidationErrors.load();
    OV::MetalCreateOptions o;
    o.width = 64;
    o.height = 48;
    o.validation = validation_;
    OV::MetalCreate(o);
    ASSERT_TRUE(OV::MetalAvailable());
  }
  // Off only where the layer hides what a test shows: it hands out handles of
  // its own, which are never reused.
  bool validation_ = true;
  void TearDown() override {
    OV::MetalShutdown();
    EXPECT_EQ(OV::MetalValidationErrors.load(), errors_)
        << "validation errors (see " << OV::Str8(OV::LogName()).text() << ")";
  }
  uint32_t errors_ = 0;
};

}  // namespace ov_test
