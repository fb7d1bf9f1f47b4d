// Chunk lists, with a list nested in each chunk and the string readers over
// every chunk's data.
#include <cstdint>

#include "engine/file/chunk.h"
#include "engine/file/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::File f(data, int(size));
  OV::ChunkReader outer;
  if (!outer.read(f)) return 0;
  for (int i = 0; i < 64; i++) {
    OV::File* chunk = outer.nextChunk();
    if (!chunk) break;
    OV::ChunkReader inner;
    if (inner.read(*chunk)) {
      while (OV::File* nested = inner.nextChunk()) {
        OV::Str s;
        nested->getStr(s);
        uint8_t buffer[512];
        nested->getSome(buffer, int(sizeof(buffer)));
      }
    }
    chunk->pos(0);
    OV::Str a, b, c;
    chunk->getStr(a).getStrPrev(b).getStr32(c);
  }
  return 0;
}
