// The decoders: the first byte picks the path (each raw codec with a size
// from the next bytes, or the header forms), the rest is the stream; the
// output goes both into fixed memory and into block memory.
#include <cstdint>
#include <cstring>

#include "engine/file/compress.h"
#include "engine/file/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 1 << 20) return 0;
  const uint8_t mode = data[0];
  uint32_t claimed = 0;
  std::memcpy(&claimed, data + 1, 3);  // up to 16 MiB of output
  const uint8_t* stream = data + 4;
  const int n = int(size - 4);
  OV::File src(stream, n), dest;
  if (mode & 0x80) {
    dest.openWriteMemBlocks(4096);
    if (mode & 1) OV::DecompressPrev(src, dest);
    else OV::Decompress(src, dest);
    return 0;
  }
  static const int types[] = {OV::COMPRESS_NONE, OV::COMPRESS_ZLIB, OV::COMPRESS_LZMA, OV::COMPRESS_LZ4,
                              OV::COMPRESS_ZSTD};
  const int type = types[(mode >> 1) % 5];
  const int64_t out_size = (mode & 0x40) && type == OV::COMPRESS_LZMA ? -1 : int64_t(claimed);
  if (mode & 1) {
    OV::DecompressRaw(src, dest, type, n, out_size, true);
  } else {
    dest.openWriteMemBlocks(4096);
    OV::DecompressRaw(src, dest, type, n, out_size, false);
  }
  // And as a stream File reading it back in pieces.
  OV::File f(stream, n);
  if (out_size > 0 && f.decompress(type, out_size, true)) {
    uint8_t buffer[8192];
    while (f.getSome(buffer, int(sizeof(buffer))) > 0) {
    }
  }
  return 0;
}
