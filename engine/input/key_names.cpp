/*
 * Translates key codes into names and characters, and physical positions into key codes, from
 * constant tables. The three lookup functions scan their table from the top and return an empty
 * string or 0 when the code has no row. StaticNativeKeys is indexed directly by position, and its
 * result is a key code that the lookups accept. Nothing here changes at run time, so no call
 * depends on an earlier one.
 */
#include "engine/input/key_names.h"

namespace OV {

namespace {

// The short name is UTF-16 because some are single symbols outside ASCII, such as those of the
// arrow keys.
struct KeyRow {
  uint8_t key;
  const char* name;
  const char16_t* short_name;
};

// Rows are found by their key field and not by position, so gaps are fine and a new row may go
// anywhere. If a code stood here twice, the first row would win. A code without a row, such as
// KB_OEM_102 (226), has an empty name.
constexpr KeyRow KeyRows[] = {
    {8, "Backspace", u"Back"},
    {9, "Tab", u"Tab"},
    {13, "Enter", u"Enter"},
    {16, "Shift", u"Shift"},
    {17, "Control", u"Ctrl"},
    {18, "Alt", u"Alt"},
    {19, "Pause", u"Pause"},
    {20, "Caps Lock", u"CapsLock"},
    {27, "Escape", u"Esc"},
    {32, "Space", u"Space"},
    {33, "Page Up", u"PageUp"},
    {34, "Page Down", u"PageDn"},
    {35, "End", u"End"},
    {36, "Home", u"Home"},
    {37, "Left", u"\u2BC7"},
    {38, "Up", u"\u2BC5"},
    {39, "Right", u"\u2BC8"},
    {40, "Down", u"\u2BC6"},
    {44, "Print Screen", u"PrintScreen"},
    {45, "Insert", u"Ins"},
    {46, "Delete", u"Del"},
    {48, "0", u"0"},
    {49, "1", u"1"},
    {50, "2", u"2"},
    {51, "3", u"3"},
    {52, "4", u"4"},
    {53, "5", u"5"},
    {54, "6", u"6"},
    {55, "7", u"7"},
    {56, "8", u"8"},
    {57, "9", u"9"},
    {65, "A", u"A"},
    {66, "B", u"B"},
    {67, "C", u"C"},
    {68, "D", u"D"},
    {69, "E", u"E"},
    {70, "F", u"F"},
    {71, "G", u"G"},
    {72, "H", u"H"},
    {73, "I", u"I"},
    {74, "J", u"J"},
    {75, "K", u"K"},
    {76, "L", u"L"},
    {77, "M", u"M"},
    {78, "N", u"N"},
    {79, "O", u"O"},
    {80, "P", u"P"},
    {81, "Q", u"Q"},
    {82, "R", u"R"},
    {83, "S", u"S"},
    {84, "T", u"T"},
    {85, "U", u"U"},
    {86, "V", u"V"},
    {87, "W", u"W"},
    {88, "X", u"X"},
    {89, "Y", u"Y"},
    {90, "Z", u"Z"},
    {91, "Left Cmd", u"LeftCmd"},
    {92, "Right Cmd", u"RightCmd"},
    {93, "Menu", u"Menu"},
    {96, "Numpad 0", u"Numpad0"},
    {97, "Numpad 1", u"Numpad1"},
    {98, "Numpad 2", u"Numpad2"},
    {99, "Numpad 3", u"Numpad3"},
    {100, "Numpad 4", u"Numpad4"},
    {101, "Numpad 5", u"Numpad5"},
    {102, "Numpad 6", u"Numpad6"},
    {103, "Numpad 7", u"Numpad7"},
    {104, "Numpad 8", u"Numpad8"},
    {105, "Numpad 9", u"Numpad9"},
    {106, "Numpad *", u"Numpad*"},
    {107, "Numpad +", u"Numpad+"},
    {109, "Numpad -", u"Numpad-"},
    {110, "Numpad Del", u"NumpadDel"},
    {111, "Numpad /", u"Numpad/"},
    {112, "F1", u"F1"},
    {113, "F2", u"F2"},
    {114, "F3", u"F3"},
    {115, "F4", u"F4"},
    {116, "F5", u"F5"},
    {117, "F6", u"F6"},
    {118, "F7", u"F7"},
    {119, "F8", u"F8"},
    {120, "F9", u"F9"},
    {121, "F10", u"F10"},
    {122, "F11", u"F11"},
    {123, "F12", u"F12"},
    {144, "Num Lock", u"NumLock"},
    {145, "Scroll Lock", u"ScrollLock"},
    {160, "Left Shift", u"LeftShift"},
    {161, "Right Shift", u"RightShift"},
    {162, "Left Control", u"LeftCtrl"},
    {163, "Right Control", u"RightCtrl"},
    {164, "Left Alt", u"LeftAlt"},
    {165, "Right Alt", u"RightAlt"},
    {166, "Navigate Backward", u"NavigateBackward"},
    {167, "Navigate Forward", u"NavigateForward"},
    {170, "Find", u"Find"},
    {173, "Volume Mute", u"VolumeMute"},
    {174, "Volume Down", u"VolumeDown"},
    {175, "Volume Up", u"VolumeUp"},
    {176, "Media Next", u"MediaNext"},
    {177, "Media Previous", u"MediaPrevious"},
    {178, "Media Stop", u"MediaStop"},
    {179, "Media Play", u"MediaPlay"},
    {186, "Semicolon", u";"},
    {187, "Equal", u"="},
    {188, "Comma", u","},
    {189, "Minus", u"-"},
    {190, "Dot", u"."},
    {191, "Slash", u"/"},
    {192, "Tilde", u"Tilde"},
    {219, "Left Bracket", u"["},
    {220, "Backslash", u"\\"},
    {221, "Right Bracket", u"]"},
    {222, "Apostrophe", u"'"},
    {251, "Zoom In", u"ZoomIn"},
    {252, "Zoom Out", u"ZoomOut"},
};

struct CharRow {
  uint8_t key;
  char16_t c;
};

// Pairs of key code and character code, for a press without modifiers: letters come out in lower
// case, so 65 gives 97, 'a'. Several keys may share a character, as 49 and 97 both give '1'. Enter
// gives 10, the line feed. Backspace and Numpad Del have no row and so no character.
constexpr CharRow CharRows[] = {
    {9, 9}, {13, 10}, {32, 32}, {48, 48}, {49, 49}, {50, 50}, {51, 51}, {52, 52},
    {53, 53}, {54, 54}, {55, 55}, {56, 56}, {57, 57}, {65, 97}, {66, 98}, {67, 99},
    {68, 100}, {69, 101}, {70, 102}, {71, 103}, {72, 104}, {73, 105}, {74, 106}, {75, 107},
    {76, 108}, {77, 109}, {78, 110}, {79, 111}, {80, 112}, {81, 113}, {82, 114}, {83, 115},
    {84, 116}, {85, 117}, {86, 118}, {87, 119}, {88, 120}, {89, 121}, {90, 122}, {96, 48},
    {97, 49}, {98, 50}, {99, 51}, {100, 52}, {101, 53}, {102, 54}, {103, 55}, {104, 56},
    {105, 57}, {106, 42}, {107, 43}, {109, 45}, {111, 47}, {186, 59}, {187, 61}, {188, 44},
    {189, 45}, {190, 46}, {191, 47}, {192, 96}, {219, 91}, {220, 92}, {221, 93}, {222, 39},
};

}  // namespace

// The index is the position code and must be below 128, as the table itself checks nothing.
// Different positions can lead to one key: 36 and 76 both give 13, Enter, so the key code alone
// cannot tell them apart. An entry of 0 means no key, and KeyboardClass::push ignores that code.
const uint8_t StaticNativeKeys[128] = {
    65, 83, 68, 70, 72, 71, 90, 88, 67, 86, 0, 66, 81, 87, 69, 82,
    89, 84, 49, 50, 51, 52, 54, 53, 187, 57, 55, 189, 56, 48, 221, 79,
    85, 219, 73, 80, 13, 76, 74, 222, 75, 186, 220, 188, 191, 78, 77, 190,
    9, 32, 192, 8, 0, 27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 110, 0, 106, 0, 107, 0, 144, 175, 174, 173, 111, 13, 0, 109, 0,
    0, 0, 96, 97, 98, 99, 100, 101, 102, 103, 0, 104, 105, 0, 0, 0,
    116, 117, 118, 114, 119, 120, 0, 122, 0, 44, 0, 145, 0, 121, 93, 123,
    0, 19, 45, 36, 33, 46, 115, 35, 113, 34, 112, 37, 39, 40, 38, 0,
};

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* KeyName(uint8_t key) {
  for (const KeyRow& r : KeyRows)
    if (r.key == key) return r.name;
  return "";
}

const char16_t* KeyShortName(uint8_t key) {
  for (const KeyRow& r : KeyRows)
    if (r.key == key) return r.short_name;
  return u"";
}

// A result of 0 stands for no character. The KeyboardClass constructor asks for all 256 codes once
// and keeps the answers in default_char, which spares later readers of that array the scan.
char16_t KeyDefaultChar(uint8_t key) {
  for (const CharRow& r : CharRows)
    if (r.key == key) return r.c;
  return 0;
}

}  // namespace OV
