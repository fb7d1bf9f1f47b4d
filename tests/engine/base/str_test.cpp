// Str: the memory rule (exact construction, growth, concatenation sizing), appends
// from every operand including its own buffer, editing, and the conversions.
#include "engine/base/str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "engine/base/alloc.h"
#include "tests/engine/base/str_test_support.h"

namespace OV {
namespace {

using ov_test::S8;
using ov_test::U;

// --- Construction and the empty string ---

TEST(StrEmpty, OwnsNothingUntilWritten) {
  const int blocks = MemBlocks();
  Str s;
  EXPECT_EQ(s.data(), nullptr);
  EXPECT_EQ(s.capacity(), 0);
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s[0], 0);
  // Indexing with no buffer must yield 0 rather than read memory, even at a negative index.
  EXPECT_EQ(s[-1], 0);
  EXPECT_EQ(s.text()[0], 0);
  s += "";
  s += static_cast<const char*>(nullptr);
  s += static_cast<const char16_t*>(nullptr);
  s += u"";
  s += EmptyStr;
  s += EmptyStr8;
  s = "";
  s = static_cast<const char16_t*>(nullptr);
  EXPECT_EQ(s.data(), nullptr);
  // Appending or assigning empty and null operands must not allocate, so the block count is the
  // same as before s existed.
  EXPECT_EQ(MemBlocks(), blocks);
  EXPECT_EQ(EmptyStr.data(), nullptr);
  EXPECT_EQ(EmptyStr8.data(), nullptr);
}

TEST(StrConstruct, AllocatesExactlyTheLength) {
  Str8 bytes("xyz");
  Str grown;
  for (int i = 0; i < 5; ++i) grown += 'a';  // capacity 16 after growth
  struct Case {
    const char* name;
    Str s;
    std::u16string expected;
  };
  const Case kCases[] = {
      {"8-bit", Str("abc"), u"abc"},
      {"UTF-16", Str(u"abcd"), u"abcd"},
      {"Str8", Str(bytes), u"xyz"},
      {"copy of a grown string", Str(grown), u"aaaaa"},
      {"empty 8-bit", Str(""), u""},
      {"null UTF-16", Str(static_cast<const char16_t*>(nullptr)), u""},
      {"empty Str8", Str(EmptyStr8), u""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(U(c.s), c.expected) << c.name;
    // A copy is sized by its length, not by the capacity of its source: the grown string holds 16
    // places, its copy 6.
    EXPECT_EQ(c.s.capacity(), c.expected.empty() ? 0 : int(c.expected.size()) + 1) << c.name;
    EXPECT_EQ(c.s.data() == nullptr, c.expected.empty()) << c.name;
  }
  EXPECT_EQ(grown.capacity(), 16);
}

TEST(StrConstruct, BytesWidenWithoutDecoding) {
  EXPECT_EQ(U(Str("\xE9")), std::u16string(1, char16_t(0xE9)));
  // These two bytes are one character in UTF-8. They become two units because widening does not
  // decode.
  EXPECT_EQ(U(Str("\xC3\xA9")), (std::u16string{char16_t(0xC3), char16_t(0xA9)}));
  Str s;
  s += '\xFF';  // zero-extended, not sign-extended
  EXPECT_EQ(s[0], char16_t(0xFF));
}

TEST(StrConstruct, MoveLeavesTheSourceEmpty) {
  Str a("hello");
  const char16_t* buffer = a.data();
  Str b(static_cast<Str&&>(a));
  // The buffer itself changes hands, so the pointer is the same and no text is copied. The source
  // is left with no buffer, but it is still a valid empty string.
  EXPECT_EQ(b.data(), buffer);
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.length(), 0);
  Str c("x");
  c = static_cast<Str&&>(b);
  EXPECT_EQ(U(c), u"hello");
  EXPECT_EQ(b.data(), nullptr);
}

// --- Assignment ---

TEST(StrAssign, ReusesOrReplacesTheBuffer) {
  Str s("abcdef");
  const char16_t* buffer = s.data();
  s = "xy";  // shorter: same buffer
  // "abcdef" took exactly 7 places, and the two new characters fit in them.
  EXPECT_EQ(s.data(), buffer);
  EXPECT_EQ(s.capacity(), 7);
  EXPECT_EQ(U(s), u"xy");
  s = u"";  // empty: kept, like clear
  EXPECT_EQ(s.data(), buffer);
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.data()[0], 0);
  s = "0123456789";  // longer: an exact new buffer
  EXPECT_EQ(s.capacity(), 11);
  EXPECT_EQ(U(s), u"0123456789");
  s = Str8("abcdef");  // length 6 < capacity 11
  EXPECT_EQ(s.capacity(), 11);
  EXPECT_EQ(U(s), u"abcdef");
}

