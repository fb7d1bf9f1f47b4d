// The user's language as a small number: the language table, the mapping
// from a locale text (BCP 47 tag or POSIX locale name) to a LanguageId and
// back, and detection from the system's preferred languages.
#pragma once
#include <cstdint>

namespace OV {

using LanguageId = uint8_t;  // 0 is unknown

constexpr LanguageId LANG_UNKNOWN = 0;
constexpr LanguageId LANG_CHINESE = 4;  // simplified script
constexpr LanguageId LANG_ENGLISH = 9;
constexpr LanguageId LANG_POLISH = 21;
constexpr LanguageId LANG_CHINESE_TRADITIONAL = 127;

struct LanguageRow {
  LanguageId id;
  const char* code;
  const char* name;  // English name; informative only
};

// The main rows in the order of their English names, then the extra codes
// ("ek", "nb", "nn") that only the lookup by code falls back to.
constexpr int LanguageMainRows = 148;
constexpr int LanguageExtraRows = 3;
extern const LanguageRow LanguageTable[LanguageMainRows + LanguageExtraRows];

// The id of the language part (the 1-3 characters before '-', '_' or the
// end) of code; 0 when unknown or malformed. Chinese with a TW, HK, MO or Hant
// subtag gives the traditional-script id.
LanguageId LanguageFromCode(const char* code);
// The code of the first row with id (so 20 gives "no"); null for 0 and for ids without a row.
const char* LanguageCode(LanguageId id);
// The first entry of the user's preferred-language list that maps to a known language; 0 when none does.
LanguageId SystemLanguage();

}  // namespace OV
