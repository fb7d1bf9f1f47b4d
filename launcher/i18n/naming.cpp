// Decoding, then normalisation (decomposition, canonical ordering,
// composition), then the lower-case and repertoire lookups.
#include "launcher/i18n/naming.h"

#include <algorithm>
#include <iterator>

#include "launcher/i18n/naming_tables.h"

namespace ivn::naming {

// --- Decoding ---

std::u32string DecodeUtf8(const char* bytes, size_t length, bool& illFormed) {
  illFormed = false;
  std::u32string out;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < length;) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      out += char32_t(lead);
      ++i;
      continue;
    }
    // The sequence's length and the range of its second byte: narrower after
    // E0, ED, F0 and F4, which rules out overlong forms, surrogates and values
    // above U+10FFFF at the second byte.
    size_t need = 0;
    // Only the second byte has a special range; later ones use 80 to BF.
    unsigned char low = 0x80, high = 0xBF;
    // need stays 0 for a byte that cannot lead, which makes the sequence bad with one byte taken.
    if (lead >= 0xC2 && lead <= 0xDF) need = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) need = 2;
    else if (lead >= 0xF0 && lead <= 0xF4) need = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    char32_t value = need == 1 ? lead & 0x1F : need == 2 ? lead & 0x0F : lead & 0x07;
    size_t taken = 1;
    bool good = need > 0;
    for (; good && taken <= need; ++taken) {
      if (i + taken >= length) {
        good = false;
        break;
      }
      const unsigned char c = s[i + taken];
      const unsigned char lo = taken == 1 ? low : 0x80, hi = taken == 1 ? high : 0xBF;
      if (c < lo || c > hi) {
        // The offending byte is not counted in taken, so it is read again as a possible lead. E2
        // 82 41 gives one U+FFFD for the first two bytes and then "A".
        good = false;
        break;
      }
      value = (value << 6) | (c & 0x3F);
    }
    if (!good) {
      illFormed = true;
      out += U'\uFFFD';
      i += taken;
      continue;
    }
    out += value;
    // After a good sequence taken is need + 1, its full length. In the bad case it is at least 1,
    // so the loop always advances.
    i += taken;
  }
  return out;
}

// --- Table lookups ---
namespace {

constexpr char32_t HangulBase = 0xAC00, HangulLast = 0xD7A3;
// Hangul syllables are computed instead of looked up. TBase lies one below the first trailing
// consonant, so index 0 can mean that there is none; TCount includes that case.
constexpr char32_t LBase = 0x1100, VBase = 0x1161, TBase = 0x11A7;
constexpr char32_t LCount = 19, VCount = 21, TCount = 28, NCount = VCount * TCount;

const gen::Decomposition* FindDecomposition(char32_t cp) {
  const auto* end = std::end(gen::kDecomp);
  // The binary search relies on kDecomp being sorted by code point.
  const auto* it = std::lower_bound(std::begin(gen::kDecomp), end, cp,
                                    [](const gen::Decomposition& d, char32_t v) { return d.codePoint < v; });
  return it != end && it->codePoint == cp ? it : nullptr;
}

char32_t FindComposite(char32_t first, char32_t second) {
  const auto* end = std::end(gen::kCompose);
  // kCompose must be sorted by first and then second code point; 0 is returned when the pair has
  // no composite.
  const auto* it = std::lower_bound(std::begin(gen::kCompose), end, std::pair(first, second),
                                    [](const gen::Composition& c, const std::pair<char32_t, char32_t>& v) {
                                      return c.first < v.first || (c.first == v.first && c.second < v.second);
                                    });
  return it != end && it->first == first && it->second == second ? it->composite : 0;
}

// The range of a table of sorted, disjoint first..last ranges that holds cp.
template <typename Range, size_t N>
const Range* RangeHolding(const Range (&table)[N], char32_t cp) {
  // Finds the first range starting after cp, so the one before it is the only range that can hold
  // cp.
  const Range* it = std::upper_bound(table, table + N, cp, [](char32_t v, const Range& r) { return v < r.first; });
  if (it == table) return nullptr;
  --it;
  return cp <= it->last ? it : nullptr;
}

void Decompose(char32_t cp, std::u32string& out) {
  if (cp >= HangulBase && cp <= HangulLast) {
    // For U+AC01 s is 1: the leading and vowel indexes are 0 and the trailing index is 1, giving
    // U+1100, U+1161, U+11A8.
    const char32_t s = cp - HangulBase;
    out += LBase + s / NCount;
    out += VBase + (s % NCount) / TCount;
    if (s % TCount) out += TBase + s % TCount;
    return;
  }
  const gen::Decomposition* d = FindDecomposition(cp);
  if (!d) {
    out += cp;
    return;
  }
  // Recurses because a part may itself have a decomposition; a second part of 0 marks a mapping to
  // a single code point.
  Decompose(d->first, out);
  if (d->second) Decompose(d->second, out);
}

}  // namespace

