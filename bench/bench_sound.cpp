// Sound readers against a plain loop over the same library on the same file:
// ov_read, op_read, libFLAC's process_single, mpg123_read, memcpy for raw PCM
// (WAVE and SND), libwebm's parser feeding libvorbis or libopus for WebM, and
// opus_decode over an SND file's packets; and the voice updates of 32 voiced Vorbis sounds (on OpenAL Soft's wave
// device, writing nowhere) against decoding the same data alone. Fixtures are
// made at start by sox, oggenc, opusenc, flac, lame, ffmpeg and the SND writer.
#include <FLAC/stream_decoder.h>
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <opus/opus.h>
#include <opus/opusfile.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>
#include <webm/callback.h>
#include <webm/file_reader.h>
#include <webm/webm_parser.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/sound_internal.h"
#include "engine/sound/sound_stream.h"
#include "tests/support/process_env.h"
#include "tools/snd/snd_writer.h"

namespace {

// Measures how fast the engine's sound code turns files into PCM, against direct use of each codec
// library. The first call here makes a temporary directory with every fixture in it, and later
// calls return the same path; WaveDevice makes that first call before main. Most benchmarks open
// and decode a whole file in each iteration, while the raw copies work from memory and the
// 32-voice pair carries on from where it stopped. All of them report bytes of PCM produced, not
// bytes of file read, so the rates of a pair can be compared directly.
std::string Dir() {
  static std::string dir = [] {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/ov_bench_sound_XXXXXX";
    std::string d = mkdtemp(pattern);
    std::string wav = d + "/tone.wav";
    std::string cmds[] = {
        "sox -n -r 44100 -b 16 -c 2 " + wav + " synth 10 sine 440 sine 660 gain -3",
        "oggenc -Q " + wav + " -o " + d + "/tone.ogg",
        "opusenc --quiet " + wav + " " + d + "/tone.opus",
        "flac -s -f " + wav + " -o " + d + "/tone.flac",
        "lame --quiet -t " + wav + " " + d + "/tone.mp3",
        "ffmpeg -loglevel error -y -i " + wav + " -c:a libvorbis " + d + "/tone_vorbis.webm",
        "ffmpeg -loglevel error -y -i " + wav + " -c:a libopus " + d + "/tone_opus.webm",
    };
    // A missing tool or failed conversion ends the program here, before any benchmark could time
    // an absent file.
    for (const std::string& c : cmds)
      if (std::system((c + " >/dev/null 2>&1").c_str()) != 0) std::abort();
    // Ten seconds of interleaved stereo at 48 kHz. The loop counts frames, with 440 Hz on the left
    // and 880 Hz on the right, and both SND files are written from it.
    std::vector<int16_t> pcm(size_t(48000) * 10 * 2);
    for (size_t i = 0; i < pcm.size() / 2; i++)
      for (int c = 0; c < 2; c++) pcm[2 * i + size_t(c)] = int16_t(12000 * std::sin(2 * M_PI * 440 * (c + 1) * double(i) / 48000));
    if (!OV::WriteSnd(OV::Str((d + "/tone_raw.snd").c_str()), pcm, 2, 48000, OV::SND_RAW) ||
        !OV::WriteSnd(OV::Str((d + "/tone_opus.snd").c_str()), pcm, 2, 48000, OV::SND_OPUS))
      std::abort();
    return d;
  }();
  return dir;
}

// OpenAL Soft reads its settings itself: they go into the environment before
// main, while no thread runs.
[[maybe_unused]] const bool WaveDevice = [] {
  std::string conf = Dir() + "/alsoft.conf";
  std::ofstream(conf) << "[general]\ndrivers=wave\n[wave]\nfile=/dev/null\n";
  ovtest::SetProcessEnv("ALSOFT_CONF", conf.c_str());
  ovtest::SetProcessEnv("ALSOFT_DRIVERS", "wave");
  return true;
}();

// The stream is opened anew in each iteration, so the cost of opening counts here as it does in
// the plain codec loops.
void Reader(benchmark::State& state, const char* file) {
  std::string path = Dir() + "/" + file;
  // 17,640 bytes are 100 ms of 44.1 kHz 16-bit stereo; the plain loops mostly ask for the same
  // amount.
  std::vector<uint8_t> buf(17640);
  int64_t bytes = 0;
  for (auto _ : state) {
    OV::SoundStream s;
    if (!s.open(OV::Str(path.c_str()))) state.SkipWithError("open failed");
    for (int n; (n = s.read(buf.data(), int(buf.size()))) > 0;) bytes += n;
  }
  state.SetBytesProcessed(bytes);
}

void PlainVorbis(benchmark::State& state) {
  std::string path = Dir() + "/tone.ogg";
  char buf[17640];
  int64_t bytes = 0;
  for (auto _ : state) {
    OggVorbis_File vf;
    ov_fopen(path.c_str(), &vf);
    int bs = 0;
    // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples. Zero at the end and
    // negative errors both stop the loop.
    for (long n; (n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &bs)) > 0;) bytes += n;
    ov_clear(&vf);
  }
  state.SetBytesProcessed(bytes);
}

