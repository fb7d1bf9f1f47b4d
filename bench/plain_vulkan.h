// The baselines' own Vulkan 1.3 device (dynamic rendering, synchronization2)
// on the first physical device, made without the engine.
#pragma once
#include <vulkan/vulkan.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline void Check(VkResult r) {
  if (r != VK_SUCCESS) {
    fprintf(stderr, "Vulkan call failed: %d\n", int(r));
    exit(1);
  }
}

struct PlainDevice {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice phys = VK_NULL_HANDLE;
  VkDevice dev = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;  // queue 0 of family 0
  VkPhysicalDeviceMemoryProperties mem{};
};

inline PlainDevice CreatePlainDevice(const char* const* extensions = nullptr, uint32_t extension_count = 0) {
  PlainDevice v;
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo ii{};
  ii.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  ii.pApplicationInfo = &app;
  Check(vkCreateInstance(&ii, nullptr, &v.instance));
  uint32_t n = 1;
  vkEnumeratePhysicalDevices(v.instance, &n, &v.phys);
  float prio = 1;
  VkDeviceQueueCreateInfo qi{};
  qi.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  qi.queueCount = 1;
  qi.pQueuePriorities = &prio;
  VkPhysicalDeviceVulkan13Features v13{};
  v13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  v13.dynamicRendering = v13.synchronization2 = VK_TRUE;
  VkDeviceCreateInfo di{};
  di.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  di.pNext = &v13;
  di.queueCreateInfoCount = 1;
  di.pQueueCreateInfos = &qi;
  di.enabledExtensionCount = extension_count;
  di.ppEnabledExtensionNames = extensions;
  Check(vkCreateDevice(v.phys, &di, nullptr, &v.dev));
  vkGetDeviceQueue(v.dev, 0, 0, &v.queue);
  vkGetPhysicalDeviceMemoryProperties(v.phys, &v.mem);
  return v;
}

inline void DestroyPlainDevice(PlainDevice& v) {
  vkDestroyDevice(v.dev, nullptr);
  vkDestroyInstance(v.instance, nullptr);
  v = PlainDevice();
}
