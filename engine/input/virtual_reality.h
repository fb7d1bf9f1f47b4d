// Virtual reality: the interface of a VR back end, a hardware-less dummy back
// end, and the manager the display, the frame draw, the mouse and the GUI ask
// whether a headset is active. No code on this platform installs a back end,
// so the manager always runs the base interface and VR is never active.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/math/vec2.h"
#include "engine/math/vec_int.h"

namespace OV {

// A render target of the image subsystem; the back ends hold them by pointer.
struct VrRenderTarget;

class VirtualRealityApi {
 public:
  virtual bool init() { return false; }
  virtual void shut() {}
  virtual bool active() const { return false; }
  virtual const float* matrix() const;  // the manager's stored head matrix
  virtual void changedGuiDepth() {}
  virtual void changedGuiSize() {}
  virtual void update() {}
  virtual void draw() {}
  virtual void recenter() {}
  virtual void delImages() {}
  virtual bool createGuiImage() { return false; }
  virtual bool createRenderImage() { return false; }
  virtual VrRenderTarget* getNewRender() { return nullptr; }
  virtual VrRenderTarget* getNewGui() { return nullptr; }
  virtual ~VirtualRealityApi() = default;
};

class VirtualRealityDummyApi : public VirtualRealityApi {
 public:
  bool init() override;
  void shut() override;
  bool active() const override { return active_; }
  bool createGuiImage() override;
  bool createRenderImage() override;
  VrRenderTarget* getNewRender() override { return render_; }
  VrRenderTarget* getNewGui() override { return gui_; }

 private:
  bool active_ = false;
  VrRenderTarget* render_ = nullptr;  // the image subsystem creates the targets
  VrRenderTarget* gui_ = nullptr;
};
extern VirtualRealityDummyApi VirtualRealityDummy;

class VirtualRealityClass {
 public:
  VirtualRealityClass();

  bool active() const { return api_->active(); }
  void update() { api_->update(); }
  void draw() { api_->draw(); }
  bool createDisplay() { return true; }  // the display was created; nothing to make
  void deleteDisplay();                  // the display goes: images and back-end targets
  VrRenderTarget* guiImage() const;
  void shut();

  VirtualRealityApi& api() const { return *api_; }
#if OV_TEST_HOOKS
  // Tests stand a back end in (null puts the base interface back).
  void useApiForTest(VirtualRealityApi* api);
#endif
  const float* headMatrix() const { return head_matrix_; }

  Str8 device_name;
  VecI2 resolution{0, 0};
  float refresh_rate = 0;
  // What a back end reports of the headset: each eye's offset (the stereo
  // "Coords"), and the tangents of one eye's half field of view (x, y; 0
  // until reported).
  float eye_offset[2] = {0, 0};
  Vec2 eye_fov_tan{0, 0};

 private:
  VirtualRealityApi* api_;
  VrRenderTarget* gui_image_ = nullptr;
  float head_matrix_[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};
extern VirtualRealityClass VR;

}  // namespace OV
