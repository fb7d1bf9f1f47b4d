// Keys of a face handle's glyph map and of a layer's glyph boxes. Below bit 30 a
// key is a Unicode code point; with bit 30 set it names a glyph reached through
// shaping: the face (0 the handle's own, n the n-th fallback face) in bits 16-29
// and the glyph index in bits 0-15.
#pragma once

#include <cstdint>

namespace Rml {

using GlyphKey = uint32_t;

inline constexpr GlyphKey kGlyphIndexKeyBit = 0x40000000;
inline constexpr uint32_t kGlyphKeyMaxFace = 0x3FFF;
inline constexpr uint32_t kGlyphKeyMaxGlyphIndex = 0xFFFF;
inline constexpr GlyphKey kReplacementKey = 0xFFFD;

// Values that do not fit their bits would collide with other keys: they get
// none (false) and the caller shows U+FFFD instead.
constexpr bool MakeGlyphIndexKey(uint32_t face_index, uint32_t glyph_index, GlyphKey& key) {
  if (face_index > kGlyphKeyMaxFace || glyph_index > kGlyphKeyMaxGlyphIndex) return false;
  key = kGlyphIndexKeyBit | (face_index << 16) | glyph_index;
  return true;
}
constexpr bool IsGlyphIndexKey(GlyphKey key) { return (key & kGlyphIndexKeyBit) != 0; }
constexpr uint32_t GlyphKeyFace(GlyphKey key) { return (key >> 16) & kGlyphKeyMaxFace; }
constexpr uint32_t GlyphKeyGlyphIndex(GlyphKey key) { return key & kGlyphKeyMaxGlyphIndex; }

}  // namespace Rml
