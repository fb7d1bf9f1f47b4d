// Sound readers against a plain loop over the same library on the same file:
// ov_read, op_read, libFLAC's process_single, mpg123_read, and memcpy for raw
// PCM; and the voice updates of 32 voiced Vorbis sounds (on OpenAL Soft's wave
// device, writing nowhere) against decoding the same data alone. Fixtures are
// made at start by sox, oggenc, opusenc, flac and lame.
#include <FLAC/stream_decoder.h>
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/sound_internal.h"
#include "engine/sound/sound_stream.h"
#include "tests/support/process_env.h"

namespace {

std::string Dir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/ov_bench_sound_XXXXXX";
    std::string d = mkdtemp(pattern);
    std::string wav = d + "/tone.wav";
    std::string cmds[] = {
        "sox -n -r 44100 -b 16 -c 2 " + wav + " synth 10 sine 440 sine 660 gain -3",
        "oggenc -Q " + wav + " -o " + d + "/tone.ogg",
        "opusenc --quiet " + wav + " " + d + "/tone.opus",
        "flac -s -f " + wav + " -o " + d + "/tone.flac",
        "lame --quiet -t " + wav + " " + d + "/tone.mp3",
    };
    for (const std::string& c : cmds)
      if (std::system((c + " >/dev/null 2>&1").c_str()) != 0) std::abort();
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

void Reader(benchmark::State& state, const char* file) {
  std::string path = Dir() + "/" + file;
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
    for (int n; (n = op_read_stereo(of, buf, 8820)) > 0;) bytes += n * 4;
    op_free(of);
  }
  state.SetBytesProcessed(bytes);
}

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
void FlacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

void PlainFlac(benchmark::State& state) {
  std::string path = Dir() + "/tone.flac";
  std::vector<int16_t> out;
  int64_t bytes = 0;
  for (auto _ : state) {
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    FLAC__stream_decoder_init_file(d, path.c_str(), FlacWrite, nullptr, FlacError, &out);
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
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_open(mh, path.c_str());
    size_t got = 0;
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
    for (size_t at = 44; at < data.size(); at += buf.size()) {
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
      s->voice.del();
      s->started = false;
      s->last_buffer = 255;
      OV::SoundVoiceUpdate(*s, 0);
      bytes += s->voice.buffer_bytes;
    }
  }
  state.SetBytesProcessed(bytes);
  sounds.clear();
  OV::ShutSound();
}

// The same 32 × 200 ms decoded with ov_read from 32 open files.
void PlainVorbis32(benchmark::State& state) {
  std::string path = Dir() + "/tone.ogg";
  std::vector<OggVorbis_File> files(32);
  for (OggVorbis_File& vf : files) ov_fopen(path.c_str(), &vf);
  std::vector<char> buf(17640);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (OggVorbis_File& vf : files) {
      for (int done = 0, bs = 0; done < 35280;) {
        long n = ov_read(&vf, buf.data(), int(std::min<size_t>(buf.size(), size_t(35280 - done))), 0, 2, 1, &bs);
        if (n <= 0) {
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

}  // namespace
