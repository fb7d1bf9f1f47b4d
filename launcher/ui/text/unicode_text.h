// Unicode helpers of the interface's text pipeline: simple case mapping with a
// Turkic switch, the CJK line-break rule, the scripts that need dictionary word
// breaking and the hook that supplies it, grapheme-cluster tests and
// bidirectional queries. Text is UTF-8 with byte offsets; malformed sequences
// decode to code point 0. Main thread only: the two process-wide values (the
// Turkic flag, the word-break hook) are plain variables.
#pragma once
#include <cstdint>

#include "rml/text_hooks.h"
#include "rml/types.h"

namespace Rml {

// TextDirection (the text hooks'): as a result, auto means no strong
// character was found.
constexpr TextDirection TextDirectionAuto = TextDirection::Auto;
constexpr TextDirection TextDirectionLtr = TextDirection::Ltr;
constexpr TextDirection TextDirectionRtl = TextDirection::Rtl;

// Appends the byte offsets (from first) at which a word may begin; neither
// clears nor sorts the list.
using WordBreakCallback = void (*)(const char* first, const char* last, Vector<int32_t>& offsets);

// --- Case mapping ---
Character ToUpperCodepoint(Character c);
Character ToLowerCodepoint(Character c);
// U+00DF appends "SS"; U+0069 appends U+0130 under a Turkic locale.
void AppendUppercase(String& out, Character c);
// U+0049 appends U+0131 under a Turkic locale.
void AppendLowercase(String& out, Character c);
// Turkic casing for the language tags "tr" and "az" (any region, any case).
void SetTextLocale(StringView languageTag);
bool IsTurkicLocale();

// --- Line breaking ---
bool CanBreakCjk(Character previous, Character next);
// Scripts written without spaces (Thai, Lao, Myanmar, Khmer).
bool NeedsWordBreakDictionary(Character c);
void SetWordBreakCallback(WordBreakCallback callback);  // null removes it
WordBreakCallback GetWordBreakCallback();

// --- Grapheme clusters ---
bool IsGraphemeExtender(Character c);
bool ContinuesGraphemeCluster(Character previous, Character next);

// --- Bidirectional text ---
// A right-to-left character, embedding, override or isolate.
bool ContainsRtl(const char* first, const char* last);
// Direction of the first strong character outside isolates; 0 without one.
TextDirection BaseDirection(const char* first, const char* last);
// Outside isolates: no strong character and at least one number.
bool HasNumbersWithoutStrong(const char* first, const char* last);
// Clears runs, fills it with the text's runs in visual order and returns the
// resolved direction (1 or 2). The runs always cover the whole text.
TextDirection SplitBidiRuns(const char* first, const char* last, TextDirection requested,
                            Vector<BidiRun>& runs);

}  // namespace Rml
