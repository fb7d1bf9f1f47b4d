// The style-sheet reader: the input as a sheet (and as one element's style
// attribute block) read on its own, then as the style of a page with the
// usual elements, laid out and painted; nothing it made outlives the library.
#include "rml/style_sheet.h"
#include "rml_page.h"

namespace {

const char* const Body =
    "<body><div id=\"a\" class=\"x y\">One <span>two</span> <b>three</b></div>"
    "<p class=\"y\">A paragraph that runs long enough to break over lines.</p>"
    "<img src=\"solid.png\"/><input type=\"text\" value=\"typed\"/>"
    "<ul><li>first</li><li class=\"x\">second</li></ul><table><tr><td>c</td></tr></table></body>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  {
    Rml::StyleSheet sheet;
    sheet.Parse(text, "fuzz.rcss");
    Rml::PropertyList declared;
    Rml::ParseDeclarationBlock(text, declared, "fuzz", 1);
  }
  ov_fuzz::LayOutAndPaint("<rml><head><style>body { font-family: sans; font-size: 12px; }\n" + text +
                          "</style></head>" + Body + "</rml>");
  return 0;
}
