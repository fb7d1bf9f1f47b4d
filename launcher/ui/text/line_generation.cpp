// --- Segmentation cache --- sixteen texts and their word starts, replaced in turn
// --- Break opportunities --- CJK pairs, then the dictionary's word starts
// --- Case transform ---
// --- Hooks ---
#include "launcher/ui/text/line_generation.h"

#include "rml/string_utilities.h"
#include "rml/text_hooks.h"

#include <algorithm>
#include <array>

namespace Rml {
namespace {

// --- Segmentation cache ---

constexpr size_t kCacheEntries = 16;

// Holds its own copy of the text, so a lookup compares contents and does not depend on the buffer
// a caller passed earlier.
struct SegmentationEntry {
  String text;
  Vector<int32_t> breaks;
  bool used = false;
};

// Entries are replaced in order of insertion. A hit does not move next, so even a text in constant
// use is overwritten by the sixteenth miss after its own.
struct SegmentationCache {
  std::array<SegmentationEntry, kCacheEntries> entries;
  size_t next = 0;  // the entry replaced on the next miss
};

SegmentationCache& Cache() {
  static SegmentationCache cache;
  return cache;
}

// Dictionary scripts all lie in the three-byte sequences up to U+AFFF.
bool NeedsDictionary(StringView text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  for (const char* p = begin; p < end; ++p) {
    const auto lead = static_cast<unsigned char>(*p);
    // Testing the lead byte first skips ASCII and continuation bytes without decoding. U+0E01 is
    // E0 B8 81 and U+AA60 is EA A9 A0, hence the limits.
    if (lead < 0xE0 || lead > 0xEA) continue;
    if (NeedsWordBreakDictionary(StringUtilities::ToCharacter(p, end))) return true;
  }
  return false;
}

// The list the last prepare_breaks call found, for the text it was found for.
struct PreparedBreaks {
  const char* text = nullptr;
  size_t size = 0;
  const Vector<int32_t>* breaks = nullptr;
};
// Owns nothing: breaks points into a cache entry and holds only until that entry is reused.
PreparedBreaks prepared;

// --- Break opportunities ---

bool BreakOpportunity(StringView whole_text, size_t offset, Character previous, Character current, bool escaped) {
  if (CanBreakCjk(previous, current)) return true;
  // The view is matched by address and length, not by contents, so PrepareBreaks must have run on
  // this same buffer. Otherwise only the CJK rule above can allow a break.
  if (escaped || !prepared.breaks || prepared.text != whole_text.data() || prepared.size != whole_text.size())
    return false;
  return std::binary_search(prepared.breaks->begin(), prepared.breaks->end(), int32_t(offset));
}

void PrepareBreaks(StringView whole_text) {
  // Stored even when the result is null, so a text without dictionary scripts displaces the list
  // of the text before it.
  prepared = {whole_text.data(), whole_text.size(), WordBreaksFor(whole_text)};
}

// --- Case transform ---

void AppendCharacterTransformed(String& out, const char* p, size_t n, bool upper) {
  const Character c = StringUtilities::ToCharacter(p, p + n);
  if (c == Character::Null) {
    out.append(p, n);  // a sequence that does not decode stays as it was
    return;
  }
  if (upper)
    AppendUppercase(out, c);
  else
    AppendLowercase(out, c);
}

size_t SequenceLength(const char* p, const char* end) {
  const auto lead = static_cast<unsigned char>(*p);
  // A stray continuation byte counts as one. The cut to the remaining bytes turns a final E0 B8
  // into 2 instead of 3. With p before end the result is at least 1, which keeps the caller's loop
  // moving.
  size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(n, size_t(end - p));
}

// --- Hooks ---

TextDirection HookBaseDirection(StringView text) { return BaseDirection(text.data(), text.data() + text.size()); }
bool HookContainsRtl(StringView text) { return ContainsRtl(text.data(), text.data() + text.size()); }
bool HookNumbersWithoutStrong(StringView text) {
  return HasNumbersWithoutStrong(text.data(), text.data() + text.size());
}

}  // namespace

const Vector<int32_t>* WordBreaksFor(StringView text) {
  const WordBreakCallback hook = GetWordBreakCallback();
  if (!hook || !NeedsDictionary(text)) return nullptr;
  SegmentationCache& cache = Cache();
  for (const SegmentationEntry& entry : cache.entries)
    if (entry.used && entry.text.size() == text.size() && entry.text == text) return &entry.breaks;
  SegmentationEntry& entry = cache.entries[cache.next];
  cache.next = (cache.next + 1) % kCacheEntries;
  entry.text.assign(text.data(), text.size());
  entry.breaks.clear();
  entry.used = true;
  // The hook reads the entry's copy, but its offsets count from the start of the text and so fit
  // the caller's view too. It only appends, which is why the reused list is cleared first.
  hook(entry.text.data(), entry.text.data() + entry.text.size(), entry.breaks);
  // The hook's contract promises no order, and BreakOpportunity's binary search needs one.
  std::sort(entry.breaks.begin(), entry.breaks.end());
  return &entry.breaks;
}

void AppendTextTransformed(String& out, StringView text, Style::TextTransform transform) {
  const bool upper = transform == Style::TextTransform::Uppercase;
  if (!upper && transform != Style::TextTransform::Lowercase) {
    out.append(text);
    return;
  }
  const bool turkic = IsTurkicLocale();
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end;) {
    const char c = *p;
    const bool ascii = static_cast<unsigned char>(c) < 0x80;
    if (ascii && !(turkic && (c == 'i' || c == 'I'))) {
      out += upper && c >= 'a' && c <= 'z' ? char(c - 32) : !upper && c >= 'A' && c <= 'Z' ? char(c + 32) : c;
      ++p;
      continue;
    }
    const size_t n = SequenceLength(p, end);
    AppendCharacterTransformed(out, p, n, upper);
    p += n;
  }
}

void InstallTextPipelineHooks() {
  TextHooks hooks;
  hooks.break_opportunity = &BreakOpportunity;
  hooks.prepare_breaks = &PrepareBreaks;
  // The last argument is ignored: Turkic casing follows the process-wide flag, not a value given
  // per call.
  hooks.case_transform = [](String& out, StringView text, Style::TextTransform transform, const String&) {
    AppendTextTransformed(out, text, transform);
  };
  hooks.base_direction = &HookBaseDirection;
  hooks.numbers_without_strong = &HookNumbersWithoutStrong;
  hooks.contains_rtl = &HookContainsRtl;
  hooks.split_bidi_runs = [](StringView text, TextDirection base, Vector<BidiRun>& runs) {
    return SplitBidiRuns(text.data(), text.data() + text.size(), base, runs);
  };
  hooks.continues_grapheme_cluster = &ContinuesGraphemeCluster;
  SetTextHooks(std::move(hooks));
}

}  // namespace Rml
