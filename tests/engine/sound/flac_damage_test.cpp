// Damaged FLAC frames: once a read is empty the stream has ended (at its end,
// or for good where the decoder failed), so the next read is empty too. A
// failed step in the middle of a file used to give one empty read and then
// the frames after it; a damaged header is skipped and the rest plays.
#include "sound_fixtures.h"

using namespace OV;
using namespace ov_test;

namespace {

// Reads until an empty read; then one more read must be empty too.
void ExpectEndsOnce(SoundStream& s, int64_t at_least) {
  Bytes all = ReadAll(s, 768);
  uint8_t more[768];
  EXPECT_EQ(s.read(more, sizeof(more)), 0);
  EXPECT_GE(int64_t(all.size()), at_least);
  EXPECT_LE(int64_t(all.size()), s.size());
}

}  // namespace

TEST(FlacDamage, DamagedFramesDoNotEndTheStream) {
  // Made by the FLAC fuzz target from a 192-sample-block file: the step after
  // 4608 bytes of output fails, the frames after it would decode.
  SoundStream fuzzed;
  ASSERT_TRUE(fuzzed.open(Str(OV_SOUND_FIXTURES "/flac_frame_without_samples.flac")));
  ExpectEndsOnce(fuzzed, 4608);

  // A frame header with the reserved block-size code in the middle of a tone.
  const std::string wave = ToneWave(44100, 16, 2, 0.5);
  Bytes flac = ReadDisk(Fixture("damage.flac", "flac -s -f --blocksize=192 --no-seektable --no-padding " + Q(wave) + " -o %o"));
  std::vector<size_t> frames;
  for (size_t i = 42; i + 1 < flac.size(); i++)
    if (flac[i] == 0xFF && flac[i + 1] == 0xF8) frames.push_back(i);
  ASSERT_GT(frames.size(), 20u);
  flac[frames[frames.size() / 2] + 2] &= 0x0F;
  std::string path = SoundFolder() / "damaged.flac";
  WriteDisk(path, flac);
  SoundStream s;
  ASSERT_TRUE(s.open(Str(path.c_str())));
  ExpectEndsOnce(s, s.size() - 4 * 4 * 192);
}
