// The sound table's element and its output voice, shared by the system, the
// sound thread and the OpenAL output.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/misc/lock.h"
#include "engine/sound/sound.h"

namespace OV {

enum SOUND_PAUSE : uint32_t { PauseRequest = 1, Paused = 2 };

enum SOUND_FLAG : uint32_t {
  SF_POS = 1,
  SF_VEL = 2,
  SF_RANGE = 8,
  SF_VOLUME = 16,
  SF_SPEED = 32,
  SF_TIME = 64,
  SF_TIME_WRITING = 128,
  SF_REMOVE = 256,
  SF_AUTO_REMOVE = 0x200,
  SF_CHANGES = 0xFF,
};

// One OpenAL source with two streaming buffers.
struct SoundVoice {
  uint8_t bytes = 0, channels = 0, block = 0;
  uint32_t frequency = 0;
  int64_t buffer_bytes = 0;  // both buffers together
  bool is3D = false;
  uint32_t buffer[2] = {0, 0};
  uint32_t source = 0;

  bool create(int frequency, int bits, int channels, int samples, bool is3D);
  void del();
  void gain(float g);
  void pitch(float p);
  void position(const Vec& p);
  void velocity(const Vec& v);
  void refDistance(float d);
  void play();
  void pause();
  bool playing() const;
  int byteOffset() const;
};

struct _Sound {
  std::atomic<bool> playing{false};
  bool started = false, is3D = false;
  std::atomic<bool> loaded{false}, stopped{false};  // the owner's length() opens the stream too
  // set by the owner, read by voice updates; the voice clears filter_active
  // when no filtering is left to do
  std::atomic<bool> loop{false}, filter_active{false};
  uint8_t last_buffer = 255;
  uint8_t end_count = 0;
  uint8_t volume_group = 0;
  std::atomic<uint8_t> fade_curve{0};
  std::atomic<uint32_t> flags{0};
  int64_t position = 0;  // negative: silence still to play
  std::atomic<SoundDataCallback*> callback{nullptr};
  // written by the owner, read by voice updates on other threads
  std::atomic<float> volume{1}, speed{1}, effective_speed{1}, range{1}, effective_range{1};
  std::atomic<float> time{0}, fade{1}, fade_speed{0}, lowpass{0};
  float priority = -1;
  AtomicVec pos, vel;  // written by the owner
  float filter_value = 0;
  float filter_state[4] = {};
  Str name;
  SoundStream stream;
  SoundVoice voice;

  ~_Sound();
  void stop();
  bool openStream();
  float length();
  int64_t blockAt(float t) const;
};

// State shared by the system's files.
struct SoundState {
  std::atomic<bool> created{false}, device_active{false};
  RecursiveLock sound_lock, device_lock, stream_lock;
  std::vector<_Sound*> table;   // elements keep their address
  std::vector<_Sound*> voiced;  // rebuilt by every pass
  std::atomic<int> voiced_count{0};
  float group_priority[5] = {0, 0, 0, 0, 0};
  float group_lowpass[5] = {0, 0, 0, 0, 0};
  std::vector<std::vector<uint8_t>> decode_buffers;  // one per updating thread
  std::atomic<uint32_t> pause_word{0};  // PauseRequest and Paused
};
SoundState& Snd();

float SoundGain(const _Sound& s);
// Both buffers of a voice, in samples: 200 ms, or a caller stream's latency
// clamped to 75..200 ms; even.
int SoundBufferSamples(int frequency, int latency_ms);
// The low-pass filter over interleaved PCM, moving from one amount to another
// across the block; state holds two values per channel.
void SoundLowpass(uint8_t* data, int size, int bytes, int channels, int frequency, float from, float to,
                  float state[4]);
void SoundVoiceUpdate(_Sound& s, int thread_index);
bool OpenSoundDevice();
void CloseSoundDevice();
void SoundPauseDevice(bool pause);
void ListenerApply();
void SoundThreadStart();
bool SoundThreadStop();

// Reverb and occlusion: set-up and shutdown with the context current, the
// voices' 3D sources, the pass's environment update and the frame's rays.
void EfxInit();
void EfxShut();
void EfxRegisterSource(uint32_t source);
void EfxUnregisterSource(uint32_t source);
void EfxSourcePosition(uint32_t source, const Vec& pos);
void EfxEnvironmentUpdate(const Vec& listener, float dt);
void EfxOcclusionRays(const Vec& listener);

inline void SetFlag(_Sound& s, uint32_t f) { s.flags.fetch_or(f, std::memory_order_acq_rel); }

}  // namespace OV