TEST(StrAssign, FromItselfAndItsOwnBuffer) {
  Str s("abcdef");
  const char16_t* buffer = s.data();
  s = s;
  EXPECT_EQ(U(s), u"abcdef");
  // Source and destination are the same memory, so the buffer must not be released or emptied
  // before the text has been read.
  s = s.data();
  EXPECT_EQ(U(s), u"abcdef");
  EXPECT_EQ(s.data(), buffer);
  s = s.data() + 2;  // the tail moves down over itself
  EXPECT_EQ(U(s), u"cdef");
  EXPECT_EQ(s.data(), buffer);
}

// --- Growth ---

TEST(StrGrowthRule, CapacityTable) {
  struct Case {
    // Capacity includes the terminator, length does not; room is therefore needed for length +
    // added + 1 units.
    int32_t capacity, length;
    int64_t added;
    int32_t expected;
  };
  constexpr Case kCases[] = {
      {0, 0, 1, 16},
      {0, 0, 40, 41},
      {100, 99, 2, 150},
      {100, 50, 10, 100},  // fits: no change
      {100, 98, 1, 100},
      {16, 15, 100, 116},
      {2000000000, 1999999999, 1, StrMaxCapacity},  // 1.5 times is capped
      {0, 2147483639, 7, StrMaxCapacity},         // the longest string fits
  };
  // If the room needed fits, the capacity stays. Otherwise the result is the largest of 16, one
  // and a half times the old capacity, and the need itself. From 100, a need of 102 gives 150;
  // from 16, a need of 116 is beyond 24 and gives 116.
  for (const Case& c : kCases)
    EXPECT_EQ(StrGrowth(c.capacity, c.length, c.added), c.expected) << c.capacity << ' ' << c.length << ' ' << c.added;
}

TEST(StrGrowthRule, AppendsFollowIt) {
  Str s;
  s += 'a';
  EXPECT_EQ(s.capacity(), 16);
  Str t;
  t.reserve(99);
  // Fills the 100 places exactly, 99 units and the terminator, so that the next append has to
  // grow.
  for (int i = 0; i < 99; ++i) t += u'x';
  EXPECT_EQ(t.capacity(), 100);
  t += u"yy";
  EXPECT_EQ(t.capacity(), 150);
  EXPECT_EQ(t.length(), 101);
  EXPECT_EQ(t[100], u'y');
}

TEST(StrGrowthRuleDeathTest, GrowingPastTheLongestStringIsFatal) {
  // The need is 2147483640 + 7 + 1 = 2147483648, one more than int32_t can hold.
  EXPECT_EXIT(StrGrowth(16, 2147483640, 7), testing::ExitedWithCode(255), "Str size too big");
  // The added length has to stay 64-bit up to the check: cut to 32 bits, 2^40 would be 0 and seem
  // to fit.
  EXPECT_EXIT(StrGrowth(16, 10, int64_t(1) << 40), testing::ExitedWithCode(255), "Str size too big");
}

// --- Appending ---

