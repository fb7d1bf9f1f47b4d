// The only code of the font engine that talks to FreeType: the library object,
// the named instances of a font file, faces opened over bytes held elsewhere,
// their style, sizes (with bitmap strikes for bitmap-only faces), glyphs,
// metrics, kerning and the bytes behind a face for HarfBuzz.
#pragma once

#include "launcher/ui/font/glyph_key.h"
#include "rml/font_engine_interface.h"

struct FT_FaceRec_;

namespace Rml {

using FontFaceHandleFreetype = FT_FaceRec_*;
using FontGlyphMap = UnorderedMap<GlyphKey, FontGlyph>;

// One way to open a face of a file: its weight and width (percent of normal)
// and the named instance (0 the face as stored, i + 1 the i-th named instance).
struct FaceVariation {
  uint16_t weight = 0;
  uint16_t width = 100;
  int named_instance_index = 0;
  bool operator==(const FaceVariation&) const = default;
};

// The largest side of a glyph image: the atlases' limit, and a bound on what a
// damaged font or an absurd size can make FreeType allocate.
inline constexpr int kMaxGlyphSide = 1024;

namespace FreeType {

bool Initialise();
void Shutdown();

// False when the bytes are not a font (or the index names no face of the file).
// A face that is not variable lists nothing. Sorted by weight, then width.
bool GetFaceVariations(Span<const byte> data, Vector<FaceVariation>& out_variations, int face_index);

// The bytes must outlive the face. Null on failure, with the reason logged.
FontFaceHandleFreetype LoadFace(Span<const byte> data, const String& source, int face_index,
                                int named_instance_index = 0);
bool ReleaseFace(FontFaceHandleFreetype face);

void GetFaceStyle(FontFaceHandleFreetype face, String* font_family, Style::FontStyle* style,
                  Style::FontWeight* weight);

// Sets the size, fills the metrics and the glyph map: printable ASCII when asked,
// and U+FFFD in every case (the face's, or one drawn here).
bool InitialiseFaceHandle(FontFaceHandleFreetype face, int font_size, FontGlyphMap& glyphs, FontMetrics& metrics,
                          bool load_default_glyphs);
bool AppendGlyph(FontFaceHandleFreetype face, int font_size, Character character, FontGlyphMap& glyphs);
bool AppendGlyphByIndex(FontFaceHandleFreetype face, int font_size, uint32_t glyph_index, GlyphKey key,
                        FontGlyphMap& glyphs);

// Size 0 keeps the size already set on the face.
int GetKerning(FontFaceHandleFreetype face, int font_size, Character lhs, Character rhs);
bool HasKerning(FontFaceHandleFreetype face);
// The face's glyph index for the code point, 0 when it has none.
uint32_t HasGlyph(FontFaceHandleFreetype face, Character character);

// The font bytes the face reads (empty when it has none), its face number in the
// collection and its named instance.
Span<const byte> GetFaceData(FontFaceHandleFreetype face, int& out_face_number, int& out_named_instance);

// The strike a bitmap-only face uses for a size: the smallest strike not smaller
// than the size, else the tallest; scale = size / strike height, taken as 1 from
// 0.95 up. Index -1 when there is no strike.
struct BitmapStrike {
  int index = -1;
  float scale = 1;
};
BitmapStrike ChooseBitmapStrike(Span<const int> strike_heights, int font_size);

}  // namespace FreeType

}  // namespace Rml
