/*
 * Passes the engine's VR calls to one back end through a pointer that starts at a base object
 * whose calls do nothing, so it is never null. The dummy back end reports fixed display data and
 * counts as active from init() to shut().
 */
#include "engine/input/virtual_reality.h"

namespace OV {

static VirtualRealityApi BaseApi;
VirtualRealityDummyApi VirtualRealityDummy;
VirtualRealityClass VR;

static constexpr int kDeviceNameLimit = 64;

const float* VirtualRealityApi::matrix() const { return VR.headMatrix(); }

bool VirtualRealityDummyApi::init() {
  Str8 name = "Dummy VR";
  VR.device_name = name.truncate(kDeviceNameLimit);
  VR.resolution.set(1280, 720);
  VR.refresh_rate = 60;
  active_ = true;
  return true;
}

void VirtualRealityDummyApi::shut() {
  VR.api().delImages();
  active_ = false;
}

// Render targets belong to the image subsystem, which is not there to make them.
bool VirtualRealityDummyApi::createGuiImage() { return gui_ != nullptr; }
bool VirtualRealityDummyApi::createRenderImage() { return render_ != nullptr; }

VirtualRealityClass::VirtualRealityClass() : api_(&BaseApi) {}

#if OV_TEST_HOOKS
void VirtualRealityClass::useApiForTest(VirtualRealityApi* api) { api_ = api ? api : &BaseApi; }
#endif

void VirtualRealityClass::deleteDisplay() {
  gui_image_ = nullptr;
  api_->delImages();
}

// The manager's own image comes first; otherwise the back end is asked, and the result may be
// null.
VrRenderTarget* VirtualRealityClass::guiImage() const { return gui_image_ ? gui_image_ : api_->getNewGui(); }

void VirtualRealityClass::shut() {
  if (api_ == &BaseApi) return;
  api_->shut();
}

}  // namespace OV
