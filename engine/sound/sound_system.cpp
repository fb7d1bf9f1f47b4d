// The sound table, the caller's handle and one-shot sounds, and the sound
// thread's passes: fades, priorities, the choice of the voiced sounds, virtual
// time for the others, and the voice updates.
#include <algorithm>
#include <cmath>

#include "engine/base/env.h"
#include "engine/file/log.h"
#include "engine/misc/cpu.h"
#include "engine/misc/thread.h"
#include "engine/misc/thread_pool.h"
#include "engine/misc/thread_event.h"
#include "engine/misc/time.h"
#include "engine/sound/music.h"
#include "engine/sound/sound_internal.h"

namespace OV {

// Keeps a table of sounds and plays the highest ranked of them through a limited number of voices.
// Callers work through Sound handles, which write atomic fields and raise flags; the sound thread
// picks these up in its passes, about every 25 ms or sooner when signalled. sound_lock guards the
// table and stream_lock the swapping and closing of streams, while deletion is left to the sound
// thread as long as it runs. InitSound comes before any create, and ShutSound stops the thread
// before the device closes.
SoundVolumeClass SoundVolume;
ListenerClass Listener;
SoundSettingsClass SoundSettings;

SoundState& Snd() {
  static SoundState* state = new SoundState;  // outlives a sound thread left running at exit
  return *state;
}

namespace {

float Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The frame clock's speed applies to groups 0 and 3 only.
float EffectiveSpeed(float speed, int group) {
  return group == 0 || group == 3 ? speed * float(Time.speed) : speed;
}

// Writes t only if the time is still the one read earlier, so a seek the owner makes in between
// wins.
void CasTime(_Sound& s, float expected, float t) {
  s.time.compare_exchange_strong(expected, t, std::memory_order_relaxed);
}

// The fields are set before the push, because the sound thread can see the sound once it's in the
// table.
_Sound* NewSound(const Str& name, SoundCallback* stream, bool is3D, int group) {
  auto* s = new _Sound;
  s->name = name;
  if (stream) s->stream.open(stream);  // owned now; a refused format leaves kind 0
  s->is3D = is3D;
  s->volume_group = uint8_t(std::clamp(group, 0, 4));
  s->effective_speed = EffectiveSpeed(1, s->volume_group);
  s->effective_range = Listener.range_scale;
  s->filter_active = Snd().group_lowpass[s->volume_group] != 0;
  RecursiveLockGuard guard(Snd().sound_lock);
  Snd().table.push_back(s);
  return s;
}

}  // namespace

_Sound::~_Sound() {
  voice.del();
  stream.close();
}

// Ends the sound: the fields go back to their defaults but stopped stays true, so a pass no longer
// advances its time and a stream not yet loaded stays unopened. The _Sound itself stays in the
// table until its handle lets go; a one-shot has no handle, so it flags itself for removal at the
// end.
void _Sound::stop() {
  stopped = true;
  voice.del();
  {
    RecursiveLockGuard guard(Snd().stream_lock);
    stream.close();
  }
  playing = started = is3D = false;
  loop = false;
  filter_active = false;
  last_buffer = 255;
  end_count = 0;
  volume_group = 0;
  fade_curve = 0;
  position = 0;
  callback = nullptr;
  volume = speed = effective_speed = range = effective_range = fade = 1;
  time = fade_speed = lowpass = 0;
  priority = -1;
  pos = Vec(0);
  vel = Vec(0);
  filter_value = 0;
  std::fill(std::begin(filter_state), std::end(filter_state), 0.0f);
  if (flags.load() & SF_AUTO_REMOVE) SetFlag(*this, SF_REMOVE);
}

// Opens the file into a local stream without stream_lock, as that can be slow, then swaps it in
// only if another thread hasn't loaded one meanwhile; the loser's copy closes on return. A failed
// open also sets loaded, so the file is tried once.
bool _Sound::openStream() {
  if (loaded) return true;
  if (stopped) return false;
  if (!name.is()) {
    RecursiveLockGuard guard(Snd().stream_lock);
    loaded = true;  // the caller's stream was opened at creation
    return stream.kind() != SOUND_NONE;
  }
  SoundStream fresh;
  fresh.seek_preroll = 4;
  fresh.open(name);
  RecursiveLockGuard guard(Snd().stream_lock);
  if (!loaded) {
    stream.swap(fresh);
    loaded = true;
  }
  return stream.kind() != SOUND_NONE;
}

float _Sound::length() {
  openStream();
  RecursiveLockGuard guard(Snd().stream_lock);  // stop() may close it on the sound thread
  return stream.length();
}

// --- Handle ---

Sound& Sound::create(const Str& name, SoundCallback* stream, bool is3D, int group) {
  del();
  // The call takes ownership of stream, so it is deleted when no sound is made.
  if (Snd().created && (name.is() || stream))
    sound_ = NewSound(name, stream, is3D, group);
  else
    delete stream;
  return *this;
}

Sound& Sound::create(const Str& name, bool loop, float volume, int group) {
  if (!name.is()) return del();
  create(name, nullptr, false, group);
  if (sound_) {
    sound_->loop = loop;
    this->volume(volume);
  }
  return *this;
}

// Just flags the sound; a pass deletes it, so the pointer mustn't be used afterwards. Once created
// is false the table may be freed, which is why the handle's methods test created before touching
// sound_.
Sound& Sound::del() {
  if (sound_ && Snd().created) SetFlag(*sound_, SF_REMOVE);
  sound_ = nullptr;
  return *this;
}

Sound& Sound::play() {
  if (sound_ && Snd().created) sound_->playing = true;
  return *this;
}
bool Sound::playing() const { return sound_ && Snd().created && sound_->playing; }
float Sound::length() { return sound_ && Snd().created ? sound_->length() : 0; }
float Sound::time() const { return sound_ && Snd().created ? sound_->time.load(std::memory_order_relaxed) : 0; }
float Sound::timeLeft() { return length() - time(); }
float Sound::volume() const { return sound_ && Snd().created ? sound_->volume.load() : 0; }
float Sound::fade() const { return sound_ && Snd().created ? sound_->fade.load() : 0; }

Sound& Sound::time(float t) {
  if (!sound_ || !Snd().created || sound_->time.load() == t) return *this;
  // Raised before the store so a pass that sees it doesn't overwrite the new time with its own.
  // SF_TIME follows the store, so whoever sees it also sees the new time.
  SetFlag(*sound_, SF_TIME_WRITING);
  sound_->time.store(t, std::memory_order_relaxed);
  SetFlag(*sound_, SF_TIME);
  return *this;
}

Sound& Sound::volume(float v) {
  if (!sound_ || !Snd().created) return *this;
  v = Clamp01(v);
  if (sound_->volume.exchange(v) != v) SetFlag(*sound_, SF_VOLUME);
  return *this;
}

Sound& Sound::speed(float s) {
  if (!sound_ || !Snd().created) return *this;
  s = std::max(s, 0.0f);
  sound_->speed = s;
  sound_->effective_speed = EffectiveSpeed(s, sound_->volume_group);
  SetFlag(*sound_, SF_SPEED);
  return *this;
}

Sound& Sound::loop(bool on) {
  if (sound_ && Snd().created) sound_->loop = on;
  return *this;
}

Sound& Sound::pos(const Vec& p) {
  if (sound_ && Snd().created) {
    sound_->pos = p;
    SetFlag(*sound_, SF_POS);
  }
  return *this;
}

Sound& Sound::range(float r) {
  if (sound_ && Snd().created) {
    sound_->range = r;
    sound_->effective_range = r * Listener.range_scale;
    SetFlag(*sound_, SF_RANGE);
  }
  return *this;
}

Sound& Sound::lowpass(float v) {
  if (sound_ && Snd().created) {
    sound_->lowpass = Clamp01(v);
    if (v > 0) sound_->filter_active = true;
  }
  return *this;
}

Sound& Sound::callback(SoundDataCallback* cb) {
  if (!sound_ || !Snd().created) return *this;
  sound_->callback = cb;
  sound_->filter_active = true;  // the voice clears it again when nothing is left to filter or report
  return *this;
}

Sound& Sound::fadeCurve(uint8_t curve) {
  if (sound_ && Snd().created) sound_->fade_curve = curve;
  return *this;
}

Sound& Sound::fadeIn(float seconds) {
  if (!sound_ || !Snd().created) return *this;
  // The fade changes by 1 / seconds each second: 2 s gives 0.5, or 0.0125 in a 25 ms pass.
  // Anything up to 0.01 s jumps straight to full.
  if (seconds > 0.01f) {
    sound_->fade = 0;
    sound_->fade_speed = 1 / seconds;
  } else {
    sound_->fade = 1;
    SetFlag(*sound_, SF_VOLUME);
  }
  return *this;
}

// The rate is that of a full 0 to 1 fade, so from 0.5 a 2 s fade takes 1 s.
Sound& Sound::fadeInFromCurrent(float seconds) {
  if (!sound_ || !Snd().created) return *this;
  if (seconds > 0.01f) {
    sound_->fade_speed = 1 / seconds;
  } else {
    sound_->fade = 1;
    SetFlag(*sound_, SF_VOLUME);
  }
  return *this;
}

Sound& Sound::fadeOut(float seconds) {
  if (!sound_ || !Snd().created) return *this;
  if (seconds > 0.01f) {
    sound_->fade_speed = -1 / seconds;
  } else {
    // The negative speed makes the next pass compute a fade below 0, which is what stops the
    // sound; fade 0 alone would leave it running.
    sound_->fade = 0;
    sound_->fade_speed = -1;
  }
  return *this;
}

void SoundPlay(const Str& name, SoundCallback* stream, int group, float volume, float speed, float lowpass) {
  if (!Snd().device_active || (!name.is() && !stream)) {
    delete stream;
    return;
  }
  _Sound* s = NewSound(name, stream, false, group);
  SetFlag(*s, SF_AUTO_REMOVE);
  s->volume = Clamp01(volume);
  s->speed = std::max(speed, 0.0f);
  s->effective_speed = EffectiveSpeed(s->speed, s->volume_group);
  s->lowpass = Clamp01(lowpass);
  if (s->lowpass > 0) s->filter_active = true;
  // Set last: the sound is already in the table, and a pass could otherwise voice it with default
  // settings.
  s->playing = true;
}

void SoundPlay(const UID& id, int group, float volume, float speed, float lowpass) {
  if (!id.valid()) return;
  SoundPlay(id.asText(), nullptr, group, volume, speed, lowpass);
}

void SoundVolumeClass::set(float overall) {
  overall = Clamp01(overall);
  if (overall == overall_.load()) return;
  RecursiveLockGuard guard(Snd().sound_lock);
  overall_ = overall;
  for (_Sound* s : Snd().table) SetFlag(*s, SF_VOLUME);
}

float SoundGain(const _Sound& s) {
  float g = SoundVolume.group[s.volume_group] * s.volume.load(std::memory_order_relaxed) * SoundVolume.global();
  float fade = s.fade.load(std::memory_order_relaxed);
  uint8_t curve = s.fade_curve.load(std::memory_order_relaxed);
  // Curve 1 takes the square root, so a fade of 0.25 gives 0.5; with other values the fade doesn't
  // change the gain.
  if (curve == 0) g *= fade;
  else if (curve == 1) g *= std::sqrt(std::max(fade, 0.0f));
  return g;
}

bool AnySoundPlaying() { return Snd().voiced_count.load() > 0; }
int SoundVoiced() { return Snd().voiced_count.load(); }
bool SoundDeviceActive() { return Snd().device_active; }

// --- The sound thread ---

namespace {

Thread* SoundThread = nullptr;
ThreadEvent* SoundEvent = nullptr;
double LastPass = 0;
Threads* SoundPool = nullptr;  // "OV.Sound #": the threads besides the sound thread
int SoundPoolWorkers = 0;

struct VoiceRun {
  std::vector<_Sound*>* voiced;
  Thread* thread;
};
void UpdateVoice(int index, void* user, int thread_index) {
  auto* run = static_cast<VoiceRun*>(user);
  if (run->thread->stopRequested()) return;  // a stop waits for the voices under way only
  SoundVoiceUpdate(*(*run->voiced)[size_t(index)], thread_index);
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// One round over the table. Under sound_lock it advances fades, drops flagged sounds, ranks the
// rest and picks the top ones for voices, while the others lose theirs or move on in time. The
// voice updates then run outside the lock, spread over the pool.
void Pass(Thread& thread) {
  SoundState& st = Snd();
  MusicUpdate();
  double now = Now();
  float dt = float(now - LastPass);
  LastPass = now;
  EfxEnvironmentUpdate(Listener.pos, dt);
  float min_priority = SoundSettings.min_priority;
  std::vector<_Sound*>& voiced = st.voiced;  // kept between passes: a steady pass allocates nothing
  static std::vector<_Sound*> unvoiced;      // playing on virtual time: their ends are checked after the lock
  {
    RecursiveLockGuard guard(st.sound_lock);
    voiced.clear();
    auto& table = st.table;
    // Backwards, so erasing entry i leaves the entries still to visit in place.
    for (size_t i = table.size(); i-- > 0;) {
      _Sound& s = *table[i];
      if (float fs = s.fade_speed.load(std::memory_order_relaxed); fs != 0) {
        float f = s.fade.load(std::memory_order_relaxed) + dt * fs;
        if (f > 1) {
          f = 1;
          s.fade_speed = 0;
        }
        s.fade = std::max(f, 0.0f);
        // Strictly below 0: a fade that lands on 0 exactly stops in the next pass. For a one-shot,
        // stop() raises SF_REMOVE, which the test below then sees.
        if (f < 0) s.stop();
        SetFlag(s, SF_VOLUME);
      }
      if (!(s.flags.load() & SF_REMOVE)) {
        if (s.playing) {
          float p = s.volume.load(std::memory_order_relaxed);
          float range = s.effective_range.load(std::memory_order_relaxed);
          if (s.is3D) {
            float d2 = Dist2(s.pos, Listener.pos);
            // Inverse square beyond the range: range 10 at distance 20 leaves 100 / 400, a quarter
            // of the volume.
            if (d2 > range * range) p = p * range * range / d2;
          }
          p += st.group_priority[s.volume_group];
          // A head start for sounds that have a voice, so near-equal ones don't trade it every
          // pass. With min_priority 0.1, one at 0.5 counts as 0.55.
          if (s.started) p += min_priority / 2;
          s.priority = p;
        } else {
          s.priority = -1;
        }
      }
      if (s.flags.load() & SF_REMOVE) {
        delete &s;
        table.erase(table.begin() + long(i));
      }
    }
    std::sort(table.begin(), table.end(), [](_Sound* a, _Sound* b) { return a->priority > b->priority; });
    size_t n = 0;
    // Without a device n stays 0 and no sound gets a voice. The sort lets the loop stop at the
    // first priority that is too low.
    if (st.device_active)
      for (size_t most = size_t(std::max(SoundSettings.max_voices.load(), 0));
           n < table.size() && n < most && table[n]->priority > min_priority; n++)
        voiced.push_back(table[n]);
    for (size_t i = n; i < table.size(); i++) {
      if (thread.stopRequested()) break;
      _Sound& s = *table[i];
      if (s.stopped) continue;
      if (s.started) {  // loses its voice and keeps its time
        // Skipped while a seek is pending, so the owner's time stands.
        if (!(s.flags.load() & (SF_TIME | SF_TIME_WRITING))) {
          float before = s.time.load(std::memory_order_relaxed);
          if (s.voice.source && s.stream.block() && s.stream.frequency()) {
            // What is heard lags what was decoded by the unplayed part of the buffers, converted
            // from voice to stream bytes. With equal blocks, position 100000, buffers of 38400 and
            // offset 8400 give 100000 - 30000 = 70000.
            int64_t p = s.position + (int64_t(s.voice.byteOffset()) - s.voice.buffer_bytes) * s.stream.block() /
                                         std::max<int>(s.voice.block, 1);
            int64_t size = s.stream.size();
            // Just after a wrap p can be negative: -20000 in 100000 bytes becomes 80000.
            if (s.loop && size > 0) p = ((p % size) + size) % size;
            CasTime(s, before, float(double(p) / (double(s.stream.frequency()) * s.stream.block())));
          }
        }
        s.started = false;
        s.last_buffer = 255;
        s.voice.del();
      } else if (s.playing && !s.loop) {
        float before = s.time.load(std::memory_order_relaxed);
        float t = before + s.effective_speed.load(std::memory_order_relaxed) * dt;
        CasTime(s, before, t);
        unvoiced.push_back(&s);
      }
    }
  }
  // Their lengths outside the lock: opening a long stream takes a while, and
  // the owner's calls wait on the lock. Only this thread deletes sounds.
  for (_Sound* s : unvoiced)
    if (s->time.load(std::memory_order_relaxed) >= s->length()) s->stop();
  unvoiced.clear();
  st.voiced_count = int(voiced.size());
  if (voiced.empty()) return;
  ListenerApply();
  int threads = std::clamp(SoundSettings.threads.load(), 1, std::max(CPU.cores, 1));
  // The sound thread works too, so 4 threads mean 3 workers; the pool is rebuilt only when the
  // number changes.
  if (threads - 1 != SoundPoolWorkers) {
    if (SoundPool) SoundPool->del();
    SoundPoolWorkers = threads - 1;
    if (SoundPoolWorkers) {
      if (!SoundPool) SoundPool = new Threads;
      SoundPool->create(false, SoundPoolWorkers, 3, "OV.Sound #");
    }
  }
  int indexes = SoundPoolWorkers ? SoundPool->workers() + 1 : 1;  // the caller's index is the worker count
  // Grown before the voice updates start, since a resize could move the buffers other threads are
  // using.
  if (st.decode_buffers.size() < size_t(indexes)) st.decode_buffers.resize(size_t(indexes));
  VoiceRun run{&voiced, &thread};
  if (SoundPoolWorkers) SoundPool->processIndexes(int(voiced.size()), UpdateVoice, &run);
  else
    for (int i = 0; i < int(voiced.size()); i++) UpdateVoice(i, &run, 0);
}

// Follows the pause request: pauses the voices and the device, waits while
// the request stays, and resumes without counting the pause as time passed.
void FollowPause(Thread& thread) {
  SoundState& st = Snd();
  for (uint32_t word; (word = st.pause_word.load()) != 0 && !thread.stopRequested();) {
    bool request = word & PauseRequest, paused = word & Paused;
    if (request && !paused) {
      for (_Sound* s : st.voiced) s->voice.pause();
      SoundPauseDevice(true);
      st.pause_word.fetch_or(Paused);
    } else if (!request && paused) {
      SoundPauseDevice(false);
      for (_Sound* s : st.voiced) s->voice.play();
      st.pause_word.fetch_and(~uint32_t(Paused));
      LastPass = Now();
    }
    // Read afresh: a new request made during the resume must pause again here, not run a pass
    // first.
    if (!(st.pause_word.load() & PauseRequest)) break;
    SoundEvent->wait(-1);
  }
}

bool SoundThreadFunc(Thread& thread) {
  SoundEvent->wait(25);
  if (thread.stopRequested()) return false;
  FollowPause(thread);
  if (thread.stopRequested()) return false;
  Pass(thread);
  return true;
}

}  // namespace

void SoundThreadStart() {
  Snd().group_priority[1] = 1.0f;
  LastPass = Now();
  if (!SoundEvent) SoundEvent = new ThreadEvent(true);
  SoundThread = new Thread;
  SoundThread->create(SoundThreadFunc, nullptr, 3, false, "OV.Sound");
}

// Waits up to 2 s; past that the thread is left running with the table and the
// device it uses, rather than freeing them under it.
bool SoundThreadStop() {
  if (!SoundThread) return true;
  SoundThread->stop();
  // A paused thread waits without limit; dropping the request and signalling lets it leave
  // FollowPause and see the stop.
  Snd().pause_word.fetch_and(~uint32_t(PauseRequest));
  SoundEvent->signal();
  SoundEvent->signal();
  if (!SoundThread->wait(2000)) {
    LogLine("[Snd] sound thread did not stop in 2 s: device and sounds left in place");
    SoundThread = nullptr;  // leaked on purpose
    return false;
  }
  delete SoundThread;
  SoundThread = nullptr;
  if (SoundPool) SoundPool->del();
  SoundPoolWorkers = 0;
  SoundState& st = Snd();
  st.pause_word = 0;
  st.decode_buffers.clear();
  RecursiveLockGuard guard(st.sound_lock);
  RecursiveLockGuard device(st.device_lock);
  st.voiced.clear();
  st.voiced_count = 0;
  // Each voice frees its source here, so this must come before CloseSoundDevice.
  for (_Sound* s : st.table) delete s;
  st.table.clear();
  return true;
}

// Records the wish and wakes the sound thread, which does the pausing, so SoundPaused() turns true
// some time later.
void SoundPause(bool pause) {
  if (pause) Snd().pause_word.fetch_or(PauseRequest);
  else Snd().pause_word.fetch_and(~uint32_t(PauseRequest));
  if (SoundEvent) SoundEvent->signal();
}

bool SoundPaused() { return Snd().pause_word.load() & Paused; }

void SoundUpdate() {
  if (!Snd().created) return;
  EfxOcclusionRays(Listener.pos);
  if (SoundEvent) SoundEvent->signal();
}

void InitSound() {
  SoundState& st = Snd();
  if (st.created) return;
  if (EnvGet("OV_LOG_INIT")) LogLine("InitSound");
  {
    RecursiveLockGuard guard(st.device_lock);
    // Set whether or not a device opens; without one, handles still work while one-shots are
    // refused.
    st.created = true;
    st.device_active = OpenSoundDevice();
  }
  SoundThreadStart();
}

void ShutSound() {
  SoundState& st = Snd();
  if (!st.created) return;
  bool was_active = st.device_active;
  // Both are cleared before the stop, so handles and SoundPlay no longer reach for sounds that are
  // about to be freed.
  st.device_active = false;
  st.created = false;
  if (!SoundThreadStop()) return;
  MusicShut();
  RecursiveLockGuard guard(st.device_lock);
  if (was_active) CloseSoundDevice();
}

}  // namespace OV
