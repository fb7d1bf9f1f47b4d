// SoundStream: a sound file (or a caller's SoundCallback) as interleaved
// little-endian PCM, read in order and repositioned by byte. The container is
// told by the file's first bytes: "SND", RIFF/WAVE, FLAC, Ogg Vorbis, Ogg Opus
// MP3 and WebM audio; a name the sound bank holds reads from its memory.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/base/str.h"
#include "engine/file/file.h"

namespace OV {

struct SoundBankEntry;

// A caller-supplied source of PCM.
class SoundCallback {
 public:
  virtual ~SoundCallback() = default;
  // bits 8/16/24/32, channels 1/2, frequency 1..192000; size -1 when unknown
  virtual bool format(int& bits, int& channels, int& frequency, int64_t& size, int& bit_rate) = 0;
  virtual bool pos(int64_t byte) = 0;
  virtual int read(void* dest, int n) = 0;
  virtual int latencyMs() { return 0; }  // 0 = the default buffering
};

enum SOUND_KIND : uint8_t {
  SOUND_NONE = 0,
  SOUND_RAW = 1,
  SOUND_FLAC = 2,
  SOUND_OGG_VORBIS = 3,
  SOUND_OGG_OPUS = 4,
  SOUND_WEBM_VORBIS = 5,
  SOUND_WEBM_OPUS = 6,
  SOUND_SND_OPUS = 8,
  SOUND_MP3 = 9,
  SOUND_CALLBACK = 11,
};

// What a kind's decoder does; the stream keeps position and format.
class SoundDecoder {
 public:
  virtual ~SoundDecoder() = default;
  virtual bool pos(int64_t byte) = 0;
  // Bytes decoded, 0 at the end, negative once the codec reported an error:
  // a failed codec's state is not safe to decode from again.
  virtual int read(void* dest, int n) = 0;
};

class SoundStream {
 public:
  SoundStream() = default;
  ~SoundStream() { close(); }
  SoundStream(const SoundStream&) = delete;
  SoundStream& operator=(const SoundStream&) = delete;

  bool open(const Str& name);
  bool open(SoundCallback* callback);  // owns it from now on, deleted on failure
  void openBank(SoundBankEntry& entry);  // raw PCM from the bank's memory; holds a use until close
  bool pos(int64_t byte);
  int read(void* dest, int n);
  SoundStream& close();
  void swap(SoundStream& other);  // decoders keep reading their own file

  uint8_t kind() const { return kind_; }
  int64_t pos() const { return pos_; }
  int64_t size() const { return size_; }
  float length() const;  // seconds
  int bytes() const { return bytes_; }
  int channels() const { return channels_; }
  int block() const { return block_; }
  int frequency() const { return frequency_; }
  int bitRate() const { return bit_rate_; }
  bool failed() const { return failed_; }  // the decoder reported an error: nothing more is read
  SoundCallback* callback() const { return callback_.get(); }

  // Opus packets decoded before a seek target to settle the decoder.
  int seek_preroll = 32;

 private:
  bool openFile();
  bool openSnd();
  bool openWave();
  bool openFlac();
  bool openOgg();
  bool openMp3(int64_t start, int64_t end);
  bool openWebm();
  void setFormat(int bytes, int channels, int frequency, int64_t size, int bit_rate);
  int fail();

  uint8_t kind_ = SOUND_NONE;
  std::unique_ptr<SoundDecoder> decoder_;
  int64_t data_start_ = 0;  // raw PCM: the file offset of the data
  int64_t pos_ = 0;
  std::unique_ptr<File> file_ = std::make_unique<File>();  // decoders keep a reference: it never moves
  uint8_t bytes_ = 0, channels_ = 0, block_ = 0;
  uint32_t frequency_ = 0, bit_rate_ = 0;
  int64_t size_ = 0;
  std::unique_ptr<SoundCallback> callback_;
  SoundBankEntry* bank_entry_ = nullptr;
  bool failed_ = false;
  Str name_;  // for the log line of a failed decoder
};

// A bit-rate figure worked out in double: 0 for NaN or below, at most INT_MAX
// (a file of a few samples and much else has a figure past int's range).
int ClampedBitRate(double bits_per_second);

// The Vorbis and Opus file-reader callback tables; called once at start-up.
void InitSoundStreamCallbacks();
void ShutSoundStreamCallbacks();

// Decoder factories (one file each); null on a failed open.
std::unique_ptr<SoundDecoder> OpenSndOpus(File& file, int channels, int frequency, uint64_t samples,
                                          int preroll);
std::unique_ptr<SoundDecoder> OpenFlac(File& file, int& bytes, int& channels, int& frequency,
                                       int64_t& size, int& bit_rate);
std::unique_ptr<SoundDecoder> OpenOggVorbis(File& file, int& channels, int& frequency, int64_t& size,
                                            int& bit_rate);
std::unique_ptr<SoundDecoder> OpenOggOpus(File& file, int& channels, int64_t& size, int& bit_rate);
// WebM: the first audio track that is Vorbis or Opus with 1 or 2 channels;
// size -1 when the segment states no duration.
std::unique_ptr<SoundDecoder> OpenWebm(File& file, int preroll, uint8_t& kind, int& channels, int& frequency,
                                       int64_t& size, int& bit_rate);
std::unique_ptr<SoundDecoder> OpenMp3(File& file, int64_t start, int64_t end, int& channels,
                                      int& frequency, int64_t& size, int& bit_rate);

}  // namespace OV
