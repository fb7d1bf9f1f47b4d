// WebM audio: libwebm's parser walks the file once at open and indexes the
// blocks of the first usable audio track (Vorbis or Opus, one or two
// channels); reads decode the indexed frames with libvorbis or opus. Seeks step
// back a pre-roll of blocks so the decoder settles before the target. They go
// by sample positions counted from each packet's own length: block times are
// rounded to the timecode scale (1 ms), and muxers differ on where a Vorbis
// block's time lies.
#include <opus/opus.h>
#include <vorbis/codec.h>
#include <webm/callback.h>
#include <webm/reader.h>
#include <webm/status.h>
#include <webm/webm_parser.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

#include "engine/sound/sound_stream.h"

namespace OV {
namespace {

constexpr int MaxFrameBytes = 65536;
constexpr int OpusMaxSamples = 5760;  // 120 ms at 48 kHz, the longest Opus packet
constexpr int64_t Second = 1000000000;

// The parser's reader over the stream's file.
class WebmReader final : public webm::Reader {
 public:
  explicit WebmReader(File& file) : file_(file) {}
  webm::Status Read(std::size_t n, std::uint8_t* buffer, std::uint64_t* got) override {
    int want = int(std::min<std::size_t>(n, INT_MAX));
    int k = file_.getSome(buffer, want);
    *got = uint64_t(std::max(k, 0));
    if (k <= 0) return webm::Status(webm::Status::kEndOfFile);
    return webm::Status(size_t(k) == n ? webm::Status::kOkCompleted : webm::Status::kOkPartial);
  }
  webm::Status Skip(std::uint64_t n, std::uint64_t* skipped) override {
    int64_t k = std::min<int64_t>(int64_t(std::min<uint64_t>(n, INT64_MAX)), file_.left());
    *skipped = 0;
    if (k <= 0 || !file_.pos(file_.pos() + k)) return webm::Status(webm::Status::kEndOfFile);
    *skipped = uint64_t(k);
    return webm::Status(uint64_t(k) == n ? webm::Status::kOkCompleted : webm::Status::kOkPartial);
  }
  std::uint64_t Position() const override { return uint64_t(file_.pos()); }

 private:
  File& file_;
};

struct WebmBlock {
  uint32_t first_frame, frames;
};
struct WebmFrame {
  int64_t pos;
  uint32_t size;
  int64_t start = 0;     // the decoded sample at which this frame's output begins
  uint32_t discard = 0;  // samples dropped from the end of its output (a block's DiscardPadding)
};

// Chooses the track and indexes its blocks and frames.
class WebmIndexer final : public webm::Callback {
 public:
  explicit WebmIndexer(int64_t file_size) : file_size_(file_size) {}

  uint64_t track = 0;
  uint8_t kind = SOUND_NONE;
  int channels = 0, frequency = 0;
  std::vector<uint8_t> codec_private;
  uint64_t timecode_scale = 1000000;
  double duration = -1;  // in timecode units; negative when not stated
  std::vector<WebmBlock> blocks;
  std::vector<WebmFrame> frames;

