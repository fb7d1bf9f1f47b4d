// EFX reverb zones and occlusion: the extension's set-up and shutdown, the
// source list, the environment update of every sound-thread pass and the
// occlusion rays of every frame.
#include "engine/sound/sound_efx.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx.h>
#include <AL/efx-presets.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/file/log.h"
#include "engine/misc/lock.h"
#include "engine/sound/sound_debug.h"
#include "engine/sound/sound_internal.h"

namespace OV {

namespace {

// Drives reverb and occlusion on OpenAL's EFX objects. The voices register their sources and
// report positions; EfxOcclusionRays() turns those positions into a blocked fraction per source,
// and EfxEnvironmentUpdate() eases the applied filters towards it and cross-fades the chosen
// zone's preset between two effect slots. All of this shares one state under one lock, which is
// released only while the rays are cast. EfxInit() has to find the extension first: until then
// sources are not registered, while switches, zones and the base preset are still remembered.
// EfxShut() clears those settings too.
EFXReverbPreset FromAL(const EFXEAXREVERBPROPERTIES& p) {
  EFXReverbPreset r;
  // The copy relies on both structs having the same field order. The assertion checks only the
  // size, so two swapped floats would still compile.
  static_assert(sizeof(EFXReverbPreset) == sizeof(EFXEAXREVERBPROPERTIES));
  std::memcpy(&r, &p, sizeof r);
  return r;
}

}  // namespace

#define OV_PRESET(name) FromAL(EFXEAXREVERBPROPERTIES(EFX_REVERB_PRESET_##name))
// Rows must follow the order of the EFX_PRESET values, because a zone's preset number indexes this
// table directly.
const EFXReverbPreset EFXPresets[EFX_PRESETS] = {
    OV_PRESET(GENERIC),     OV_PRESET(PADDEDCELL),      OV_PRESET(ROOM),          OV_PRESET(BATHROOM),
    OV_PRESET(LIVINGROOM),  OV_PRESET(STONEROOM),       OV_PRESET(AUDITORIUM),    OV_PRESET(CONCERTHALL),
    OV_PRESET(CAVE),        OV_PRESET(ARENA),           OV_PRESET(HANGAR),        OV_PRESET(CARPETEDHALLWAY),
    OV_PRESET(HALLWAY),     OV_PRESET(STONECORRIDOR),   OV_PRESET(ALLEY),         OV_PRESET(FOREST),
    OV_PRESET(CITY),        OV_PRESET(MOUNTAINS),       OV_PRESET(QUARRY),        OV_PRESET(PLAIN),
    OV_PRESET(PARKINGLOT),  OV_PRESET(SEWERPIPE),       OV_PRESET(UNDERWATER),    OV_PRESET(DRUGGED),
    OV_PRESET(DIZZY),       OV_PRESET(PSYCHOTIC),
};
#undef OV_PRESET

PhysicsRayFunc PhysicsRay = nullptr;

namespace {

struct EFXSource {
  uint32_t source = 0;
  // Tells apart two registrations that got the same OpenAL source name, so a late ray result
  // cannot reach the newer sound.
  uint32_t serial = 0;
  Vec pos{0, 0, 0};
  bool pos_known = false;
  // The target is the last ray result; the occlusion follows it gradually and is what the filters
  // are computed from.
  float occlusion = 0, target = 0;
};

struct EFXState {
  bool available = false;
  bool reverb = false, occlusion = false;
  LPALGENEFFECTS alGenEffects = nullptr;
  LPALDELETEEFFECTS alDeleteEffects = nullptr;
  LPALEFFECTI alEffecti = nullptr;
  LPALEFFECTF alEffectf = nullptr;
  LPALEFFECTFV alEffectfv = nullptr;
  LPALGENAUXILIARYEFFECTSLOTS alGenAuxiliaryEffectSlots = nullptr;
  LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlots = nullptr;
  LPALAUXILIARYEFFECTSLOTI alAuxiliaryEffectSloti = nullptr;
  LPALAUXILIARYEFFECTSLOTF alAuxiliaryEffectSlotf = nullptr;
  LPALGENFILTERS alGenFilters = nullptr;
  LPALDELETEFILTERS alDeleteFilters = nullptr;
  LPALFILTERI alFilteri = nullptr;
  LPALFILTERF alFilterf = nullptr;
  ALuint slot[2] = {0, 0}, effect[2] = {0, 0};
  // One pair serves all sources: OpenAL copies a filter's values into the source when it is
  // attached, so the pair can be refilled for the next one.
  ALuint direct_filter = 0, send_filter = 0;
  // The side that is fading in or has settled; the other one is fading out or silent.
  int active = 0;
  float progress = 1;
  int target_preset = -1;
  float target_gain = 1;
  int side_preset[2] = {-2, -2};
  float side_gain[2] = {1, 1};
  float slot_gain[2] = {0, 0};
  int base_preset = -1;
  int logged_zone = -2;
  std::vector<EFXZone> zones;
  std::vector<EFXSource> sources;
  uint32_t serial = 0;
  size_t ray_index = 0;  // the last source tested
  double next_rays = 0;
  bool told_no_physics = false;
  RecursiveLock lock;