uint8_t CombiningClass(char32_t cp) {
  const gen::CccRun* run = RangeHolding(gen::kCcc, cp);
  // Code points outside the table have class 0, which the ordering and composition below treat as
  // starters.
  return run ? run->ccc : 0;
}

// --- Normalisation ---

std::u32string Nfd(const std::u32string& codePoints) {
  std::u32string out;
  out.reserve(codePoints.size());
  for (char32_t cp : codePoints) Decompose(cp, out);
  // Canonical ordering: each run of non-starters by class, equal classes kept
  // in order. A stable sort keeps long runs of marks O(n log n).
  for (size_t i = 0; i < out.size();) {
    if (!CombiningClass(out[i])) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < out.size() && CombiningClass(out[end])) ++end;
    if (end - i > 1)
      std::stable_sort(out.begin() + i, out.begin() + end,
                       [](char32_t a, char32_t b) { return CombiningClass(a) < CombiningClass(b); });
    i = end;
  }
  return out;
}

std::u32string Nfc(const std::u32string& codePoints) {
  // Decomposing first brings composed and separate spellings of a character to the same sequence,
  // so both compose to the same result.
  const std::u32string decomposed = Nfd(codePoints);
  std::u32string out;
  out.reserve(decomposed.size());
  // Position in out of the latest starter, the only character that later ones may join; npos until
  // there is one.
  size_t starter = std::u32string::npos;
  uint8_t lastClass = 0;
  for (char32_t cp : decomposed) {
    const uint8_t cls = CombiningClass(cp);
    // lastClass is the class of the last code point kept. A mark joins the starter only if nothing
    // was kept in between or that class is lower: after a kept mark of class 202, one of 230 may
    // still join, but another of 202 or a new starter may not.
    if (starter != std::u32string::npos && (lastClass == 0 || lastClass < cls)) {
      char32_t& base = out[starter];
      char32_t composite = 0;
      // U+1100 and U+1161 make U+AC00; a following U+11A8 then adds 1 to make U+AC01. The
      // remainder test admits only syllables that have no trailing consonant yet.
      if (base >= LBase && base < LBase + LCount && cp >= VBase && cp < VBase + VCount)
        composite = HangulBase + ((base - LBase) * VCount + (cp - VBase)) * TCount;
      else if (base >= HangulBase && base <= HangulLast && (base - HangulBase) % TCount == 0 && cp > TBase &&
               cp < TBase + TCount)
        composite = base + (cp - TBase);
      else
        composite = FindComposite(base, cp);
      if (composite) {
        // Overwrites the starter in place and leaves lastClass alone, because a code point that
        // was absorbed blocks nothing after it. The reference is used before out grows again.
        base = composite;
        continue;
      }
    }
    out += cp;
    if (cls == 0) starter = out.size() - 1;
    lastClass = cls;
  }
  return out;
}

// --- Case and repertoire ---

std::u32string ToLower(const std::u32string& codePoints) {
  std::u32string out;
  out.reserve(codePoints.size());
  const auto* end = std::end(gen::kLower);
  for (char32_t cp : codePoints) {
    // Each code point is mapped by itself, without regard to its neighbours; one not in the sorted
    // table stays as it is.
    const auto* it = std::lower_bound(std::begin(gen::kLower), end, cp,
                                      [](const gen::LowerMapping& m, char32_t v) { return m.codePoint < v; });
    if (it == end || it->codePoint != cp) {
      out += cp;
      continue;
    }
    // A mapping is a slice of the shared expansion array, so the result can be longer than the
    // input.
    out.append(gen::kLowerExpansion + it->start, gen::kLowerExpansion + it->start + it->count);
  }
  return out;
}

uint8_t RepertoireScript(char32_t cp) {
  const gen::RepertoireRange* range = RangeHolding(gen::kRepertoire, cp);
  // A code point outside every range yields 0.
  return range ? range->script : 0;
}

}  // namespace ivn::naming
