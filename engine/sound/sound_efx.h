// Reverb zones and occlusion over OpenAL's EFX extension. Zones (spheres or
// boxes, each with one of 26 reverb presets) are matched against the
// listener; the chosen preset cross-fades in over 0.5 s on one of two effect
// slots. Occlusion casts three rays from the listener towards each 3D source
// and filters its direct path and reverb sends by the blocked fraction. Both
// are off until switched on.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/math/vec.h"

namespace OV {

enum EFX_PRESET : uint8_t {
  EFX_GENERIC, EFX_PADDED_CELL, EFX_ROOM, EFX_BATHROOM, EFX_LIVING_ROOM, EFX_STONE_ROOM, EFX_AUDITORIUM,
  EFX_CONCERT_HALL, EFX_CAVE, EFX_ARENA, EFX_HANGAR, EFX_CARPETED_HALLWAY, EFX_HALLWAY, EFX_STONE_CORRIDOR,
  EFX_ALLEY, EFX_FOREST, EFX_CITY, EFX_MOUNTAINS, EFX_QUARRY, EFX_PLAIN, EFX_PARKING_LOT, EFX_SEWER_PIPE,
  EFX_UNDERWATER, EFX_DRUGGED, EFX_DIZZY, EFX_PSYCHOTIC,
  EFX_PRESETS
};

// The 27 values of one EAX reverb preset.
struct EFXReverbPreset {
  float density, diffusion, gain, gain_hf, gain_lf, decay_time, decay_hf_ratio, decay_lf_ratio;
  float reflections_gain, reflections_delay, reflections_pan[3];
  float late_reverb_gain, late_reverb_delay, late_reverb_pan[3];
  float echo_time, echo_depth, modulation_time, modulation_depth, air_absorption_gain_hf;
  float hf_reference, lf_reference, room_rolloff_factor;
  int decay_hf_limit;
};
extern const EFXReverbPreset EFXPresets[EFX_PRESETS];

struct EFXZone {
  bool active = true;
  uint8_t shape = 0;  // 0 sphere, else box
  Vec centre{0, 0, 0};
  float radius = 0;
  Vec min{0, 0, 0}, max{0, 0, 0};  // inclusive
  uint8_t preset = EFX_GENERIC;     // a preset past the table is silent
  float gain = 1;                   // the reverb slot's gain while chosen
  int32_t priority = 0;
};

// The zone the point lies in: the highest priority, then the smallest (radius
// or largest box extent), then the one later in the list; -1 for none.
int EFXChooseZone(const std::vector<EFXZone>& zones, const Vec& p);

// The filters an occlusion value gives: the direct path's low-pass, and the
// reverb sends' once it passes two thirds.
struct EFXOcclusionFilters {
  float direct_gain, direct_gain_hf;
  bool direct_on;
  float send_gain, send_gain_hf;
  bool send_on;
};
EFXOcclusionFilters EFXOcclusionFilter(float occlusion);

// Callers' controls; the system sets none of them.
void SoundReverb(bool on);
void SoundOcclusion(bool on);
bool SoundEFXAvailable();
int SoundReverbZoneAdd(const EFXZone& zone);  // its index
void SoundReverbZoneSet(int index, const EFXZone& zone);
void SoundReverbZonesClear();
void SoundReverbBase(int preset);  // -1: no reverb outside zones

// What the reverb is doing, for callers that show it.
struct EFXReverbState {
  int active_side;
  float progress;       // 1 when settled
  int side_preset[2];   // -2 nothing loaded yet, -1 silent
  float side_gain[2];
  float slot_gain[2];   // as last set on the slots
};
EFXReverbState SoundReverbState();
// The 3D sources known to occlusion, with their applied values.
struct EFXSourceState {
  uint32_t source;
  Vec pos;
  bool pos_known;
  float occlusion;
};
std::vector<EFXSourceState> SoundOcclusionSources();

// The physics ray of the game world (bound by the application's physics
// binding): true when the segment from start to start + move hits something.
// Unbound, every ray counts as not blocked (logged once).
using PhysicsRayFunc = bool (*)(const Vec& start, const Vec& move);
extern PhysicsRayFunc PhysicsRay;

}  // namespace OV
