// Vertex buffers: vtxNum vertices of vtxSize bytes in a Metal buffer (or CPU
// memory without the GPU device), created, locked, saved and loaded. An
// all-zero record is a valid empty buffer, and a released buffer is one.
//
// File form (little-endian): version 0 as a variable-length unsigned integer
// (one byte 0), vtxSize (int32), vtxNum (int32), then vtxSize x vtxNum bytes.
#pragma once
#include <cstdint>

#include "engine/render/buf_storage.h"

namespace OV {

class File;

class VtxBuf : public BufStorage {
 public:
  int32_t vtxSize = 0;  // bytes per vertex
  int32_t vtxNum = 0;

  VtxBuf() = default;
  ~VtxBuf() { del(); }

  int64_t bytes() const { return int64_t(vtxSize) * vtxNum; }

  // Re-creating with the same size, count and flag, unlocked and without a
  // source, keeps the buffer as it is.
  bool createRaw(int32_t vtx_size, int32_t vtx_num, bool dynamic, const void* source = nullptr);
  // Zero-filled, vtxSize from the mesh component and compression flags; a kept
  // buffer is zeroed as well.
  bool create(int32_t vtx_num, uint64_t components, uint8_t compress, bool dynamic);
  // A copy of src's contents; dynamic < 0 copies src's flag.
  bool create(VtxBuf& src, int dynamic = -1);
  void del();
  // The release of a CPU-side copy after upload; buffers here keep none.
  void dropCpuCopy() {}

  bool save(File& f);  // the file's success state
  bool load(File& f);  // a failure leaves the buffer empty

 private:
  bool keeps(int32_t vtx_size, int32_t vtx_num, bool dynamic) const;
  bool createBytes(int64_t length, bool dynamic, const void* source);
};

}  // namespace OV
