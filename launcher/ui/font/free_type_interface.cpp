// FreeType, in the order a face is used:
//   --- Library ---      Initialise, Shutdown
//   --- Faces ---        variations, loading, style, release
//   --- Sizes ---        character sizes and bitmap strikes
//   --- Glyphs ---       building glyph records, the replacement glyph
//   --- Face handles --- metrics and default glyphs
//   --- Queries ---      kerning, glyph presence, the bytes behind a face
#include "launcher/ui/font/free_type_interface.h"

#include "launcher/ui/font/harfbuzz_fonts.h"
#include "rml/log.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>

namespace Rml {
namespace FreeType {
namespace {

// Null while the library is not running; OpenFace then refuses to open anything.
FT_Library g_library = nullptr;

// The size last set on each face, so repeated glyph loads at one size do not
// reset the face's size (and rerun its hinting set-up) every time.
struct SizeState {
  // Set to 0 before each change of size, so a failed change is not remembered as the current size.
  int size = 0;
  // Below 1 when glyphs come from a larger bitmap strike and must be shrunk; otherwise 1.
  float bitmap_scale = 1;
};
// Keyed by the face's address. ReleaseFace must erase the entry, or a new face allocated at the
// same address would inherit a size that was never set on it.
UnorderedMap<FT_Face, SizeState>& SizeStates() {
  static UnorderedMap<FT_Face, SizeState> states;
  return states;
}

const char* FamilyName(FT_Face face) { return face->family_name ? face->family_name : ""; }
const char* StyleName(FT_Face face) { return face->style_name ? face->style_name : ""; }

// Face numbers live in the low 16 bits of FreeType's index and named instances
// in the bits above; a negative index asks FreeType for a probe it cannot draw.
bool FaceIndexFits(int face_index, int named_instance) {
  return face_index >= 0 && face_index <= 0xFFFF && named_instance >= 0 && named_instance <= 0x7FFF;
}

// Returns 0 on success, as FreeType does, and leaves face null when a check here fails. FreeType
// reads from data for as long as the face is open and makes no copy, so the bytes must outlive the
// face.
FT_Error OpenFace(Span<const byte> data, int face_index, int named_instance, FT_Face& face) {
  face = nullptr;
  if (!g_library) return FT_Err_Invalid_Library_Handle;
  if (!FaceIndexFits(face_index, named_instance)) return FT_Err_Invalid_Argument;
  if (data.empty() || data.size() > size_t(0x7FFFFFFF)) return FT_Err_Invalid_Stream_Handle;
  // Face 2 with named instance 3 becomes 2 + 3 * 65536 = 196610; GetFaceData splits it again.
  return FT_New_Memory_Face(g_library, data.data(), FT_Long(data.size()), FT_Long(face_index) + named_instance * 65536L,
                            &face);
}

}  // namespace

// --- Library ---

bool Initialise() {
  FT_Error error = FT_Init_FreeType(&g_library);
  if (!error) return true;
  Log::Message(Log::LT_ERROR, "Failed to initialise FreeType, error %d.", error);
  ReleaseAllHarfBuzz();
  if (g_library) FT_Done_FreeType(g_library);
  g_library = nullptr;
  return false;
}

void Shutdown() {
  // HarfBuzz objects go first, while the faces are still open. The size states are keyed by faces
  // that FT_Done_FreeType is about to free.
  ReleaseAllHarfBuzz();
  SizeStates().clear();
  if (g_library) FT_Done_FreeType(g_library);
  g_library = nullptr;
}

// --- Faces ---

bool GetFaceVariations(Span<const byte> data, Vector<FaceVariation>& out_variations, int face_index) {
  FT_Face face;
  // The face is opened only to read its variation table and is closed again below. A face without
  // named instances still returns true with nothing added; false means it could not be opened.
  if (OpenFace(data, face_index, 0, face)) return false;

  FT_MM_Var* var = nullptr;
  if (FT_HAS_MULTIPLE_MASTERS(face) && FT_Get_MM_Var(face, &var) == 0 && var) {
    // Until a tag says otherwise, the first axis counts as weight and the second as width. The
    // loop replaces these with the axes tagged wght and wdth, in whatever order the font lists
    // them.
    int weight_axis = var->num_axis > 0 ? 0 : -1;
    int width_axis = var->num_axis > 1 ? 1 : -1;
    for (FT_UInt i = 0; i < var->num_axis; i++) {
      if (var->axis[i].tag == FT_MAKE_TAG('w', 'g', 'h', 't')) weight_axis = int(i);
      if (var->axis[i].tag == FT_MAKE_TAG('w', 'd', 't', 'h')) width_axis = int(i);
    }
    for (FT_UInt i = 0; i < var->num_namedstyles; i++) {
      const FT_Var_Named_Style& style = var->namedstyle[i];
      FaceVariation variation;
      // Coordinates are 16.16 fixed point: 45875200 / 65536 = 700. Values that are missing, not
      // positive or too large for 16 bits become weight 400 and width 100, so a weight of 0 never
      // comes from here.
      long weight = weight_axis >= 0 ? long(style.coords[weight_axis] / 65536) : 0;
      long width = width_axis >= 0 ? long(style.coords[width_axis] / 65536) : 0;
      variation.weight = uint16_t(weight <= 0 || weight > 0xFFFF ? 400 : weight);
      variation.width = uint16_t(width <= 0 || width > 0xFFFF ? 100 : width);
      // FreeType numbers named instances from 1, with 0 for the face's default.
      variation.named_instance_index = int(i) + 1;
      out_variations.push_back(variation);
    }
    // ChooseVariations needs equal weights side by side. The stable sort also keeps instances of
    // equal weight and width in the font's order, so the first of them wins there.
    std::stable_sort(out_variations.begin(), out_variations.end(), [](const FaceVariation& a, const FaceVariation& b) {
      return a.weight != b.weight ? a.weight < b.weight : a.width < b.width;
    });
    FT_Done_MM_Var(g_library, var);
  }
  FT_Done_Face(face);
  return true;
}

FontFaceHandleFreetype LoadFace(Span<const byte> data, const String& source, int face_index,
                                int named_instance_index) {
  FT_Face face;
  if (FT_Error error = OpenFace(data, face_index, named_instance_index, face)) {
    Log::Message(Log::LT_ERROR, "FreeType error %d while loading face from %s.", error, source.c_str());
    return nullptr;
  }
  // FreeType selects a Unicode character map by itself on opening, so a null charmap means the
  // face has none. Apple Roman is the one substitute accepted; without it character lookups could
  // find nothing, and the face is refused.
  if (!face->charmap) FT_Select_Charmap(face, FT_ENCODING_APPLE_ROMAN);
  if (!face->charmap) {
    Log::Message(Log::LT_ERROR, "Font face (from %s) does not contain a Unicode or Apple Roman character map.",
                 source.c_str());
    FT_Done_Face(face);
    return nullptr;
  }
  return face;
}

bool ReleaseFace(FontFaceHandleFreetype face) {
  if (!face) return false;
  // What HarfBuzz keeps for the face is released while the face is still open, and the size state
  // is dropped before its address can be reused.
  ReleaseHarfBuzzFace(face);
  SizeStates().erase(face);
  return FT_Done_Face(face) == 0;
}

// Each output may be null and is then skipped, so a caller can ask for the weight alone.
void GetFaceStyle(FontFaceHandleFreetype face, String* font_family, Style::FontStyle* style,
                  Style::FontWeight* weight) {
  if (font_family) *font_family = FamilyName(face);
  if (style) *style = (face->style_flags & FT_STYLE_FLAG_ITALIC) ? Style::FontStyle::Italic : Style::FontStyle::Normal;
  if (!weight) return;
  // The OS/2 table gives a numeric weight class, such as 600. Without the table, or with a class
  // of 0, the style flag can only tell bold from normal.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->usWeightClass != 0)
    *weight = Style::FontWeight(os2->usWeightClass);
  else
    *weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? Style::FontWeight::Bold : Style::FontWeight::Normal;
}

// --- Sizes ---

BitmapStrike ChooseBitmapStrike(Span<const int> strike_heights, int font_size) {
  BitmapStrike best;
  long best_value = 0;
  for (size_t i = 0; i < strike_heights.size(); i++) {
    long height = strike_heights[i];
    // Strikes at least as high as the size rank by their excess, and smaller ones come after all
    // of those, nearest first. For size 20, heights 16, 32 and 109 give 1073741827, 12 and 89, so
    // 32 wins with a scale of 20 / 32 = 0.625.
    long value = height >= font_size ? height - font_size : 1073741823L + (font_size - height);
    if (best.index >= 0 && value >= best_value) continue;
    best.index = int(i);
    best_value = value;
  }
  // No strikes, or a chosen height that is not positive, gives the default result, which also
  // avoids dividing by zero.
  if (best.index < 0 || strike_heights[size_t(best.index)] <= 0) return {};
  best.scale = float(font_size) / float(strike_heights[size_t(best.index)]);
  // Strikes are never enlarged: height 16 for size 20 would be 1.25 and becomes 1. A strike only
  // slightly too large is also used as it is, since 31 / 32 is about 0.97.
  if (best.scale >= 0.95f) best.scale = 1;
  return best;
}

namespace {

bool SetFontSize(FT_Face face, int font_size, float& bitmap_scale) {
  bitmap_scale = 1;
  auto [state, fresh] = SizeStates().try_emplace(face);
  // The remembered size is right only as long as every size change on the face goes through this
  // function.
  if (!fresh && state->second.size == font_size) {
    bitmap_scale = state->second.bitmap_scale;
    return true;
  }
  state->second.size = 0;
  // Sizes are in 64ths of a point, so 16 becomes 1024. With both resolutions 0 FreeType assumes 72
  // dpi, which makes one point one pixel.
  if (font_size > 0 && FT_Set_Char_Size(face, 0, FT_F26Dot6(font_size) * 64, 0, 0) == 0) {
    state->second = {font_size, 1};
    return true;
  }
  // Reached when the face cannot be set to the size directly, as with a bitmap-only face that has
  // no strike of that size.
  if (font_size > 0 && (face->face_flags & FT_FACE_FLAG_FIXED_SIZES) && face->num_fixed_sizes > 0) {
    Vector<int> heights;
    for (int i = 0; i < face->num_fixed_sizes; i++) heights.push_back(face->available_sizes[i].height);
    BitmapStrike strike = ChooseBitmapStrike(heights, font_size);
    if (strike.index >= 0 && FT_Select_Size(face, strike.index) == 0) {
      bitmap_scale = strike.scale;
      state->second = {font_size, strike.scale};
      return true;
    }
  }
  Log::Message(Log::LT_ERROR, "Unable to set the character size '%d' on the font face '%s %s'.", font_size,
               FamilyName(face), StyleName(face));
  return false;
}

// --- Glyphs ---

// Each target pixel takes the source pixels it covers, weighted by the covered
// share of their row and column, so a strike shrinks without aliasing.
void BoxFilter(const byte* source, int source_width, int source_height, int source_pitch, int channels,
               byte* target, int target_width, int target_height) {
  // fx and fy are source pixels per target pixel. Shrinking 3 columns to 2 gives fx = 1.5: the
  // first target pixel takes column 0 whole and half of column 1, and gain multiplies by 2 / 3 so
  // the weights add up to about 1.
  const float fx = float(source_width) / float(target_width);
  const float fy = float(source_height) / float(target_height);
  const float gain = (float(target_width) / float(source_width)) * (float(target_height) / float(source_height));
  for (int ty = 0; ty < target_height; ty++) {
    // The small margin keeps the last target row's end inside the final source row, so int(y1)
    // does not step past it; the columns do the same.
    const float y0 = float(ty) * fy, y1 = std::min(float(ty + 1) * fy, float(source_height) - 0.001f);
    for (int tx = 0; tx < target_width; tx++) {
      const float x0 = float(tx) * fx, x1 = std::min(float(tx + 1) * fx, float(source_width) - 0.001f);
      for (int c = 0; c < channels; c++) {
        float sum = 0;
        for (int sy = int(y0); sy <= int(y1) && sy < source_height; sy++) {
          const float wy = std::min(y1, float(sy + 1)) - std::max(y0, float(sy));
          if (wy <= 0) continue;
          // The pitch is signed, so rows stored bottom-up work when source points at the top row.
          // The target has no padding between rows.
          const byte* row = source + ptrdiff_t(sy) * source_pitch;
          for (int sx = int(x0); sx <= int(x1) && sx < source_width; sx++) {
            const float wx = std::min(x1, float(sx + 1)) - std::max(x0, float(sx));
            if (wx > 0) sum += float(row[sx * channels + c]) * wx * wy;
          }
        }
        target[(size_t(ty) * size_t(target_width) + size_t(tx)) * size_t(channels) + size_t(c)] =
            byte(std::min(255.f, sum * gain));
      }
    }
  }
}

// An outline whose image would exceed the glyph limit is not rendered at all:
// FreeType would allocate the whole bitmap first.
bool OutlineFits(FT_GlyphSlot slot) {
  // Bitmap glyphs are already in memory after loading, so BuildGlyph checks their size later.
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return true;
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  // The control box is in 64ths of a pixel and encloses the outline without rendering it.
  const long width = (long(box.xMax) - long(box.xMin)) / 64, height = (long(box.yMax) - long(box.yMin)) / 64;
  return width <= kMaxGlyphSide && height <= kMaxGlyphSide;
}

// Adds one glyph record under key. False means only that the key was taken, and the existing
// record is then kept. A glyph whose image cannot be used still gets a record and returns true, so
// its advance can space the text.
bool BuildGlyph(FT_Face face, uint32_t glyph_index, GlyphKey key, FontGlyphMap& glyphs, float bitmap_scale) {
  if (FT_Error error = FT_Load_Glyph(face, glyph_index, FT_LOAD_COLOR))
    Log::Message(Log::LT_WARNING, "Unable to load glyph at index '%u' in font face '%s %s'; FreeType error 0x%x.",
                 glyph_index, FamilyName(face), StyleName(face), unsigned(error));
  FT_GlyphSlot slot = face->glyph;
  const bool fits = OutlineFits(slot);
  if (!fits)
    Log::Message(Log::LT_WARNING, "Unable to render glyph at index '%u' in font face '%s %s': larger than %d pixels.",
                 glyph_index, FamilyName(face), StyleName(face), kMaxGlyphSide);
  else if (FT_Error error = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL))
    Log::Message(Log::LT_WARNING, "Unable to render glyph at index '%u' in font face '%s %s'; FreeType error 0x%x.",
                 glyph_index, FamilyName(face), StyleName(face), unsigned(error));