void PlainOpus(benchmark::State& state) {
  std::string path = Dir() + "/tone.opus";
  opus_int16 buf[8820];
  int64_t bytes = 0;
  for (auto _ : state) {
    OggOpusFile* of = op_open_file(path.c_str(), nullptr);
    // The buffer size is given in 16-bit values, but the result counts samples per channel, hence
    // four bytes for each.
    for (int n; (n = op_read_stereo(of, buf, 8820)) > 0;) bytes += n * 4;
    op_free(of);
  }
  state.SetBytesProcessed(bytes);
}

// libFLAC calls this from process_single with one plane per channel. It interleaves the first two,
// so the stream must be stereo, and leaves the block in the caller's vector to be counted.
FLAC__StreamDecoderWriteStatus FlacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* f,
                                         const FLAC__int32* const b[], void* data) {
  auto* out = static_cast<std::vector<int16_t>*>(data);
  out->resize(f->header.blocksize * 2);
  for (unsigned i = 0; i < f->header.blocksize; i++) {
    (*out)[2 * i] = int16_t(b[0][i]);
    (*out)[2 * i + 1] = int16_t(b[1][i]);
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
// libFLAC refuses to initialise a decoder without an error callback, so an empty one is supplied.
void FlacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

void PlainFlac(benchmark::State& state) {
  std::string path = Dir() + "/tone.flac";
  std::vector<int16_t> out;
  int64_t bytes = 0;
  for (auto _ : state) {
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    FLAC__stream_decoder_init_file(d, path.c_str(), FlacWrite, nullptr, FlacError, &out);
    // A call that handles only metadata leaves the vector empty and adds nothing. Clearing it
    // after each count keeps a block from being counted again by such a call.
    while (FLAC__stream_decoder_get_state(d) != FLAC__STREAM_DECODER_END_OF_STREAM &&
           FLAC__stream_decoder_process_single(d))
      bytes += int64_t(out.size() * 2), out.clear();
    FLAC__stream_decoder_delete(d);
  }
  state.SetBytesProcessed(bytes);
}

void PlainMp3(benchmark::State& state) {
  std::string path = Dir() + "/tone.mp3";
  std::vector<uint8_t> buf(17640);
  int64_t bytes = 0;
  for (auto _ : state) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    // With gapless decoding off, the encoder's delay and padding stay in the output and are
    // counted.
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_open(mh, path.c_str());
    size_t got = 0;
    // MPG123_NEW_FORMAT announces the output format and is not an end, so reading goes on. The
    // bytes are added before the result is tested, which keeps any data delivered with the final
    // status.
    for (int r = MPG123_OK; r == MPG123_OK || r == MPG123_NEW_FORMAT;) {
      r = mpg123_read(mh, buf.data(), buf.size(), &got);
      bytes += int64_t(got);
    }
    mpg123_delete(mh);
  }
  state.SetBytesProcessed(bytes);
}

void PlainRaw(benchmark::State& state) {
  std::ifstream in(Dir() + "/tone.wav", std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), {});
  std::vector<char> buf(17640);
  int64_t bytes = 0;
  for (auto _ : state) {
    // The file was loaded before timing, so only copies are measured. They start after the 44-byte
    // header of a plain PCM WAVE file, and the last one is cut to what remains.
    for (size_t at = 44; at < data.size(); at += buf.size()) {
      size_t n = std::min(buf.size(), data.size() - at);
      std::memcpy(buf.data(), data.data() + at, n);
      benchmark::DoNotOptimize(buf.data());
      bytes += int64_t(n);
    }
  }
  state.SetBytesProcessed(bytes);
}

// --- WebM and SND ---

