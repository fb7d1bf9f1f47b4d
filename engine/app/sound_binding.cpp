/*
 * Points the sound hooks of the shared services at the sound system; the shut hook ends sound
 * first, then the stream callbacks it was started with.
 */
#include "engine/app/sound_binding.h"

#include "engine/app/frame_services.h"
#include "engine/sound/sound.h"

namespace OV {

void BindSoundServices() {
  SoundServices& s = Services.sound;
  s.init_stream_callbacks = InitSoundStreamCallbacks;
  s.init = InitSound;
  s.shut = [] {
    ShutSound();
    ShutSoundStreamCallbacks();
  };
  s.update = SoundUpdate;
  s.any_playing = AnySoundPlaying;
  s.volume = [] { return SoundVolume.global(); };
  s.set_volume = [](float v) { SoundVolume.set(v); };
}

}  // namespace OV
