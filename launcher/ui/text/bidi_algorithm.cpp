// FriBidi behind the paragraph and line calls of the text pipeline.
//   Character classes come from the build's Unicode 16.0 tables, not from
//   FriBidi's own older data: FriBidi resolves the types it is handed.
//   Create decodes the UTF-8 text once (code points, byte offsets, classes);
//   CreateParagraph resolves one paragraph's levels; CreateLineRuns applies the
//   line rule for trailing white space and orders the level runs visually.
#include "launcher/ui/text/bidi_algorithm.h"

#include <fribidi.h>

#include <algorithm>
#include <iterator>
#include <limits>

#include "launcher/ui/text/unicode_tables.h"
#include "rml/string_utilities.h"

namespace Rml::Bidi {

struct BidiAlgorithm::Text {
  size_t length = 0;
  Vector<FriBidiChar> codepoints;
  Vector<size_t> offsets;  // byte offset of each code point
  Vector<FriBidiCharType> types;
};

namespace {

size_t SequenceLength(const char* p, const char* end, Character c) {
  const auto lead = static_cast<unsigned char>(*p);
  if (c == Character::Null && lead != 0) return 1;  // malformed: one byte of nothing
  size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min<size_t>(n, size_t(end - p));
}

// FriBidi's type for each class, in the order of BidiType.
constexpr FriBidiCharType FriBidiTypes[] = {
    FRIBIDI_TYPE_LTR, FRIBIDI_TYPE_RTL, FRIBIDI_TYPE_AL,  FRIBIDI_TYPE_EN,  FRIBIDI_TYPE_ES,  FRIBIDI_TYPE_ET,
    FRIBIDI_TYPE_AN,  FRIBIDI_TYPE_CS,  FRIBIDI_TYPE_NSM, FRIBIDI_TYPE_BN,  FRIBIDI_TYPE_BS,  FRIBIDI_TYPE_SS,
    FRIBIDI_TYPE_WS,  FRIBIDI_TYPE_ON,  FRIBIDI_TYPE_LRE, FRIBIDI_TYPE_RLE, FRIBIDI_TYPE_LRO, FRIBIDI_TYPE_RLO,
    FRIBIDI_TYPE_PDF, FRIBIDI_TYPE_LRI, FRIBIDI_TYPE_RLI, FRIBIDI_TYPE_FSI, FRIBIDI_TYPE_PDI,
};
static_assert(std::size(FriBidiTypes) == size_t(BidiType::PDI) + 1, "one FriBidi type per class");

FriBidiCharType ToFriBidi(BidiType type) { return FriBidiTypes[size_t(type)]; }

}  // namespace

BidiType CodepointGetBidiType(Character c) { return UnicodeTables::BidiClassOf(char32_t(c)); }

BidiAlgorithm::~BidiAlgorithm() = default;
BidiParagraph::~BidiParagraph() = default;

std::unique_ptr<BidiAlgorithm> BidiAlgorithm::Create(const char* text, size_t length) {
  if (length > size_t(std::numeric_limits<FriBidiStrIndex>::max())) return nullptr;
  std::unique_ptr<BidiAlgorithm> algorithm(new BidiAlgorithm);
  auto t = std::make_unique<Text>();
  t->length = length;
  const char* end = text + length;
  for (const char* p = text; p < end;) {
    const Character c = StringUtilities::ToCharacter(p, end);
    t->codepoints.push_back(FriBidiChar(c));
    t->offsets.push_back(size_t(p - text));
    t->types.push_back(ToFriBidi(CodepointGetBidiType(c)));
    p += SequenceLength(p, end, c);
  }
  algorithm->text_ = std::move(t);
  return algorithm;
}

std::unique_ptr<BidiParagraph> BidiAlgorithm::CreateParagraph(size_t offset, size_t length,
                                                              uint8_t baseLevel) const {
  const Text& t = *text_;
  const size_t limit = std::min(t.length, offset + length);
  auto first = size_t(std::lower_bound(t.offsets.begin(), t.offsets.end(), offset) - t.offsets.begin());
  if (first >= t.offsets.size() || t.offsets[first] >= limit) return nullptr;

  // The paragraph ends after its separator; CR LF counts as one.
  size_t last = first;
  while (last < t.offsets.size() && t.offsets[last] < limit) {
    const bool separator = t.types[last] == FRIBIDI_TYPE_BS;
    const bool crlf = separator && t.codepoints[last] == '\r' && last + 1 < t.offsets.size() &&
                      t.offsets[last + 1] < limit && t.codepoints[last + 1] == '\n';
    last += crlf ? 2 : 1;
    if (separator) break;
  }
  const size_t count = last - first;
  const size_t endByte = last < t.offsets.size() ? t.offsets[last] : t.length;

  Vector<FriBidiBracketType> brackets(count);
  fribidi_get_bracket_types(t.codepoints.data() + first, FriBidiStrIndex(count), t.types.data() + first,
                            brackets.data());
  FriBidiParType direction = baseLevel == 0   ? FRIBIDI_PAR_LTR
                             : baseLevel == 1 ? FRIBIDI_PAR_RTL
                                              : FRIBIDI_PAR_ON;
  std::unique_ptr<BidiParagraph> paragraph(new BidiParagraph);
  paragraph->levels_.resize(count);
  if (!fribidi_get_par_embedding_levels_ex(t.types.data() + first, brackets.data(), FriBidiStrIndex(count),
                                           &direction, paragraph->levels_.data()))
    return nullptr;
  paragraph->text_ = &t;
  paragraph->offset_ = t.offsets[first];
  paragraph->length_ = endByte - paragraph->offset_;
  paragraph->first_ = first;
  paragraph->count_ = count;
  paragraph->baseLevel_ = FRIBIDI_IS_RTL(direction) ? 1 : 0;
  return paragraph;
}

Vector<BidiRun> BidiParagraph::CreateLineRuns() const {
  Vector<FriBidiLevel> levels(levels_.begin(), levels_.end());
  const FriBidiParType direction = baseLevel_ ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  // Trailing white space goes back to the paragraph level; on failure the
  // resolved levels stand.
  if (!fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, text_->types.data() + first_, FriBidiStrIndex(count_), 0,
                            direction, levels.data(), nullptr, nullptr))
    levels.assign(levels_.begin(), levels_.end());

  // Level runs in logical order, then reversed level by level (highest first).
  Vector<BidiRun> runs;
  auto byteAt = [&](size_t i) { return i < count_ ? text_->offsets[first_ + i] : offset_ + length_; };
  for (size_t i = 0; i < count_;) {
    size_t j = i + 1;
    while (j < count_ && levels[j] == levels[i]) ++j;
    runs.push_back({int32_t(byteAt(i)), int32_t(byteAt(j)), uint8_t(levels[i])});
    i = j;
  }
  uint8_t highest = 0, lowestOdd = 0xFF;
  for (const BidiRun& run : runs) {
    highest = std::max(highest, run.level);
    if (run.level & 1) lowestOdd = std::min(lowestOdd, run.level);
  }
  for (int level = highest; level >= int(lowestOdd); --level) {
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < runs.size() && runs[j].level >= level) ++j;
      std::reverse(runs.begin() + ptrdiff_t(i), runs.begin() + ptrdiff_t(j));
      i = j;
    }
  }
  return runs;
}

}  // namespace Rml::Bidi
