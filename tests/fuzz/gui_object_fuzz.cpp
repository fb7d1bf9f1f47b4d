// Stored GUI objects: a leading byte picks the class (the common data alone,
// Button, Tab, Text, Tabs, Window), the rest is read as that object. A failed read leaves
// the object reset; a read object saves, reads back and saves the same bytes.
// Tabs read their tabs, so a strip stands for a list of stored buttons too.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/file/file.h"
#include "engine/gui/gui_obj_kinds.h"
#include "engine/gui/gui_text.h"
#include "engine/gui/tabs.h"
#include "engine/gui/window.h"

namespace {

enum FuzzClass : uint8_t { FUZZ_COMMON, FUZZ_BUTTON, FUZZ_TAB, FUZZ_TEXT, FUZZ_TABS, FUZZ_WINDOW, FUZZ_CLASSES };

std::unique_ptr<OV::GuiObj> Make(uint8_t kind) {
  switch (kind) {
    case FUZZ_BUTTON: return std::make_unique<OV::Button>();
    case FUZZ_TAB: return std::make_unique<OV::Tab>();
    case FUZZ_TEXT: return std::make_unique<OV::Text>();
    case FUZZ_TABS: return std::make_unique<OV::Tabs>();
    case FUZZ_WINDOW: return std::make_unique<OV::Window>();
    default: {
      auto o = std::make_unique<OV::GuiFocusable>();
      o->type = OV::GO_BUTTON;
      return o;
    }
  }
}

bool IsReset(const OV::GuiObj& o, uint8_t kind) {
  const bool common = !o.visible && !o.disabled && o.rect == OV::Rect(0, 0, 0, 0) && !o.desc.is();
  if (kind == FUZZ_COMMON) return common;
  if (o.type != OV::GO_NONE) return false;
  if (kind == FUZZ_TEXT) {
    auto& t = static_cast<const OV::Text&>(o);
    return common && !t.text.is() && !t.items.elms() && !t.wrap;
  }
  if (kind == FUZZ_TABS) return common && !static_cast<const OV::Tabs&>(o).elms();
  if (kind == FUZZ_WINDOW) {
    auto& w = static_cast<const OV::Window&>(o);
    return common && !w.title.is() && w.level == 1 && w.resizeEdges == OV::EDGE_ALL && !w.children.elms();
  }
  auto& b = static_cast<const OV::Button&>(o);
  return common && !b.text.is() && !b.items.elms() && !b.on && !b.mode;
}

std::vector<uint8_t> Saved(const OV::GuiObj& o) {
  OV::File out;
  out.openWriteMemBlocks(1024);
  if (!o.save(out)) abort();
  std::vector<uint8_t> bytes(size_t(out.pos()));
  out.pos(0);
  if (!bytes.empty() && !out.get(bytes.data(), int(bytes.size()))) abort();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const uint8_t kind = data[0] % FUZZ_CLASSES;
  OV::File f(data + 1, int(size - 1));
  auto obj = Make(kind);
  if (!obj->load(f)) {
    if (!IsReset(*obj, kind)) abort();
    return 0;
  }
  const std::vector<uint8_t> first = Saved(*obj);
  OV::File in(first.data(), int(first.size()));
  auto back = Make(kind);
  if (!back->load(in) || Saved(*back) != first) abort();
  return 0;
}
