// Text styles: arbitrary bytes read as a TXDS file; a failed read must leave
// the defaults, and a read style is measured and split as drawing would.
#include <cstdint>
#include <cstdlib>

#include "engine/file/file.h"
#include "engine/gui/text_style.h"
#include "engine/gui/text_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  OV::File f(data, int(size));
  OV::TextStyle s;
  if (!s.load(f, nullptr)) {
    if (s.spacing != 2 || s.shade != 230 || s.font) abort();
    return 0;
  }
  if (s.pixelAlign != 1 || s.edit) abort();
  s.lineWidth(u"abc");
  OV::SplitText(s, nullptr, u"ab cd", nullptr, 0, true, s.size.x);
  return 0;
}
