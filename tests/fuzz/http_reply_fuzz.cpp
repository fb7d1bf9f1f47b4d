// The HTTP reply parser, fed as the answer to a GET (the first byte picks a
// plain request or a range), through the download worker's own steps.
#include <cstdint>

#include "engine/net/download.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  OV::Download d;
  const bool range = data[0] & 1;
  d.readReply(u"http://127.0.0.1/object", data + 1, int(size - 1), range ? 100 : 0, range ? 50 : -1);
  return 0;
}
