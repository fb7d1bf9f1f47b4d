// The baselines' own Vulkan 1.3 device (dynamic rendering, synchronization2)
// on the first physical device, made without the engine, and the ring of three
// offscreen frames the baselines draw into.
#pragma once
#include <vulkan/vulkan.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Sets up a bare Vulkan device and a ring of three offscreen images to render into. A caller
// creates the device, creates the ring from it, then for each frame takes a slot with next(),
// records between begin() and submit(), and must call vkCmdEndRendering itself before submitting.
// The slot's fence links submit() to the next() call three frames later, which keeps a command
// buffer from being reset while the GPU still runs it. Failures that reach Check end the process,
// so the helpers return no errors.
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

// The extension names are device extensions and are read only during this call. The caller owns
// the result and releases it with DestroyPlainDevice.
inline PlainDevice CreatePlainDevice(const char* const* extensions = nullptr, uint32_t extension_count = 0) {
  PlainDevice v;
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo ii{};
  ii.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  ii.pApplicationInfo = &app;
  Check(vkCreateInstance(&ii, nullptr, &v.instance));
  // Room for one handle gives the first device. With more devices present the call returns
  // VK_INCOMPLETE, which Check would treat as fatal, so the result is not passed to it.
  uint32_t n = 1;
  vkEnumeratePhysicalDevices(v.instance, &n, &v.phys);
  float prio = 1;
  // queueFamilyIndex stays 0 from the zero initialisation, matching the family given to
  // vkGetDeviceQueue below.
  VkDeviceQueueCreateInfo qi{};
  qi.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  qi.queueCount = 1;
  qi.pQueuePriorities = &prio;
  // Both features must be enabled here: beginClearedRendering needs dynamicRendering, and
  // PlainBarrier's vkCmdPipelineBarrier2 needs synchronization2.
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

// Objects made from the device must already be destroyed and its queue idle. The device goes
// before the instance it came from, and the reset leaves null handles behind.
inline void DestroyPlainDevice(PlainDevice& v) {
  vkDestroyDevice(v.dev, nullptr);
  vkDestroyInstance(v.instance, nullptr);
  v = PlainDevice();
}

// Returns the lowest memory type that the resource allows and that has all the wanted properties.
// With bits = 0b1010, types 0 and 2 are passed over, and type 1 is taken if its flags include
// `want`, otherwise type 3 is tried.
inline uint32_t PlainMemoryType(const VkPhysicalDeviceMemoryProperties& mem, uint32_t bits, VkMemoryPropertyFlags want) {
  for (uint32_t i = 0; i < mem.memoryTypeCount; i++)
    if (bits & (1u << i) && (mem.memoryTypes[i].propertyFlags & want) == want) return i;
  fprintf(stderr, "no memory type\n");
  exit(1);
}

// A 2D image of one mip in device memory, with its view.
inline void CreatePlainImage(const PlainDevice& v, VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage,
                             VkImage& img, VkImageView& view, VkDeviceMemory& memory) {
  // Tiling and initial layout stay at their zero values, optimal and undefined, so the image needs
  // a PlainBarrier before its first use.
  VkImageCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  ci.imageType = VK_IMAGE_TYPE_2D;
  ci.format = format;
  ci.extent = {w, h, 1};
  ci.mipLevels = ci.arrayLayers = 1;
  ci.samples = VK_SAMPLE_COUNT_1_BIT;
  ci.usage = usage;
  Check(vkCreateImage(v.dev, &ci, nullptr, &img));
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(v.dev, img, &req);
  VkMemoryAllocateInfo ai{};
  ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = PlainMemoryType(v.mem, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  Check(vkAllocateMemory(v.dev, &ai, nullptr, &memory));
  // Memory has to be bound before a view of the image can be created.
  Check(vkBindImageMemory(v.dev, img, memory, 0));
  VkImageViewCreateInfo vi{};
  vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  vi.image = img;
  vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
  vi.format = format;
  vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  Check(vkCreateImageView(v.dev, &vi, nullptr, &view));
}

// One layout change of a colour image's only mip, after the source stages and
// accesses and before the destination ones.
inline void PlainBarrier(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                         VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access, VkPipelineStageFlags2 dst_stage,
                         VkAccessFlags2 dst_access) {
  VkImageMemoryBarrier2 b{};
  b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
  b.srcStageMask = src_stage;
  b.srcAccessMask = src_access;
  b.dstStageMask = dst_stage;
  b.dstAccessMask = dst_access;
  b.oldLayout = from;
  b.newLayout = to;
  // No queue family ownership transfer: the device has a single queue.
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkDependencyInfo dep{};
  dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dep.imageMemoryBarrierCount = 1;
  dep.pImageMemoryBarriers = &b;
  vkCmdPipelineBarrier2(cmd, &dep);
}

// Three B8G8R8A8_SRGB frames in flight, each with its command buffer and
// fence; next() waits for the oldest and hands it back reset.
struct PlainFrameRing {
  // The handles are filled in by create(); `used` tells next() whether the slot has been handed
  // out before.
  struct Frame {
    VkImage image;
    VkImageView view;
    VkDeviceMemory memory;
    VkCommandBuffer cmd;
    VkFence fence;
    bool used = false;
  } frames[3];
  VkCommandPool pool = VK_NULL_HANDLE;
  VkDevice dev = VK_NULL_HANDLE;
  int index = 0;

  void create(const PlainDevice& v, uint32_t w, uint32_t h, VkImageUsageFlags usage) {
    dev = v.dev;
    VkCommandPoolCreateInfo pi{};
    pi.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Lets next() reset one command buffer without touching those of the frames still in flight.
    pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    Check(vkCreateCommandPool(dev, &pi, nullptr, &pool));
    for (Frame& f : frames) {
      CreatePlainImage(v, VK_FORMAT_B8G8R8A8_SRGB, w, h, usage, f.image, f.view, f.memory);
      VkCommandBufferAllocateInfo cai{};
      cai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
      cai.commandPool = pool;
      cai.commandBufferCount = 1;
      Check(vkAllocateCommandBuffers(dev, &cai, &f.cmd));
      VkFenceCreateInfo fi{};
      // The fence starts unsignalled, so waiting on it before the slot's first submission would
      // never end; `used` prevents that.
      fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
      Check(vkCreateFence(dev, &fi, nullptr, &f.fence));
    }
  }
  // Slots come round as 0, 1, 2, 0, so the fourth call waits for the first frame. Each frame taken
  // must be submitted, or the wait on its fence three calls later would block forever.
  Frame& next() {
    Frame& f = frames[index];
    index = (index + 1) % 3;
    if (f.used) {
      Check(vkWaitForFences(dev, 1, &f.fence, VK_TRUE, UINT64_MAX));
      // A fence must be unsignalled when it is submitted again, and the command buffer may be
      // reset only once the wait has shown that the GPU is done with it.
      Check(vkResetFences(dev, 1, &f.fence));
      Check(vkResetCommandBuffer(f.cmd, 0));
    }
    f.used = true;
    return f;
  }
  // Starts f's commands for one submission.
  static void begin(Frame& f) {
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    Check(vkBeginCommandBuffer(f.cmd, &bi));
  }
  // Makes f's image a colour attachment (its old contents dropped) and begins
  // rendering into all w x h of it, cleared to `clear`.
  static void beginClearedRendering(Frame& f, uint32_t w, uint32_t h, const float clear[4]) {
    // Starting from UNDEFINED works for a new image and a reused one alike, as the clear replaces
    // the contents anyway. The barrier is recorded before rendering begins because a layout change
    // is not allowed inside it.
    PlainBarrier(f.cmd, f.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                 VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, 0, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                 VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    VkRenderingAttachmentInfo a{};
    a.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    a.imageView = f.view;
    a.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    a.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    a.clearValue.color = {{clear[0], clear[1], clear[2], clear[3]}};
    VkRenderingInfo ri{};
    ri.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    ri.renderArea = {{0, 0}, {w, h}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &a;
    vkCmdBeginRendering(f.cmd, &ri);
  }
  // Ends f's commands and submits them with its fence.
  static void submit(Frame& f, VkQueue queue) {
    Check(vkEndCommandBuffer(f.cmd));
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &f.cmd;
    // The fence signals when these commands finish, which is what next() waits for.
    Check(vkQueueSubmit(queue, 1, &si, f.fence));
  }
  // The GPU must have finished with the three frames, as nothing here waits. Views go before their
  // images and images before their memory; destroying the pool also frees the command buffers.
  void destroy() {
    for (Frame& f : frames) {
      vkDestroyFence(dev, f.fence, nullptr);
      vkDestroyImageView(dev, f.view, nullptr);
      vkDestroyImage(dev, f.image, nullptr);
      vkFreeMemory(dev, f.memory, nullptr);
    }
    vkDestroyCommandPool(dev, pool, nullptr);
  }
};
