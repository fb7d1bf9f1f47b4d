// The page's fonts: one file read once per path (the faces keep its bytes),
// the font table of start-up with its per-script fallback pairs.
#include <map>
#include <string>
#include <vector>

#include "launcher/common/log_stamped.h"
#include "launcher/i18n/cjk.h"
#include "launcher/ui/backend/rmlui_backend.h"
#include "launcher/ui/page/launcher_page.h"
#include "launcher/ui/page/page_state.h"
#include "rml/core.h"
#include "rml/file_interface.h"

namespace ivn::page {
namespace {

// uiLoadFonts registers the faces in a fixed order, and uiLoadFontFace serves those it handles
// from bytes held in memory. The language code decides the face index inside the CJK collection
// and whether that file also stands in for the page's main family. Order matters, since RmlUi
// tries fallback faces in the order they were loaded.
constexpr const char* RmlFonts = "Bin/Data/RmlUi/fonts/";

// Font files by path, each read once; the faces keep using these bytes.
std::map<std::string, std::vector<Rml::byte>>& FontBytes() {
  // Allocated once and never freed, so the bytes outlive the faces whatever the order of shutdown.
  // Adding entries to a map does not move existing ones, which keeps earlier pointers valid.
  static auto* bytes = new std::map<std::string, std::vector<Rml::byte>>;
  return *bytes;
}

// The first folder holding the regular file wins, and the bold one is looked for only there. A
// missing bold file does not change the result.
bool LoadScriptPair(const std::string& regular, const std::string& bold, const std::string& family) {
  for (const char* folder : {"fonts/", "../client/fonts/"}) {
    if (!uiLoadFontFace(folder + regular, family, 400, true, 0, true)) continue;
    uiLoadFontFace(folder + bold, family, 700, true, 0, true);
    return true;
  }
  return false;
}

}  // namespace

void uiLoadFonts(const std::string& code) {
  const uint32_t script = i18n::CjkScript(code);
  const int face = int(i18n::CjkFaceIndex(script));
  std::string cjk = "fonts/NotoSansCJK-Regular.ttc";
  // The first place is tried quietly and the second is not, so a font absent from both is logged
  // once.
  bool cjkLoaded = uiLoadFontFace(cjk, "cjk-fallback", 400, false, face, true);
  if (!cjkLoaded) {
    cjk = "../client/fonts/NotoSansCJK-Regular.ttc";
    cjkLoaded = uiLoadFontFace(cjk, "cjk-fallback", 400, false, face, false);
  }
  // For a CJK language the one regular file serves both weights of the main family. If it could
  // not be loaded, Lato is used even then.
  if (script != 0 && cjkLoaded) {
    uiLoadFontFace(cjk, "LatoLatin", 400, false, face, false);
    uiLoadFontFace(cjk, "LatoLatin", 700, false, face, false);
  } else {
    uiLoadFontFace(std::string(RmlFonts) + "Lato-Regular.ttf", "LatoLatin", 400, false, 0, false);
    uiLoadFontFace(std::string(RmlFonts) + "Lato-Bold.ttf", "LatoLatin", 700, false, 0, false);
  }
  OV::RmlUiBackend::LoadFontFace(OV::Str(RmlFonts) + "CormorantGaramond-SemiBold.ttf", false);
  OV::RmlUiBackend::LoadFontFace(OV::Str(RmlFonts) + "UnifrakturCook-Bold.ttf", false);
  // The serif the style sheet names after the display faces, for text they lack.
  OV::RmlUiBackend::LoadFontFace(OV::Str(RmlFonts) + "DejaVuSerif.ttf", false);
  // Loaded ahead of the general Arabic pair, so that Urdu text finds the Nastaliq shapes first.
  if (code == "ur") LoadScriptPair("NotoNastaliqUrdu-Regular.ttf", "NotoNastaliqUrdu-Bold.ttf", "urdu-fallback");
  LoadScriptPair("NotoSansArabic-Regular.ttf", "NotoSansArabic-Bold.ttf", "arabic-fallback");
  OV::RmlUiBackend::LoadFontFace(OV::Str(RmlFonts) + "DejaVuSans.ttf", true);
  // The same file again, this time as a fallback for the other families; its bytes come from the
  // cache.
  if (cjkLoaded) uiLoadFontFace(cjk, "cjk-fallback-face", 400, true, face, false);
  LoadScriptPair("NotoSansThai-Regular.ttf", "NotoSansThai-Bold.ttf", "thai-fallback");
  LoadScriptPair("NotoSansDevanagari-Regular.ttf", "NotoSansDevanagari-Bold.ttf", "devanagari-fallback");
  LoadScriptPair("NotoSansBengali-Regular.ttf", "NotoSansBengali-Bold.ttf", "bengali-fallback");
  LoadScriptPair("NotoSansTamil-Regular.ttf", "NotoSansTamil-Bold.ttf", "tamil-fallback");
}

// Bytes are cached by path, so several faces or weights share one read. A failed read is not
// cached and is tried again on the next call. The quiet flag silences only a missing file, not an
// unreadable or rejected one.
bool uiLoadFontFace(const std::string& path, const std::string& family, int weight, bool fallback, int faceIndex,
                    bool quiet) {
  auto& fonts = FontBytes();
  auto it = fonts.find(path);
  if (it == fonts.end()) {
    Rml::FileInterface* files = Rml::GetFileInterface();
    Rml::FileHandle file = files ? files->Open(path) : 0;
    if (!file) {
      if (!quiet) logStamped("[launcher] font not found: " + path);
      return false;
    }
    const size_t length = files->Length(file);
    std::vector<Rml::byte> bytes(length);
    const size_t got = length ? files->Read(bytes.data(), length, file) : 0;
    files->Close(file);
    // An empty file or a short read is refused, so no partial font enters the cache.
    if (length == 0 || got < length) {
      logStamped("[launcher] font unreadable: " + path);
      return false;
    }
    it = fonts.emplace(path, std::move(bytes)).first;
  }
  // RmlUi keeps pointing at these bytes, so the span must refer to the cached entry and not to a
  // local copy.
  if (!Rml::LoadFontFace(Rml::Span<const Rml::byte>(it->second.data(), it->second.size()), family,
                         Rml::Style::FontStyle::Normal, Rml::Style::FontWeight(weight), fallback, faceIndex)) {
    logStamped("[launcher] LoadFontFace failed: " + path);
    return false;
  }
  return true;
}

}  // namespace ivn::page
