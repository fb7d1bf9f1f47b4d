/*
 * Keeps buffer bytes in one of three forms: a plain CPU block, a Metal buffer mapped directly, or
 * a static Metal buffer paired with a CPU shadow. The form is chosen in allocate, and the other
 * methods tell them apart by which of shadow and buffer is set. A lock hands out an address for
 * that form, and the last unlock of a written shadow uploads it in a new buffer.
 */
#include "engine/render/buf_storage.h"

#include <cstring>

#include "engine/base/alloc.h"
#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_static_buffer.h"
#include "engine/image/image_type.h"

namespace OV {

bool BuffersInCPUMemory() { return false; }

void* BufStorage::lock(int mode) {
  if (mode < LOCK_READ || mode > LOCK_APPEND) return nullptr;
  if (lockCount > 0) {
    if (!LockModeCompatible(lockMode, mode)) return nullptr;
    lockMode = uint8_t(mode);
    lockCount++;
    return data;
  }
  if (shadow) {
    data = shadow;  // the GPU reads its own buffer; unlock uploads what changed
  } else if (buffer) {
    if (mode == LOCK_WRITE || mode == LOCK_READ_WRITE) {
      // Only a read-write lock carries the old bytes over; a plain write lock must not count on
      // them.
      const void* keep = mode == LOCK_READ_WRITE ? MetalBufferContents(buffer) : nullptr;
      MetalBuffer* fresh = MetalNewBuffer(MetalBufferLength(buffer), keep);
      if (!fresh) return nullptr;
      MetalRetireBuffer(buffer);
      buffer = fresh;
    }
    data = static_cast<uint8_t*>(MetalBufferContents(buffer));
  }
  if (!data) return nullptr;
  lockMode = uint8_t(mode);
  lockCount++;
  return data;
}

void BufStorage::unlock() {
  if (lockCount <= 0) return;
  if (--lockCount) return;
  const bool wrote = lockMode != LOCK_READ;
  lockMode = LOCK_NONE;
  // The mapped address belongs to this buffer, which a later lock may replace, so it is not kept
  // past the last unlock.
  if (buffer) data = nullptr;
  if (shadow && wrote) replaceStaged();
}

// A fresh device buffer with the CPU copy: the old one may still be read by
// submitted draws, so it is retired rather than overwritten.
bool BufStorage::replaceStaged() {
  MetalBuffer* fresh = MetalNewStaticBuffer(MetalBufferLength(buffer), shadow);
  if (!fresh) return false;
  MetalRetireBuffer(buffer);
  buffer = fresh;
  return true;
}

bool BufStorage::allocate(int64_t length, const void* source) {
  if (!MetalAvailable() || BuffersInCPUMemory()) {
    data = static_cast<uint8_t*>(source ? Alloc(length) : AllocZero(length));
    if (source) memcpy(data, source, size_t(length));
    return true;
  }
  if (!dynamic && MetalStaticBuffersStaged()) {
    shadow = static_cast<uint8_t*>(source ? Alloc(length) : AllocZero(length));
    if (source) memcpy(shadow, source, size_t(length));
    buffer = MetalNewStaticBuffer(uint64_t(length), shadow);
    // Dropping the shadow here leaves no half-made staged storage: the other methods take a set
    // shadow to mean that a buffer exists too.
    if (!buffer) {
      Free(shadow);
      shadow = nullptr;
    }
    return buffer;
  }
  buffer = MetalNewBuffer(uint64_t(length), source);
  return buffer;
}

// With a shadow, bytes written through this address do not reach the GPU by themselves; the end of
// a write lock uploads them.
uint8_t* BufStorage::memory() const {
  if (shadow) return shadow;
  return buffer ? static_cast<uint8_t*>(MetalBufferContents(buffer)) : data;
}

bool BufStorage::zeroContents(int64_t length) {
  if (shadow) {
    memset(shadow, 0, size_t(length));
    return replaceStaged();
  }
  if (!buffer) {
    if (data) memset(data, 0, size_t(length));  // only the owner reads a CPU block
    return true;
  }
  // The new buffer is obtained before the old one is retired, so a failure leaves the storage as
  // it was.
  MetalBuffer* fresh = MetalNewBuffer(MetalBufferLength(buffer));
  if (!fresh) return false;
  MetalRetireBuffer(buffer);
  buffer = fresh;
  return true;
}

void BufStorage::release() {
  if (buffer) {
    // Here data points into the buffer or at the shadow, so it must not be freed as a block of its
    // own.
    data = nullptr;
    MetalRetireBuffer(buffer);
  } else {
    Free(data);
  }
  Free(shadow);
  shadow = nullptr;
  dynamic = false;
  lockMode = LOCK_NONE;
  lockCount = 0;
  data = nullptr;
  buffer = nullptr;
}

}  // namespace OV
