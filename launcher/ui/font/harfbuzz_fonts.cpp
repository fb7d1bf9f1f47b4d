/*
 * Builds HarfBuzz objects on demand from FreeType faces and keeps them in one map keyed by the
 * face handle. GetHarfBuzzFont creates the HarfBuzz face on the first request and a font for each
 * new size; the map owns both, so callers must not destroy what they get. An entry has to be
 * released while its FreeType face is still open, since the blob only borrows the font bytes.
 * NeedsShaping stands apart from this state and tests UTF-8 text against a sorted range table.
 */
#include "launcher/ui/font/harfbuzz_fonts.h"

#include "rml/log.h"
#include "rml/string_utilities.h"

#include <hb.h>

#include <algorithm>
#include <utility>

namespace Rml {
namespace {

struct HarfBuzzEntry {
  hb_face_t* face = nullptr;
  int named_instance = 0;
  Vector<std::pair<int, hb_font_t*>> fonts;  // sorted by size, one per size
};

UnorderedMap<FontFaceHandleFreetype, HarfBuzzEntry>& Entries() {
  static UnorderedMap<FontFaceHandleFreetype, HarfBuzzEntry> entries;
  return entries;
}
hb_buffer_t* g_buffer = nullptr;

void Destroy(HarfBuzzEntry& entry) {
  for (auto& [size, font] : entry.fonts) hb_font_destroy(font);
  entry.fonts.clear();
  if (entry.face) hb_face_destroy(entry.face);
  entry.face = nullptr;
}

// The ranges NeedsShaping accepts, sorted.
struct Range {
  char32_t first, last;
};
constexpr Range kShapingRanges[] = {
    {0x0300, 0x036F}, {0x0590, 0x109F}, {0x1780, 0x18AF}, {0x1A00, 0x1C4F}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2066, 0x2069}, {0x20D0, 0x20FF}, {0xA8E0, 0xA8FF},
    {0xA980, 0xA9FF}, {0xAA60, 0xAADF}, {0xFB1D, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFE70, 0xFEFF},
};

bool InShapingRange(char32_t c) {
  for (const Range& r : kShapingRanges) {
    // The table is sorted, so a code point below this range's start lies in a gap and no later
    // range can hold it: U+0400 stops at the second entry.
    if (c < r.first) return false;
    if (c <= r.last) return true;
  }
  return false;
}

}  // namespace

hb_font_t* GetHarfBuzzFont(FontFaceHandleFreetype face, int font_size) {
  if (!face || font_size <= 0) return nullptr;
  HarfBuzzEntry& entry = Entries()[face];
  if (!entry.face) {
    int face_number = 0, named_instance = 0;
    Span<const byte> data = FreeType::GetFaceData(face, face_number, named_instance);
    if (data.empty()) return nullptr;
    // Read-only mode without a destroy callback makes the blob point at the bytes without copying
    // them; the face takes its own reference, so the local one is dropped below.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data.data()), unsigned(data.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    entry.face = hb_face_create(blob, unsigned(face_number));
    hb_blob_destroy(blob);
    entry.named_instance = named_instance;
    if (hb_face_get_glyph_count(entry.face) == 0)
      Log::Message(Log::LT_WARNING, "HarfBuzz found no glyphs in a font face (face index %d); its text will not be shaped.",
                   face_number);
  }
  auto at = std::lower_bound(entry.fonts.begin(), entry.fonts.end(), font_size,
                             [](const std::pair<int, hb_font_t*>& e, int size) { return e.first < size; });
  if (at != entry.fonts.end() && at->first == font_size) return at->second;

  hb_font_t* font = hb_font_create(entry.face);
  // Scaling by 64 gives positions in 1/64 pixel: at size 16, half an em is 512 units, or 8 pixels.
  hb_font_set_scale(font, font_size * 64, font_size * 64);
  hb_font_set_ppem(font, unsigned(font_size), unsigned(font_size));
  // Named instances count from 1 here, with 0 for the face as stored, while HarfBuzz counts from
  // 0.
  if (entry.named_instance > 0) hb_font_set_var_named_instance(font, unsigned(entry.named_instance - 1));
  entry.fonts.insert(at, {font_size, font});
  return font;
}

hb_buffer_t* GetSharedHarfBuzzBuffer() {
  if (!g_buffer) g_buffer = hb_buffer_create();
  return g_buffer;
}

void ReleaseHarfBuzzFace(FontFaceHandleFreetype face) {
  auto it = Entries().find(face);
  if (it == Entries().end()) return;
  Destroy(it->second);
  Entries().erase(it);
}

void ReleaseAllHarfBuzz() {
  for (auto& [face, entry] : Entries()) Destroy(entry);
  Entries().clear();
  if (g_buffer) hb_buffer_destroy(g_buffer);
  g_buffer = nullptr;
}

// Bytes below 0xCC lead only code points below U+0300, which never need shaping,
// so only those lead bytes are decoded.
bool NeedsShaping(const char* begin, const char* end) {
  for (const char* p = begin; p < end; p++) {
    if (static_cast<unsigned char>(*p) < 0xCC) continue;
    if (InShapingRange(char32_t(StringUtilities::ToCharacter(p, end)))) return true;
  }
  return false;
}

}  // namespace Rml
