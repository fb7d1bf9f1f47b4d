/*
 * Fills index buffers from memory, from another buffer or from a file. Copying and loading both
 * end in the first create, which empties the buffer before it allocates. Saving and copying read
 * the indices under a lock and release it afterwards.
 */
#include "engine/render/ind_buf.h"

#include "engine/file/file.h"
#include "engine/image/image_type.h"

namespace OV {

namespace {

constexpr int64_t MaxBytes = INT32_MAX;  // sizes stay below 2^31

}  // namespace

bool IndBuf::create(int32_t ind_num, bool b16, bool dyn, const void* source) {
  del();
  if (ind_num <= 0) return ind_num == 0;
  int64_t length = int64_t(ind_num) * (b16 ? 2 : 4);
  // 536,870,911 indices of 32 bits (2,147,483,644 bytes) still pass; one more is refused.
  if (length > MaxBytes) return false;
  dynamic = dyn;
  bit16 = b16;
  indNum = ind_num;
  if (allocate(length, source)) return true;
  del();
  return false;
}

bool IndBuf::create(IndBuf& src, int dyn) {
  // A self-copy stops here, since create would release the very indices it is to read.
  if (&src == this) return true;
  bool to_dynamic = dyn < 0 ? src.dynamic : dyn != 0;
  if (!src.hasMemory()) return create(src.indNum, src.bit16, to_dynamic);
  const void* indices = src.lock(LOCK_READ);
  if (!indices) {
    del();
    return false;
  }
  bool ok = create(src.indNum, src.bit16, to_dynamic, indices);
  src.unlock();
  return ok;
}

void IndBuf::del() {
  release();
  bit16 = false;
  indNum = 0;
}

bool IndBuf::save(File& f) {
  f.putVarUInt(0);
  f.put(uint8_t(bit16));
  f.put(indNum);
  if (!indNum) return f.ok;
  const void* indices = lock(LOCK_READ);
  if (!indices) return false;
  f.put(indices, int(bytes()));
  unlock();
  return f.ok;
}

bool IndBuf::load(File& f) {
  uint8_t b16 = 0;
  int32_t num = -1;
  uint32_t version = f.getVarUInt();
  if (f.ok && version == 0 && f.get(b16) && f.get(num) && num >= 0) {
    int64_t length = int64_t(num) * (b16 ? 2 : 4);
    // The size is compared with the bytes left before allocating, so a damaged count claims no
    // memory.
    if (length <= MaxBytes && length <= f.left() && create(num, b16 != 0, false) &&
        (!length || f.get(memory(), int(length))))
      return true;
  }
  del();
  return false;
}

}  // namespace OV
