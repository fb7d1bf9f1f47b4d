/*
 * Keeps one set of hooks for the whole process and puts a fallback behind the calls made through
 * TextPipeline. Each of those functions tests its hook first, because calling an empty
 * std::function throws.
 */
#include "rml/text_hooks.h"

#include "rml/string_utilities.h"

namespace Rml {
namespace {

TextHooks& Hooks() {
  // Built on first use, so it is ready even for code that runs during static initialization.
  static TextHooks hooks;
  return hooks;
}

}  // namespace

void SetTextHooks(TextHooks hooks) { Hooks() = std::move(hooks); }

// The reference is to the shared set, so a later SetTextHooks changes what it shows.
const TextHooks& GetTextHooks() { return Hooks(); }

namespace TextPipeline {

TextDirection BaseDirection(StringView text) {
  return Hooks().base_direction ? Hooks().base_direction(text) : TextDirection::Auto;
}

bool NumbersWithoutStrong(StringView text) {
  return Hooks().numbers_without_strong && Hooks().numbers_without_strong(text);
}

bool ContainsRtl(StringView text) { return Hooks().contains_rtl && Hooks().contains_rtl(text); }

TextDirection SplitBidiRuns(StringView text, TextDirection base, Vector<BidiRun>& runs) {
  if (Hooks().split_bidi_runs) return Hooks().split_bidi_runs(text, base, runs);
  runs.clear();
  // For "abc", Auto gives one run {0, 3, 0}; Rtl gives {0, 3, 1}.
  const TextDirection resolved = base == TextDirection::Rtl ? TextDirection::Rtl : TextDirection::Ltr;
  if (!text.empty()) runs.push_back({0, int32_t(text.size()), uint8_t(resolved == TextDirection::Rtl ? 1 : 0)});
  return resolved;
}

bool ContinuesGraphemeCluster(Character previous, Character next) {
  return Hooks().continues_grapheme_cluster && Hooks().continues_grapheme_cluster(previous, next);
}

void AppendTransformed(String& out, StringView text, Style::TextTransform transform, const String& language) {
  // Other transforms append the text unchanged and never reach the hook.
  if (transform != Style::TextTransform::Uppercase && transform != Style::TextTransform::Lowercase) {
    out.append(text);
    return;
  }
  if (Hooks().case_transform) {
    Hooks().case_transform(out, text, transform, language);
    return;
  }
  out += transform == Style::TextTransform::Uppercase ? StringUtilities::ToUpper(text) : StringUtilities::ToLower(text);
}

}  // namespace TextPipeline

}  // namespace Rml