  auto [it, inserted] = glyphs.try_emplace(key);
  if (!inserted) {
    Log::Message(Log::LT_WARNING, "Glyph character '%u' is already loaded in the font face '%s %s'.", unsigned(key),
                 FamilyName(face), StyleName(face));
    return false;
  }
  FontGlyph& glyph = it->second;
  const FT_Bitmap& bitmap = slot->bitmap;
  // An outline that was too large was never rendered, so its bitmap counts as empty.
  const int source_width = fits ? int(bitmap.width) : 0, source_height = fits ? int(bitmap.rows) : 0;
  glyph.bearing = {slot->bitmap_left, slot->bitmap_top};
  glyph.advance = int(slot->metrics.horiAdvance >> 6);
  glyph.bitmap_dimensions = {source_width, source_height};
  // Metrics and image shrink together, with fractions cut off: at 0.625, a width of 30 becomes 18
  // and an advance of 33 becomes 20.
  if (bitmap_scale < 1) {
    glyph.bearing = {int(float(glyph.bearing.x) * bitmap_scale), int(float(glyph.bearing.y) * bitmap_scale)};
    glyph.advance = int(float(glyph.advance) * bitmap_scale);
    glyph.bitmap_dimensions = {int(float(source_width) * bitmap_scale), int(float(source_height) * bitmap_scale)};
  }
  // This catches bitmap strikes, which OutlineFits lets through. The source size is tested, so a
  // strike above the limit is refused even if shrinking would bring it below.
  if (source_width > kMaxGlyphSide || source_height > kMaxGlyphSide) {
    Log::Message(Log::LT_WARNING, "Unable to render glyph at index '%u' in font face '%s %s': larger than %d pixels.",
                 glyph_index, FamilyName(face), StyleName(face), kMaxGlyphSide);
    glyph.bitmap_dimensions = {0, 0};
    return true;
  }
  const int width = glyph.bitmap_dimensions.x, height = glyph.bitmap_dimensions.y;
  // Normal for a space, which has an advance but no image. Shrinking can also bring a side down to
  // 0, as 1 * 0.625 does.
  if (width <= 0 || height <= 0 || !bitmap.buffer) {
    glyph.bitmap_dimensions = {std::max(width, 0), std::max(height, 0)};
    return true;
  }

