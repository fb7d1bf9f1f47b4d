/*
 * Decodes a whole Ogg Vorbis or Opus file into interleaved 16-bit PCM bytes by calling vorbisfile
 * and opusfile directly; a file that does not open gives an empty result.
 */
#include "reference_decode.h"

#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

namespace ov_ref {

std::vector<uint8_t> VorbisLoop(const std::string& path) {
  std::vector<uint8_t> out;
  OggVorbis_File vf;
  if (ov_fopen(path.c_str(), &vf) != 0) return out;
  char buf[4096];
  int bs = 0;
  // Zero means the end and a negative value an error: either stops the loop, keeping what was
  // decoded before.
  for (long n; (n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &bs)) > 0;) out.insert(out.end(), buf, buf + n);
  ov_clear(&vf);
  return out;
}

std::vector<uint8_t> OpusLoop(const std::string& path, int channels) {
  std::vector<uint8_t> out;
  OggOpusFile* of = op_open_file(path.c_str(), nullptr);
  if (!of) return out;
  opus_int16 buf[5760 * 2];
  // n counts samples per channel: a stereo read returning 960 appends 1920 values, or 3840 bytes.
  for (int n; (n = channels == 2 ? op_read_stereo(of, buf, 5760 * 2) : op_read(of, buf, 5760, nullptr)) > 0;)
    out.insert(out.end(), reinterpret_cast<uint8_t*>(buf), reinterpret_cast<uint8_t*>(buf + n * channels));
  op_free(of);
  return out;
}

}  // namespace ov_ref