  // An element that claims more than the file holds is refused before its
  // body is read; segments and clusters may be cut short or of unknown size.
  webm::Status OnElementBegin(const webm::ElementMetadata& m, webm::Action* action) override {
    *action = webm::Action::kRead;
    if (m.id != webm::Id::kSegment && m.id != webm::Id::kCluster && m.size != webm::kUnknownElementSize &&
        m.position != webm::kUnknownElementPosition &&
        (m.size > uint64_t(file_size_) || m.position + m.header_size + m.size > uint64_t(file_size_)))
      return webm::Status(webm::Status::kInvalidElementSize);
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnInfo(const webm::ElementMetadata&, const webm::Info& info) override {
    if (info.timecode_scale.value() > 0) timecode_scale = info.timecode_scale.value();
    if (info.duration.is_present()) duration = info.duration.value();
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& t) override {
    if (kind != SOUND_NONE || t.track_type.value() != webm::TrackType::kAudio || !t.audio.is_present())
      return webm::Status(webm::Status::kOkCompleted);
    const std::string& codec = t.codec_id.value();
    uint8_t k = strcasecmp(codec.c_str(), "A_VORBIS") == 0 ? SOUND_WEBM_VORBIS
                : strcasecmp(codec.c_str(), "A_OPUS") == 0 ? SOUND_WEBM_OPUS
                                                            : SOUND_NONE;
    uint64_t ch = t.audio.value().channels.value();
    double rate = std::round(t.audio.value().sampling_frequency.value());
    if (k == SOUND_NONE || ch < 1 || ch > 2 || !(rate >= 1 && rate <= 192000) || t.track_number.value() == 0)
      return webm::Status(webm::Status::kOkCompleted);
    kind = k;
    track = t.track_number.value();
    channels = int(ch);
    frequency = int(rate);
    codec_private = t.codec_private.value();
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& b,
                                  webm::Action* action) override {
    return begin(b, action);
  }
  webm::Status OnBlockBegin(const webm::ElementMetadata&, const webm::Block& b, webm::Action* action) override {
    return begin(b, action);
  }

  // An Opus block's DiscardPadding (nanoseconds) trims the end of its last
  // frame: the encoder's padding after the source's last sample.
  webm::Status OnBlockGroupEnd(const webm::ElementMetadata&, const webm::BlockGroup& g) override {
    if (!in_track_ || kind != SOUND_WEBM_OPUS || blocks.empty() || !blocks.back().frames ||
        !g.discard_padding.is_present())
      return webm::Status(webm::Status::kOkCompleted);
    double ns = double(g.discard_padding.value());  // Opus decodes at 48 kHz
    if (ns > 0 && ns < 1e12) frames.back().discard = uint32_t(std::llround(ns * 48000 / double(Second)));
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnFrame(const webm::FrameMetadata& m, webm::Reader* reader, std::uint64_t* left) override {
    if (in_track_ && m.size <= uint64_t(MaxFrameBytes) && m.position + m.size <= uint64_t(file_size_)) {
      frames.push_back({int64_t(m.position), uint32_t(m.size)});
      blocks.back().frames++;
    }
    return Callback::OnFrame(m, reader, left);
  }

 private:
  webm::Status begin(const webm::Block& b, webm::Action* action) {
    in_track_ = kind != SOUND_NONE && b.track_number == track;
    *action = in_track_ ? webm::Action::kRead : webm::Action::kSkip;
    if (in_track_) blocks.push_back({uint32_t(frames.size()), 0});
    return webm::Status(webm::Status::kOkCompleted);
  }

  int64_t file_size_;
  bool in_track_ = false;
};

// Rounded to the nearest, as vorbisfile's own 16-bit output is.
int16_t Saturate16(float f) {
  float v = f * 32768.0f;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return int16_t(std::lrint(v));
}

// The block walk, the decoded-byte buffer, the skip and the seek shared by
// both codecs.
class WebmFile : public SoundDecoder {
 public:
  WebmFile(File& file, WebmIndexer& index, int preroll)
      : block_(2 * index.channels),
        frequency_(index.frequency),
        file_(file),
        blocks_(std::move(index.blocks)),
        frames_(std::move(index.frames)),
        preroll_(preroll) {}

  // Bytes of decoded output dropped from the start (the codec's delay).
  void codecSkip(int64_t bytes) { codec_skip_ = skip_ = bytes; }

  // Where each frame's output begins, from the packets' first bytes.
  void indexSamples() {
    std::erase_if(blocks_, [](const WebmBlock& b) { return b.frames == 0; });
    int64_t at = 0;
    int previous = -1;
    for (WebmFrame& f : frames_) {
      uint8_t head[2] = {0, 0};
      int n = int(std::min<uint32_t>(f.size, 2));
      f.start = at;
      if (n && file_.pos(f.pos) && file_.get(head, n)) at += std::max<int64_t>(samples(head, n, previous) - f.discard, 0);
    }
  }

  bool pos(int64_t p) override {
    buffer_.clear();
    buffer_at_ = 0;
    if (p < 0 || blocks_.empty()) return fail();
    int64_t target = (p + codec_skip_) / block_;
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), target, [&](int64_t t, const WebmBlock& b) {
      return t < frames_[b.first_frame].start;
    });
    size_t b = it == blocks_.begin() ? 0 : size_t(it - blocks_.begin()) - 1;
    b -= std::min<size_t>(b, size_t(preroll_));
    // the first frame after a restart may only prime the decoder
    uint32_t first = blocks_[b].first_frame + (primes() ? 1 : 0);
    int64_t begin = first < frames_.size() ? frames_[first].start : frames_.back().start;
    skip_ = std::max<int64_t>(p + codec_skip_ - begin * block_, 0);
    next_block_ = b;
    next_frame_ = 0;
    reset();
    return true;
  }

