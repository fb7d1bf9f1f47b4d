// The window's GPU surface, in place of a Metal layer on the content view:
// the Vulkan surface of an SDL window (X11 or Wayland) and the drawable size
// its swapchain follows.
#pragma once
#include <vulkan/vulkan.h>

#include <vector>

#include "platform/window.h"

namespace platform {

// The instance extensions a window surface needs; false when the video driver
// has no Vulkan surfaces (offscreen, dummy) or no Vulkan loader.
bool GpuSurfaceExtensions(std::vector<const char*>& names);
// VK_NULL_HANDLE when the window cannot have one.
VkSurfaceKHR GpuSurfaceCreate(Window* window, VkInstance instance);
void GpuSurfaceRelease();  // after the instance that used the extensions is gone
// The window's size in pixels, as its surface sees it.
void GpuDrawableSize(Window* window, int& w, int& h);

}  // namespace platform
