// WebP through libwebp's decoder: lossy and lossless pictures, with or without
// alpha, decoded straight into the image's memory as RGBA (opaque when the
// picture has no alpha), the layout every texture ends in. A memory File is decoded in
// place; any other File is read into a temporary buffer first.
#include <webp/decode.h>

#include <climits>
#include <cstring>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/memory/memt.h"

namespace OV {

bool Image::importWEBP(File& f, const ImageSizeCap& cap) {
  del();
  char riff[4], webp[4];
  uint32_t riff_size = 0;
  if (!f.get(riff, 4) || std::memcmp(riff, "RIFF", 4) || !f.get(riff_size)) return false;
  // The whole RIFF must be there before anything is decoded.
  if (int64_t(riff_size) > f.left() || int64_t(riff_size) + 8 > INT_MAX) return false;
  if (!f.get(webp, 4) || std::memcmp(webp, "WEBP", 4) || !f.pos(f.pos() - 12)) return false;
  int n = int(riff_size) + 8;

  Memt<uint8_t, 65536> copy;
  const uint8_t* data = nullptr;
  if (f.kind() == FILE_MEM && !f.cipher()) {
    data = f.memData() + f.offset() + f.pos();
  } else {
    copy.setNum(n);
    if (!f.get(copy.data(), n)) return false;
    data = copy.data();
  }

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  if (WebPGetFeatures(data, size_t(n), &config.input) != VP8_STATUS_OK) return false;
  bool ok = false;
  if (cap.allows(config.input.width, config.input.height) &&
      create(config.input.width, config.input.height, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 1, false)) {
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = lockData;
    config.output.u.RGBA.stride = int(pitch);
    config.output.u.RGBA.size = pitch2;
    ok = WebPDecode(data, size_t(n), &config) == VP8_STATUS_OK;
  }
  WebPFreeDecBuffer(&config.output);
  if (!ok) del();
  return ok;
}

}  // namespace OV
