// Music players without a device (time runs virtually): playlists, resume
// points, coming back to a song that fades out, the history and the hand-over
// near a song's end.
#include "engine/sound/music.h"
#include "sound_fixtures.h"
#include "tests/support/process_env.h"
#include "wave_device.h"

using namespace OV;
using namespace ov_test;

namespace {

// OpenAL Soft reads its driver list itself: named before main, while no thread runs.
[[maybe_unused]] const bool NoDriver = [] {
  ovtest::SetProcessEnv("ALSOFT_DRIVERS", "no-such-driver");
  return true;
}();

Str S(const std::string& s) { return Str(s.c_str()); }

// A long song that costs little: 8-bit mono at 1 kHz.
std::string Song(const std::string& name, int seconds) {
  return Fixture(name + ".wav", "sox -n -r 1000 -b 8 -e unsigned -c 1 %o synth " + std::to_string(seconds) + " sine 100");
}

class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSound();
    a = SongFind(S(Song("a", 200)));
    b = SongFind(S(Song("b", 200)));
    c = SongFind(S(Song("c", 200)));
    d = SongFind(S(Song("d", 200)));
  }
  void TearDown() override {
    ShutSound();  // releases the sounds, the playlist and the picker
    Music.history.clear();
    Music.history_pos = Music.history_limit = 0;
    Music.shuffle = true;
    Music.fade_out = 3;
    Music.min_remaining = 10;
  }
  // The sound thread reads the playlist until ShutSound: it lives as long as the fixture.
  void UsePlaylist(std::vector<int> songs) {
    RecursiveLockGuard guard(SongLock());
    list = Playlist{-1, std::move(songs)};
    Music.playlist = &list;
  }
  int a, b, c, d;
  Playlist list;
};

TEST(Playlist, InOrderShuffledAndEdgeSizes) {
  Random random(37, 73);
  Playlist none;
  EXPECT_EQ(none.next(false, random), -1);
  EXPECT_EQ(none.current, -1);
  Playlist one{-1, {7}};
  for (bool shuffle : {false, true}) EXPECT_EQ(one.next(shuffle, random), 7);
  Playlist three{-1, {10, 11, 12}};
  std::vector<int> order;
  for (int i = 0; i < 4; i++) order.push_back(three.next(false, random));
  EXPECT_EQ(order, (std::vector<int>{10, 11, 12, 10}));
  Playlist two{-1, {1, 2}};
  int last = two.next(true, random);
  for (int i = 0; i < 200; i++) {
    int n = two.next(true, random);
    EXPECT_NE(n, last) << "a two-song shuffle never repeats back to back";
    last = n;
  }
}

TEST_F(Player, SongsAreFoundAsPathsWithoutRegardToCase) {
  EXPECT_EQ(SongFind(Str()), -1);
  int n = SongCount();
  int x = SongFind(u"Music/Theme.ogg");
  EXPECT_EQ(SongFind(u"music\\theme.OGG"), x);
  EXPECT_EQ(SongCount(), n + 1);
}

TEST_F(Player, ResumesWhereLeftUnlessTooCloseToTheEnd) {
  Music.play(a);
  ASSERT_TRUE(Music.sound.playing());
  Music.sound.time(100);  // left after 100 s of 200
  Music.play(b);
  Music.sound.time(195);  // left 5 s before its end
  Music.play(c);          // a is let go and keeps 100 s
  Music.play(d);          // b is let go and keeps 195 s
  EXPECT_NEAR(SongGet(a).time, 100, 0.5);
  EXPECT_NEAR(SongGet(b).time, 195, 0.5);
  Music.play(a);
  EXPECT_EQ(Music.current, a);
  EXPECT_NEAR(Music.sound.time(), 100, 0.5);  // the thread's passes run on meanwhile
  Music.play(b);
  EXPECT_EQ(Music.current, b);
  EXPECT_NEAR(Music.sound.time(), 0, 0.5) << "5 s left is less than the 10 s minimum";
}

TEST_F(Player, PlayingTheSongThatFadesOutBringsItBack) {
  Music.play(a);
  Music.sound.fadeIn(0);  // at full level
  WaitFor([] { return false; }, 100);
  Music.play(b);
  EXPECT_EQ(Music.previous, a);
  EXPECT_EQ(Music.current, b);
  WaitFor([] { return false; }, 300);  // a fades out over 3 s
  float level = Music.fading.fade();
  EXPECT_LT(level, 1);
  EXPECT_GT(level, 0.5f);
  Music.play(a);
  EXPECT_EQ(Music.current, a);
  EXPECT_EQ(Music.previous, b);
  EXPECT_NEAR(Music.sound.fade(), level, 0.15f) << "at its current level, not from silence";
  ASSERT_TRUE(WaitFor([] { return Music.sound.fade() >= 1; }, 2000)) << "and fades back in";
}

TEST_F(Player, HistoryKeepsTheLastSongsUpToItsLimit) {
  Music.history_limit = 3;
  for (int s : {a, b, c, d}) Music.play(s);
  EXPECT_EQ(Music.history, (std::vector<int>{b, c, d}));
  EXPECT_EQ(Music.history_pos, 3);
  Music.play(d);  // the song just before the position: no change
  EXPECT_EQ(Music.history, (std::vector<int>{b, c, d}));
  // stepping back and replaying moves along the history without adding to it
  Music.history_pos = 1;
  Music.next();
  EXPECT_EQ(Music.current, c);
  EXPECT_EQ(Music.history_pos, 2);
  EXPECT_EQ(Music.history, (std::vector<int>{b, c, d}));
}

UID PickedFor;
UID Pick(const UID& after) {
  PickedFor = after;
  return UID(1, 2, 3, 4);
}

TEST_F(Player, APickerChoosesBeforeThePlaylist) {
  UsePlaylist({a, b});
  // The sound thread's update may move on (and ask the picker) while the
  // picker is changed: the songs' lock keeps it out until the test is done.
  RecursiveLockGuard guard(SongLock());
  Music.song_picker = Pick;
  Music.next();
  EXPECT_FALSE(PickedFor.valid());
  ASSERT_GE(Music.current, 0);
  EXPECT_EQ(std::u16string(SongGet(Music.current).name.text()), std::u16string(UID(1, 2, 3, 4).asText().text()));
  Music.song_picker = nullptr;
  Music.shuffle = false;
  Music.next();
  EXPECT_EQ(Music.current, a);
}

// Songs of 1 s with a 0.5 s fade-out: the sound thread's update moves on by
// itself, and a song that cannot be opened is passed over.
TEST_F(Player, TheUpdateHandsOverNearTheEnd) {
  int short1 = SongFind(S(Song("short1", 1)));
  int missing = SongFind(u"/no/such/song.ogg");
  int short2 = SongFind(S(Song("short2", 1)));
  UsePlaylist({short1, missing, short2});
  Music.shuffle = false;
  Music.fade_out = 0.5f;
  Music.min_remaining = 0;
  Music.next();
  EXPECT_EQ(Music.current, short1);
  ASSERT_TRUE(WaitFor([&] {
    RecursiveLockGuard guard(SongLock());
    return Music.current == short2;
  }, 3000));
  RecursiveLockGuard guard(SongLock());
  EXPECT_EQ(list.current, 2) << "by way of the missing song";
}

}  // namespace
