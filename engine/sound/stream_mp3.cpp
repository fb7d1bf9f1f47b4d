// MP3: frame offsets scanned here (Layer III headers), decoding by libmpg123
// fed one frame at a time with gapless handling and resampling off. An
// Info/Xing/VBRI frame at the start holds no audio and is left out. The first
// 529 samples (the decoder's delay) are dropped. A seek restarts far enough
// back that the two granules before the target frame decode whole (their
// overlap and the synthesis filter's history reach into it), with the main
// data the bit reservoir takes from earlier frames. Before the first whole
// frame, a frame whose reservoir has not all been fed goes to the decoder as
// silence that needs no more than was fed: mpg123 plays such a frame as
// silence anyway, but in a stream with CRCs it then drops the reservoir, and
// the frames after it decode from stale bytes.
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/sound/sound_stream.h"

namespace OV {
namespace {

constexpr int Delay = 529;
constexpr int MaxFrameBytes = 2304;

struct FrameHeader {
  int bytes = 0, samples = 0, frequency = 0, channels = 0, kbps = 0;
  int side = 0;  // header, CRC and side information: the main data follows
  bool mpeg1 = false;
};

// Where the frame's main data begins, counted back from the end of its side
// information: the bit reservoir.
int SideBytes(const FrameHeader& f) { return f.mpeg1 ? (f.channels == 1 ? 17 : 32) : (f.channels == 1 ? 9 : 17); }

int MainDataBegin(const uint8_t* h, const FrameHeader& f) {
  const uint8_t* si = h + f.side - SideBytes(f);
  return f.mpeg1 ? si[0] << 1 | si[1] >> 7 : si[0];
}

// Turns a frame that reaches further back than `fed` bytes into silence that
// reaches back exactly that far: zero granules, so the decoder plays it as it
// plays a frame whose reservoir is missing, but takes the reservoir on. The
// CRC is left as it was (mpg123 does not check it).
void SilenceShortFrame(uint8_t* h, const FrameHeader& f, int64_t fed) {
  uint8_t* si = h + f.side - SideBytes(f);
  if (MainDataBegin(h, f) <= fed) return;
  std::memset(si, 0, size_t(SideBytes(f)));
  if (f.mpeg1) {
    si[0] = uint8_t(fed >> 1);
    si[1] = uint8_t((fed & 1) << 7);
  } else {
    si[0] = uint8_t(fed);
  }
}

// The encoder's tag frame: "Xing" or "Info" after the side information, or
// "VBRI" 32 bytes after the header. In a frame with a CRC the tag may follow
// the side information as if there were none (lame writes it there).
// Reads max(side + 4, 40) bytes.
bool IsTagFrame(const uint8_t* h, const FrameHeader& f) {
  auto named = [h](int at) { return std::memcmp(h + at, "Xing", 4) == 0 || std::memcmp(h + at, "Info", 4) == 0; };
  const bool crc = !(h[1] & 1);
  return named(f.side) || (crc && named(f.side - 2)) || std::memcmp(h + 36, "VBRI", 4) == 0;
}

// A Layer III frame header at h, or false.
bool ParseHeader(const uint8_t* h, FrameHeader& f) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  int version = (h[1] >> 3) & 3;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
  int layer = (h[1] >> 1) & 3;
  if (version == 1 || layer != 1) return false;
  int rate_index = h[2] >> 4, freq_index = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
  if (rate_index == 0 || rate_index == 15 || freq_index == 3) return false;
  static const int Rates1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const int Rates2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static const int Freqs[3] = {44100, 48000, 32000};
  bool mpeg1 = version == 3;
  f.kbps = mpeg1 ? Rates1[rate_index] : Rates2[rate_index];
  f.frequency = Freqs[freq_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  f.samples = mpeg1 ? 1152 : 576;
  f.bytes = (mpeg1 ? 144 : 72) * f.kbps * 1000 / f.frequency + padding;
  f.channels = (h[3] >> 6) == 3 ? 1 : 2;
  f.mpeg1 = mpeg1;
  f.side = 4 + ((h[1] & 1) ? 0 : 2) + SideBytes(f);
  return true;
}

class Mp3 final : public SoundDecoder {
 public:
  explicit Mp3(File& file) : file_(file) {}
  ~Mp3() override {
    if (mh_) {
      mpg123_close(mh_);
      mpg123_delete(mh_);
    }
  }

