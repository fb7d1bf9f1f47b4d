// Grapheme clusters: the extended grapheme cluster rules of Unicode 16.0 over
// the generated tables, as a breaker fed one code point after the other, the
// boundaries of a text, and the pair test the document library's text input
// calls (which sees two code points and no context). Also the extender test of
// the font engine's face runs: marks by HarfBuzz's general category, joiners
// and selectors.
#include <hb.h>

#include "launcher/ui/text/unicode_tables.h"
#include "launcher/ui/text/unicode_text.h"
#include "rml/string_utilities.h"

namespace Rml {
namespace {

using UnicodeTables::GraphemeBreak;
using UnicodeTables::GraphemeProperties;
using UnicodeTables::IndicConjunctBreak;
using enum UnicodeTables::GraphemeBreak;

hb_unicode_general_category_t Category(char32_t c) {
  return hb_unicode_general_category(hb_unicode_funcs_get_default(), hb_codepoint_t(c));
}

bool IsControl(GraphemeBreak b) { return b == Control || b == CR || b == LF; }

// What the rules decide from the two code points alone, or which context the
// rule that applies needs.
enum class PairRule { Break, Join, Conjunct, Emoji, Flag };

PairRule DecidePair(const GraphemeProperties& p, const GraphemeProperties& n) {
  using enum IndicConjunctBreak;
  if (p.gcb == CR && n.gcb == LF) return PairRule::Join;                      // GB3
  if (IsControl(p.gcb) || IsControl(n.gcb)) return PairRule::Break;           // GB4, GB5
  if (p.gcb == L && (n.gcb == L || n.gcb == V || n.gcb == LV || n.gcb == LVT)) return PairRule::Join;  // GB6
  if ((p.gcb == LV || p.gcb == V) && (n.gcb == V || n.gcb == T)) return PairRule::Join;             // GB7
  if ((p.gcb == LVT || p.gcb == T) && n.gcb == T) return PairRule::Join;                            // GB8
  if (n.gcb == Extend || n.gcb == ZWJ || n.gcb == SpacingMark) return PairRule::Join;               // GB9, GB9a
  if (p.gcb == Prepend) return PairRule::Join;                                                      // GB9b
  if ((p.incb == InCBLinker || p.incb == InCBExtend) && n.incb == InCBConsonant) return PairRule::Conjunct;  // GB9c
  if (p.gcb == ZWJ && n.pictographic) return PairRule::Emoji;                                       // GB11
  if (p.gcb == RegionalIndicator && n.gcb == RegionalIndicator) return PairRule::Flag;             // GB12, GB13
  return PairRule::Break;                                                                           // GB999
}

}  // namespace

// --- Breaker ---

bool GraphemeBreaker::BreakBefore(Character next) {
  using enum IndicConjunctBreak;
  const GraphemeProperties n = UnicodeTables::GraphemePropertiesOf(char32_t(next));
  bool breaks = true;  // GB1: the start of the text
  if (started_) {
    switch (DecidePair(previous_, n)) {
      case PairRule::Break: breaks = true; break;
      case PairRule::Join: breaks = false; break;
      case PairRule::Conjunct: breaks = conjunct_ != Conjunct::Linked; break;
      case PairRule::Emoji: breaks = emoji_ != Emoji::Joined; break;
      case PairRule::Flag: breaks = regionalIndicators_ % 2 == 0; break;
    }
  }
  started_ = true;
  previous_ = n;
  regionalIndicators_ = n.gcb == RegionalIndicator ? regionalIndicators_ + 1 : 0;
  // GB11's context: Extended_Pictographic Extend* ZWJ.
  if (n.pictographic) emoji_ = Emoji::Pictograph;
  else if (n.gcb == ZWJ && emoji_ == Emoji::Pictograph) emoji_ = Emoji::Joined;
  else if (n.gcb != Extend || emoji_ != Emoji::Pictograph) emoji_ = Emoji::None;
  // GB9c's: Consonant [Extend Linker]* Linker [Extend Linker]*.
  if (n.incb == InCBConsonant) conjunct_ = Conjunct::Consonant;
  else if (n.incb == InCBLinker && conjunct_ != Conjunct::None) conjunct_ = Conjunct::Linked;
  else if (n.incb != InCBExtend) conjunct_ = Conjunct::None;
  return breaks;
}

void GraphemeClusterBoundaries(const char* first, const char* last, Vector<int32_t>& offsets) {
  offsets.clear();
  if (!first || last <= first) {
    offsets.push_back(0);
    return;
  }
  GraphemeBreaker breaker;
  for (const char* p = first; p < last;) {
    const Character c = StringUtilities::ToCharacter(p, last);
    if (breaker.BreakBefore(c)) offsets.push_back(int32_t(p - first));
    ++p;
    while (p < last && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
  }
  offsets.push_back(int32_t(last - first));
}

// --- Pair test and extenders ---

bool ContinuesGraphemeCluster(Character previous, Character next) {
  // Without the text before the pair, the rules that need it are taken as met
  // where the pair itself points that way (a virama or joiner before a
  // consonant, a joiner before a pictograph, two regional indicators): joining one flag or
  // emoji sequence too many is better than cutting one apart.
  const GraphemeProperties p = UnicodeTables::GraphemePropertiesOf(char32_t(previous));
  switch (DecidePair(p, UnicodeTables::GraphemePropertiesOf(char32_t(next)))) {
    case PairRule::Break: return false;
    case PairRule::Conjunct: return p.incb == IndicConjunctBreak::InCBLinker || p.gcb == ZWJ;
    default: return true;
  }
}

bool IsGraphemeExtender(Character c) {
  const char32_t cp = char32_t(c);
  if (cp < 0x0300) return false;
  if (cp == 0x200C || cp == 0x200D || cp == 0x0E33 || cp == 0x0EB3) return true;
  if ((cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF)) return true;
  const hb_unicode_general_category_t cat = Category(cp);
  return cat == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK || cat == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
         cat == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK;
}

}  // namespace Rml
