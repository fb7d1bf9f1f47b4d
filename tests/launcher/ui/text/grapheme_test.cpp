// Grapheme-cluster tests: marks by general category (checked against ICU over
// the whole code space), joiners and selectors, and the pair test without
// context (the full rules are checked against Unicode's test file in
// unicode_conformance_test.cpp).
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "launcher/ui/text/unicode_text.h"

namespace Rml {
namespace {

TEST(Grapheme, ExtendersAreMarksJoinersAndSelectors) {
  for (UChar32 c = 0x0300; c <= 0x10FFFF; ++c) {
    const int8_t type = u_charType(c);
    const bool mark = type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
    const bool special = c == 0x200C || c == 0x200D || c == 0x0E33 || c == 0x0EB3 || (c >= 0xFE00 && c <= 0xFE0F) ||
                         (c >= 0xE0100 && c <= 0xE01EF);
    ASSERT_EQ(IsGraphemeExtender(Character(c)), mark || special) << std::hex << uint32_t(c);
  }
  EXPECT_FALSE(IsGraphemeExtender(Character(0x00AD)));  // below U+0300 nothing extends
}

TEST(Grapheme, ClusterContinuation) {
  struct Case {
    char32_t previous, next;
    bool continues;
  };
  const Case cases[] = {
      {'e', 0x0301, true},      // combining acute
      {'a', 'b', false},
      {0x1F469, 0x200D, true},  // zero-width joiner
      {0x2764, 0xFE0F, true},   // variation selector
      {0x0E01, 0x0E33, true},   // Thai SARA AM
      {0x094D, 0x0915, true},   // Devanagari virama + KA
      {0x094D, 0x0995, true},   // the conjunct rule goes by class, not by block
      {0x09CD, 0x0995, true},   // Bengali virama + KA
      {0x0D4D, 0x0D15, true},   // Malayalam
      {0x0A4D, 0x0A15, false},  // Gurmukhi does not join
      {0x0BCD, 0x0B95, false},  // Tamil does not join
      {0x0CCD, 0x0C95, false},  // Kannada does not join
      {0x094D, 0x0966, false},  // a digit is not a letter
      {0x0915, 0x0915, false},
      {'\r', '\n', true},
      {'\n', 0x0301, false},     // nothing extends a line end
      {0x1100, 0xAC00, true},   // Hangul leading consonant + syllable
      {0x1F44D, 0x1F3FD, true}, // skin tone modifier
      {0x200D, 0x1F4BB, true},  // joiner + pictograph: taken as part of a sequence
      {0x1F1E9, 0x1F1EA, true}, // two regional indicators: taken as one flag
      {0x0600, 'a', true},      // a prepended mark
      {'a', 0x1F4BB, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ContinuesGraphemeCluster(Character(c.previous), Character(c.next)), c.continues)
        << std::hex << uint32_t(c.previous) << " " << uint32_t(c.next);
}

}  // namespace
}  // namespace Rml