  int read(void* dest, int n) override {
    if (failed_) return -1;
    out_ = static_cast<uint8_t*>(dest);
    room_ = n;
    done_ = 0;
    while (done_ < n) {
      if (buffer_at_ < buffer_.size()) {
        size_t take = std::min(buffer_.size() - buffer_at_, size_t(n - done_));
        std::memcpy(out_ + done_, buffer_.data() + buffer_at_, take);
        buffer_at_ += take;
        done_ += int(take);
        continue;
      }
      buffer_.clear();
      buffer_at_ = 0;
      const WebmFrame* f = nextFrame();
      if (!f || !file_.pos(f->pos) || !file_.get(frame_, int(f->size))) break;
      discard_ = f->discard;
      if (!decode(frame_, int(f->size))) {
        failed_ = true;
        break;
      }
    }
    return done_ || !failed_ ? done_ : -1;
  }

 protected:
  virtual void reset() = 0;
  virtual bool decode(const uint8_t* data, int size) = 0;
  // Samples the frame decodes to, from its first bytes; previous carries the
  // codec's state from frame to frame.
  virtual int64_t samples(const uint8_t* head, int n, int& previous) = 0;
  virtual bool primes() const = 0;

  // Decoded bytes: the skip first, then the destination, then the buffer.
  void emit(const uint8_t* data, size_t n) {
    size_t drop = size_t(std::min<int64_t>(skip_, int64_t(n)));
    skip_ -= int64_t(drop);
    data += drop;
    n -= drop;
    size_t direct = std::min(n, size_t(room_ - done_));
    std::memcpy(out_ + done_, data, direct);
    done_ += int(direct);
    buffer_.insert(buffer_.end(), data + direct, data + n);
  }
  // Room for decoding straight into the destination.
  uint8_t* directTarget(int bytes) { return skip_ == 0 && buffer_.empty() && room_ - done_ >= bytes ? out_ + done_ : nullptr; }
  void directDone(int bytes) { done_ += bytes; }

  int block_, frequency_;
  uint32_t discard_ = 0;  // the frame being decoded: samples to drop from its end

 private:
  bool fail() {
    next_block_ = blocks_.size();
    return false;
  }
  const WebmFrame* nextFrame() {
    while (next_block_ < blocks_.size()) {
      const WebmBlock& b = blocks_[next_block_];
      if (next_frame_ < b.frames) return &frames_[b.first_frame + next_frame_++];
      next_block_++;
      next_frame_ = 0;
    }
    return nullptr;
  }

