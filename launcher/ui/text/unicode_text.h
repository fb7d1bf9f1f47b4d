// Unicode helpers of the interface's text pipeline: simple case mapping with a
// Turkic switch, the CJK line-break rule, the scripts that need dictionary word
// breaking and the hook that supplies it, grapheme-cluster tests and
// bidirectional queries. Text is UTF-8 with byte offsets; malformed sequences
// decode to code point 0. Main thread only: the two process-wide values (the
// Turkic flag, the word-break hook) are plain variables.
#pragma once
#include <cstdint>

#include "rml/types.h"

namespace Rml {

// The numbering of the computed direction property: as a result, 0 means no
// strong character was found.
using TextDirection = uint8_t;
constexpr TextDirection TextDirectionAuto = 0;
constexpr TextDirection TextDirectionLtr = 1;
constexpr TextDirection TextDirectionRtl = 2;

// One directional run: byte offsets [start, end) into the text handed in and
// its embedding level (odd = right to left). Lists of runs are in visual
// order, left to right.
struct BidiRun {
  int32_t start = 0;
  int32_t end = 0;
  uint8_t level = 0;
  bool operator==(const BidiRun&) const = default;
};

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
