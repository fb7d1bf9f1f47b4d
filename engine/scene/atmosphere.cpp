// Map: switches | blend kind | bindLuts | restore, del | active, aerialActive | capture
#include "engine/scene/atmosphere.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/base/env.h"
#include "engine/base/number_text.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_memory.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_param.h"
#include "engine/scene/sky.h"

namespace OV {

AtmosphereFileState AtmoState;
AtmosphereClass Atmosphere;
void (*AtmosphereDumpImage)(const ImageRT& image, const Str& name) = nullptr;
bool (*AtmosphereLayeredCloudsDrawn)() = nullptr;

namespace {
int CachedAtmo = -2, CachedAerial = -2;  // -2: not read yet

// Unset gives -1, which keeps it apart from an explicit 0 (off) and from the -2 that marks an
// unread cache.
int ReadSwitch(const char* name) {
  const char* text = EnvGet(name);
  return text ? TextToInt(text) : -1;
}

// Without a handle nothing is recorded as sent, so the block still counts as new at the first call
// after blockParam is found.
void Upload(AtmosphereFileState& s) {
  if (!s.blockParam) return;
  // The flag matters for an all-zero block: it equals the initial contents of uploaded, yet has to
  // go out once.
  if (s.hasUploaded && !std::memcmp(s.uploaded, s.block, sizeof(s.block))) return;
  s.blockParam->set(s.block, int(sizeof(s.block)));
  std::memcpy(s.uploaded, s.block, sizeof(s.block));
  s.hasUploaded = true;
  s.uploads++;
}
}  // namespace

// --- Switches ---

int AtmoSwitch() {
  if (CachedAtmo == -2) CachedAtmo = ReadSwitch("OV_ATMO");
  return CachedAtmo;
}

int AtmoAerialSwitch() {
  if (CachedAerial == -2) CachedAerial = ReadSwitch("OV_ATMO_AERIAL");
  return CachedAerial;
}

void ForgetAtmosphereSwitches() { CachedAtmo = CachedAerial = -2; }

// --- Blend kind ---

int AtmosphereBlendKind(int mode) {
  // Modes 2 .. 12; 0, 1 and anything past 17 give 1, 13 .. 17 give 0.
  static constexpr int8_t Kinds[] = {3, 2, 0, 2, 2, 1, 1, 3, 2, 1, 1};
  // The table starts at mode 2: mode 4 reads Kinds[2] and gives 0, mode 9 reads Kinds[7] and gives
  // 3.
  if (mode >= 2 && mode <= 12) return Kinds[mode - 2];
  if (mode >= 13 && mode <= 17) return 0;
  return 1;
}

void AtmosphereClass::setBlend(BlendMode mode) {
  AtmosphereFileState& s = AtmoState;
  const float k = s.inUse ? float(AtmosphereBlendKind(int(mode))) : 0;
  // The kinds are small whole numbers, exact in a float, so equality is a sound test. An unchanged
  // kind returns before Upload, so other edits to the block are not sent from here.
  if (k == s.block[AtmosphereBlendFloat]) return;
  s.block[AtmosphereBlendFloat] = k;
  Upload(s);
}

// --- bindLuts ---

bool AtmosphereClass::bindLuts() {
  AtmosphereFileState& s = AtmoState;
  if (!s.transmittance) return false;
  // A failed look-up is remembered too; AtmosphereForgetHandles clears the flag so that the next
  // call searches again.
  if (!s.distantLooked) {
    s.distant = FindShaderImage("AtmoDistantLut");
    s.distantLooked = true;
  }
  if (!(fallbackWhite.is() && fallbackBlack.is() && s.fallbacksReady)) {
    const bool made = (fallbackWhite.is() || fallbackWhite.create(1, 1, IMAGE_F16_4, IMAGE_RT)) &&
                      (fallbackBlack.is() || fallbackBlack.create(1, 1, IMAGE_F16_4, IMAGE_RT));
    // If either target fails, both are dropped, so the next call starts over instead of keeping
    // half a pair.
    if (!made) {
      fallbackWhite.del();
      fallbackBlack.del();
      s.fallbacksReady = false;
      return false;
    }
    // The targets bound before come back, so later draws do not land in a fallback.
    fallbackWhite.clearViaTargets(Vec4(1, 1, 1, 1), true);
    fallbackBlack.clearViaTargets(Vec4(0, 0, 0, 1), true);
    s.fallbacksReady = true;
  }
  auto either = [](const ImageRT& lut, const ImageRT& fallback) -> const Image* { return lut.is() ? &lut : &fallback; };
  // Each LUT is chosen on its own, so a finished one can be bound beside a fallback. The other
  // four handles may be null and are then skipped.
  s.transmittance->set(either(transmittanceLut, fallbackWhite));
  if (s.multiScattering) s.multiScattering->set(either(multiScatteringLut, fallbackBlack));
  if (s.skyView) s.skyView->set(either(skyLut, fallbackBlack));
  if (s.aerial) s.aerial->set(either(aerialLut, fallbackBlack));
  if (s.distant) s.distant->set(either(distantLut, fallbackBlack));
  return true;
}

// --- restore, del ---

void AtmosphereClass::restore() {
  AtmosphereFileState& s = AtmoState;
  if (saved) {
    // Cleared so that a second restore does not overwrite later edits to the block with the old
    // copy.
    saved = 0;
    std::memcpy(s.block, s.savedBlock, sizeof(s.block));
    Upload(s);
    bindLuts();
  }
  changed = 0;
}

void AtmosphereClass::del() {
  AtmosphereFileState& s = AtmoState;
  s.inUse = false;
  // Runs while the handles are still held, so a saved block can be uploaded. It has to come before
  // the targets are deleted, because its bindLuts may create the fallbacks.
  restore();
  changed = 0;
  for (ImageRT* t : {&transmittanceLut, &multiScatteringLut, &distantLut, &skyLut, &aerialLut, &fallbackWhite,
                     &fallbackBlack, &extraTargets[0], &extraTargets[1], &extraTargets[2], &extraTargets[3]})
    t->del();
  lutState = 1;
  lutFlag = 0;
  s.fallbacksReady = s.lutsValid = s.lutsSecond = false;
  s.passState = 0;
  // The next parameter handle has not received this block, so the first upload must not be skipped
  // as unchanged.
  s.hasUploaded = false;
  AtmosphereForgetHandles();
}

void AtmosphereForgetHandles() {
  AtmosphereFileState& s = AtmoState;
  s.blockParam = nullptr;
  s.transmittance = s.multiScattering = s.skyView = s.aerial = s.distant = nullptr;
  s.distantLooked = false;
}

// --- active, aerialActive ---

bool AtmosphereClass::active() const {
  const AtmosphereFileState& s = AtmoState;
  if (Sky.atmospheric != 1 || !Sky.atmosphereAllowed()) return false;
  if (Sky.image[0]) return false;  // a skybox
  if (AtmosphereLayeredCloudsDrawn && AtmosphereLayeredCloudsDrawn()) return false;
  // Unset (-1) counts as on here; the switch turns the atmosphere off just at 0.
  if (s.displaySetting > 2 || AtmoSwitch() == 0 || !s.passState) return false;
  return s.lutsValid;
}

bool AtmosphereClass::aerialActive() const {
  const int sw = AtmoAerialSwitch();
  // The switch outranks the setting: 0 is off, 1 is on even with aerial at 0, and unset (-1)
  // leaves the choice to aerial.
  if (sw == 0 || (sw < 0 && aerial != 1)) return false;
  // Written as a negated comparison so that a NaN strength is refused as well.
  if (!(aerialStrength > 1.0f / 32768)) return false;
  if (!active()) return false;
  const AtmosphereFileState& s = AtmoState;
  if (!s.lutsValid || !s.lutsSecond || !aerialLut.is()) return false;
  if (Renderer.switchA || Renderer.switchB || Renderer.eyeCount != 1) return false;
  return s.displaySetting <= 2;
}

// --- Capture ---

void AtmosphereClass::logCapture() const {
  const uint32_t frame = MetalFrameNumber();
  const bool on = active();
  char head[160];
  std::snprintf(head, sizeof(head), "METAL_ATMO_CAPTURE frame=%" PRIu32 " active=%d aerial=%d loads=%" PRId32, frame,
                int(on), int(aerialActive()), AtmoState.loads);
  LogLine(Str(head));
  if (!on) return;
  Str line = Str("METAL_ATMO_PARAMS frame=") + int64_t(frame) + " values=";
  for (int i = 0; i < AtmosphereBlockFloats; i++) {
    char v[64];
    // 64 bytes hold the longest finite float: comma, sign, 39 digits, point and 12 decimals make
    // 54 characters plus the terminator.
    std::snprintf(v, sizeof(v), "%s%.12f", i ? "," : "", double(AtmoState.block[i]));
    line += v;
  }
  LogLine(line);
  if (!AtmosphereDumpImage) return;
  // The entries hold references, so the targets are not copied into the table.
  const struct {
    const ImageRT& lut;
    const char* kind;
  } dumps[] = {{transmittanceLut, "trans"}, {multiScatteringLut, "multi"}, {distantLut, "distant"},
               {skyLut, "sky"}, {aerialLut, "aerial"}};
  // Missing LUTs are skipped, so a capture may have fewer than five dumps; at frame 42 the sky one
  // is named "atmo-42-sky".
  for (const auto& d : dumps)
    if (d.lut.is()) AtmosphereDumpImage(d.lut, Str("atmo-") + int64_t(frame) + "-" + d.kind);
}

}  // namespace OV
