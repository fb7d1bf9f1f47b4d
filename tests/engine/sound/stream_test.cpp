// Stream readers against the encoders' own decoders: lossless formats sample
// for sample, lossy ones against a plain loop over the same library.
#include <cstring>
#include <random>

#include "reference_decode.h"
#include "sound_fixtures.h"
#include "tools/snd/snd_writer.h"

using namespace OV;
using namespace ov_test;

namespace {

struct Lossless {
  const char* what;
  int rate, bits, channels;
  bool flac;
};

std::string Name(const Lossless& c) {
  return std::string(c.flac ? "flac" : "wave") + std::to_string(c.bits) + "_" + std::to_string(c.channels);
}

// The PCM a reference decoder makes of a file: sox for WAVE, flac -d for FLAC.
Bytes Reference(const std::string& path, const Lossless& c) {
  std::string raw = path + ".raw";
  std::string cmd = c.flac ? "flac -s -d -f --force-raw-format --endian=little --sign=" +
                                 std::string(c.bits == 8 ? "unsigned" : "signed") + " " + Q(path) + " -o " + Q(raw)
                           : "sox " + Q(path) + " -t raw " + Q(raw);
  EXPECT_TRUE(Sh(cmd)) << cmd;
  return ReadDisk(raw);
}

class LosslessTest : public testing::TestWithParam<Lossless> {};

TEST_P(LosslessTest, DecodesSampleForSampleAndSeeksByByte) {
  const Lossless& c = GetParam();
  std::string wave = ToneWave(c.rate, c.bits, c.channels);
  std::string path = wave;
  if (c.flac) path = Fixture(Name(c) + ".flac", "flac -s -f " + Q(wave) + " -o %o");
  Bytes want = Reference(path, c);
  ASSERT_FALSE(want.empty());

  SoundStream s;
  ASSERT_TRUE(s.open(Str(path.c_str())));
  EXPECT_EQ(s.kind(), c.flac ? SOUND_FLAC : SOUND_RAW);
  EXPECT_EQ(s.bytes(), c.bits / 8);
  EXPECT_EQ(s.channels(), c.channels);
  EXPECT_EQ(s.block(), c.bits / 8 * c.channels);
  EXPECT_EQ(s.frequency(), c.rate);
  EXPECT_EQ(s.size(), int64_t(want.size()));
  EXPECT_NEAR(s.length(), 0.5, 0.001);
  if (!c.flac) {
    EXPECT_EQ(s.bitRate(), uint32_t(s.block() * c.rate * 8));
  }
  // odd read sizes cross frame and block boundaries
  EXPECT_EQ(ReadAll(s, 1001), want);
  EXPECT_EQ(s.pos(), s.size());

  int64_t at = s.size() / s.block() / 3 * s.block();
  ASSERT_TRUE(s.pos(at));
  Bytes tail = ReadAll(s, 333);
  EXPECT_EQ(tail, Bytes(want.begin() + at, want.end()));
  EXPECT_FALSE(s.pos(-s.block()));
}

INSTANTIATE_TEST_SUITE_P(Formats, LosslessTest,
                         testing::Values(Lossless{"", 22050, 8, 1, false}, Lossless{"", 44100, 16, 2, false},
                                         Lossless{"", 48000, 24, 2, false}, Lossless{"", 44100, 32, 1, false},
                                         Lossless{"", 11025, 8, 2, true}, Lossless{"", 44100, 16, 2, true},
                                         Lossless{"", 96000, 24, 1, true}),
                         [](const testing::TestParamInfo<Lossless>& i) { return Name(i.param); });

// A tone at full scale of amplitude a, 16-bit, interleaved.
std::vector<int16_t> Tone(int samples, int channels, int rate, double hz = 440, double a = 12000) {
  std::vector<int16_t> pcm(size_t(samples * channels));
  for (int i = 0; i < samples; i++)
    for (int c = 0; c < channels; c++)
      pcm[size_t(i * channels + c)] = int16_t(a * std::sin(2 * M_PI * hz * (c + 1) * i / rate));
  return pcm;
}

// Signal-to-noise ratio in dB of got against want.
double Snr(const std::vector<int16_t>& want, const std::vector<int16_t>& got, size_t from = 0) {
  double signal = 0, noise = 0;
  for (size_t i = from; i < want.size() && i < got.size(); i++) {
    signal += double(want[i]) * want[i];
    noise += (double(want[i]) - got[i]) * (double(want[i]) - got[i]);
  }
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

TEST(OggStream, VorbisMatchesVorbisfileAndSeeksExactly) {
  std::string path = Fixture("tone.ogg", "oggenc -Q -q 4 " + Q(ToneWave(44100, 16, 2)) + " -o %o");
  Bytes want = ov_ref::VorbisLoop(path);
  SoundStream s;
  ASSERT_TRUE(s.open(Str(path.c_str())));
  EXPECT_EQ(s.kind(), SOUND_OGG_VORBIS);
  EXPECT_EQ(s.frequency(), 44100);
  EXPECT_EQ(s.channels(), 2);
  EXPECT_EQ(s.size(), int64_t(want.size()));
  EXPECT_GT(s.bitRate(), 0u);
  EXPECT_EQ(ReadAll(s, 1000), want);
  ASSERT_TRUE(s.pos(4 * 10000));
  Bytes tail = ReadAll(s);
  EXPECT_EQ(tail, Bytes(want.begin() + 40000, want.end()));
}

TEST(OggStream, OpusMatchesOpusfileAndReturnsToTheFirstSample) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    std::string path = Fixture("tone" + std::to_string(channels) + ".opus",
                               "opusenc --quiet " + Q(ToneWave(48000, 16, channels)) + " %o");
    Bytes want = ov_ref::OpusLoop(path, channels);
    SoundStream s;
    ASSERT_TRUE(s.open(Str(path.c_str())));
    EXPECT_EQ(s.kind(), SOUND_OGG_OPUS);
    EXPECT_EQ(s.frequency(), 48000);
    EXPECT_EQ(s.channels(), channels);
    EXPECT_EQ(s.size(), int64_t(want.size()));
    EXPECT_EQ(s.bitRate(), uint32_t(double(ReadDisk(path).size()) * 8 * 48000 / double(want.size() / (2 * channels))));
    Bytes first = ReadAll(s);
    EXPECT_EQ(first, want);
    // back to the first sample; opusfile's decoder state after a seek differs
    // from a fresh one by a few steps, so the comparison is by noise
    ASSERT_TRUE(s.pos(1000 * s.block()));
    ASSERT_TRUE(s.pos(0));
    std::vector<int16_t> again = AsSamples(ReadAll(s));
    ASSERT_EQ(again.size(), want.size() / 2);
    EXPECT_GT(Snr(AsSamples(want), again), 40);
  }
}

