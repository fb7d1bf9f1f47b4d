// The GPU side of images: the calls an image makes on the device backend and
// the display facts it reads. engine/gpu fills ImageGpu when its device starts;
// until then created is null, every GPU mode is refused at creation, and the
// other entries are never reached (a GPU image cannot exist).
#pragma once
#include <cstdint>

namespace OV {

class Image;

struct ImageGpuBackend {
  bool (*created)() = nullptr;  // the device exists
  // Creates image.texture and uploads the given mips (entries may be null).
  bool (*createTexture)(Image& image, const void* const* mip_data) = nullptr;
  void (*updateTexture)(Image& image) = nullptr;  // the locked mip and face to the texture
  bool (*readTexture)(Image& image) = nullptr;    // the texture's locked mip and face to lockData
  void (*retire)(Image& image) = nullptr;         // releases image.texture once unused; nulls it
  void (*untrack)(Image& image) = nullptr;        // residency registry and texture budget forget it
  int32_t maxTextureSize = 0;                     // 0 or less: no limit
  int32_t resolutionX = 0, resolutionY = 0;       // display resolution
};
extern ImageGpuBackend ImageGpu;

inline bool ImageGpuCreated() { return ImageGpu.created && ImageGpu.created(); }

}  // namespace OV
