/*
 * Gets Vulkan extensions and surfaces from SDL. GpuSurfaceExtensions takes one hold on the loader,
 * the caller builds its instance with the names, GpuSurfaceCreate uses that instance, and
 * GpuSurfaceRelease drops the hold.
 */
#include "platform/gpu_surface.h"

#include <SDL.h>
#include <SDL_vulkan.h>

#include "platform/sdl_window.h"

namespace platform {

static bool loaded = false;  // SDL's hold on the Vulkan loader, for the instance extensions

bool GpuSurfaceExtensions(std::vector<const char*>& names) {
  names.clear();
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  if (!loaded) {
    if (SDL_Vulkan_LoadLibrary(nullptr) != 0) return false;
    loaded = true;
  }
  unsigned count = 0;
  // The first call only counts; the second fills the resized list, which is then cut to the count
  // written.
  if (!SDL_Vulkan_GetInstanceExtensions(nullptr, &count, nullptr)) return false;
  names.resize(count);
  if (!SDL_Vulkan_GetInstanceExtensions(nullptr, &count, names.data())) return false;
  names.resize(count);
  return count > 0;
}

VkSurfaceKHR GpuSurfaceCreate(Window* window, VkInstance instance) {
  SDL_Window* sdl = SdlWindow(window);
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  // SDL can make a surface only for a window created with the Vulkan flag.
  if (!sdl || !(SDL_GetWindowFlags(sdl) & SDL_WINDOW_VULKAN)) return VK_NULL_HANDLE;
  if (!SDL_Vulkan_CreateSurface(sdl, instance, &surface)) return VK_NULL_HANDLE;
  return surface;
}

void GpuSurfaceRelease() {
  if (!loaded) return;
  SDL_Vulkan_UnloadLibrary();
  loaded = false;
}

void GpuDrawableSize(Window* window, int& w, int& h) {
  w = h = 0;
  if (window) SDL_Vulkan_GetDrawableSize(SdlWindow(window), &w, &h);
}

}  // namespace platform
