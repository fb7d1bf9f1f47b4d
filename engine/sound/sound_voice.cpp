// OpenAL output: the device and context, the listener, one source with two
// streaming buffers per voiced sound, and the pipeline from a sound's stream to
// buffer data (looping, silence, the data callback, 16-bit conversion and the
// stereo-to-mono downmix of 3D voices).
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/sound/sound_internal.h"

namespace OV {
namespace {

// Both are null while no device is open: a failed alcCreateContext closes Device again, so the two
// are set or null together.
ALCdevice* Device = nullptr;
ALCcontext* Context = nullptr;
LPALCDEVICEPAUSESOFT PauseDevice = nullptr;
LPALCDEVICERESUMESOFT ResumeDevice = nullptr;
// The device the two entry points above were looked up on, so the extension is queried once per
// device and not at each pause.
ALCdevice* PauseLookedUp = nullptr;

constexpr int MaxFrequency = 192000;

}  // namespace

bool OpenSoundDevice() {
  Device = alcOpenDevice(nullptr);
  if (!Device) return false;
  // Asks for two auxiliary sends per source; the zero ends the attribute list.
  const ALCint attrs[] = {ALC_MAX_AUXILIARY_SENDS, 2, 0};
  Context = alcCreateContext(Device, attrs);
  if (!Context) {
    alcCloseDevice(Device);
    Device = nullptr;
    return false;
  }
  alcMakeContextCurrent(Context);
  alDistanceModel(AL_EXPONENT_DISTANCE_CLAMPED);
  EfxInit();
  return true;
}

void CloseSoundDevice() {
  // The order matters: effects go while the context is still current, the context is released
  // before it is destroyed, and a device can only be closed once its contexts are gone.
  EfxShut();
  alcMakeContextCurrent(nullptr);
  if (Context) alcDestroyContext(Context);
  if (Device) alcCloseDevice(Device);
  Context = nullptr;
  Device = nullptr;
  // A device opened later may get the same address, so the lookup is forgotten together with the
  // device it belongs to.
  PauseLookedUp = nullptr;
  PauseDevice = nullptr;
  ResumeDevice = nullptr;
}

void SoundPauseDevice(bool pause) {
  // Where the driver lacks the pause extension both pointers stay null and the call has no effect.
  if (!Device) return;
  if (PauseLookedUp != Device) {
    PauseLookedUp = Device;
    PauseDevice = nullptr;
    ResumeDevice = nullptr;
    if (alcIsExtensionPresent(Device, "ALC_SOFT_pause_device")) {
      PauseDevice = reinterpret_cast<LPALCDEVICEPAUSESOFT>(alcGetProcAddress(Device, "alcDevicePauseSOFT"));
      ResumeDevice = reinterpret_cast<LPALCDEVICERESUMESOFT>(alcGetProcAddress(Device, "alcDeviceResumeSOFT"));
    }
  }
  if (pause && PauseDevice) PauseDevice(Device);
  if (!pause && ResumeDevice) ResumeDevice(Device);
}

// The engine's frame has z ahead of x and y (left-handed); OpenAL's has -z
// ahead (right-handed). Positions, velocities and the listener's orientation
// all cross over the same way, so what lies ahead in the engine is ahead in
// OpenAL and left stays left.
namespace {
Vec ToAl(const Vec& v) { return Vec(v.x, v.y, -v.z); }
}  // namespace

void ListenerApply() {
  // All bits are taken in one exchange before the fields are read, so a bit set from here on stays
  // for the next call.
  uint32_t bits = Listener.changed.exchange(0);
  if (!bits || !Context) return;
  Vec pos = ToAl(Listener.pos), vel = ToAl(Listener.vel), dir = ToAl(Listener.dir), up = ToAl(Listener.up);
  if (bits & 1) alListener3f(AL_POSITION, pos.x, pos.y, pos.z);
  if (bits & 2) alListener3f(AL_VELOCITY, vel.x, vel.y, vel.z);
  if (bits & 4) {
    const float o[6] = {dir.x, dir.y, dir.z, up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, o);
  }
}

// --- Voice ---

bool SoundVoice::create(int freq, int bits, int ch, int samples, bool three_d) {
  // Releases what the voice held before, so a refused format leaves source at 0, which the other
  // methods take as no voice.
  del();
  if (freq < 1 || !Snd().device_active || samples < 1 || ch < 1 || ch > 2 ||
      (bits != 8 && bits != 16 && bits != 24 && bits != 32))
    return false;
  bytes = uint8_t(bits / 8);
  channels = uint8_t(ch);
  block = uint8_t(bytes * channels);
  frequency = uint32_t(freq);
  // Covers both buffers together; FillBuffer puts half into each. 8820 samples of 16-bit stereo
  // make 35280 bytes, which at 44100 Hz is two buffers of 100 ms.
  buffer_bytes = int64_t(block) * samples;
  is3D = three_d;
  if (freq > MaxFrequency) return false;
  alGenBuffers(2, buffer);
  alGenSources(1, &source);
  if (is3D) {
    // Under the exponent model the gain is (distance / reference) to the power -2: a quarter at
    // twice the reference distance, and no rise inside it.
    alSourcef(source, AL_ROLLOFF_FACTOR, 2.0f);
    alSourcef(source, AL_SOURCE_RADIUS, 0.5f);
    EfxRegisterSource(source);
  } else {
    // The source sits at the listener and moves with it; position() and velocity() skip voices
    // that are not 3D.
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
  }
  return true;
}

void SoundVoice::del() {
  if (source) {
    // A buffer still attached to a source cannot be deleted, so the queue is dropped first.
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
  }
  if (Context) {
    if (source && is3D) EfxUnregisterSource(source);
    if (source) alDeleteSources(1, &source);
    for (uint32_t& b : buffer)
      if (b) alDeleteBuffers(1, &b);
  }
  *this = SoundVoice();
}

void SoundVoice::gain(float g) {
  // Stereo is scaled by 1/sqrt(2) per channel, so the two channels together carry the power of one
  // at g: 2 * 0.7071 * 0.7071 = 1.
  if (source) alSourcef(source, AL_GAIN, channels == 2 ? g * 0.70710677f : g);
}
void SoundVoice::pitch(float p) {
  if (source) alSourcef(source, AL_PITCH, p);
}
void SoundVoice::position(const Vec& p) {
  if (!source || !is3D) return;
  Vec a = ToAl(p);
  alSource3f(source, AL_POSITION, a.x, a.y, a.z);
  EfxSourcePosition(source, p);  // occlusion rays stay in the engine's frame
}
void SoundVoice::velocity(const Vec& v) {
  if (!source || !is3D) return;
  Vec a = ToAl(v);
  alSource3f(source, AL_VELOCITY, a.x, a.y, a.z);
}
void SoundVoice::refDistance(float d) {
  // OpenAL refuses a negative reference distance and would keep the old one.
  if (source) alSourcef(source, AL_REFERENCE_DISTANCE, std::max(d, 0.0f));
}
void SoundVoice::play() {
  if (source) alSourcePlay(source);
}
void SoundVoice::pause() {
  if (source) alSourcePause(source);
}
bool SoundVoice::playing() const {
  if (!source) return false;
  ALint state = 0;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}
int SoundVoice::byteOffset() const {
  if (!source) return 0;
  ALint at = 0;
  // OpenAL counts this from the start of the whole queue, not of the current buffer; PlayTime
  // depends on that.
  alGetSourcei(source, AL_BYTE_OFFSET, &at);
  return at;
}

// --- Filling buffers ---

int SoundBufferSamples(int f, int latency_ms) {
  // At 44100 Hz the default is 8820 samples. A latency of 50 ms is raised to 75, giving 3307,
  // rounded up to 3308 so that two equal buffers hold whole samples.
  int64_t n = f / 5;
  if (latency_ms) n = int64_t(f) * std::clamp(latency_ms, 75, 200) / 1000;
  return int((n + 1) & ~int64_t(1));
}

namespace {

// A voice's buffer length in samples: 200 ms, or a caller stream's latency
// clamped to 75..200 ms; even.
int BufferSamples(const _Sound& s) {
  int latency = s.stream.kind() == SOUND_CALLBACK && s.stream.callback() ? s.stream.callback()->latencyMs() : 0;
  return SoundBufferSamples(s.stream.frequency(), latency);
}

// n bytes of the sound's stream from its position: looping, leading silence,
// silence after the end.
void ReadBlock(_Sound& s, uint8_t* dest, int n) {
  SoundStream& st = s.stream;
  // Unsigned 8-bit samples rest at 128, wider signed ones at 0.
  uint8_t silence = st.bytes() == 1 ? 128 : 0;
  int64_t size = st.size();
  bool loop = s.loop.load(std::memory_order_relaxed);  // one choice for the whole block
  int done = 0;
  auto fill_silence = [&](int64_t k) {
    std::memset(dest + done, silence, size_t(k));
    done += int(k);
    // Silence moves the position too, so the play time keeps running through it.
    s.position += k;
  };
  // A looping stream that ends before its stated size starts again; one that
  // yields nothing right after starting again, or whose decoder failed, ends.
  bool restarted = false;
  auto restart = [&] {
    if (!loop || restarted || s.position <= 0 || st.failed()) return false;
    s.position = 0;
    restarted = true;
    return true;
  };
  while (done < n) {
    int rest = n - done;
    // A negative size means the length is unknown: only a read that yields nothing marks the end.
    if (size < 0) {
      if (s.end_count) {
        fill_silence(rest);
        break;
      }
      st.pos(s.position);
      int got = st.read(dest + done, rest);
      if (got < 1) {
        // With end_count set, the next turn of the loop fills the rest of the block with silence.
        if (!restart()) s.end_count = 2;
        continue;
      }
      restarted = false;
      done += got;
      s.position += got;
      continue;
    }
    // The double modulo also brings negative positions into range: with size 1000, -200 becomes
    // 800 and 2300 becomes 300. A looping sound of known size thus has no leading silence.
    if (loop && size > 0 && s.end_count == 0) s.position = ((s.position % size) + size) % size;
    if (s.position < 0 && !s.end_count) {
      // A position of -400 with 1000 bytes to fill gives 400 bytes of silence, then 600 from the
      // start of the stream.
      fill_silence(std::min<int64_t>(rest, -s.position));
      continue;
    }
    if (s.position >= size && !s.end_count) s.end_count = 2;
    if (s.end_count) {
      fill_silence(rest);
      break;
    }
    // Stops at the end of the stream, so a looping block is joined from two reads. A failed seek
    // counts as an empty read.
    int want = int(std::min<int64_t>(size - s.position, rest));
    int got = st.pos(s.position) ? st.read(dest + done, want) : 0;
    if (got < 1) {
      if (!restart()) s.end_count = 2;
      continue;
    }
    restarted = false;
    done += got;
    s.position += got;
  }
  if (loop && size > 0) s.position = ((s.position % size) + size) % size;
}

bool FillBuffer(_Sound& s, int i, int thread_index) {
  // ReadBlock sets end_count to 2 in the block where the sound ends. The next call lowers it to 1
  // and queues a silent block; the one after returns false. By then the last audible buffer has
  // been played, so stopping cuts nothing off.
  if (s.end_count) {
    if (s.end_count-- == 1) return false;
  }
  SoundVoice& v = s.voice;
  SoundStream& st = s.stream;
  bool downmix = v.channels == 1 && st.channels() == 2;
  // Bytes to read in the stream's format. A downmixed stream needs twice the voice's bytes: for a
  // buffer_bytes of 17640, 17640 stereo bytes become 8820 mono bytes, half of it.
  int size = int(downmix ? v.buffer_bytes : v.buffer_bytes / 2);
  auto& buf = Snd().decode_buffers[size_t(thread_index)];  // per thread, on the heap
  if (buf.size() < size_t(size)) buf.resize(size_t(size));
  uint8_t* data = buf.data();
  int64_t at = s.position;
  // 255 marks a sound that has not filled a buffer yet.
  bool first = s.last_buffer == 255;
  ReadBlock(s, data, size);
  s.last_buffer = uint8_t(i);
  if (s.filter_active) {
    float v = std::max(s.lowpass.load(std::memory_order_relaxed), Snd().group_lowpass[s.volume_group]);
    // Still runs when the target is 0 but the last value was not, so the filter is led down to 0
    // before it is switched off.
    if (v != 0 || s.filter_value != 0) {
      // The first block starts at the target value, with no earlier sound to change over from.
      if (first) s.filter_value = v;
      SoundLowpass(data, size, st.bytes(), st.channels(), st.frequency(), s.filter_value, v, s.filter_state);
      s.filter_value = v;
    }
    if (v == 0 && !s.callback.load() && s.filter_value == 0) {
      // cleared, then looked at again: a low-pass or callback set meanwhile
      // (value first, then the flag) is never lost
      s.filter_active = false;
      if (std::max(s.lowpass.load(), Snd().group_lowpass[s.volume_group]) != 0 || s.callback.load())
        s.filter_active = true;
    }
    if (SoundDataCallback* cb = s.callback.load()) cb->data(data, size, st, at);
  }
  int bytes = st.bytes();
  if (bytes > 2) {  // keep the upper 16 bits
    int n = size / bytes;
    for (int k = 0; k < n; k++) std::memcpy(data + 2 * k, data + k * bytes + bytes - 2, 2);
    size = n * 2;
  }
  if (downmix) {
    if (bytes == 1) {
      for (int k = 0; k < size / 2; k++) data[k] = uint8_t((data[2 * k] + data[2 * k + 1]) >> 1);
      size /= 2;
    } else {
      auto* p = reinterpret_cast<int16_t*>(data);
      // The sum is taken as int, since two loud samples would overflow 16 bits.
      for (int k = 0; k < size / 4; k++) p[k] = int16_t((int(p[2 * k]) + p[2 * k + 1]) / 2);
      size /= 2;
    }
  }
  ALenum format = bytes == 1 ? (v.channels == 2 ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8)
                             : (v.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16);
  // OpenAL refuses new data for a queued buffer; this one is either fresh or was just unqueued by
  // Refill. The data is copied, so the thread's decode buffer is free again.
  alBufferData(v.buffer[i], format, data, size, ALsizei(v.frequency));
  alSourceQueueBuffers(v.source, 1, &v.buffer[i]);
  return true;
}

bool Refill(_Sound& s, int thread_index) {
  ALint processed = 0;
  alGetSourcei(s.voice.source, AL_BUFFERS_PROCESSED, &processed);
  for (; processed > 0; processed--) {
    ALuint b = 0;
    alSourceUnqueueBuffers(s.voice.source, 1, &b);
    int i = b == s.voice.buffer[0] ? 0 : b == s.voice.buffer[1] ? 1 : -1;
    if (i < 0 || !FillBuffer(s, i, thread_index)) return false;
  }
  // A source whose queue ran dry has stopped, and queueing more buffers does not start it again.
  if (!s.voice.playing()) s.voice.play();  // an underrun
  return true;
}

float PlayTime(_Sound& s) {
  int b = s.stream.block();
  int f = s.stream.frequency();
  if (!b || !f) return 0;
  // The position lies behind everything queued. Subtracting the part of the queue not yet played,
  // scaled from voice blocks to stream blocks, gives what is heard now.
  int64_t p = s.position;
  if (s.last_buffer != 255)
    p = s.position + (int64_t(s.voice.byteOffset()) - s.voice.buffer_bytes) * b / std::max<int>(s.voice.block, 1);
  int64_t size = s.stream.size();
  // Just after a loop the queue still holds the end of the stream: with size 1000, position 100
  // and 300 bytes unplayed, -200 wraps to 800.
  if (s.loop && size >= 0) p = size ? ((p % size) + size) % size : 0;
  return float(double(p) / (double(f) * b));
}

}  // namespace

void SoundVoiceUpdate(_Sound& s, int thread_index) {
  // The first update opens the stream and creates the voice; later ones apply changes and refill.
  // Calls that run at the same time need different thread indexes, as each index owns one decode
  // buffer.
  if (!s.voice.source) {
    if (!s.openStream()) return s.stop();
    SoundStream& st = s.stream;
    // OpenAL places only mono sources in space, so a 3D sound gets one channel and FillBuffer
    // mixes stereo down.
    if (!s.voice.create(st.frequency(), st.bytes() * 8, s.is3D ? 1 : st.channels(), BufferSamples(s), s.is3D))
      return s.stop();
    // A new source has OpenAL's defaults, so every property is applied below, and the start time
    // becomes a position before the first buffer is filled.
    SetFlag(s, SF_POS | SF_VEL | SF_RANGE | SF_VOLUME | SF_SPEED | SF_TIME);
  }
  float before = s.time.load(std::memory_order_relaxed);
  uint32_t taken = 0;
  if (s.flags.load() & SF_CHANGES) {
    // Only the change bits are cleared, and before the values are read, so a later change is taken
    // up by the next update.
    taken = s.flags.fetch_and(~uint32_t(SF_CHANGES)) & SF_CHANGES;
    if (taken & SF_VOLUME) s.voice.gain(SoundGain(s));
    if (taken & SF_POS) s.voice.position(s.pos);
    if (taken & SF_VEL) s.voice.velocity(s.vel);
    if (taken & SF_RANGE) s.voice.refDistance(s.effective_range);
    if (taken & SF_SPEED) s.voice.pitch(std::clamp(s.effective_speed.load(), 0.0f, 2.0f));
    if (taken & SF_TIME) {
      int b = s.stream.block();
      int64_t old = s.position;
      // Rounded down to a whole block, as a position inside one would swap bytes or channels.
      s.position = b ? int64_t(std::llround(double(b) * s.stream.frequency() * s.time.load())) / b * b : 0;
      int64_t size = s.stream.size();
      // A jump from behind the end back into the sound cancels the ending that was under way.
      if (s.end_count && size >= 0 && old >= size && s.position < size) s.end_count = 0;
    }
  }
  if (s.started) {
    if (!Refill(s, thread_index)) return s.stop();
    // The exchange fails if another thread set the time since it was read into before, so a
    // requested jump is not overwritten by the play time.
    if (!(taken & (SF_TIME | SF_TIME_WRITING))) s.time.compare_exchange_strong(before, PlayTime(s));
  } else {
    // Both buffers are filled before playing starts. A sound that ends within the first still gets
    // through, as the second is then silence.
    if (FillBuffer(s, 0, thread_index) && FillBuffer(s, 1, thread_index)) {
      s.started = true;
      s.voice.play();
    } else {
      s.stop();
    }
  }
}

}  // namespace OV
