// The test-input setting readers: what each accepts and the message each
// malformed form ends the program with.
#include <gtest/gtest.h>

#include <string>

#include "engine/app/test_input_parse.h"

using namespace OV;

namespace {

// Calls the readers of the test-input settings directly, with no host process, and checks what
// they return and store. Those that report a message return null on success; ParseTestSize and
// ParseTestDigits return a bool instead. Tables of good and bad texts go through Msg, so that
// success and failure compare as plain strings. Numeric limits are tried at the last accepted
// value and just past it, where a reader that wraps or clamps would show.
constexpr const char* kPosErr = "Invalid verification mouse position (expected x,y pairs separated by semicolons).";
constexpr const char* kButtonErr = "Invalid verification mouse buttons (expected masks in [0,7]).";
constexpr const char* kChordErr = "Invalid OV_TEST_KEY_CHORDS.";

// Comparing const char* directly would compare addresses, and building a std::string from null is
// undefined, so null becomes "ok".
std::string Msg(const char* m) { return m ? m : "ok"; }

TEST(TestInputParse, MousePositions) {
  struct Case {
    const char* text;
    bool sequence;
    const char* error;
    int count;
  };
  // Both numbers must be finite: "1e39" is above the largest float, about 3.4e38, and is refused
  // just like "nan" and "inf". A separator with nothing after it is an error, not an empty last
  // pair.
  const Case cases[] = {
      {"0.5,-0.25", false, nullptr, 1},
      {" 1,2", false, nullptr, 1},                // "%f" skips leading blanks
      {"0,0;1,1", false, kPosErr, 0},             // ";" only in sequence mode
      {"0,0;1,1;-1,0.5", true, nullptr, 3},
      {"0,0;", true, kPosErr, 0},
      {"0,0,", false, kPosErr, 0},
      {"0", false, kPosErr, 0},
      {"", false, kPosErr, 0},
      {"0 ,0", false, kPosErr, 0},
      {"nan,0", false, kPosErr, 0},
      {"0,inf", true, kPosErr, 0},
      {"1e39,0", false, kPosErr, 0},
      {"1,2x", false, kPosErr, 0},
  };
  for (const Case& c : cases) {
    Memc<Vec2> out;
    EXPECT_EQ(Msg(ParseTestMousePositions(c.text, c.sequence, out)), Msg(c.error)) << c.text;
    // The number of positions is checked only on success; what a failed call leaves in the list is
    // not fixed here.
    if (!c.error) {
      EXPECT_EQ(out.elms(), c.count) << c.text;
    }
  }
  Memc<Vec2> out;
  // The table checks only counts, so this call checks that the values land in the right pair and
  // axis.
  ASSERT_EQ(ParseTestMousePositions("0.5,-0.25;1,2", true, out), nullptr);
  EXPECT_FLOAT_EQ(out[0].x, 0.5f);
  EXPECT_FLOAT_EQ(out[0].y, -0.25f);
  EXPECT_FLOAT_EQ(out[1].y, 2.0f);
}

TEST(TestInputParse, MouseButtonsAndDelta) {
  struct Case {
    const char* text;
    bool sequence;
    bool ok;
  };
  // A mask covers three bits, so 7 (1 + 2 + 4) is the largest and 8 the first refused. Masks are
  // separated by commas, unlike the positions' semicolons, and only in sequence mode. The
  // twenty-digit number does not fit in 64 bits and must be refused, not wrapped into range.
  const Case buttons[] = {{"7", false, true},  {"0", false, true},  {"8", false, false}, {"-1", false, false},
                          {"1,0", false, false}, {"1,0,7", true, true}, {"1,", true, false}, {"", true, false},
                          {"1;0", true, false}, {"99999999999999999999", false, false}};
  for (const Case& c : buttons) {
    Memc<int32_t> out;
    const char* m = ParseTestMouseButtons(c.text, c.sequence, out);
    EXPECT_EQ(Msg(m), Msg(c.ok ? nullptr : kButtonErr)) << c.text;
  }
  // Each axis runs from -1 to 1 with both ends allowed, so "1,-1" passes and "1.01,0" does not.
  const std::pair<const char*, bool> deltas[] = {{"1,-1", true},   {"0.5,0", true}, {"1.01,0", false},
                                                 {"0,0,0", false}, {"0", false},    {"nan,0", false}};
  for (const auto& [text, ok] : deltas) {
    Vec2 d;
    EXPECT_EQ(Msg(ParseTestMouseDelta(text, d)), Msg(ok ? nullptr : "Invalid OV_TEST_MOUSE_DELTA.")) << text;
  }
}

TEST(TestInputParse, KeyChords) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A semicolon separates chords and a plus the keys within one. Codes end at 255, and a chord
  // holds at most eight keys.
  const Case cases[] = {
      {"160+65;65", nullptr},
      {"0", nullptr},
      {"0;65", nullptr},
      {"0+65", kChordErr},                       // the empty chord stands alone
      {"65+0", kChordErr},
      {"65+65", kChordErr},                      // a key once per chord
      {"1+2+3+4+5+6+7+8", nullptr},
      {"1+2+3+4+5+6+7+8+9", kChordErr},          // nine keys
      {"256", kChordErr},
      {"65;", kChordErr},
      {";65", kChordErr},
      {"65+", kChordErr},
      {"", kChordErr},
      {"65,66", kChordErr},
  };
  for (const Case& c : cases) {
    Memc<TestKeyChord> out;
    EXPECT_EQ(Msg(ParseTestKeyChords(c.text, out)), Msg(c.error)) << c.text;
  }
  Memc<TestKeyChord> out;
  ASSERT_EQ(ParseTestKeyChords("160+65;0", out), nullptr);
  ASSERT_EQ(out.elms(), 2);
  // A chord holds one flag per key code, indexed by the code, so two held keys add up to 2.
  EXPECT_EQ(out[0].keys[160] + out[0].keys[65], 2);
  int keys = 0;
  for (uint8_t k : out[1].keys) keys += k;
  EXPECT_EQ(keys, 0) << "0 is the empty chord";

