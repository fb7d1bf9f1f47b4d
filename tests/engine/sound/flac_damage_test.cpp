// Damaged FLAC frames: libFLAC skips them (with an error, and at times with a
// failed step that is not the end), and a read that met only such frames had
// no samples. Such a read must not end the stream, and once a read is empty
// the stream has ended: the next read is empty too.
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
  // Made by the FLAC fuzz target from a 192-sample-block file: the frame after
  // 4608 bytes of output fails to step, the ones after it decode.
  SoundStream fuzzed;
  ASSERT_TRUE(fuzzed.open(Str(OV_SOUND_FIXTURES "/flac_frame_without_samples.flac")));
  ExpectEndsOnce(fuzzed, 5376);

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