TEST(StrAppend, EveryOperandForm) {
  Str8 bytes("b8");
  struct Case {
    const char* name;
    // The Str8 operand comes in as a parameter because a lambda with a capture could not convert
    // to this function pointer.
    void (*append)(Str& s, const Str8& bytes);
    std::u16string expected;
  };
  // Small integers print as numbers, so uint8_t(200) adds "200" and not one character, while char
  // and char16_t add one unit. A float gets three decimals and a double nine.
  const Case kCases[] = {
      {"8-bit", [](Str& s, const Str8&) { s += "x\xE9"; }, u"x\u00E9"},
      {"UTF-16", [](Str& s, const Str8&) { s += u"\u0141\xD83D"; }, u"\u0141\xD83D"},  // lone surrogate kept
      {"Str", [](Str& s, const Str8&) { s += Str(u"\u4E2D"); }, u"\u4E2D"},
      {"Str8", [](Str& s, const Str8& b) { s += b; }, u"b8"},
      {"char", [](Str& s, const Str8&) { s += 'c'; }, u"c"},
      {"char16_t", [](Str& s, const Str8&) { s += u'\u3000'; }, u"\u3000"},
      {"bool", [](Str& s, const Str8&) { s += true; s += false; }, u"10"},
      {"int32", [](Str& s, const Str8&) { s += std::numeric_limits<int32_t>::min(); }, u"-2147483648"},
      {"int64", [](Str& s, const Str8&) { s += int64_t(-1234567890123); }, u"-1234567890123"},
      {"uint8", [](Str& s, const Str8&) { s += uint8_t(200); }, u"200"},
      {"uint32", [](Str& s, const Str8&) { s += uint32_t(4294967295u); }, u"4294967295"},
      {"uint64", [](Str& s, const Str8&) { s += std::numeric_limits<uint64_t>::max(); }, u"18446744073709551615"},
      {"float", [](Str& s, const Str8&) { s += 1.5f; }, u"1.500"},
      {"double", [](Str& s, const Str8&) { s += 0.1; }, u"0.100000000"},
      {"negative double", [](Str& s, const Str8&) { s += -2.0; }, u"-2.000000000"},
  };
  for (const Case& c : kCases) {
    Str s("<");
    c.append(s, bytes);
    EXPECT_EQ(U(s), u"<" + c.expected) << c.name;
    EXPECT_EQ(s[s.length()], 0) << c.name;
    // Indexing gives 0 even without a buffer, so the stored terminator is checked through data()
    // as well.
    EXPECT_EQ(s.data()[s.length()], 0) << c.name;
  }
}

TEST(StrAppend, ItselfDoublesItsText) {
  Str s("abc");  // exact capacity, so the append must move the buffer
  s += s;
  EXPECT_EQ(U(s), u"abcabc");
  // The first append left 16 places and this one needs 13, so the buffer stays. It covers the
  // other case, where the copy overwrites the terminator that ended the operand.
  s += s;
  EXPECT_EQ(U(s), u"abcabcabcabc");
}

TEST(StrAppend, PointerIntoItsOwnBufferWhenTheBufferMoves) {
  Str s("0123456789");
  ASSERT_EQ(s.capacity(), 11);
  s += s.data() + 6;  // growth frees the buffer the operand points into
  EXPECT_EQ(U(s), u"01234567896789");
  // 14 units and a terminator need 15 places, and the growth rule raises that to at least 16.
  EXPECT_GE(s.capacity(), 16);
}

TEST(StrAppend, PointerIntoItsOwnBufferWithRoomToSpare) {
  Str s("0123456789");
  s.reserve(40);
  const char16_t* buffer = s.data();
  // With room to spare, the operand and the destination share a buffer, and the first unit written
  // replaces the operand's terminator. The length has to be known before the copy begins.
  s += s.data() + 2;
  EXPECT_EQ(s.data(), buffer);
  EXPECT_EQ(U(s), u"012345678923456789");
}

// --- Concatenation ---

