// The GPU device: instance, physical device, one graphics queue, the start-up
// switches of the backend, and the drawables (the window surface's swapchain,
// or three offscreen images when headless). Every call but MetalRetire runs on the rendering thread, the
// thread that called MetalCreate unless MetalSetRenderThread names another.
#pragma once
#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>

#include "engine/base/str.h"
#include "engine/image/image_type.h"

namespace platform {
struct Window;
}

namespace OV {

struct MetalCreateOptions {
  bool headless = true;     // three offscreen drawables instead of a window surface
  platform::Window* window = nullptr;  // windowed: the window whose surface takes the drawables
  int width = 1280, height = 720;      // headless drawables
  bool vsync = true;
  bool high_dpi = false;    // the application's high-DPI flag: sizes in pixels, not points
  bool validation = false;  // the Khronos validation layer and a debug messenger
};

struct MetalDeviceState {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t queue_family = 0;
  uint32_t timestamp_bits = 0;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties properties{};
  VkPhysicalDeviceMemoryProperties memory{};
  VkPhysicalDeviceFeatures features{};
  bool memory_budget = false;  // VK_EXT_memory_budget enabled
  platform::Window* window = nullptr;
  VkSurfaceKHR surface = VK_NULL_HANDLE;  // the window's; null when headless
  bool high_dpi = false;
  int width = 0, height = 0;   // drawable size
  bool vsync = true;
  uint32_t drawable_count = 0;
};
extern MetalDeviceState MetalGpu;

// Start-up switches (OV_METAL_*), read by MetalCreate.
struct MetalSwitches {
  uint8_t uniform_reuse = 1, buffer_reuse = 1, state_reuse = 1, texture_index_cache = 1;
  uint8_t trace_frame_labels = 0;
  uint8_t trace_preparation = 0;  // OV_METAL_TRACE_PREPARATION set: a line per pipeline built
  uint8_t trace_water = 0;        // OV_METAL_TRACE_WATER: the water's lines while a capture is active
  uint8_t trace_atmo = 0;         // OV_METAL_TRACE_ATMO: the atmosphere's lines while a capture is active
  Str profile_path;
};
extern MetalSwitches MetalSwitch;

// Validation-layer errors seen since start (each is also logged).
extern std::atomic<uint32_t> MetalValidationErrors;

void MetalCreate(const MetalCreateOptions& options = MetalCreateOptions());
bool MetalAvailable();
void MetalShutdown();  // finishes all GPU work and releases everything
ImageType MetalDrawableType();  // always B8G8R8A8_SRGB
Str MetalApiName();             // "Vulkan"
void MetalSetVsync(bool on);
void MetalSetRenderThread(uint64_t thread_id);
void MetalRequireRenderThread();  // fatal on any other thread
bool MetalOnRenderThread();

// Fatal with "Metal GPU command failed: " and the result's name unless result is VK_SUCCESS.
void MetalCheck(VkResult result);
const char* MetalResultName(VkResult result);

}  // namespace OV
