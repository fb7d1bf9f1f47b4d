// Object definitions: arbitrary bytes read as an "OBJ" file and as a bare
// body, and as a parameter. A failed read leaves the defaults; a body that
// loads saves to bytes that load back with the same flags and lists (a
// second load may normalise the matrix once more, so the bytes need not
// repeat). References that do not load fail the read instead of ending the
// program.
#include <cstdint>
#include <vector>

#include "engine/file/file.h"
#include "engine/world/object.h"

namespace {

std::vector<uint8_t> Save(const OV::Object& o) {
  OV::File out;
  out.openWriteMemBlocks(256);
  if (!o.save(out)) __builtin_trap();
  std::vector<uint8_t> b(size_t(out.size()));
  out.pos(0);
  if (!b.empty()) out.get(b.data(), int(b.size()));
  return b;
}

bool Defaults(const OV::Object& o) {
  return !o.params.elms() && !o.sub_objs.elms() && !o.base && !o.mesh && !o.phys && o.flags == 0 && o.align == 12 &&
         o.placement == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  {
    OV::File f(data, int(size));
    OV::Param p;
    if (!p.load(f) && (p.type || p.name.is() || p.text.is())) __builtin_trap();
  }
  OV::File file(data, int(size));
  OV::Object whole;
  if (!whole.load(file) && !Defaults(whole)) __builtin_trap();
  OV::File f(data, int(size));
  OV::Object o;
  if (!o.loadData(f)) {
    if (!Defaults(o)) __builtin_trap();
    return 0;
  }
  std::vector<uint8_t> saved = Save(o);
  OV::File back_file(saved.data(), int(saved.size()));
  OV::Object back;
  if (!back.loadData(back_file) || back.flags != o.flags || back.params.elms() != o.params.elms() ||
      back.sub_objs.elms() != o.sub_objs.elms())
    __builtin_trap();
  return 0;
}