TEST(StrConcat, SizesTheResultOnce) {
  Str three("abc");
  const Str with_int = three + int32_t(5);
  EXPECT_EQ(U(with_int), u"abc5");
  EXPECT_EQ(with_int.capacity(), 22);  // n = 3 + 11: 14 + 7 + 1

  struct Case {
    const char* name;
    Str result;
    std::u16string expected;
    int capacity;
  };
  // Numbers are sized by the widest text of their type, not by their value: 20 characters for
  // int64_t and 10 for uint32_t, hence 3 + 20 and 3 + 10. In the Str row, n is 3 + 16 = 19 and its
  // half is rounded up to 10.
  const Case kCases[] = {
      {"8-bit", three + "de", u"abcde", StrConcatCapacity(5)},
      {"UTF-16", three + u"\u0100", u"abc\u0100", 16},
      {"Str", three + Str("0123456789012345"), u"abc0123456789012345", 19 + 10 + 1},
      {"Str8 right", three + Str8("z"), u"abcz", 16},
      {"Str8 left", Str8("\xE9") + three, u"\u00E9abc", 16},
      {"char", three + 'x', u"abcx", 16},
      {"char16_t", three + u'x', u"abcx", 16},  // one unit, not the number 120
      {"wide char16_t", three + u'\u3000', u"abc\u3000", 16},
      {"int64", three + int64_t(-9), u"abc-9", StrConcatCapacity(23)},
      {"uint32", three + uint32_t(7), u"abc7", StrConcatCapacity(13)},
      {"empty 8-bit right", three + "", u"abc", 4},  // an exact copy
      {"empty UTF-16 right", three + u"", u"abc", 4},
      {"empty both", EmptyStr + "", u"", 0},
      {"chain", EmptyStr + "Can't load " + three, u"Can't load abc", StrConcatCapacity(14)},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(U(c.result), c.expected) << c.name;
    EXPECT_EQ(c.result.capacity(), c.capacity) << c.name;
  }
  // Building a result must leave the left operand as it was.
  EXPECT_EQ(U(three), u"abc");
}

TEST(StrConcat, CapacityTable) {
  struct Case {
    int64_t n;
    int32_t expected;
  };
  // The rule is n plus half of n, rounded up, plus 1, but at least 16 and 0 for an empty result.
  // 10 gives 10 + 5 + 1 = 16 and 100 gives 151. A size past the limit is capped here, not fatal.
  constexpr Case kCases[] = {
      {0, 0}, {1, 16}, {10, 16}, {14, 22}, {100, 151}, {int64_t(1) << 31, StrMaxCapacity},
  };
  for (const Case& c : kCases) EXPECT_EQ(StrConcatCapacity(c.n), c.expected) << c.n;
}

TEST(StrConcat, ForConcatCopiesTheLeftWithRoom) {
  Str left("x");
  Str r = StrForConcat(left, 24);
  EXPECT_EQ(U(r), u"x");
  // 1 + 24 = 25 units, so the capacity is 25 + 13 + 1 = 39, and the 24 appended units fit.
  EXPECT_EQ(r.capacity(), StrConcatCapacity(25));
  const char16_t* buffer = r.data();
  r += u"123456789012345678901234";
  EXPECT_EQ(r.data(), buffer);  // the announced units never reallocate
}

// --- Editing ---

TEST(StrEdit, ReserveIsExactAndNeverShrinks) {
  Str s;
  s.reserve(10);
  EXPECT_EQ(s.capacity(), 11);
  EXPECT_EQ(s.length(), 0);
  // Reserving on an empty string must also write a terminator, because data() is no longer null.
  EXPECT_EQ(s.data()[0], 0);
  s += "hello";
  s.reserve(5);
  EXPECT_EQ(s.capacity(), 11);
  s.reserve(20);
  EXPECT_EQ(s.capacity(), 21);
  EXPECT_EQ(U(s), u"hello");
  s.reserve(0);
  // Zero and negative requests leave the string alone.
  s.reserve(-5);
  EXPECT_EQ(s.capacity(), 21);
}

