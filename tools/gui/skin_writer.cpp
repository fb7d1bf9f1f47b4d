// GSKN 2 from text, and the words of any GSKN file as the engine reads it.
// The text names fields by record and field ("button.onColor 1 2 3 4",
// "window.panelWithBar <UID>", "tab3.textSize 0.7"); a field left out keeps
// the skin's default. References are asset names or UIDs where the layout
// stores asset references, UIDs where it stores compact UIDs; "none" is empty.
// The writer walks the version 2 layout once, taking each field's value or
// default as it goes; a key it never took is unknown.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/gui/gui_skin.h"
#include "engine/misc/uid.h"
#include "tools/gui/gui_writer.h"

namespace ov_gui_writer {

using namespace OV;

// Builds a skin file from named values, and prints a selection of what the engine finds in one.
// WriteSkin puts the parsed lines into an Emitter, whose skin() walks the layout from start to
// end. Each field helper looks up its key, falls back to a default and appends its bytes, so the
// order of the calls is the file format. A bad value does not stop the walk: the first error is
// kept, and WriteSkin looks at it afterwards, once it has searched for keys nobody took. DumpSkin
// lets GuiSkin load the file, normally with loaders that accept a name without fetching anything,
// and asks the caches for the names.
void PutAsset(Bytes& out, const std::string& ref);  // style_writer.cpp

namespace {

struct Emitter {
  // The words given for each key. A key that comes twice keeps its later values.
  std::map<std::string, std::vector<std::string>> values;
  // The keys that the walk asked for; what is in values but not here is unknown to the layout.
  std::set<std::string> taken;
  Bytes out;
  // Holds the first error alone, since later ones do not overwrite it.
  std::string error;

  // Returns null both for an absent key and for a wrong number of values, and the caller then
  // writes its default. The key is marked as taken before its count is checked, so a wrong count
  // is reported as such and not as an unknown key.
  const std::vector<std::string>* take(const std::string& key, size_t count) {
    auto it = values.find(key);
    if (it == values.end()) return nullptr;
    taken.insert(key);
    if (it->second.size() != count && error.empty()) error = "\"" + key + "\" takes " + std::to_string(count) + " value(s)";
    return it->second.size() == count ? &it->second : nullptr;
  }
  // v keeps its value unless s is a number in [lo, hi].
  bool number(const std::string& s, double lo, double hi, double& v) {
    char* end = nullptr;
    double n = strtod(s.c_str(), &end);
    // Written as a negated "inside" test so that NaN, which fails every comparison, is refused as
    // well.
    if (end == s.c_str() || *end || !(n >= lo && n <= hi)) return false;
    v = n;
    return true;
  }
  void bad(const std::string& key) {
    if (error.empty()) error = "\"" + key + "\" has a value out of range";
  }
  // A fraction is cut off, so 12.7 is stored as 12. After a bad value the default is still
  // appended, which keeps the walk going until WriteSkin reports the error.
  void u8(const std::string& key, uint8_t def) {
    double v = def;
    if (auto* s = take(key, 1); s && !number((*s)[0], 0, 255, v)) bad(key);
    out.push_back(uint8_t(v));
  }
  // A double holds every 32-bit whole number exactly, so nothing is lost on the way. The lowest
  // byte goes first: 258 is stored as 2, 1, 0, 0.
  void u32(const std::string& key, uint32_t def) {
    double v = def;
    if (auto* s = take(key, 1); s && !number((*s)[0], 0, 4294967295.0, v)) bad(key);
    uint32_t n = uint32_t(v);
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(n >> (8 * i)));
  }
  // The limits lie inside the range of a float, so the narrowing cannot overflow, and infinities
  // are refused.
  void flt(const std::string& key, float def) {
    double v = def;
    if (auto* s = take(key, 1); s && !number((*s)[0], -1e30, 1e30, v)) bad(key);
    float f = float(v);
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    out.insert(out.end(), b, b + 4);
  }
  // The four channels start from the default, and a bad one keeps it while the others are still
  // read.
  void colour(const std::string& key, const Color& def) {
    uint8_t c[4] = {def.r, def.g, def.b, def.a};
    if (auto* s = take(key, 4)) {
      for (int i = 0; i < 4; i++) {
        double v = c[i];
        if (!number((*s)[size_t(i)], 0, 255, v)) bad(key);
        c[i] = uint8_t(v);
      }
    }
    out.insert(out.end(), c, c + 4);
  }
  void version(uint32_t v) { out.push_back(uint8_t(v)); }  // every version here is below 128
  // A reference has no default from the skin: a key left out is written just as "none" would be.
  void asset(const std::string& key) {
    auto* s = take(key, 1);
    PutAsset(out, s ? (*s)[0] : "none");
  }
  // Stores a compact id, a different encoding from asset(), so the two cannot be swapped without
  // breaking the layout. "none" and an absent key both leave the zero id, which becomes a single 0
  // byte.
  void uid(const std::string& key) {
    UID id = UIDZero;
    if (auto* s = take(key, 1); s && (*s)[0] != "none" && !id.parseText(Str((*s)[0].c_str()).text())) {
      if (error.empty()) error = "\"" + key + "\" takes a UID (24 characters) or none";
    }
    int n = 16;
    while (n > 0 && !id.b[n - 1]) n--;
    out.push_back(uint8_t(n));
    out.insert(out.end(), id.b, id.b + n);
  }

