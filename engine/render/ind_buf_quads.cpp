/*
 * Creates the shared quad index buffer and fills it under a write lock, releasing it again if that
 * lock fails.
 */
#include "engine/render/ind_buf_quads.h"

#include "engine/image/image_type.h"

namespace OV {

IndBuf IndBufQuads;

bool CreateIndBufQuads() {
  if (!IndBufQuads.create(IndBufQuadsIndices, true, false)) return false;
  auto* index = static_cast<uint16_t*>(IndBufQuads.lock(LOCK_WRITE));
  if (!index) {
    IndBufQuads.del();
    return false;
  }
  // The last quad starts at v = 65,532, so the highest index, 65,535, just fits 16 bits.
  for (uint32_t v = 0; v < uint32_t(IndBufQuadsQuads) * 4; v += 4, index += 6) {
    index[0] = uint16_t(v);
    index[1] = uint16_t(v + 1);
    index[2] = uint16_t(v + 3);
    index[3] = uint16_t(v + 3);
    index[4] = uint16_t(v + 1);
    index[5] = uint16_t(v + 2);
  }
  IndBufQuads.unlock();
  return true;
}

}  // namespace OV
