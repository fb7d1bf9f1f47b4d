// Malformed and unusual headers: each bad one is a failed open (kind 0), each
// valid unusual one reads as it should; a seeded mutation pass over every
// fixture must neither crash nor hang.
#include <climits>
#include <random>

#include "reference_decode.h"
#include "sound_fixtures.h"
#include "sound_log.h"
#include "tools/snd/snd_writer.h"

using namespace OV;
using namespace ov_test;

namespace {

void Put16(Bytes& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(Bytes& b, uint32_t v) { for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i))); }
void PutId(Bytes& b, const char* id) { for (int i = 0; i < 4; i++) b.push_back(uint8_t(id[i])); }

struct Chunk {
  const char* id;
  Bytes data;
  int64_t stated = -1;  // the size written, when it is not the data's
};

// A RIFF/WAVE file of the given chunks, each odd one followed by its pad byte.
Bytes Riff(const std::vector<Chunk>& chunks) {
  Bytes b;
  PutId(b, "RIFF");
  Put32(b, 0);
  PutId(b, "WAVE");
  for (const Chunk& c : chunks) {
    PutId(b, c.id);
    Put32(b, c.stated >= 0 ? uint32_t(c.stated) : uint32_t(c.data.size()));
    b.insert(b.end(), c.data.begin(), c.data.end());
    if (c.data.size() & 1) b.push_back(0);
  }
  uint32_t riff = uint32_t(b.size() - 8);
  std::memcpy(&b[4], &riff, 4);
  return b;
}

Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  Bytes b;
  Put16(b, tag);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * channels * bits / 8);
  Put16(b, uint16_t(channels * bits / 8));
  Put16(b, bits);
  return b;
}

