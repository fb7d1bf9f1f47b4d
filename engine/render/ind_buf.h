// Index buffers: indNum 16- or 32-bit indices in a Metal buffer (or CPU
// memory without the GPU device), created, locked, saved and loaded. An
// all-zero record is a valid empty buffer, and a released buffer is one.
//
// File form (little-endian): version 0 as a variable-length unsigned integer
// (one byte 0), bit16 (one byte, non-zero for 16-bit), indNum (int32), then
// indNum x 2 or x 4 bytes.
#pragma once
#include <vulkan/vulkan.h>

#include <cstdint>

#include "engine/render/buf_storage.h"

namespace OV {

class File;

class IndBuf : public BufStorage {
 public:
  bool bit16 = false;  // 16-bit indices, else 32-bit
  int32_t indNum = 0;

  IndBuf() = default;
  ~IndBuf() { del(); }

  int indexSize() const { return bit16 ? 2 : 4; }
  int64_t bytes() const { return int64_t(indNum) * indexSize(); }
  VkIndexType indexType() const { return bit16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32; }

  // The source's indices, else zeros.
  bool create(int32_t ind_num, bool bit16, bool dynamic, const void* source = nullptr);
  // A copy of src's indices; dynamic < 0 copies src's flag.
  bool create(IndBuf& src, int dynamic = -1);
  void del();
  // The release of a CPU-side copy after upload; buffers here keep none.
  void dropCpuCopy() {}

  bool save(File& f);  // the file's success state
  bool load(File& f);  // a failure leaves the buffer empty
};

}  // namespace OV
