// The font provider:
//   --- Lifetime ---   Initialise, Shutdown
//   --- Loading ---    from a file, from memory, the choice of named instances
//   --- Lookup ---     face handles, fallback faces, releasing handles
#include "launcher/ui/font/font_provider.h"

#include "launcher/ui/font/font_face_handle_default.h"
#include "rml/core.h"
#include "rml/file_interface.h"
#include "rml/log.h"
#include "rml/string_utilities.h"

#include <algorithm>
#include <cstdlib>

namespace Rml {
namespace {

// Null before Initialise and after Shutdown. The public functions test it first; the private
// LoadFontFace and AddFace rely on that test.
FontProvider* g_provider = nullptr;

// A font file larger than this is taken for damage, not read whole into memory
// (the largest font the launcher ships, a CJK collection, is about 20 MB).
constexpr size_t kMaxFontFileBytes = size_t(256) << 20;

// Per weight, the variation whose width is closest to normal (the first of
// equally close ones); only the requested weight when one is given.
Vector<FaceVariation> ChooseVariations(const Vector<FaceVariation>& variations, Style::FontWeight weight) {
  Vector<FaceVariation> chosen;
  // A face without named instances still yields one entry. Its weight 0 tells LoadFontFace to keep
  // the requested weight, or the face's own for Auto, and instance 0 is the default.
  if (variations.empty()) return {FaceVariation{0, 100, 0}};
  for (size_t i = 0; i < variations.size();) {
    // Equal weights must be adjacent, which the sort in GetFaceVariations ensures; each pass
    // handles one run and jumps to its end.
    const uint16_t w = variations[i].weight;
    size_t end = i;
    while (end < variations.size() && variations[end].weight == w) end++;
    if (weight == Style::FontWeight::Auto || uint16_t(weight) == w) {
      size_t best = i;
      // Widths 75, 100 and 125 give 100. With only 75 and 125 both are 25 away, and the strict
      // comparison keeps 75.
      for (size_t j = i + 1; j < end; j++)
        if (std::abs(int(variations[j].width) - 100) < std::abs(int(variations[best].width) - 100)) best = j;
      chosen.push_back(variations[best]);
    }
    i = end;
  }
  return chosen;
}

}  // namespace

String FontFaceDescription(const String& family, Style::FontStyle style, Style::FontWeight weight) {
  String list;
  auto add = [&list](const String& item) { list += (list.empty() ? "" : ", ") + item; };
  if (style == Style::FontStyle::Italic) add("italic");
  if (weight == Style::FontWeight::Bold)
    add("bold");
  else if (weight != Style::FontWeight::Auto && weight != Style::FontWeight::Normal)
    add("weight=" + std::to_string(int(weight)));
  return "'" + family + "' [" + (list.empty() ? "regular" : list) + "]";
}

// --- Lifetime ---

FontProvider::~FontProvider() {
  // The fallback list holds plain pointers to faces the families own, so it is emptied before they
  // go. Every family's faces are closed before the first family, and its bytes, is destroyed.
  fallback_font_faces_.clear();
  for (auto& [name, family] : families_) family->DestroyFaces();
  families_.clear();
}

bool FontProvider::Initialise() {
  if (g_provider) return true;
  if (!FreeType::Initialise()) return false;
  g_provider = new FontProvider();
  return true;
}

void FontProvider::Shutdown() {
  if (!g_provider) return;
  // The faces must close while the FreeType library still exists, because shutting the library
  // down frees any face left open.
  delete g_provider;
  g_provider = nullptr;
  FreeType::Shutdown();
}

bool FontProvider::IsInitialised() { return g_provider != nullptr; }

// --- Loading ---

bool FontProvider::LoadFontFace(const String& file_name, int face_index, const String& family, Style::FontStyle style,
                                Style::FontWeight weight, bool fallback_face) {
  if (!g_provider) return false;
  FileInterface* files = GetFileInterface();
  FileHandle file = files ? files->Open(file_name) : 0;
  if (!file) {
    Log::Message(Log::LT_ERROR, "Failed to load font face from %s, could not open file.", file_name.c_str());
    return false;
  }
  // The cap plus one byte marks an oversized file: nothing is then read, the span is empty, and
  // OpenFace rejects it like other invalid data.
  const size_t length = std::min(files->Length(file), kMaxFontFileBytes + 1);
  UniquePtr<byte[]> buffer(new byte[std::max<size_t>(length, 1)]);
  const size_t read = length > kMaxFontFileBytes ? 0 : files->Read(buffer.get(), length, file);
  files->Close(file);
  // A short read shrinks the span to the bytes received. The span points at the heap block, which
  // stays where it is when buffer's ownership is moved in the call below.
  Span<const byte> data(buffer.get(), std::min(read, length));
  return LoadFontFace(data, face_index, std::move(buffer), file_name, family, style, weight, fallback_face);
}

bool FontProvider::LoadFontFace(Span<const byte> data, int face_index, const String& family, Style::FontStyle style,
                                Style::FontWeight weight, bool fallback_face) {
  if (!g_provider) return false;
  return LoadFontFace(data, face_index, nullptr, "memory", family, style, weight, fallback_face);
}

bool FontProvider::LoadFontFace(Span<const byte> data, int face_index, UniquePtr<byte[]> face_memory,
                                const String& source, String family, Style::FontStyle style, Style::FontWeight weight,
                                bool fallback_face) {
  Vector<FaceVariation> variations;
  if (!FreeType::GetFaceVariations(data, variations, face_index)) {
    Log::Message(Log::LT_ERROR, "Failed to load font face from '%s': Invalid or unsupported font face file format.",
                 source.c_str());
    return false;
  }
  const Vector<FaceVariation> chosen = ChooseVariations(variations, weight);
  // A variable font must have a named instance of exactly the requested weight; unlike the lookup
  // in FontFamily, loading does not settle for the nearest one.
  if (chosen.empty()) {
    Log::Message(Log::LT_ERROR, "Failed to load font face from '%s': Could not locate face with weight %d.",
                 source.c_str(), int(weight));
    return false;
  }

  // Noted before the loop, since the first face fills family in and it would no longer look empty
  // for the next one.
  const bool family_from_face = family.empty();
  for (const FaceVariation& variation : chosen) {
    FontFaceHandleFreetype face = FreeType::LoadFace(data, source, face_index, variation.named_instance_index);
    // Faces added by earlier passes stay registered when a later one fails, so false does not mean
    // that nothing was loaded.
    if (!face) return false;
    Style::FontWeight face_weight = weight;
    if (family_from_face) FreeType::GetFaceStyle(face, &family, &style, nullptr);
    if (weight == Style::FontWeight::Auto) {
      FreeType::GetFaceStyle(face, nullptr, nullptr, &face_weight);
      weight = face_weight;
    }
    // A named instance's weight overrides both the request and the face's own weight, so the
    // instances of a variable font are registered as separate weights.
    if (variation.weight != 0) face_weight = Style::FontWeight(variation.weight);

    const String description = FontFaceDescription(family, style, face_weight);
    switch (g_provider->AddFace(face, family, style, face_weight, fallback_face, face_memory)) {
    case AddResult::Added:
      Log::Message(Log::LT_INFO, "Loaded font face %s from '%s'.", description.c_str(), source.c_str());
      break;
    case AddResult::AlreadyPresent:
      // The family did not take the face, so it is closed here. If no variation was added,
      // face_memory is still held by this call and is freed on return, after these faces are
      // closed.
      FreeType::ReleaseFace(face);
      Log::Message(Log::LT_INFO, "Font face %s from '%s' already loaded, proceeding.", description.c_str(),
                   source.c_str());
      break;
    case AddResult::Failed:
      FreeType::ReleaseFace(face);
      Log::Message(Log::LT_ERROR, "Failed to load font face %s from '%s'.", description.c_str(), source.c_str());
      return false;
    }
  }
  return true;
}

FontProvider::AddResult FontProvider::AddFace(FontFaceHandleFreetype face, const String& family,
                                              Style::FontStyle style, Style::FontWeight weight, bool fallback_face,
                                              UniquePtr<byte[]>& face_memory) {
  // A face loaded without a family name ends here if it has none itself.
  if (family.empty() || weight == Style::FontWeight::Auto) return AddResult::Failed;
  // Keys are stored in lower case; GetFontFaceHandle searches with the name as given and so
  // depends on its caller to lower it.
  UniquePtr<FontFamily>& entry = families_[StringUtilities::ToLower(family)];
  if (!entry) entry = std::make_unique<FontFamily>(StringUtilities::ToLower(family));
  bool already_present = false;
  FontFace* added = entry->AddFace(face, style, weight, face_memory, already_present);
  if (!added) return already_present ? AddResult::AlreadyPresent : AddResult::Failed;
  if (fallback_face && std::find(fallback_font_faces_.begin(), fallback_font_faces_.end(), added) ==
                           fallback_font_faces_.end())
    fallback_font_faces_.push_back(added);
  return AddResult::Added;
}

// --- Lookup ---

FontFaceHandleDefault* FontProvider::GetFontFaceHandle(const String& family, Style::FontStyle style,
                                                       Style::FontWeight weight, int size) {
  if (!g_provider) return nullptr;
  auto it = g_provider->families_.find(family);
  return it == g_provider->families_.end() ? nullptr : it->second->GetFaceHandle(style, weight, size);
}

int FontProvider::CountFallbackFontFaces() { return g_provider ? int(g_provider->fallback_font_faces_.size()) : 0; }

FontFaceHandleDefault* FontProvider::GetFallbackFontFace(int index, int font_size) {
  if (!g_provider || index < 0 || index >= CountFallbackFontFaces()) return nullptr;
  // Fallback faces keep the order in which they were added, so index 0 is the first one loaded as
  // a fallback.
  return g_provider->fallback_font_faces_[size_t(index)]->GetHandle(font_size, false);
}

void FontProvider::ReleaseFontResources() {
  if (!g_provider) return;
  for (auto& [name, family] : g_provider->families_) family->ReleaseFontResources();
}

}  // namespace Rml
