// Engine key codes (numbered as the Windows virtual keys) to key identifiers.
#include <array>

#include "launcher/ui/backend/rmlui_backend.h"

namespace OV::RmlUiBackend {
namespace {

using namespace Rml::Input;

// A row maps the codes first..last to identifier + (code - first).
struct KeyRow {
  // Both ends are inclusive, so a single key has first equal to last. A longer run needs its
  // identifiers to be consecutive in the library's enum, in the same order as the codes.
  int first, last;
  KeyIdentifier identifier;
};

// Code 70 falls in the row 65..90 and becomes KI_A + 5, which is KI_F. The rows do not overlap, so
// their order does not affect the result; a new row must keep it that way.
constexpr std::array KeyRows = {
    KeyRow{8, 8, KI_BACK},          KeyRow{9, 9, KI_TAB},          KeyRow{13, 13, KI_RETURN},
    KeyRow{27, 27, KI_ESCAPE},      KeyRow{32, 32, KI_SPACE},      KeyRow{33, 33, KI_PRIOR},
    KeyRow{34, 34, KI_NEXT},        KeyRow{35, 35, KI_END},        KeyRow{36, 36, KI_HOME},
    KeyRow{37, 37, KI_LEFT},        KeyRow{38, 38, KI_UP},         KeyRow{39, 39, KI_RIGHT},
    KeyRow{40, 40, KI_DOWN},        KeyRow{45, 45, KI_INSERT},     KeyRow{46, 46, KI_DELETE},
    KeyRow{48, 57, KI_0},           KeyRow{65, 90, KI_A},          KeyRow{96, 105, KI_NUMPAD0},
    KeyRow{112, 123, KI_F1},        KeyRow{160, 160, KI_LSHIFT},   KeyRow{161, 161, KI_RSHIFT},
    KeyRow{162, 162, KI_LCONTROL},  KeyRow{163, 163, KI_RCONTROL}, KeyRow{164, 164, KI_LMENU},
    KeyRow{165, 165, KI_RMENU},     KeyRow{186, 186, KI_OEM_1},    KeyRow{187, 187, KI_OEM_PLUS},
    KeyRow{188, 188, KI_OEM_COMMA}, KeyRow{189, 189, KI_OEM_MINUS}, KeyRow{190, 190, KI_OEM_PERIOD},
    KeyRow{191, 191, KI_OEM_2},     KeyRow{192, 192, KI_OEM_3},    KeyRow{219, 219, KI_OEM_4},
    KeyRow{220, 220, KI_OEM_5},     KeyRow{221, 221, KI_OEM_6},    KeyRow{222, 222, KI_OEM_7},
};

}  // namespace

// Scans the table from the top and returns at the first row holding the code. ForwardKeys skips
// codes that come back as KI_UNKNOWN, such as 16, which has no row.
KeyIdentifier KeyIdentifierFromKey(int key) {
  for (const KeyRow& row : KeyRows)
    if (key >= row.first && key <= row.last) return KeyIdentifier(row.identifier + (key - row.first));
  return KI_UNKNOWN;
}

}  // namespace OV::RmlUiBackend
