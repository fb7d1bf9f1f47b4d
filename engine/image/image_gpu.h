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
  // Render targets: the twin view of the other sRGB form (true when the type
  // has none), whether it exists, the exchange of the two, and the end of the
  // open render pass before a target changes.
  bool (*createTwinView)(Image& image) = nullptr;
  bool (*hasTwinView)(const Image& image) = nullptr;
  void (*swapTwinView)(Image& image) = nullptr;
  void (*requestPassEnd)() = nullptr;
  int32_t maxTextureSize = 0;                     // 0 or less: no limit
  int32_t resolutionX = 0, resolutionY = 0;       // display resolution
};
extern ImageGpuBackend ImageGpu;

inline bool ImageGpuCreated() { return ImageGpu.created && ImageGpu.created(); }

}  // namespace OV
