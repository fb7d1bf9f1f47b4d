// Ogg Vorbis (vorbisfile) and Ogg Opus (opusfile) over the engine's File, with
// the callback tables both libraries read through.
#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "engine/file/log.h"
#include "engine/sound/sound_stream.h"

namespace OV {
namespace {

// The bytes of so many samples; 0 (no length known) for a count no stream
// holds, as granule positions of a damaged file can state.
int64_t PcmBytes(int64_t samples, int block) {
  return samples >= 0 && samples < INT64_MAX / block ? samples * block : 0;
}

bool SeekFile(File& f, int64_t offset, int whence) {
  int64_t base = whence == SEEK_CUR ? f.pos() : whence == SEEK_END ? f.size() : 0;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return false;
  int64_t to = base + offset;
  return to >= 0 && to <= f.size() && f.pos(to);
}

size_t VorbisRead(void* ptr, size_t size, size_t count, void* src) {
  size_t want = size * count;
  if (want > size_t(INT32_MAX)) want = size_t(INT32_MAX);
  int got = static_cast<File*>(src)->getSome(ptr, int(want));
  return got > 0 && size ? size_t(got) / size : 0;
}
int VorbisSeek(void* src, ogg_int64_t offset, int whence) {
  return SeekFile(*static_cast<File*>(src), offset, whence) ? 0 : -1;
}
long VorbisTell(void* src) { return long(static_cast<File*>(src)->pos()); }
int NoClose(void*) { return 0; }

int OpusRead(void* src, unsigned char* ptr, int n) {
  int got = static_cast<File*>(src)->getSome(ptr, n);
  return got < 0 ? -1 : got;
}
int OpusSeek(void* src, opus_int64 offset, int whence) {
  return SeekFile(*static_cast<File*>(src), offset, whence) ? 0 : -1;
}
opus_int64 OpusTell(void* src) { return static_cast<File*>(src)->pos(); }

ov_callbacks VorbisCallbacks;
OpusFileCallbacks OpusCallbacks;
bool CallbacksReady = false;

void EnsureCallbacks() {
  if (!CallbacksReady) InitSoundStreamCallbacks();
}

// A chained stream plays its links up to the first whose format differs from
// the first link's: such a link would be read at the wrong rate or layout.
void LogLinkEnd(const char* codec, int link) {
  Str line = "[Snd] ";
  line += codec;
  line += " link ";
  line += IntToStr(link);
  line += " changes channels or rate: the stream ends there";
  LogLine(line);
}

class OggVorbis final : public SoundDecoder {
 public:
  ~OggVorbis() override {
    if (open) ov_clear(&vf);
  }
  bool pos(int64_t byte) override {
    if (byte / block > samples) return false;
    at_link_end = false;
    return ov_pcm_seek(&vf, byte / block) == 0;
  }
  int read(void* dest, int n) override {
    if (at_link_end) return 0;
    int bitstream = 0;
    long got = ov_read(&vf, static_cast<char*>(dest), n, 0, 2, 1, &bitstream);
    if (got < 0) return -1;
    if (got > 0 && bitstream >= links) {
      at_link_end = true;
      LogLinkEnd("Ogg Vorbis", bitstream);
      return 0;
    }
    return int(got);
  }
  // The leading links of the first link's format, and their samples.
  void countLinks() {
    vorbis_info* first = ov_info(&vf, 0);
    links = 0;
    samples = 0;
    for (long i = 0, n = ov_streams(&vf); i < n; i++) {
      vorbis_info* v = ov_info(&vf, int(i));
      if (!v || v->channels != first->channels || v->rate != first->rate) break;
      ogg_int64_t t = ov_pcm_total(&vf, int(i));
      if (t > 0) samples = t < INT64_MAX - samples ? samples + t : INT64_MAX;
      links++;
    }
    if (!ov_seekable(&vf)) links = INT32_MAX, samples = INT64_MAX;  // a stream read once: no link table
  }
  OggVorbis_File vf{};
  bool open = false, at_link_end = false;
  int block = 2;
  int links = 1;
  int64_t samples = 0;
};

class OggOpus final : public SoundDecoder {
 public:
  ~OggOpus() override {
    if (of) op_free(of);
  }
  bool pos(int64_t byte) override {
    if (byte / block > samples) return false;
    at_link_end = false;
    return op_pcm_seek(of, byte / block) == 0;
  }
  int read(void* dest, int n) override {
    auto* out = static_cast<opus_int16*>(dest);
    int frames = 0;
    if (channels == 2) {
      frames = op_read_stereo(of, out, n / 2);
    } else {
      int link = -1;
      if (at_link_end) return 0;
      frames = op_read(of, out, n / 2, &link);
      // a link of another channel count would be misread as mono
      if (frames > 0 && op_channel_count(of, link) != 1) {
        at_link_end = true;
        LogLinkEnd("Ogg Opus", link);
        return 0;
      }
    }
    if (frames < 0) return -1;
    return frames * block;
  }
  // The samples it plays: every link when it is read as stereo (each link
  // mixed to two channels), else the leading mono links.
  void countLinks() {
    samples = 0;
    for (int i = 0, n = op_link_count(of); i < n; i++) {
      if (channels == 1 && op_channel_count(of, i) != 1) break;
      ogg_int64_t t = op_pcm_total(of, i);
      if (t > 0) samples = t < INT64_MAX - samples ? samples + t : INT64_MAX;
    }
    if (!op_seekable(of)) samples = INT64_MAX;  // a stream read once: no link table
  }
  bool at_link_end = false;
  int64_t samples = 0;
  OggOpusFile* of = nullptr;
  int channels = 2;
  int block = 4;
};

}  // namespace

void InitSoundStreamCallbacks() {
  VorbisCallbacks = {VorbisRead, VorbisSeek, NoClose, VorbisTell};
  OpusCallbacks = {OpusRead, OpusSeek, OpusTell, NoClose};
  CallbacksReady = true;
}

void ShutSoundStreamCallbacks() {}

std::unique_ptr<SoundDecoder> OpenOggVorbis(File& file, int& channels, int& frequency, int64_t& size,
                                            int& bit_rate) {
  EnsureCallbacks();
  auto d = std::make_unique<OggVorbis>();
  if (ov_open_callbacks(&file, &d->vf, nullptr, 0, VorbisCallbacks) != 0) return nullptr;
  d->open = true;
  vorbis_info* info = ov_info(&d->vf, -1);
  if (!info || info->channels < 1 || info->channels > 2 || info->rate < 1 || info->rate > 192000)
    return nullptr;
  channels = info->channels;
  frequency = int(info->rate);
  d->block = 2 * channels;
  if (info->bitrate_nominal > 0)
    bit_rate = ClampedBitRate(double(info->bitrate_nominal));
  else if (info->bitrate_lower >= 1 && info->bitrate_upper > 0)
    bit_rate = ClampedBitRate(std::ceil((double(info->bitrate_upper) + info->bitrate_lower) / 2));
  else
    bit_rate = 0;
  d->countLinks();
  size = PcmBytes(d->samples, d->block);
  return d;
}

std::unique_ptr<SoundDecoder> OpenOggOpus(File& file, int& channels, int64_t& size, int& bit_rate) {
  EnsureCallbacks();
  auto d = std::make_unique<OggOpus>();
  d->of = op_open_callbacks(&file, &OpusCallbacks, nullptr, 0, nullptr);
  if (!d->of) return nullptr;
  int count = op_channel_count(d->of, 0);
  if (count < 1) return nullptr;
  d->channels = channels = count > 2 ? 2 : count;
  d->block = 2 * channels;
  d->countLinks();
  const int64_t total = d->samples == INT64_MAX ? 0 : d->samples;
  size = PcmBytes(total, d->block);
  bit_rate = total ? ClampedBitRate(double(file.size()) * 8 * 48000 / double(total)) : 0;
  return d;
}

}  // namespace OV