  std::string many;
  // Codes cycle from 1 to 255: i = 254 gives 255 and i = 255 gives 1 again. That avoids 0, the
  // empty chord, and 256, which is out of range.
  for (int i = 0; i < TestKeyChordsMax; ++i) many += (i ? ";" : "") + std::to_string(1 + i % 255);
  EXPECT_EQ(ParseTestKeyChords(many.c_str(), out), nullptr);
  many += ";1";
  // The text is well formed, so going over the limit has a message of its own.
  EXPECT_EQ(Msg(ParseTestKeyChords(many.c_str(), out)), "Too many verification key chords.");
}

TEST(TestInputParse, KeySequenceAndHeldKeys) {
  Memc<int32_t> out;
  EXPECT_EQ(Msg(ParseTestKeySequence("", out)), "OV_TEST_KEY_SEQUENCE cannot be empty.");
  // Here 0 is a valid entry, while the held-key list below refuses it.
  EXPECT_EQ(ParseTestKeySequence("0,65,255", out), nullptr);
  EXPECT_EQ(Msg(ParseTestKeySequence("65,256", out)), "Invalid OV_TEST_KEY_SEQUENCE.");
  EXPECT_EQ(Msg(ParseTestKeySequence("65,,66", out)), "Invalid OV_TEST_KEY_SEQUENCE.");
  std::string seq;
  // The same key may repeat in a sequence, so a row of ones is enough to reach the limit.
  for (int i = 0; i < TestKeySequenceMax; ++i) seq += i ? ",1" : "1";
  EXPECT_EQ(ParseTestKeySequence(seq.c_str(), out), nullptr);
  EXPECT_EQ(Msg(ParseTestKeySequence((seq + ",1").c_str(), out)), "Invalid OV_TEST_KEY_SEQUENCE.");

  EXPECT_EQ(ParseTestHeldKeys("1,255", out), nullptr);
  for (const char* bad : {"0", "", "65,", "256", "a"})
    EXPECT_EQ(Msg(ParseTestHeldKeys(bad, out)), "Invalid OV_TEST_KEYS list.") << bad;
}

TEST(TestInputParse, WheelSizesDigitsAndFrameDelta) {
  float w = 0;
  EXPECT_EQ(ParseTestWheel("-100", w), nullptr);
  EXPECT_FLOAT_EQ(w, -100);
  // Zero is refused as no movement at all, and the limit of 100 holds for fractions too.
  for (const char* bad : {"0", "100.5", "", "1x", "nan", "-inf"})
    EXPECT_EQ(Msg(ParseTestWheel(bad, w)), "Invalid verification wheel input.") << bad;

  struct Size {
    const char* text;
    bool ok;
    // Characters read for this size. "800x600,1024x768" gives 7, stopping at the comma, so a
    // caller can go on from there to the next size.
    int used;
  };
  // Sides run from 64 to 4096, the x must be lower case, and only a comma or the end of the text
  // may follow a size.
  const Size sizes[] = {{"64x4096", true, 7}, {"800x600,1024x768", true, 7}, {"63x100", false, 0},
                        {"100x4097", false, 0}, {"100x", false, 0},           {"100X100", false, 0},
                        {"100x100;", false, 0}, {"", false, 0}};
  for (const Size& s : sizes) {
    VecI2 v;
    int used = 0;
    EXPECT_EQ(ParseTestSize(s.text, v, used), s.ok) << s.text;
    if (s.ok) {
      EXPECT_EQ(used, s.used) << s.text;
    }
  }

  int v = 0;
  // The caller passes the range, here 2 to 3000 with both ends included. Signs and blanks are
  // refused even where the number itself would fit.
  EXPECT_TRUE(ParseTestDigits("3000", 2, 3000, v));
  for (const char* bad : {"1", "3001", "+24", " 24", "24 ", "", "99999999999999999999"})
    EXPECT_FALSE(ParseTestDigits(bad, 2, 3000, v)) << bad;

  double dt = 0;
  EXPECT_EQ(ParseTestFrameDelta("1", dt), nullptr);
  // The delta must be above 0 and at most 1. Only the presence of a message is checked, not its
  // wording.
  for (const char* bad : {"0", "1.0001", "-0.1", "", "0.1s", "nan"})
    EXPECT_NE(ParseTestFrameDelta(bad, dt), nullptr) << bad;
}

}  // namespace