  const byte mode = bitmap.pixel_mode;
  if (mode != FT_PIXEL_MODE_MONO && mode != FT_PIXEL_MODE_GRAY && mode != FT_PIXEL_MODE_BGRA) {
    Log::Message(Log::LT_WARNING, "Unable to render glyph on the font face '%s %s': unsupported pixel mode (%d).",
                 FamilyName(face), StyleName(face), int(mode));
    return true;
  }
  // Mono rows pack eight pixels into a byte, while BoxFilter reads whole bytes per channel.
  if (mode == FT_PIXEL_MODE_MONO && bitmap_scale < 1) {
    Log::Message(Log::LT_WARNING,
                 "Unable to render glyph on the font face '%s %s': bitmap scaling unsupported in mono pixel mode.",
                 FamilyName(face), StyleName(face));
    return true;
  }

  const int channels = mode == FT_PIXEL_MODE_BGRA ? 4 : 1;
  glyph.color_format = channels == 4 ? ColorFormat::RGBA8 : ColorFormat::A8;
  glyph.bitmap_owned_data.reset(new byte[size_t(width) * size_t(height) * size_t(channels)]);
  glyph.bitmap_data = glyph.bitmap_owned_data.get();
  byte* out = glyph.bitmap_owned_data.get();
  const int pitch = bitmap.pitch;
  // With a negative pitch the buffer starts at the bottom row. For pitch -8 and 3 rows, top is
  // buffer + 16, and adding the pitch per row visits offsets 16, 8 and 0.
  const byte* top = pitch >= 0 ? bitmap.buffer : bitmap.buffer - ptrdiff_t(pitch) * (source_height - 1);