// libwebm's parser over the file, the first audio track's frames decoded as
// they are read: the codec private data's Vorbis headers (Xiph lacing) or a
// 48 kHz Opus decoder; 16-bit output rounded as vorbisfile rounds.
class PlainWebmDecoder final : public webm::Callback {
 public:
  int64_t bytes = 0;
  // The block and DSP state exist only once vorbis_ is set, and are cleared before the info they
  // refer to. The comment and info start zeroed, so clearing them is harmless for an Opus track
  // too.
  ~PlainWebmDecoder() override {
    if (opus_) opus_decoder_destroy(opus_);
    if (vorbis_) {
      vorbis_block_clear(&vb_);
      vorbis_dsp_clear(&vd_);
    }
    vorbis_comment_clear(&vc_);
    vorbis_info_clear(&vi_);
  }
  webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& t) override {
    // Zero in track_ means that no track has been chosen; once the first audio track is taken,
    // later entries are ignored.
    if (track_ || t.track_type.value() != webm::TrackType::kAudio) return Ok();
    track_ = t.track_number.value();
    channels_ = int(t.audio.value().channels.value());
    const std::vector<uint8_t>& priv = t.codec_private.value();
    if (t.codec_id.value() == "A_OPUS") {
      int err = 0;
      opus_ = opus_decoder_create(48000, channels_, &err);
      return Ok();
    }
    vorbis_info_init(&vi_);
    vorbis_comment_init(&vc_);
    // The private data holds a count byte, then the lengths of the first two headers, each a run
    // of bytes summed until one is below 255: 255, 45 means 300.
    size_t at = 1, sizes[3] = {0, 0, 0};
    for (int i = 0; i < 2; i++)
      for (uint8_t b = 255; b == 255;) sizes[i] += (b = priv[at++]);
    // The third length is not stored; it is what is left. With 4,000 bytes and lengths 30 and 300,
    // the length bytes end at offset 4 and the third header has 3,666 bytes.
    sizes[2] = priv.size() - at - sizes[0] - sizes[1];
    for (int i = 0; i < 3; i++) {
      ogg_packet op{};
      op.packet = const_cast<uint8_t*>(priv.data() + at);
      op.bytes = long(sizes[i]);
      // libvorbis accepts the identification header only when it is marked as the start of the
      // stream; the comment and setup headers must follow in that order.
      op.b_o_s = i == 0;
      op.packetno = i;
      vorbis_synthesis_headerin(&vi_, &vc_, &op);
      at += sizes[i];
    }
    vorbis_synthesis_init(&vd_, &vi_);
    vorbis_block_init(&vd_, &vb_);
    // Set last, because decode() and the destructor take it to mean that the DSP state and block
    // are ready.
    vorbis_ = true;
    return Ok();
  }
  // Blocks of other tracks are skipped whole, so OnFrame sees only frames of the chosen track.
  // OnBlockBegin does the same for blocks stored inside block groups.
  webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& b, webm::Action* a) override {
    *a = b.track_number == track_ ? webm::Action::kRead : webm::Action::kSkip;
    return Ok();
  }
  webm::Status OnBlockBegin(const webm::ElementMetadata&, const webm::Block& b, webm::Action* a) override {
    *a = b.track_number == track_ ? webm::Action::kRead : webm::Action::kSkip;
    return Ok();
  }
  webm::Status OnFrame(const webm::FrameMetadata& m, webm::Reader* reader, std::uint64_t* left) override {
    frame_.resize(size_t(m.size));
    // The parser's count of remaining bytes gives the write position. If the first read of a
    // 1,000-byte frame brings 600, left falls to 400 and the next read lands at offset 600.
    // Partial reads continue, and decoding waits for the whole frame.
    for (uint64_t got = 0; *left > 0; *left -= got) {
      webm::Status st = reader->Read(size_t(*left), frame_.data() + (m.size - *left), &got);
      if (!st.completed_ok() && st.code != webm::Status::kOkPartial) return st;
    }
    decode();
    return Ok();
  }

 private:
  static webm::Status Ok() { return webm::Status(webm::Status::kOkCompleted); }
  void decode() {
    if (opus_) {
      // 5,760 samples per channel are 120 ms at 48 kHz, the longest an Opus packet can hold. A
      // negative result is an error and adds no bytes.
      int n = opus_decode(opus_, frame_.data(), int(frame_.size()), pcm_, 5760, 0);
      if (n > 0) bytes += int64_t(n) * 2 * channels_;
      return;
    }
    if (!vorbis_) return;
    ogg_packet op{};
    op.packet = frame_.data();
    op.bytes = long(frame_.size());
    op.packetno = 3;
    // -1 tells libvorbis that the packet carries no position; only the samples matter here.
    op.granulepos = -1;
    if (vorbis_synthesis(&vb_, &op) != 0) return;
    vorbis_synthesis_blockin(&vd_, &vb_);
    float** out = nullptr;
    // libvorbis keeps offering the same samples until told how many were used. The step passes the
    // clamped n, so anything beyond 5,760 comes round again on the next turn. The first audio
    // packet yields nothing, since output needs the overlap of two blocks.
    for (int n; (n = vorbis_synthesis_pcmout(&vd_, &out)) > 0; vorbis_synthesis_read(&vd_, n)) {
      n = std::min(n, 5760);
      for (int i = 0; i < n; i++)
        for (int c = 0; c < channels_; c++) {
          // Decoded floats may pass full scale, so they are clipped after rounding: 0.5 becomes
          // 16384, while 1.0 becomes 32768 and is cut to 32767.
          long v = std::lrint(out[c][i] * 32768.0f);
          pcm_[i * channels_ + c] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        }
      bytes += int64_t(n) * 2 * channels_;
    }
  }

  uint64_t track_ = 0;
  int channels_ = 2;
  OpusDecoder* opus_ = nullptr;
  bool vorbis_ = false;
  vorbis_info vi_{};
  vorbis_comment vc_{};
  vorbis_dsp_state vd_{};
  vorbis_block vb_{};
  std::vector<uint8_t> frame_;
  // Interleaved output for the longest decode, with room for two channels as in the fixtures.
  int16_t pcm_[5760 * 2];
};