TEST(SndStream, RawIsReadAsStored) {
  std::vector<int16_t> pcm = Tone(5000, 2, 22050);
  std::string path = SoundFolder() / "raw.snd";
  ASSERT_TRUE(WriteSnd(Str(path.c_str()), pcm, 2, 22050, SND_RAW));
  SoundStream s;
  ASSERT_TRUE(s.open(Str(path.c_str())));
  EXPECT_EQ(s.kind(), SOUND_RAW);
  EXPECT_EQ(s.size(), 5000 * 4);
  EXPECT_EQ(AsSamples(ReadAll(s, 999)), pcm);
  ASSERT_TRUE(s.pos(4 * 4000));
  EXPECT_EQ(AsSamples(ReadAll(s)), std::vector<int16_t>(pcm.begin() + 8000, pcm.end()));
}

// Stored at 44100, the packets decode at 48000 and the stream reports 44100:
// the samples come back in place, pre-skip dropped, at the stored length.
TEST(SndStream, OpusAt44100DecodesAt48000AndPlaysAt44100) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const int samples = 44100;
    std::vector<int16_t> pcm = Tone(samples, channels, 44100);
    std::string path = SoundFolder() / ("opus" + std::to_string(channels) + ".snd");
    ASSERT_TRUE(WriteSnd(Str(path.c_str()), pcm, channels, 44100, SND_OPUS));
    SoundStream s;
    ASSERT_TRUE(s.open(Str(path.c_str())));
    EXPECT_EQ(s.kind(), SOUND_SND_OPUS);
    EXPECT_EQ(s.frequency(), 44100);
    EXPECT_EQ(s.size(), int64_t(samples) * 2 * channels);
    EXPECT_NEAR(s.length(), 1.0, 1e-6);
    std::vector<int16_t> got = AsSamples(ReadAll(s, 1234));
    ASSERT_EQ(got.size(), pcm.size());
    EXPECT_GT(Snr(pcm, got, 2000), 20);

    // a seek lands on the same samples a straight read gave
    int64_t at = int64_t(30000) * s.block();
    ASSERT_TRUE(s.pos(at));
    std::vector<int16_t> tail = AsSamples(ReadAll(s));
    ASSERT_EQ(tail.size(), got.size() - size_t(at / 2));
    EXPECT_GT(Snr(std::vector<int16_t>(got.begin() + at / 2, got.end()), tail), 30);
  }
}