  // Returns to the state where neither side has a preset. The -2 marks differ from every real
  // choice, so the next audible preset is loaded again and the next zone choice is logged even if
  // it is the base, -1.
  void resetFade() {
    active = 0;
    progress = 1;
    target_preset = -1;
    target_gain = 1;
    side_preset[0] = side_preset[1] = -2;
    side_gain[0] = side_gain[1] = 1;
    slot_gain[0] = slot_gain[1] = 0;
    logged_zone = -2;
  }
};

EFXState& Efx() {
  static EFXState* state = new EFXState;  // used by a sound thread that may outlive exit
  return *state;
}

void Debug(const Str& line) {
  if (SoundDebug()) LogLine(line);
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

float ZoneSize(const EFXZone& z) {
  // A sphere counts by its radius, not its width: one of radius 5 ranks as smaller than a box 8
  // long.
  if (z.shape == 0) return z.radius;
  Vec e = z.max - z.min;
  return std::max({e.x, e.y, e.z});
}

bool InZone(const EFXZone& z, const Vec& p) {
  if (z.shape == 0) return Dist2(p, z.centre) <= z.radius * z.radius;
  return p.x >= z.min.x && p.x <= z.max.x && p.y >= z.min.y && p.y <= z.max.y && p.z >= z.min.z && p.z <= z.max.z;
}

// The preset into the effect of one side; gain, gain LF, decay LF ratio, air
// absorption, the references and the room rolloff stay fixed.
void LoadPreset(EFXState& e, int side, int preset) {
  const EFXReverbPreset& r = EFXPresets[preset];
  ALuint fx = e.effect[side];
  // The type comes first, since setting it resets the effect's parameters to defaults and the EAX
  // ones are accepted only for this type.
  e.alEffecti(fx, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
  e.alEffectf(fx, AL_EAXREVERB_DENSITY, r.density);
  e.alEffectf(fx, AL_EAXREVERB_DIFFUSION, r.diffusion);
  e.alEffectf(fx, AL_EAXREVERB_GAIN, 0.3162f);
  e.alEffectf(fx, AL_EAXREVERB_GAINHF, r.gain_hf);
  e.alEffectf(fx, AL_EAXREVERB_GAINLF, 1.0f);
  e.alEffectf(fx, AL_EAXREVERB_DECAY_TIME, r.decay_time);
  e.alEffectf(fx, AL_EAXREVERB_DECAY_HFRATIO, r.decay_hf_ratio);
  e.alEffectf(fx, AL_EAXREVERB_DECAY_LFRATIO, 1.0f);
  e.alEffectf(fx, AL_EAXREVERB_REFLECTIONS_GAIN, r.reflections_gain);
  e.alEffectf(fx, AL_EAXREVERB_REFLECTIONS_DELAY, r.reflections_delay);
  e.alEffectfv(fx, AL_EAXREVERB_REFLECTIONS_PAN, r.reflections_pan);
  e.alEffectf(fx, AL_EAXREVERB_LATE_REVERB_GAIN, r.late_reverb_gain);
  e.alEffectf(fx, AL_EAXREVERB_LATE_REVERB_DELAY, r.late_reverb_delay);
  e.alEffectfv(fx, AL_EAXREVERB_LATE_REVERB_PAN, r.late_reverb_pan);
  e.alEffectf(fx, AL_EAXREVERB_ECHO_TIME, r.echo_time);
  e.alEffectf(fx, AL_EAXREVERB_ECHO_DEPTH, r.echo_depth);
  e.alEffectf(fx, AL_EAXREVERB_MODULATION_TIME, r.modulation_time);
  e.alEffectf(fx, AL_EAXREVERB_MODULATION_DEPTH, r.modulation_depth);
  e.alEffectf(fx, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, 0.9943f);
  e.alEffectf(fx, AL_EAXREVERB_HFREFERENCE, 5000.0f);
  e.alEffectf(fx, AL_EAXREVERB_LFREFERENCE, 250.0f);
  e.alEffectf(fx, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, 0.0f);
  e.alEffecti(fx, AL_EAXREVERB_DECAY_HFLIMIT, r.decay_hf_limit);
  // This must come last: the slot takes a copy of the effect's values now, and later changes to
  // the effect do not reach it until it is attached again.
  e.alAuxiliaryEffectSloti(e.slot[side], AL_EFFECTSLOT_EFFECT, ALint(fx));
}

void AttachSends(EFXState& e, ALuint source, ALuint filter) {
  // Each source feeds both slots all the time, so a cross-fade only has to move the two slot gains
  // and never touches the sources.
  alSource3i(source, AL_AUXILIARY_SEND_FILTER, ALint(e.slot[0]), 0, ALint(filter));
  alSource3i(source, AL_AUXILIARY_SEND_FILTER, ALint(e.slot[1]), 1, ALint(filter));
}

void SetSlotGain(EFXState& e, int side, float gain) {
  e.slot_gain[side] = gain;
  e.alAuxiliaryEffectSlotf(e.slot[side], AL_EFFECTSLOT_GAIN, gain);
}

}  // namespace

int EFXChooseZone(const std::vector<EFXZone>& zones, const Vec& p) {
  int best = -1;
  // Walking from the end with strict comparisons lets the later zone win when priority and size
  // are both equal.
  for (size_t i = zones.size(); i-- > 0;) {
    const EFXZone& z = zones[i];
    if (!z.active || !InZone(z, p)) continue;
    if (best < 0) {
      best = int(i);
      continue;
    }
    const EFXZone& b = zones[size_t(best)];
    if (z.priority > b.priority || (z.priority == b.priority && ZoneSize(z) < ZoneSize(b))) best = int(i);
  }
  return best;
}

// Expects 0 to 1. At 1/3 the direct gain is about 0.78 and its high-frequency gain 0.67, with the
// sends untouched. At 2/3 the send term is 2 - 2.001, clamped to 0, so the sends are still open.
// At 1 the direct gain is 0.35, the send gain about 0.2, and both high-frequency gains stop at the
// 0.05 floor.
EFXOcclusionFilters EFXOcclusionFilter(float o) {
  EFXOcclusionFilters f;
  f.direct_gain = 1 - 0.65f * o;
  f.direct_gain_hf = std::max(1 - o, 0.05f);
  f.direct_on = o > 0.001f;
  float s = std::clamp(3 * o - 2.001f, 0.0f, 1.0f);
  f.send_gain = 1 - 0.8f * s;
  f.send_gain_hf = std::max(1 - s, 0.05f);
  f.send_on = s > 0.001f;
  return f;
}

// --- Set-up and shutdown, with the new context current ---

void EfxInit() {
  EFXState& e = Efx();
  RecursiveLockGuard guard(e.lock);
  e.available = false;
  ALCcontext* context = alcGetCurrentContext();
  ALCdevice* device = context ? alcGetContextsDevice(context) : nullptr;
  if (!device || !alcIsExtensionPresent(device, "ALC_EXT_EFX")) {
    Debug(u"[Snd] ALC_EXT_EFX not present — reverb/filter APIs are no-ops");
    return;
  }
  bool all = true;
  auto get = [&](auto& fn, const char* name) {
    // The cast takes its type from the member passed in, so every pointer keeps its own signature.
    // A single missing function leaves the whole feature unavailable.
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(alGetProcAddress(name));
    all = all && fn;
  };
  get(e.alGenEffects, "alGenEffects");
  get(e.alDeleteEffects, "alDeleteEffects");
  get(e.alEffecti, "alEffecti");
  get(e.alEffectf, "alEffectf");
  get(e.alEffectfv, "alEffectfv");
  get(e.alGenAuxiliaryEffectSlots, "alGenAuxiliaryEffectSlots");
  get(e.alDeleteAuxiliaryEffectSlots, "alDeleteAuxiliaryEffectSlots");
  get(e.alAuxiliaryEffectSloti, "alAuxiliaryEffectSloti");
  get(e.alAuxiliaryEffectSlotf, "alAuxiliaryEffectSlotf");
  get(e.alGenFilters, "alGenFilters");
  get(e.alDeleteFilters, "alDeleteFilters");
  get(e.alFilteri, "alFilteri");
  get(e.alFilterf, "alFilterf");
  if (!all) {
    Debug("[Snd] ALC_EXT_EFX present but function pointers missing");
    return;
  }
  e.available = true;
  ALCint sends = 0;
  alcGetIntegerv(device, ALC_MAX_AUXILIARY_SENDS, 1, &sends);
  Str line = u"[Snd] EFX ready — aux sends per source: ";
  line += int32_t(sends);
  Debug(line);
  e.alGenAuxiliaryEffectSlots(2, e.slot);
  e.alGenEffects(2, e.effect);
  e.alGenFilters(1, &e.direct_filter);
  e.alGenFilters(1, &e.send_filter);
  e.alFilteri(e.direct_filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
  e.alFilteri(e.send_filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
  // New slots start at full gain in OpenAL, so both are silenced until a fade raises one.
  for (int side = 0; side < 2; side++) SetSlotGain(e, side, 0);
  e.resetFade();
}

void EfxShut() {
  EFXState& e = Efx();
  RecursiveLockGuard guard(e.lock);
  if (e.available) {
    // OpenAL refuses to delete a slot that a source still sends to, so the sources must be deleted
    // or detached before this call.
    if (e.slot[1]) e.alDeleteAuxiliaryEffectSlots(1, &e.slot[1]);
    if (e.effect[1]) e.alDeleteEffects(1, &e.effect[1]);
    if (e.slot[0]) e.alDeleteAuxiliaryEffectSlots(1, &e.slot[0]);
    if (e.effect[0]) e.alDeleteEffects(1, &e.effect[0]);
    if (e.direct_filter) e.alDeleteFilters(1, &e.direct_filter);
    if (e.send_filter) e.alDeleteFilters(1, &e.send_filter);
  }
  e.slot[0] = e.slot[1] = e.effect[0] = e.effect[1] = e.direct_filter = e.send_filter = 0;
  e.available = false;
  e.base_preset = -1;
  e.zones.clear();
  e.sources.clear();
  e.reverb = e.occlusion = false;
  e.resetFade();
}

// --- The source list, from the voices ---

void EfxRegisterSource(uint32_t source) {
  EFXState& e = Efx();
  RecursiveLockGuard guard(e.lock);
  if (!e.available) return;
  EFXSource s;
  s.source = source;
  s.serial = ++e.serial;
  e.sources.push_back(s);
  // Sources that start while the reverb is off are only listed; SoundReverb() attaches them when
  // it is switched on.
  if (e.reverb) {
    AttachSends(e, source, AL_FILTER_NULL);
    Str line = "[Snd] new 3D source attached to reverb (live: ";
    line += uint64_t(e.sources.size());
    line += ")";
    Debug(line);
  }
}

void EfxSourcePosition(uint32_t source, const Vec& pos) {
  EFXState& e = Efx();
  RecursiveLockGuard guard(e.lock);
  // Positions are dropped while occlusion is off, so a source takes part in the rays only after
  // its next report once it is on.
  if (!e.available || !e.occlusion) return;
  for (size_t i = e.sources.size(); i-- > 0;)
    if (e.sources[i].source == source) {
      e.sources[i].pos = pos;
      e.sources[i].pos_known = true;
      return;
    }
}

void EfxUnregisterSource(uint32_t source) {
  EFXState& e = Efx();
  RecursiveLockGuard guard(e.lock);
  if (!e.available) return;
  for (size_t i = e.sources.size(); i-- > 0;)
    if (e.sources[i].source == source) {
      // The last source fills the gap, so the order of the list changes and an index into it does
      // not keep naming the same source.
      e.sources[i] = e.sources.back();
      e.sources.pop_back();
      return;
    }
}

// --- The pass's environment update ---

void EfxEnvironmentUpdate(const Vec& listener, float dt) {
  EFXState& e = Efx();
  RecursiveLockGuard guard(e.lock);
  if (!e.available || !e.reverb) return;

  int zone = EFXChooseZone(e.zones, listener);
  int preset = e.base_preset;
  float gain = 1;
  if (zone >= 0) {
    // A preset number past the table becomes -1, so such a zone silences the reverb instead of
    // falling back to the base preset.
    preset = e.zones[size_t(zone)].preset < EFX_PRESETS ? e.zones[size_t(zone)].preset : -1;
    gain = e.zones[size_t(zone)].gain;
  }
  if (zone != e.logged_zone) {
    e.logged_zone = zone;
    Str line = "[Snd] reverb environment -> ";
    if (zone >= 0) {
      line += "zone ";
      line += int32_t(zone);
    } else {
      line += "base";
    }
    line += " (preset ";
    line += int32_t(preset);
    line += ")";
    Debug(line);
  }
  // Compared with the last request, so staying in one zone does not restart the fade on every
  // pass.
  if (preset != e.target_preset || gain != e.target_gain) {
    e.target_preset = preset;
    e.target_gain = gain;
    if (preset != e.side_preset[e.active] || gain != e.side_gain[e.active]) {
      // Once a fade has settled the other side's slot is at gain 0, so loading a preset there is
      // not heard.
      int other = 1 - e.active;
      if (preset >= 0) {
        LoadPreset(e, other, preset);
        e.side_preset[other] = preset;
        e.side_gain[other] = gain;
      } else {
        e.side_preset[other] = -1;
        e.side_gain[other] = 0;
      }
      e.active = other;
      // Swapping the sides and mirroring the progress keeps both slot gains where they were. At
      // progress 0.3 the active side is at sin 27° = 0.45 and the other at 0.89; after the swap
      // progress is 0.7, and the same slots still get 0.45 and 0.89. From a settled 1 it starts at
      // 0.
      e.progress = 1 - e.progress;
      Str line = "[Snd] reverb crossfade started -> preset ";
      line += int32_t(preset);
      Debug(line);
    }
  }

  if (e.occlusion)
    for (size_t i = e.sources.size(); i-- > 0;) {
      EFXSource& s = e.sources[i];
      float before = s.occlusion;
      float step = 5 * dt;
      // Moves at most 5 per second, so going from open to fully blocked takes 0.2 seconds however
      // abruptly the rays change.
      s.occlusion = std::clamp(s.target, before - step, before + step);
      // Skips only sources that were open and stay open. One that has just come down to 0 still
      // goes through, because that is what takes its filters off.
      if (s.occlusion == before && s.occlusion == 0) continue;
      EFXOcclusionFilters f = EFXOcclusionFilter(s.occlusion);
      e.alFilterf(e.direct_filter, AL_LOWPASS_GAIN, f.direct_gain);
      e.alFilterf(e.direct_filter, AL_LOWPASS_GAINHF, f.direct_gain_hf);
      alSourcei(s.source, AL_DIRECT_FILTER, f.direct_on ? ALint(e.direct_filter) : AL_FILTER_NULL);
      e.alFilterf(e.send_filter, AL_LOWPASS_GAIN, f.send_gain);
      e.alFilterf(e.send_filter, AL_LOWPASS_GAINHF, f.send_gain_hf);
      AttachSends(e, s.source, f.send_on ? e.send_filter : AL_FILTER_NULL);
    }

  if (e.progress < 1) {
    e.progress = std::min(e.progress + 2 * dt, 1.0f);
    // cos(pi / 2) comes out a hair below 0, which a slot refuses, keeping its old gain
    float a = e.progress * float(M_PI) / 2;
    // Sine and cosine keep the summed power constant: halfway, both sides stand at about 0.71.
    float in = e.progress >= 1 ? 1 : std::sin(a), out = e.progress >= 1 ? 0 : std::max(std::cos(a), 0.0f);
    int other = 1 - e.active;
    // A side without a preset, -1 or -2, counts as gain 0, so the first fade rises from silence.
    SetSlotGain(e, e.active, (e.side_preset[e.active] < 0 ? 0 : e.side_gain[e.active]) * in);
    SetSlotGain(e, other, (e.side_preset[other] < 0 ? 0 : e.side_gain[other]) * out);
    if (e.progress >= 1) Debug("[Snd] reverb crossfade settled");
  }
}

// --- Occlusion rays, on the main thread ---

void EfxOcclusionRays(const Vec& listener) {
  EFXState& e = Efx();
  struct Copy {
    uint32_t source, serial;
    Vec pos;
    float target;
  };
  Copy copies[8];
  int n = 0;
  {
    RecursiveLockGuard guard(e.lock);
    if (!e.available || !e.occlusion) return;
    double now = Now();
    // At most one round every 25 ms, whatever the frame rate.
    if (now < e.next_rays) return;
    e.next_rays = now + 0.025;
    size_t count = e.sources.size();
    // Up to eight sources a round, continuing after the last one tested: 20 sources are covered in
    // three rounds, about 75 ms at best. With fewer than eight each is tested once, and with none
    // the loop does not run, so the modulo never sees zero.
    for (size_t k = 0; k < std::min<size_t>(8, count); k++) {
      e.ray_index = (e.ray_index + 1) % count;
      const EFXSource& s = e.sources[e.ray_index];
      if (s.pos_known) copies[n++] = {s.source, s.serial, s.pos, 0};
    }
    if (n && !PhysicsRay && !e.told_no_physics) {
      e.told_no_physics = true;
      LogLine("[Snd] occlusion: no physics ray bound; every source counts as not blocked");
    }
  }
  // The rays run on the copies without the lock, so slow physics queries do not hold up the sound
  // thread.
  for (int i = 0; i < n; i++) {
    Vec d = copies[i].pos - listener;
    float r = d.length();
    // A source this close, or any source without a bound ray, keeps the copy's target of 0 and
    // counts as open.
    if (r <= 0.4f || !PhysicsRay) continue;
    Vec side = Cross(d, Vec(0, 1, 0));
    float len = side.length();
    // The outer rays start 0.4 to either side of the listener, level with it. For a source
    // straight above or below the cross product is zero, so all three rays coincide and the
    // division is avoided.
    Vec o = len > 0 ? side * (0.4f / len) : Vec(0, 0, 0);
    // Shortens the rays so the middle one ends 0.35 before the source, and a surface right at the
    // source does not block it. At distance 3.5 the factor is 0.9.
    float k = (r - 0.35f) / r;
    int hits = PhysicsRay(listener, d * k) + PhysicsRay(listener + o, (d - o) * k) +
               PhysicsRay(listener - o, (d + o) * k);
    // One of four values: 0, 1/3, 2/3 or 1. Two blocked rays give 2/3, which muffles the direct
    // path but leaves the sends open.
    copies[i].target = float(hits) / 3;
  }
  RecursiveLockGuard guard(e.lock);
  // The list may have changed while the rays ran, so each result is matched again by name and
  // serial; results for sources that are gone are dropped.
  for (int i = 0; i < n; i++)
    for (EFXSource& s : e.sources)
      if (s.source == copies[i].source && s.serial == copies[i].serial) {
        if (s.target != copies[i].target) {
          char value[32];
          std::snprintf(value, sizeof value, "%.3f", double(copies[i].target));
          Str line = "[Snd] source occlusion -> ";
          line += value;
          Debug(line);
        }
        s.target = copies[i].target;
      }
}

// --- Callers' controls ---

void SoundReverb(bool on) {
  EFXState& e = Efx();
  RecursiveLockGuard guard(e.lock);
  if (on == e.reverb) return;
  // Stored even when the extension is not available, so a switch made before EfxInit() applies to
  // the sources registered after it.
  e.reverb = on;
  if (!e.available) return;
  for (const EFXSource& s : e.sources) AttachSends(e, s.source, AL_FILTER_NULL);
  if (!on) {
    for (const EFXSource& s : e.sources) {
      alSource3i(s.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
      alSource3i(s.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 1, AL_FILTER_NULL);
    }
    // Gains and fade state are reset together, so switching the reverb on again loads the preset
    // anew and fades it in from silence.
    for (int side = 0; side < 2; side++) SetSlotGain(e, side, 0);
    e.resetFade();
  }
}

void SoundOcclusion(bool on) {
  EFXState& e = Efx();
  RecursiveLockGuard guard(e.lock);
  e.occlusion = on;
  if (on || !e.available) return;
  for (EFXSource& s : e.sources) {
    s.occlusion = s.target = 0;
    // Taken off here because the environment update leaves the filters alone once occlusion is
    // off.
    alSourcei(s.source, AL_DIRECT_FILTER, AL_FILTER_NULL);
  }
}

bool SoundEFXAvailable() {
  RecursiveLockGuard guard(Efx().lock);
  return Efx().available;
}

int SoundReverbZoneAdd(const EFXZone& zone) {
  RecursiveLockGuard guard(Efx().lock);
  Efx().zones.push_back(zone);
  // The index stays valid until the zones are cleared, as single zones are never removed; one is
  // retired by setting it again with active false.
  return int(Efx().zones.size()) - 1;
}

void SoundReverbZoneSet(int index, const EFXZone& zone) {
  RecursiveLockGuard guard(Efx().lock);
  if (index >= 0 && size_t(index) < Efx().zones.size()) Efx().zones[size_t(index)] = zone;
}

void SoundReverbZonesClear() {
  RecursiveLockGuard guard(Efx().lock);
  Efx().zones.clear();
}

void SoundReverbBase(int preset) {
  RecursiveLockGuard guard(Efx().lock);
  // Any number outside the table is stored as -1, so the update can use the base preset as an
  // index after checking only its sign.
  Efx().base_preset = preset >= 0 && preset < EFX_PRESETS ? preset : -1;
}

EFXReverbState SoundReverbState() {
  EFXState& e = Efx();
  RecursiveLockGuard guard(e.lock);
  return {e.active, e.progress, {e.side_preset[0], e.side_preset[1]}, {e.side_gain[0], e.side_gain[1]},
          {e.slot_gain[0], e.slot_gain[1]}};
}

// Returns copies, so callers can go through them without the lock while the sound thread changes
// the list.
std::vector<EFXSourceState> SoundOcclusionSources() {
  RecursiveLockGuard guard(Efx().lock);
  std::vector<EFXSourceState> out;
  for (const EFXSource& s : Efx().sources) out.push_back({s.source, s.pos, s.pos_known, s.occlusion});
  return out;
}

}  // namespace OV
