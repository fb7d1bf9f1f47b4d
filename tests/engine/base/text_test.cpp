// Text functions on zero-terminated 8-bit and UTF-16 texts: copying,
// comparison through the order table, path prefixes and searching.
#include "engine/base/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/base/char_table.h"

namespace OV {
namespace {

// The 8-bit form of a text whose units all fit a byte; null stays null.
struct Narrow {
  // Null and an empty text both leave text empty, so is_null records which one came in; get()
  // needs it to hand null back as null.
  explicit Narrow(const char16_t* t) : is_null(!t) {
    for (; t && *t; ++t) text += char(*t);
  }
  // The pointer belongs to text, so it is good just as long as this Narrow object lives.
  const char* get() const { return is_null ? nullptr : text.c_str(); }
  std::string text;
  bool is_null;
};

// Null and empty texts count as fitting, so rows with null still run through the 8-bit forms.
bool FitsByte(const char16_t* t) {
  for (; t && *t; ++t)
    if (*t > 0xFF) return false;
  return true;
}

// A readable form of a UTF-16 text for failure messages.
std::string Show(const char16_t* t) {
  // Null gets its own form, so a failing null row is not mistaken for an empty text.
  if (!t) return "(null)";
  std::string out;
  // A backslash, 'u', four hex digits and the terminator take 7 bytes; a 16-bit unit cannot need
  // more than four digits.
  char buf[8];
  for (; *t; ++t) {
    if (*t >= 0x20 && *t < 0x7F) {
      out += char(*t);
      continue;
    }
    snprintf(buf, sizeof buf, "\\u%04X", unsigned(*t));
    out += buf;
  }
  return out;
}

// --- Length and copying ---

TEST(TextLength, CountsUnitsBeforeTheTerminator) {
  // The casts pick the overload; a bare nullptr would fit both pointer types equally well.
  EXPECT_EQ(Length(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(Length(static_cast<const char16_t*>(nullptr)), 0);
  EXPECT_EQ(Length(""), 0);
  EXPECT_EQ(Length("abc"), 3);
  EXPECT_EQ(Length(u"ab\u0105"), 3);
}

TEST(TextCopy, TruncatesAndAlwaysTerminates) {
  struct Case {
    const char16_t* src;
    // Size of the destination in elements, terminator included: 4 elements take "abc" of "abcdef",
    // and 1 element holds nothing but the terminator.
    int dest_elms;
    const char16_t* expected;
  };
  constexpr Case kCases[] = {
      {u"abcdef", 4, u"abc"},  {u"abcdef", 7, u"abcdef"}, {u"abcdef", 1, u""},
      {u"ab", 10, u"ab"},      {nullptr, 4, u""},         {u"", 4, u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Show(c.src) + " into " + std::to_string(c.dest_elms));
    // Must stay larger than the largest dest_elms in the table, 10 at present, because
    // d16[dest_elms] is read below as a guard element.
    char16_t d16[12];
    // No source text contains '#', so a guard element that still holds it was not overwritten.
    std::fill(std::begin(d16), std::end(d16), u'#');
    EXPECT_EQ(CopyText(d16, c.src, c.dest_elms), d16);
    EXPECT_EQ(std::u16string(d16), c.expected);
    EXPECT_EQ(d16[c.dest_elms], u'#') << "wrote past dest_elms";

    std::fill(std::begin(d16), std::end(d16), u'#');
    // The returned count leaves out the terminator: "abcdef" into 4 elements gives 3, into 1
    // element gives 0.
    EXPECT_EQ(CopyTextCount(d16, c.src, c.dest_elms), Length(c.expected));

    // The table is plain ASCII, so narrowing loses nothing, and get() passes the null row on as
    // null.
    Narrow src8(c.src), expected8(c.expected);
    char d8[12];
    std::fill(std::begin(d8), std::end(d8), '#');
    EXPECT_EQ(CopyText(d8, src8.get(), c.dest_elms), d8);
    EXPECT_EQ(std::string(d8), expected8.text);
    EXPECT_EQ(d8[c.dest_elms], '#');
  }
}

TEST(TextCopy, WidensBytesAndKeepsLowBytes) {
  char16_t wide[8];
  // Where char is signed, widening 0xE9 directly would give 0xFFE9 instead of 0x00E9. The 't' also
  // ends the first hex escape, as it is no hex digit.
  CopyText(wide, "\xE9t\xFF", 8);
  EXPECT_EQ(std::u16string(wide), u"\u00E9t\u00FF");  // no sign extension

  char narrow[8];
  // Narrowing drops the high byte: 0x0141 becomes 0x41, which is 'A', while 0x00E9 fits and stays
  // 0xE9.
  CopyText(narrow, u"\u0141x\u00E9", 8);
  EXPECT_EQ(std::string(narrow), "Ax\xE9");
}

TEST(TextCopy, NothingForNoDestination) {
  // The array has no terminator, so it may be checked by element but not read as a text.
  char16_t d16[2] = {u'#', u'#'};
  EXPECT_EQ(CopyText(d16, u"ab", 0), d16);
  EXPECT_EQ(CopyText(d16, u"ab", -3), d16);
  // With a size of 0 or below there is no room even for a terminator, so the first element has to
  // stay as it was.
  EXPECT_EQ(d16[0], u'#');
  EXPECT_EQ(CopyTextCount(d16, u"ab", 0), 0);
  EXPECT_EQ(CopyText(static_cast<char*>(nullptr), "ab", 4), nullptr);
  EXPECT_EQ(CopyTextCount(nullptr, u"ab", 4), 0);
  // These two calls have no result to compare; the check is that they return at all with a null
  // destination.
  AppendText(nullptr, "ab", 4);
  JoinPath(nullptr, u"a", u"b", 4);
}

TEST(TextAppend, WidensAndStopsOneBeforeTheEnd) {
  struct Case {
    const char16_t* start;
    const char* src;
    // Size of the whole buffer, counting the text already in it and the terminator. "abc" in 8
    // elements leaves room for four more units, so "defgh" is cut to "defg".
    int dest_elms;
    const char16_t* expected;
  };
  constexpr Case kCases[] = {
      {u"abc", "def", 10, u"abcdef"},  {u"abc", "defgh", 8, u"abcdefg"}, {u"abc", "d", 4, u"abc"},
      {u"", "\xE9", 4, u"\u00E9"},     {u"ab", nullptr, 4, u"ab"},       {u"abc", "xyz", 5, u"abcx"},
  };
  for (const Case& c : kCases) {
    char16_t d[12];
    std::fill(std::begin(d), std::end(d), u'#');
    // The start text is copied with the full array size, so start plus terminator must fit within
    // dest_elms; a longer one would overwrite the guard element before AppendText runs.
    CopyText(d, c.start, 12);
    AppendText(d, c.src, c.dest_elms);
    EXPECT_EQ(std::u16string(d), c.expected) << c.src;
    EXPECT_EQ(d[c.dest_elms], u'#');
  }
}

TEST(TextAppend, LeavesAnUnterminatedDestinationAlone) {
  char16_t d[6] = {u'a', u'b', u'c', u'd', u'#', u'#'};
  AppendText(d, "xy", 4);  // no terminator among the 4 elements
  // The length is given because d holds no terminator; building the string from the pointer alone
  // would read past the array.
  EXPECT_EQ(std::u16string(d, 6), u"abcd##");
}

TEST(TextJoinPath, AddsOneSeparatorWhenNeededAndRoomAllows) {
  struct Case {
    const char16_t* path;
    // A null name still gets the separator, "dir" becoming "dir/", whereas a null or empty path
    // adds none and leaves just the name.
    const char16_t* name;
    // The limit covers path, separator, name and terminator together: with 7 elements "dir/f."
    // uses six and the terminator the last.
    int dest_elms;
    const char16_t* expected;
  };
  constexpr Case kCases[] = {
      {u"dir", u"f.txt", 32, u"dir/f.txt"},
      {u"dir\\", u"f.txt", 32, u"dir\\f.txt"},
      {u"dir/", u"f.txt", 32, u"dir/f.txt"},
      {u"", u"f.txt", 32, u"f.txt"},
      {nullptr, u"f.txt", 32, u"f.txt"},
      {u"dir", nullptr, 32, u"dir/"},
      {u"dir", u"f.txt", 7, u"dir/f."},
      {u"dir", u"f.txt", 5, u"dir/"},
      {u"dir", u"f.txt", 4, u"dir"},  // no room for the separator
      {u"a/dir", u"f", 4, u"a/d"},
  };
  for (const Case& c : kCases) {
    // One guard element past the largest dest_elms, 32, has to exist here too.
    char16_t d[40];
    std::fill(std::begin(d), std::end(d), u'#');
    JoinPath(d, c.path, c.name, c.dest_elms);
    EXPECT_EQ(std::u16string(d), c.expected) << "path " << Narrow(c.path).text;
    EXPECT_EQ(d[c.dest_elms], u'#');
  }
}

// --- Comparison ---

struct CompareCase {
  const char16_t* a;
  const char16_t* b;
  // Exact results, not just signs. "Zebra" against "apple" is 1 in letter order but -1
  // case-sensitively, because 'Z' (0x5A) lies below 'a' (0x61).
  int insensitive, sensitive;
};
constexpr CompareCase kCompareCases[] = {
    {u"abc", u"ABC", 0, 1},
    {u"a", u"\u0105", -1, -1},       // a < ą
    {u"\u0105", u"b", -1, 1},        // ą sorts inside A, after b by code point
    {u"\u0430", u"\u0410", 1, 1},    // Cyrillic cases stay apart
    {u"\u00FF", u"\u0178", 0, -1},   // ÿ and Ÿ share a value
    {nullptr, u"", 0, 0},
    {nullptr, u"a", -1, -1},
    {u"a", nullptr, 1, 1},
    {u"ab", u"abc", -1, -1},
    {u"Zebra", u"apple", 1, -1},
    {u"\u00E9", u"f", -1, 1},        // é sorts inside E
    {u"\u00C9COLE", u"\u00E9cole", 0, -1},
    {u"a_b", u"a b", 1, 1},
    {u"a/b", u"a.b", -1, 1},         // separators and line breaks first in order values
    {u"x9", u"xA", -1, -1},
};

TEST(TextCompare, AllFormsAgree) {
  for (const CompareCase& c : kCompareCases) {
    SCOPED_TRACE(Show(c.a) + " vs " + Show(c.b));
    EXPECT_EQ(Compare(c.a, c.b, false), c.insensitive);
    EXPECT_EQ(Compare(c.a, c.b, true), c.sensitive);
    EXPECT_EQ(Compare(c.b, c.a, false), -c.insensitive);
    // Rows with units above 0xFF run in UTF-16 alone. Narrowed, Ÿ (0x0178) would become 0x78, an
    // 'x', and the expected values would no longer apply.
    if (!FitsByte(c.a) || !FitsByte(c.b)) continue;
    Narrow a8(c.a), b8(c.b);
    EXPECT_EQ(Compare(a8.get(), b8.get(), false), c.insensitive);
    EXPECT_EQ(Compare(a8.get(), b8.get(), true), c.sensitive);
    // Mixed form: a UTF-16 text on the left against an 8-bit one on the right must give the same
    // order.
    EXPECT_EQ(Compare(c.a, b8.get(), false), c.insensitive);
    EXPECT_EQ(Compare(c.a, b8.get(), true), c.sensitive);
  }
}

TEST(TextPathCompare, SeparatorsEqualAndFirst) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    // One trailing separator is ignored, so "dir/" equals "dir" and "/" equals null, but "dir//"
    // keeps one and sorts after "dir". Case-sensitively '/' and '\' still match each other; the
    // first row differs just by 'D' against 'd'.
    int insensitive, sensitive;
  };
  constexpr Case kCases[] = {
      {u"Data/Image.png", u"data\\image.PNG", 0, -1},
      {u"data/image.png", u"data\\image.png", 0, 0},
      {u"dir/", u"dir", 0, 0},
      {u"dir", u"dir\\", 0, 0},
      {u"dir", u"dir//", -1, -1},  // more than one separator left
      {u"dir", u"dir/x", -1, -1},
      {u"a/b", u"ab", -1, -1},
      {u"a\\b", u"aB", -1, -1},    // raw '\' is above 'B', but separators sort first
      {u"a\rb", u"a/b", -1, 1},    // only line breaks undercut a separator's order value
      {u"a/b", u"a/c", -1, -1},
      {nullptr, u"", 0, 0},
      {nullptr, u"/", 0, 0},
      {nullptr, u"a", -1, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Show(c.a) + " vs " + Show(c.b));
    EXPECT_EQ(PathCompare(c.a, c.b, false), c.insensitive);
    // Swapping the sides must flip the sign, so the table lists each pair in one order.
    EXPECT_EQ(PathCompare(c.b, c.a, false), -c.insensitive);
    EXPECT_EQ(PathCompare(c.a, c.b, true), c.sensitive);
    EXPECT_EQ(PathCompare(c.b, c.a, true), -c.sensitive);
  }
}

TEST(TextStartsWith, MatchesAndWordEdges) {
  struct Case {
    const char* text;
    const char* start;
    bool case_sensitive;
    // With CF_WORD a match must end at a word edge: "Jan" fits "Jan 5" and "Jan-" but not
    // "January" or "Jan_". With 0 the next character does not matter.
    uint16_t word_mask;
    bool expected;
  };
  // The literal "\xE0" "b" is split because 'b' is a hex digit and would otherwise be read as part
  // of the escape.
  constexpr Case kCases[] = {
      {"HTTP/1.1 200 OK", "HTTP/1.1", false, CF_WORD, true},
      {"Jan 5", "Jan", false, CF_WORD, true},
      {"January", "Jan", false, CF_WORD, false},
      {"January", "Jan", false, 0, true},
      {"Jan", "Jan", false, CF_WORD, true},
      {"Jan_", "Jan", false, CF_WORD, false},
      {"Jan-", "Jan", false, CF_WORD, true},
      {"a.b", "a.", false, CF_WORD, true},  // start ends in a non-word character
      {"jan 5", "JAN", false, 0, true},
      {"jan 5", "JAN", true, 0, false},
      {"\xE0" "b", "\xC0", false, 0, true},
      {"ab", "abc", false, 0, false},
      {nullptr, "", false, 0, true},
      {nullptr, nullptr, false, 0, true},
      {"abc", nullptr, false, 0, true},
      {nullptr, "a", false, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + " / " + (c.start ? c.start : "(null)"));
    EXPECT_EQ(StartsWith(c.text, c.start, c.case_sensitive, c.word_mask), c.expected);
    std::u16string wide;
    // Going through unsigned char keeps 0xE0 as U+00E0; from a signed char it would become 0xFFE0
    // and no longer match À.
    for (const char* t = c.text; t && *t; ++t) wide += char16_t(static_cast<unsigned char>(*t));
    // wide.c_str() is not null even for a null text, so null has to be passed on explicitly. The
    // start stays 8-bit in both calls.
    EXPECT_EQ(StartsWith(c.text ? wide.c_str() : nullptr, c.start, c.case_sensitive, c.word_mask), c.expected);
  }
}

TEST(TextEndsWith, MatchesTheLastElements) {
  struct Case {
    const char* text;
    const char* end;
    // A null text behaves like an empty one: it ends with "" but not with "a".
    bool case_sensitive;
    bool expected;
  };
  constexpr Case kCases[] = {
      {"image.PNG", ".png", false, true}, {"image.PNG", ".png", true, false}, {"a", "ab", false, false},
      {"abc", "", false, true},           {nullptr, "", false, true},         {nullptr, "a", false, false},
      {"abc", "abc", true, true},         {"abc", "xbc", false, false},
  };
  for (const Case& c : kCases) EXPECT_EQ(EndsWith(c.text, c.end, c.case_sensitive), c.expected) << c.end;
}

// --- Paths ---

TEST(TextPathStartsWith, FolderPrefixes) {
  struct Case {
    const char16_t* path;
    const char16_t* start;
    // The prefix must stop at a separator or at the end of the path, so "Database" is not in
    // "data", and a separator ending start is optional. An empty or null start fits a path that is
    // not null; a null path fits nothing, unlike a null text in StartsWith.
    bool expected;
  };
  constexpr Case kCases[] = {
      {u"Data/Gui", u"data", true},      {u"Data\\Gui", u"data/", true}, {u"Data", u"data", true},
      {u"Data", u"data/", true},         {u"data/", u"data", true},      {u"Data//x", u"data/", true},
      {u"Database", u"data", false},     {u"Dat", u"data", false},       {u"Dat", u"data/", false},
      {u"Data/Gui/a", u"data\\gui", true}, {u"x", u"", true},            {u"x", nullptr, true},
      {nullptr, u"", false},             {nullptr, u"a", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Show(c.path) + " / " + Show(c.start));
    EXPECT_EQ(PathStartsWith(c.path, c.start), c.expected);
    Narrow p8(c.path), s8(c.start);
    EXPECT_EQ(PathStartsWith(p8.get(), s8.get()), c.expected);
  }
}

// Expected results of the position functions: null, or the rest of the path.
void ExpectRest(const char16_t* path, const char16_t* result, const char16_t* expected) {
  if (!expected) {
    EXPECT_EQ(result, nullptr);
    return;
  }
  // ASSERT leaves this helper before a string is built from null; the calling test goes on with
  // its next row.
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(std::u16string(result), expected);
  // The end is included because an empty rest points at the terminator, as for "Data/" after
  // "data". A result in some other buffer would fail here even with the right text.
  EXPECT_TRUE(result >= path && result <= path + Length(path)) << "points into path";
}

TEST(TextPathAfterPrefix, RestAfterTheFolder) {
  struct Case {
    const char16_t* path;
    const char16_t* start;
    // Three outcomes: the rest for a path inside the folder, null for the folder itself, and the
    // whole path unchanged when it lies elsewhere, as "Database/x" does for "Data". "Data/" counts
    // as inside, with an empty rest.
    const char16_t* expected;
  };
  constexpr Case kCases[] = {
      {u"Data/Gui/a.img", u"data", u"Gui/a.img"},
      {u"Data", u"data/", nullptr},
      {u"Data", u"data", nullptr},
      {u"Data/", u"data", u""},
      {u"Database/x", u"Data", u"Database/x"},
      {u"Data/Gui", u"data/", u"Gui"},
      {u"Data\\x", u"data", u"x"},
      {u"Dat", u"data", u"Dat"},
      {u"Other/x", u"data", u"Other/x"},
      {u"x", u"", u"x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Show(c.path) + " after " + Show(c.start));
    ExpectRest(c.path, PathAfterPrefix(c.path, c.start), c.expected);
  }
}

TEST(TextPathBelowFolder, OnlyStrictlyInside) {
  struct Case {
    const char16_t* path;
    const char16_t* folder;
    // Stricter than PathAfterPrefix: a path outside the folder gives null instead of itself, and
    // so do "a/b/" for "a/b" and an empty folder.
    const char16_t* expected;
  };
  constexpr Case kCases[] = {
      {u"a/b/c", u"a/b", u"c"},     {u"a/b/", u"a/b", nullptr},    {u"a/b", u"a/b", nullptr},
      {u"a/bc", u"a/b", nullptr},   {u"A\\B\\c", u"a/b", u"c"},    {u"a/b/c", u"", nullptr},
      {u"a/b/c", u"a/b/", u"c"},    {u"a/b/c/d", u"a", u"b/c/d"},  {u"x/b/c", u"a/b", nullptr},
      {nullptr, u"a", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Show(c.path) + " below " + Show(c.folder));
    ExpectRest(c.path, PathBelowFolder(c.path, c.folder), c.expected);
  }
}

TEST(TextSkip, StartsHttpAndWhite) {
  struct Case {
    const char* (*fn)(const char*);
    const char* text;
    // 0 means the text comes back at its own start, not null, when there is nothing to skip.
    int skipped;  // -1: null result
  };
  // SkipStart takes two arguments, so the prefix is fixed here. The lambda captures nothing and
  // can thus convert to the plain function pointer in the table.
  auto skip_www = [](const char* t) { return SkipStart(t, "www."); };
  const Case kCases[] = {
      {skip_www, "WWW.example.com", 4},
      {skip_www, "example.com", 0},
      {skip_www, "ww", 0},
      {skip_www, nullptr, -1},
      {SkipHttp, "https://host/x", 8},
      {SkipHttp, "HTTP://host", 7},
      {SkipHttp, "ftp://host", 0},
      {SkipHttp, "host", 0},
      {SkipWhite, " \t\r\nx y", 4},
      {SkipWhite, "\xA0x", 0},  // only the four ASCII white characters
      {SkipWhite, "   ", 3},
      {SkipWhite, nullptr, -1},
  };
  for (const Case& c : kCases) {
    const char* r = c.fn(c.text);
    if (c.skipped < 0) {
      EXPECT_EQ(r, nullptr);
      // Leaves before the pointer sum below, which has no meaning for a null text.
      continue;
    }
    EXPECT_EQ(r, c.text + c.skipped) << c.text;
  }
}

// --- Searching ---

TEST(TextSearch, CharacterPositions) {
  struct Case {
    const char* text;
    // Searching for '\0' finds nothing; the terminator does not count as part of the text.
    char c;
    // Zero-based number of the occurrence: in "max x" 'x' stands at 2 and 4, so n = 1 gives 4 and
    // n = 2 gives -1. A negative n gives -1 too.
    int n;
    int expected;
  };
  constexpr Case kCases[] = {
      {"max x", 'x', 0, 2}, {"max x", 'x', 1, 4}, {"max x", 'x', 2, -1}, {"max x", 'z', 0, -1},
      {"max x", '\0', 0, -1}, {nullptr, 'x', 0, -1}, {"", 'x', 0, -1},   {"\xE9\xE9", '\xE9', 1, 1},
      {"abc", 'a', -1, -1},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(TextPos(c.text, c.c, c.n), c.expected) << c.text << " " << c.c << " " << c.n;
    // The forms without n find the first occurrence, so they can be held against rows with n = 0
    // alone.
    if (c.n != 0) continue;
    EXPECT_EQ(TextPos(c.text, c.c), c.expected);
    const char* p = FindChar(c.text, c.c);
    EXPECT_EQ(p, c.expected < 0 ? nullptr : c.text + c.expected);
  }
}

TEST(TextSearch, TextPositionsAndWholeWords) {
  struct Case {
    const char* text;
    const char* find;
    bool case_sensitive;
    // CF_WORD checks both sides of a match: in "concat cat2 cat" the ones at 3 and 7 fail, by the
    // 'n' before and the '2' after, and 12 is the result. A side where the searched text has a
    // non-word character is free.
    uint16_t word_mask;
    // An empty or null search text gives -1, while StartsWith accepts an empty or null start.
    int expected;
  };
  constexpr Case kCases[] = {
      {"max x", "x", false, CF_WORD, 4},
      {"max x", "x", false, 0, 2},
      {"Hello", "LL", false, 0, 2},
      {"Hello", "LL", true, 0, -1},
      {"aab", "ab", false, 0, 1},
      {"x_x x", "x", false, CF_WORD, 4},
      {"ab b", "b", false, CF_WORD, 3},  // a word character right before the match
      {"x", "x", false, CF_WORD, 0},
      {"foo.bar", ".bar", false, CF_WORD, 3},  // '.' is no word character: left edge free
      {"foo.barn", ".bar", false, CF_WORD, -1},
      {"the cat", "cat", false, CF_WORD, 4},
      {"concat cat2 cat", "cat", false, CF_WORD, 12},
      {"\xC9" "COLE \xE9" "cole", "\xE9" "cole", false, 0, 0},
      {"\xC9" "COLE \xE9" "cole", "\xE9" "cole", true, 0, 6},
      {"abc", "abcd", false, 0, -1},
      {"", "a", false, 0, -1},
      {"a", "", false, 0, -1},
      {nullptr, "a", false, 0, -1},
      {"a", nullptr, false, 0, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + " / " + (c.find ? c.find : "(null)"));
    EXPECT_EQ(TextPos(c.text, c.find, c.case_sensitive, c.word_mask), c.expected);
    const char* p = FindText(c.text, c.find, c.case_sensitive, c.word_mask);
    // FindText must point at the very position TextPos returns, with null standing for -1; rows
    // with a null text expect -1, so no offset is added to null.
    EXPECT_EQ(p, c.expected < 0 ? nullptr : c.text + c.expected);
  }
}

}  // namespace
}  // namespace OV