void PlainWebm(benchmark::State& state, const char* file) {
  std::string path = Dir() + "/" + file;
  int64_t bytes = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    // The reader takes ownership of the FILE and closes it when it goes out of scope at the end of
    // the iteration.
    webm::FileReader reader(f);
    PlainWebmDecoder decoder;
    webm::WebmParser parser;
    parser.Feed(&decoder, &reader);
    bytes += decoder.bytes;
  }
  state.SetBytesProcessed(bytes);
}

// The SND header's fields up to the codec's data, read through the engine's File.
struct SndHeader {
  uint8_t codec = 0, channels = 0;
  uint32_t frequency = 0;
  uint64_t samples = 0;
};
// The fields must be read in this order, since the variable-length ones have no fixed offsets. The
// magic and version are read only to move past them, and the file is left at the start of the
// codec's data.
SndHeader ReadSndHeader(OV::File& f) {
  SndHeader h;
  uint8_t magic[4];
  uint32_t version = 0;
  f.get(magic, 4);
  f.getVarUInt(version);
  f.get(h.codec);
  f.get(h.channels);
  f.get(h.frequency);
  f.getVarULong(h.samples);
  return h;
}

// An SND file's Opus packets: the header and size table read through the
// engine's File, then opus_decode over each packet in memory.
void PlainSndOpus(benchmark::State& state) {
  std::string path = Dir() + "/tone_opus.snd";
  int64_t bytes = 0;
  std::vector<int16_t> pcm(2880 * 2);
  for (auto _ : state) {
    OV::File f;
    f.openRead(OV::Str(path.c_str()));
    SndHeader h = ReadSndHeader(f);
    uint32_t preskip = 0;
    f.getVarUInt(preskip);
    int channels = h.channels;
    // One size per 960-sample packet, rounded up, with the low 16 bits of preskip counted as extra
    // samples. For 480,000 samples and a preskip of 312, that is 501 packets.
    std::vector<uint16_t> sizes(size_t((h.samples + (preskip & 0xFFFF) + 959) / 960));
    f.get(sizes.data(), int(sizes.size() * 2));
    // Everything after the size table is packet data, laid end to end.
    std::vector<uint8_t> packets(size_t(f.left()));
    f.get(packets.data(), int(packets.size()));
    int err = 0;
    OpusDecoder* d = opus_decoder_create(48000, channels, &err);
    size_t at = 0;
    for (uint16_t size : sizes) {
      int n = opus_decode(d, packets.data() + at, size, pcm.data(), 2880, 0);
      if (n > 0) bytes += int64_t(n) * 2 * channels;
      // Packets have no markers between them, so the position must advance by the stored size even
      // when a decode fails.
      at += size;
    }
    opus_decoder_destroy(d);
  }
  state.SetBytesProcessed(bytes);
}

