// GSTL 9 from text, and the words of any GSTL file as the engine reads it.
// One table names the fields in record order; the writer and the dump both
// walk it, so a field cannot be written in one place and forgotten in the other.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/gui/panel.h"
#include "engine/misc/uid.h"
#include "tools/gui/gui_writer.h"

namespace ov_gui_writer {

using namespace OV;

namespace {

// --- The fields, in record order ---

struct Field {
  // Serves both as the key in the text and as the label in the dump, so a dumped field line can be
  // fed back to WritePanel.
  const char* name;
  // Each row of the table sets one of these four member pointers and leaves the rest null. The one
  // that is set decides how the field is parsed, stored and printed.
  uint8_t Panel::*u8 = nullptr;
  Color Panel::*color = nullptr;
  float Panel::*f32 = nullptr;
  Vec2 Panel::*vec2 = nullptr;
};

// The row order is the byte order of the file, so moving a row changes the format. The number of
// nullptr entries before the member picks its type: none for a byte, one for a colour, two for a
// float, three for a Vec2. The rows add up to 4 + 20 + 52 + 24 = 100 bytes.
const Field Fields[] = {
    {"centerStretch", &Panel::centerStretch},   {"shadowShifted", &Panel::shadowShifted},
    {"shadowOpacity", &Panel::shadowOpacity},   {"decorationMode", &Panel::decorationMode},
    {"centerColor", nullptr, &Panel::centerColor}, {"barColor", nullptr, &Panel::barColor},
    {"borderColor", nullptr, &Panel::borderColor}, {"decorationColor", nullptr, &Panel::decorationColor},
    {"blurColor", nullptr, &Panel::blurColor},
    {"shadowSize", nullptr, nullptr, &Panel::shadowSize},   {"shadowOffset", nullptr, nullptr, &Panel::shadowOffset},
    {"centerScale", nullptr, nullptr, &Panel::centerScale}, {"barSize", nullptr, nullptr, &Panel::barSize},
    {"borderSize", nullptr, nullptr, &Panel::borderSize},   {"sideMinScale", nullptr, nullptr, &Panel::sideMinScale},
    {"topHeight", nullptr, nullptr, &Panel::topHeight},     {"bottomHeight", nullptr, nullptr, &Panel::bottomHeight},
    {"sideWidth", nullptr, nullptr, &Panel::sideWidth},     {"topCornerSize", nullptr, nullptr, &Panel::topCornerSize},
    {"bottomCornerSize", nullptr, nullptr, &Panel::bottomCornerSize},
    {"topOffset", nullptr, nullptr, &Panel::topOffset},     {"bottomOffset", nullptr, nullptr, &Panel::bottomOffset},
    {"sideOffset", nullptr, nullptr, nullptr, &Panel::sideOffset},
    {"topCornerOffset", nullptr, nullptr, nullptr, &Panel::topCornerOffset},
    {"bottomCornerOffset", nullptr, nullptr, nullptr, &Panel::bottomCornerOffset},
};

// The references in file order; the last is the panel image.
const char* const RefNames[] = {"centerImage", "barImage",       "borderImage",       "topImage",  "bottomImage",
                                "sideImage",   "topCornerImage", "bottomCornerImage", "panelImage"};
// Runs in step with the first eight RefNames. The ninth, panelImage, belongs to another cache and
// is handled by itself in DumpPanel.
ImagePtr Panel::*const RefImages[] = {&Panel::centerImage, &Panel::barImage,       &Panel::borderImage,
                                      &Panel::topImage,    &Panel::bottomImage,    &Panel::sideImage,
                                      &Panel::topCornerImage, &Panel::bottomCornerImage};

// How many words the text must give for a field; the last case, 2, is the Vec2.
int Values(const Field& f) { return f.u8 ? 1 : f.color ? 4 : f.f32 ? 1 : 2; }

// --- Parsing values ---

bool Integer(const std::string& s, int lo, int hi, int& out) {
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 10);
  // The whole string has to be a number in range, so "" and "12x" fail; out then keeps its old
  // value.
  if (end == s.c_str() || *end || v < lo || v > hi) return false;
  out = int(v);
  return true;
}

// out is written before the text is judged, so a refused text may still change it. WritePanel
// gives up the whole panel in that case.
bool Float(const std::string& s, float& out) {
  char* end = nullptr;
  out = strtof(s.c_str(), &end);
  return end != s.c_str() && !*end;
}

bool SetField(Panel& p, const Field& f, const std::vector<std::string>& v) {
  if (int(v.size()) != Values(f)) return false;
  int b[4];
  // The assignment sits behind &&, so the member changes only when the number was good; the comma
  // then turns the result into true.
  if (f.u8) return Integer(v[0], 0, 255, b[0]) && ((p.*f.u8 = uint8_t(b[0])), true);
  if (f.color) {
    // The four channels are collected first, so a bad one leaves the colour as it was.
    for (int i = 0; i < 4; i++)
      if (!Integer(v[size_t(i)], 0, 255, b[i])) return false;
    p.*f.color = Color(uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]), uint8_t(b[3]));
    return true;
  }
  if (f.f32) return Float(v[0], p.*f.f32);
  return Float(v[0], (p.*f.vec2).x) && Float(v[1], (p.*f.vec2).y);
}

