// TXDS 4 from text, and the words of any TXDS file as the engine reads it.
//   spacing 2 | shadow 255 | shade 230 | color R G B A | selectionColor R G B A
//   align X Y | size X Y | space F | lineSpacing F | font NAME-or-UID-or-none
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/gui/text_style.h"
#include "tools/gui/gui_writer.h"

namespace ov_gui_writer {

using namespace OV;

namespace {

// Parses a whole decimal number in lo..hi. strtol stops at the first character it can't use, so
// "12x" fails on *end and "" fails because end never moved. A number too big for long comes back
// clamped to the limits of long, which lie outside the 0..255 ranges used here. out is written
// only on success.
bool Int(const std::string& s, int lo, int hi, int& out) {
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 10);
  if (end == s.c_str() || *end || v < lo || v > hi) return false;
  out = int(v);
  return true;
}

// Takes the whole word or fails, as Int does, but has no range, and out is overwritten even when
// it returns false.
bool Flt(const std::string& s, float& out) {
  char* end = nullptr;
  out = strtof(s.c_str(), &end);
  return end != s.c_str() && !*end;
}

// Needs exactly four words of 0..255. They go through b first, so c stays as it was when a later
// one is bad.
bool Colour(const std::vector<std::string>& v, Color& c) {
  int b[4];
  if (v.size() != 4) return false;
  for (int i = 0; i < 4; i++)
    if (!Int(v[size_t(i)], 0, 255, b[i])) return false;
  c = Color(uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]), uint8_t(b[3]));
  return true;
}

// A bad second word leaves out.x already changed, so a caller has to drop the result on false, as
// WriteTextStyle does.
bool Pair(const std::vector<std::string>& v, Vec2& out) {
  return v.size() == 2 && Flt(v[0], out.x) && Flt(v[1], out.y);
}

// Appends the float's four bytes as they lie in memory, in the byte order of the machine running
// the tool.
void PutF32(Bytes& out, float v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}

// A font loader that says yes to every name and loads nothing, which lets DumpTextStyle read a
// style without its font files.
bool AnyName(void*, const Str&, void*) { return true; }

}  // namespace

// An asset reference as File::putAsset writes it: none, a name, or a UID.
void PutAsset(Bytes& out, const std::string& ref) {
  File f;
  f.openWriteMemBlocks(256);
  f.putAsset(ref == "none" ? u"" : Str(ref.c_str()).text());
  // Back to the start, so that readAll picks up what putAsset has just written.
  f.pos(0);
  Mems<uint8_t> bytes;
  f.readAll(bytes);
  out.insert(out.end(), bytes.data(), bytes.data() + bytes.elms());
}

// Starts from a default TextStyle, so keys left out of the text keep the engine's defaults and
// font stays "none". A key given twice takes its last value. out is replaced only after the last
// line has passed.
bool WriteTextStyle(const std::string& text, Bytes& out, std::string& error) {
  std::vector<std::pair<std::string, std::vector<std::string>>> lines;
  if (!ParseLines(text, lines, error)) return false;
  TextStyle s;
  std::string font = "none";
  for (const auto& [key, v] : lines) {
    int n = 0;
    bool ok = true;
    // The assignment sits behind the checks, so a bad value never reaches s. The ", true" is
    // needed because the assignment yields the stored value: "spacing 0" would otherwise make ok
    // false.
    if (key == "spacing") ok = v.size() == 1 && Int(v[0], 0, 2, n) && ((s.spacing = uint8_t(n)), true);
    else if (key == "shadow") ok = v.size() == 1 && Int(v[0], 0, 255, n) && ((s.shadow = uint8_t(n)), true);
    else if (key == "shade") ok = v.size() == 1 && Int(v[0], 0, 255, n) && ((s.shade = uint8_t(n)), true);
    else if (key == "color") ok = Colour(v, s.color);
    else if (key == "selectionColor") ok = Colour(v, s.selectionColor);
    else if (key == "align") ok = Pair(v, s.align);
    else if (key == "size") ok = Pair(v, s.size);
    else if (key == "space") ok = v.size() == 1 && Flt(v[0], s.space);
    else if (key == "lineSpacing") ok = v.size() == 1 && Flt(v[0], s.lineSpacing);
    else if (key == "font") ok = v.size() == 1 && ((font = v[0]), true);
    else {
      error = "unknown key \"" + key + "\"";
      return false;
    }
    if (!ok) {
      error = "\"" + key + "\" has a value out of range";
      return false;
    }
  }
  // Eight bytes here, eight of colour and 24 of floats put the font reference at byte 40. The
  // order is the file layout, so it must stay in step with what TextStyle::load reads.
  out = {'T', 'X', 'D', 'S', 4, s.spacing, s.shadow, s.shade};
  for (const Color& c : {s.color, s.selectionColor}) out.insert(out.end(), {c.r, c.g, c.b, c.a});
  for (float f : {s.align.x, s.align.y, s.size.x, s.size.y, s.space, s.lineSpacing}) PutF32(out, f);
  PutAsset(out, font);
  return true;
}

bool DumpTextStyle(const Bytes& file, std::string& out, std::string& error) {
  FontCache().setLoader(AnyName, nullptr);
  TextStyle s;
  File f(file.data(), int(file.size()));
  bool ok = s.load(f, nullptr);
  if (ok) {
    char text[512];
    // Nine significant digits are enough to bring a float back exactly, so the printed numbers can
    // be fed to WriteTextStyle without loss.
    snprintf(text, sizeof text,
             "TXDS text style\nspacing %d\nshadow %d\nshade %d\ncolor %d %d %d %d\nselectionColor %d %d %d %d\n"
             "align %.9g %.9g\nsize %.9g %.9g\nspace %.9g\nlineSpacing %.9g\nfont %s\n",
             s.spacing, s.shadow, s.shade, s.color.r, s.color.g, s.color.b, s.color.a, s.selectionColor.r,
             s.selectionColor.g, s.selectionColor.b, s.selectionColor.a, double(s.align.x), double(s.align.y),
             double(s.size.x), double(s.size.y), double(s.space), double(s.lineSpacing),
             s.font ? Str8(FontCache().name(s.font)).text() : "none");
    out += text;
  }
  s.reset(0);
  FontCache().setLoader(nullptr, nullptr);
  if (!ok) error = "not a text style the engine reads";
  return ok;
}

}  // namespace ov_gui_writer