// A 10-frame MP3 made without an Info frame (10500 samples and lame's delay
// and padding fill 10 frames): exact frame counts.
std::string TenFrameMp3() {
  std::string wave = Fixture("mp3src.wav", "sox -n -r 44100 -b 16 -c 2 %o synth 10500s sine 440 sine 660 gain -3");
  return Fixture("ten.mp3", "lame --quiet -t --cbr -b 128 " + Q(wave) + " %o");
}

TEST(Mp3Stream, TenFramesReport11520Less529AndMatchMpg123) {
  std::string path = TenFrameMp3();
  std::string raw = path + ".raw";
  ASSERT_TRUE(Sh("mpg123 -q --no-gapless -s " + Q(path) + " > " + Q(raw)));
  Bytes ref = ReadDisk(raw);
  ASSERT_EQ(ref.size(), size_t(11520 * 4));
  Bytes want(ref.begin() + 529 * 4, ref.end());

  SoundStream s;
  ASSERT_TRUE(s.open(Str(path.c_str())));
  EXPECT_EQ(s.kind(), SOUND_MP3);
  EXPECT_EQ(s.frequency(), 44100);
  EXPECT_EQ(s.channels(), 2);
  EXPECT_EQ(s.size(), int64_t(10 * 1152 - 529) * 4);
  EXPECT_EQ(s.bitRate(), 128000u);
  EXPECT_EQ(ReadAll(s, 1000), want);

  // a seek lands on the same samples
  int64_t at = int64_t(6000) * 4;
  ASSERT_TRUE(s.pos(at));
  EXPECT_EQ(ReadAll(s), Bytes(want.begin() + at, want.end()));
  EXPECT_FALSE(s.pos(s.size() + 4 * 1152));
}

// Files as lame writes them by default (an Info or Xing frame first) and
// without the tag frame; MPEG-1 stereo and MPEG-2 mono. The stream is mpg123's
// own decode less the decoder's delay, and a seek lands on the sample: the
// bit reservoir and the overlap before the target are decoded again.
struct Mp3Case {
  const char* name;
  const char* lame;
  int rate, channels;
};

class Mp3File : public testing::TestWithParam<Mp3Case> {};

