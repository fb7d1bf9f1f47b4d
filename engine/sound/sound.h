// The sound system: sounds by name or caller stream, their volumes, speeds,
// times and fades through a small handle, one-shot sounds, and the frame's
// start, per-frame wake-up and end. The "OV.Sound" thread chooses which sounds
// get one of the 32 output voices and streams them to OpenAL.
#pragma once
#include <atomic>
#include <cstdint>
#include <utility>

#include "engine/base/str.h"
#include "engine/math/vec.h"
#include "engine/misc/uid.h"
#include "engine/sound/sound_stream.h"

namespace OV {

struct _Sound;

// A vector one thread writes and others read: three relaxed atomics.
class AtomicVec {
 public:
  AtomicVec(const Vec& v = Vec(0, 0, 0)) { *this = v; }
  AtomicVec& operator=(const Vec& v) {
    x_.store(v.x, std::memory_order_relaxed);
    y_.store(v.y, std::memory_order_relaxed);
    z_.store(v.z, std::memory_order_relaxed);
    return *this;
  }
  operator Vec() const {
    return Vec(x_.load(std::memory_order_relaxed), y_.load(std::memory_order_relaxed), z_.load(std::memory_order_relaxed));
  }

 private:
  std::atomic<float> x_, y_, z_;
};

// Receives every decoded block before it is queued.
class SoundDataCallback {
 public:
  virtual ~SoundDataCallback() = default;
  virtual void data(const uint8_t* block, int size, const SoundStream& stream, int64_t at) = 0;
};

class Sound {
 public:
  Sound() = default;
  ~Sound() { del(); }
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // The sound does not play until play(); a given stream is owned from now on.
  Sound& create(const Str& name, SoundCallback* stream, bool is3D, int volume_group);
  Sound& create(const Str& name, bool loop = false, float volume = 1, int volume_group = 0);
  Sound& del();  // marks the sound for removal on the next pass

  Sound& play();
  bool playing() const;
  bool is() const { return sound_ != nullptr; }
  void swap(Sound& other) { std::swap(sound_, other.sound_); }
  float length();  // seconds, opening the stream when needed
  float time() const;
  float timeLeft();
  Sound& time(float t);  // moves the read position on the next pass
  Sound& volume(float v);
  float volume() const;
  Sound& speed(float s);
  Sound& loop(bool on);
  Sound& pos(const Vec& p);
  Sound& range(float r);
  Sound& lowpass(float v);
  Sound& callback(SoundDataCallback* cb);
  Sound& fadeCurve(uint8_t curve);  // 0 linear, 1 square root, other: no effect on gain
  Sound& fadeIn(float seconds);
  Sound& fadeInFromCurrent(float seconds);
  Sound& fadeOut(float seconds);
  float fade() const;

 private:
  _Sound* sound_ = nullptr;
};

// One-shot sounds, removed when they end; only while a device is open.
void SoundPlay(const Str& name, SoundCallback* stream = nullptr, int volume_group = 0, float volume = 1,
               float speed = 1, float lowpass = 0);
void SoundPlay(const UID& id, int volume_group = 0, float volume = 1, float speed = 1, float lowpass = 0);

// Group volumes 0..4 and the overall volume; only the overall one is set.
struct SoundVolumeClass {
  float group[5] = {1, 1, 1, 1, 1};
  float global() const { return overall_.load(std::memory_order_relaxed); }
  void set(float overall);

 private:
  std::atomic<float> overall_{1};  // read by voice updates on the sound threads
};
extern SoundVolumeClass SoundVolume;

// The listener: callers write the fields and set the matching changed bits.
struct ListenerClass {
  AtomicVec dir{Vec(0, 0, 1)}, up{Vec(0, 1, 0)}, pos, vel;
  float range_scale = 1;
  std::atomic<uint32_t> changed{1 | 2 | 4};  // 1 position, 2 velocity, 4 orientation
};
extern ListenerClass Listener;

// Settings of the system, taking effect on the next pass.
struct SoundSettingsClass {
  std::atomic<float> min_priority{0.02f};  // for a voice
  std::atomic<int> max_voices{32};
  std::atomic<int> threads{1};             // threads updating voices, the sound thread among them
};
extern SoundSettingsClass SoundSettings;

// Pauses every voice and the device on the sound thread's next pass (for
// example while the program is in the background), and resumes them.
void SoundPause(bool pause);
bool SoundPaused();  // the sound thread has paused

void InitSound();
void ShutSound();
void SoundUpdate();     // once per frame: wakes the sound thread
bool AnySoundPlaying(); // a voice played in the last pass
bool SoundDeviceActive();
int SoundVoiced();      // sounds voiced in the last pass

}  // namespace OV
