// Map: offscreen drawables | swapchain (surface checks, creation, images) |
//      acquiring and presenting | resize, vsync, view size
#include "engine/base/env.h"
#include "engine/gpu/metal_drawable.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/base/exit.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_pass.h"
#include "platform/gpu_surface.h"

namespace OV {

namespace {

constexpr int OffscreenCount = 3;
constexpr uint32_t WantedImages = 3;  // as many drawables as frame slots

struct Swapchain {
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  std::vector<MetalTexture*> images;
  std::vector<VkSemaphore> drawn;                 // per image: signalled by the presenting submission
  VkSemaphore acquired[MetalSlotCount] = {};      // per frame slot: reused once the slot is recycled
  uint32_t index = 0;                             // of the held image
  bool stale = false;                             // suboptimal: rebuilt at the next acquire of the same size
  int window_w = 0, window_h = 0;                 // the drawable size it was built for
};

std::vector<MetalTexture*> Offscreen;
Swapchain Chain;
MetalTexture* Held = nullptr;
int NextOffscreen = 0;
VkSemaphore PendingWait = VK_NULL_HANDLE;  // the acquire the next submission waits on
bool PresentQueued = false;                // the held image's presenting submission went out

bool Windowed() { return MetalGpu.surface != VK_NULL_HANDLE; }

// --- Offscreen drawables ---

void CreateOffscreen(int width, int height) {
  for (int i = 0; i < OffscreenCount; i++) {
    MetalTexture* d = MetalNewRenderTarget(MetalDrawableType(), width, height);
    if (!d) Exit("No Metal device available.");
    Offscreen.push_back(d);
  }
  MetalGpu.width = width;
  MetalGpu.height = height;
  MetalGpu.drawable_count = OffscreenCount;
}

void DeleteOffscreen() {
  for (MetalTexture* d : Offscreen) MetalDeleteTexture(d);
  Offscreen.clear();
  NextOffscreen = 0;
}

// --- Swapchain ---

VkPresentModeKHR PickMode(bool vsync) {
  if (vsync) return VK_PRESENT_MODE_FIFO_KHR;  // always there
  uint32_t n = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(MetalGpu.physical, MetalGpu.surface, &n, nullptr);
  std::vector<VkPresentModeKHR> modes(n);
  vkGetPhysicalDeviceSurfacePresentModesKHR(MetalGpu.physical, MetalGpu.surface, &n, modes.data());
  for (VkPresentModeKHR want : {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR})
    for (VkPresentModeKHR m : modes)
      if (m == want) return m;
  return VK_PRESENT_MODE_FIFO_KHR;
}

void CheckSurfaceFormat() {
  uint32_t n = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(MetalGpu.physical, MetalGpu.surface, &n, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(n);
  vkGetPhysicalDeviceSurfaceFormatsKHR(MetalGpu.physical, MetalGpu.surface, &n, formats.data());
  for (const VkSurfaceFormatKHR& f : formats)
    if (f.format == VK_FORMAT_B8G8R8A8_SRGB && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return;
  Exit("Metal window surface has no B8G8R8A8_SRGB drawables.");
}

VkExtent2D SurfaceExtent(const VkSurfaceCapabilitiesKHR& caps) {
  int w = 0, h = 0;
  platform::GpuDrawableSize(MetalGpu.window, w, h);
  VkExtent2D e = caps.currentExtent;
  // A surface that leaves the size to the swapchain takes the window's.
  if (e.width == UINT32_MAX) e = {uint32_t(std::max(w, 0)), uint32_t(std::max(h, 0))};
  e.width = std::clamp(e.width, caps.minImageExtent.width, caps.maxImageExtent.width);
  e.height = std::clamp(e.height, caps.minImageExtent.height, caps.maxImageExtent.height);
  return e;
}

MetalTexture* WrapImage(VkImage image, VkExtent2D extent) {
  MetalTexture* t = new MetalTexture();
  t->image = image;
  t->format = VK_FORMAT_B8G8R8A8_SRGB;
  t->type = MetalDrawableType();
  t->width = int(extent.width);
  t->height = int(extent.height);
  t->aspect = VK_IMAGE_ASPECT_COLOR_BIT;
  VkImageViewCreateInfo view{};
  view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view.image = image;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = t->format;
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  MetalCheck(vkCreateImageView(MetalGpu.device, &view, nullptr, &t->view));
  return t;
}

// The semaphores a presentation waited on are free only once the queue is idle:
// no fence tells when the presentation engine is done with them.
void DeleteImages() {
  if (!Chain.images.empty()) MetalCheck(vkQueueWaitIdle(MetalGpu.queue));
  for (MetalTexture* t : Chain.images) {
    MetalForgetTarget(t);
    vkDestroyImageView(MetalGpu.device, t->view, nullptr);
    delete t;
  }
  Chain.images.clear();
  for (VkSemaphore s : Chain.drawn) vkDestroySemaphore(MetalGpu.device, s, nullptr);
  Chain.drawn.clear();
}

VkSemaphore NewSemaphore() {
  VkSemaphoreCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  VkSemaphore s = VK_NULL_HANDLE;
  MetalCheck(vkCreateSemaphore(MetalGpu.device, &info, nullptr, &s));
  return s;
}

// A new swapchain in place of the old one; none while the window has no area
// (minimised), so no drawable is acquired until it has one again.
void BuildSwapchain() {
  VkSurfaceCapabilitiesKHR caps;
  MetalCheck(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(MetalGpu.physical, MetalGpu.surface, &caps));
  const VkImageUsageFlags usage =
      VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if ((caps.supportedUsageFlags & usage) != usage) Exit("Metal window surface has no B8G8R8A8_SRGB drawables.");
  const VkExtent2D extent = SurfaceExtent(caps);
  platform::GpuDrawableSize(MetalGpu.window, Chain.window_w, Chain.window_h);
  VkSwapchainKHR old = Chain.swapchain;
  DeleteImages();
  Chain.swapchain = VK_NULL_HANDLE;
  Chain.stale = false;
  if (extent.width && extent.height) {
    uint32_t count = std::max(WantedImages, caps.minImageCount);
    if (caps.maxImageCount) count = std::min(count, caps.maxImageCount);
    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = MetalGpu.surface;
    info.minImageCount = count;
    info.imageFormat = VK_FORMAT_B8G8R8A8_SRGB;
    info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = usage;  // readable and copyable, not only a framebuffer
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                              ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                              : VkCompositeAlphaFlagBitsKHR(caps.supportedCompositeAlpha & -caps.supportedCompositeAlpha);
    info.presentMode = Chain.mode;
    info.clipped = VK_TRUE;
    info.oldSwapchain = old;
    MetalCheck(vkCreateSwapchainKHR(MetalGpu.device, &info, nullptr, &Chain.swapchain));
    uint32_t n = 0;
    vkGetSwapchainImagesKHR(MetalGpu.device, Chain.swapchain, &n, nullptr);
    std::vector<VkImage> images(n);
    vkGetSwapchainImagesKHR(MetalGpu.device, Chain.swapchain, &n, images.data());
    for (VkImage image : images) {
      Chain.images.push_back(WrapImage(image, extent));
      Chain.drawn.push_back(NewSemaphore());
    }
    MetalGpu.drawable_count = n;
  }
  if (old) vkDestroySwapchainKHR(MetalGpu.device, old, nullptr);
  MetalGpu.width = int(extent.width);
  MetalGpu.height = int(extent.height);
}

// Every use of the old images finished first; the held one goes unpresented.
void RebuildSwapchain() {
  MetalFlush();
  Held = nullptr;
  BuildSwapchain();
}

void DeleteSwapchain() {
  DeleteImages();
  if (Chain.swapchain) vkDestroySwapchainKHR(MetalGpu.device, Chain.swapchain, nullptr);
  for (VkSemaphore& s : Chain.acquired) {
    if (s) vkDestroySemaphore(MetalGpu.device, s, nullptr);
    s = VK_NULL_HANDLE;
  }
  Chain = Swapchain();
}

bool SizeChanged() {
  int w = 0, h = 0;
  platform::GpuDrawableSize(MetalGpu.window, w, h);
  return w != Chain.window_w || h != Chain.window_h;
}

// --- Acquiring and presenting ---

// A window resized from outside keeps its swapchain until the display resets
// (MetalResize): the frame's other targets still have the old size. Only a
// swapchain that can no longer be used is rebuilt here, and the pass then
// draws within the smallest of its attachments.
MetalTexture* AcquireImage() {
  if (Chain.swapchain ? Chain.stale && !SizeChanged() : SizeChanged()) RebuildSwapchain();
  for (int attempt = 0; attempt < 2 && Chain.swapchain; attempt++) {
    MetalFrameBegin();  // a command buffer that will wait for the image
    VkSemaphore& acquired = Chain.acquired[MetalSlotIndex(MetalCurrentSlot())];
    if (!acquired) acquired = NewSemaphore();
    VkResult r = vkAcquireNextImageKHR(MetalGpu.device, Chain.swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE,
                                       &Chain.index);
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
      RebuildSwapchain();
      continue;
    }
    if (r == VK_SUBOPTIMAL_KHR) Chain.stale = true;
    else MetalCheck(r);
    PendingWait = acquired;
    return Chain.images[Chain.index];
  }
  return nullptr;
}

}  // namespace

void MetalCreateDrawables(platform::Window* window) {
  if (!window) return CreateOffscreen(MetalGpu.width, MetalGpu.height);
  CheckSurfaceFormat();
  Chain.mode = PickMode(MetalGpu.vsync);
  BuildSwapchain();
}

void MetalDeleteDrawables() {
  Held = nullptr;
  PendingWait = VK_NULL_HANDLE;
  DeleteOffscreen();
  DeleteSwapchain();
}

MetalTexture* MetalDrawableTexture() {
  if (Held) return Held;
  if (Windowed()) return Held = AcquireImage();
  if (Offscreen.empty()) return nullptr;
  Held = Offscreen[size_t(NextOffscreen)];
  NextOffscreen = (NextOffscreen + 1) % OffscreenCount;
  return Held;
}

MetalTexture* MetalHeldDrawable() { return Held; }

MetalTexture* MetalDrawable(int index) {
  const std::vector<MetalTexture*>& list = Windowed() ? Chain.images : Offscreen;
  return unsigned(index) < list.size() ? list[size_t(index)] : nullptr;
}

void MetalReleaseDrawable() { Held = nullptr; }

void MetalDrawableBeforeSubmit(VkCommandBuffer cmd, bool presenting, MetalDrawableSync& sync) {
  sync = MetalDrawableSync();
  sync.wait = PendingWait;
  PendingWait = VK_NULL_HANDLE;
  if (!Held) return;
  if (!Windowed()) {
    // A headless drawable is "presented" by leaving it readable.
    if (Held->layout != VK_IMAGE_LAYOUT_UNDEFINED) MetalTransition(cmd, *Held, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    return;
  }
  if (!presenting) return;
  MetalTransition(cmd, *Held, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  sync.signal = Chain.drawn[Chain.index];
  PresentQueued = true;
}

void MetalDrawablePresent() {
  if (!Held || !Windowed() || !PresentQueued) return;
  PresentQueued = false;
  VkPresentInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  info.waitSemaphoreCount = 1;
  info.pWaitSemaphores = &Chain.drawn[Chain.index];
  info.swapchainCount = 1;
  info.pSwapchains = &Chain.swapchain;
  info.pImageIndices = &Chain.index;
  VkResult r = vkQueuePresentKHR(MetalGpu.queue, &info);
  // Without a presentation-time extension a present the engine accepted is
  // the nearest thing to a frame seen.
  if (r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR) MetalFrameCount.displayed++;
  if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) Chain.stale = true;
  else MetalCheck(r);
}

VkPresentModeKHR MetalPresentMode() { return Windowed() ? Chain.mode : VK_PRESENT_MODE_FIFO_KHR; }

bool MetalDrawablesVsync(bool on) {
  if (!Windowed()) return on;
  VkPresentModeKHR mode = PickMode(on);
  if (mode != Chain.mode) {
    Chain.mode = mode;
    RebuildSwapchain();
  }
  return Chain.mode == VK_PRESENT_MODE_FIFO_KHR;
}

// --- Resize, vsync, view size ---

void MetalResize(int width, int height) {
  if (!MetalAvailable()) return;
  MetalFlush();
  Held = nullptr;
  if (Windowed()) {
    BuildSwapchain();
  } else if (width > 0 && height > 0) {
    DeleteOffscreen();
    CreateOffscreen(width, height);
  }
  if (EnvGet("OV_TEST_RESIZE_SEQUENCE")) {
    Str line = "Metal resize applied: ";
    line += int32_t(MetalGpu.width);
    line += "x";
    line += int32_t(MetalGpu.height);
    LogLine(line);
  }
}

float MetalBackingScale() {
  if (!MetalGpu.high_dpi || !MetalGpu.window) return 1.0f;
  return platform::WindowBackingScale(MetalGpu.window);
}

VecI2 MetalViewSize() {
  if (!MetalGpu.window) return VecI2(MetalGpu.width, MetalGpu.height);
  if (MetalGpu.high_dpi) {
    int w = 0, h = 0;
    platform::WindowPixelSize(MetalGpu.window, w, h);
    return VecI2(w, h);
  }
  platform::WindowRect r = platform::WindowContent(MetalGpu.window);
  return VecI2(r.w, r.h);
}

}  // namespace OV