  File& file_;
  std::vector<WebmBlock> blocks_;
  std::vector<WebmFrame> frames_;
  int preroll_;
  int64_t codec_skip_ = 0, skip_ = 0;
  size_t next_block_ = 0;
  uint32_t next_frame_ = 0;
  std::vector<uint8_t> buffer_;
  size_t buffer_at_ = 0;
  uint8_t frame_[MaxFrameBytes];
  uint8_t* out_ = nullptr;
  int room_ = 0, done_ = 0;
  bool failed_ = false;  // the codec refused a packet: its state is not decoded from again
};

class WebmVorbisFile final : public WebmFile {
 public:
  using WebmFile::WebmFile;
  ~WebmVorbisFile() override {
    if (ready_) {
      vorbis_block_clear(&vb_);
      vorbis_dsp_clear(&vd_);
    }
    vorbis_comment_clear(&vc_);
    vorbis_info_clear(&vi_);
  }

  // The three header packets in Xiph lacing: a count byte of 2, the first two
  // sizes as runs of 255 ended by a smaller byte, the third taking the rest.
  bool init(const std::vector<uint8_t>& priv, int channels, int& bit_rate) {
    vorbis_info_init(&vi_);
    vorbis_comment_init(&vc_);
    if (priv.size() < 3 || priv[0] != 2) return false;
    size_t at = 1, sizes[3] = {0, 0, 0};
    for (int i = 0; i < 2; i++) {
      for (;;) {
        if (at >= priv.size()) return false;
        uint8_t b = priv[at++];
        sizes[i] += b;
        if (b < 255) break;
      }
    }
    if (sizes[0] + sizes[1] > priv.size() - at) return false;
    sizes[2] = priv.size() - at - sizes[0] - sizes[1];
    for (int i = 0; i < 3; i++) {
      ogg_packet op{};
      op.packet = const_cast<unsigned char*>(priv.data() + at);
      op.bytes = long(sizes[i]);
      op.b_o_s = i == 0;
      op.packetno = i;
      if (vorbis_synthesis_headerin(&vi_, &vc_, &op) != 0) return false;
      at += sizes[i];
    }
    if (vi_.channels != channels || vorbis_synthesis_init(&vd_, &vi_) != 0) return false;
    vorbis_block_init(&vd_, &vb_);
    ready_ = true;
    if (vi_.bitrate_nominal > 0) bit_rate = ClampedBitRate(double(vi_.bitrate_nominal));
    else if (vi_.bitrate_upper > 0 && vi_.bitrate_lower > 0)
      bit_rate = ClampedBitRate(std::ceil((double(vi_.bitrate_upper) + vi_.bitrate_lower) / 2));
    return true;
  }

 private:
  void reset() override { vorbis_synthesis_restart(&vd_); }
  bool primes() const override { return true; }
  // A packet adds a quarter of its own window and of the one before it; the
  // first adds nothing.
  int64_t samples(const uint8_t* head, int n, int& previous) override {
    ogg_packet op{};
    op.packet = const_cast<unsigned char*>(head);
    op.bytes = n;
    long size = vorbis_packet_blocksize(&vi_, &op);
    if (size <= 0) return 0;
    int64_t out = previous < 0 ? 0 : previous / 4 + size / 4;
    previous = int(size);
    return out;
  }

  bool decode(const uint8_t* data, int size) override {
    ogg_packet op{};
    op.packet = const_cast<unsigned char*>(data);
    op.bytes = size;
    op.packetno = 3;
    op.granulepos = -1;
    if (vorbis_synthesis(&vb_, &op) != 0) return false;
    vorbis_synthesis_blockin(&vd_, &vb_);
    float** pcm = nullptr;
    int channels = vi_.channels;
    for (int n; (n = vorbis_synthesis_pcmout(&vd_, &pcm)) > 0;) {
      samples_.resize(size_t(n) * channels);
      for (int i = 0; i < n; i++)
        for (int c = 0; c < channels; c++) samples_[size_t(i) * channels + c] = Saturate16(pcm[c][i]);
      emit(reinterpret_cast<const uint8_t*>(samples_.data()), samples_.size() * 2);
      vorbis_synthesis_read(&vd_, n);
    }
    return true;
  }

