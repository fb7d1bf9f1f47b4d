// The JSON reader of the service replies.
#include <cstdint>
#include <string>

#include "launcher/web/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  ivn::JsonValue value;
  std::string error;
  ivn::JsonParse(std::string(reinterpret_cast<const char*>(data), size), value, &error);
  return 0;
}
