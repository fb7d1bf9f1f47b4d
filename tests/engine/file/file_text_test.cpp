// FileText: marks, encodings, surrogate pairs, detection when appending, lines.
#include "engine/file/file_text.h"

#include <gtest/gtest.h>

#include "tests/engine/file/file_bytes.h"
#include "tests/engine/file/str_from.h"
#include "tests/engine/file/temp_folder.h"

namespace {

using namespace OV;
using ov_test::Bytes;

using ov_test::S;

// The writer is a plain function pointer, so only lambdas without captures can be passed. The
// result holds all bytes of the text, including a mark if the encoding writes one.
Bytes MemText(int encoding, void (*write)(FileText&)) {
  FileText t;
  EXPECT_TRUE(t.openWriteMem(encoding));
  write(t);
  return ov_test::AllBytes(t.file);
}

TEST(FileText, LineWithIndentInUTF8) {
  ov_test::TempFolder dir;
  FileText t;
  ASSERT_TRUE(t.openWrite(S(dir / "a.txt"), TEXT_UTF8));
  // One level of depth gives the single tab (0x09) between the three-byte mark and the letter.
  // putLine adds the line feed at the end.
  t.depth = 1;
  t.putLine(u"a");
  t.file.close();
  EXPECT_EQ(ov_test::ReadDisk(dir / "a.txt"), (Bytes{0xEF, 0xBB, 0xBF, 0x09, 0x61, 0x0A}));
}

TEST(FileText, UnitsPerEncoding) {
  struct Case {
    int encoding;
    Bytes bytes;
  };
  // The text "\u00E9\u0416" then the 8-bit character 0xE9.
  const Case cases[] = {
      {TEXT_ANSI, {0xE9, 0x16, 0xE9}},
      {TEXT_UTF16, {0xFF, 0xFE, 0xE9, 0x00, 0x16, 0x04, 0xE9, 0x00}},
      {TEXT_UTF8, {0xEF, 0xBB, 0xBF, 0xC3, 0xA9, 0xD0, 0x96, 0xC3, 0xA9}},
      {TEXT_UTF8_NO_BOM, {0xC3, 0xA9, 0xD0, 0x96, 0xC3, 0xA9}},
  };
  // The 8-bit encoding keeps just the low byte of a unit, so 0x0416 becomes 0x16. UTF-16 is
  // written low byte first, and both UTF-8 forms differ only in the mark.
  for (const Case& c : cases) {
    FileText t;
    ASSERT_TRUE(t.openWriteMem(c.encoding));
    t.putText(u"\u00E9\u0416");
    // Where char is signed, 0xE9 is negative. It must be widened as an unsigned value, or the unit
    // would become 0xFFE9 instead of 0x00E9.
    t.putChar(char(0xE9));
    EXPECT_EQ(ov_test::AllBytes(t.file), c.bytes) << c.encoding;
  }
}

TEST(FileText, SurrogatePairBecomesOneFourByteSequence) {
  // The halves 0xD83D and 0xDE00 give 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which takes four
  // bytes in UTF-8.
  const Bytes expected = {0xF0, 0x9F, 0x98, 0x80};
  EXPECT_EQ(MemText(TEXT_UTF8_NO_BOM, [](FileText& t) { t.putText(u"\U0001F600"); }), expected);
  EXPECT_EQ(MemText(TEXT_UTF8_NO_BOM,
                    [](FileText& t) {
                      // The first half can't be written alone, so it has to be remembered in the
                      // FileText until the next call brings the second.
                      t.putChar(char16_t(0xD83D));
                      t.putChar(char16_t(0xDE00));
                    }),
            expected);
  // A pair split across two texts still joins.
  EXPECT_EQ(MemText(TEXT_UTF8_NO_BOM,
                    [](FileText& t) {
                      t.putText(Str(u"\xD83D"));
                      t.putText(Str(u"\xDE00"));
                    }),
            expected);
}

TEST(FileText, UnpairedSurrogatesWriteNothingOutsideTheText) {
  Bytes bytes = MemText(TEXT_UTF8_NO_BOM, [](FileText& t) {
    // The literal is split because "b" and "c" are hex digits and would otherwise become part of
    // the escapes before them. The first half is followed by a letter and the second has no
    // partner, so both are dropped.
    t.putText(Str(u"a\xD83D" u"b\xDE00" u"c"));
  });
  EXPECT_EQ(bytes, (Bytes{'a', 'b', 'c'}));
}

TEST(FileText, LongTextCrossesTheConversionBuffer) {
  Str text;
  // Even rounds add a surrogate pair, four bytes in UTF-8, and odd rounds add a two-byte letter
  // and an "x", three bytes together. That makes 80000 units and 140000 bytes.
  for (int i = 0; i < 40000; i++) text += char16_t(i % 2 ? 0x0416 : 0xD83D), text += char16_t(i % 2 ? 'x' : 0xDE00);
  FileText t;
  ASSERT_TRUE(t.openWriteMem(TEXT_UTF8_NO_BOM));
  t.putText(text);
  EXPECT_EQ(t.file.size(), 20000 * 4 + 20000 * 3);
  t.file.pos(0);
  t.encoding = TEXT_UTF8_NO_BOM;
  // A pair comes back as two units from two getChar calls, so the result can be compared with the
  // text unit by unit.
  for (int i = 0; i < 200; i++) EXPECT_EQ(t.getChar(), text[i]) << i;
}

TEST(FileText, ReadingUTF8) {
  struct Case {
    Bytes bytes;
    std::vector<char16_t> units;
  };
  const Case cases[] = {
      {{0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
      {{0x41, 0xC3, 0xA9, 0xE4, 0xB8, 0xAD}, {'A', 0xE9, 0x4E2D}},
      {{0x80, 0x41}, {0, 'A'}},                  // a stray continuation byte
      {{0xC3, 0x41}, {0}},                       // a broken sequence gives 0
      {{0xF4, 0x90, 0x80, 0x80}, {'?'}},         // above U+10FFFF
      {{0xF8, 0x80, 0x80, 0x80, 0x41}, {'?', 'A'}},
  };
  for (const Case& c : cases) {
    FileText t;
    ASSERT_TRUE(t.openMem(c.bytes.data(), int(c.bytes.size()), TEXT_UTF8_NO_BOM));
    // A stray byte uses up only itself, so "A" follows it. The 0xF8 case uses up four bytes for
    // one question mark before its "A". After the broken 0xC3 sequence nothing further is checked.
    for (char16_t u : c.units) EXPECT_EQ(t.getChar(), u);
  }
}

TEST(FileText, OpenMemDetectsMarks) {
  struct Case {
    Bytes bytes;
    int default_encoding;
    int encoding;
    char16_t first;
  };
  const Case cases[] = {
      {{0xFF, 0xFE, 0x41, 0x00}, TEXT_ANSI, TEXT_UTF16, 'A'},
      {{0xEF, 0xBB, 0xBF, 0x42}, TEXT_ANSI, TEXT_UTF8, 'B'},
      {{0x43, 0x44}, TEXT_UTF8_NO_BOM, TEXT_UTF8_NO_BOM, 'C'},
      {{0x43}, TEXT_UTF16, TEXT_UTF16, 'C'},  // one byte: the default; the missing byte reads as 0
      {{0x45}, -1, TEXT_ANSI, 'E'},
  };
  for (const Case& c : cases) {
    FileText t;
    // A mark in the data overrides the default and is skipped, so the first getChar gives the
    // first letter after it. A default of -1 without a mark falls back to TEXT_ANSI.
    ASSERT_TRUE(t.openMem(c.bytes.data(), int(c.bytes.size()), c.default_encoding));
    EXPECT_EQ(t.encoding, c.encoding);
    EXPECT_EQ(t.getChar(), c.first);
  }
}

TEST(FileText, GetLineDropsControlsAndLeadingSpace) {
  const Bytes bytes = {0x20, 0x20, 'a', 'b', 0x0D, 0x0A, 0x09, 'c', 0x01, 'd'};
  FileText t;
  // The first line loses its two spaces and the carriage return and ends at the line feed. The
  // second loses the tab and the 0x01 inside it and ends with the data, without a line feed.
  t.openMem(bytes.data(), int(bytes.size()), TEXT_ANSI);
  Str8 line;
  t.getLine(line);
  EXPECT_STREQ(line.text(), "ab");
  t.getLine(line);
  EXPECT_STREQ(line.text(), "cd");
  EXPECT_TRUE(t.end());
}

TEST(FileText, AppendDetectsTheExistingEncoding) {
  ov_test::TempFolder dir;
  ov_test::WriteDisk(dir / "u16.txt", {0xFF, 0xFE, 'a', 0});
  FileText t;
  // The mark in the file wins over the requested UTF-8. The new letter takes two bytes, and no
  // second mark is written in the middle of the file.
  ASSERT_TRUE(t.openAppend(S(dir / "u16.txt"), TEXT_UTF8, nullptr, true));
  EXPECT_EQ(t.encoding, TEXT_UTF16);
  t.putText(u"b");
  t.close();
  EXPECT_EQ(ov_test::ReadDisk(dir / "u16.txt"), (Bytes{0xFF, 0xFE, 'a', 0, 'b', 0}));

  // A UTF-8 file without a mark is appended to as 8-bit text.
  ov_test::WriteDisk(dir / "plain.txt", {'x', 'y'});
  ASSERT_TRUE(t.openAppend(S(dir / "plain.txt"), TEXT_UTF8, nullptr, true));
  EXPECT_EQ(t.encoding, TEXT_ANSI);

  // A missing file is created with the asked encoding and its mark.
  ASSERT_TRUE(t.openAppend(S(dir / "new.txt"), TEXT_UTF16, nullptr, true));
  t.putText(u"z");
  t.close();
  EXPECT_EQ(ov_test::ReadDisk(dir / "new.txt"), (Bytes{0xFF, 0xFE, 'z', 0}));
}

TEST(FileText, IndentModes) {
  struct Case {
    uint8_t mode;
    int depth;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, 2, {'x', '\n'}},
      {1, 2, {'\t', '\t', 'x', '\n'}},
      {2, 1, {' ', ' ', ' ', 'x', '\n'}},
      {1, -1, {'x', '\n'}},
  };
  // Mode 0 ignores the depth, mode 1 writes one tab per level, and mode 2 gives three spaces for
  // one level. A negative depth counts as no indent.
  for (const Case& c : cases) {
    FileText t;
    t.openWriteMem(TEXT_UTF8_NO_BOM);
    t.indent_mode = c.mode;
    t.depth = c.depth;
    t.putLine(u"x");
    EXPECT_EQ(ov_test::AllBytes(t.file), c.bytes) << int(c.mode);
  }
}

TEST(FileText, CopyToFileSavesTheWholeText) {
  ov_test::TempFolder dir;
  FileText t;
  t.openWriteMem(TEXT_UTF8);
  t.putLine(u"hello");
  // After the line is written the position is 9: three bytes of mark, five letters and a line
  // feed. The copy must still begin at byte 0, mark included, and then return here so that later
  // writes continue at the end.
  int64_t at = t.file.pos();
  ASSERT_TRUE(t.copyToFile(S(dir / "out.txt"), nullptr, nullptr, u"@new"));
  EXPECT_EQ(t.file.pos(), at);
  EXPECT_EQ(ov_test::ReadDisk(dir / "out.txt"), (Bytes{0xEF, 0xBB, 0xBF, 'h', 'e', 'l', 'l', 'o', '\n'}));
}

}  // namespace
