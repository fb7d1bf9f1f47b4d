// The browser's request to the loopback callback, against a fixed state.
#include <cstdint>
#include <string>

#include "launcher/web/sign_in_callback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string request(reinterpret_cast<const char*>(data), size);
  ivn::parseSignInCallback(request, "st4te-Value_1");
  ivn::parseSignInCallback(request, "");
  ivn::urlDecode(request);
  return 0;
}
