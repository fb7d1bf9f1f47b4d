// "GTRE" files: a tree of GUI objects in their own stored forms, for showing
// a scene. Magic, var-uint version 0, var-uint object count, then per object
// its GUI type code (u8: button, tabs, text or window), its parent (var-uint:
// 0 the desktop, k the k-th object before, which must be a window) and the
// object's stored form. Every count is held against the bytes left.
#include <memory>

#include "engine/file/file.h"
#include "engine/gui/button.h"
#include "engine/gui/gui_text.h"
#include "engine/gui/tabs.h"
#include "engine/gui/window.h"
#include "tools/gui/gui_writer.h"

namespace ov_gui_writer {

using namespace OV;

namespace {

constexpr uint32_t TreeMagic = 0x45525447;  // "GTRE"
constexpr int MinObjectBytes = 2 + 19;  // type, parent, the common data: version, two flags, the rectangle

std::unique_ptr<GuiObj> Make(uint8_t type) {
  switch (type) {
    case GO_BUTTON: return std::make_unique<Button>();
    case GO_TABS: return std::make_unique<Tabs>();
    case GO_TEXT: return std::make_unique<Text>();
    case GO_WINDOW: return std::make_unique<Window>();
    default: return nullptr;
  }
}

void VarUInt(Bytes& out, uint32_t v) {
  for (; v >= 0x80; v >>= 7) out.push_back(uint8_t(v & 0x7F) | 0x80);
  out.push_back(uint8_t(v));
}

}  // namespace

GuiTree::~GuiTree() { clear(); }

void GuiTree::clear() {
  // Children first: each leaves its parent's list as it goes.
  for (size_t i = objects.size(); i-- > 0;) objects[i]->del();
  objects.clear();
  parents.clear();
}

bool WriteGuiTree(const std::vector<std::pair<const GuiObj*, int>>& objects, Bytes& out, std::string& error) {
  out = {'G', 'T', 'R', 'E', 0};
  VarUInt(out, uint32_t(objects.size()));
  for (size_t i = 0; i < objects.size(); i++) {
    const auto [obj, parent] = objects[i];
    if (!Make(obj->type)) return (error = "object " + std::to_string(i) + " is of a kind a tree does not hold", false);
    if (parent < -1 || parent >= int(i) || (parent >= 0 && objects[size_t(parent)].first->type != GO_WINDOW))
      return (error = "object " + std::to_string(i) + " has a parent that is not a window before it", false);
    out.push_back(obj->type);
    VarUInt(out, uint32_t(parent + 1));
    File f;
    f.openWriteMemBlocks(1024);
    if (!obj->save(f)) return (error = "object " + std::to_string(i) + " does not save", false);
    f.pos(0);
    Mems<uint8_t> bytes;
    f.readAll(bytes);
    out.insert(out.end(), bytes.data(), bytes.data() + bytes.elms());
  }
  return true;
}

bool ReadGuiTree(File& f, GuiTree& tree, std::string& error) {
  tree.clear();
  uint32_t magic = 0;
  if (!f.get(magic) || magic != TreeMagic) return (error = "not a GUI tree (GTRE)", false);
  const uint32_t version = f.getVarUInt();
  if (!f.ok || version != 0) return (error = "a GUI tree of an unknown version", false);
  const uint32_t count = f.getVarUInt();
  if (!f.ok || int64_t(count) * MinObjectBytes > f.left()) return (error = "the object count exceeds the file", false);
  for (uint32_t i = 0; i < count; i++) {
    uint8_t type = 0;
    f.get(type);
    const uint32_t parent = f.getVarUInt();
    std::unique_ptr<GuiObj> obj = Make(type);
    const std::string which = "object " + std::to_string(i);
    if (!f.ok || !obj) return tree.clear(), (error = which + " is of a kind a tree does not hold", false);
    if (parent > i || (parent && tree.objects[parent - 1]->type != GO_WINDOW))
      return tree.clear(), (error = which + " has a parent that is not a window before it", false);
    if (!obj->load(f)) return tree.clear(), (error = which + " does not load", false);
    tree.objects.push_back(std::move(obj));
    tree.parents.push_back(int(parent) - 1);
  }
  if (!f.ok) return tree.clear(), (error = "the tree is cut short", false);
  return true;
}

void GuiTree::place(GuiObj& desktop) {
  for (size_t i = 0; i < objects.size(); i++) {
    GuiObj& owner = parents[i] < 0 ? desktop : *objects[size_t(parents[i])];
    if (GuiChildren* list = owner.childList()) list->add(*objects[i], owner);
  }
}

}  // namespace ov_gui_writer
