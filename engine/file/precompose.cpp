#include "engine/file/precompose.h"

#include <unicode/unorm2.h>

#include "engine/base/alloc.h"

namespace OV {

Str Precompose(const Str& text) {
  bool ascii = true;
  for (int i = 0; i < text.length() && ascii; i++) ascii = text[i] < 128;
  if (ascii) return text;
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&error);
  if (U_FAILURE(error)) return text;
  // Composition never lengthens a text beyond a small factor; 3 units per unit is ample.
  int capacity = text.length() * 3 + 1;
  UChar* out = static_cast<UChar*>(Alloc(int64_t(capacity) * 2));
  int32_t n = unorm2_normalize(nfc, reinterpret_cast<const UChar*>(text.data()), text.length(), out, capacity, &error);
  Str result;
  if (U_SUCCESS(error)) {
    out[n] = 0;
    result = reinterpret_cast<const char16_t*>(out);
  } else {
    result = text;
  }
  Free(out);
  return result;
}

}  // namespace OV
