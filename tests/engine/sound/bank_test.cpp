// The sound bank: off by default, then stores, hits, skips of large sounds
// and least-recently-used eviction that spares entries in use.
#include <unistd.h>

#include "engine/sound/sound_bank.h"
#include "engine/sound/sound_stream.h"
#include "sound_fixtures.h"
#include "sound_log.h"

using namespace OV;
using namespace ov_test;

namespace {

Str S(const std::string& s) { return Str(s.c_str()); }

// A WAVE file of exactly pcm_bytes of 16-bit stereo 44.1 kHz PCM.
std::string WaveOfSize(const std::string& name, uint32_t pcm_bytes) {
  std::string path = SoundFolder() / name;
  // A file left by an earlier call or run is reused by name alone, whatever its size, so each name
  // must stay tied to one pcm_bytes.
  if (!ReadDisk(path).empty()) return path;
  Bytes b;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts all that follows its own 8 bytes: 4 for "WAVE", 24 for the fmt chunk with
  // its header and 8 for the data chunk's header make 36, plus the PCM.
  u32(36 + pcm_bytes);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16); u16(1); u16(2); u32(44100); u32(44100 * 4); u16(4); u16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(pcm_bytes);
  // The eviction test rebuilds these bytes with the same call to check what it reads, so the
  // arguments must match there.
  Bytes pcm = Pattern(pcm_bytes, pcm_bytes);
  b.insert(b.end(), pcm.begin(), pcm.end());
  WriteDisk(path, b);
  return path;
}

// SoundBank is one global shared by the tests, so each test must leave it disabled and empty for
// the next. Old log lines are dropped first because the tests compare the bank's lines exactly.
class Bank : public ::testing::Test {
 protected:
  void SetUp() override { SoundLog::get().take(); }
  void TearDown() override {
    SoundBank.enable(false);
    SoundBank.clear();
  }
};

TEST_F(Bank, OffByDefaultEveryOpenMissesAndNothingIsStored) {
  std::string tone = Fixture("bank_tone.ogg", "sox -n -r 22050 -c 1 -b 16 -t wav - synth 0.3 sine 440 | oggenc -Q -o %o -");
  EXPECT_FALSE(SoundBank.enabled());
  SoundStream s;
  ASSERT_TRUE(s.open(S(tone)));
  EXPECT_EQ(s.kind(), SOUND_OGG_VORBIS);
  EXPECT_FALSE(SoundBank.has(S(tone)));
  EXPECT_EQ(SoundBank.total(), 0);
  EXPECT_TRUE(SoundLog::get().take("[Snd] bank").empty());
}

TEST_F(Bank, StoresOnceThenServesTheSamePcmFromMemory) {
  std::string tone = Fixture("bank_tone.ogg", "sox -n -r 22050 -c 1 -b 16 -t wav - synth 0.3 sine 440 | oggenc -Q -o %o -");
  // The reference is decoded while the bank is still off, so it comes from the Vorbis decoder and
  // not from a stored copy.
  Bytes decoded;
  {
    SoundStream plain;
    ASSERT_TRUE(plain.open(S(tone)));
    decoded = ReadAll(plain);
  }
  SoundBank.enable(true);
  SoundStream first, second;
  ASSERT_TRUE(first.open(S(tone)));
  EXPECT_EQ(first.kind(), SOUND_RAW) << "a store serves the stream from memory";
  EXPECT_EQ(SoundBank.total(), int64_t(decoded.size()));
  auto stores = SoundLog::get().take("[Snd] bank");
  ASSERT_EQ(stores.size(), 1u);
  // The log states whole kilobytes, rounded down. Entry size and usage are the same figure here
  // because this is the only entry.
  std::string kb = std::to_string(decoded.size() / 1024);
  EXPECT_EQ(stores[0], "[Snd] bank store \"" + tone + "\" (" + kb + " KB, usage " + kb + " KB)");

  ASSERT_TRUE(second.open(S(tone)));
  EXPECT_EQ(SoundLog::get().take("[Snd] bank"), std::vector<std::string>{"[Snd] bank hit \"" + tone + "\""});
  EXPECT_EQ(second.frequency(), 22050);
  EXPECT_EQ(second.channels(), 1);
  EXPECT_EQ(second.size(), int64_t(decoded.size()));
  EXPECT_EQ(ReadAll(second, 1000), decoded);
  // Positions are in bytes: 2000 is sample 1000 of this 16-bit mono sound.
  ASSERT_TRUE(second.pos(2000));
  Bytes tail = ReadAll(second);
  EXPECT_EQ(tail, Bytes(decoded.begin() + 2000, decoded.end()));
}

