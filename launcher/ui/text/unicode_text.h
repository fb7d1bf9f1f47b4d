// Unicode helpers of the interface's text pipeline: simple case mapping with a
// Turkic switch, the CJK line-break rule, the scripts that need dictionary word
// breaking and the hook that supplies it, extended grapheme clusters and
// bidirectional queries, on Unicode 16.0 classes (unicode_tables.h). Text is
// UTF-8 with byte offsets; malformed sequences decode to code point 0. Main
// thread only: the two process-wide values (the Turkic flag, the word-break
// hook) are plain variables.
#pragma once
#include <cstdint>

#include "launcher/ui/text/unicode_tables.h"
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
// Extended grapheme clusters of Unicode 16.0: fed the code points of a text in
// order, says for each whether a cluster boundary lies before it (always
// before the first).
class GraphemeBreaker {
 public:
  bool BreakBefore(Character next);

 private:
  enum class Emoji : uint8_t { None, Pictograph, Joined };      // a pictograph, Extend*, then ZWJ
  enum class Conjunct : uint8_t { None, Consonant, Linked };    // a consonant, then a linker
  bool started_ = false;
  UnicodeTables::GraphemeProperties previous_;
  uint32_t regionalIndicators_ = 0;  // in a row, up to the previous code point
  Emoji emoji_ = Emoji::None;
  Conjunct conjunct_ = Conjunct::None;
};
// Clears offsets and fills it with the byte offsets of every cluster boundary,
// 0 and the text's length included.
void GraphemeClusterBoundaries(const char* first, const char* last, Vector<int32_t>& offsets);
// A mark (by general category), U+200C, U+200D, a variation selector, Thai or
// Lao AM: it stays in the face run of what precedes it.
bool IsGraphemeExtender(Character c);
// Whether next belongs to previous's cluster, by the rules that two code points
// decide; those that need more context are taken as met when the pair allows.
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
