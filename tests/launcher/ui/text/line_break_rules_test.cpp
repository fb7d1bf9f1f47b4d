// The CJK line-break rule, dictionary scripts and the word-break hook.
#include <gtest/gtest.h>

#include "launcher/ui/text/unicode_text.h"

namespace Rml {
namespace {

TEST(LineBreakRules, CjkBreaksFollowTheRuleOrder) {
  struct Case {
    char32_t previous, next;
    bool breaks;
  };
  const Case cases[] = {
      {0x4E00, 0x4E8C, true},   // two ideographs
      {0x4E00, 0x3002, false},  // before the ideographic full stop
      {0x4E00, 0x3063, false},  // before a small kana
      {0x300C, 0x4E00, false},  // after an opening bracket
      {0x4E00, 0x31F5, false},  // before a small katakana extension
      {'a', 'b', false},        // neither is CJK
      {'a', 0x4E00, true},      // Latin then an ideograph
      {0x4E00, ' ', false},     // a space decides elsewhere
      {0, 0x4E00, false},
      {0x4E00, ')', false},     // ASCII closing bracket
      {'(', 0x4E00, false},     // ASCII opening bracket
      {0x20000, 0x20001, true}, // supplementary ideographs
      {0x3042, 0x30FC, false},  // before the prolonged sound mark
      {0xFF5F, 0x4E00, false},  // after the fullwidth white parenthesis
  };
  for (const Case& c : cases)
    EXPECT_EQ(CanBreakCjk(Character(c.previous), Character(c.next)), c.breaks)
        << std::hex << uint32_t(c.previous) << " " << uint32_t(c.next);
}

TEST(LineBreakRules, DictionaryScriptsAreThaiLaoMyanmarKhmer) {
  struct Case {
    char32_t c;
    bool needs;
  };
  const Case cases[] = {
      {0x0E01, true},  {0x0E81, true},  {0x0EFF, true},  {0x1000, true}, {0x109F, true}, {0x1780, true},
      {0x19E0, true},  {0xA9E0, true},  {0xAA7F, true},  {0x0DFF, false}, {0x0F00, false}, {0x10A0, false},
      {'a', false},    {0x4E00, false}, {0x0627, false},
  };
  for (const Case& c : cases) EXPECT_EQ(NeedsWordBreakDictionary(Character(c.c)), c.needs) << std::hex << uint32_t(c.c);
}

void AppendOne(const char*, const char*, Vector<int32_t>& offsets) { offsets.push_back(1); }

TEST(LineBreakRules, WordBreakHookIsStoredAndRemoved) {
  EXPECT_EQ(GetWordBreakCallback(), nullptr);
  SetWordBreakCallback(AppendOne);
  EXPECT_EQ(GetWordBreakCallback(), &AppendOne);
  SetWordBreakCallback(nullptr);
  EXPECT_EQ(GetWordBreakCallback(), nullptr);
}

}  // namespace
}  // namespace Rml
