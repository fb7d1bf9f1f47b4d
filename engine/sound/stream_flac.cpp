// FLAC through libFLAC's stream decoder: frames interleaved into the caller's
// buffer as 8-bit unsigned, 16- or 24-bit little-endian samples; what does not
// fit waits in a leftover buffer.
#include <FLAC/stream_decoder.h>

#include <cstring>
#include <vector>

#include "engine/sound/sound_stream.h"

namespace OV {
namespace {

// Turns libFLAC's callbacks into plain reads. read() lends its destination to Write through out_
// and runs the decoder one step; Write fills the destination and keeps the surplus in leftover_,
// which later reads hand out first. pos() only notes the target, and the next read does the seek.
// init() must have succeeded before either is used, since both rely on the block size Meta stores.
// The file is borrowed and has to outlive the decoder.
class Flac final : public SoundDecoder {
 public:
  explicit Flac(File& file) : file_(file) {}
  ~Flac() override {
    if (decoder_) FLAC__stream_decoder_delete(decoder_);
  }

  bool init() {
    decoder_ = FLAC__stream_decoder_new();
    if (!decoder_) return false;
    FLAC__stream_decoder_set_md5_checking(decoder_, false);
    if (FLAC__stream_decoder_init_stream(decoder_, Read, Seek, Tell, Length, Eof, Write, Meta,
                                         Error, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
      return false;
    // Meta accepts stream information only while this is set, so the format cannot change once
    // playback has begun.
    opening_ = true;
    bool ok = FLAC__stream_decoder_process_until_end_of_metadata(decoder_);
    opening_ = false;
    // Meta skips formats it does not take without telling libFLAC, so success there is not enough.
    return ok && have_info_;
  }

  bool pos(int64_t byte) override {
    // Rounded down to a whole sample frame: with 4-byte blocks, byte 4410 gives frame 1102, which
    // starts at byte 4408.
    seek_to_ = byte / block_;
    seek_pending_ = true;
    at_end_ = false;
    // Leftovers belong to the old place in the stream.
    leftover_.clear();
    left_pos_ = 0;
    // A seek that fails shows up only in the next read, as -1.
    return true;
  }

  // May return less than n, as one call hands out leftovers or runs one decoder step, not both. 0
  // means that no audio came, -1 that the step failed.
  int read(void* dest, int n) override {
    out_ = static_cast<uint8_t*>(dest);
    out_left_ = n;
    out_done_ = 0;
    int take = std::min<int>(n, int(leftover_.size() - left_pos_));
    if (take > 0) {
      std::memcpy(out_, leftover_.data() + left_pos_, size_t(take));
      left_pos_ += size_t(take);
      out_done_ = take;
      out_left_ -= take;
      // Emptied once used up, so the buffer does not grow from frame to frame.
      if (left_pos_ == leftover_.size()) leftover_.clear(), left_pos_ = 0;
    }
    bool ok = true;
    if (out_done_ == 0) {
      // The seek itself delivers samples from the target on through Write, so no further decoding
      // step is needed in this call.
      if (seek_pending_) {
        seek_pending_ = false;
        // the end itself is no frame to seek to: nothing is left to read
        if (size_ > 0 && seek_to_ >= size_ / block_) at_end_ = true;
        else ok = FLAC__stream_decoder_seek_absolute(decoder_, FLAC__uint64(seek_to_));
      } else if (!at_end_ && FLAC__stream_decoder_get_state(decoder_) != FLAC__STREAM_DECODER_END_OF_STREAM) {
        ok = FLAC__stream_decoder_process_single(decoder_);
      }
    }
    // The caller's buffer is only valid during the call; without it Write sends everything to the
    // leftovers.
    out_ = nullptr;
    // Bytes already delivered count for more than an error.
    return ok || out_done_ ? out_done_ : -1;
  }

  int bytes_ = 0, channels_ = 0, frequency_ = 0, bit_rate_ = 0;
  int64_t size_ = 0;

 private:
  static FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                            size_t* bytes, void* data) {
    auto* self = static_cast<Flac*>(data);
    if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    // getSome takes an int, so larger requests are cut; libFLAC asks again for the rest.
    size_t want = std::min<size_t>(*bytes, size_t(INT32_MAX));
    int got = self->file_.getSome(buffer, int(want));
    *bytes = got > 0 ? size_t(got) : 0;
    // A failed read and the end of the file both end the stream here.
    return *bytes ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
                  : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  static FLAC__StreamDecoderSeekStatus Seek(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                            void* data) {
    auto* self = static_cast<Flac*>(data);
    // Compared while still unsigned, so a huge offset cannot turn negative in the cast.
    return offset <= FLAC__uint64(self->file_.size()) && self->file_.pos(int64_t(offset))
               ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
               : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  }
  static FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                            void* data) {
    *offset = FLAC__uint64(static_cast<Flac*>(data)->file_.pos());
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }
  static FLAC__StreamDecoderLengthStatus Length(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                void* data) {
    *length = FLAC__uint64(static_cast<Flac*>(data)->file_.size());
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
  }
  static FLAC__bool Eof(const FLAC__StreamDecoder*, void* data) {
    return static_cast<Flac*>(data)->file_.end();
  }
  static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const buffer[], void* data) {
    auto* self = static_cast<Flac*>(data);
    int bytes = self->bytes_;
    // Every size here rests on the format read at opening, so a frame in another format stops the
    // decoder and does not overrun the buffer.
    if (bytes < 1 || bytes > 3 || int(frame->header.channels) != self->channels_ ||
        int(frame->header.bits_per_sample) != bytes * 8)
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    unsigned samples = frame->header.blocksize;
    int block = self->block_;
    // whole sample frames straight into the caller's buffer, the rest to the leftovers
    unsigned direct = self->out_ ? std::min<unsigned>(samples, unsigned(self->out_left_ / block)) : 0;
    // With 4096 bytes free, 4-byte blocks and a frame of 4096 samples, 1024 go straight out and
    // 3072 samples, 12288 bytes, are left over.
    if (direct) {
      Interleave(self->out_ + self->out_done_, buffer, 0, direct, self->channels_, bytes);
      self->out_done_ += int(direct) * block;
      self->out_left_ -= int(direct) * block;
    }
    if (direct < samples) {
      // Appended, as one decoder call may deliver more than one piece.
      size_t old = self->leftover_.size();
      self->leftover_.resize(old + size_t(samples - direct) * block);
      Interleave(self->leftover_.data() + old, buffer, direct, samples - direct, self->channels_, bytes);
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  // Samples [from, from + n) of each channel, interleaved at dest: unsigned
  // 8-bit, or 16- or 24-bit little-endian. One loop per width and layout.
  static void Interleave(uint8_t* dest, const FLAC__int32* const buffer[], unsigned from, unsigned n,
                         int channels, int bytes) {
    const FLAC__int32* l = buffer[0] + from;
    const FLAC__int32* r = channels == 2 ? buffer[1] + from : nullptr;
    if (bytes == 2 && r) {
      for (unsigned i = 0; i < n; i++, dest += 4) Put16(dest, l[i]), Put16(dest + 2, r[i]);
    } else if (bytes == 2) {
      for (unsigned i = 0; i < n; i++, dest += 2) Put16(dest, l[i]);
    } else if (bytes == 1) {
      // libFLAC gives signed samples; adding 128 moves -128..127 to 0..255.
      for (unsigned i = 0; i < n; i++)
        for (int c = 0; c < channels; c++) *dest++ = uint8_t(buffer[c][from + i] + 128);
    } else {
      for (unsigned i = 0; i < n; i++)
        for (int c = 0; c < channels; c++, dest += 3) {
          int32_t v = buffer[c][from + i];
          dest[0] = uint8_t(v), dest[1] = uint8_t(v >> 8), dest[2] = uint8_t(v >> 16);
        }
    }
  }
  static void Put16(uint8_t* p, int32_t v) {
    // The low byte goes first whatever the machine's byte order: -2 is stored as FE FF.
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
  }

  static void Meta(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* meta, void* data) {
    auto* self = static_cast<Flac*>(data);
    if (!self->opening_ || meta->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    const auto& info = meta->data.stream_info;
    unsigned bits = info.bits_per_sample;
    // 12- and 20-bit samples have no output width here: refused, not played as noise
    if ((bits != 8 && bits != 16 && bits != 24) || info.channels < 1 || info.channels > 2 ||
        info.sample_rate < 1 || info.sample_rate > 192000)
      return;
    self->bytes_ = int(bits / 8);
    self->channels_ = int(info.channels);
    self->block_ = self->bytes_ * self->channels_;
    self->frequency_ = int(info.sample_rate);
    // total_samples counts one channel: 44100 samples of 16-bit stereo make 176400 bytes. FLAC
    // writes 0 for an unknown total, and read() then does not test for the end before a seek.
    self->size_ = int64_t(info.total_samples) * self->block_;
    // The average over the whole file: 5292000 bytes for 2646000 samples at 44100 Hz, one minute,
    // give 705600 bits per second.
    self->bit_rate_ = info.total_samples
                          ? ClampedBitRate(double(info.sample_rate) * double(self->file_.size()) * 8 /
                                           double(info.total_samples))
                          : 0;
    self->have_info_ = true;
  }
  // libFLAC requires this callback. After a damaged frame it looks for the next one by itself.
  static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

  File& file_;
  FLAC__StreamDecoder* decoder_ = nullptr;
  bool opening_ = false, have_info_ = false;
  int block_ = 0;
  uint8_t* out_ = nullptr;
  int out_left_ = 0, out_done_ = 0;
  std::vector<uint8_t> leftover_;
  // The first byte of leftover_ not yet handed out.
  size_t left_pos_ = 0;
  // Counted in sample frames, not bytes.
  int64_t seek_to_ = 0;
  bool seek_pending_ = false, at_end_ = false;
};

}  // namespace

// The output arguments are written only on success; on failure the result is null and they keep
// their values.
std::unique_ptr<SoundDecoder> OpenFlac(File& file, int& bytes, int& channels, int& frequency,
                                       int64_t& size, int& bit_rate) {
  auto d = std::make_unique<Flac>(file);
  if (!d->init()) return nullptr;
  bytes = d->bytes_;
  channels = d->channels_;
  frequency = d->frequency_;
  size = d->size_;
  bit_rate = d->bit_rate_;
  return d;
}

}  // namespace OV
