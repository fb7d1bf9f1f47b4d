// Text files in every encoding the reader detects: lines and characters.
#include <cstdint>

#include "engine/file/file_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  OV::FileText text;
  if (!text.openMem(data + 1, int(size - 1), data[0] % 4)) return 0;
  OV::Str8 line;
  for (int i = 0; i < 4096 && !text.end(); i++) {
    if (i % 3 == 2) text.getChar();
    else text.getLine(line);
  }
  return 0;
}
