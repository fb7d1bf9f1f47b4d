// Ogg lengths from granule positions: a damaged file can state a sample count
// whose bytes overflow (undefined behaviour, a negative size before); such a
// stream opens with no length known and plays what it holds.
#include "sound_fixtures.h"

using namespace OV;
using namespace ov_test;

TEST(OggLength, AGranuleNoStreamHoldsGivesNoLength) {
  // Made by the Ogg fuzz target (checksums rewritten): an Opus page's granule near 2^53.
  SoundStream s;
  ASSERT_TRUE(s.open(Str(OV_SOUND_FIXTURES "/opus_huge_granule.opus")));
  EXPECT_EQ(s.kind(), SOUND_OGG_OPUS);
  EXPECT_EQ(s.size(), 0);
  EXPECT_GE(s.bitRate(), 0);
  ReadAll(s);
}