  if (mode == FT_PIXEL_MODE_MONO) {
    for (int y = 0; y < height; y++) {
      const byte* row = top + ptrdiff_t(y) * pitch;
      // The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x20.
      for (int x = 0; x < width; x++) out[size_t(y) * size_t(width) + size_t(x)] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    }
  } else if (bitmap_scale < 1) {
    BoxFilter(top, source_width, source_height, pitch, channels, out, width, height);
  } else {
    const size_t row_bytes = size_t(width) * size_t(channels);
    // Rows are copied one by one because FreeType may pad them, while the stored image is tightly
    // packed.
    for (int y = 0; y < height; y++) std::memcpy(out + size_t(y) * row_bytes, top + ptrdiff_t(y) * pitch, row_bytes);
  }
  // FreeType stores colour as blue, green, red, alpha; swapping the first and third bytes gives
  // RGBA8.
  if (channels == 4)
    for (size_t i = 0; i < size_t(width) * size_t(height); i++) std::swap(out[i * 4], out[i * 4 + 2]);
  return true;
}

// Drawn for faces without U+FFFD: an empty box, two thirds of the size high.
void AddReplacementGlyph(int font_size, FontGlyphMap& glyphs) {
  FontGlyph glyph;
  // Size 24 gives a box of 8 by 16 standing on the baseline, with an advance of 10 that leaves a
  // pixel on each side. Below size 3 the width is 0, and the record is added without pixels.
  const int width = font_size / 3, height = 2 * font_size / 3;
  glyph.bearing = {1, height};
  glyph.advance = width + 2;
  glyph.bitmap_dimensions = {width, height};
  glyph.color_format = ColorFormat::A8;
  if (width > 0 && height > 0) {
    glyph.bitmap_owned_data.reset(new byte[size_t(width) * size_t(height)]);
    glyph.bitmap_data = glyph.bitmap_owned_data.get();
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        const bool ring = x == 0 || y == 0 || x == width - 1 || y == height - 1;
        glyph.bitmap_owned_data[size_t(y) * size_t(width) + size_t(x)] = ring ? 221 : 0;
      }
  }
  glyphs.emplace(kReplacementKey, std::move(glyph));
}

}  // namespace

