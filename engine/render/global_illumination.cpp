/*
 * Tears down the global-illumination state. del first detaches the shaders from the resources,
 * then frees the targets and references, so no shader image is left pointing at a freed target. It
 * empties the work arrays with clear, while the destructor calls del on them.
 */
#include "engine/render/global_illumination.h"

#include "engine/render/main_shader.h"
#include "engine/render/shader_param.h"

namespace OV {

GlobalIlluminationClass GlobalIllumination;

const char* const GIShaderImages[] = {
    "GIScreenProbeTemporal", "GIScreenProbeHistory", "GIScreenProbeRaw", "GIProbeTraceState", "GIProbeState",
    "GIProbeWork", "GIProbeDemand", "GIGBufNrm", "GIGBufAlb", "GIHalf", "GISSGI", "GIMoments", "GIAtlas",
    "GIDepth5", "GIDepth4", "GIDepth3", "GIDepth2", "GIDepth1", "GIDepth0",
    "GINrm5", "GINrm4", "GINrm3", "GINrm2", "GINrm1", "GINrm0",
    "GICube5", "GICube4", "GICube3", "GICube2", "GICube1", "GICube0",
};
// Counted from the array, so a name added there is unbound too.
const int GIShaderImageCount = int(sizeof(GIShaderImages) / sizeof(GIShaderImages[0]));

namespace {

void UnbindShaderResources() {
  for (const char* name : {"SSGIParams0", "GIHalfParams1", "GIAdaptiveParams4"})
    if (ShaderParam* p = FindShaderParam(name)) p->set(Vec4(0, 0, 0, 0));
  for (int i = 0; i < GIShaderImageCount; i++)
    if (ShaderImage* image = FindShaderImage(GIShaderImages[i])) image->set(nullptr);
}

}  // namespace

void GlobalIlluminationClass::del() {
  flagA = flagB = 0;
  // Without the main shader loaded there is nothing to unbind, and the lookups are skipped.
  if (MainShader.file) UnbindShaderResources();
  for (ImageRT& t : targets) t.del();
  for (ImageRTRef& r : single) r.clear();
  for (auto& table : tables)
    for (auto& row : table)
      for (ImageRTRef& r : row) r.clear();
  for (ImageRTRef& r : more) r.clear();
  for (GIRefRecord& r : levels) r = GIRefRecord();
  // The last counter starts at -1 in the class but is 0 after del.
  for (int32_t& c : counters) c = 0;
  workA.clear(), workB.clear(), workC.clear(), workD.clear(), workE.clear();
}

GlobalIlluminationClass::~GlobalIlluminationClass() {
  workA.del(), workB.del(), workC.del(), workD.del(), workE.del();
}

}  // namespace OV
