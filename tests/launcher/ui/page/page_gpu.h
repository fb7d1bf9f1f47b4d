// The launcher page's offscreen drawing on lavapipe: a device, the tool-made
// Main shader and the batcher, the display set to one size, and a B8G8R8A8
// sRGB target cleared to magenta (nothing drawn shows as magenta). The
// working folder is the bundle tree while it runs, so the page finds its
// fonts as the build copies them. Shared by the frame tests and the page
// benchmark; no test framework here.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/str.h"
#include "engine/gpu/metal_bind.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_texture.h"
#include "engine/image/image.h"
#include "engine/input/input_host.h"
#include "engine/render/display.h"
#include "engine/render/main_shader.h"
#include "engine/render/vtx_ind_batch.h"

namespace ivn::page::test {

class PageGpu {
 public:
  // False when no device or target could be made.
  bool start(int width, int height, bool validation) {
    width_ = width;
    height_ = height;
    OV::MetalCreateOptions o;
    o.width = 64;
    o.height = 48;
    o.validation = validation;
    OV::MetalCreate(o);
    if (!OV::MetalAvailable()) return false;
    cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(OV_SHADER_DATA_DIR);  // the tool-made "Main"
    OV::MainShader.create();
    OV::InitVtxInd();
    std::filesystem::current_path(IVN_BUNDLE_ROOT);
    OV::DisplayClass& d = OV::D;
    d.resolution = d.monitorSize = d.renderTarget = OV::VecI2(width, height);
    d.fullScreen = d.deviceReady = true;
    d.aspectRatioUpdate(true, true);
    d.state.viewport(OV::RectI(0, 0, width, height));
    resolution_ = OV::InputConfig.resolution;
    static int w, h;  // the resolution hook takes no state
    w = width, h = height;
    OV::InputConfig.resolution = [] { return OV::VecI2(w, h); };
    target_ = OV::MetalNewRenderTarget(OV::IMAGE_B8G8R8A8_SRGB, width, height);
    if (!target_) return false;
    clear();
    started_ = true;
    return true;
  }

  // Binds the target and clears it to magenta.
  void clear() {
    OV::MetalTexture* colour[4] = {target_, nullptr, nullptr, nullptr};
    OV::MetalBindTargets(colour, nullptr);
    const OV::Vec4 magenta(1, 0, 1, 1);
    OV::MetalClearColor(target_, &magenta);
  }

  void stop() {
    if (!started_ && !target_ && cwd_.empty()) return;
    OV::MetalFlush();
    if (target_) {
      OV::MetalForgetTarget(target_);
      OV::MetalDeleteTexture(target_);
      target_ = nullptr;
    }
    if (resolution_) OV::InputConfig.resolution = resolution_;
    OV::D.state.clip(nullptr);
    OV::D.state.setBlend(OV::BLEND_ALPHA);
    OV::D.resolution = OV::D.monitorSize = OV::D.renderTarget = OV::VecI2(0, 0);
    OV::D.viewport = {};
    OV::VI.clear();
    OV::ShutVtxInd();
    OV::MainShader.del();
    if (!cwd_.empty()) std::filesystem::current_path(cwd_);
    cwd_.clear();
    OV::MetalShutdown();
    started_ = false;
  }

  // The target's bytes (B, G, R, A rows), empty when the read failed.
  std::vector<uint8_t> readBack() {
    OV::MetalFlush();
    std::vector<uint8_t> bytes;
    if (!OV::MetalReadTexture(*target_, bytes) || bytes.size() != size_t(width_) * height_ * 4) bytes.clear();
    return bytes;
  }

  // Writes B, G, R, A bytes of this size as an sRGB PNG (the target's bytes are encoded).
  bool writePng(const std::vector<uint8_t>& bgra, const std::string& path) const {
    OV::Image png;
    if (!png.createSoft(width_, height_, 1, OV::IMAGE_R8G8B8A8_SRGB, 1) || !png.lock(OV::LOCK_WRITE)) return false;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        const uint8_t* in = &bgra[size_t(y * width_ + x) * 4];
        uint8_t* out = png.lockData + size_t(y) * png.pitch + size_t(x) * 4;
        out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
      }
    png.unlock();
    return png.exportPNG(OV::Str(path.c_str()));
  }

  OV::MetalTexture* target() const { return target_; }

 private:
  int width_ = 0, height_ = 0;
  bool started_ = false;
  std::filesystem::path cwd_;
  OV::VecI2 (*resolution_)() = nullptr;
  OV::MetalTexture* target_ = nullptr;
};

}  // namespace ivn::page::test