  // --- Records ---
  void button(const std::string& p) {
    // A freshly made engine button supplies the default colours and text sizes, so they follow the
    // engine when it changes them.
    const SkinButton d;
    version(0);
    // The comma operator runs its left side first, so the bytes keep the order in which the calls
    // are written.
    colour(p + ".normalColor", d.normalColor), colour(p + ".onColor", d.onColor);
    colour(p + ".disabledColor", d.disabledColor), colour(p + ".disabledOnColor", d.disabledOnColor);
    flt(p + ".textSize", d.textSize), flt(p + ".textPadding", d.textPadding);
    for (const char* image : {".normal", ".on", ".disabled", ".disabledOn"}) asset(p + image);
    asset(p + ".textStyle");
  }
  // Wraps a complete button record, which brings its own version byte. Both use the same prefix,
  // so "lookF.button.textSize" belongs to the inner record and "lookF.button.image" to the outer
  // one.
  void imageButton(const std::string& p) {
    version(0);
    button(p);
    colour(p + ".imageColor", White);
    asset(p + ".image");
  }
  // The white colour and the padding of 0.01 are fixed here, not taken from a default skin.
  void textBox(const std::string& p) {
    version(0);
    colour(p + ".color", White);
    flt(p + ".padding", 0.01f);
    asset(p + ".textStyle");
    asset(p + ".panel");
  }
  // N comes from the array of defaults, so the number of colours follows the engine's structure.
  // Keys count from 1: color1 takes defs[0].
  template <size_t N> void colours(const std::string& p, const Color (&defs)[N]) {
    for (size_t i = 0; i < N; i++) colour(p + ".color" + std::to_string(i + 1), defs[i]);
  }
  // by_uid picks between the two encodings of a reference and has to match what the layout stores
  // for that record.
  void images(const std::string& p, int n, bool by_uid) {
    for (int i = 1; i <= n; i++) by_uid ? uid(p + ".image" + std::to_string(i)) : asset(p + ".image" + std::to_string(i));
  }

