// The song table and the music players' play, next, update and history.
#include "engine/sound/music.h"

#include <algorithm>
#include <deque>

#include "engine/base/text.h"
#include "engine/misc/lock.h"

namespace OV {

// Runs two players over one song table. A play request moves the current sound into the fading
// slot, stores where the song was left and starts the new one in the sound slot; previous and
// current are the song indexes of those slots and must move with them. update calls next when the
// current song nears its end, and next consults the history, then the picker, then the playlist.
// One recursive lock guards it all, so these methods can call each other while holding it.
MusicPlayer Music(1), Ambient(2);

namespace {

struct SongTable {
  std::deque<Song> songs;  // elements keep their address
  RecursiveLock lock;
};
// Never deleted, so no destructor at program exit can take the table from a thread still using it.
SongTable& Songs() {
  static SongTable* table = new SongTable;  // used by the sound thread until ShutSound
  return *table;
}

// The caller holds the song lock, or the size could change under the test.
bool Valid(int i) { return i >= 0 && size_t(i) < Songs().songs.size(); }

}  // namespace

RecursiveLock& SongLock() { return Songs().lock; }

int SongFind(const Str& name) {
  if (!name.is()) return -1;
  SongTable& t = Songs();
  RecursiveLockGuard guard(t.lock);
  for (size_t i = 0; i < t.songs.size(); i++)
    if (PathCompare(t.songs[i].name.text(), name.text()) == 0) return int(i);
  // Songs are only appended until MusicShut, so an index handed out stays good until then.
  t.songs.push_back(Song{name, 0});
  return int(t.songs.size()) - 1;
}

Song SongGet(int index) {
  RecursiveLockGuard guard(Songs().lock);
  return Valid(index) ? Songs().songs[size_t(index)] : Song{};
}

int SongCount() {
  RecursiveLockGuard guard(Songs().lock);
  return int(Songs().songs.size());
}

// current is a position in the list, while the result is a song table index. With songs {7, 4, 9}
// and current 2, in order, current becomes 0 and 7 is returned.
int Playlist::next(bool shuffle, Random& random) {
  RecursiveLockGuard guard(Songs().lock);
  int n = int(songs.size());
  if (n == 0) {
    current = -1;
    return -1;
  }
  // Handled apart because redrawing could never get away from a single song.
  if (n == 1) {
    current = 0;
  } else if (shuffle) {
    int r = int(random(uint32_t(n)));
    for (int draws = 1; draws < 16 && r == current; draws++) r = int(random(uint32_t(n)));
    current = r;
  } else {
    current = current + 1 >= n ? 0 : current + 1;
  }
  return songs[size_t(current)];
}

void MusicPlayer::keepTime(const Sound& s, int song) {
  // A sound that has stopped leaves the stored time alone.
  if (s.playing() && Valid(song)) Songs().songs[size_t(song)].time = s.time();
}

// A new current sound for the song, fading in from silence.
void MusicPlayer::start(int song, float time) {
  sound.create(Songs().songs[size_t(song)].name, false, 1, volume_group);
  sound.fadeCurve(fade_curve).fadeIn(fade_in).callback(callback).time(time).play();
  current = song;
}

void MusicPlayer::play(int i) {
  RecursiveLockGuard guard(Songs().lock);
  if (!Valid(i)) {
    // Stopping fades both sounds out instead of cutting them; current = -1 then keeps update from
    // starting another song.
    if (fading.playing()) {
      keepTime(fading, previous);
      fading.fadeOut(fade_out);
    }
    if (sound.playing()) {
      keepTime(sound, current);
      sound.fadeOut(fade_out);
    }
    current = -1;
    return;
  }
  // the old current becomes the fading sound; the one fading before is let go
  auto hand_over = [&] {
    // The time must be read before the sound is deleted. With previous 2 and current 5, song 2's
    // time is stored and its sound released, then previous becomes 5 and current -1, ready for
    // start.
    keepTime(fading, previous);
    fading.del();
    previous = -1;
    fading.swap(sound);
    std::swap(previous, current);
    keepTime(fading, previous);
    fading.fadeOut(fade_out).callback(nullptr);
  };
  if (i == current && sound.playing()) {
    if (sound.timeLeft() >= min_remaining) {
      sound.fadeInFromCurrent(fade_in);  // undoes a fade-out in progress
    } else {
      // Too near its end to go on, the song fades out while a second copy starts from the
      // beginning.
      hand_over();
      start(i, 0);
    }
  } else if (i == previous && fading.playing()) {  // back to the song fading out
    fading.swap(sound);
    std::swap(previous, current);
    keepTime(fading, previous);
    fading.fadeOut(fade_out).callback(nullptr);
    sound.fadeInFromCurrent(fade_in);
    if (sound.timeLeft() < min_remaining) sound.time(0);
    // The callback was cleared when this sound began to fade, so it is given back.
    sound.callback(callback);
  } else {
    hand_over();
    const Song& song = Songs().songs[size_t(i)];
    float at = song.time;
    start(i, 0);
    // The length is known only once the sound exists, hence the seek after starting. With
    // min_remaining 10, a 180 s song left at 100 resumes there, but one left at 172 starts over.
    if (sound.length() - at >= min_remaining) sound.time(at);
  }
  remember(i);
}

// history_pos is one past the playing song's entry. Replaying that entry changes nothing, and
// playing the one ahead just steps forward. A full history loses its oldest entry when the
// position is past the middle, else its newest. With limit 3, {1, 2, 3} and position 3, song 4
// gives {2, 3, 4}, position still 3.
void MusicPlayer::remember(int i) {
  if (history_limit <= 0) return;
  int size = int(history.size());
  if (history_pos > 0 && history_pos <= size && history[size_t(history_pos - 1)] == i) return;
  if (history_pos < size && history[size_t(history_pos)] == i) {
    history_pos++;
    return;
  }
  if (size >= history_limit) {
    if (history_pos > size / 2) {
      history.erase(history.begin());
      history_pos--;
    } else {
      history.pop_back();
    }
  }
  history_pos = std::clamp(history_pos, 0, int(history.size()));
  history.insert(history.begin() + history_pos, i);
  history_pos++;
}

void MusicPlayer::play(const UID& id) {
  if (!id.valid()) return play(-1);
  play(SongFind(id.asText()));
}

void MusicPlayer::playPicked(const UID& id) {
  if (id.valid()) play(SongFind(id.asText()));
  else play(-1);
}

void MusicPlayer::next() {
  RecursiveLockGuard guard(Songs().lock);
  if (history_pos >= 0 && size_t(history_pos) < history.size()) {
    int song = history[size_t(history_pos)];
    // With a picker, the history entry is not played itself but passed as the song to follow; a
    // name that is no UID passes as zero.
    if (!song_picker) return play(song);
    UID id;
    if (!Valid(song) || !id.parseText(Songs().songs[size_t(song)].name.text())) id.zero();
    return playPicked(song_picker(id));
  }
  if (song_picker) return playPicked(song_picker(UIDZero));
  play(playlist ? playlist->next(shuffle, random) : -1);
}

void MusicPlayer::update() {
  RecursiveLockGuard guard(Songs().lock);
  // Starting while fade_out seconds remain lets the old song fade under the new one.
  if (Valid(current) && sound.timeLeft() <= fade_out) next();
}

void MusicPlayer::shut() {
  RecursiveLockGuard guard(Songs().lock);
  fading.del();
  sound.del();
  previous = current = -1;
  playlist = nullptr;
  song_picker = nullptr;
}

void MusicUpdate() {
  Music.update();
  Ambient.update();
}

void MusicShut() {
  // Held across all three steps, so no update runs between releasing the players and emptying the
  // table.
  RecursiveLockGuard guard(Songs().lock);
  Music.shut();
  Ambient.shut();
  Songs().songs.clear();
}

}  // namespace OV
