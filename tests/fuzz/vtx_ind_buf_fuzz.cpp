// Vertex and index buffer records: arbitrary bytes read as each, in CPU
// memory (no device). A record that loads is no larger than its input and
// saves back to the bytes it was read from; one that fails leaves an empty buffer.
#include <cstdint>
#include <vector>

#include "engine/file/file.h"
#include "engine/render/ind_buf.h"
#include "engine/render/vtx_buf.h"

namespace {

// width_byte: the index record's bit16 byte, where any non-zero value is written
// back as 1, and which an empty buffer does not keep.
template <typename Buf>
void Check(const uint8_t* data, size_t size, bool width_byte) {
  OV::File f(data, int(size));
  Buf buf;
  if (!buf.load(f)) {
    if (buf.hasMemory() || buf.lockCount) __builtin_trap();
    return;
  }
  if (buf.bytes() > int64_t(size) || buf.lockCount) __builtin_trap();
  OV::File out;
  out.openWriteMemBlocks(4096);
  if (!buf.save(out)) __builtin_trap();
  std::vector<uint8_t> saved(size_t(out.size()));
  out.pos(0);
  out.get(saved.data(), int(saved.size()));
  // The version 0 may have come in a longer encoding; it is written as one byte.
  int64_t skip = f.pos() - out.size();
  if (skip < 0 || saved[0] != 0) __builtin_trap();
  for (size_t i = 1; i < saved.size(); i++) {
    uint8_t in = data[i + size_t(skip)];
    if (width_byte && i == 1) in = buf.bytes() ? in != 0 : 0;
    if (saved[i] != in) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  Check<OV::VtxBuf>(data, size, false);
  Check<OV::IndBuf>(data, size, true);
  return 0;
}