  // Each line appends to out, so a call that is moved, added or left out shifts everything after
  // it. The version numbers belong to the single records and are separate from the 2 in the file's
  // head.
  void skin() {
    const GuiSkin d;
    out = {'G', 'S', 'K', 'N', 2};
    colour("globalColor1", d.globalColor1), colour("globalColor2", d.globalColor2);
    colour("highlightColor", d.highlightColor), colour("focusColor", d.focusColor);
    uid("font"), uid("textStyle");
    button("button");
    version(0), colours("lookA", d.lookA.color), images("lookA", 3, false);
    // Three version bytes come in a row here: one for this record, one from imageButton() and one
    // from the button() inside it.
    version(0), imageButton("imageButton");
    textBox("description"), textBox("inputMethod");
    // This record and its images use compact ids, unlike lookA, whose images are asset references.
    version(1), colours("lookB", d.lookB.color), images("lookB", 3, true);
    uid("lookB.textStyle"), uid("lookB.picture"), button("lookB.button");
    version(1), colours("lookC", d.lookC.color), flt("lookC.value1", d.lookC.value[0]), flt("lookC.value2", d.lookC.value[1]);
    uid("lookC.panel"), images("lookC", 2, true);
    version(0), colours("lookD", d.lookD.color);
    // The keys count from 1 and the array from 0, so lookD.value1 falls back to value[0].
    for (int i = 0; i < 3; i++) flt("lookD.value" + std::to_string(i + 1), d.lookD.value[i]);
    images("lookD", 2, false), asset("lookD.textStyle");
    version(0), u8("lookE.flag", d.lookE.flag), colours("lookE", d.lookE.color), flt("lookE.value", d.lookE.value);
    images("lookE", 2, false), asset("lookE.textStyle");
    version(0), imageButton("imageButton3");
    version(0), colour("lookF.color", d.lookF.color), asset("lookF.panel"), imageButton("lookF.button");
    version(0), colour("scrollBar.color", d.scrollBar.color), asset("scrollBar.background");
    imageButton("scrollBar.firstEnd"), imageButton("scrollBar.middle"), imageButton("scrollBar.lastEnd");
    version(0), u8("lookG.flag", d.lookG.flag), colours("lookG", d.lookG.color), u32("lookG.value", d.lookG.value);
    images("lookG", 3, false);
    // One version byte covers the set of ten tabs, and each button adds its own.
    version(0);
    for (int i = 1; i <= 10; i++) button("tab" + std::to_string(i));
    version(0), asset("text");
    version(3), colours("lookH", d.lookH.color), flt("lookH.value", d.lookH.value), images("lookH", 2, true);
    uid("lookH.textStyle"), uid("lookH.picture"), imageButton("lookH.button");
    version(0), colour("lookI.color", d.lookI.color), uid("lookI.panel");
    version(1), colour("window.normalColor", d.window.normalColor), colour("window.activeColor", d.window.activeColor);
    flt("window.titleTextSize", d.window.titleTextSize), flt("window.titleTextPadding", d.window.titleTextPadding);
    // Both offsets fall back to 0 given here, not to a member of the default skin.
    flt("window.buttonOffset.x", 0), flt("window.buttonOffset.y", 0);
    for (const char* panel : {"panelWithBar", "activePanelWithBar", "panel", "activePanel"}) uid(std::string("window.") + panel);
    uid("window.titleTextStyle"), uid("window.activeTitleTextStyle");
    for (int i = 1; i <= 3; i++) imageButton("window.button" + std::to_string(i));
  }
};

// Accepts a name without reading a file, so the cache holds an empty element whose name can still
// be printed.
bool AnyName(void*, const Str&, void*) { return true; }

// An empty reference prints as none, the word the writer accepts. The text is copied into the
// result before the temporary Str8 goes away.
template <typename T> std::string NameOf(Cache<T>& cache, const T* element) {
  return element ? Str8(cache.name(element)).text() : "none";
}

// Covers the kinds of asset a skin can lead to, so that no cache tries to read files while names
// alone are wanted. A null loader takes the earlier one out again.
void SetLoaders(_Cache::UserLoader loader) {
  FontCache().setLoader(loader, nullptr);
  TextStyleCache().setLoader(loader, nullptr);
  PanelCache().setLoader(loader, nullptr);
  PanelImageCache().setLoader(loader, nullptr);
  ImageCache().setLoader(loader, nullptr);
}

std::string Words(const Color& c) {
  return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + " " + std::to_string(c.a);
}

}  // namespace

