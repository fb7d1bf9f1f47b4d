// "ENUM" files: arbitrary bytes read as an enumeration. A failed read leaves
// it empty; one that loads has valid orders (each half a permutation of the
// element indexes, so lookups stay inside) and no more elements than its input
// can hold. A stored order is kept as it is when it is a permutation, sorted or
// not, so a lookup may miss; what it finds has the name or id asked for.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/base/str.h"
#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/mesh/enum.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::File f(data, int(size));
  OV::Enum e;
  if (!e.load(f)) {
    if (e.elms() || e.name().is()) __builtin_trap();
    return 0;
  }
  const int n = e.elms();
  if (int64_t(n) * 17 > int64_t(size)) __builtin_trap();
  for (int half = 0; half < 2; half++) {
    std::vector<uint8_t> seen(size_t(n), 0);
    for (int k = 0; k < n; k++) {
      const uint32_t i = uint32_t(e.order()[half * n + k]);
      if (i >= uint32_t(n) || seen[i]++) __builtin_trap();
    }
  }
  for (int i = 0; i < n; i++) {
    if (std::strlen(e[i].name) > 63) __builtin_trap();
    if (e[i].name[0]) {
      const int found = e.find(OV::Str(e[i].name).text());
      if (found >= 0 && OV::Compare(e[found].name, e[i].name, false) != 0) __builtin_trap();
    }
    if (e[i].id.valid()) {
      const int found = e.find(e[i].id);
      if (found >= 0 && e[found].id != e[i].id) __builtin_trap();
    }
  }
  if (e.elementID(-1).valid() || e.elementID(n).valid()) __builtin_trap();
  return 0;
}
