// Str8: the same memory rule as Str with 8-bit characters, narrowing from UTF-16,
// appends from its own buffer, truncate and trim.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/base/alloc.h"
#include "engine/base/str.h"
#include "tests/engine/base/str_test_support.h"

namespace OV {
namespace {

using ov_test::S8;

TEST(Str8Construct, ExactSizeAndNarrowing) {
  struct Case {
    const char* name;
    Str8 s;
    std::string expected;
  };
  // Narrowing keeps the low byte of each unit without encoding: U+0141 becomes 0x41 and U+4E2D
  // becomes 0x2D.
  const Case kCases[] = {
      {"8-bit", Str8("abc"), "abc"},
      {"UTF-16 narrowed", Str8(u"\u0141x\u00E9"), "\x41x\xE9"},  // low bytes kept
      {"Str narrowed", Str8(Str(u"\u4E2Dz")), "\x2Dz"},
      {"copy", Str8(Str8("copy")), "copy"},
      {"empty", Str8(""), ""},
      {"null", Str8(static_cast<const char*>(nullptr)), ""},
      {"empty Str", Str8(EmptyStr), ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(S8(c.s), c.expected) << c.name;
    EXPECT_EQ(c.s.capacity(), c.expected.empty() ? 0 : int(c.expected.size()) + 1) << c.name;
    // Holds for the empty cases too: they own no buffer, yet text() must still point to a readable
    // terminator.
    EXPECT_EQ(c.s.text()[c.s.length()], 0) << c.name;
  }
}

TEST(Str8Assign, ReusesTheBufferAndIgnoresItself) {
  Str8 s("abcdef");
  const char* buffer = s.data();
  s = s;
  // The operand is the string's own buffer, so freeing or clearing it before reading would lose
  // the text. Three lines on, the tail "def" moves down over the start.
  s = s.data();
  EXPECT_EQ(S8(s), "abcdef");
  s = s.data() + 3;
  EXPECT_EQ(S8(s), "def");
  EXPECT_EQ(s.data(), buffer);
  s = Str(u"xy");
  EXPECT_EQ(s.data(), buffer);
  EXPECT_EQ(S8(s), "xy");
  s = "";
  EXPECT_EQ(s.data(), buffer);
  EXPECT_EQ(s.length(), 0);
  s = u"0123456789";
  // Ten characters do not fit in the old capacity of 7, so an exact buffer of 10 + 1 replaces it.
  EXPECT_EQ(s.capacity(), 11);
  EXPECT_EQ(S8(s), "0123456789");
}

TEST(Str8Append, EveryOperandForm) {
  struct Case {
    const char* name;
    void (*append)(Str8& s);
    std::string expected;
  };
  const Case kCases[] = {
      {"8-bit", [](Str8& s) { s += "ab\xC3\xA9"; }, "ab\xC3\xA9"},
      {"Str narrowed", [](Str8& s) { s += Str(u"\u0141!"); }, "\x41!"},
      {"Str8", [](Str8& s) { s += Str8("x"); }, "x"},
      {"char", [](Str8& s) { s += '\xFF'; }, "\xFF"},
      {"bool", [](Str8& s) { s += false; s += true; }, "01"},
      {"int32", [](Str8& s) { s += int32_t(-12); }, "-12"},
      {"int64", [](Str8& s) { s += std::numeric_limits<int64_t>::min(); }, "-9223372036854775808"},
      {"empty", [](Str8& s) { s += ""; s += EmptyStr8; s += EmptyStr; }, ""},
  };
  for (const Case& c : kCases) {
    Str8 s(">");
    c.append(s);
    EXPECT_EQ(S8(s), ">" + c.expected) << c.name;
  }
}

TEST(Str8Append, ItselfAndItsOwnBuffer) {
  Str8 s("abc");
  // The capacity is 4 and the result needs 7, so the buffer moves while the operand is the string
  // itself.
  s += s;
  EXPECT_EQ(S8(s), "abcabc");

  Str8 moved("0123456789");
  ASSERT_EQ(moved.capacity(), 11);
  moved += moved.data() + 7;  // the buffer moves under the operand
  EXPECT_EQ(S8(moved), "0123456789789");

  Str8 roomy("0123456789");
  roomy.reserve(30);
  const char* buffer = roomy.data();
  // The first appended character lands on the terminator that also ends the operand. The operand's
  // length must therefore be taken before copying, or the end is never found.
  roomy += roomy.data() + 1;
  EXPECT_EQ(roomy.data(), buffer);
  EXPECT_EQ(S8(roomy), "0123456789123456789");
}

TEST(Str8Append, GrowsByTheSharedRule) {
  const int blocks = MemBlocks();
  {
    Str8 s;
    s += 'a';
    EXPECT_EQ(s.capacity(), 16);
    for (int i = 0; i < 16; ++i) s += 'b';
    // The 17th character needs 18 places. 16 grows by half to 24, which is enough.
    EXPECT_EQ(s.capacity(), 24);
  }
  // Compared after the scope has closed, so the string's destructor must have returned its block.
  EXPECT_EQ(MemBlocks(), blocks);
}

TEST(Str8Concat, SizesTheResultOnce) {
  const Str8 left("key");
  struct Case {
    const char* name;
    Str8 result;
    std::string expected;
    int capacity;
  };
  // An int32_t is sized for its widest text, the 11 characters of -2147483648, so 3 + 11 = 14
  // although "-3" takes two. An empty right side makes an exact copy.
  const Case kCases[] = {
      {"8-bit", left + "=value", "key=value", 16},
      {"int32", left + int32_t(-3), "key-3", StrConcatCapacity(14)},
      {"char is one byte, not its number", left + ',', "key,", StrConcatCapacity(4)},
      {"empty right", left + "", "key", 4},
      {"empty both", EmptyStr8 + "", "", 0},
      {"long", left + "0123456789abcdef0123", "key0123456789abcdef0123", StrConcatCapacity(23)},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(S8(c.result), c.expected) << c.name;
    EXPECT_EQ(c.result.capacity(), c.capacity) << c.name;
  }
  const Str8 chained = Str8ForConcat(left, 4);
  EXPECT_EQ(S8(chained), "key");
  // 3 + 4 = 7 units fall below the smallest concatenation capacity, which is 16.
  EXPECT_EQ(chained.capacity(), 16);
}

TEST(Str8Edit, ReserveClearDel) {
  Str8 s;
  s.reserve(10);
  EXPECT_EQ(s.capacity(), 11);
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.data()[0], 0);
  s += "abc";
  s.reserve(3);
  EXPECT_EQ(s.capacity(), 11);
  s.clear();
  EXPECT_NE(s.data(), nullptr);
  EXPECT_EQ(s.data()[0], 0);
  s.del();
  EXPECT_EQ(s.data(), nullptr);
  EXPECT_EQ(s.capacity(), 0);
}

TEST(Str8EditDeathTest, ReservingTheLargestSizeIsFatal) {
  // One more place for the terminator would overflow int32_t. The statement runs in a child
  // process, which must exit with code 255.
  EXPECT_EXIT(Str8().reserve(std::numeric_limits<int32_t>::max()), testing::ExitedWithCode(255),
              "'Str8.reserve' size too big");
}

TEST(Str8Edit, TruncateAndTrim) {
  struct TruncateCase {
    int length;
    const char* expected;
  };
  constexpr TruncateCase kTruncate[] = {{3, "abc"}, {0, ""}, {-4, ""}, {6, "abcdef"}, {99, "abcdef"}};
  for (const TruncateCase& c : kTruncate) {
    Str8 s("abcdef");
    // Truncating can shorten but not lengthen: -4 acts as 0, and 99 leaves the six characters
    // alone.
    EXPECT_EQ(S8(s.truncate(c.length)), c.expected) << c.length;
  }

  struct TrimCase {
    const char* text;
    const char* expected;
  };
  constexpr TrimCase kTrim[] = {
      {" \tinner text\r\n", "inner text"},
      {"none", "none"},
      {"  \t\r\n ", ""},
      {"a", "a"},
      {"\xA0x\xA0", "\xA0x\xA0"},  // only tab, line feed, carriage return and space are white
      {"", ""},
  };
  for (const TrimCase& c : kTrim) {
    Str8 s(c.text);
    EXPECT_EQ(S8(s.trim()), c.expected) << '"' << c.text << '"';
    // An empty source text owns no buffer, so there may be no terminator to look at.
    if (s.data()) {
      EXPECT_EQ(s.data()[s.length()], 0);
    }
  }
}

}  // namespace
}  // namespace OV
