// The RML reader: the input as a document, laid out and painted; every
// geometry and texture it made is released once the library shuts down.
#include "rml_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  ov_fuzz::LayOutAndPaint(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
