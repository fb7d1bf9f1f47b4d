// Layout mapping of physical keys onto engine keys, and the key tables.
#include <gtest/gtest.h>

#include <map>

#include "engine/input/key_names.h"
#include "engine/input/keyboard_layout.h"

using namespace OV;

namespace {

// Position codes of the reference keyboard used below.
constexpr int kPosA = 0, kPosZ = 6, kPosQ = 12, kPosW = 13, kPosM = 46, kPosSemicolon = 41, kPosN = 45;

// A layout as a table of plain characters per position; Shift and right Alt type nothing.
std::map<int, char16_t>* layout = nullptr;

char16_t Translate(int code, int modifier) {
  if (modifier) return 0;
  auto it = layout->find(code);
  if (it != layout->end()) return it->second;
  return KeyDefaultChar(StaticNativeKeys[code]);
}

void MapWith(std::map<int, char16_t> overrides) {
  static std::map<int, char16_t> current;
  current = std::move(overrides);
  layout = &current;
  MapKeyboardLayout(Translate);
}

void ExpectEachKeyOnce() {
  int uses[256] = {};
  for (int code = 0; code < 128; ++code) ++uses[NativeKeyMap[code]];
  for (int k = 1; k < 256; ++k) {
    if (k == KB_ENTER) continue;  // Enter and the keypad's Enter share it in the static table
    EXPECT_LE(uses[k], 1) << "engine key " << k << " given to several physical keys";
  }
}

TEST(KeyboardLayout, WithoutLayoutDataTheStaticTableHolds) {
  MapKeyboardLayout(nullptr);
  EXPECT_EQ(NativeKeyMap[kPosQ], KB_Q);
  for (int code = 0; code < 128; ++code) EXPECT_EQ(NativeKeyMap[code], StaticNativeKeys[code]) << code;
}

TEST(KeyboardLayout, ReferenceLayoutGivesTheStaticTable) {
  MapWith({});
  for (int code = 0; code < 128; ++code) EXPECT_EQ(NativeKeyMap[code], StaticNativeKeys[code]) << code;
}

TEST(KeyboardLayout, AzertyKeysFollowTheirPrintedLetters) {
  MapWith({{kPosA, u'q'}, {kPosQ, u'a'}, {kPosW, u'z'}, {kPosZ, u'w'}, {kPosSemicolon, u'm'}, {kPosM, u','}});
  struct Case {
    int code;
    uint8_t key;
  };
  const Case cases[] = {
      {kPosQ, 'A'}, {kPosA, 'Q'}, {kPosW, 'Z'}, {kPosZ, 'W'}, {kPosSemicolon, 'M'}, {kPosM, 188}, {kPosN, 'N'},
  };
  for (const Case& c : cases) EXPECT_EQ(NativeKeyMap[c.code], c.key) << "position " << c.code;
  ExpectEachKeyOnce();
}

TEST(KeyboardLayout, KeysWithoutCharactersAndLeftoversGetNoKeyOrAFreeOne) {
  // Two positions type 'a': one gets A, the other the first free key of the
  // fallback order; a key typing nothing maps to 0.
  MapWith({{kPosA, u'a'}, {kPosQ, u'a'}, {kPosW, 0}});
  EXPECT_EQ(NativeKeyMap[kPosW], 0);
  bool a_once = (NativeKeyMap[kPosA] == 'A') != (NativeKeyMap[kPosQ] == 'A');
  EXPECT_TRUE(a_once);
  uint8_t other = NativeKeyMap[kPosA] == 'A' ? NativeKeyMap[kPosQ] : NativeKeyMap[kPosA];
  // Its own static key (A) is taken; W and Q are free, and W comes first in
  // the fallback order (the rows from bottom right to top left).
  EXPECT_EQ(other, 'W');
  ExpectEachKeyOnce();
}

TEST(KeyboardLayout, NonLayoutKeysKeepTheirStaticKey) {
  MapWith({{kPosA, u'q'}, {kPosQ, u'a'}});
  const int fixed[] = {36, 48, 49, 51, 53, 96, 122, 123, 126};  // Enter, Tab, Space, Back, Esc, F5, F1, arrows
  for (int code : fixed) EXPECT_EQ(NativeKeyMap[code], StaticNativeKeys[code]) << code;
}

TEST(KeyNames, TableRows) {
  struct Case {
    uint8_t key;
    const char* name;
    const char16_t* short_name;
    char16_t c;
  };
  const Case cases[] = {
      {8, "Backspace", u"Back", 0},
      {13, "Enter", u"Enter", 10},
      {34, "Page Down", u"PageDn", 0},
      {37, "Left", u"\u2BC7", 0},
      {38, "Up", u"\u2BC5", 0},
      {65, "A", u"A", u'a'},
      {105, "Numpad 9", u"Numpad9", u'9'},
      {110, "Numpad Del", u"NumpadDel", 0},
      {162, "Left Control", u"LeftCtrl", 0},
      {177, "Media Previous", u"MediaPrevious", 0},
      {186, "Semicolon", u";", u';'},
      {192, "Tilde", u"Tilde", u'`'},
      {220, "Backslash", u"\\", u'\\'},
      {226, "", u"", 0},
      {0, "", u"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(KeyName(c.key), c.name) << int(c.key);
    EXPECT_EQ(std::u16string(KeyShortName(c.key)), std::u16string(c.short_name)) << int(c.key);
    EXPECT_EQ(KeyDefaultChar(c.key), c.c) << int(c.key);
  }
}

}  // namespace
