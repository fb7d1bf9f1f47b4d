// Stored GUI objects: arbitrary bytes read as an object's common data. A failed
// read leaves the object reset; a read object is saved and read back the same.
#include <cstdint>
#include <cstdlib>

#include "engine/file/file.h"
#include "engine/gui/gui_obj_kinds.h"

namespace {

bool IsReset(const OV::GuiObj& o) {
  return !o.visible && !o.disabled && o.rect == OV::Rect(0, 0, 0, 0) && !o.desc.is();
}

bool Same(const OV::GuiObj& a, const OV::GuiObj& b) {
  if (a.visible != b.visible || a.disabled != b.disabled || a.desc.length() != b.desc.length()) return false;
  const float x[4] = {a.rect.min.x, a.rect.min.y, a.rect.max.x, a.rect.max.y};
  const float y[4] = {b.rect.min.x, b.rect.min.y, b.rect.max.x, b.rect.max.y};
  for (int i = 0; i < 4; i++)
    if (x[i] != y[i] && !(x[i] != x[i] && y[i] != y[i])) return false;  // NaN stays NaN
  for (int i = 0; i < a.desc.length(); i++)
    if (a.desc.text()[i] != b.desc.text()[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  OV::File f(data, int(size));
  OV::GuiFocusable obj;
  obj.type = OV::GO_BUTTON;
  if (!obj.load(f)) {
    if (!IsReset(obj)) abort();
    return 0;
  }
  OV::File out;
  out.openWriteMemBlocks(1024);
  if (!obj.save(out)) abort();
  out.pos(0);
  OV::GuiFocusable back;
  back.type = OV::GO_BUTTON;
  if (!back.load(out) || !Same(obj, back)) abort();
  return 0;
}