TEST(StrEditDeathTest, ReservingTheLargestSizeIsFatal) {
  // The terminator would take the capacity one past the int32_t maximum.
  EXPECT_EXIT(Str().reserve(std::numeric_limits<int32_t>::max()), testing::ExitedWithCode(255),
              "'Str.reserve' size too big");
}

TEST(StrEdit, ClearKeepsTheBufferAndDelFreesIt) {
  const int blocks = MemBlocks();
  Str s("abc");
  const char16_t* buffer = s.data();
  s.clear();
  EXPECT_EQ(s.data(), buffer);
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.data()[0], 0);
  s.del();
  EXPECT_EQ(s.data(), nullptr);
  EXPECT_EQ(s.capacity(), 0);
  // The count was taken before s was built, so equality shows that del returned the block without
  // waiting for the destructor.
  EXPECT_EQ(MemBlocks(), blocks);
  s.clear();  // on no buffer
  EXPECT_EQ(s.data(), nullptr);
}

TEST(StrEdit, RemoveLastAndRemove) {
  struct Case {
    const char16_t* text;
    int index, count;  // index < -100: removeLast(count)
    const char16_t* expected;
  };
  // Marks the removeLast rows. It lies far from the indices used for remove, the lowest of which
  // is -6.
  constexpr int kLast = -1000;
  // A range that starts below 0 loses the part before the text: index -2 with count 5 covers -2 to
  // 2, so a, b and c go. With -6 the range ends at -2 and nothing goes. The extreme values catch
  // an index + count that would overflow int.
  constexpr Case kCases[] = {
      {u"abcdef", kLast, 2, u"abcd"},
      {u"abcdef", kLast, 10, u""},
      {u"abcdef", kLast, 0, u"abcdef"},
      {u"abcdef", kLast, -3, u"abcdef"},
      {u"abcdef", 1, 2, u"adef"},
      {u"abcdef", -2, 5, u"def"},  // the negative index shortens the count
      {u"abcdef", 4, 10, u"abcd"},
      {u"abcdef", 6, 1, u"abcdef"},
      {u"abcdef", -6, 5, u"abcdef"},
      {u"abcdef", 0, 0, u"abcdef"},
      {u"abcdef", 0, 6, u""},
      {u"abcdef", 2, std::numeric_limits<int>::max(), u"ab"},
      {u"abcdef", -1, std::numeric_limits<int>::min(), u"abcdef"},
      {u"abcdef", std::numeric_limits<int>::max(), 1, u"abcdef"},
  };
  for (const Case& c : kCases) {
    Str s(c.text);
    if (c.index == kLast)
      s.removeLast(c.count);
    else
      s.remove(c.index, c.count);
    EXPECT_EQ(U(s), c.expected) << c.index << ' ' << c.count;
    EXPECT_EQ(s.data()[s.length()], 0);
  }
  Str empty;
  // Both calls return the string, so they chain, and neither may allocate for an empty one.
  empty.removeLast(3).remove(0, 2);
  EXPECT_EQ(empty.data(), nullptr);
}

