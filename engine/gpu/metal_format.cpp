#include "engine/gpu/metal_format.h"

#include <cstdlib>

#include "engine/base/env.h"
#include "engine/base/number_text.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_memory.h"
#include "engine/image/image_type.h"

namespace OV {

uint8_t MetalBcSupport = 0, MetalAstcEtc2Support = 0;

namespace {

bool CapsLogged = false;

// Uncompressed types with a device format; every other one has none.
bool PlainFormat(int type) {
  switch (type) {
    case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: case IMAGE_R8G8B8A8_SIGN: case IMAGE_R8G8:
    case IMAGE_R8G8_SIGN: case IMAGE_R8: case IMAGE_R8_SIGN: case IMAGE_R10G10B10A2: case IMAGE_A8:
    case IMAGE_F16: case IMAGE_F32: case IMAGE_F16_2: case IMAGE_F32_2: case IMAGE_F16_4: case IMAGE_F32_4:
    case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB: case IMAGE_D32: case IMAGE_D32S8X24:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The unsigned cast rejects negative types along with those past the table: -1 becomes 4294967295.
// ETC1 is kept out of the ETC2 branch and ends at 0, whatever the device supports.
int32_t MetalPixelFormat(int type) {
  if (unsigned(type) >= IMAGE_TYPE_NUM) return 0;
  if (PlainFormat(type)) return ImageTI(type).vulkanFormat;
  if (IsBC(type)) return MetalBcSupport ? ImageTI(type).vulkanFormat : 0;
  if ((IsETC(type) && type != IMAGE_ETC1) || IsASTC(type)) return MetalAstcEtc2Support ? ImageTI(type).vulkanFormat : 0;
  return 0;  // PVRTC and the rest
}

void MetalCapsForget() { CapsLogged = false; }

void MetalCaps() {
  const VkPhysicalDeviceFeatures& f = MetalGpu.features;
  bool device = MetalAvailable();
  MetalBcSupport = device && f.textureCompressionBC;
  // One flag stands for both families, so a device with ASTC but no ETC2 reports neither.
  MetalAstcEtc2Support = device && f.textureCompressionASTC_LDR && f.textureCompressionETC2;
  // The setting can switch compressed formats off but not on: 0 clears both flags, and another
  // number leaves what the device reported.
  if (const char* v = EnvGet("OV_METAL_COMPRESSED_TEXTURES"))
    if (TextToInt(v) == 0) MetalBcSupport = MetalAstcEtc2Support = 0;
  Str line = "METAL_CAPS bc=";
  line += MetalBcSupport;
  line += " astc_etc2=";
  line += MetalAstcEtc2Support;
  LogLine(line);
  if (!CapsLogged) {
    CapsLogged = true;
    const VkPhysicalDeviceLimits& l = MetalGpu.properties.limits;
    // Vendor families have no Vulkan counterpart: 0. The limits line maps
    // argument buffers to descriptor indexing (tier 1 without it), read-write
    // textures to storage images, buffer length to maxStorageBufferRange,
    // argument samplers to maxPerStageDescriptorSamplers, raster order groups
    // to 0, 32-bit float filtering to the R32 format's linear filter bit.
    LogLine("METAL_CAPS families apple=0 mac2=0 common3=0 metal3=0 metal4=0");
    // Zeroed first, so without a device the filter bit below reads as 0.
    VkFormatProperties r32{};
    if (device) vkGetPhysicalDeviceFormatProperties(MetalGpu.physical, VK_FORMAT_R32_SFLOAT, &r32);
    Str limits = "METAL_CAPS mesh_shaders=0 argument_buffers_tier=1 read_write_textures_tier=";
    limits += uint32_t(device && f.shaderStorageImageWriteWithoutFormat ? 1 : 0);
    limits += " buffer_slots_per_stage=31 max_buffer_mb=";
    // Bytes to whole MiB, rounded down: 134217728 >> 20 is 128.
    limits += uint32_t(device ? l.maxStorageBufferRange >> 20 : 0);
    limits += " max_argument_buffer_samplers=";
    limits += uint32_t(device ? l.maxPerStageDescriptorSamplers : 0);
    limits += " raster_order_groups=0 float32_filtering=";
    limits += uint32_t((r32.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) ? 1 : 0);
    limits += " barycentrics=0 query_texture_lod=";
    limits += uint32_t(device ? 1 : 0);
    LogLine(limits);
    Str more = "METAL_CAPS depth_clip_clamp=";
    more += uint32_t(device && f.depthClamp ? 1 : 0);
    more += " astc_hdr=0 (both by family) unified_memory=";
    more += uint32_t(device && MetalGpu.properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 1 : 0);
    more += " max_threads_per_group=";
    more += uint32_t(device ? l.maxComputeWorkGroupSize[0] : 0);
    LogLine(more);
  }
  // A budget of 0 after the shift, so also one below 1 MiB, is logged as budget_known=0. Unlike
  // the lines above, the memory line is written on each call.
  uint64_t budget = MetalRecommendedMaxWorkingSetSize() >> 20;
  Str mem = "METAL_MEMORY allocated_mb=";
  mem += MetalCurrentAllocatedSize() >> 20;
  mem += " working_set_mb=";
  mem += budget;
  mem += " footprint_left_mb=-1 budget_mb=";
  mem += budget;
  mem += " budget_known=";
  mem += uint32_t(budget ? 1 : 0);
  LogLine(mem);
  // Must follow the flag setup above, the environment override included, because the test goes
  // through MetalPixelFormat.
  FillImageUsage([](ImageType type) { return MetalPixelFormat(type) != 0; });
}

}  // namespace OV
