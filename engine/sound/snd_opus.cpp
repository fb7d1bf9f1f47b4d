// The SND file's Opus packets: a table of packet sizes, then the packets, each
// 960 samples per channel; decoded at the Opus rate nearest the stored one.
#include <opus/opus.h>

#include <cstring>
#include <vector>

#include "engine/sound/sound_stream.h"

namespace OV {
namespace {

// Decodes an SND file's Opus packets to interleaved 16-bit samples. OpenSndOpus makes the decoder
// and init reads the pre-skip and the size table, which must succeed before read or pos is used.
// read takes packets in order, decoding straight into the caller's memory when a whole packet fits
// and through buffer_ otherwise. pos restarts the decoder some packets early and leaves in skip_
// the decoded bytes to throw away. Positions, skips and buffer offsets all count decoded bytes.
constexpr int PacketSamples = 960;
constexpr int MaxFrame = 2880;  // samples per channel one packet may decode to

// Opus decodes at these five rates only. The limits lie midway between neighbours, and a tie goes
// up: 44100 gives 48000, 22050 gives 24000.
int OpusRate(int frequency) {
  if (frequency >= 36000) return 48000;
  if (frequency >= 20000) return 24000;
  if (frequency >= 14000) return 16000;
  if (frequency >= 10000) return 12000;
  return 8000;
}

class SndOpus final : public SoundDecoder {
 public:
  // block_ is the bytes of one sample across all channels: 2 for mono, 4 for stereo.
  SndOpus(File& file, int channels) : file_(file), channels_(channels), block_(2 * channels) {}
  ~SndOpus() override {
    if (decoder_) opus_decoder_destroy(decoder_);
  }

  bool init(int frequency, uint64_t samples, int preroll) {
    int err = 0;
    decoder_ = opus_decoder_create(OpusRate(frequency), channels_, &err);
    if (!decoder_ || err != OPUS_OK) return false;
    uint32_t preskip = 0;
    // Cleared first so that the test below reflects this read alone.
    file_.ok = 1;
    file_.getVarUInt(preskip);
    preskip_ = preskip & 0xFFFF;
    if (!file_.ok) return false;
    // Rounded up to whole packets: 48000 samples with a pre-skip of 312 need 51.
    uint64_t count = (samples + preskip_ + PacketSamples - 1) / PacketSamples;
    // the table and the packets it names must lie inside the file
    if (count > uint64_t(file_.left() / 2)) return false;
    sizes_.resize(count);
    if (count && !file_.get(sizes_.data(), int(count * 2))) return false;
    uint64_t total = 0;
    for (uint16_t s : sizes_) total += s;
    if (total > uint64_t(file_.left())) return false;
    data_start_ = file_.pos();
    // Reading from the start drops the pre-skip, just as pos(0) would.
    skip_ = int64_t(preskip_) * block_;
    preroll_ = preroll;
    buffer_.resize(size_t(MaxFrame) * channels_);
    return true;
  }

  // Stereo with pre-skip 312 and preroll 32: p = 384000 gives q = 385248, which lies in packet
  // 100. Decoding restarts at packet 68, and skip_ is 385248 - 68 * 3840 = 124128. Near the start
  // k stops at 0; beyond the table it stops at the end, and read then returns 0.
  bool pos(int64_t p) override {
    int64_t packet_bytes = int64_t(PacketSamples) * block_;
    int64_t q = p + int64_t(preskip_) * block_;
    opus_decoder_ctl(decoder_, OPUS_RESET_STATE);
    int64_t k = q / packet_bytes - preroll_;
    if (k < 0) k = 0;
    if (k > int64_t(sizes_.size())) k = int64_t(sizes_.size());
    skip_ = q - k * packet_bytes;
    buf_pos_ = buf_len_ = 0;
    int64_t offset = 0;
    // Packets vary in size, so the file offset is the sum of all the sizes before k.
    for (int64_t i = 0; i < k; i++) offset += sizes_[size_t(i)];
    next_ = size_t(k);
    return file_.pos(data_start_ + offset);
  }

  int read(void* dest, int n) override {
    if (failed_) return -1;
    auto* out = static_cast<uint8_t*>(dest);
    int done = 0;
    int packet_bytes = PacketSamples * block_;
    while (done < n) {
      if (buf_pos_ < buf_len_) {
        int take = std::min(n - done, buf_len_ - buf_pos_);
        std::memcpy(out + done, reinterpret_cast<uint8_t*>(buffer_.data()) + buf_pos_, size_t(take));
        buf_pos_ += take;
        done += take;
        continue;
      }
      if (next_ >= sizes_.size()) break;
      int size = sizes_[next_++];
      packet_.resize(size_t(size));
      if (size && !file_.get(packet_.data(), size)) break;
      // Direct decoding needs nothing left to drop and room for a full packet; the limit of
      // PacketSamples passed below keeps the output within that room.
      bool direct = skip_ == 0 && n - done >= packet_bytes;
      int16_t* target = direct ? reinterpret_cast<int16_t*>(out + done) : buffer_.data();
      // A packet of size 0 goes in as null, which Opus treats as lost and conceals.
      int frames = opus_decode(decoder_, size ? packet_.data() : nullptr, size, target,
                               direct ? PacketSamples : MaxFrame, 0);
      if (frames < 0) {
        // Stays set, even after pos. Bytes already delivered are still returned by this call;
        // later calls give -1.
        failed_ = true;
        break;
      }
      int bytes = frames * block_;
      if (direct) {
        done += bytes;
        continue;
      }
      buf_pos_ = 0;
      buf_len_ = bytes;
      if (skip_) {
        // A skip can span packets: 5000 bytes in stereo drop a whole packet of 3840, then 1160 of
        // the next.
        int64_t drop = std::min<int64_t>(skip_, buf_len_);
        buf_pos_ = int(drop);
        skip_ -= drop;
      }
    }
    return done || !failed_ ? done : -1;
  }

 private:
  // Held by reference: the file must outlive the decoder, and its position must stay at packet
  // next_ between calls.
  File& file_;
  OpusDecoder* decoder_ = nullptr;
  bool failed_ = false;
  int channels_, block_;
  uint32_t preskip_ = 0;
  std::vector<uint16_t> sizes_;
  std::vector<uint8_t> packet_;
  std::vector<int16_t> buffer_;
  int buf_pos_ = 0, buf_len_ = 0;
  int64_t skip_ = 0;
  int64_t data_start_ = 0;
  size_t next_ = 0;
  int preroll_ = 32;
};

}  // namespace

std::unique_ptr<SoundDecoder> OpenSndOpus(File& file, int channels, int frequency, uint64_t samples,
                                          int preroll) {
  // An Opus decoder of this kind takes one or two channels. Every failure here gives null.
  if (channels < 1 || channels > 2) return nullptr;
  auto d = std::make_unique<SndOpus>(file, channels);
  if (!d->init(frequency, samples, preroll)) return nullptr;
  return d;
}

}  // namespace OV