TEST_F(Bank, LargeAndBrokenSoundsAreSkippedOnceAndNeverDecodedAgain) {
  std::string big = WaveOfSize("bank_3mib.wav", 3 << 20);
  std::string broken = SoundFolder() / "bank_broken.wav";
  // The header ends after "WAVE" with no fmt or data chunk, so the open must fail.
  WriteDisk(broken, Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
  SoundBank.enable(true);
  // The second round must add no log lines: the bank remembers both names as failed, although the
  // large file itself still opens and plays from disk.
  for (int round = 0; round < 2; round++) {
    SoundStream s;
    EXPECT_TRUE(s.open(S(big))) << "opened normally";
    EXPECT_EQ(s.size(), 3 << 20);
    EXPECT_FALSE(s.open(S(broken)));
  }
  EXPECT_EQ(SoundLog::get().take("[Snd] bank"),
            (std::vector<std::string>{"[Snd] bank skip \"" + big + "\" (3145728 bytes)",
                                      "[Snd] bank skip \"" + broken + "\" (open failed)"}));
  EXPECT_TRUE(SoundBank.failed(S(big)));
  EXPECT_FALSE(SoundBank.has(S(big)));
  EXPECT_EQ(SoundBank.total(), 0);
}

TEST_F(Bank, EvictsTheLeastRecentlyUsedButNeverAnEntryInUse) {
  // 32 entries of 2 MiB fill the budget exactly; names are links to one file
  std::string two = WaveOfSize("bank_2mib.wav", 2 << 20);
  std::string one = WaveOfSize("bank_1mib.wav", 1 << 20);
  std::vector<std::string> names;
  for (int i = 0; i < 32; i++) {
    names.push_back(SoundFolder() / ("bank_entry" + std::to_string(i) + ".wav"));
    // A link left by an earlier run would make symlink fail.
    unlink(names.back().c_str());
    ASSERT_EQ(symlink(two.c_str(), names.back().c_str()), 0);
  }
  SoundBank.enable(true);
  // This stream stays open throughout, so entry 0 is the oldest and would be the first to go if
  // use did not protect it. The streams in the loop close at the end of each pass, which leaves
  // their entries free to evict.
  SoundStream held;
  ASSERT_TRUE(held.open(S(names[0])));  // the oldest, read until the end of the test
  for (int i = 1; i < 32; i++) {
    SoundStream s;
    ASSERT_TRUE(s.open(S(names[size_t(i)])));
  }
  EXPECT_EQ(SoundBank.total(), SoundBankClass::Budget);
  {
    SoundStream again;
    ASSERT_TRUE(again.open(S(names[1])));  // a hit makes entry 1 recent
  }
  SoundLog::get().take();
  {
    SoundStream s;
    // The budget is full, so 1 MiB more forces an eviction. Entry 0 is held and entry 1 was just
    // hit, which makes entry 2 the oldest free one. The total becomes 64 - 2 + 1 = 63 MiB.
    ASSERT_TRUE(s.open(S(one)));
  }
  EXPECT_EQ(SoundBank.total(), SoundBankClass::Budget - (1 << 20));
  EXPECT_TRUE(SoundBank.has(S(names[0]))) << "in use";
  EXPECT_TRUE(SoundBank.has(S(names[1]))) << "recently used";
  EXPECT_FALSE(SoundBank.has(S(names[2])));
  EXPECT_TRUE(SoundBank.has(S(one)));
  auto lines = SoundLog::get().take("[Snd] bank evict");
  ASSERT_EQ(lines.size(), 1u);
  // The usage already counts the new sound: 63 MiB is 64512 KB.
  EXPECT_EQ(lines[0], "[Snd] bank evict \"" + names[2] + "\" (2048 KB, usage 64512 KB)");
  // the held stream still reads its entry
  Bytes head(4096);
  EXPECT_EQ(held.read(head.data(), 4096), 4096);
  Bytes pcm = Pattern(2 << 20, 2 << 20);
  EXPECT_EQ(head, Bytes(pcm.begin(), pcm.begin() + 4096));
}

}  // namespace
