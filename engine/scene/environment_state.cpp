/*
 * Undoes an applied environment and empties what its capture left: saved settings go back first,
 * then the capture references, flags and counters are cleared. Images and render targets survive
 * that and are deleted only by EnvironmentStateDel, which runs the same restore beforehand.
 */
#include "engine/scene/environment_state.h"

#include <cstring>

#include "engine/scene/astro.h"
#include "engine/scene/atmosphere.h"
#include "engine/scene/sky.h"

namespace OV {

EnvironmentStateRecord EnvironmentState;
EnvironmentCaptureHolders EnvironmentCapture;
void (*EnvironmentCloudsRestore)() = nullptr;

void EnvironmentRestore(bool reset) {
  if (EnvironmentCloudsRestore) EnvironmentCloudsRestore();
  Sky.restore();
  AstroRestore();
  Atmosphere.restore();
  EnvironmentCaptureHolders& c = EnvironmentCapture;
  for (auto& row : c.faceRefs)
    for (ImageRTRef& r : row) r.clear();
  for (auto& row : c.faceRefs2)
    for (ImageRTRef& r : row) r.clear();
  for (int32_t& v : c.bookkeeping) v = 0;
  EnvironmentStateRecord& s = EnvironmentState;
  for (ImageRTRef& r : s.refs) r.clear();
  s.published = s.prefiltered = 0;
  s.publishCount = s.prefilterPasses = 0;
  s.floatStamp = -3.4028235e38f;
  if (reset) s.values[0] = s.values[1] = 0;
}

void EnvironmentStateDel() {
  // Comes first so that the render-target references are dropped before the targets are deleted.
  EnvironmentRestore();
  for (Image& face : EnvironmentCapture.faces) face.del();
  EnvironmentStateRecord& s = EnvironmentState;
  s.captured.del();
  for (ImageRT& t : s.targets) t.del();
  s.stamp = -1.0;
  std::memset(EnvironmentCapture.captureBlock, 0, sizeof(EnvironmentCapture.captureBlock));
}

}  // namespace OV