TEST_P(Mp3File, MatchesMpg123AndSeeksLandOnTheSample) {
  const Mp3Case& c = GetParam();
  std::string wave = Fixture("mp3sweep_" + std::to_string(c.rate) + "_" + std::to_string(c.channels) + ".wav",
                             "sox -n -r " + std::to_string(c.rate) + " -b 16 -c " + std::to_string(c.channels) +
                                 " %o synth 6 sine 300-3000 sine 500-900 gain -3");
  std::string path = Fixture(std::string(c.name) + ".mp3", std::string("lame --quiet ") + c.lame + " " + Q(wave) + " %o");
  std::string raw = path + ".raw";
  ASSERT_TRUE(Sh("mpg123 -q --no-gapless -s " + Q(path) + " > " + Q(raw)));
  Bytes ref = ReadDisk(raw);
  int block = 2 * c.channels, per_frame = c.rate > 32000 ? 1152 : 576;
  ASSERT_EQ(ref.size() % size_t(per_frame * block), 0u);
  Bytes want(ref.begin() + 529 * block, ref.end());

  SoundStream s;
  ASSERT_TRUE(s.open(Str(path.c_str())));
  EXPECT_EQ(s.channels(), c.channels);
  EXPECT_EQ(s.frequency(), c.rate);
  EXPECT_EQ(s.size(), int64_t(want.size())) << "the tag frame holds no audio";
  EXPECT_EQ(ReadAll(s, 1000), want);

  // a fresh decoder's mono synthesis rounds a few samples the other way:
  // within 1 there, exact in stereo
  auto worst = [&](const Bytes& got_bytes, int64_t at) {
    std::vector<int16_t> got = AsSamples(got_bytes);
    const auto* ref_at = reinterpret_cast<const int16_t*>(want.data() + at);
    int off = 0;
    for (size_t i = 0; i < got.size(); i++) off = std::max(off, std::abs(int(got[i]) - ref_at[i]));
    return off;
  };
  for (double seconds : {0.01, 0.5, 1.37, 2.0, 2.71, 3.3, 4.05, 5.0, 5.9}) {
    SCOPED_TRACE(seconds);
    int64_t at = int64_t(seconds * c.rate) * block;
    ASSERT_TRUE(s.pos(at));
    Bytes tail = ReadAll(s, 777);
    ASSERT_EQ(tail.size(), want.size() - size_t(at));
    EXPECT_LE(worst(tail, at), c.channels == 1 ? 1 : 0);
  }
  // seeded random seeks: the three frames after each (where a restart that
  // misses part of the reservoir goes wrong)
  std::mt19937 rng(74);
  std::uniform_int_distribution<int64_t> sample(0, int64_t(want.size()) / block - 1);
  for (int i = 0; i < 30; i++) {
    int64_t at = sample(rng) * block;
    SCOPED_TRACE(at / block);
    ASSERT_TRUE(s.pos(at));
    Bytes head(size_t(std::min<int64_t>(int64_t(want.size()) - at, 3 * per_frame * block)));
    ASSERT_EQ(s.read(head.data(), int(head.size())), int(head.size()));
    EXPECT_LE(worst(head, at), c.channels == 1 ? 1 : 0);
  }
  EXPECT_FALSE(s.pos(s.size() + int64_t(block) * per_frame));
}

INSTANTIATE_TEST_SUITE_P(Lame, Mp3File,
                         testing::Values(Mp3Case{"cbr128_info", "--cbr -b 128", 44100, 2},
                                         Mp3Case{"v5_xing", "-V5", 44100, 2},
                                         Mp3Case{"cbr128_untagged", "-t --cbr -b 128", 44100, 2},
                                         Mp3Case{"v5_mono22", "-V5 -m m", 22050, 1},
                                         Mp3Case{"v5_mono44", "-V5 -m m", 44100, 1},
                                         Mp3Case{"cbr32_small_frames", "--cbr -b 32 --resample 44.1", 44100, 2},
                                         // with a CRC in every frame
                                         Mp3Case{"cbr128_crc_info", "-p --cbr -b 128", 44100, 2},
                                         Mp3Case{"cbr128_crc_untagged", "-p -t --cbr -b 128", 44100, 2},
                                         Mp3Case{"v5_mono22_crc", "-p -V5 -m m", 22050, 1},
                                         Mp3Case{"v5_mono22_crc_untagged", "-p -t -V5 -m m", 22050, 1}),
                         [](const testing::TestParamInfo<Mp3Case>& i) { return std::string(i.param.name); });

TEST(Mp3Stream, LeadingId3TagIsSkippedAndMixedRatesAreRefused) {
  Bytes mp3 = ReadDisk(TenFrameMp3());
  Bytes tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
  tagged.resize(30, 0);
  tagged.insert(tagged.end(), mp3.begin(), mp3.end());
  std::string path = SoundFolder() / "tagged.mp3";
  WriteDisk(path, tagged);
  SoundStream s;
  ASSERT_TRUE(s.open(Str(path.c_str())));
  EXPECT_EQ(s.size(), int64_t(10 * 1152 - 529) * 4);

  std::string wave48 = Fixture("mp3src48.wav", "sox -n -r 48000 -b 16 -c 2 %o synth 0.1 sine 440");
  Bytes mixed = tagged;
  Bytes other = ReadDisk(Fixture("other48.mp3", "lame --quiet -t --cbr -b 128 " + Q(wave48) + " %o"));
  mixed.insert(mixed.end(), other.begin(), other.end());
  WriteDisk(path, mixed);
  EXPECT_FALSE(s.open(Str(path.c_str())));
  EXPECT_EQ(s.kind(), SOUND_NONE);
}

}  // namespace
