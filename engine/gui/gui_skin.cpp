// "GSKN" files: magic, var-uint version (0 to 2), the four global colours, the
// font and default text style, then the records in field order, each with its
// own var-uint version. References are asset references in the older records
// and compact UIDs in the newer ones. Any failure resets the whole skin.
//
// Map: reading helpers | records | the file | reset | the look tables | the cache
#include "engine/gui/gui_skin.h"

#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/file/log.h"
#include "engine/gui/uid_ref.h"
#include "engine/misc/path.h"

namespace OV {

namespace {

// The value's low byte is 0x47, 'G', so on a little-endian machine a plain 32-bit read of the
// letters in file order gives it.
constexpr uint32_t SkinMagic = 0x4E4B5347;  // "GSKN"
constexpr uint32_t LastVersion = 2;

// --- Reading helpers ---

// Reads values and resolves references while the file is sound; once it is
// not, nothing more is resolved and the skin is reset at the end.
struct Reader {
  File& f;
  const char16_t* path;

  bool ok() const { return f.ok; }
  // A record's version: true when it is at most last.
  bool version(uint32_t last, uint32_t& v) {
    v = f.getVarUInt();
    // A version that is too new is turned into a file failure. Every later ok() then fails as
    // well, and asset() and uid() stop resolving.
    if (v > last) f.ok = 0;
    return f.ok;
  }
  bool version0() {
    uint32_t v;
    return version(0, v);
  }
  // Reads four raw bytes straight over the Color, so the type's size and channel order are part of
  // the file format.
  void color(Color& c) { f.get(&c, 4); }
  void colors(Color* c, int n) {
    for (int i = 0; i < n; i++) color(c[i]);
  }
  void value(float& v) { f.get(v); }
  // A reference that cannot be loaded stays none and is said in the log.
  template <typename Ref> void asset(Ref& ref) {
    Str name = f.getAsset();
    // The file is checked after the name is read, so a name cut short is not looked up. A missing
    // asset leaves f.ok alone: the skin still loads, without that reference. An empty name means
    // no reference and is not logged.
    if (f.ok && !ref.get(name, path) && name.is()) cannotLoad(name);
  }
  template <typename Ref> void uid(Ref& ref) {
    UID id = f.getUID();
    // Same rules as asset(): an id that is not valid means no reference and stays out of the log,
    // and a failed lookup does not fail the skin.
    if (f.ok && !GetByUID(ref, id, path) && id.valid()) cannotLoad(id.asText());
  }
  void cannotLoad(const Str& name) const {
    LogLine(Str("Skin: can't load \"") + name + "\"" + (path && *path ? Str(" (additional path \"") + path + "\")" : Str()));
  }
  // Asset references before the record version that brought compact UIDs.
  template <typename Ref> void ref(Ref& r, bool by_uid) {
    if (by_uid) uid(r);
    else asset(r);
  }
};

// --- Records ---

bool ReadButton(Reader& r, SkinButton& b) {
  if (!r.version0()) return false;
  // The reads follow the order of the fields in the file, so they cannot be rearranged, even where
  // the struct declares its fields differently.
  r.color(b.normalColor), r.color(b.onColor), r.color(b.disabledColor), r.color(b.disabledOnColor);
  r.value(b.textSize), r.value(b.textPadding);
  r.asset(b.normal), r.asset(b.on), r.asset(b.disabled), r.asset(b.disabledOn);
  r.asset(b.textStyle);
  return r.ok();
}

bool ReadImageButton(Reader& r, SkinImageButton& b) {
  // The image button's version comes first, then ReadButton reads the inner button's own. Behind
  // ReadImageButtonRecord, three version numbers therefore stand before the first colour.
  if (!r.version0() || !ReadButton(r, b)) return false;
  r.color(b.imageColor);
  r.asset(b.image);
  return r.ok();
}

// Image button and image button 3: a version of their own around the record.
bool ReadImageButtonRecord(Reader& r, SkinImageButton& b) { return r.version0() && ReadImageButton(r, b); }

bool ReadTextBox(Reader& r, SkinTextBox& t) {
  if (!r.version0()) return false;
  r.color(t.color);
  r.value(t.padding);
  r.asset(t.textStyle);  // the file has the style before the panel
  r.asset(t.panel);
  return r.ok();
}

bool ReadLookA(Reader& r, SkinLookA& l) {
  if (!r.version0()) return false;
  r.colors(l.color, 2);
  for (auto& i : l.image) r.asset(i);
  return r.ok();
}

bool ReadLookB(Reader& r, SkinLookB& l) {
  uint32_t v;
  if (!r.version(1, v)) return false;
  r.colors(l.color, 3);
  // Version 0 of this record names its references as assets, version 1 as UIDs. The choice hangs
  // on the record's version, not the file's.
  for (auto& i : l.image) r.ref(i, v == 1);
  r.ref(l.textStyle, v == 1);
  // Version 0 has no picture, which then stays empty from the reset that load does first. The
  // button after it has its own version and always uses asset references.
  if (v == 1) r.uid(l.picture);
  return ReadButton(r, l.button);
}

bool ReadLookC(Reader& r, SkinLookC& l) {
  uint32_t v;
  if (!r.version(1, v)) return false;
  r.colors(l.color, 3);
  r.value(l.value[0]);
  // Version 0 stored only the first value; the second gets the same default as SkinLookC declares.
  if (v == 1) r.value(l.value[1]);
  else l.value[1] = 0.043f;
  r.ref(l.panel, v == 1);
  for (auto& i : l.image) r.ref(i, v == 1);
  return r.ok();
}

bool ReadLookD(Reader& r, SkinLookD& l) {
  if (!r.version0()) return false;
  r.colors(l.color, 2);
  for (float& v : l.value) r.value(v);
  for (auto& i : l.image) r.asset(i);
  r.asset(l.textStyle);
  return r.ok();
}

bool ReadLookE(Reader& r, SkinLookE& l) {
  if (!r.version0()) return false;
  r.f.get(l.flag);
  r.colors(l.color, 2);
  r.value(l.value);
  for (auto& i : l.image) r.asset(i);
  r.asset(l.textStyle);
  return r.ok();
}

bool ReadLookF(Reader& r, SkinLookF& l) {
  if (!r.version0()) return false;
  r.color(l.color);
  r.asset(l.panel);
  return ReadImageButton(r, l.button);
}

bool ReadScrollBar(Reader& r, SkinScrollBar& s) {
  if (!r.version0()) return false;
  r.color(s.color);
  r.asset(s.background);
  return ReadImageButton(r, s.firstEnd) && ReadImageButton(r, s.middle) && ReadImageButton(r, s.lastEnd);
}

bool ReadLookG(Reader& r, SkinLookG& l) {
  if (!r.version0()) return false;
  r.f.get(l.flag);
  r.colors(l.color, 3);
  r.f.get(l.value);
  for (auto& i : l.image) r.asset(i);
  return r.ok();
}

bool ReadTabs(Reader& r, SkinButton (&tabs)[10]) {
  if (!r.version0()) return false;
  for (SkinButton& b : tabs)
    if (!ReadButton(r, b)) return false;
  return true;
}

bool ReadText(Reader& r, TextStyleRef& text) {
  if (!r.version0()) return false;
  r.asset(text);
  return r.ok();
}

bool ReadLookH(Reader& r, SkinLookH& l) {
  uint32_t v;
  if (!r.version(3, v)) return false;
  // Version 0 stored three colours, and the first two each fill a pair: stored a, b, c become a,
  // a, b, b, c.
  if (v == 0) {
    r.color(l.color[0]), r.color(l.color[2]), r.color(l.color[4]);
    l.color[1] = l.color[0], l.color[3] = l.color[2];
  } else {
    r.colors(l.color, 5);
  }
  // The value arrived only with version 3, while UIDs came with 1 and the button with 2, so each
  // test here has its own threshold.
  if (v == 3) r.value(l.value);
  else l.value = 0.8f;
  for (auto& i : l.image) r.ref(i, v >= 1);
  r.ref(l.textStyle, v >= 1);
  r.ref(l.picture, v >= 1);
  if (v >= 2) return ReadImageButton(r, l.button);
  l.button = SkinImageButton{};
  return r.ok();
}

bool ReadLookI(Reader& r, SkinLookI& l) {
  if (!r.version0()) return false;
  r.color(l.color);
  r.uid(l.panel);
  return r.ok();
}

bool ReadWindow(Reader& r, SkinWindow& w) {
  uint32_t v;
  if (!r.version(1, v)) return false;
  r.color(w.normalColor), r.color(w.activeColor);
  r.value(w.titleTextSize), r.value(w.titleTextPadding);
  // Both reads form one statement through the comma, so both belong to the if. Older records keep
  // the buttons unshifted.
  if (v == 1) r.value(w.buttonOffset.x), r.value(w.buttonOffset.y);
  else w.buttonOffset = {0, 0};
  r.ref(w.panelWithBar, v == 1), r.ref(w.activePanelWithBar, v == 1);
  r.ref(w.panel, v == 1), r.ref(w.activePanel, v == 1);
  r.ref(w.titleTextStyle, v == 1), r.ref(w.activeTitleTextStyle, v == 1);
  for (SkinImageButton& b : w.button)
    if (!ReadImageButton(r, b)) return false;
  return true;
}

bool ReadSkin(Reader& r, GuiSkin& s) {
  uint32_t magic = 0, version = 0;
  // The magic is tested before the version is read, so a foreign file is turned away at once, even
  // though f.ok may still be set. ReadSkin's result, not f.ok alone, tells load to reset.
  if (!r.f.get(magic) || magic != SkinMagic || !r.version(LastVersion, version)) return false;
  r.color(s.globalColor1), r.color(s.globalColor2), r.color(s.highlightColor), r.color(s.focusColor);
  r.ref(s.font, version >= 1);
  r.ref(s.textStyle, version >= 1);
  if (!ReadButton(r, s.button) || !ReadLookA(r, s.lookA)) return false;
  if (!ReadImageButtonRecord(r, s.imageButton)) return false;
  if (!ReadTextBox(r, s.description) || !ReadTextBox(r, s.inputMethod)) return false;
  if (!ReadLookB(r, s.lookB) || !ReadLookC(r, s.lookC) || !ReadLookD(r, s.lookD) || !ReadLookE(r, s.lookE))
    return false;
  // A version 0 file goes straight from look E to look F. Trying to read this record there would
  // shift everything after it; the field keeps its defaults instead.
  if (version >= 1 && !ReadImageButtonRecord(r, s.imageButton3)) return false;
  if (!ReadLookF(r, s.lookF) || !ReadScrollBar(r, s.scrollBar) || !ReadLookG(r, s.lookG)) return false;
  if (!ReadTabs(r, s.tabs) || !ReadText(r, s.text) || !ReadLookH(r, s.lookH)) return false;
  if (version >= 2) {
    if (!ReadLookI(r, s.lookI)) return false;
  } else {
    // Files before version 2 have no look I, so it borrows from look F, which must already have
    // been read at this point.
    s.lookI.color = s.lookF.color;
    s.lookI.panel = s.lookF.panel;  // a reference of its own
  }
  return ReadWindow(r, s.window) && r.ok();
}

}  // namespace

GuiSkin* CurrentGuiSkin = nullptr;

// --- The file ---

bool GuiSkin::load(File& f, const char16_t* path) {
  // Fields that an older version lacks are not all assigned by the readers, so they need the
  // defaults put here first; otherwise a reused skin would keep values of its previous file.
  reset();
  Reader r{f, path};
  if (ReadSkin(r, *this)) return true;
  // A failure can come after many records were filled, so the half-read skin is dropped.
  reset();
  return false;
}

bool GuiSkin::load(const Str& name) {
  File f;
  if (!f.openRead(name)) {
    // A file that cannot be opened also leaves the defaults, so false means a default skin from
    // either load.
    reset();
    return false;
  }
  PathBuffer dir;
  return load(f, FileDir(name.text(), -1, dir));
}

// --- Reset ---

GuiSkin& GuiSkin::reset() {
  // These four colours repeat the initialisers in the class and must be changed together with
  // them. The records below take their defaults from their own member initialisers through {}.
  globalColor1 = Color(128, 128, 128, 255), globalColor2 = Color(0, 0, 0, 112);
  highlightColor = Color(20, 20, 20, 0), focusColor = Color(86, 157, 229, 255);
  font.clear();
  textStyle.clear();
  button = {};
  lookA = {};
  lookC = {};
  imageButton = {};
  description = {}, inputMethod = {};
  lookB = {};
  lookD = {};
  lookE = {};
  imageButton3 = {};
  lookF = {};
  scrollBar = {};
  lookG = {};
  for (SkinButton& b : tabs) b = {};
  text.clear();
  lookH = {};
  lookI = {};
  window = {};
  return *this;
}

// --- The look tables ---

namespace {

// Which record a look byte draws with and which gives its caption settings.
enum LookRecord : uint8_t { L_BUTTON, L_IMAGE, L_B, L_IMAGE3, L_F, L_SCROLL, L_TAB, L_H, L_WINDOW };
struct LookEntry {
  LookRecord record;
  uint8_t index;    // within the record: scroll bar end, tab, window button
  // True only for records that are a SkinImageButton, so it also tells a caller that the returned
  // SkinButton has an image behind it. A new table row must keep this.
  bool drawsImage;
  LookRecord caption;
  uint8_t captionIndex;
};
// Indexed by the look byte. Look 6 draws with scrollBar.middle but takes its caption from the
// plain button; look 12 draws with tabs[4] and takes its caption from tabs[1].
constexpr LookEntry LookTable[22] = {
    {L_BUTTON, 0, false, L_BUTTON, 0},  {L_IMAGE, 0, true, L_IMAGE, 0},     {L_B, 0, false, L_B, 0},
    {L_IMAGE3, 0, true, L_BUTTON, 0},   {L_F, 0, true, L_BUTTON, 0},        {L_SCROLL, 0, true, L_BUTTON, 0},
    {L_SCROLL, 1, true, L_BUTTON, 0},   {L_SCROLL, 2, true, L_BUTTON, 0},   {L_TAB, 0, false, L_TAB, 1},
    {L_TAB, 1, false, L_TAB, 1},        {L_TAB, 2, false, L_TAB, 1},        {L_TAB, 3, false, L_TAB, 1},
    {L_TAB, 4, false, L_TAB, 1},        {L_TAB, 5, false, L_TAB, 1},        {L_TAB, 6, false, L_TAB, 1},
    {L_TAB, 7, false, L_TAB, 1},        {L_TAB, 8, false, L_TAB, 1},        {L_TAB, 9, false, L_TAB, 1},
    {L_H, 0, true, L_BUTTON, 0},        {L_WINDOW, 0, true, L_BUTTON, 0},   {L_WINDOW, 1, true, L_BUTTON, 0},
    {L_WINDOW, 2, true, L_BUTTON, 0},
};

// Returns a reference into the skin itself, valid only while the skin lives. The index is not
// checked here: the table must keep it at 0 to 2 for scroll bar and window, 0 to 9 for tabs.
const SkinButton& Record(const GuiSkin& s, LookRecord r, int i) {
  const SkinImageButton* ends[3] = {&s.scrollBar.firstEnd, &s.scrollBar.middle, &s.scrollBar.lastEnd};
  switch (r) {
    case L_IMAGE: return s.imageButton;
    case L_B: return s.lookB.button;
    case L_IMAGE3: return s.imageButton3;
    case L_F: return s.lookF.button;
    case L_SCROLL: return *ends[i];
    case L_TAB: return s.tabs[i];
    case L_H: return s.lookH.button;
    case L_WINDOW: return s.window.button[i];
    default: return s.button;
  }
}

// Look bytes from 22 up fall back to entry 0, the plain button, so the table is never read past
// its end.
const LookEntry& Entry(uint8_t look) { return LookTable[look < 22 ? look : 0]; }

}  // namespace

const SkinButton& GuiSkin::look(uint8_t look, bool* drawsImage) const {
  const LookEntry& e = Entry(look);
  if (drawsImage) *drawsImage = e.drawsImage;
  return Record(*this, e.record, e.index);
}

const SkinButton& GuiSkin::captionSettings(uint8_t look) const {
  const LookEntry& e = Entry(look);
  return Record(*this, e.caption, e.captionIndex);
}

// --- The "Gui Skin" cache ---

template <>
bool ClassFunc<GuiSkin>::LoadName(void* data, const Str& name) {
  return static_cast<GuiSkin*>(data)->load(name);
}

Cache<GuiSkin>& GuiSkinCache() {
  // Built at the first call, so use during start-up does not depend on the order in which static
  // objects are constructed.
  static Cache<GuiSkin> cache("Gui Skin", 64);
  return cache;
}

}  // namespace OV
