// The File's encoded values: var-length integers and the string forms, read
// in the order the input's first byte picks.
#include <cstdint>

#include "engine/file/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  OV::File f(data + 1, int(size - 1));
  uint8_t order = data[0];
  for (int step = 0; step < 32 && !f.end(); step++, order = uint8_t(order * 5 + 1)) {
    switch (order % 10) {
      case 0: f.getVarUInt(); break;
      case 1: f.getVarULong(); break;
      case 2: f.getVarInt(); break;
      case 3: f.getVarIntPrev(); break;
      case 4: f.getStr(); break;
      case 5: f.getStrPrev(); break;
      case 6: f.getStr32(); break;
      case 7: f.getStr8Raw32(); break;
      case 8: f.getStr16Raw32(); break;
      case 9: {
        char small[7];
        f.getStr(small, int(sizeof(small)));
        break;
      }
    }
  }
  return 0;
}