TEST(StrEdit, TrailingSlashSpaceAndLine) {
  struct Case {
    const char16_t* text;
    Str& (*edit)(Str&);
    const char16_t* expected;
  };
  // The explicit reference return type is needed: a deduced one would return a copy, and the
  // lambda would not convert to the table's pointer type.
  auto slash_on = [](Str& s) -> Str& { return s.setTrailingSlash(true); };
  auto slash_off = [](Str& s) -> Str& { return s.setTrailingSlash(false); };
  auto space = [](Str& s) -> Str& { return s.addSpace(); };
  auto line = [](Str& s) -> Str& { return s.addLine(); };
  // Either kind of slash counts as trailing, and a forward one is added. addSpace accepts tab and
  // the ideographic space as space already there. An empty string is left empty by all three
  // additions.
  const Case kCases[] = {
      {u"a", slash_on, u"a/"},
      {u"a/", slash_on, u"a/"},
      {u"a\\", slash_on, u"a\\"},
      {u"", slash_on, u""},
      {u"/", slash_off, u"/"},  // the root stays
      {u"a\\", slash_off, u"a"},
      {u"ab//", slash_off, u"ab/"},  // only one goes
      {u"ab", slash_off, u"ab"},
      {u"word", space, u"word "},
      {u"word ", space, u"word "},
      {u"word\t", space, u"word\t"},
      {u"word\u3000", space, u"word\u3000"},
      {u"", space, u""},
      {u"text", line, u"text\n"},
      {u"text\n", line, u"text\n"},
      {u"", line, u""},
  };
  for (const Case& c : kCases) {
    Str s(c.text);
    // Narrowed to 8 bits for the failure message alone; the comparison uses the full units.
    EXPECT_EQ(U(c.edit(s)), c.expected) << '"' << Str8(Str(c.text)).text() << '"';
  }
}

// --- Conversions ---

TEST(StrConvert, PathsAndUnits) {
  EXPECT_EQ(U(UnixPath(Str(u"C:\\Games\\Data\\a.pak"))), u"C:/Games/Data/a.pak");
  // Encodes as UTF-8, so U+00E9 becomes two bytes, unlike the Str8 constructor, which would keep
  // the single byte E9.
  EXPECT_EQ(S8(PosixPathUTF8(Str(u"Data\\caf\u00E9"))), "Data/caf\xC3\xA9");
  EXPECT_EQ(U(Replace(Str(u"a-b-c"), u'-', u'+')), u"a+b+c");
  // A replacement of 0 removes the character. The result is sized for what remains: three units
  // and the terminator.
  const Str removed = Replace(Str(u"a-b-c-"), u'-', 0);
  EXPECT_EQ(U(removed), u"abc");
  EXPECT_EQ(removed.capacity(), 4);
  EXPECT_EQ(U(Replace(Str(u"---"), u'-', 0)), u"");
  EXPECT_EQ(U(Replace(EmptyStr, u'a', u'b')), u"");
}

TEST(StrConvert, CaseAndAffixes) {
  EXPECT_EQ(U(CaseDown(Str(u"Data/PAKS/Main.PAK"))), u"data/paks/main.pak");
  // Lowering goes beyond ASCII: U+00C9 becomes U+00E9.
  EXPECT_EQ(U(CaseDown(Str(u"\u00C9T\u00C9"))), u"\u00E9t\u00E9");
  // Leading white space includes the ideographic space; inner and trailing spaces stay.
  EXPECT_EQ(U(StrSkipLeadingSpace(Str(u" \t\r\n\u3000 x y "))), u"x y ");
  EXPECT_EQ(U(StrSkipLeadingSpace(Str(u"  "))), u"");

  struct Case {
    const char16_t* text;
    const char16_t* affix;
    bool start;
    const char16_t* expected;
  };
  // Matching ignores case, but the rest of the text keeps its own. "Sound" occurs later in the
  // path and so is not a start. An affix longer than the text does not match, and an empty one
  // removes nothing.
  constexpr Case kCases[] = {
      {u"Data/Sound/a.ogg", u"data/", true, u"Sound/a.ogg"},
      {u"Data/Sound/a.ogg", u"Sound", true, u"Data/Sound/a.ogg"},
      {u"ab", u"abc", true, u"ab"},
      {u"abc", u"ABC", true, u""},
      {u"abc", u"", true, u"abc"},
      {u"image.PNG", u".png", false, u"image"},
      {u"image.png", u".jpg", false, u"image.png"},
      {u"png", u"image.png", false, u"png"},
  };
  for (const Case& c : kCases) {
    const Str text(c.text), affix(c.affix);
    const Str result = c.start ? SkipStart(text, affix) : SkipEnd(text, affix);
    EXPECT_EQ(U(result), c.expected) << Str8(text).text() << ' ' << Str8(affix).text();
  }
}

