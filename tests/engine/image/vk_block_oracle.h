// A second decoder of block-compressed data: the Vulkan device (lavapipe
// here) decodes blocks uploaded into an image of a compressed format, blitted
// with nearest filtering into an uncompressed image and read back.
#pragma once
#include <vulkan/vulkan.h>

#include <cstring>
#include <vector>

namespace ov_test {

// Owns a Vulkan instance, device, queue and command pool, set up once by the constructor and used
// by each decode. If setup stops early, device_ stays null, decodes() answers false and decode()
// returns an empty vector, so a test can ask decodes() first. Each decode() makes its own buffers
// and images, records upload, blit and readback into one command buffer, waits for the queue to go
// idle and releases everything again. Only the handles below live on between calls.
class VkBlockOracle {
 public:
  VkBlockOracle() {
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo ici{};
    ici.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ici.pApplicationInfo = &app;
    if (vkCreateInstance(&ici, nullptr, &instance_) != VK_SUCCESS) return;
    uint32_t n = 0;
    // Vulkan lists are read in two calls: the first gives the count, the second fills an array of
    // that size.
    vkEnumeratePhysicalDevices(instance_, &n, nullptr);
    std::vector<VkPhysicalDevice> devices(n);
    vkEnumeratePhysicalDevices(instance_, &n, devices.data());
    for (VkPhysicalDevice d : devices) {
      uint32_t qn = 0;
      vkGetPhysicalDeviceQueueFamilyProperties(d, &qn, nullptr);
      std::vector<VkQueueFamilyProperties> qs(qn);
      vkGetPhysicalDeviceQueueFamilyProperties(d, &qn, qs.data());
      // The first family with graphics is taken, since vkCmdBlitImage needs a graphics queue; a
      // device without one is passed over.
      for (uint32_t i = 0; i < qn; i++)
        if (qs[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
          physical_ = d, family_ = i;
          break;
        }
      if (physical_) break;
    }
    if (!physical_) return;
    float priority = 1;
    VkDeviceQueueCreateInfo qci{};
    qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    qci.queueFamilyIndex = family_, qci.queueCount = 1, qci.pQueuePriorities = &priority;
    VkPhysicalDeviceFeatures features{};
    // The BC formats may only be used with this feature enabled. On a device that lacks it,
    // vkCreateDevice fails and the object stays without a device.
    features.textureCompressionBC = VK_TRUE;
    VkDeviceCreateInfo dci{};
    dci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    dci.queueCreateInfoCount = 1, dci.pQueueCreateInfos = &qci, dci.pEnabledFeatures = &features;
    if (vkCreateDevice(physical_, &dci, nullptr, &device_) != VK_SUCCESS) return;
    vkGetDeviceQueue(device_, family_, 0, &queue_);
    VkCommandPoolCreateInfo pci{};
    pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pci.queueFamilyIndex = family_;
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    vkCreateCommandPool(device_, &pci, nullptr, &pool_);
  }
  // Children go before their parents: pool, device, then instance. The checks cover a constructor
  // that returned early.
  ~VkBlockOracle() {
    if (device_) {
      vkDestroyCommandPool(device_, pool_, nullptr);
      vkDestroyDevice(device_, nullptr);
    }
    if (instance_) vkDestroyInstance(instance_, nullptr);
  }
  // The class holds raw handles that its destructor destroys; a copy would destroy them a second
  // time.
  VkBlockOracle(const VkBlockOracle&) = delete;
  VkBlockOracle& operator=(const VkBlockOracle&) = delete;

  // Whether the device can blit from images of this format.
  bool decodes(VkFormat format) const {
    // Tested first because physical_ may be null when setup stopped, and the query below needs a
    // real device.
    if (!device_) return false;
    VkFormatProperties p;
    vkGetPhysicalDeviceFormatProperties(physical_, format, &p);
    // The optimal tiling features are the ones that count, as image() creates its images with that
    // tiling.
    return p.optimalTilingFeatures & VK_FORMAT_FEATURE_BLIT_SRC_BIT;
  }

  // Blocks (row by row) of a w x h image in `format`, decoded into `out_format`
  // texels, rows packed. Empty on failure.
  std::vector<uint8_t> decode(VkFormat format, const std::vector<uint8_t>& blocks, int w, int h, VkFormat out_format,
                              int out_texel_bytes) {
    std::vector<uint8_t> result;
    if (!decodes(format)) return result;
    // Size of the unpacked result: 8 x 8 texels of 4 bytes give 256 bytes. The cast comes first so
    // that the product is computed in size_t.
    size_t out_size = size_t(w) * h * out_texel_bytes;
    Buffer in = buffer(blocks.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    Buffer out = buffer(out_size, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    // Written by the upload, then read by the blit, hence both usages; the target image is
    // likewise written by the blit and read by the copy out.
    Img src = image(format, w, h, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    Img dst = image(out_format, w, h, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    // If one of the four could not be created, the work is skipped, the result stays empty and the
    // releases below still run.
    if (in.buffer && out.buffer && src.image && dst.image) {
      void* map = nullptr;
      // The memory is host-coherent (see buffer()), so the bytes need no explicit flush before the
      // submit.
      vkMapMemory(device_, in.memory, 0, VK_WHOLE_SIZE, 0, &map);
      std::memcpy(map, blocks.data(), blocks.size());
      vkUnmapMemory(device_, in.memory);

      VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
      ai.commandPool = pool_, ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY, ai.commandBufferCount = 1;
      VkCommandBuffer cmd;
      vkAllocateCommandBuffers(device_, &ai, &cmd);
      VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
      vkBeginCommandBuffer(cmd, &bi);
      // UNDEFINED as the old layout lets the driver drop the former contents, which is fine
      // because the upload and the blit overwrite the whole images.
      barrier(cmd, src.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
      barrier(cmd, dst.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
      // Row length and image height stay 0, which means tightly packed: block rows for the upload,
      // texel rows for the readback that uses the same struct.
      VkBufferImageCopy copy{};
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      copy.imageExtent = {uint32_t(w), uint32_t(h), 1};
      vkCmdCopyBufferToImage(cmd, in.buffer, src.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
      // Makes the upload finish before the blit reads the image and moves it to the layout the
      // blit names.
      barrier(cmd, src.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
      VkImageBlit blit{};
      blit.srcSubresource = blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      // The first corners stay at zero, so both regions cover the full w x h. With equal sizes and
      // nearest filtering each texel maps to itself, and the blit only decodes and converts the
      // format.
      blit.srcOffsets[1] = blit.dstOffsets[1] = {w, h, 1};
      vkCmdBlitImage(cmd, src.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst.image,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
      barrier(cmd, dst.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
      vkCmdCopyImageToBuffer(cmd, dst.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, out.buffer, 1, &copy);
      vkEndCommandBuffer(cmd);
      VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
      si.commandBufferCount = 1, si.pCommandBuffers = &cmd;
      // Waiting for the idle queue ensures the copy is done before the memory is read, and that
      // the command buffer and images are no longer in use when freed below.
      if (vkQueueSubmit(queue_, 1, &si, VK_NULL_HANDLE) == VK_SUCCESS && vkQueueWaitIdle(queue_) == VK_SUCCESS) {
        vkMapMemory(device_, out.memory, 0, VK_WHOLE_SIZE, 0, &map);
        result.assign(static_cast<uint8_t*>(map), static_cast<uint8_t*>(map) + out_size);
        vkUnmapMemory(device_, out.memory);
      }
      vkFreeCommandBuffers(device_, pool_, 1, &cmd);
    }
    release(in), release(out), release(src), release(dst);
    return result;
  }

 private:
  // Both handles start null and stay so when creation fails; release() relies on that to skip what
  // was never made.
  struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
  };
  struct Img {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
  };

  uint32_t memoryType(uint32_t bits, VkMemoryPropertyFlags want) const {
    VkPhysicalDeviceMemoryProperties mp;
    vkGetPhysicalDeviceMemoryProperties(physical_, &mp);
    // Bit i of `bits` says whether the resource may live in memory type i. With bits = 6, type 0
    // is passed over and types 1 and 2 are tried in order; the first that has all the wanted flags
    // wins.
    for (uint32_t i = 0; i < mp.memoryTypeCount; i++)
      if ((bits & (1u << i)) && (mp.memoryTypes[i].propertyFlags & want) == want) return i;
    return 0;
  }

  Buffer buffer(size_t size, VkBufferUsageFlags usage) {
    Buffer b;
    VkBufferCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    ci.size = size, ci.usage = usage;
    if (vkCreateBuffer(device_, &ci, nullptr, &b.buffer) != VK_SUCCESS) return b;
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device_, b.buffer, &req);
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    // Both buffers are mapped by the CPU, one to write the blocks and one to read the texels, so
    // the memory must be visible to the host.
    ai.memoryTypeIndex =
        memoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    vkAllocateMemory(device_, &ai, nullptr, &b.memory);
    vkBindBufferMemory(device_, b.buffer, b.memory, 0);
    return b;
  }

  Img image(VkFormat format, int w, int h, VkImageUsageFlags usage) {
    Img i;
    VkImageCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ci.imageType = VK_IMAGE_TYPE_2D, ci.format = format, ci.extent = {uint32_t(w), uint32_t(h), 1};
    ci.mipLevels = 1, ci.arrayLayers = 1, ci.samples = VK_SAMPLE_COUNT_1_BIT, ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = usage, ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(device_, &ci, nullptr, &i.image) != VK_SUCCESS) return i;
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device_, i.image, &req);
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    // Images are never mapped, so no property is asked for and the first type the image allows is
    // taken.
    ai.memoryTypeIndex = memoryType(req.memoryTypeBits, 0);
    vkAllocateMemory(device_, &ai, nullptr, &i.memory);
    vkBindImageMemory(device_, i.image, i.memory, 0);
    return i;
  }

  void release(Buffer& b) {
    // The buffer is destroyed before the memory bound to it is freed.
    if (b.buffer) vkDestroyBuffer(device_, b.buffer, nullptr);
    if (b.memory) vkFreeMemory(device_, b.memory, nullptr);
  }
  void release(Img& i) {
    if (i.image) vkDestroyImage(device_, i.image, nullptr);
    if (i.memory) vkFreeMemory(device_, i.memory, nullptr);
  }

  // One barrier serves all the steps, since each waits for an earlier transfer and guards a later
  // one. Only the layouts differ, and `from` must be the layout the image is in at that point, or
  // UNDEFINED.
  static void barrier(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to) {
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    b.oldLayout = from, b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    // One mip level and one layer, matching what image() creates.
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr,
                         1, &b);
  }

  VkInstance instance_ = VK_NULL_HANDLE;
  // Belongs to the instance and is not destroyed on its own.
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  uint32_t family_ = 0;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;
};

}  // namespace ov_test
