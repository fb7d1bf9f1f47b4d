// Simple one-to-one case mapping from two hand-kept tables, plus the one-to-many
// and Turkic cases, which live in the append operations only. The tables are
// deliberately partial: scripts the interface's languages use, nothing more.
#include <array>

#include "launcher/ui/text/unicode_text.h"
#include "rml/string_utilities.h"

namespace Rml {
namespace {

// Many alphabets alternate capital and small letters, so one row with a parity covers a whole
// block of pairs.
enum class Parity : uint8_t { Any, Odd, Even };

// A row maps every code point of [first, last] of the given parity: by adding
// delta, or to target when target is not 0. The first matching row applies.
struct CaseRow {
  char32_t first, last;
  Parity parity;
  int32_t delta;
  // Zero means "use delta", so no row can map to U+0000 through target.
  char32_t target;
};

// A delta of 0 makes a row that maps code points to themselves and ends the search there.
constexpr CaseRow Delta(char32_t first, char32_t last, int32_t delta, Parity parity = Parity::Any) {
  return {first, last, parity, delta, 0};
}
constexpr CaseRow To(char32_t from, char32_t to) { return {from, from, Parity::Any, 0, to}; }

constexpr Parity Odd = Parity::Odd;
constexpr Parity Even = Parity::Even;

// Order matters. Rows for single code points below U+0100 must stand above the catch-all, and
// U+0131 above the odd row that covers it, which would otherwise give U+0130 instead of I. U+0101
// is odd and becomes U+0100; U+0100 fails the parity and stays as it is.
constexpr std::array UpperRows = {
    Delta(0x0061, 0x007A, -0x20),
    To(0x00B5, 0x039C),
    Delta(0x00E0, 0x00F6, -0x20),
    Delta(0x00F8, 0x00FE, -0x20),
    To(0x00FF, 0x0178),
    Delta(0x0000, 0x00FF, 0),  // every other code point below U+0100, U+00DF included
    To(0x0131, 0x0049),
    To(0x017F, 0x0053),
    Delta(0x0100, 0x0137, -1, Odd),
    Delta(0x0139, 0x0148, -1, Even),
    Delta(0x014A, 0x0177, -1, Odd),
    Delta(0x0179, 0x017E, -1, Even),
    To(0x01A1, 0x01A0),
    To(0x01B0, 0x01AF),
    Delta(0x01CD, 0x01DC, -1, Even),
    Delta(0x01DE, 0x01EF, -1, Odd),
    To(0x01F9, 0x01F8),
    To(0x01FB, 0x01FA),
    To(0x01FD, 0x01FC),
    To(0x01FF, 0x01FE),
    Delta(0x0200, 0x021F, -1, Odd),
    Delta(0x0222, 0x0233, -1, Odd),
    To(0x01DD, 0x018E),
    To(0x03AC, 0x0386),
    Delta(0x03AD, 0x03AF, -0x25),
    Delta(0x03B1, 0x03C1, -0x20),
    To(0x03C2, 0x03A3),
    Delta(0x03C3, 0x03CB, -0x20),
    To(0x03CC, 0x038C),
    Delta(0x03CD, 0x03CE, -0x3F),
    Delta(0x0430, 0x044F, -0x20),
    Delta(0x0450, 0x045F, -0x50),
    Delta(0x0460, 0x0481, -1, Odd),
    Delta(0x048A, 0x04BF, -1, Odd),
    Delta(0x04C1, 0x04CE, -1, Even),
    To(0x04CF, 0x04C0),
    Delta(0x04D0, 0x052F, -1, Odd),
    Delta(0x0561, 0x0586, -0x30),
    Delta(0x1E00, 0x1E95, -1, Odd),
    Delta(0x1EA0, 0x1EFF, -1, Odd),
    Delta(0xFF41, 0xFF5A, -0x20),
};

// Not an exact inverse of UpperRows: U+03C2 goes up to U+03A3, which comes down as U+03C3,
// whatever its place in the word. U+0130 has to precede the even row, which would turn it into
// U+0131.
constexpr std::array LowerRows = {
    Delta(0x0041, 0x005A, 0x20),
    Delta(0x00C0, 0x00D6, 0x20),
    Delta(0x00D8, 0x00DE, 0x20),
    Delta(0x0000, 0x00FF, 0),  // every other code point below U+0100
    To(0x0130, 0x0069),
    To(0x0178, 0x00FF),
    Delta(0x0100, 0x0137, 1, Even),
    Delta(0x0139, 0x0148, 1, Odd),
    Delta(0x014A, 0x0177, 1, Even),
    Delta(0x0179, 0x017E, 1, Odd),
    To(0x01A0, 0x01A1),
    To(0x01AF, 0x01B0),
    Delta(0x01CD, 0x01DC, 1, Odd),
    Delta(0x01DE, 0x01EF, 1, Even),
    Delta(0x01F8, 0x01FF, 1, Even),
    Delta(0x0200, 0x021F, 1, Even),
    Delta(0x0222, 0x0233, 1, Even),
    To(0x018E, 0x01DD),
    To(0x0386, 0x03AC),
    Delta(0x0388, 0x038A, 0x25),
    To(0x038C, 0x03CC),
    Delta(0x038E, 0x038F, 0x3F),
    Delta(0x0391, 0x03A1, 0x20),
    Delta(0x03A3, 0x03AB, 0x20),
    Delta(0x0400, 0x040F, 0x50),
    Delta(0x0410, 0x042F, 0x20),
    Delta(0x0460, 0x0481, 1, Even),
    Delta(0x048A, 0x04BF, 1, Even),
    Delta(0x04C1, 0x04CE, 1, Odd),
    Delta(0x04D0, 0x052F, 1, Even),
    To(0x04C0, 0x04CF),
    Delta(0x0531, 0x0556, 0x30),
    Delta(0x1E00, 0x1E95, 1, Even),
    Delta(0x1EA0, 0x1EFF, 1, Even),
    To(0x1E9E, 0x00DF),
    Delta(0xFF21, 0xFF3A, 0x20),
};

template <size_t N>
Character Map(const std::array<CaseRow, N>& rows, Character c) {
  const char32_t cp = char32_t(c);
  for (const CaseRow& row : rows) {
    if (cp < row.first || cp > row.last) continue;
    // A parity miss only skips this row; a later one may still match. With no match at all the
    // character comes back unchanged.
    if (row.parity == Parity::Odd && cp % 2 == 0) continue;
    if (row.parity == Parity::Even && cp % 2 == 1) continue;
    // Computed signed because deltas may be negative: U+0431 with -0x20 gives U+0411.
    return Character(row.target ? row.target : char32_t(int32_t(cp) + row.delta));
  }
  return c;
}

// Shared by the whole program and off until SetTextLocale sets it; text already converted is not
// redone when it changes.
bool turkicCasing = false;

}  // namespace

Character ToUpperCodepoint(Character c) { return Map(UpperRows, c); }
Character ToLowerCodepoint(Character c) { return Map(LowerRows, c); }

void AppendUppercase(String& out, Character c) {
  if (c == Character(0x00DF)) {
    out += "SS";
    return;
  }
  if (c == Character(0x0069) && turkicCasing) {
    out += StringUtilities::ToUTF8(Character(0x0130));
    return;
  }
  out += StringUtilities::ToUTF8(ToUpperCodepoint(c));
}

void AppendLowercase(String& out, Character c) {
  if (c == Character(0x0049) && turkicCasing) {
    out += StringUtilities::ToUTF8(Character(0x0131));
    return;
  }
  out += StringUtilities::ToUTF8(ToLowerCodepoint(c));
}

void SetTextLocale(StringView languageTag) {
  // Only the primary subtag counts: "tr-TR" and "TR_tr" both give "tr". Without a separator the
  // cut is npos and the whole tag is kept.
  const size_t cut = languageTag.find_first_of("-_");
  String base(languageTag.substr(0, cut));
  for (char& ch : base)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  // Assigned on each call, not just switched on, so a later "en" or an empty tag turns Turkic
  // casing off again.
  turkicCasing = base == "tr" || base == "az";
}

bool IsTurkicLocale() { return turkicCasing; }

}  // namespace Rml
