// Music players: each plays one song at a time through a Sound handle,
// cross-fades to the next song near the end of the current one, remembers
// where every song was left, and picks the next song from its history, a
// caller's song picker or a playlist (in order or shuffled). Music plays in
// volume group 1, Ambient in group 2; both share one song table. The sound
// thread runs their update at the start of every pass; nothing sets their
// playlists, so they stay silent until a caller does.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/base/str.h"
#include "engine/math/random.h"
#include "engine/misc/lock.h"
#include "engine/misc/uid.h"
#include "engine/sound/sound.h"

namespace OV {

struct Song {
  Str name;
  float time = 0;  // where a player last switched away from it
};

// The song table's index of a name, compared as a path without regard to
// case; a new song when none matches; -1 for an empty name.
int SongFind(const Str& name);
Song SongGet(int index);  // a copy, empty for an invalid index
int SongCount();

struct Playlist {
  int32_t current = -1;     // index into songs of the song played last
  std::vector<int> songs;   // song table indexes
  // The next song's table index: in order, or at random without repeating
  // the current one (16 draws at most); -1 when empty.
  int next(bool shuffle, Random& random);
};

class MusicPlayer {
 public:
  explicit MusicPlayer(uint8_t volume_group) : volume_group(volume_group) { random.randomize(); }

  void play(int song);      // an invalid index stops the music
  void play(const UID& id); // by its text as the song name; zero stops
  void next();
  void update();  // the sound thread: the next song when the current one nears its end
  void shut();

  // Set by callers before play; the song lock guards them once playing.
  bool shuffle = true;
  uint8_t fade_curve = 1;     // square root
  float fade_in = 0.5f;
  float fade_out = 3.0f;      // also the time left at which the next song starts
  float min_remaining = 10;   // a song resumes from its stored time only with this much left
  UID (*song_picker)(const UID& after) = nullptr;
  int32_t previous = -1;      // the song fading out
  int32_t current = -1;       // the song playing
  int32_t history_limit = 0;  // 0: no history
  int32_t history_pos = 0;
  Sound fading, sound;
  uint8_t volume_group;
  Playlist* playlist = nullptr;
  SoundDataCallback* callback = nullptr;
  Random random;
  std::vector<int> history;

 private:
  void keepTime(const Sound& s, int song);
  void start(int song, float time);
  void remember(int song);
  void playPicked(const UID& id);
};

extern MusicPlayer Music, Ambient;

// Guards the song table, the players and the playlists they read: hold it to
// change a playing player or its playlist from another thread.
RecursiveLock& SongLock();

void MusicUpdate();  // both players; the sound thread's pass
void MusicShut();    // from ShutSound: both players released, the song table emptied

}  // namespace OV
