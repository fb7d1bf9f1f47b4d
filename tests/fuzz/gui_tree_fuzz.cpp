// GUI trees (GTRE): a tree that reads places its objects on a desktop and
// leaves it again; one that does not read leaves no object behind.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/file/file.h"
#include "engine/gui/desktop.h"
#include "tools/gui/gui_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  OV::File f(data, int(size));
  ov_gui_writer::GuiTree tree;
  std::string error;
  if (!ov_gui_writer::ReadGuiTree(f, tree, error)) {
    if (!tree.objects.empty() || error.empty()) abort();
    return 0;
  }
  if (tree.objects.size() != tree.parents.size()) abort();
  OV::Desktop desktop;
  tree.place(desktop);
  tree.clear();
  if (desktop.children.elms()) abort();
  return 0;
}
