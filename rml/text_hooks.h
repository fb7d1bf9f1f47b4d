// The hooks through which the text pipeline learns what needs Unicode data:
// line-break opportunities inside words, case mapping, and the direction of a
// piece of text. The library itself holds no Unicode tables; without hooks
// lines break at white space only, case maps ASCII letters only, and every
// text counts as having no strong direction.
#pragma once

#include "rml/property.h"
#include "rml/types.h"

#include <functional>

namespace Rml {

// The direction value of the text pipeline: 0 automatic (as a result: no
// strong character), 1 left-to-right, 2 right-to-left.
using TextDirection = Style::Direction;

// One directional run: byte offsets [start, end) into the text handed in and
// its embedding level (odd = right to left). Lists of runs are in visual
// order, left to right.
struct BidiRun {
  int32_t start = 0;
  int32_t end = 0;
  uint8_t level = 0;
  bool operator==(const BidiRun&) const = default;
};

struct TextHooks {
  // Whether a token may end before `current`, the character at byte `offset`
  // of the element's whole text, when `previous` is the character before it in
  // the same run of non-white-space. `escaped`: current was written as an
  // escape sequence. Called only inside a run, never at white space.
  std::function<bool(StringView whole_text, size_t offset, Character previous, Character current, bool escaped)>
      break_opportunity;
  // Called once per line generation with the element's whole text, before any
  // break_opportunity call for it (a dictionary breaker segments it here).
  std::function<void(StringView whole_text)> prepare_breaks;
  // Appends text in upper or lower case (transform is Uppercase or Lowercase)
  // for the element's language.
  std::function<void(String& out, StringView text, Style::TextTransform transform, const String& language)>
      case_transform;
  // The base direction of a text: its first strong character outside isolates.
  std::function<TextDirection(StringView text)> base_direction;
  // Whether a text has digits but no strong character.
  std::function<bool(StringView text)> numbers_without_strong;
  // Whether a text holds any right-to-left character.
  std::function<bool(StringView text)> contains_rtl;
  // Fills runs (cleared first) with the text's directional runs in visual
  // order under a base direction (auto: the first strong character's) and
  // returns the resolved base, Ltr or Rtl. The runs cover the whole text.
  std::function<TextDirection(StringView text, TextDirection base, Vector<BidiRun>& runs)> split_bidi_runs;
  // Whether next belongs to the grapheme cluster of previous (a combining
  // mark, the consonant after a joining virama).
  std::function<bool(Character previous, Character next)> continues_grapheme_cluster;
};

// Replaces every hook; an empty member falls back to the default.
void SetTextHooks(TextHooks hooks);
const TextHooks& GetTextHooks();

namespace TextPipeline {
TextDirection BaseDirection(StringView text);
bool NumbersWithoutStrong(StringView text);
bool ContainsRtl(StringView text);
// Without a hook: one run in the base direction (auto counts as Ltr).
TextDirection SplitBidiRuns(StringView text, TextDirection base, Vector<BidiRun>& runs);
// Without a hook: never.
bool ContinuesGraphemeCluster(Character previous, Character next);
void AppendTransformed(String& out, StringView text, Style::TextTransform transform, const String& language);
}  // namespace TextPipeline

}  // namespace Rml
