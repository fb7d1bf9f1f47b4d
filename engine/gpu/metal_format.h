// Image types to Vulkan formats, the compressed families the device samples,
// and the usage column of the image type table.
#pragma once
#include <cstdint>

namespace OV {

extern uint8_t MetalBcSupport, MetalAstcEtc2Support;
int32_t MetalPixelFormat(int type);  // the VkFormat number, 0 for none
void MetalCaps();                    // flags, log lines, usage bytes
void MetalCapsForget();              // at shutdown: the next device logs its caps lines again

}  // namespace OV
