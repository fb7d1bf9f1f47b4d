// Layout mapping: translate each layout-dependent physical key, then hand out
// the engine keys in five passes (letters, digits, punctuation by default
// character, the static key, the first free key), so that every engine key is
// used once and a key keeps its printed meaning where the layout allows.
#include "engine/input/keyboard_layout.h"

#include "engine/base/char_table.h"
#include "engine/input/key_names.h"
#include "engine/input/keyboard.h"
#include "platform/keyboard_layout.h"

namespace OV {

uint8_t NativeKeyMap[128];

namespace {

bool LayoutDependent(int k) {
  return (k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z') || (k >= 186 && k <= 192) ||
         (k >= 219 && k <= 222) || k == KB_OEM_102;
}

// The keyboard's rows from bottom right to top left: where a key goes when
// none of its characters found a free key.
constexpr uint8_t FallbackOrder[] = {191, 190, 188, 77, 78, 66, 86, 67, 88, 90, 222, 186, 76, 75,
                                     74, 72, 71, 70, 68, 83, 65, 220, 221, 219, 80, 79, 73, 85,
                                     89, 84, 82, 69, 87, 81, 187, 189, 57, 56, 55, 54, 53, 52,
                                     51, 50, 49, 48, 192, 226};

struct Translated {
  uint8_t code;
  uint8_t count;
  char16_t chars[3];
};

char16_t SystemTranslate(int code, int modifier) {
  return platform::TranslateKey(code, platform::KeyTranslateModifier(modifier));
}

}  // namespace

void MapKeyboardLayout(KeyTranslator translate) {
  if (!translate) {
    for (int i = 0; i < 128; ++i) NativeKeyMap[i] = StaticNativeKeys[i];
    return;
  }
  bool available[256] = {};
  for (int k = 0; k < 256; ++k) available[k] = LayoutDependent(k);

  Translated list[128];
  int n = 0;
  for (int code = 0; code < 128; ++code) {
    uint8_t s = StaticNativeKeys[code];
    if (!LayoutDependent(s)) {
      NativeKeyMap[code] = s;
      continue;
    }
    Translated t{uint8_t(code), 0, {}};
    for (int mod = 0; mod < 3; ++mod) {
      char16_t c = translate(code, mod);
      if (c) t.chars[t.count++] = CaseUp(c);
    }
    NativeKeyMap[code] = 0;
    if (t.count) list[n++] = t;
  }

  auto assign = [&](int i, uint8_t key) {
    NativeKeyMap[list[i].code] = key;
    available[key] = false;
    list[i] = list[--n];
  };
  auto by_char = [&](char16_t c, int pass) -> int {
    if (pass == 0) return (c >= 'A' && c <= 'Z' && available[c]) ? c : -1;
    if (pass == 1) return (c >= '0' && c <= '9' && available[c]) ? c : -1;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return -1;
    for (int k = 0; k < 256; ++k)
      if (available[k] && KeyDefaultChar(uint8_t(k)) == c) return k;
    return -1;
  };

  for (int pass = 0; pass < 3; ++pass)
    for (int i = n - 1; i >= 0; --i)
      for (int j = list[i].count - 1; j >= 0; --j) {
        int key = by_char(list[i].chars[j], pass);
        if (key < 0) continue;
        assign(i, uint8_t(key));
        break;
      }
  for (int i = n - 1; i >= 0; --i) {
    uint8_t s = StaticNativeKeys[list[i].code];
    if (available[s]) assign(i, s);
  }
  for (int i = n - 1; i >= 0; --i) {
    uint8_t key = 0;
    for (uint8_t k : FallbackOrder)
      if (available[k]) {
        key = k;
        break;
      }
    if (key)
      assign(i, key);
    else {
      NativeKeyMap[list[i].code] = 0;
      list[i] = list[--n];
    }
  }
}

void MapSystemKeyboardLayout() {
  MapKeyboardLayout(platform::KeyboardLayoutAvailable() ? SystemTranslate : nullptr);
}

void KeyboardClass::initLayout() { mapLayout(); }
void KeyboardClass::mapLayout() { MapSystemKeyboardLayout(); }

}  // namespace OV
