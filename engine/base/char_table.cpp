// Builds the four character tables (lower case, upper case, order, flags) once,
// before main, and answers the character predicates.
//
// Map: fixed lists (order groups, flag ranges) | InitCharTables | predicates
#include "engine/base/char_table.h"

#include <mutex>

namespace OV {

char16_t CaseDownTable[65536];
char16_t CaseUpTable[65536];
uint16_t CharOrder[65536];
uint16_t CharOrder8[256];
uint16_t CharFlagTable[65536];
bool CharTablesReady = false;

namespace {

// --- Order groups: entry i gets order value i + 1; a second unit 0 means it stands alone ---
// Line breaks and separators sort first so that paths and lines compare before
// their contents; accented Latin letters follow their base letter, and the two
// cases of each listed letter share a value.
constexpr char16_t kOrderGroups[][2] = {
    {u'\r', 0}, {u'\n', 0}, {u'/', 0}, {u'\\', 0}, {u'|', 0}, {u'.', 0}, {u',', 0}, {u'!', 0},
    {u'@', 0}, {u'#', 0}, {u'$', 0}, {u'%', 0}, {u'^', 0}, {u'&', 0}, {u'*', 0}, {u'(', 0},
    {u')', 0}, {u'[', 0}, {u']', 0}, {u'{', 0}, {u'}', 0}, {u'<', 0}, {u'>', 0}, {u'~', 0},
    {u'-', 0}, {u'+', 0}, {u'=', 0}, {u';', 0}, {u':', 0}, {u'`', 0}, {u'\'', 0}, {u'"', 0},
    {u'?', 0}, {u' ', 0}, {u'\t', 0}, {u'_', 0},
    {u'0', 0}, {u'1', 0}, {u'2', 0}, {u'3', 0}, {u'4', 0}, {u'5', 0}, {u'6', 0}, {u'7', 0},
    {u'8', 0}, {u'9', 0},
    {u'A', u'a'}, {u'Ą', u'ą'}, {u'À', u'à'}, {u'Á', u'á'}, {u'Ā', u'ā'}, {u'Â', u'â'},
    {u'Ầ', u'ầ'}, {u'Ấ', u'ấ'}, {u'Ẫ', u'ẫ'}, {u'Ẩ', u'ẩ'}, {u'Ă', u'ă'}, {u'Ằ', u'ằ'},
    {u'Ắ', u'ắ'}, {u'Ẵ', u'ẵ'}, {u'Ẳ', u'ẳ'}, {u'Ặ', u'ặ'}, {u'Ã', u'ã'}, {u'Ä', u'ä'},
    {u'Å', u'å'}, {u'Ả', u'ả'}, {u'Ạ', u'ạ'}, {u'Ậ', u'ậ'}, {u'Æ', u'æ'}, {u'Ə', u'ə'},
    {u'B', u'b'},
    {u'C', u'c'}, {u'Ć', u'ć'}, {u'Č', u'č'}, {u'Ċ', u'ċ'}, {u'Ç', u'ç'},
    {u'D', u'd'}, {u'Ď', u'ď'}, {u'Đ', u'đ'}, {u'Ð', u'ð'}, {u'Ḍ', u'ḍ'}, {u'Ḑ', u'ḑ'},
    {u'E', u'e'}, {u'Ę', u'ę'}, {u'È', u'è'}, {u'É', u'é'}, {u'Ē', u'ē'}, {u'Ê', u'ê'},
    {u'Ề', u'ề'}, {u'Ế', u'ế'}, {u'Ễ', u'ễ'}, {u'Ể', u'ể'}, {u'Ệ', u'ệ'}, {u'Ě', u'ě'},
    {u'Ẽ', u'ẽ'}, {u'Ë', u'ë'}, {u'Ė', u'ė'}, {u'Ẻ', u'ẻ'}, {u'Ẹ', u'ẹ'},
    {u'F', u'f'},
    {u'G', u'g'}, {u'Ğ', u'ğ'}, {u'Ġ', u'ġ'},
    {u'H', u'h'}, {u'Ħ', u'ħ'}, {u'Ḩ', u'ḩ'}, {u'Ḥ', u'ḥ'}, {u'ẖ', 0},
    {u'I', u'i'}, {u'Ì', u'ì'}, {u'Í', u'í'}, {u'Ī', u'ī'}, {u'Î', u'î'}, {u'Ĭ', u'ĭ'},
    {u'Ĩ', u'ĩ'}, {u'Ï', u'ï'}, {u'Ḯ', u'ḯ'}, {u'Ỉ', u'ỉ'}, {u'ı', 0}, {u'İ', 0}, {u'Ị', u'ị'},
    {u'J', u'j'},
    {u'K', u'k'}, {u'Ķ', u'ķ'},
    {u'L', u'l'}, {u'Ľ', u'ľ'}, {u'Ł', u'ł'}, {u'Ļ', u'ļ'},
    {u'M', u'm'},
    {u'N', u'n'}, {u'Ń', u'ń'}, {u'Ň', u'ň'}, {u'Ñ', u'ñ'}, {u'Ṅ', u'ṅ'}, {u'Ṇ', u'ṇ'},
    {u'O', u'o'}, {u'Ò', u'ò'}, {u'Ó', u'ó'}, {u'Ő', u'ő'}, {u'Ō', u'ō'}, {u'Ô', u'ô'},
    {u'Ồ', u'ồ'}, {u'Ố', u'ố'}, {u'Ỗ', u'ỗ'}, {u'Ổ', u'ổ'}, {u'Ộ', u'ộ'}, {u'Ŏ', u'ŏ'},
    {u'Õ', u'õ'}, {u'Ö', u'ö'}, {u'Ỏ', u'ỏ'}, {u'Ơ', u'ơ'}, {u'Ờ', u'ờ'}, {u'Ớ', u'ớ'},
    {u'Ỡ', u'ỡ'}, {u'Ở', u'ở'}, {u'Ợ', u'ợ'}, {u'Ọ', u'ọ'}, {u'Ø', u'ø'}, {u'Œ', u'œ'},
    {u'P', u'p'},
    {u'Q', u'q'},
    {u'R', u'r'}, {u'Ŕ', u'ŕ'}, {u'Ř', u'ř'}, {u'Ṟ', u'ṟ'},
    {u'S', u's'}, {u'Ś', u'ś'}, {u'Š', u'š'}, {u'Ş', u'ş'}, {u'Ṣ', u'ṣ'}, {u'ẞ', u'ß'},
    {u'T', u't'}, {u'Ť', u'ť'}, {u'Ţ', u'ţ'}, {u'Ṭ', u'ṭ'}, {u'Ṯ', u'ṯ'},
    {u'U', u'u'}, {u'Ù', u'ù'}, {u'Ú', u'ú'}, {u'Ū', u'ū'}, {u'Û', u'û'}, {u'Ŭ', u'ŭ'},
    {u'Ũ', u'ũ'}, {u'Ü', u'ü'}, {u'Ů', u'ů'}, {u'Ủ', u'ủ'}, {u'Ư', u'ư'}, {u'Ừ', u'ừ'},
    {u'Ứ', u'ứ'}, {u'Ữ', u'ữ'}, {u'Ử', u'ử'}, {u'Ự', u'ự'}, {u'Ụ', u'ụ'}, {u'Ų', u'ų'},
    {u'V', u'v'},
    {u'W', u'w'}, {u'Ŵ', u'ŵ'},
    {u'X', u'x'},
    {u'Y', u'y'}, {u'Ỳ', u'ỳ'}, {u'Ý', u'ý'}, {u'Ỹ', u'ỹ'}, {u'Ÿ', u'ÿ'}, {u'Ỷ', u'ỷ'},
    {u'Ỵ', u'ỵ'},
    {u'Z', u'z'}, {u'Ż', u'ż'}, {u'Ź', u'ź'}, {u'Ž', u'ž'}, {u'Ẕ', u'ẕ'},
};
constexpr int kOrderGroupCount = sizeof(kOrderGroups) / sizeof(kOrderGroups[0]);
static_assert(kOrderGroupCount == 210, "explicit order values are 1-210");

// --- Fixed flags: ranges of units and the flags they carry ---
struct FlagRange {
  char16_t first, last;
  uint16_t flags;
};
constexpr FlagRange kFixedFlags[] = {
    {u'0', u'1', CF_BIN},
    {u'0', u'9', CF_DIGIT | CF_HEX},
    {u'A', u'F', CF_HEX},
    {u'a', u'f', CF_HEX},
    {0x0021, 0x002F, CF_SIGN},
    {0x003A, 0x0040, CF_SIGN},
    {0x005B, 0x0060, CF_SIGN},
    {0x007B, 0x007E, CF_SIGN},
    {0x00A7, 0x00A7, CF_SIGN},  // §
    {0x00AB, 0x00AB, CF_SIGN},  // «
    {0x00B1, 0x00B1, CF_SIGN},  // ±
    {0x00BB, 0x00BB, CF_SIGN},  // »
    {0x00D7, 0x00D7, CF_SIGN},  // ×
    {0x00F7, 0x00F7, CF_SIGN},  // ÷
    {0x2013, 0x2014, CF_SIGN},  // – —
    {0x2018, 0x201F, CF_SIGN},  // quotation marks
    {0x2022, 0x2022, CF_SIGN},  // •
    {0x2026, 0x2026, CF_SIGN},  // …
    {0x2030, 0x2030, CF_SIGN},  // ‰
    {0x2039, 0x203A, CF_SIGN},  // ‹ ›
    {u'_', u'_', CF_UNDERSCORE},
    {u'\t', u'\t', CF_SPACE},
    {u' ', u' ', CF_SPACE},
    {0x00A0, 0x00A0, CF_SPACE | CF_NBSP},
    {0x3000, 0x3000, CF_SPACE},
    {0x00A9, 0x00A9, CF_SYMBOL},  // ©
    {0x00AE, 0x00AE, CF_SYMBOL},  // ®
    {0x00B0, 0x00B0, CF_SYMBOL},  // °
    {0x00B2, 0x00B3, CF_SYMBOL},  // ² ³
    {0x2122, 0x2122, CF_SYMBOL},  // ™
    {0x2190, 0x2195, CF_SYMBOL},  // arrows
    {0x2605, 0x2605, CF_SYMBOL},  // ★
    {0x2620, 0x2620, CF_SYMBOL},  // ☠
    {0x2622, 0x2623, CF_SYMBOL},  // ☢ ☣
    {0x263A, 0x263A, CF_SYMBOL},  // ☺
    {0x2640, 0x2640, CF_SYMBOL},  // ♀
    {0x2642, 0x2642, CF_SYMBOL},  // ♂
    // Thai vowel and tone marks: parts of the preceding character in layout.
    {0x0E31, 0x0E31, CF_COMBINING | CF_COMBINING_ABOVE},
    {0x0E34, 0x0E37, CF_COMBINING | CF_COMBINING_ABOVE},
    {0x0E38, 0x0E3A, CF_COMBINING},
    {0x0E47, 0x0E4E, CF_COMBINING | CF_COMBINING_ABOVE},
    {0xD800, 0xDBFF, CF_HIGH_SURROGATE},
    {0xDC00, 0xDFFF, CF_LOW_SURROGATE},
};

// Scripts without spaces between words (and everything outside the Latin,
// Greek, Cyrillic, Hebrew and Arabic ranges) may break a line at any unit.
constexpr bool BreaksAnywhere(unsigned u) { return !(u <= 0x06FF || (u >= 0x1E00 && u <= 0x1FFF)); }

void BuildCaseTables() {
  for (unsigned u = 0; u < 65536; ++u) CaseDownTable[u] = CaseUpTable[u] = char16_t(u);
  // Backwards, so that where two pairs shared a unit the earlier one would win.
  for (int i = CasePairCount - 1; i >= 0; --i) {
    const CasePair& p = CasePairs[i];
    CaseDownTable[p.upper] = p.lower;
    CaseUpTable[p.lower] = p.upper;
  }
  // Capital sharp s lowers to ß; ß has no simple upper case but maps to it here.
  CaseDownTable[0x1E9E] = 0x00DF;
  CaseUpTable[0x00DF] = 0x1E9E;
}

void BuildOrderTable() {
  for (auto& v : CharOrder) v = 0;
  for (int i = 0; i < kOrderGroupCount; ++i) {
    for (char16_t u : kOrderGroups[i])
      if (u) CharOrder[u] = uint16_t(i + 1);
  }
  uint16_t next = kOrderGroupCount + 1;
  for (unsigned u = 1; u < 65536; ++u)
    if (!CharOrder[u]) CharOrder[u] = next++;
  for (int i = 0; i < 256; ++i) CharOrder8[i] = CharOrder[i];
}

void BuildFlagTable() {
  for (auto& f : CharFlagTable) f = 0;
  for (const FlagRange& r : kFixedFlags)
    for (unsigned u = r.first; u <= r.last; ++u) CharFlagTable[u] |= r.flags;
  for (const CharRange& r : LetterRanges)
    for (unsigned u = r.first; u <= r.last; ++u) CharFlagTable[u] |= CF_LETTER;
  for (unsigned u = 0; u < 65536; ++u) {
    uint16_t& f = CharFlagTable[u];
    if (CaseDownTable[u] != u) f |= CF_UPPER;
    if (!(f & CF_LETTER)) f |= CF_NOT_LETTER;
    if (BreaksAnywhere(u)) f |= CF_BREAK_ANY;
  }
}

// Runs before any default-priority static initialiser, so other start-up code
// may already read the flag table.
struct CharTablesAtStartUp {
  CharTablesAtStartUp() { InitCharTables(); }
} const char_tables_at_start_up __attribute__((init_priority(101)));

}  // namespace

// --- InitCharTables ---
void InitCharTables() {
  // A caller that finds the flag clear while another thread builds waits for it
  // instead of seeing half-written tables.
  static std::once_flag once;
  std::call_once(once, [] {
    BuildCaseTables();
    BuildOrderTable();
    BuildFlagTable();
    CharTablesReady = true;
  });
}

// --- Character functions ---
char16_t CaseDown(char16_t c) {
  if (!CharTablesReady) InitCharTables();
  return CaseDownTable[c];
}

char16_t CaseUp(char16_t c) {
  if (!CharTablesReady) InitCharTables();
  return CaseUpTable[c];
}

bool IsWhite(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == 0x3000; }

bool IsTextChar(char16_t c) {
  if (c < 0x20) return c == u'\t' || c == u'\n';
  return c < 0xFE00 || c > 0xFE0F;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace OV
