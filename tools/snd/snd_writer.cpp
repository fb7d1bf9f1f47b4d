/*
 * Writes a header with the codec, channel count, rate and samples per channel, then the payload.
 * Raw samples go straight out; Opus is encoded in memory first, because the size table stands
 * ahead of the packets and is complete only once the last one is encoded.
 */
#include "tools/snd/snd_writer.h"

#include <opus/opus.h>

#include "engine/file/file.h"

namespace OV {

bool WriteSnd(const Str& name, const std::vector<int16_t>& pcm, int channels, uint32_t frequency,
              SND_CODEC codec, int bit_rate) {
  if (channels < 1 || channels > 2) return false;
  // Samples per channel; the division drops an incomplete last group, so 5 stereo values give 2.
  uint64_t samples = pcm.size() / size_t(channels);
  File f;
  if (!f.openWrite(name)) return false;
  f.put("SND", 4);
  f.putVarUInt(0);
  f.put(uint8_t(codec));
  f.put(uint8_t(channels));
  f.put(frequency);
  f.putVarULong(samples);
  if (codec == SND_RAW) {
    f.put(pcm.data(), int(samples * channels * 2));
    return f.flush() && f.ok;
  }
  // the decoder's rate: the Opus rate nearest below the stored one
  int rate = frequency >= 36000 ? 48000 : frequency >= 20000 ? 24000 : frequency >= 14000 ? 16000
           : frequency >= 10000 ? 12000 : 8000;
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(rate, channels, OPUS_APPLICATION_AUDIO, &err);
  if (!enc || err != OPUS_OK) return false;
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(bit_rate));
  opus_int32 lookahead = 0;
  opus_encoder_ctl(enc, OPUS_GET_LOOKAHEAD(&lookahead));
  // packets decode to 960 samples at 48 kHz; at lower rates the frame is as long in time
  int frame = 960;
  // Rounded up with room for the encoder's delay, so the last real samples still come out: 1000
  // samples with a lookahead of 312 give 2271 / 960 = 2 packets, zeros filling the rest.
  uint64_t packets = (samples + uint64_t(lookahead) + 959) / 960;
  std::vector<int16_t> in(size_t(packets) * 960 * channels, 0);
  std::copy(pcm.begin(), pcm.begin() + long(samples * channels), in.begin());
  std::vector<uint16_t> sizes;
  std::vector<uint8_t> data;
  // This size also bounds a packet's length, which keeps it within the table's 16-bit entries.
  uint8_t packet[4000];
  bool ok = true;
  for (uint64_t p = 0; p < packets && ok; p++) {
    int n = opus_encode(enc, &in[size_t(p) * 960 * channels], frame, packet, int(sizeof packet));
    if (n < 0) ok = false;
    sizes.push_back(uint16_t(n));
    data.insert(data.end(), packet, packet + n);
  }
  opus_encoder_destroy(enc);
  if (!ok) return false;
  f.putVarUInt(uint32_t(lookahead));
  f.put(sizes.data(), int(sizes.size() * 2));
  f.put(data.data(), int(data.size()));
  return f.flush() && f.ok;
}

}  // namespace OV