  bool init(int64_t start, int64_t end, int& channels, int& frequency, int64_t& size,
            int& bit_rate) {
    if (end > file_.size()) end = file_.size();
    end_ = end;
    if (start < 0 || end <= start) return false;
    // the scan reads headers only, through a 64 KiB window
    std::vector<uint8_t> win(65536);
    int64_t win_at = -1;
    int win_len = 0;
    auto view = [&](int64_t at, int need) -> const uint8_t* {
      if (at + need > end) return nullptr;
      if (win_at < 0 || at < win_at || at + need > win_at + win_len) {
        int n = int(std::min<int64_t>(int64_t(win.size()), end - at));
        if (!file_.pos(at) || !file_.get(win.data(), n)) return nullptr;
        win_at = at;
        win_len = n;
      }
      return &win[size_t(at - win_at)];
    };
    int64_t at = start;
    if (const uint8_t* h = view(at, 10); h && std::memcmp(h, "ID3", 3) == 0) {
      at += 10 + (int64_t(h[6] & 0x7F) << 21 | int64_t(h[7] & 0x7F) << 14 |
                  int64_t(h[8] & 0x7F) << 7 | int64_t(h[9] & 0x7F));
      if (at > end) return false;
    }
    FrameHeader first, f;
    int64_t kbps_sum = 0;
    bool tag_checked = false;
    while (const uint8_t* h = view(at, 4)) {
      if (!ParseHeader(h, f) || at + f.bytes > end) {
        at++;
        continue;
      }
      // off the chain of frames, a header counts only when another follows it
      int64_t next = at + f.bytes;
      FrameHeader g;
      bool chained = !offsets_.empty() && offsets_.back() + last_bytes_ == at;
      if (!chained) {
        const uint8_t* n = view(next, 4);
        if (n && !ParseHeader(n, g)) {
          at++;
          continue;
        }
      }
      if (offsets_.empty() && !tag_checked) {
        tag_checked = true;
        int need = std::max(f.side + 4, 40);  // both places a tag's name may lie
        const uint8_t* whole = f.bytes >= need ? view(at, need) : nullptr;
        if (whole && IsTagFrame(whole, f)) {
          at = next;
          continue;
        }
      }
      if (offsets_.empty()) {
        first = f;
      } else if (f.frequency != first.frequency || f.channels != first.channels ||
                 f.samples != first.samples) {
        return false;  // mixed formats
      }
      offsets_.push_back(at);
      last_bytes_ = f.bytes;
      kbps_sum += f.kbps;
      at = next;
    }
    if (offsets_.empty()) return false;
    samples_ = first.samples;
    channels = channels_ = first.channels;
    frequency = first.frequency;
    block_ = 2 * channels_;
    int64_t total = int64_t(offsets_.size()) * samples_ - Delay;
    size = total > 0 ? total * block_ : 0;
    bit_rate = int(kbps_sum * 1000 / int64_t(offsets_.size()));
    mh_ = mpg123_new(nullptr, nullptr);
    if (!mh_) return false;
    mpg123_param(mh_, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(mh_);
    if (mpg123_format(mh_, frequency, channels_ == 1 ? MPG123_MONO : MPG123_STEREO,
                      MPG123_ENC_SIGNED_16) != MPG123_OK)
      return false;
    frame_buf_.resize(size_t(2 * samples_) * block_);
    return restart(0, int64_t(Delay) * block_, 0);
  }

  bool pos(int64_t p) override {
    if (p < 0) return false;
    int64_t s = p / block_ + Delay;
    int64_t f = s / samples_;
    if (f >= int64_t(offsets_.size())) return false;
    // two granules before the target decode whole: one MPEG-1 frame, two MPEG-2 ones
    int64_t whole = f - (samples_ == 1152 ? 1 : 2);
    int64_t g = whole > 0 ? firstFeedFor(size_t(whole)) : 0;
    if (g < 0) return false;
    return restart(size_t(g), int64_t(block_) * (s - g * samples_), size_t(std::max<int64_t>(whole, 0)));
  }

  int read(void* dest, int n) override {
    auto* out = static_cast<uint8_t*>(dest);
    int done = 0;
    int frame_bytes = samples_ * block_;
    while (done < n) {
      if (buf_pos_ < buf_len_) {
        int take = std::min(n - done, buf_len_ - buf_pos_);
        std::memcpy(out + done, frame_buf_.data() + buf_pos_, size_t(take));
        buf_pos_ += take;
        done += take;
        continue;
      }
      if (next_ >= offsets_.size()) break;
      int got = decodeNext(frame_buf_.data());
      if (got <= 0 || got % frame_bytes) break;  // a frame of another length ends the stream
      buf_pos_ = 0;
      buf_len_ = got;
      if (skip_) {
        int64_t drop = std::min<int64_t>(skip_, got);
        buf_pos_ = int(drop);
        skip_ -= drop;
      }
    }
    return done;
  }

 private:
  // Feeds from `frame` on; the frames before `whole` reach back only over what
  // has been fed.
  bool restart(size_t frame, int64_t skip, size_t whole) {
    mpg123_close(mh_);
    if (mpg123_open_feed(mh_) != MPG123_OK) return false;
    next_ = frame;
    whole_ = whole;
    fed_ = 0;
    skip_ = skip;
    buf_pos_ = buf_len_ = 0;
    return file_.pos(offsets_[frame]);
  }

  // The frame to start feeding at so that frame k finds its main data: back
  // over the frames whose main data holds the reservoir k reaches into.
  int64_t firstFeedFor(size_t k) {
    int need = 0;
    FrameHeader f;
    if (!frameAt(k, f, &need)) return -1;
    size_t g = k;
    while (need > 0 && g > 0) {
      g--;
      if (!frameAt(g, f, nullptr)) return -1;
      need -= f.bytes - f.side;
    }
    return int64_t(g);
  }

  bool frameAt(size_t k, FrameHeader& f, int* main_data_begin) {
    uint8_t h[4 + 2 + 32];
    if (!file_.pos(offsets_[k]) || !file_.get(h, 6)) return false;
    if (!ParseHeader(h, f)) return false;
    if (!main_data_begin) return true;
    if (!file_.get(h + 6, f.side - 6)) return false;
    *main_data_begin = MainDataBegin(h, f);
    return true;
  }

  // Feeds frames until the decoder yields output, decoded into dest (room for
  // two frames: after a restart the decoder holds its first frame back until
  // it has seen the next header). Returns the bytes produced.
  int decodeNext(uint8_t* dest) {
    int frame_bytes = samples_ * block_;
    size_t room = size_t(2 * frame_bytes), produced = 0;
    uint8_t in[MaxFrameBytes];
    while (produced == 0 && next_ < offsets_.size()) {
      int64_t from = offsets_[next_];
      int64_t to = next_ + 1 < offsets_.size() ? offsets_[next_ + 1] : end_;
      int n = int(std::min<int64_t>(to - from, MaxFrameBytes));
      if (!file_.pos(from) || !file_.get(in, n)) return 0;
      if (FrameHeader f; next_ < whole_ && ParseHeader(in, f) && f.side <= n) {
        SilenceShortFrame(in, f, fed_);
        fed_ += f.bytes - f.side;
      }
      next_++;
      if (mpg123_feed(mh_, in, size_t(n)) != MPG123_OK) return 0;
      for (;;) {
        size_t got = 0;
        int r = mpg123_read(mh_, dest + produced, room - produced, &got);
        produced += got;
        if (r == MPG123_NEW_FORMAT) continue;
        if (r == MPG123_ERR) {  // a broken frame plays as silence
          std::memset(dest, 0, size_t(frame_bytes));
          return frame_bytes;
        }
        if (r != MPG123_OK || got == 0 || produced >= room) break;
      }
    }
    return int(produced);
  }

  File& file_;
  mpg123_handle* mh_ = nullptr;
  std::vector<int64_t> offsets_;
  int last_bytes_ = 0;
  int64_t end_ = 0;
  int samples_ = 0, channels_ = 0, block_ = 0;
  std::vector<uint8_t> frame_buf_;
  int buf_pos_ = 0, buf_len_ = 0;
  int64_t skip_ = 0;
  size_t next_ = 0;
  size_t whole_ = 0;  // the first frame after a restart that decodes whole
  int64_t fed_ = 0;   // main data fed since the restart, before whole_
};

}  // namespace

std::unique_ptr<SoundDecoder> OpenMp3(File& file, int64_t start, int64_t end, int& channels,
                                      int& frequency, int64_t& size, int& bit_rate) {
  auto d = std::make_unique<Mp3>(file);
  if (!d->init(start, end, channels, frequency, size, bit_rate)) return nullptr;
  return d;
}

}  // namespace OV