// The extensible form with the given sub-format's first GUID word (1 PCM, 3 float).
Bytes FmtExtensible(uint16_t bits, uint32_t sub_format) {
  Bytes b = Fmt(0xFFFE, 2, 44100, bits);
  Put16(b, 22);
  Put16(b, bits);
  Put32(b, 3);
  Put32(b, sub_format);
  b.insert(b.end(), {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  return b;
}

Bytes Pcm(int n) {
  Bytes b;
  for (int i = 0; i < n; i++) b.push_back(uint8_t(i * 7));
  return b;
}

std::string Write(const std::string& name, const Bytes& b) {
  std::string path = SoundFolder() / name;
  WriteDisk(path, b);
  return path;
}

struct WaveCase {
  const char* what;
  Bytes file;
  bool opens;
};

TEST(WaveHeader, ChunkWalkAndFormatChecks) {
  Bytes pcm = Pcm(400);
  Bytes short_fmt = Fmt(1, 2, 44100, 16);
  short_fmt.resize(14);
  std::vector<WaveCase> cases = {
      {"plain", Riff({{"fmt ", Fmt(1, 2, 44100, 16)}, {"data", pcm}}), true},
      // an odd-sized chunk is followed by its pad byte: by stated sizes alone
      // "fmt " would be looked for one byte early
      {"odd chunk then pad", Riff({{"LIST", Pcm(3)}, {"fmt ", Fmt(1, 2, 44100, 16)}, {"data", pcm}}), true},
      {"extensible PCM", Riff({{"fmt ", FmtExtensible(16, 1)}, {"data", pcm}}), true},
      {"extensible float", Riff({{"fmt ", FmtExtensible(32, 3)}, {"data", pcm}}), false},
      {"fmt after data", Riff({{"data", pcm}, {"fmt ", Fmt(1, 2, 44100, 16)}}), false},
      {"float tag", Riff({{"fmt ", Fmt(3, 2, 44100, 32)}, {"data", pcm}}), false},
      {"fmt shorter than 16", Riff({{"fmt ", short_fmt}, {"data", pcm}}), false},
      {"no channels", Riff({{"fmt ", Fmt(1, 0, 44100, 16)}, {"data", pcm}}), false},
      {"three channels", Riff({{"fmt ", Fmt(1, 3, 44100, 16)}, {"data", pcm}}), false},
      {"frequency 0", Riff({{"fmt ", Fmt(1, 2, 0, 16)}, {"data", pcm}}), false},
      {"frequency above 192000", Riff({{"fmt ", Fmt(1, 2, 192001, 16)}, {"data", pcm}}), false},
      {"12 bits", Riff({{"fmt ", Fmt(1, 2, 44100, 12)}, {"data", pcm}}), false},
      // cut short or streamed: the data the file holds plays, as sox reads it
      {"data beyond the file", Riff({{"fmt ", Fmt(1, 2, 44100, 16)}, {"data", pcm, 1 << 30}}), true},
      {"streamed data size", Riff({{"fmt ", Fmt(1, 2, 44100, 16)}, {"data", pcm, 0xFFFFFFFF}}), true},
      {"chunk beyond the file", Riff({{"LIST", Pcm(4), 0x7FFFFFF0}, {"fmt ", Fmt(1, 2, 44100, 16)}, {"data", pcm}}), false},
      {"no data", Riff({{"fmt ", Fmt(1, 2, 44100, 16)}}), false},
  };
  for (const WaveCase& c : cases) {
    SCOPED_TRACE(c.what);
    SoundStream s;
    EXPECT_EQ(s.open(Str(Write("case.wav", c.file).c_str())), c.opens);
    if (!c.opens) {
      EXPECT_EQ(s.kind(), SOUND_NONE);
      continue;
    }
    EXPECT_EQ(s.kind(), SOUND_RAW);
    EXPECT_EQ(s.size(), 400);
    EXPECT_EQ(ReadAll(s, 64), pcm);
  }
}

// 10 MP3 frames of 1152 samples, no Info frame.
std::string TenFrames() {
  return Fixture("ten_w.mp3", "lame --quiet -t --cbr -b 128 " +
                                  Q(Fixture("mp3src_w.wav", "sox -n -r 44100 -b 16 -c 2 %o synth 10500s sine 440")) + " %o");
}

// MP3 inside WAVE (tag 0x55) is read to the end of its data chunk only.
TEST(WaveHeader, Mp3InWaveStopsAtTheDataChunksEnd) {
  Bytes mp3 = ReadDisk(TenFrames());
  SoundStream s;
  ASSERT_TRUE(s.open(Str(Write("mp3.wav", Riff({{"fmt ", Fmt(0x55, 2, 44100, 0)}, {"data", mp3}, {"junk", mp3}})).c_str())));
  EXPECT_EQ(s.kind(), SOUND_MP3);
  EXPECT_EQ(s.size(), int64_t(10 * 1152 - 529) * 4);
  EXPECT_EQ(ReadAll(s).size(), size_t(s.size()));
}

Bytes SndHeader(uint32_t version, uint8_t codec, uint8_t channels, uint32_t rate, uint64_t samples) {
  File f;
  f.openWriteMemBlocks(256);
  f.put("SND", 4);
  f.putVarUInt(version);
  f.put(codec);
  f.put(channels);
  f.put(rate);
  f.putVarULong(samples);
  return AllBytes(f);
}

TEST(SndHeader, RefusesUnknownVersionsCodecsAndTablesBeyondTheFile) {
  Bytes opus_table = SndHeader(0, 2, 2, 48000, 960 * 3);
  opus_table.push_back(0);                              // pre-skip
  for (int i = 0; i < 4; i++) Put16(opus_table, 2000);  // packets the file does not hold
  Bytes raw_short = SndHeader(0, 0, 2, 44100, 1000);
  raw_short.resize(raw_short.size() + 100);
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"version 1", SndHeader(1, 0, 2, 44100, 0)},
      {"codec 1", SndHeader(0, 1, 2, 44100, 0)},
      {"no channels", SndHeader(0, 0, 0, 44100, 0)},
      {"three Opus channels", SndHeader(0, 2, 3, 48000, 0)},
      {"frequency 0", SndHeader(0, 0, 1, 0, 0)},
      // the packet count comes from the sample count: 2^40 samples is a table
      // of billions of entries in a file of a few bytes
      {"packet count beyond the file", SndHeader(0, 2, 2, 48000, uint64_t(1) << 40)},
      {"packet sizes beyond the file", opus_table},
      {"raw data cut short", raw_short},
      {"header cut short", Bytes{'S', 'N', 'D', 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundStream s;
    EXPECT_FALSE(s.open(Str(Write("case.snd", c.file).c_str())));
    EXPECT_EQ(s.kind(), SOUND_NONE);
  }
}

std::string FlacFixture() {
  return Fixture("mono16.flac", "flac -s -f " + Q(ToneWave(44100, 16, 1, 0.2)) + " -o %o");
}

// STREAMINFO: bits per sample − 1 in 5 bits straddling bytes 20 and 21.
Bytes FlacWithBits(int bits) {
  Bytes b = ReadDisk(FlacFixture());
  int v = bits - 1;
  b[20] = uint8_t((b[20] & 0xFE) | (v >> 4));
  b[21] = uint8_t((b[21] & 0x0F) | ((v & 15) << 4));
  return b;
}

TEST(FlacHeader, TwelveAndTwentyBitSamplesAreRefusedAtOpen) {
  for (int bits : {12, 20}) {
    SCOPED_TRACE(bits);
    SoundStream s;
    EXPECT_FALSE(s.open(Str(Write("bits.flac", FlacWithBits(bits)).c_str())));
    EXPECT_EQ(s.kind(), SOUND_NONE);
  }
  SoundStream s;  // the patch itself leaves a valid file at 16 bits
  EXPECT_TRUE(s.open(Str(Write("bits.flac", FlacWithBits(16)).c_str())));
}

TEST(FlacHeader, UnknownTotalGivesBitRateZero) {
  Bytes b = ReadDisk(FlacFixture());
  b[21] &= 0xF0;  // the 36-bit total sample count
  std::fill(b.begin() + 22, b.begin() + 26, 0);
  SoundStream s;
  ASSERT_TRUE(s.open(Str(Write("nototal.flac", b).c_str())));
  EXPECT_EQ(s.size(), 0);
  EXPECT_EQ(s.bitRate(), 0u);
}

TEST(Mp3Header, Id3SizeBeyondTheFileIsRefused) {
  Bytes b = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
  Bytes mp3 = ReadDisk(TenFrames());
  b.insert(b.end(), mp3.begin(), mp3.end());
  SoundStream s;
  EXPECT_FALSE(s.open(Str(Write("id3.mp3", b).c_str())));
}

std::string Found(const std::string& name) { return std::string(OV_SOUND_FIXTURES) + "/" + name; }

// vorbis_res_fpe.ogg: the first read is an error, and libvorbis divides by
// zero on the next one. Nothing is read again: not by a later read, nor after
// a seek back to the start.
TEST(DecoderError, AFailedDecoderIsNeverReadAgain) {
  SoundLog::get().take();
  SoundStream s;
  ASSERT_TRUE(s.open(Str(Found("vorbis_res_fpe.ogg").c_str())));
  EXPECT_EQ(s.kind(), SOUND_OGG_VORBIS);
  uint8_t buf[4096];
  EXPECT_EQ(s.read(buf, sizeof buf), 0);
  EXPECT_TRUE(s.failed());
  EXPECT_EQ(s.read(buf, sizeof buf), 0);
  EXPECT_FALSE(s.pos(0));
  EXPECT_EQ(s.read(buf, sizeof buf), 0);
  std::vector<std::string> lines = SoundLog::get().take("[Snd] decoder error");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("vorbis_res_fpe.ogg"), std::string::npos);
  s.close();
  EXPECT_FALSE(s.failed()) << "the next file starts afresh";
}

// Valid files whose bit rate (file bits over seconds played) is past int's
// range: clamped, not a float-to-int overflow.
TEST(BitRate, FiguresPastIntAreClamped) {
  for (const char* name : {"snd_bitrate_ub.snd", "flac_1sample_padding.flac", "opus_tiny_picture.opus"}) {
    SCOPED_TRACE(name);
    SoundStream s;
    ASSERT_TRUE(s.open(Str(Found(name).c_str())));
    EXPECT_EQ(s.bitRate(), uint32_t(INT_MAX));
    EXPECT_GT(ReadAll(s).size(), 0u);
  }
}

// A chained Ogg Vorbis file plays its links while they keep the first one's
// channels and rate; a link that changes them ends the stream, logged.
TEST(OggChain, ALinkOfAnotherFormatEndsTheStream) {
  // links of 2 s: vorbisfile skips a first link of a second or less
  auto tone = [](const char* name, int rate, int channels) {
    return Fixture(name, "sox -n -r " + std::to_string(rate) + " -b 16 -c " + std::to_string(channels) +
                             " %o synth 2 sine 440 sine 660 gain -3");
  };
  std::string stereo = tone("link_stereo.wav", 44100, 2), mono = tone("link_mono.wav", 22050, 1);
  // each link its own serial number
  std::string a = Fixture("link_a.ogg", "oggenc -Q -q 2 -s 3 " + Q(stereo) + " -o %o");
  std::string b = Fixture("link_b.ogg", "oggenc -Q -q 2 -s 5 " + Q(mono) + " -o %o");
  std::string a2 = Fixture("link_a2.ogg", "oggenc -Q -q 3 -s 7 " + Q(stereo) + " -o %o");
  Bytes first = ReadDisk(a), second = ReadDisk(b), third = ReadDisk(a2);
  Bytes same = first, changed = first;
  same.insert(same.end(), third.begin(), third.end());
  changed.insert(changed.end(), second.begin(), second.end());
  changed.insert(changed.end(), third.begin(), third.end());
  Bytes want = ov_ref::VorbisLoop(a);
  ASSERT_EQ(want.size(), size_t(2 * 44100 * 4));

  SoundLog::get().take();
  SoundStream s;
  ASSERT_TRUE(s.open(Str(Write("same.ogg", same).c_str())));
  EXPECT_EQ(s.size(), int64_t(2 * want.size()));
  EXPECT_EQ(ReadAll(s).size(), 2 * want.size());
  EXPECT_TRUE(SoundLog::get().take("[Snd] Ogg Vorbis link").empty());

  ASSERT_TRUE(s.open(Str(Write("changed.ogg", changed).c_str())));
  EXPECT_EQ(s.channels(), 2);
  EXPECT_EQ(s.frequency(), 44100);
  EXPECT_EQ(s.size(), int64_t(want.size()));
  EXPECT_EQ(ReadAll(s, 1000), want);
  uint8_t buf[64];
  EXPECT_EQ(s.read(buf, 64), 0) << "stays at the end";
  EXPECT_EQ(SoundLog::get().take("[Snd] Ogg Vorbis link 1 changes channels or rate").size(), 1u);
  ASSERT_TRUE(s.pos(0));
  EXPECT_EQ(ReadAll(s, 1000), want) << "and plays again from the start";
}

// The same in Ogg Opus: a mono first link plays the leading mono links and
// states their length alone; a stereo first link plays every link, each mixed
// to two channels.
TEST(OggChain, AnOpusChainStatesTheLengthItPlays) {
  auto tone = [](const char* name, int channels, const char* seconds) {
    return Fixture(name, "sox -n -r 48000 -b 16 -c " + std::to_string(channels) + " %o synth " + seconds +
                             " sine 440 sine 660 gain -3");
  };
  auto opus = [](const char* name, const std::string& wav, int serial) {
    return ReadDisk(Fixture(name, "opusenc --quiet --serial " + std::to_string(serial) + " " + Q(wav) + " %o"));
  };
  const Bytes mono = opus("chain_mono.opus", tone("chain_mono.wav", 1, "1.3"), 3);
  const Bytes mono2 = opus("chain_mono2.opus", tone("chain_mono2.wav", 1, "0.7"), 5);
  const Bytes stereo = opus("chain_stereo.opus", tone("chain_stereo.wav", 2, "1.3"), 7);
  auto join = [](std::initializer_list<const Bytes*> links) {
    Bytes all;
    for (const Bytes* b : links) all.insert(all.end(), b->begin(), b->end());
    return all;
  };
  const int64_t mono_samples = 62400, mono2_samples = 33600, stereo_samples = 62400;  // 48 kHz
  struct Case {
    const char* what;
    Bytes file;
    int channels;
    int64_t samples;
  } cases[] = {
      {"mono, then stereo", join({&mono, &stereo}), 1, mono_samples},
      {"mono, mono, then stereo", join({&mono, &mono2, &stereo}), 1, mono_samples + mono2_samples},
      {"stereo, then mono", join({&stereo, &mono}), 2, stereo_samples + mono_samples},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundStream s;
    ASSERT_TRUE(s.open(Str(Write("chain.opus", c.file).c_str())));
    EXPECT_EQ(s.channels(), c.channels);
    EXPECT_EQ(s.size(), c.samples * 2 * c.channels);
    EXPECT_EQ(int64_t(ReadAll(s, 1000).size()), s.size()) << "it plays what it states";
    EXPECT_FALSE(s.pos(s.size() + 2 * c.channels)) << "nothing to seek to past the links it plays";
    EXPECT_TRUE(s.pos(0));
  }
}

class Source : public SoundCallback {
 public:
  Source(int bits, int channels, int frequency) : bits_(bits), channels_(channels), frequency_(frequency) {}
  bool format(int& bits, int& channels, int& frequency, int64_t& size, int& bit_rate) override {
    bits = bits_, channels = channels_, frequency = frequency_, size = -1, bit_rate = 0;
    return true;
  }
  bool pos(int64_t) override { return true; }
  int read(void* dest, int n) override {
    std::memset(dest, 1, size_t(n));
    return n;
  }

 private:
  int bits_, channels_, frequency_;
};

TEST(CallbackStream, FormatIsCheckedAndTheObjectOwned) {
  struct Case {
    int bits, channels, frequency;
    bool opens;
  } cases[] = {{16, 2, 44100, true}, {24, 1, 192000, true}, {12, 2, 44100, false},
               {16, 3, 44100, false}, {16, 2, 0, false},    {8, 1, 192001, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " " << c.channels << " " << c.frequency);
    SoundStream s;
    EXPECT_EQ(s.open(new Source(c.bits, c.channels, c.frequency)), c.opens);  // never leaked (ASan)
    EXPECT_EQ(s.kind(), c.opens ? SOUND_CALLBACK : SOUND_NONE);
    if (!c.opens) continue;
    EXPECT_EQ(s.size(), -1);
    uint8_t buf[10];
    EXPECT_EQ(s.read(buf, 10), 10);
    EXPECT_EQ(s.pos(), 10);
  }
}

// Flips, cuts and splices of every fixture; each result is opened, read,
// seeked and read again. Reads are bounded, so a reader that never ends shows
// as a failure rather than a hang.
TEST(Mutation, DamagedFilesNeverCrashOrHang) {
  std::vector<int16_t> pcm(4000);
  for (size_t i = 0; i < pcm.size(); i++) pcm[i] = int16_t(i * 37);
  std::string snd_raw = SoundFolder() / "m_raw.snd", snd_opus = SoundFolder() / "m_opus.snd";
  ASSERT_TRUE(WriteSnd(Str(snd_raw.c_str()), pcm, 2, 22050, SND_RAW));
  ASSERT_TRUE(WriteSnd(Str(snd_opus.c_str()), pcm, 2, 48000, SND_OPUS));
  std::string wave = ToneWave(22050, 16, 2, 0.2);
  std::vector<std::string> fixtures = {
      wave, snd_raw, snd_opus, ToneWave(8000, 24, 1, 0.2),
      Fixture("m.flac", "flac -s -f " + Q(wave) + " -o %o"),
      Fixture("m.ogg", "oggenc -Q -q 0 " + Q(wave) + " -o %o"),
      Fixture("m.opus", "opusenc --quiet " + Q(wave) + " %o"),
      Fixture("m.mp3", "lame --quiet -t --cbr -b 64 " + Q(wave) + " %o"),
      Fixture("m_vorbis.webm", "ffmpeg -loglevel error -y -i " + Q(wave) + " -c:a libvorbis %o"),
      Fixture("m_opus.webm", "ffmpeg -loglevel error -y -i " + Q(wave) + " -c:a libopus %o"),
  };
  std::mt19937 rng(37);
  std::vector<uint8_t> buf(8192);
  int opened = 0;
  for (const std::string& path : fixtures) {
    Bytes orig = ReadDisk(path);
    ASSERT_GT(orig.size(), 64u) << path;
    for (int round = 0; round < 40; round++) {
      Bytes b = orig;
      auto at = [&](size_t n) { return size_t(rng() % n); };
      switch (round % 3) {
        case 0:  // flips, dense near the header
          for (int i = 0, n = 1 + int(rng() % 8); i < n; i++) b[at(rng() % 2 ? 64 : b.size())] ^= uint8_t(1 + rng() % 255);
          break;
        case 1:  // cut
          b.resize(at(b.size()));
          break;
        case 2: {  // splice: a piece of the file copied over another place
          size_t from = at(b.size()), to = at(b.size()), n = std::min({at(512) + 1, b.size() - from, b.size() - to});
          std::memmove(&b[to], &b[from], n);
          break;
        }
      }
      SCOPED_TRACE(testing::Message() << path << " round " << round);
      SoundStream s;
      if (!s.open(Str(Write("mutant", b).c_str()))) {
        EXPECT_EQ(s.kind(), SOUND_NONE);
        continue;
      }
      opened++;
      int64_t limit = std::max<int64_t>(s.size(), 0) + 4 * int64_t(orig.size()) * 64 + (1 << 20);
      int64_t total = 0;
      for (int got; (got = s.read(buf.data(), int(buf.size()))) > 0 && total <= limit;) total += got;
      EXPECT_LE(total, limit);
      if (s.size() > 0) s.pos(int64_t(rng() % uint64_t(s.size())) / s.block() * s.block());
      total = 0;
      for (int got; (got = s.read(buf.data(), int(buf.size()))) > 0 && total <= limit;) total += got;
      EXPECT_LE(total, limit);
    }
  }
  EXPECT_GT(opened, 0);  // the mutants reach the decoders, not only the headers
}

}  // namespace
