// The window's drawables: the swapchain images of the window's surface
// (B8G8R8A8_SRGB, readable), or three offscreen images when headless. One is
// acquired on first use in a frame and presented by MetalPresent. The
// swapchain follows the window's drawable size.
#pragma once
#include <vulkan/vulkan.h>

#include "engine/gpu/metal_texture.h"
#include "engine/math/vec_int.h"

namespace platform {
struct Window;
}

namespace OV {

// What a submission waits for and signals on the drawable's behalf.
struct MetalDrawableSync {
  VkSemaphore wait = VK_NULL_HANDLE;    // the acquired image is ready
  VkSemaphore signal = VK_NULL_HANDLE;  // the presented image is drawn
};

void MetalCreateDrawables(platform::Window* window);  // null: headless
void MetalDeleteDrawables();
MetalTexture* MetalDrawableTexture();  // acquires the next drawable on first use in a frame; null when minimised
MetalTexture* MetalHeldDrawable();
MetalTexture* MetalDrawable(int index);  // the drawables 0..count-1
void MetalReleaseDrawable();
// Before each submission: the layout the held drawable must leave in, and the
// semaphores of an acquired or presented swapchain image.
void MetalDrawableBeforeSubmit(VkCommandBuffer cmd, bool presenting, MetalDrawableSync& sync);
void MetalDrawablePresent();  // queues the held swapchain image after its submission
VkPresentModeKHR MetalPresentMode();  // of the swapchain; FIFO when headless
bool MetalDrawablesVsync(bool on);  // applies it to the swapchain; the vsync now in effect

// The display's resolution changed: finishes the GPU work, lets the held
// drawable go and rebuilds the drawables at the window's drawable size (or at
// width x height when headless and both are above 0).
void MetalResize(int width = 0, int height = 0);
float MetalBackingScale();  // pixels per point with the high-DPI flag on, else 1
VecI2 MetalViewSize();      // the content view in pixels with the high-DPI flag on, else in points

}  // namespace OV
