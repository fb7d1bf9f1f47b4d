// Language table, locale text <-> LanguageId, and detection of the system
// language from the platform's preferred-language list.
#include "engine/misc/language.h"

#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/text.h"
#include "platform/preferred_languages.h"

namespace OV {

// --- Table ---
constexpr LanguageRow LanguageTable[LanguageMainRows + LanguageExtraRows] = {
    {54, "af", "Afrikaans"},
    {28, "sq", "Albanian"},
    {132, "gsw", "Alsatian"},
    {94, "am", "Amharic"},
    {1, "ar", "Arabic"},
    {43, "hy", "Armenian"},
    {77, "as", "Assamese"},
    {44, "az", "Azerbaijani"},
    {109, "ba", "Bashkir"},
    {45, "eu", "Basque"},
    {35, "be", "Belarusian"},
    {69, "bn", "Bengali"},
    {95, "ber", "Berber"},
    {123, "bs", "Bosnian"},
    {126, "br", "Breton"},
    {2, "bg", "Bulgarian"},
    {85, "my", "Burmese"},
    {3, "ca", "Catalan"},
    {92, "chr", "Cherokee"},
    {125, "ny", "Chichewa"},
    {4, "zh", "Chinese Simplified"},
    {127, "zht", "Chinese Traditional"},
    {131, "co", "Corsican"},
    {26, "hr", "Croatian"},
    {5, "cs", "Czech"},
    {6, "da", "Danish"},
    {140, "prs", "Dari"},
    {101, "dv", "Divehi"},
    {19, "nl", "Dutch"},
    {102, "bin", "Edo"},
    {9, "en", "English"},
    {137, "eo", "Esperanto"},
    {37, "et", "Estonian"},
    {56, "fo", "Faroese"},
    {138, "fj", "Fijian"},
    {100, "fil", "Filipino"},
    {11, "fi", "Finnish"},
    {12, "fr", "French"},
    {98, "fy", "Frisian"},
    {103, "ff", "Fulah"},
    {145, "gd", "Gaelic"},
    {86, "gl", "Galician"},
    {55, "ka", "Georgian"},
    {7, "de", "German"},
    {8, "el", "Greek"},
    {111, "kl", "Greenlandic"},
    {116, "gn", "Guarani"},
    {71, "gu", "Gujarati"},
    {139, "ht", "Haitian Creole"},
    {104, "ha", "Hausa"},
    {117, "haw", "Hawaiian"},
    {13, "he", "Hebrew"},
    {57, "hi", "Hindi"},
    {141, "hmn", "Hmong"},
    {14, "hu", "Hungarian"},
    {105, "ibb", "Ibibio"},
    {15, "is", "Icelandic"},
    {112, "ig", "Igbo"},
    {33, "id", "Indonesian"},
    {93, "iu", "Inuktitut"},
    {60, "ga", "Irish"},
    {16, "it", "Italian"},
    {17, "ja", "Japanese"},
    {142, "jv", "Javanese"},
    {75, "kn", "Kannada"},
    {113, "kr", "Kanuri"},
    {96, "ks", "Kashmiri"},
    {63, "kk", "Kazakh"},
    {83, "km", "Khmer"},
    {135, "rw", "Kinyarwanda"},
    {87, "kok", "Konkani"},
    {18, "ko", "Korean"},
    {146, "ku", "Kurdish"},
    {64, "ky", "Kyrgyz"},
    {84, "lo", "Lao"},
    {118, "la", "Latin"},
    {38, "lv", "Latvian"},
    {39, "lt", "Lithuanian"},
    {110, "lb", "Luxembourgish"},
    {47, "mk", "Macedonian"},
    {143, "mg", "Malagasy"},
    {62, "ms", "Malay"},
    {76, "ml", "Malayalam"},
    {58, "mt", "Maltese"},
    {129, "mi", "Maori"},
    {122, "arn", "Mapudungun"},
    {78, "mr", "Marathi"},
    {144, "mh", "Marshallese"},
    {88, "mni", "Meitei"},
    {124, "moh", "Mohawk"},
    {80, "mn", "Mongolian"},
    {97, "ne", "Nepali"},
    {20, "no", "Norwegian"},
    {120, "ii", "Nuosu"},
    {130, "oc", "Occitan"},
    {72, "or", "Odia"},
    {114, "om", "Oromo"},
    {121, "pap", "Papiamento"},
    {99, "ps", "Pashto"},
    {41, "fa", "Persian"},
    {21, "pl", "Polish"},
    {22, "pt", "Portuguese"},
    {70, "pa", "Punjabi"},
    {107, "qu", "Quechua"},
    {134, "quc", "Quiche"},
    {24, "ro", "Romanian"},
    {23, "rm", "Romansh"},
    {25, "ru", "Russian"},
    {59, "se", "Sami"},
    {147, "sm", "Samoan"},
    {79, "sa", "Sanskrit"},
    {148, "sr", "Serbian"},
    {149, "sn", "Shona"},
    {89, "sd", "Sindhi"},
    {91, "si", "Sinhala"},
    {27, "sk", "Slovak"},
    {36, "sl", "Slovenian"},
    {119, "so", "Somali"},
    {108, "st", "Sotho"},
    {10, "es", "Spanish"},
    {150, "su", "Sundanese"},
    {65, "sw", "Swahili"},
    {29, "sv", "Swedish"},
    {90, "syc", "Syriac"},
    {40, "tg", "Tajik"},
    {73, "ta", "Tamil"},
    {68, "tt", "Tatar"},
    {74, "te", "Telugu"},
    {30, "th", "Thai"},
    {81, "bo", "Tibetan"},
    {115, "ti", "Tigrinya"},
    {49, "ts", "Tsonga"},
    {50, "tn", "Tswana"},
    {31, "tr", "Turkish"},
    {66, "tk", "Turkmen"},
    {34, "uk", "Ukrainian"},
    {32, "ur", "Urdu"},
    {128, "ug", "Uyghur"},
    {67, "uz", "Uzbek"},
    {51, "ve", "Venda"},
    {42, "vi", "Vietnamese"},
    {82, "cy", "Welsh"},
    {136, "wo", "Wolof"},
    {52, "xh", "Xhosa"},
    {133, "sah", "Yakut"},
    {61, "yi", "Yiddish"},
    {106, "yo", "Yoruba"},
    {53, "zu", "Zulu"},
    // Extra codes.
    {255, "ek", "English K"},
    {20, "nb", "Norwegian Bokmal"},
    {20, "nn", "Norwegian Nynorsk"},
};

namespace {

// Subtags after "zh" that mean the traditional script (regions that use it, or the script itself).
constexpr const char* TraditionalChineseMarks[] = {"TW", "HK", "MO", "Hant"};

// Longest language part a code may have ("gsw", "zht").
constexpr int MaxLanguagePart = 3;
// Preferred-language entries are read as at most this many bytes, terminator included.
constexpr int EntryBufferSize = 256;

// Both separators count because tags such as "zh-TW" use a hyphen and POSIX names such as "zh_TW"
// an underscore. A dot is not one, so in "zh_TW.UTF-8" everything after the underscore is a single
// piece of text.
bool IsSubtagSeparator(char c) { return c == '-' || c == '_'; }

}  // namespace

// --- Mapping ---
LanguageId LanguageFromCode(const char* code) {
  if (!code) return LANG_UNKNOWN;
  // Counting stops at four at the latest, one past the longest valid part. That is enough to tell
  // "gsw" (3) from "POSIX" (4, rejected below) without scanning the rest of a long text.
  int length = 0;
  while (length <= MaxLanguagePart && code[length] && !IsSubtagSeparator(code[length])) ++length;
  // Zero length covers an empty text and one that starts with a separator, such as "-TW".
  if (length == 0 || length > MaxLanguagePart) return LANG_UNKNOWN;

  char part[MaxLanguagePart + 1];
  // The size passed counts the terminator: for "en_US" length is 2, so 3 bytes hold "en" and its
  // end. The check above keeps this within the four bytes of part.
  CopyText(part, code, length + 1);

  // Stays unknown when no row matches. Several codes may share an id: "no", "nb" and "nn" all give
  // 20.
  LanguageId id = LANG_UNKNOWN;
  for (const LanguageRow& row : LanguageTable) {
    if (Compare(part, row.code) != 0) continue;
    id = row.id;
    break;
  }
  // Only plain "zh" needs its subtag examined; "zht" has already given the traditional id through
  // its own row. The test for the end of the text must come before the step past the separator
  // below, which would otherwise point beyond the terminator.
  if (id != LANG_CHINESE || !code[length]) return id;

  const char* rest = code + length + 1;
  // A prefix test lets the mark be followed by more text: "zh_TW.UTF-8" and "zh-Hant-HK" both give
  // 127. Only the text right after the first separator is tried, so "zh-Hans-HK" matches no mark
  // and stays 4, as does "zh-CN".
  for (const char* mark : TraditionalChineseMarks) {
    if (StartsWith(rest, mark)) return LANG_CHINESE_TRADITIONAL;
  }
  return id;
}

// Not an exact inverse of LanguageFromCode: "nb" maps to 20, and 20 comes back as "no", because
// that row stands earlier in the table. The returned text is a literal in the table, so it stays
// valid for the whole run and must not be freed.
const char* LanguageCode(LanguageId id) {
  if (id == LANG_UNKNOWN) return nullptr;
  // The rows are ordered by English name, not by id, so the id cannot serve as an index and the
  // table is scanned.
  for (const LanguageRow& row : LanguageTable) {
    if (row.id == id) return row.code;
  }
  return nullptr;
}

// --- Detection ---
LanguageId SystemLanguage() {
  std::vector<std::string> entries = platform::PreferredLanguages(EnvGet);
  // List order decides, so an entry without a table row is skipped rather than ending the search:
  // with "xx", "zh-Hant-TW", "en" the first gives 0, the second returns 127, and "en" is never
  // tried.
  for (const std::string& entry : entries) {
    char buffer[EntryBufferSize];
    // Cutting a long entry does no harm, since the mapping looks only at the short language part
    // and the start of what follows it.
    CopyText(buffer, entry.c_str(), EntryBufferSize);
    // The condition relies on LANG_UNKNOWN being 0; with another value the first unrecognised
    // entry would end the search.
    if (LanguageId id = LanguageFromCode(buffer)) return id;
  }
  // Also reached when the list is empty, so callers need their own default language.
  return LANG_UNKNOWN;
}

}  // namespace OV