// "none" becomes the zero id, which PutUID stores as a single 0 byte. Other text must both parse
// and give a valid id.
bool ParseUID(const std::string& text, UID& id) {
  if (text == "none") {
    id = UIDZero;
    return true;
  }
  return id.parseText(Str(text.c_str()).text()) && id.valid();
}

// --- Writing ---

void PutF32(Bytes& out, float v) {
  uint8_t b[4];
  // Copies the float's bits in the machine's own byte order, without conversion.
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}

void PutFields(const Panel& p, Bytes& out) {
  for (const Field& f : Fields) {
    if (f.u8) out.push_back(p.*f.u8);
    else if (f.color) out.insert(out.end(), {(p.*f.color).r, (p.*f.color).g, (p.*f.color).b, (p.*f.color).a});
    else if (f.f32) PutF32(out, p.*f.f32);
    else PutF32(out, (p.*f.vec2).x), PutF32(out, (p.*f.vec2).y);
  }
}

// A compact id: its length without trailing zero bytes, then those bytes.
void PutUID(Bytes& out, const UID& id) {
  // Only zeros at the end are dropped; those further in are kept. An id whose last non-zero byte
  // is b[13] gives n = 14 and takes 15 bytes in the file.
  int n = 16;
  while (n > 0 && !id.b[n - 1]) n--;
  out.push_back(uint8_t(n));
  out.insert(out.end(), id.b, id.b + n);
}

// --- Dumping: every name a file gives resolves to an empty element ---

bool AnyName(void*, const Str&, void*) { return true; }

// Nine significant digits are enough for a 32-bit float to come back unchanged when its text is
// parsed again.
std::string Words(const Panel& p, const Field& f) {
  char text[96];
  if (f.u8) snprintf(text, sizeof text, "%d", p.*f.u8);
  else if (f.color) {
    const Color& c = p.*f.color;
    snprintf(text, sizeof text, "%d %d %d %d", c.r, c.g, c.b, c.a);
  } else if (f.f32) snprintf(text, sizeof text, "%.9g", double(p.*f.f32));
  else snprintf(text, sizeof text, "%.9g %.9g", double((p.*f.vec2).x), double((p.*f.vec2).y));
  return text;
}

}  // namespace

bool WritePanel(const std::string& text, Bytes& out, std::string& error) {
  std::vector<std::pair<std::string, std::vector<std::string>>> lines;
  if (!ParseLines(text, lines, error)) return false;
  // Starts with the engine's defaults, so a field the text leaves out is written with its default
  // value.
  Panel p;
  UID refs[9];
  for (const auto& [key, values] : lines) {
    bool known = false;
    for (const Field& f : Fields) {
      if (key != f.name) continue;
      known = true;
      if (!SetField(p, f, values)) {
        error = "\"" + key + "\" takes " + std::to_string(Values(f)) + " value(s) in range";
        return false;
      }
    }
    // Skipped when the key was already found among the fields, since known is part of the loop's
    // condition.
    for (int i = 0; i < 9 && !known; i++) {
      if (key != RefNames[i]) continue;
      known = true;
      if (values.size() != 1 || !ParseUID(values[0], refs[i])) {
        error = "\"" + key + "\" takes an asset id (24 characters) or none";
        return false;
      }
    }
    if (!known) {
      error = "unknown key \"" + key + "\"";
      return false;
    }
  }
  // out is first touched here, after every line has passed, so an error leaves the caller's buffer
  // alone. With all nine references given as none the file is 5 + 100 + 9 = 114 bytes.
  out = {'G', 'S', 'T', 'L', 9};
  PutFields(p, out);
  for (const UID& id : refs) PutUID(out, id);
  return true;
}

// Lets the engine load the file and prints what it then holds, adding to out. With load set, the
// loaders already in the caches are used, so the references are really fetched.
bool DumpPanel(const Bytes& file, std::string& out, std::string& error, bool load) {
  if (!load) {  // the names alone
    ImageCache().setLoader(AnyName, nullptr);
    PanelImageCache().setLoader(AnyName, nullptr);
  }
  bool ok;
  {
    // The inner block destroys the panel, and with it its image references, before the loaders are
    // reset below.
    Panel p;
    File f(file.data(), int(file.size()));
    ok = p.load(f, Str());
    if (ok) {
      out += "GSTL panel\n";
      for (const Field& f : Fields) out += std::string(f.name) + " " + Words(p, f) + "\n";
      for (int i = 0; i < 8; i++) {
        // The panel holds elements, not names, so the name is looked up in the cache; an empty
        // reference prints as none.
        const ImagePtr& image = p.*RefImages[i];
        out += std::string(RefNames[i]) + " " + (image ? Str8(ImageCache().name(image())).text() : "none") + "\n";
      }
      out += std::string("panelImage ") + (p.panelImage ? Str8(PanelImageCache().name(p.panelImage())).text() : "none") +
             "\n";
    }
  }
  // Runs after a failed load too, so AnyName does not stay behind in the caches.
  ImageCache().setLoader(nullptr, nullptr);
  PanelImageCache().setLoader(nullptr, nullptr);
  if (!ok) error = "not a panel the engine reads";
  return ok;
}

}  // namespace ov_gui_writer
