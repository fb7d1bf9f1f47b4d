// The CJK line-break rule, the scripts that need dictionary segmentation and
// the process-wide word-break hook that supplies it.
#include <algorithm>
#include <array>

#include "launcher/ui/text/unicode_tables.h"
#include "launcher/ui/text/unicode_text.h"

namespace Rml {
namespace {

struct Range {
  char32_t first, last;
};

constexpr std::array CjkRanges = {
    Range{0x2E80, 0x2FDF}, Range{0x3000, 0x30FF}, Range{0x3100, 0x312F}, Range{0x31F0, 0x31FF},
    Range{0x3400, 0x4DBF}, Range{0x4E00, 0x9FFF}, Range{0xF900, 0xFAFF}, Range{0xFE30, 0xFE4F},
    Range{0xFF00, 0xFF60}, Range{0x20000, 0x3FFFF},
};

// Closing brackets and quotes, CJK and ASCII punctuation, iteration marks, the
// prolonged sound mark, small kana, dashes and ellipses.
constexpr std::array<char32_t, 76> NoBreakBefore = {
    0x3001, 0x3002, 0xFF0C, 0xFF0E, 0x30FB, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF01, 0x309B, 0x309C, 0x30FD,
    0x30FE, 0x309D, 0x309E, 0x3005, 0x30FC, 0xFF09, 0xFF3D, 0xFF5D, 0x300D, 0x300F, 0x3011, 0x3015,
    0x3009, 0x300B, 0x3019, 0x3017, 0x301F, 0x2019, 0x201D, 0xFF60, 0x00BB, 0x3041, 0x3043, 0x3045,
    0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x3095, 0x3096, 0x30A1, 0x30A3, 0x30A5,
    0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x2010, 0x301C, 0xFF5E,
    0x2026, 0x2025, 0x203C, 0x2047, 0x2048, 0x2049, 0x0029, 0x005D, 0x007D, 0x002C, 0x002E, 0x003A,
    0x003B, 0x003F, 0x0021, 0x0025,
};

// Opening brackets and quotes.
constexpr std::array<char32_t, 19> NoBreakAfter = {
    0x0028, 0x005B, 0x007B, 0x00AB, 0x2018, 0x201C, 0x3008, 0x300A, 0x300C, 0x300E,
    0x3010, 0x3014, 0x3016, 0x3018, 0x301D, 0xFF08, 0xFF3B, 0xFF5B, 0xFF5F,
};

constexpr std::array DictionaryRanges = {
    Range{0x0E00, 0x0EFF},  // Thai and Lao
    Range{0x1000, 0x109F},  // Myanmar
    Range{0x1780, 0x17FF},  // Khmer
    Range{0x19E0, 0x19FF},  // Khmer symbols
    Range{0xA9E0, 0xA9FF},  // Myanmar extended-B
    Range{0xAA60, 0xAA7F},  // Myanmar extended-A
};

template <size_t N>
bool InRanges(const std::array<Range, N>& ranges, char32_t c) {
  return std::any_of(ranges.begin(), ranges.end(), [c](Range r) { return c >= r.first && c <= r.last; });
}

template <size_t N>
bool InSet(const std::array<char32_t, N>& set, char32_t c) {
  return std::find(set.begin(), set.end(), c) != set.end();
}

WordBreakCallback wordBreakCallback = nullptr;

// Combining marks (U+3099 after kana, the tone marks U+302A-U+302F), spacing
// marks, joiners and variation selectors belong to the character before them.
bool ContinuesCharacter(char32_t c) {
  using enum UnicodeTables::GraphemeBreak;
  const UnicodeTables::GraphemeBreak gcb = UnicodeTables::GraphemePropertiesOf(c).gcb;
  return gcb == Extend || gcb == ZWJ || gcb == SpacingMark;
}

constexpr char32_t IdeographicSpace = 0x3000;

}  // namespace

bool CanBreakCjk(Character previous, Character next) {
  const char32_t p = char32_t(previous), n = char32_t(next);
  if (!InRanges(CjkRanges, p) && !InRanges(CjkRanges, n)) return false;
  if (ContinuesCharacter(n)) return false;
  if (n == IdeographicSpace) return false;  // a space ends the line it follows
  if (n >= 0x31F0 && n <= 0x31FF) return false;  // small katakana
  if (p == 0 || p == 0x20 || n == 0 || n == 0x20) return false;
  if (InSet(NoBreakBefore, n)) return false;
  if (InSet(NoBreakAfter, p)) return false;
  return true;
}

bool NeedsWordBreakDictionary(Character c) { return InRanges(DictionaryRanges, char32_t(c)); }

void SetWordBreakCallback(WordBreakCallback callback) { wordBreakCallback = callback; }
WordBreakCallback GetWordBreakCallback() { return wordBreakCallback; }

}  // namespace Rml