// --- Face handles ---

bool InitialiseFaceHandle(FontFaceHandleFreetype face, int font_size, FontGlyphMap& glyphs, FontMetrics& metrics,
                          bool load_default_glyphs) {
  metrics.size = font_size;
  float scale;
  if (!SetFontSize(face, font_size, scale)) return false;

  if (load_default_glyphs) {
    glyphs.reserve(128);
    // Printable ASCII. Index 0 means the face has no such character, and no record is made for it.
    for (uint32_t c = 32; c <= 126; c++)
      if (FT_UInt index = FT_Get_Char_Index(face, c)) BuildGlyph(face, index, c, glyphs, scale);
  }
  // After success the map has an entry under this key, whether or not the default glyphs were
  // asked for.
  if (!glyphs.count(kReplacementKey)) AddReplacementGlyph(font_size, glyphs);

  const FT_Size_Metrics& size = face->size->metrics;
  // FreeType gives these in 64ths of a pixel, so an ascender of 960 is 15 pixels. The descender is
  // negative below the baseline and is stored here as a positive depth. The scale matches the
  // metrics to a shrunken strike.
  metrics.ascent = float(size.ascender) * scale / 64.f;
  metrics.descent = -float(size.descender) * scale / 64.f;
  metrics.line_spacing = float(size.height) * scale / 64.f;
  // Underline values are in font units, and y_scale turns them into 64ths of a pixel. A position
  // of -100 in a face of 1000 units per em at size 20 gives 128, which is 2 pixels below the
  // baseline.
  metrics.underline_position = float(FT_MulFix(-face->underline_position, size.y_scale)) * scale / 64.f;
  metrics.underline_thickness =
      std::max(1.f, float(FT_MulFix(face->underline_thickness, size.y_scale)) * scale / 64.f);
  // Half the line spacing stands in when the face has no x or it fails to load. Loading x
  // overwrites the face's glyph slot, which is harmless here because BuildGlyph has already copied
  // its images.
  metrics.x_height = metrics.line_spacing / 2;
  if (FT_UInt x = FT_Get_Char_Index(face, 'x'); x && FT_Load_Glyph(face, x, FT_LOAD_DEFAULT) == 0)
    metrics.x_height = float(face->glyph->metrics.height) * scale / 64.f;
  metrics.has_ellipsis = FT_Get_Char_Index(face, 0x2026) != 0;
  return true;
}

