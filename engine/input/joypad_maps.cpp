// Joypad tables: button names per controller family and the button maps per
// maker and product.
#include "engine/input/joypad.h"

namespace OV {

namespace {

constexpr uint8_t X = 255;  // the button is dropped

struct ButtonNames {
  const char* name;
  const char16_t* short_name;
};

// The first index is the JoypadFamily value and the second the logical button 0 to 11, so both
// orders must follow the enums. Button 0 reads "A", "B" or "Cross" depending on the family.
constexpr ButtonNames FaceNames[3][12] = {
    {{"A", u"A"}, {"B", u"B"}, {"X", u"X"}, {"Y", u"Y"}, {"Left Bumper", u"LB"}, {"Right Bumper", u"RB"},
     {"Left Trigger", u"LT"}, {"Right Trigger", u"RT"}, {"Left Stick", u"LS"}, {"Right Stick", u"RS"},
     {"Back", u"Back"}, {"Start", u"Start"}},
    {{"B", u"B"}, {"A", u"A"}, {"Y", u"Y"}, {"X", u"X"}, {"L", u"L"}, {"R", u"R"}, {"ZL", u"ZL"},
     {"ZR", u"ZR"}, {"Left Stick", u"LS"}, {"Right Stick", u"RS"}, {"Minus", u"-"}, {"Plus", u"+"}},
    {{"Cross", u"\u2715"}, {"Circle", u"\u25CB"}, {"Square", u"\u25A1"}, {"Triangle", u"\u25B3"},
     {"L1", u"L1"}, {"R1", u"R1"}, {"L2", u"L2"}, {"R2", u"R2"}, {"Left Stick", u"L3"},
     {"Right Stick", u"R3"}, {"Select", u"Select"}, {"Start", u"Start"}},
};

// Buttons 12..20, the same in every family.
constexpr ButtonNames CommonNames[9] = {
    {"Left SL", u"LeftSL"}, {"Left SR", u"LeftSR"}, {"Right SL", u"RightSL"},
    {"Right SR", u"RightSR"}, {"Home", u"Home"}, {"Left", u"\u2BC7"},
    {"Right", u"\u2BC8"}, {"Down", u"\u2BC6"}, {"Up", u"\u2BC5"},
};

// product is wider than the 16-bit id it is compared with, so -1 cannot collide with a real
// product number.
struct MappingRow {
  uint16_t vendor;
  int32_t product;  // -1: any product of the vendor
  JoypadMapping mapping;
};

// Leaves every HID button at its own number; used for controllers that match no row.
constexpr JoypadMapping Identity = {JOYPAD_GENERIC, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

// The first match wins, so the rows for single products must stand before the -1 row of the same
// vendor: 1406 with 8201 finds its own map, while 1406 with an unlisted product falls through to
// the general one. The position in a map is the HID usage - 1 and the value the logical button, so
// HID button 1 of vendor 1133 becomes button 2.
constexpr MappingRow MappingRows[] = {
    {1118, 2821, {JOYPAD_GENERIC, {0, 1, 2, 3, 4, 5, 10, 11, 8, 9, X, X, X, X, X, X, X}}},
    {1133, -1, {JOYPAD_GENERIC, {2, 0, 1, 3, 4, 5, 6, 7, 10, 11, 8, 9, X, X, X, X, X}}},
    {1256, 40960, {JOYPAD_GENERIC, {0, 1, X, 2, 3, X, 4, 5, X, X, 10, 11, X, X, X, X, X}}},
    {1356, -1, {JOYPAD_SONY, {2, 0, 1, 3, 4, 5, 6, 7, 10, 11, 8, 9, X, X, X, X, X}}},
    {1406, 8198, {JOYPAD_NINTENDO, {0, 1, 2, 3, 4, 5, X, X, 10, X, 8, X, X, 11, 12, 13, X}}},
    {1406, 8199, {JOYPAD_NINTENDO, {0, 1, 2, 3, 4, 5, X, X, X, 11, X, 8, 10, X, 12, 13, X}}},
    {1406, 8201, {JOYPAD_NINTENDO, {1, 3, 0, 2, 4, 5, 6, 7, 10, 11, 8, 9, 16, 12, X, X, X}}},
    {1406, -1, {JOYPAD_NINTENDO, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}},
    {11720, -1, {JOYPAD_GENERIC, {1, 0, X, 3, 2, X, 4, 5, 6, 7, 10, 11, 16, 8, 9, X, X}}},
};

// Null means the button is out of range, and the public functions turn that into an empty string.
// A family beyond the enum uses the generic names. Button 13 skips the family table and reads
// CommonNames[1], "Left SR".
const ButtonNames* Names(uint8_t family, int button) {
  if (button < 0 || button >= JoypadButtons) return nullptr;
  if (button >= 12) return &CommonNames[button - 12];
  return &FaceNames[family <= JOYPAD_SONY ? int(family) : 0][button];
}

}  // namespace

const char* JoypadButtonName(uint8_t family, int button) {
  const ButtonNames* n = Names(family, button);
  return n ? n->name : "";
}

const char16_t* JoypadButtonShortName(uint8_t family, int button) {
  const ButtonNames* n = Names(family, button);
  return n ? n->short_name : u"";
}

JoypadMapping JoypadMappingFor(uint16_t vendor, uint16_t product) {
  for (const MappingRow& r : MappingRows)
    if (r.vendor == vendor && (r.product < 0 || r.product == product)) return r.mapping;
  return Identity;
}

}  // namespace OV
