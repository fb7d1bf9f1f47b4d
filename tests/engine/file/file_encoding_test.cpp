// The binary value encodings, byte for byte, and how their readers fail.
#include <gtest/gtest.h>

#include "engine/base/text.h"
#include "engine/file/file.h"
#include "tests/engine/file/file_bytes.h"

namespace {

using namespace OV;
using ov_test::Bytes;

// Runs write on a fresh memory File and returns the whole of what it produced. AllBytes reads from
// position 0, so it doesn't matter that the File still stands at its end. The round-trip tests
// feed these bytes to a second File.
template <typename Write>
Bytes Written(Write write) {
  File f;
  f.openWriteMemBlocks(64);
  write(f);
  EXPECT_TRUE(f.ok);
  return ov_test::AllBytes(f);
}

// value is 64 bits wide so that one table type serves both var-uint tests; the 32-bit test casts
// it down.
struct UIntCase {
  uint64_t value;
  Bytes bytes;
};

TEST(FileEncoding, VarUInt32) {
  // Seven bits go in each byte, lowest first, and 0x80 means another byte follows. The values sit
  // on both sides of the length steps: 127 fits in 7F, while 128 leaves seven zero bits (80) and
  // then 1 (01).
  const UIntCase cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {0x3FFF, {0xFF, 0x7F}},
      {0x4000, {0x80, 0x80, 0x01}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
      {0x10000000, {0x80, 0x80, 0x80, 0x80, 0x01}},
      {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const UIntCase& c : cases) {
    EXPECT_EQ(Written([&](File& f) { f.putVarUInt(uint32_t(c.value)); }), c.bytes) << c.value;
    // Reads the expected bytes, not the written ones, so a writer and a reader that share a
    // mistake can't agree with each other.
    File r(c.bytes.data(), int(c.bytes.size()));
    EXPECT_EQ(r.getVarUInt(), uint32_t(c.value));
    // end() proves that the reader took exactly the bytes of the value; one too few or too many
    // would shift whatever follows in a real file.
    EXPECT_TRUE(r.ok && r.end());
  }
}

TEST(FileEncoding, VarUInt32FifthByteIsShiftedWhole) {
  // The four 0x80 bytes add only zeros. The fifth is shifted by 28, so just its low four bits fit
  // into 32: 0xFF becomes 0xF0000000.
  const Bytes bytes = {0x80, 0x80, 0x80, 0x80, 0xFF};
  File r(bytes.data(), 5);
  EXPECT_EQ(r.getVarUInt(), 0xF0000000u);
}

TEST(FileEncoding, VarULong) {
  // Eight bytes of seven bits hold 56 bits, and a ninth holds the last eight whole. Its 0x80 is
  // therefore data, not a sign of more: 1 << 63 ends in 80, and no value needs ten bytes. 300 is
  // 0x2C with the flag (AC), then 300 >> 7 = 2.
  const UIntCase cases[] = {
      {0, {0x00}},
      {300, {0xAC, 0x02}},
      {0x10000000, {0x80, 0x80, 0x80, 0x80, 0x01}},
      {0x800000000ull, {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
      {0x100000000000000ull, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
      {1ull << 63, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
      {~0ull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const UIntCase& c : cases) {
    EXPECT_EQ(Written([&](File& f) { f.putVarULong(c.value); }), c.bytes) << c.value;
    File r(c.bytes.data(), int(c.bytes.size()));
    EXPECT_EQ(r.getVarULong(), c.value);
    EXPECT_TRUE(r.ok && r.end());
  }
}

struct IntCase {
  int32_t value;
  Bytes bytes;
};

TEST(FileEncoding, VarIntCurrentLayout) {
  // The first byte holds the 0x80 flag, a sign bit 0x40 and six value bits; later bytes hold
  // seven. A negative number is stored as its complement: -65 gives 64, whose low six bits are 0
  // (C0), then 64 >> 6 = 1. This way INT32_MIN needs no special case.
  const IntCase cases[] = {
      {0, {0x00}},          {63, {0x3F}},         {64, {0x80, 0x01}},   {-1, {0x40}},
      {-64, {0x7F}},        {-65, {0xC0, 0x01}},  {8191, {0xBF, 0x7F}}, {8192, {0x80, 0x80, 0x01}},
      {INT32_MAX, {0xBF, 0xFF, 0xFF, 0xFF, 0x0F}}, {INT32_MIN, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const IntCase& c : cases) {
    EXPECT_EQ(Written([&](File& f) { f.putVarInt(c.value); }), c.bytes) << c.value;
    File r(c.bytes.data(), int(c.bytes.size()));
    EXPECT_EQ(r.getVarInt(), c.value);
    EXPECT_TRUE(r.ok && r.end());
  }
}

TEST(FileEncoding, VarIntPreviousLayout) {
  // The largest magnitude without the flag is INT32_MIN, not an overflow.
  const IntCase cases[] = {{1, {0x40}},          {0, {0x00}},  {-1, {0x01}}, {64, {0x7F}}, {-64, {0x80, 0x01}},
                           {INT32_MIN, {0x80, 0x80, 0x80, 0x80, 0x10}}};
  for (const IntCase& c : cases) {
    File r(c.bytes.data(), int(c.bytes.size()));
    // Here 0x40 marks a positive number stored less one: 7F is 63 + 1 = 64. Without it the bits
    // are a plain magnitude to negate: 80 01 is 1 << 6, so -64.
    EXPECT_EQ(r.getVarIntPrev(), c.value);
  }
}

TEST(FileEncoding, MissingBytesReadAsZeroAndClearOk) {
  // The flag promises a second byte that isn't there. The value alone looks like a real 0, so a
  // caller has to look at ok.
  const Bytes bytes = {0x80};
  File r(bytes.data(), 1);
  EXPECT_EQ(r.getVarUInt(), 0u);
  EXPECT_FALSE(r.ok);
}

TEST(FileEncoding, StringCurrentLayout) {
  EXPECT_EQ(Written([](File& f) { f.putStr(Str(u"abc")); }), (Bytes{0x03, 'a', 'b', 'c'}));
  // The header is a var-int: a positive count means one byte per unit, a negative one two bytes,
  // low byte first. U+0100 is the first unit too big for a byte, so its count of 1 is written as
  // -1, which is 40.
  EXPECT_EQ(Written([](File& f) { f.putStr(Str(u"\u0100")); }), (Bytes{0x40, 0x00, 0x01}));
  EXPECT_EQ(Written([](File& f) { f.putStr(Str(u"\u00E9")); }), (Bytes{0x01, 0xE9}));
  EXPECT_EQ(Written([](File& f) { f.putStr(static_cast<const char*>(nullptr)); }), (Bytes{0x00}));
  EXPECT_EQ(Written([](File& f) { f.putStr("\xE9x"); }), (Bytes{0x02, 0xE9, 'x'}));
}

TEST(FileEncoding, StringRoundTripsIntoEveryTarget) {
  const Str texts[] = {Str(), Str(u"abc"), Str(u"\u00E9t\u00E9"), Str(u"\u0416\u4E2Dx")};
  for (const Str& text : texts) {
    Bytes bytes = Written([&](File& f) { f.putStr(text); });
    File r(bytes.data(), int(bytes.size()));
    Str s = r.getStr();
    EXPECT_EQ(Compare(s.text(), text.text(), true), 0);
    r.pos(0);
    Str8 narrow;
    r.getStr(narrow);
    // Only the length is compared, since U+0416 and U+4E2D can't be held in one byte each.
    EXPECT_EQ(narrow.length(), text.length());
    r.pos(0);
    char16_t buffer[16];
    r.getStr(buffer, 16);
    EXPECT_EQ(Compare(buffer, text.text(), true), 0);
    EXPECT_TRUE(r.ok && r.end());
  }
}

TEST(FileEncoding, StringIntoASmallBufferKeepsWhatFitsAndSkipsTheRest) {
  Bytes bytes = Written([](File& f) {
    f.putStr(Str(u"0123456789"));
    f.putVarUInt(77);
  });
  File r(bytes.data(), int(bytes.size()));
  char buffer[4];
  r.getStr(buffer, 4);
  EXPECT_STREQ(buffer, "012");
  // One header byte and ten characters make 11. The position must land there although only three
  // characters and the terminator fitted, or the 77 behind would be misread.
  EXPECT_EQ(r.pos(), 11);
  EXPECT_EQ(r.getVarUInt(), 77u);
  r.pos(0);
  r.getStr(static_cast<char*>(nullptr), 0);
  EXPECT_EQ(r.pos(), 11) << "no buffer skips the whole payload";
}

TEST(FileEncoding, StringLongerThanTheFileFailsAtTheEnd) {
  // The header claims ten characters and two follow. No part of them is handed out: both kinds of
  // target end up empty.
  const Bytes bytes = {0x0A, 'a', 'b'};
  File r(bytes.data(), 3);
  Str s = u"old";
  r.getStr(s);
  EXPECT_FALSE(s.is());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.pos(), 3);
  r.openMem(bytes.data(), 3);
  // Filled beforehand, so a zero in front can only come from the reader.
  char buffer[8] = "xxxxxxx";
  r.getStr(buffer, 8);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_FALSE(r.ok);
}

TEST(FileEncoding, StringPreviousLayout) {
  const Bytes bytes = {0x42, 'a', 'b', 'c', 0x01, 0x16, 0x04};  // +3 bytes, then -1: one unit
  File r(bytes.data(), int(bytes.size()));
  EXPECT_EQ(Compare(r.getStrPrev().text(), u"abc", true), 0);
  EXPECT_EQ(Compare(r.getStrPrev().text(), u"\u0416", true), 0);
  EXPECT_TRUE(r.ok && r.end());
}

// The header is a four-byte count, low byte first, whose top bit marks two-byte units: 01 00 00 80
// is one such unit.
TEST(FileEncoding, String32Layout) {
  // Units from 128 up already take two bytes each here.
  EXPECT_EQ(Written([](File& f) { f.putStr32(Str(u"\u00E9")); }), (Bytes{0x01, 0, 0, 0x80, 0xE9, 0x00}));
  EXPECT_EQ(Written([](File& f) { f.putStr32(Str(u"ab")); }), (Bytes{0x02, 0, 0, 0, 'a', 'b'}));
  Bytes bytes = Written([](File& f) { f.putStr32(Str(u"x\u00E9y")); });
  File r(bytes.data(), int(bytes.size()));
  EXPECT_EQ(Compare(r.getStr32().text(), u"x\u00E9y", true), 0);
}

TEST(FileEncoding, String32IntoAStrIsCutToWhatTheFileHolds) {
  // The count says 100 but three bytes remain. Unlike getStr, this reader keeps what is there and
  // leaves ok set.
  const Bytes bytes = {0x64, 0, 0, 0, 'a', 'b', 'c'};
  File r(bytes.data(), int(bytes.size()));
  EXPECT_EQ(Compare(r.getStr32().text(), u"abc", true), 0);
  EXPECT_TRUE(r.ok);
}

TEST(FileEncoding, RawStrings32) {
  // The count leaves out the terminator, yet the terminator is stored and must be read too: 2,
  // then three bytes.
  const Bytes narrow = {0x02, 0, 0, 0, 'h', 'i', 0};
  File r(narrow.data(), int(narrow.size()));
  Str8 s = r.getStr8Raw32();
  EXPECT_STREQ(s.text(), "hi");
  EXPECT_TRUE(r.ok && r.end());

  const Bytes wide = {0x01, 0, 0, 0, 0x16, 0x04, 0, 0};
  r.openMem(wide.data(), int(wide.size()));
  EXPECT_EQ(Compare(r.getStr16Raw32().text(), u"\u0416", true), 0);
  EXPECT_TRUE(r.ok);
}

TEST(FileEncoding, RawStrings32RefuseImpossibleCounts) {
  const Bytes cases[] = {
      {0xFF, 0xFF, 0xFF, 0xFF, 'a'},  // negative
      {0xFF, 0xFF, 0xFF, 0x7F, 'a'},  // far more than the file holds
      {0x02, 0, 0, 0, 'h', 'i'},      // the terminator is missing
  };
  for (const Bytes& bytes : cases) {
    // Both widths must refuse each count with an empty result. With 0x7FFFFFFF, even adding one
    // for the terminator would overflow an int.
    File r(bytes.data(), int(bytes.size()));
    EXPECT_FALSE(r.getStr8Raw32().is());
    EXPECT_FALSE(r.ok);
    r.openMem(bytes.data(), int(bytes.size()));
    EXPECT_FALSE(r.getStr16Raw32().is());
    EXPECT_FALSE(r.ok);
  }
}

TEST(FileEncoding, CompactUID) {
  EXPECT_EQ(Written([](File& f) { f.putUID(UIDZero); }), (Bytes{0x00}));
  EXPECT_EQ(Written([](File& f) { f.putUID(UID(0x2A, 0, 0, 0)); }), (Bytes{0x01, 0x2A}));
  // The first byte counts the bytes kept once zeros at the end are dropped. Words are stored low
  // byte first, so 0x100 in the second word has its last nonzero byte at index 5, which gives 6.
  EXPECT_EQ(Written([](File& f) { f.putUID(UID(0, 0x100, 0, 0)); }), (Bytes{0x06, 0, 0, 0, 0, 0, 0x01}));
  UID full(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
  Bytes bytes = Written([&](File& f) { f.putUID(full); });
  EXPECT_EQ(bytes.size(), 17u);
  File r(bytes.data(), int(bytes.size()));
  EXPECT_TRUE(r.getUID() == full);
}

TEST(FileEncoding, CompactUIDOddLengths) {
  const Bytes old_name = {0xFF, 0x03, 'a', 'b', 'c', 0x07};
  File r(old_name.data(), int(old_name.size()));
  EXPECT_FALSE(r.getUID().valid());
  EXPECT_EQ(r.getVarUInt(), 7u) << "the old record's name is skipped";

  // 0x11 is 17, more than a UID's 16 bytes. Nothing past the length byte is read and ok stays set,
  // so valid() is the only sign.
  const Bytes bad = {0x11, 0x01};
  r.openMem(bad.data(), 2);
  EXPECT_FALSE(r.getUID().valid());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.pos(), 1);
}

TEST(FileEncoding, AssetReferencesRoundTrip) {
  UID id(1, 2, 3, 4);
  char16_t text[UID::TextLength + 1];
  id.toText(text);
  const char16_t* refs[] = {u"", u"Gui/skin.gstl", text};
  // The tag tells the forms apart: 0 for no reference, 1 for a path, 2 for text that is a UID.
  const uint8_t tags[] = {0, 1, 2};
  for (int i = 0; i < 3; i++) {
    Bytes bytes = Written([&](File& f) { f.putAsset(refs[i]); });
    EXPECT_EQ(bytes[0], tags[i]);
    File r(bytes.data(), int(bytes.size()));
    EXPECT_EQ(Compare(r.getAsset().text(), refs[i], true), 0) << i;
    EXPECT_TRUE(r.end());
  }
  EXPECT_EQ(Written([](File& f) { f.putAsset(nullptr); }), (Bytes{0}));
  // A tag and all 16 bytes of the UID. The compact form would have dropped the three zero bytes at
  // the end of the last word, 4.
  EXPECT_EQ(Written([&](File& f) { f.putAsset(text); }).size(), 17u);
}

}  // namespace
