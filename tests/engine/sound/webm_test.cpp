// WebM audio: track choice, Vorbis headers from the codec private data, the
// Opus pre-skip, and seeks that step back a pre-roll of blocks. Fixtures are
// made by ffmpeg from sox tones.
#include <cmath>

#include "reference_decode.h"
#include "sound_fixtures.h"

using namespace OV;
using namespace ov_test;

namespace {

std::string Webm(const std::string& name, const std::string& codec, const std::string& wave) {
  return Fixture(name, "ffmpeg -loglevel error -y -i " + Q(wave) + " -c:a " + codec + " %o");
}

// 2 s of rising tones at 48 kHz: no period, so samples line up only one way.
std::string Source48k() {
  return Fixture("webm_src.wav", "sox -n -r 48000 -b 16 -c 2 %o synth 2 sine 300-3000 sine 500-900 gain -3");
}

std::vector<int16_t> Decode(const std::string& path, SoundStream& s) {
  EXPECT_TRUE(s.open(Str(path.c_str()))) << path;
  return AsSamples(ReadAll(s, 3000));
}

// The shift of got (from its frame got_at) against want (from its frame at),
// channel 0 of interleaved stereo, within ±range frames that makes them most
// alike, and the SNR there.
std::pair<int, double> Align(const std::vector<int16_t>& want, size_t at, const std::vector<int16_t>& got,
                             size_t got_at, int range, size_t frames = 4000) {
  int best = 0;
  double best_noise = 1e300, signal = 0;
  for (int lag = -range; lag <= range; lag++) {
    int64_t from = int64_t(at) + lag;
    if (from < 0 || size_t(from + int64_t(frames)) * 2 > want.size() || (got_at + frames) * 2 > got.size()) continue;
    double noise = 0, sig = 0;
    for (size_t i = 0; i < frames; i++) {
      double w = want[size_t(from + int64_t(i)) * 2], d = w - got[(got_at + i) * 2];
      noise += d * d;
      sig += w * w;
    }
    if (noise < best_noise) best_noise = noise, best = lag, signal = sig;
  }
  return {best, 10 * std::log10(signal / std::max(best_noise, 1.0))};
}

struct Codec {
  const char* name;
  const char* encoder;
  uint8_t kind;
  double min_snr;  // against the source tone
};

class WebmCodec : public testing::TestWithParam<Codec> {};

TEST_P(WebmCodec, DecodesInStepWithTheSourceAndSeeksBack) {
  const Codec& c = GetParam();
  std::string path = Webm(std::string("tone_") + c.name + ".webm", c.encoder, Source48k());
  std::vector<int16_t> source = AsSamples(ReadDisk(Source48k()));
  source.erase(source.begin(), source.begin() + 22);  // the 44-byte WAVE header
  SoundStream s;
  std::vector<int16_t> all = Decode(path, s);
  EXPECT_EQ(s.kind(), c.kind);
  EXPECT_EQ(s.channels(), 2);
  EXPECT_EQ(s.frequency(), 48000);
  EXPECT_GT(s.bitRate(), 0);
  EXPECT_NEAR(s.length(), 2.0, 0.03);
  EXPECT_NEAR(double(all.size()) / 2 / 48000, 2.0, 0.03);
  // the codec delay (Opus pre-skip) is dropped: the output lines up with the source
  auto [lag, snr] = Align(source, 4800, all, 4800, 200);
  EXPECT_EQ(lag, 0);
  EXPECT_GT(snr, c.min_snr);

  // back to the start: the same samples again, the pre-skip dropped again
  ASSERT_TRUE(s.pos(0));
  EXPECT_EQ(AsSamples(ReadAll(s, 1000)), all);

  // a seek into the middle: the pre-roll blocks settle the decoder and the
  // bytes before the target are dropped
  int64_t frame = 48000 + 123;
  ASSERT_TRUE(s.pos(frame * 4));
  std::vector<int16_t> tail = AsSamples(ReadAll(s));
  EXPECT_EQ(tail.size(), all.size() - size_t(frame) * 2);
  auto [seek_lag, seek_snr] = Align(all, size_t(frame), tail, 0, 200);
  EXPECT_EQ(seek_lag, 0);
  EXPECT_GT(seek_snr, 30);
  EXPECT_FALSE(s.pos(-4));
}

INSTANTIATE_TEST_SUITE_P(Webm, WebmCodec,
                         testing::Values(Codec{"vorbis", "libvorbis", SOUND_WEBM_VORBIS, 25},
                                         Codec{"opus", "libopus", SOUND_WEBM_OPUS, 20}),
                         [](const testing::TestParamInfo<Codec>& i) { return std::string(i.param.name); });

TEST(Webm, VorbisSeekLandsOnTheSameSamplesAsReadingOn) {
  std::string path = Webm("tone_vorbis.webm", "libvorbis", Source48k());
  SoundStream s;
  std::vector<int16_t> all = Decode(path, s);
  // one block back primes the decoder; the bytes before the target are dropped
  for (size_t frame : {size_t(0), size_t(1), size_t(24000), size_t(70001), all.size() / 2 - 10}) {
    ASSERT_TRUE(s.pos(int64_t(frame) * 4));
    EXPECT_TRUE(AsSamples(ReadAll(s)) == std::vector<int16_t>(all.begin() + long(frame) * 2, all.end())) << frame;
  }
}

// The last Opus block's DiscardPadding drops the encoder's padding: the
// stream ends on the source's last sample.
TEST(Webm, OpusEndsWhereTheSourceEnds) {
  std::string path = Webm("tone_opus.webm", "libopus", Source48k());
  SoundStream s;
  std::vector<int16_t> all = Decode(path, s);
  EXPECT_EQ(all.size(), size_t(2 * 48000 * 2));
  ASSERT_TRUE(s.pos((2 * 48000 - 100) * 4));
  EXPECT_EQ(ReadAll(s).size(), size_t(100 * 4)) << "a seek near the end ends there too";
}

// The same Vorbis packets in Ogg, decoded by vorbisfile: sample for sample,
// rounded as it rounds.
TEST(Webm, VorbisMatchesVorbisfileOnTheSamePackets) {
  std::string path = Webm("tone_vorbis.webm", "libvorbis", Source48k());
  std::string ogg = Fixture("tone_vorbis_copy.ogg", "ffmpeg -loglevel error -y -i " + Q(path) + " -c:a copy %o");
  std::vector<int16_t> want = AsSamples(ov_ref::VorbisLoop(ogg));
  SoundStream s;
  std::vector<int16_t> got = Decode(path, s);
  ASSERT_GT(want.size(), 48000u);
  size_t n = std::min(want.size(), got.size());
  EXPECT_GE(n + 2 * 1024, std::max(want.size(), got.size())) << "the same length but for the last block";
  size_t wrong = 0;
  for (size_t i = 0; i < n; i++) wrong += got[i] != want[i];
  EXPECT_EQ(wrong, 0u);
}

TEST(Webm, TheFirstUsableAudioTrackIsPlayed) {
  std::string six = Fixture("webm_six.wav", "sox -n -r 44100 -b 16 -c 6 %o synth 1 sine 300");
  std::string stereo = Fixture("webm_stereo.wav", "sox -n -r 44100 -b 16 -c 2 %o synth 1 sine 500 sine 700");
  std::string both = Fixture("six_then_stereo.webm", "ffmpeg -loglevel error -y -i " + Q(six) + " -i " + Q(stereo) +
                                                          " -map 0 -map 1 -c:a libvorbis %o");
  SoundStream s;
  std::vector<int16_t> pcm = Decode(both, s);
  EXPECT_EQ(s.kind(), SOUND_WEBM_VORBIS);
  EXPECT_EQ(s.channels(), 2);
  EXPECT_EQ(s.frequency(), 44100);
  // the stereo track's 500 Hz on the left: zero crossings over the middle half second
  int crossings = 0;
  for (size_t i = 11025 + 1; i < 33075; i++) crossings += (pcm[2 * (i - 1)] < 0) != (pcm[2 * i] < 0);
  EXPECT_NEAR(crossings / 2.0 / 0.5, 500, 10);

  struct Refused {
    const char* name;
    std::string command;
  } refused[] = {
      {"six_only.webm", "ffmpeg -loglevel error -y -i " + Q(six) + " -c:a libvorbis %o"},
      {"flac.mka", "ffmpeg -loglevel error -y -i " + Q(stereo) + " -c:a flac %o"},
  };
  for (const Refused& r : refused) {
    SoundStream bad;
    EXPECT_FALSE(bad.open(Str(Fixture(r.name, r.command).c_str()))) << r.name;
    EXPECT_EQ(bad.kind(), SOUND_NONE);
  }
}

// The codec private data's lacing and the elements' sizes are checked against
// what is there.
TEST(Webm, DamagedHeadersFailTheOpenAndACutFilePlaysWhatItHas) {
  std::string path = Webm("tone_vorbis.webm", "libvorbis", Source48k());
  Bytes orig = ReadDisk(path);
  // the codec private element: id 63 A2, then its size, then the count byte 2
  size_t at = 0;
  for (size_t i = 0; i + 3 < orig.size(); i++)
    if (orig[i] == 0x63 && orig[i + 1] == 0xA2) {
      at = i;
      break;
    }
  ASSERT_GT(at, 0u);
  size_t size_len = 0;
  for (uint8_t first = orig[at + 2]; size_len < 8 && !(first & (0x80 >> size_len));) size_len++;
  size_t body = at + 2 + size_len + 1;
  ASSERT_EQ(orig[body], 2);

  struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
  } cases[] = {
      {"lacing count", [&](Bytes& b) { b[body] = 5; }},
      {"first header size past the data", [&](Bytes& b) { for (int i = 1; i <= 40; i++) b[body + size_t(i)] = 255; }},
      {"codec private size past the file", [&](Bytes& b) { b[at + 2] = 0x01; for (size_t i = 1; i <= 7; i++) b[at + 2 + i] = 0x7F; }},
  };
  for (const Damage& d : cases) {
    Bytes b = orig;
    d.apply(b);
    std::string damaged = SoundFolder() / "damaged.webm";
    WriteDisk(damaged, b);
    SoundStream s;
    EXPECT_FALSE(s.open(Str(damaged.c_str()))) << d.what;
    EXPECT_EQ(s.kind(), SOUND_NONE);
  }

  Bytes cut(orig.begin(), orig.begin() + long(orig.size() / 2));
  std::string half = SoundFolder() / "half.webm";
  WriteDisk(half, cut);
  SoundStream s;
  ASSERT_TRUE(s.open(Str(half.c_str())));
  size_t got = ReadAll(s).size();
  EXPECT_GT(got, 48000u * 4 / 4) << "about half of the 2 s";
  EXPECT_LT(got, 48000u * 4 * 3 / 2);
}

}  // namespace