  vorbis_info vi_{};
  vorbis_comment vc_{};
  vorbis_dsp_state vd_{};
  vorbis_block vb_{};
  bool ready_ = false;
  std::vector<int16_t> samples_;
};

class WebmOpusFile final : public WebmFile {
 public:
  using WebmFile::WebmFile;
  ~WebmOpusFile() override {
    if (decoder_) opus_decoder_destroy(decoder_);
  }

  // The pre-skip (samples) of an "OpusHead" codec private becomes the codec skip.
  bool init(const std::vector<uint8_t>& priv, int channels, int64_t& size) {
    if (priv.size() >= 12 && std::memcmp(priv.data(), "OpusHead", 8) == 0) {
      int64_t skip = int64_t(priv[10] | priv[11] << 8) * block_;
      codecSkip(skip);
      if (size >= 0) size = std::max<int64_t>(size - skip, 0);
    }
    channels_ = channels;
    int err = 0;
    decoder_ = opus_decoder_create(48000, channels, &err);
    return decoder_ && err == OPUS_OK;
  }

 private:
  void reset() override { opus_decoder_ctl(decoder_, OPUS_RESET_STATE); }
  bool primes() const override { return false; }
  int64_t samples(const uint8_t* head, int n, int&) override {
    int k = opus_packet_get_nb_samples(head, n, 48000);
    return k > 0 ? k : 0;
  }

  bool decode(const uint8_t* data, int size) override {
    if (uint8_t* direct = directTarget(2880 * block_)) {
      int n = opus_decode(decoder_, data, size, reinterpret_cast<int16_t*>(direct), 2880, 0);
      if (n >= 0) {
        directDone(kept(n) * block_);
        return true;
      }
      if (n != OPUS_BUFFER_TOO_SMALL) return false;
    }
    samples_.resize(size_t(OpusMaxSamples) * channels_);
    int n = opus_decode(decoder_, data, size, samples_.data(), OpusMaxSamples, 0);
    if (n < 0) return false;
    emit(reinterpret_cast<const uint8_t*>(samples_.data()), size_t(kept(n)) * block_);
    return true;
  }
  int kept(int n) const { return n - int(std::min<uint32_t>(discard_, uint32_t(n))); }

  OpusDecoder* decoder_ = nullptr;
  int channels_ = 0;
  std::vector<int16_t> samples_;
};

}  // namespace

std::unique_ptr<SoundDecoder> OpenWebm(File& file, int preroll, uint8_t& kind, int& channels, int& frequency,
                                       int64_t& size, int& bit_rate) {
  WebmIndexer index(file.size());
  WebmReader reader(file);
  webm::WebmParser parser;
  webm::Status status = parser.Feed(&index, &reader);
  // a file cut short, or with a broken tail, plays what was indexed before
  if (index.kind == SOUND_NONE || (status.is_parsing_error() && index.blocks.empty())) return nullptr;
  channels = index.channels;
  frequency = index.frequency;
  int block = 2 * channels;
  size = -1;
  double ns = index.duration * double(index.timecode_scale);
  if (ns >= 0 && ns < 1e17) size = int64_t(ns * frequency / double(Second)) * block;  // NaN fails both
  bit_rate = size > 0 ? ClampedBitRate(double(frequency) * block * double(file.size()) * 8 / double(size)) : 0;
  if (index.kind == SOUND_WEBM_VORBIS) {
    auto d = std::make_unique<WebmVorbisFile>(file, index, 1);
    if (!d->init(index.codec_private, channels, bit_rate)) return nullptr;
    d->indexSamples();
    kind = SOUND_WEBM_VORBIS;
    return d;
  }
  auto d = std::make_unique<WebmOpusFile>(file, index, preroll);
  if (!d->init(index.codec_private, channels, size)) return nullptr;
  d->indexSamples();
  kind = SOUND_WEBM_OPUS;
  return d;
}

}  // namespace OV
