// Shaping a string with HarfBuzz: bidirectional runs in visual order, runs of
// one face inside each (the handle's own face, or the fallback face closest in
// weight for code points it lacks), each face run shaped with its face's font,
// glyphs turned into glyph-index keys of this handle's glyph map. Results are
// cached per handle.
#include "launcher/ui/font/font_face_handle_default.h"

#include "launcher/ui/font/font_provider.h"
#include "launcher/ui/font/harfbuzz_fonts.h"
#include "launcher/ui/text/bidi_algorithm.h"
#include "rml/string_utilities.h"

#include <hb.h>

#include <cmath>
#include <cstdlib>

namespace Rml {
namespace {

// Scripts whose letters join or form clusters take no letter spacing.
bool TakesNoLetterSpacing(char32_t c) {
  return (c >= 0x0600 && c <= 0x109F) || (c >= 0x1780 && c <= 0x18AF) || (c >= 0xFB50 && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF);
}

// Unicode's stream-safe text format allows 30 marks in a row; real text uses a
// handful.
constexpr int kMaxMarksPerRun = 32;

// 1/64 pixel to pixels, halves away from zero.
int RoundPixels(int64_t units) { return int(std::lround(double(units) / 64.0)); }

}  // namespace

// True when the whole string can be shaped as a single right-to-left run without the bidi
// algorithm: at least one R or AL character, and beside those only marks, spaces, neutrals and
// separators. Digits and left-to-right letters return false, since they run the other way inside
// right-to-left text; so does a string of spaces alone.
bool IsOneRightToLeftRun(const char* first, const char* last) {
  using Bidi::BidiType;
  bool strong = false;
  for (StringIteratorU8 it(first, first, last); it; ++it) {
    switch (Bidi::CodepointGetBidiType(*it)) {
    case BidiType::R:
    case BidiType::AL: strong = true; break;
    case BidiType::NSM:
    case BidiType::WS:
    case BidiType::ON:
    case BidiType::CS:
    case BidiType::ES:
    case BidiType::ET:
    case BidiType::BN: break;
    default: return false;
    }
  }
  return strong;
}

// Holds what changes the shaped result within one handle: direction, kerning and language, then
// the text after a separator that keeps the language from running into it. Letter spacing is left
// out because ShapedString stores letter counts and its users add the spacing themselves.
void ShapingCacheKey(StringView string, const TextShapingContext& context, String& key) {
  key.clear();
  key += char('0' + int(context.text_direction));
  key += context.font_kerning == Style::FontKerning::None ? 'n' : 'k';
  if (context.language) key += *context.language;
  key += '\x1F';
  key += string;
}

int FontFaceHandleDefault::FaceWeight() {
  if (face_weight_ < 0) {
    Style::FontWeight weight = Style::FontWeight::Normal;
    FreeType::GetFaceStyle(ft_face_, nullptr, nullptr, &weight);
    face_weight_ = int(weight);
  }
  return face_weight_;
}

// Recent code points' faces and grapheme classes are remembered until the list
// of fallback faces changes: text repeats its letters.
const FontFaceHandleDefault::FaceChoice& FontFaceHandleDefault::ChooseFace(Character character) {
  const int fallbacks = FontProvider::CountFallbackFontFaces();
  if (fallbacks != face_choice_fallbacks_) {
    face_choices_.fill({});
    face_choice_fallbacks_ = fallbacks;
  }
  // Code points with the same remainder share a slot and replace each other, so the returned
  // reference is only good until the next ChooseFace call.
  FaceChoice& choice = face_choices_[uint32_t(character) % face_choices_.size()];
  if (choice.character != uint32_t(character))
    choice = {uint32_t(character), FindFace(character, fallbacks), IsGraphemeExtender(character)};
  return choice;
}

// Returns 0 for the handle's own face, also when no fallback has the character, and i + 1 for
// fallback i. The smallest weight difference wins, the earlier face on a tie: for weight 700 with
// fallbacks of 400 and 700 that both have the character, the differences are 300 and 0, so the
// result is 2.
uint32_t FontFaceHandleDefault::FindFace(Character character, int fallbacks) {
  if (FreeType::HasGlyph(ft_face_, character)) return 0;
  uint32_t face = 0;
  int best = -1;
  for (int i = 0; i < fallbacks && best != 0; i++) {
    FontFaceHandleDefault* fallback = FontProvider::GetFallbackFontFace(i, metrics_.size);
    if (!fallback || fallback == this || !FreeType::HasGlyph(fallback->ft_face_, character)) continue;
    const int difference = std::abs(fallback->FaceWeight() - FaceWeight());
    if (best >= 0 && difference >= best) continue;
    best = difference;
    face = uint32_t(i) + 1;
  }
  return face;
}

// The result lives in shaping_cache_, which is emptied as a whole at its limit, so the reference
// must be used before another string is shaped. pen, letter_index and spacing_flag carry on from
// run to run, which is why the runs must come in visual order.
const ShapedString& FontFaceHandleDefault::ShapeString(StringView string, const TextShapingContext& context) {
  // Built in place, so that a hit allocates nothing.
  ShapingCacheKey(string, context, key_scratch_);
  if (auto it = shaping_cache_.find(key_scratch_); it != shaping_cache_.end()) return it->second;
  if (shaping_cache_.size() >= kShapingCacheLimit) shaping_cache_.clear();

  ShapedString shaped;
  glyph_scratch_.clear();
  int64_t pen = 0;
  int letter_index = 0, spacing_flag = 0;
  const char* first = string.data();
  const char* last = first + string.size();
  // Text without right-to-left characters, or made of one plain right-to-left run, skips the bidi
  // split. A requested direction opposite to the text rules the shortcut out, because the order of
  // runs and neutrals then depends on it.
  if (context.text_direction != Style::Direction::Rtl && !ContainsRtl(first, last)) {
    ShapeRun(string, 0, int(string.size()), false, context, pen, letter_index, spacing_flag);
  } else if (context.text_direction != Style::Direction::Ltr && IsOneRightToLeftRun(first, last)) {
    ShapeRun(string, 0, int(string.size()), true, context, pen, letter_index, spacing_flag);
  } else {
    SplitBidiRuns(first, last, context.text_direction, bidi_runs_);
    for (const BidiRun& run : bidi_runs_)
      ShapeRun(string, run.start, run.end, (run.level & 1) != 0, context, pen, letter_index, spacing_flag);
  }
  shaped.glyphs.assign(glyph_scratch_.begin(), glyph_scratch_.end());
  // Rounding once on the total keeps the fractions: three advances of 538 units make 1614, or 25
  // pixels, where rounding each one to 8 would give 24.
  shaped.width = RoundPixels(pen);
  shaped.letter_count = letter_index + spacing_flag;
  return shaping_cache_.emplace(key_scratch_, std::move(shaped)).first->second;
}

// Cuts a bidi run into stretches of one face. An extender stays with the character before it,
// whatever face it would choose itself, so that base and mark reach HarfBuzz together; the 32nd
// extender in a row starts a new piece with the same face.
void FontFaceHandleDefault::ShapeRun(StringView text, int run_start, int run_end, bool rtl,
                                     const TextShapingContext& context, int64_t& pen, int& letter_index,
                                     int& spacing_flag) {
  Vector<FaceRun>& face_runs = face_run_scratch_;
  face_runs.clear();
  const char* base = text.data();
  int marks = 0;
  for (StringIteratorU8 it(base + run_start, base + run_start, base + run_end); it; ++it) {
    const int offset = run_start + int(it.offset());
    const FaceChoice& choice = ChooseFace(*it);
    if (!face_runs.empty() && choice.extender) {
      // A longer stack of marks than any script writes is cut into pieces so that
      // HarfBuzz's search for each mark's base stays short.
      if (++marks % kMaxMarksPerRun == 0) face_runs.push_back({offset, 0, face_runs.back().face});
      continue;
    }
    marks = 0;
    const uint32_t face = choice.face;
    if (face_runs.empty() || face_runs.back().face != face) face_runs.push_back({offset, 0, face});
  }
  for (size_t i = 0; i < face_runs.size(); i++)
    face_runs[i].end = i + 1 < face_runs.size() ? face_runs[i + 1].start : run_end;

  // Glyphs are laid out from left to right, so a right-to-left run takes its last face run first:
  // A, B, C in the text are shaped as C, B, A.
  for (size_t n = 0; n < face_runs.size(); n++) {
    const FaceRun& run = face_runs[rtl ? face_runs.size() - 1 - n : n];
    ShapeFaceRun(text, run.start, run.end, run.face, rtl, context, pen, letter_index, spacing_flag);
  }
}

void FontFaceHandleDefault::ShapeFaceRun(StringView text, int start, int end, uint32_t face_index, bool rtl,
                                         const TextShapingContext& context, int64_t& pen, int& letter_index,
                                         int& spacing_flag) {
  FontFaceHandleDefault* handle = HandleOfFace(face_index);
  if (!handle) return;
  hb_font_t* font = GetHarfBuzzFont(handle->ft_face_, metrics_.size);
  if (!font) return;

  hb_buffer_t* buffer = GetSharedHarfBuzzBuffer();
  hb_buffer_clear_contents(buffer);
  hb_buffer_set_flags(buffer, HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES);
  // The whole text goes in along with the range to shape, so HarfBuzz sees the neighbouring
  // letters for joining, and clusters come back as byte offsets into text.
  hb_buffer_add_utf8(buffer, text.data(), int(text.size()), unsigned(start), end - start);
  hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  if (context.language && !context.language->empty())
    hb_buffer_set_language(buffer, hb_language_from_string(context.language->c_str(), -1));
  hb_buffer_guess_segment_properties(buffer);
  static const hb_feature_t no_kerning = [] {
    hb_feature_t feature;
    hb_feature_from_string("-kern", -1, &feature);
    return feature;
  }();
  const bool kerning_off = context.font_kerning == Style::FontKerning::None;
  hb_shape(font, buffer, kerning_off ? &no_kerning : nullptr, kerning_off ? 1 : 0);

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
  const char* text_end = text.data() + text.size();
  bool has_previous = false;
  uint32_t previous_cluster = 0;
  for (unsigned i = 0; i < count; i++) {
    const hb_glyph_info_t& info = infos[i];
    const hb_glyph_position_t& position = positions[i];
    // Glyphs of one cluster count as one letter, so spacing cannot pull a mark off its base.
    const bool new_letter = !has_previous || info.cluster != previous_cluster;
    const char32_t c = (new_letter || info.codepoint == 0) && info.cluster < text.size()
                           ? char32_t(StringUtilities::ToCharacter(text.data() + info.cluster, text_end))
                           : 0xFFFF;
    // Control characters the font has no glyph for, such as a line feed, are dropped here and do
    // not show up as U+FFFD.
    if (c < 32 && info.codepoint == 0) continue;
    if (new_letter) {
      // Adds the previous letter's flag, so spacing falls between letters: of two Latin letters
      // the first has index 0 and the second 1, and ShapeString adds the last flag for a count of
      // 2.
      letter_index += spacing_flag;
      spacing_flag = rtl || TakesNoLetterSpacing(c) ? 0 : 1;
      previous_cluster = info.cluster;
      has_previous = true;
    }
    GlyphKey key = kReplacementKey;
    // MakeGlyphIndexKey has already written key when EnsureShapedGlyph fails, so it is set back.
    // Face 2 with glyph 37 gives 0x40020025.
    if (info.codepoint != 0 && (!MakeGlyphIndexKey(face_index, info.codepoint, key) ||
                                !EnsureShapedGlyph(face_index, info.codepoint, key)))
      key = kReplacementKey;
    // HarfBuzz's y axis points up and the screen's down, hence the minus sign.
    glyph_scratch_.push_back({key, RoundPixels(pen + position.x_offset), -RoundPixels(position.y_offset), letter_index});
    pen += position.x_advance;
  }
}

}  // namespace Rml
