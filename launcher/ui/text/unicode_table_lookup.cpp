// Lookups in the generated Unicode tables: a binary search for the run that
// holds a code point.
#include <algorithm>

#include "launcher/ui/text/unicode_tables.h"

#include "launcher/ui/text/bidi_algorithm.h"

namespace Rml::UnicodeTables {
namespace {

// The run holding c, or null.
template <typename Run>
const Run* FindRun(const Run* runs, size_t count, char32_t c) {
  const Run* end = runs + count;
  const Run* it = std::upper_bound(runs, end, c, [](char32_t value, const Run& run) { return value < run.first; });
  if (it == runs) return nullptr;
  --it;
  return c <= it->last ? it : nullptr;
}

}  // namespace

GraphemeProperties GraphemePropertiesOf(char32_t c) {
  const GraphemeRun* run = FindRun(kGraphemeRuns, kGraphemeRunCount, c);
  if (!run) return {};
  return {run->gcb, run->incb, run->pictographic};
}

Bidi::BidiType BidiClassOf(char32_t c) {
  if (c > 0x10FFFF) return Bidi::BidiType::ON;
  const BidiClassRun* run = FindRun(kBidiRuns, kBidiRunCount, c);
  return run ? run->type : Bidi::BidiType::L;
}

}  // namespace Rml::UnicodeTables
