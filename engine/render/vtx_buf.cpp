/*
 * Gives a vertex buffer its storage and contents: fresh, from given bytes, from another buffer or
 * from a file. The ways in check size and count, then go through createBytes, which empties the
 * record before it allocates. vtxSize and vtxNum are set only once the bytes are in place, so a
 * failure leaves an empty buffer.
 */
#include "engine/render/vtx_buf.h"

#include "engine/file/file.h"
#include "engine/image/image_type.h"
#include "engine/render/vtx_format.h"

namespace OV {

namespace {

constexpr int64_t MaxBytes = INT32_MAX;  // sizes stay below 2^31

}  // namespace

bool VtxBuf::keeps(int32_t vtx_size, int32_t vtx_num, bool dyn) const {
  return vtx_size == vtxSize && vtx_num == vtxNum && dyn == dynamic && !lockCount;
}

bool VtxBuf::createBytes(int64_t length, bool dyn, const void* source) {
  del();
  if (length <= 0) return length == 0;
  dynamic = dyn;
  if (allocate(length, source)) return true;
  del();
  return false;
}

bool VtxBuf::createRaw(int32_t vtx_size, int32_t vtx_num, bool dyn, const void* source) {
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits. The signs are tested
  // apart, since two negative values give a positive length.
  int64_t length = int64_t(vtx_size) * vtx_num;
  if (vtx_size < 0 || vtx_num < 0 || length > MaxBytes) {
    del();
    return false;
  }
  if (!source && keeps(vtx_size, vtx_num, dyn)) return true;
  if (!createBytes(length, dyn, source)) return false;
  vtxSize = vtx_size;
  vtxNum = vtx_num;
  return true;
}

bool VtxBuf::create(int32_t vtx_num, uint64_t components, uint8_t compress, bool dyn) {
  int32_t size = VtxSize(components, compress);
  int64_t length = int64_t(size) * vtx_num;
  if (vtx_num < 0 || length > MaxBytes) {
    del();
    return false;
  }
  // Zero-filled holds for a kept buffer too: callers fill only what they use.
  if (keeps(size, vtx_num, dyn)) {
    if (zeroContents(length)) return true;
    del();
    return false;
  }
  if (!createBytes(length, dyn, nullptr)) return false;
  vtxSize = size;
  vtxNum = vtx_num;
  return true;
}

bool VtxBuf::create(VtxBuf& src, int dyn) {
  // Going on would release the very storage being copied, as createBytes starts with del().
  if (&src == this) return true;
  bool to_dynamic = dyn < 0 ? src.dynamic : dyn != 0;
  if (!src.hasMemory()) return createRaw(src.vtxSize, src.vtxNum, to_dynamic);
  const void* bytes = src.lock(LOCK_READ);
  if (!bytes) {
    del();
    return false;
  }
  bool ok = createRaw(src.vtxSize, src.vtxNum, to_dynamic, bytes);
  src.unlock();
  return ok;
}

void VtxBuf::del() {
  release();
  vtxSize = 0;
  vtxNum = 0;
}

bool VtxBuf::save(File& f) {
  f.putVarUInt(0);
  f.put(vtxSize);
  f.put(vtxNum);
  if (!vtxSize || !vtxNum) return f.ok;
  const void* bytes = lock(LOCK_READ);
  if (!bytes) return false;
  f.put(bytes, int(this->bytes()));
  unlock();
  return f.ok;
}

bool VtxBuf::load(File& f) {
  int32_t size = -1, num = -1;
  uint32_t version = f.getVarUInt();
  if (f.ok && version == 0 && f.get(size) && f.get(num) && size >= 0 && num >= 0) {
    int64_t length = int64_t(size) * num;
    // The length is held against what is left in the file before allocating, so a damaged count
    // cannot ask for a huge buffer: 12 x 1000 needs 12000 bytes still unread.
    if (length <= MaxBytes && length <= f.left() && createBytes(length, false, nullptr) &&
        (!length || f.get(memory(), int(length)))) {
      vtxSize = size;
      vtxNum = num;
      return true;
    }
  }
  del();
  return false;
}

}  // namespace OV