// The SND file's raw samples, copied out of memory.
void PlainSndRaw(benchmark::State& state) {
  std::string path = Dir() + "/tone_raw.snd";
  OV::File f;
  f.openRead(OV::Str(path.c_str()));
  // Called only for its effect on the position, which shows where the samples start in the copy
  // loaded below.
  ReadSndHeader(f);
  size_t start = size_t(f.pos());
  std::ifstream in(path, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), {});
  std::vector<char> buf(17640);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (size_t at = start; at < data.size(); at += buf.size()) {
      size_t n = std::min(buf.size(), data.size() - at);
      std::memcpy(buf.data(), data.data() + at, n);
      benchmark::DoNotOptimize(buf.data());
      bytes += int64_t(n);
    }
  }
  state.SetBytesProcessed(bytes);
}

// 32 voices each take a fresh voice and fill both of its buffers (200 ms of
// 44.1 kHz stereo) from where they left off: the decoding, conversion and
// queueing of a pass that voices 32 sounds.
void VoicePass32(benchmark::State& state) {
  OV::InitSound();
  if (!OV::SoundDeviceActive()) return state.SkipWithError("no wave device");
  OV::Snd().decode_buffers.resize(1);
  std::vector<std::unique_ptr<OV::_Sound>> sounds;
  for (int i = 0; i < 32; i++) {
    auto s = std::make_unique<OV::_Sound>();  // outside the table: the sound thread leaves it alone
    s->name = OV::Str((Dir() + "/tone.ogg").c_str());
    s->loop = true;
    s->playing = true;
    sounds.push_back(std::move(s));
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    for (auto& s : sounds) {
      // Dropping the voice and resetting both fields makes the next update start afresh, while the
      // sound object itself is kept so that decoding continues through the file.
      s->voice.del();
      s->started = false;
      s->last_buffer = 255;
      OV::SoundVoiceUpdate(*s, 0);
      // Read after the update, when it holds what this pass put into the buffers.
      bytes += s->voice.buffer_bytes;
    }
  }
  state.SetBytesProcessed(bytes);
  // The sounds go before the sound system that their voices belong to is shut down.
  sounds.clear();
  OV::ShutSound();
}

// The same 32 × 200 ms decoded with ov_read from 32 open files.
void PlainVorbis32(benchmark::State& state) {
  std::string path = Dir() + "/tone.ogg";
  std::vector<OggVorbis_File> files(32);
  // The files are opened once, outside the timing, and keep their positions between iterations, as
  // the voiced sounds do.
  for (OggVorbis_File& vf : files) ov_fopen(path.c_str(), &vf);
  std::vector<char> buf(17640);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (OggVorbis_File& vf : files) {
      // 35,280 bytes are two buffers of 17,640. Each request is capped at what is still missing,
      // so a file never runs past its share of the pass.
      for (int done = 0, bs = 0; done < 35280;) {
        long n = ov_read(&vf, buf.data(), int(std::min<size_t>(buf.size(), size_t(35280 - done))), 0, 2, 1, &bs);
        if (n <= 0) {
          // Rewinding at the end matches the looping sounds. The ten-second tone lasts 50 passes
          // of 200 ms before this happens.
          ov_pcm_seek(&vf, 0);
          continue;
        }
        done += int(n);
      }
      bytes += 35280;
    }
  }
  state.SetBytesProcessed(bytes);
  for (OggVorbis_File& vf : files) ov_clear(&vf);
}

// Each engine benchmark is registered just before its plain counterpart, so the two results appear
// next to each other.
BENCHMARK(VoicePass32)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainVorbis32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reader, Vorbis, "tone.ogg")->Unit(benchmark::kMillisecond);
BENCHMARK(PlainVorbis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reader, Opus, "tone.opus")->Unit(benchmark::kMillisecond);
BENCHMARK(PlainOpus)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reader, Flac, "tone.flac")->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFlac)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reader, Mp3, "tone.mp3")->Unit(benchmark::kMillisecond);
BENCHMARK(PlainMp3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reader, Raw, "tone.wav")->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRaw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reader, WebmVorbis, "tone_vorbis.webm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlainWebm, Vorbis, "tone_vorbis.webm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reader, WebmOpus, "tone_opus.webm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlainWebm, Opus, "tone_opus.webm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reader, SndOpus, "tone_opus.snd")->Unit(benchmark::kMillisecond);
BENCHMARK(PlainSndOpus)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reader, SndRaw, "tone_raw.snd")->Unit(benchmark::kMillisecond);
BENCHMARK(PlainSndRaw)->Unit(benchmark::kMillisecond);

}  // namespace