bool WriteSkin(const std::string& text, Bytes& out, std::string& error) {
  std::vector<std::pair<std::string, std::vector<std::string>>> lines;
  if (!ParseLines(text, lines, error)) return false;
  Emitter e;
  for (const auto& [key, values] : lines) e.values[key] = values;
  // Has to run before the two checks below, as it fills both taken and error.
  e.skin();
  // Unknown keys are reported ahead of bad values. The map is sorted, so the one named is the
  // first by spelling, not by its place in the text.
  for (const auto& [key, values] : e.values) {
    if (e.taken.count(key)) continue;
    error = "unknown key \"" + key + "\"";
    return false;
  }
  if (!e.error.empty()) {
    error = e.error;
    return false;
  }
  // The caller's buffer is replaced only after both checks have passed.
  out = std::move(e.out);
  return true;
}

// Prints selected colours and references, not the whole record, so its output is no complete
// source for WriteSkin. With load set, the loaders already in place are used.
bool DumpSkin(const Bytes& file, std::string& out, std::string& error, bool load) {
  if (!load) SetLoaders(AnyName);  // the names alone
  bool ok;
  {
    // The block ends the skin and its references before the loaders are cleared.
    GuiSkin s;
    File f(file.data(), int(file.size()));
    ok = s.load(f, nullptr);
    if (ok) {
      out += "GSKN skin\n";
      out += "globalColor1 " + Words(s.globalColor1) + "\nglobalColor2 " + Words(s.globalColor2) + "\n";
      out += "highlightColor " + Words(s.highlightColor) + "\nfocusColor " + Words(s.focusColor) + "\n";
      out += "font " + NameOf(FontCache(), s.font()) + "\n";
      out += "textStyle " + NameOf(TextStyleCache(), s.textStyle()) + "\n";
      out += "text " + NameOf(TextStyleCache(), s.text()) + "\n";
      // Pointers to the common button part let plain and image buttons share one loop.
      const std::pair<const char*, const SkinButton*> buttons[] = {
          {"button", &s.button}, {"imageButton", &s.imageButton}, {"imageButton3", &s.imageButton3}};
      for (const auto& [name, b] : buttons) {
        out += std::string(name) + ".onColor " + Words(b->onColor) + "\n";
        out += std::string(name) + ".normal " + NameOf(PanelImageCache(), b->normal()) + "\n";
        out += std::string(name) + ".textStyle " + NameOf(TextStyleCache(), b->textStyle()) + "\n";
      }
      for (const auto& [name, box] : {std::pair{"description", &s.description}, std::pair{"inputMethod", &s.inputMethod}}) {
        out += std::string(name) + ".color " + Words(box->color) + "\n";
        out += std::string(name) + ".textStyle " + NameOf(TextStyleCache(), box->textStyle()) + "\n";
        out += std::string(name) + ".panel " + NameOf(PanelCache(), box->panel()) + "\n";
      }
      out += "lookF.panel " + NameOf(PanelCache(), s.lookF.panel()) + "\n";
      out += "lookI.panel " + NameOf(PanelCache(), s.lookI.panel()) + "\n";
      const std::pair<const char*, const PanelRef*> panels[] = {{"panelWithBar", &s.window.panelWithBar},
                                                               {"activePanelWithBar", &s.window.activePanelWithBar},
                                                               {"panel", &s.window.panel},
                                                               {"activePanel", &s.window.activePanel}};
      // p points to a reference: *p is the reference, and calling it gives the panel, or null when
      // it is empty.
      for (const auto& [name, p] : panels) out += std::string("window.") + name + " " + NameOf(PanelCache(), (*p)()) + "\n";
      out += "window.titleTextStyle " + NameOf(TextStyleCache(), s.window.titleTextStyle()) + "\n";
      // Array places 0 to 9 are printed as tab1 to tab10, matching the keys in the text.
      for (int i = 0; i < 10; i++)
        out += "tab" + std::to_string(i + 1) + ".normal " + NameOf(PanelImageCache(), s.tabs[i].normal()) + "\n";
      for (int i = 0; i < 3; i++)
        out += "window.button" + std::to_string(i + 1) + ".image " + NameOf(ImageCache(), s.window.button[i].image()) + "\n";
    }
  }
  // Done after success and failure alike, so a later load does not meet AnyName.
  SetLoaders(nullptr);
  if (!ok) error = "not a skin the engine reads";
  return ok;
}

}  // namespace ov_gui_writer