bool AppendGlyph(FontFaceHandleFreetype face, int font_size, Character character, FontGlyphMap& glyphs) {
  float scale;
  // The face may last have been used at another size, so the size is set before each glyph is
  // built.
  if (!SetFontSize(face, font_size, scale)) return false;
  FT_UInt index = FT_Get_Char_Index(face, FT_ULong(character));
  if (!index) return false;
  return BuildGlyph(face, index, GlyphKey(character), glyphs, scale);
}

// Skips the character map, so the caller supplies both the glyph index and a key not yet in the
// map.
bool AppendGlyphByIndex(FontFaceHandleFreetype face, int font_size, uint32_t glyph_index, GlyphKey key,
                        FontGlyphMap& glyphs) {
  float scale;
  if (!SetFontSize(face, font_size, scale)) return false;
  return BuildGlyph(face, glyph_index, key, glyphs, scale);
}

// --- Queries ---

int GetKerning(FontFaceHandleFreetype face, int font_size, Character lhs, Character rhs) {
  // A positive size is set on the face first; otherwise the size last set on it applies. A
  // shrunken strike gets no kerning, since the values would be for the strike's size and not the
  // requested one.
  if (font_size > 0) {
    float scale;
    if (!SetFontSize(face, font_size, scale) || scale != 1) return 0;
  } else if (auto it = SizeStates().find(face); it != SizeStates().end() && it->second.bitmap_scale != 1) {
    return 0;
  }
  FT_Vector delta;
  if (FT_Get_Kerning(face, FT_Get_Char_Index(face, FT_ULong(lhs)), FT_Get_Char_Index(face, FT_ULong(rhs)),
                     FT_KERNING_DEFAULT, &delta))
    return 0;
  // The result is in 64ths of a pixel, so -128 moves the right glyph 2 pixels closer.
  return int(delta.x >> 6);
}

bool HasKerning(FontFaceHandleFreetype face) { return FT_HAS_KERNING(face); }

// Returns the glyph index itself, with 0 for a missing character, so the result works both as a
// test and as an index for AppendGlyphByIndex.
uint32_t HasGlyph(FontFaceHandleFreetype face, Character character) {
  return FT_Get_Char_Index(face, FT_ULong(character));
}

// Undoes the packing in OpenFace: 196610 gives face 2 and instance 3. The span refers to the bytes
// the face was opened from, not to a copy, and is empty when the face has no memory stream.
Span<const byte> GetFaceData(FontFaceHandleFreetype face, int& out_face_number, int& out_named_instance) {
  out_face_number = int(face->face_index & 0xFFFF);
  out_named_instance = int((face->face_index >> 16) & 0x7FFF);
  if (!face->stream || !face->stream->base) return {};
  return {face->stream->base, size_t(face->stream->size)};
}

}  // namespace FreeType
}  // namespace Rml
