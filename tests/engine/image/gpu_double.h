// A CPU stand-in for the GPU backend: textures are byte arrays in the image's
// CPU layout, uploads and read-backs copy the locked mip and face, and types
// can be marked as having no device format to drive the fallback chains.
#pragma once
#include <cstring>
#include <set>
#include <vector>

#include "engine/image/image.h"
#include "engine/image/image_gpu.h"

namespace ov_test {

class GpuDouble {
 public:
  GpuDouble() {
    Instance() = this;
    OV::ImageGpu.created = [] { return Instance()->device; };
    OV::ImageGpu.createTexture = &Create;
    OV::ImageGpu.updateTexture = &Update;
    OV::ImageGpu.readTexture = &Read;
    OV::ImageGpu.retire = &Retire;
    OV::ImageGpu.untrack = [](OV::Image&) {};
  }
  ~GpuDouble() {
    OV::ImageGpu = OV::ImageGpuBackend();
    OV::ResetImageUsage();
    Instance() = nullptr;
  }

  // The device starts; types in no_format get usage 0.
  void start(std::set<int> no_format = {}) {
    device = true;
    NoFormat() = std::move(no_format);
    OV::FillImageUsage([](OV::ImageType t) { return OV::ImageTypes[t].vulkanFormat != 0 && !NoFormat().count(t); });
  }

  bool device = false;
  int uploads = 0, readBacks = 0;
  OV::VecI lastSize{0};  // the record of the last texture created
  int lastMips = 0;
  bool failReads = false;

 private:
  struct Texture {
    std::vector<uint8_t> bytes;
  };
  static GpuDouble*& Instance() {
    static GpuDouble* d = nullptr;
    return d;
  }
  static std::set<int>& NoFormat() {
    static std::set<int> s;
    return s;
  }
  static size_t Offset(const OV::Image& img) { return size_t(img.lockData - img.data); }
  static bool Create(OV::Image& img, const void* const* mip_data) {
    if (img.mode == OV::IMAGE_NO_GPU || NoFormat().count(img.hwType)) return false;
    auto* t = new Texture;
    t->bytes.resize(img.memUsage());
    if (mip_data) {
      for (int m = 0; m < img.mips; m++) {
        if (!mip_data[m]) continue;
        size_t at = OV::ImageMipOffset(img.hwSize.x, img.hwSize.y, img.hwSize.z, img.hwType, img.mode, img.mips, m);
        memcpy(t->bytes.data() + at, mip_data[m], size_t(img.faceSize(m)) * img.faces());
      }
    }
    img.texture = t;
    Instance()->lastSize = img.size;
    Instance()->lastMips = img.mips;
    return true;
  }
  static void Update(OV::Image& img) {
    auto* t = static_cast<Texture*>(img.texture);
    memcpy(t->bytes.data() + Offset(img), img.lockData, size_t(img.faceSize(img.lockMip)));
    Instance()->uploads++;
  }
  static bool Read(OV::Image& img) {
    if (Instance()->failReads) return false;
    auto* t = static_cast<Texture*>(img.texture);
    memcpy(img.lockData, t->bytes.data() + Offset(img), size_t(img.faceSize(img.lockMip)));
    Instance()->readBacks++;
    return true;
  }
  static void Retire(OV::Image& img) {
    delete static_cast<Texture*>(img.texture);
    img.texture = nullptr;
  }
};

}  // namespace ov_test
