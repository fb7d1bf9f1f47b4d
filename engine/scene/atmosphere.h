// The atmosphere (Atmosphere): the physically based sky's settings, its five
// look-up targets and the 1 x 1 fallbacks that stand in for missing ones,
// the 240-byte constant block with the blend kind at float 51, the switches
// OV_ATMO and OV_ATMO_AERIAL, and the capture diagnostic. The passes that
// fill the look-up targets and draw with them are not built.
//
// Map: AtmosphereClass | the file's state (block, handles, flags) | helpers
#pragma once
#include <cstdint>

#include "engine/image/image_rt.h"
#include "engine/math/vec.h"
#include "engine/render/display_state.h"

namespace OV {

struct ShaderImage;
struct ShaderParam;

class AtmosphereClass {
 public:
  uint8_t aerial = 1;    // aerial perspective wanted while OV_ATMO_AERIAL is unset
  uint8_t lutState = 1;
  uint8_t lutFlag = 0;
  uint8_t changed = 0;
  uint8_t saved = 0;     // the block saved before an environment was applied is held
  float bottomRadius = 6360, thickness = 100, rayleighScaleHeight = 8;
  float mieScattering = 0.003996f, mieAbsorption = 0.00044f, mieScaleHeight = 1.2f, miePhaseG = 0.8f;
  float ozoneCenter = 25, ozoneWidth = 15;
  float sunAngularRadius = 0.00465f;  // radians
  float valueA[3] = {60, 0.001f, 0.2f};
  float value3 = 0;
  float aerialStrength = 1;  // aerial perspective only above 2^-15
  float valueB[3] = {1, 1, 1};
  float value7 = 0.15f;
  Vec rayleighScattering{0.005802f, 0.013558f, 0.0331f};
  Vec ozoneAbsorption{0.00065f, 0.001881f, 0.000085f};
  Vec value8{0.3f, 0.3f, 0.3f};
  Vec value11{2, 2, 2};
  float value14 = 0, value15 = 1;
  uint8_t reserved[16] = {};
  int32_t lutSizes[4] = {192, 108, 16, 32};
  ImageRT transmittanceLut, multiScatteringLut, skyLut, aerialLut, distantLut;
  ImageRT fallbackWhite, fallbackBlack;  // 1 x 1 half float
  ImageRT extraTargets[4];  // the eleven targets go in reverse order at exit

  // Binds the LUTs, or white for transmittance and black for the others;
  // false without the transmittance handle or when a fallback can't be made.
  bool bindLuts();
  void setBlend(BlendMode mode);
  void restore();  // the block saved before an environment, back
  void del();
  bool aerialActive() const;
  bool active() const;
  void logCapture() const;  // the capture lines and the "atmo-…" dumps
};
extern AtmosphereClass Atmosphere;

// --- The file's state ---
inline constexpr int AtmosphereBlockFloats = 60;
inline constexpr int AtmosphereBlendFloat = 51;

struct AtmosphereFileState {
  float block[AtmosphereBlockFloats] = {};
  float uploaded[AtmosphereBlockFloats] = {};  // the block as last uploaded
  bool hasUploaded = false;
  float savedBlock[AtmosphereBlockFloats] = {};
  // Looked up by the passes (null until then), except "AtmoDistantLut".
  ShaderParam* blockParam = nullptr;
  ShaderImage* transmittance = nullptr;
  ShaderImage* multiScattering = nullptr;
  ShaderImage* skyView = nullptr;
  ShaderImage* aerial = nullptr;
  ShaderImage* distant = nullptr;
  bool distantLooked = false;
  bool inUse = false;  // set by the passes; clear: blend kind 0
  bool fallbacksReady = false;
  bool lutsValid = false, lutsSecond = false;
  int32_t loads = 0;
  uint64_t passState = 0;  // non-zero for the atmosphere to draw
  int32_t uploads = 0;     // uploads of the block made
  uint8_t displaySetting = 0;  // the display's setting the atmosphere reads: at most 2 to draw
};
extern AtmosphereFileState AtmoState;

// --- Helpers ---
// The blend kind a mode gives while the atmosphere is in use.
int AtmosphereBlendKind(int mode);
// OV_ATMO and OV_ATMO_AERIAL, read once (unset: -1); ForgetAtmosphereSwitches reads them again.
int AtmoSwitch();
int AtmoAerialSwitch();
void ForgetAtmosphereSwitches();
// The display's shader pointers go with its shader maps: the handles are dropped.
void AtmosphereForgetHandles();
// Writes a LUT the capture names ("atmo-" + frame + "-" + kind): SceneInstall binds the
// backend's capture dump; unset: none are written.
extern void (*AtmosphereDumpImage)(const ImageRT& image, const Str& name);
// Whether the layered clouds are drawn this frame; unset: no layered clouds.
extern bool (*AtmosphereLayeredCloudsDrawn)();

}  // namespace OV
