// SoundStream: dispatch by the first bytes, the SND and RIFF/WAVE headers, raw
// PCM reads and the caller's stream.
#include "engine/sound/sound_stream.h"

#include <climits>
#include <cstring>

#include "engine/file/log.h"
#include "engine/sound/sound_bank.h"

namespace OV {
namespace {

// Presents files, bank memory and caller callbacks as one PCM byte stream. Opening closes what was
// open, finds a file's container from its first four bytes and has one opener set the format, the
// kind and, where needed, a decoder; a failure leaves the stream closed. From then on read() and
// pos() switch on the kind and keep the byte position. A decoder reads through a reference to the
// stream's File, so it has to go first on close, and a decoder error ends reading until the next
// open.
constexpr uint32_t Tag(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

constexpr int MaxFrequency = 192000;

bool ValidBits(int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// 00000001-0000-0010-8000-00AA00389B71 as stored
constexpr uint8_t PcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

int ClampedBitRate(double bits_per_second) {
  // Written as a negation so NaN lands here too; the limit is tested before the cast, as
  // converting a double past int's range is undefined.
  if (!(bits_per_second > 0)) return 0;
  return bits_per_second >= double(INT_MAX) ? INT_MAX : int(bits_per_second);
}

// The openers set the format through here, and close() passes zeros. block_ is derived, at most 4
// * 2 = 8 bytes, so frame size and format can't disagree.
void SoundStream::setFormat(int bytes, int channels, int frequency, int64_t size, int bit_rate) {
  bytes_ = uint8_t(bytes);
  channels_ = uint8_t(channels);
  block_ = uint8_t(bytes * channels);
  frequency_ = uint32_t(frequency);
  size_ = size;
  bit_rate_ = uint32_t(bit_rate);
}

// Exchanges the File pointers, not the Files, so each decoder's reference stays good. A field left
// out here would stay behind with the wrong stream.
void SoundStream::swap(SoundStream& o) {
  std::swap(kind_, o.kind_);
  std::swap(decoder_, o.decoder_);
  std::swap(data_start_, o.data_start_);
  std::swap(pos_, o.pos_);
  std::swap(file_, o.file_);
  std::swap(bytes_, o.bytes_);
  std::swap(channels_, o.channels_);
  std::swap(block_, o.block_);
  std::swap(frequency_, o.frequency_);
  std::swap(bit_rate_, o.bit_rate_);
  std::swap(size_, o.size_);
  std::swap(callback_, o.callback_);
  std::swap(seek_preroll, o.seek_preroll);
  std::swap(bank_entry_, o.bank_entry_);
  std::swap(failed_, o.failed_);
  std::swap(name_, o.name_);
}

// Runs first in each open and in the destructor, so it has to work on a stream that was never
// opened. seek_preroll is left alone: callers set it before open().
SoundStream& SoundStream::close() {
  decoder_.reset();  // before the file it reads
  callback_.reset();
  file_->close();
  // The file may be reading this entry's memory, so the file is closed before the use is given
  // back.
  SoundBank.release(bank_entry_);
  bank_entry_ = nullptr;
  failed_ = false;
  name_.clear();
  kind_ = SOUND_NONE;
  data_start_ = 0;
  pos_ = 0;
  setFormat(0, 0, 0, 0, 0);
  return *this;
}

float SoundStream::length() const {
  int64_t per_second = int64_t(frequency_) * block_;
  // 48000 Hz with 4-byte frames is 192000 bytes a second, so 384000 bytes last 2 s; a closed
  // stream gives 0, not a division by zero.
  return per_second ? float(double(size_) / double(per_second)) : 0.0f;
}

bool SoundStream::open(const Str& name) {
  close();
  if (SoundBank.get(*this, name)) return true;
  if (!name.is() || !file_->openRead(name) || !openFile()) {
    close();
    return false;
  }
  name_ = name;
  return true;
}

void SoundStream::openBank(SoundBankEntry& entry) {
  close();
  file_->openMem(entry.data.data(), int(entry.data.size()));
  setFormat(entry.bytes, entry.channels, int(entry.frequency), entry.size, int(entry.bit_rate));
  bank_entry_ = &entry;
  kind_ = SOUND_RAW;
}

bool SoundStream::open(SoundCallback* callback) {
  close();
  if (!callback) return false;
  // Ownership is taken before the checks, so each refusal below also deletes the callback.
  std::unique_ptr<SoundCallback> owned(callback);
  int bits = 0, channels = 0, frequency = 0, bit_rate = 0;
  int64_t size = 0;
  if (!owned->format(bits, channels, frequency, size, bit_rate) || !ValidBits(bits) ||
      channels < 1 || channels > 2 || frequency < 1 || frequency > MaxFrequency)
    return false;
  setFormat(bits / 8, channels, frequency, size, bit_rate);
  callback_ = std::move(owned);
  kind_ = SOUND_CALLBACK;
  return true;
}

bool SoundStream::openFile() {
  uint8_t head[4] = {};
  if (file_->getSome(head, 4) != 4 || !file_->pos(0)) return false;
  uint32_t magic;
  std::memcpy(&magic, head, 4);
  if (magic == Tag('S', 'N', 'D', 0)) return openSnd();
  if (magic == Tag('f', 'L', 'a', 'C')) return openFlac();
  if (magic == Tag('R', 'I', 'F', 'F')) return openWave();
  if (magic == Tag('O', 'g', 'g', 'S')) return openOgg();
  if (magic == Tag(char(0x1A), char(0x45), char(0xDF), char(0xA3))) return openWebm();
  // An ID3 tag, or a bare frame whose sync is eleven set bits: FF FB passes, as FB & E0 is E0.
  if ((head[0] == 'I' && head[1] == 'D' && head[2] == '3') ||
      (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0))
    return openMp3(0, file_->size());
  return false;
}

bool SoundStream::openSnd() {
  // The gets aren't checked one by one: ok is set here and tested once after the last field.
  file_->ok = 1;
  uint8_t magic[4];
  uint32_t version = 0;
  file_->get(magic, 4);
  file_->getVarUInt(version);
  uint8_t codec = 0, channels = 0;
  uint32_t frequency = 0;
  uint64_t samples = 0;
  file_->get(codec);
  file_->get(channels);
  file_->get(frequency);
  file_->getVarULong(samples);
  if (!file_->ok || version != 0 || channels < 1 || channels > 2 || frequency < 1 ||
      frequency > uint32_t(MaxFrequency))
    return false;
  int block = 2 * channels;
  // The count comes straight from the file; without this the product could overflow into a wrong
  // or negative size.
  if (samples > uint64_t(INT64_MAX / block)) return false;
  int64_t size = int64_t(samples) * block;
  // The average over the whole file: 160000 bytes holding 480000 samples at 48000 Hz last 10 s,
  // giving 128000.
  int bit_rate = samples ? ClampedBitRate(double(file_->size()) * 8 * frequency / double(samples)) : 0;
  if (codec == 0) {
    if (size > file_->left()) return false;  // a truncated file
    setFormat(2, channels, int(frequency), size, bit_rate);
    data_start_ = file_->pos();
    kind_ = SOUND_RAW;
    return true;
  }
  if (codec != 2) return false;
  decoder_ = OpenSndOpus(*file_, channels, int(frequency), samples, seek_preroll);
  if (!decoder_) return false;
  setFormat(2, channels, int(frequency), size, bit_rate);
  kind_ = SOUND_SND_OPUS;
  return true;
}

// Chunks are walked by their stated sizes plus the pad byte that follows an
// odd-sized chunk; a chunk reaching past the file fails the open, except the
// data chunk: a file cut short, or written while streaming (size 0xFFFFFFFF),
// plays what it holds.
bool SoundStream::openWave() {
  file_->ok = 1;
  uint32_t riff = 0, riff_size = 0, wave = 0;
  file_->get(riff);
  file_->get(riff_size);
  file_->get(wave);
  if (!file_->ok || riff != Tag('R', 'I', 'F', 'F') || wave != Tag('W', 'A', 'V', 'E')) return false;
  bool have_fmt = false, mp3 = false;
  int channels = 0, bits = 0;
  uint32_t frequency = 0;
  while (file_->left() >= 8) {
    uint32_t id = 0, chunk = 0;
    file_->get(id);
    file_->get(chunk);
    int64_t start = file_->pos();
    if (id == Tag('d', 'a', 't', 'a') && chunk > file_->left()) chunk = uint32_t(file_->left());
    if (chunk > file_->left()) return false;
    if (id == Tag('f', 'm', 't', ' ')) {
      if (chunk < 16) return false;
      uint16_t tag = 0, ch = 0, block_align = 0, bps = 0;
      uint32_t byte_rate = 0;
      file_->get(tag);
      file_->get(ch);
      file_->get(frequency);
      file_->get(byte_rate);
      file_->get(block_align);
      file_->get(bps);
      if (tag == 0x55) {
        mp3 = true;
      } else if (tag == 1 || tag == 0xFFFE) {
        if (!ValidBits(bps)) return false;
        if (tag == 0xFFFE) {
          if (chunk < 16 + 24) return false;
          uint16_t ext = 0, valid = 0;
          uint32_t mask = 0;
          uint8_t guid[16];
          file_->get(ext);
          file_->get(valid);
          file_->get(mask);
          file_->get(guid, 16);
          // The real format sits in the GUID here; samples whose valid bits differ from their
          // container's are refused.
          if (ext < 22 || valid != bps || std::memcmp(guid, PcmGuid, 16) != 0) return false;
        }
      } else {
        return false;
      }
      if (!file_->ok || ch < 1 || ch > 2 || frequency < 1 || frequency > uint32_t(MaxFrequency))
        return false;
      channels = ch;
      // The decoder yields 16-bit samples, so an MP3 header's bps is neither checked nor used.
      bits = mp3 ? 16 : bps;
      have_fmt = true;
    } else if (id == Tag('d', 'a', 't', 'a')) {
      if (!have_fmt) return false;
      if (mp3) return openMp3(start, start + chunk);
      int bytes = bits / 8;
      int block = bytes * channels;
      // A partial last frame is dropped: 1003 bytes with 4-byte frames become 1000.
      setFormat(bytes, channels, int(frequency), int64_t(chunk) / block * block,
                int(int64_t(block) * frequency * 8));
      data_start_ = start;
      kind_ = SOUND_RAW;
      return true;
    }
    // Measured from the chunk's start, so fmt bytes left unread are skipped too: start 20 with
    // size 17 moves to 38.
    if (!file_->ok || !file_->pos(start + chunk + (chunk & 1))) return false;
  }
  return false;
}

bool SoundStream::openFlac() {
  int bytes = 0, channels = 0, frequency = 0, bit_rate = 0;
  int64_t size = 0;
  decoder_ = OpenFlac(*file_, bytes, channels, frequency, size, bit_rate);
  if (!decoder_) return false;
  setFormat(bytes, channels, frequency, size, bit_rate);
  kind_ = SOUND_FLAC;
  return true;
}

bool SoundStream::openOgg() {
  int channels = 0, frequency = 0, bit_rate = 0;
  int64_t size = 0;
  decoder_ = OpenOggVorbis(*file_, channels, frequency, size, bit_rate);
  if (decoder_) {
    setFormat(2, channels, frequency, size, bit_rate);
    kind_ = SOUND_OGG_VORBIS;
    return true;
  }
  // Vorbis and Opus share the OggS magic, so Opus is tried once Vorbis has failed, and that
  // attempt may have moved the file.
  if (!file_->pos(0)) return false;
  decoder_ = OpenOggOpus(*file_, channels, size, bit_rate);
  if (!decoder_) return false;
  setFormat(2, channels, 48000, size, bit_rate);
  kind_ = SOUND_OGG_OPUS;
  return true;
}

bool SoundStream::openWebm() {
  int channels = 0, frequency = 0, bit_rate = 0;
  int64_t size = 0;
  uint8_t kind = SOUND_NONE;
  decoder_ = OpenWebm(*file_, seek_preroll, kind, channels, frequency, size, bit_rate);
  if (!decoder_) return false;
  setFormat(2, channels, frequency, size, bit_rate);
  kind_ = kind;
  return true;
}

bool SoundStream::openMp3(int64_t start, int64_t end) {
  int channels = 0, frequency = 0, bit_rate = 0;
  int64_t size = 0;
  decoder_ = OpenMp3(*file_, start, end, channels, frequency, size, bit_rate);
  if (!decoder_) return false;
  setFormat(2, channels, frequency, size, bit_rate);
  kind_ = SOUND_MP3;
  return true;
}

// The stream ends where its decoder failed, with one line in the log.
int SoundStream::fail() {
  // Makes read() and pos() return early, so the log gets one line per open and the codec isn't
  // called again.
  failed_ = true;
  Str line = "[Snd] decoder error, the stream ends: ";
  line += name_;
  LogLine(line);
  return 0;
}

// Asking for the current position succeeds without touching the decoder, and pos_ changes only
// when the move worked. A callback judges negative offsets itself; elsewhere they are refused,
// since in raw data they would land before the samples.
bool SoundStream::pos(int64_t byte) {
  if (failed_) return false;
  if (byte == pos_) return true;
  bool done = false;
  switch (kind_) {
    case SOUND_RAW: done = byte >= 0 && file_->pos(data_start_ + byte); break;
    case SOUND_CALLBACK: done = callback_->pos(byte); break;
    case SOUND_NONE: return false;
    default: done = byte >= 0 && decoder_->pos(byte); break;
  }
  if (done) pos_ = byte;
  return done;
}

int SoundStream::read(void* dest, int n) {
  if (n <= 0 || failed_) return 0;
  int got = 0;
  switch (kind_) {
    case SOUND_NONE: return 0;
    case SOUND_RAW: {
      // Stops at the data's end, since other chunks may follow it: with size 1000 and position
      // 900, a read of 400 asks for 100.
      int64_t left = size_ - pos_;
      if (left <= 0) return 0;
      got = file_->getSome(dest, int(left < n ? left : n));
      break;
    }
    case SOUND_CALLBACK: got = callback_->read(dest, n); break;
    case SOUND_WEBM_VORBIS:
      // With no stated size the decoder decides the end; with one, the read is cut to size_ as for
      // SND Opus.
      if (size_ < 0) {
        got = decoder_->read(dest, n);
        break;
      }
      [[fallthrough]];
    case SOUND_SND_OPUS: {
      int64_t left = size_ - pos_;
      if (left <= 0) return 0;
      got = decoder_->read(dest, int(left < n ? left : n));
      break;
    }
    default: got = decoder_->read(dest, n); break;
  }
  if (got < 0) return fail();
  pos_ += got;
  return got;
}

}  // namespace OV