TEST(StrConvert, NumberTexts) {
  EXPECT_EQ(U(IntToStr(-1234567, -1, 3)), u"-1 234 567");
  EXPECT_EQ(U(IntToStr(7, 3)), u"007");
  EXPECT_EQ(U(HexToStr(255, 4, 0, true)), u"0x00FF");
  EXPECT_EQ(U(RealToStr(1.5)), u"1.500");
  EXPECT_EQ(U(RealToStr(0.25, -3)), u"0.25");
  const Str exact = IntToStr(42);
  // Two digits and the terminator: the buffer fits exactly, without room for growth.
  EXPECT_EQ(exact.capacity(), 3);
}

TEST(StrConvert, BytesToHexAndBack) {
  const uint8_t bytes[] = {0x00, 0x1F, 0xA0, 0xFF, 0x7E};
  EXPECT_EQ(U(BytesToHex(bytes, 5)), u"001FA0FF7E");
  EXPECT_EQ(U(BytesToHex(bytes, 2, true)), u"0x001F");
  EXPECT_EQ(U(BytesToHex(nullptr, 3)), u"000000");  // a missing block reads as zeros
  EXPECT_EQ(U(BytesToHex(bytes, 0)), u"");

  for (int size : {1, 4, 5}) {
    const Str packed = StrFromBytes(bytes, size);
    // Each unit packs two bytes, so 5 bytes need 3 units and the last one is half used.
    EXPECT_EQ(packed.length(), (size + 1) / 2) << size;
    uint8_t out[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(StrToBytes(packed, out, size)) << size;
    EXPECT_EQ(std::memcmp(out, bytes, size_t(size)), 0) << size;
    if (size < 5) {
      EXPECT_EQ(out[size], 0xEE) << "nothing written past the size";
    }
  }
  const Str odd = StrFromBytes(bytes + 3, 1);
  // The first byte of a pair is the low half of the unit.
  EXPECT_EQ(odd[0], 0x00FF);  // padded with a zero byte

  uint8_t untouched[4] = {1, 2, 3, 4};
  // Five bytes pack into 3 units but a size of 4 calls for 2. The mismatch is refused, and the
  // first output byte is still 1.
  EXPECT_FALSE(StrToBytes(StrFromBytes(bytes, 5), untouched, 4));
  EXPECT_EQ(untouched[0], 1);
  // A missing block gives an empty string here, while BytesToHex writes zeros for it.
  EXPECT_EQ(StrFromBytes(nullptr, 4).data(), nullptr);
  EXPECT_EQ(StrFromBytes(bytes, 0).data(), nullptr);
  EXPECT_EQ(StrFromBytes(bytes, -3).data(), nullptr);
}

TEST(StrConvert, Predicates) {
  struct Case {
    const char16_t* text;
    // unicode means some unit is above 0x7F, wide that some unit is above 0xFF. The rows sit on
    // both borders: 0x7F is neither, 0xFF is unicode but not wide, and 0x100 is both.
    bool unicode, wide;
  };
  constexpr Case kCases[] = {
      {u"", false, false},
      {u"plain ascii \x7F", false, false},
      {u"caf\u00E9", true, false},
      {u"\u00FF", true, false},
      {u"x\u0100", true, true},
      {u"\xDC00", true, true},
  };
  for (const Case& c : kCases) {
    const Str s(c.text);
    EXPECT_EQ(HasUnicode(s), c.unicode) << Str8(s).text();
    EXPECT_EQ(HasWide(s), c.wide) << Str8(s).text();
    // The overload for a plain pointer must agree with the one for Str; it also has to accept
    // null, as checked after the loop.
    EXPECT_EQ(HasWide(c.text), c.wide) << Str8(s).text();
  }
  EXPECT_FALSE(HasWide(static_cast<const char16_t*>(nullptr)));
}

}  // namespace
}  // namespace OV
