/*
 * Maps a language code and an integer count to a plural category. PluralCategory takes the count's
 * magnitude, asks PluralFamily for the language's rule and picks the category by the last one or
 * two digits. Languages with the same integer rules share a family number, so the table and the
 * switch must agree on those numbers.
 */
#include "launcher/i18n/plural.h"

#include <algorithm>

namespace ivn::i18n {

const char* PluralName(int category) {
  static constexpr const char* Names[] = {"zero", "one", "two", "few", "many", "other"};
  return category >= 0 && category <= PluralOther ? Names[category] : "other";
}

std::string BaseLanguage(std::string_view code) {
  // find_first_of gives npos for a code without separator, so min keeps the whole code; "pt-BR"
  // gives "pt".
  std::string base(code.substr(0, std::min(code.find_first_of("-_"), code.size())));
  for (char& c : base) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return base;
}

bool RegionIs(std::string_view code, std::string_view region) {
  size_t cut = code.find_first_of("-_");
  if (cut == std::string_view::npos) return false;
  // Everything after the first separator counts, so "zh-Hant-TW" compares as "HANT-TW". The region
  // passed in must be upper-case.
  std::string rest(code.substr(cut + 1));
  for (char& c : rest) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return rest == region;
}

// --- Families ---
namespace {

struct FamilyRow {
  const char* base;
  int family;
  bool millions;
};

// Tested in order; Portuguese depends on the region and is decided before the table.
constexpr FamilyRow FamilyTable[] = {
    {"fr", 1, true},  {"hi", 1, false}, {"bn", 1, false}, {"es", 0, true},  {"it", 0, true},
    {"ca", 0, true},  {"ru", 2, false}, {"uk", 2, false}, {"be", 2, false}, {"pl", 3, false},
    {"cs", 4, false}, {"sk", 4, false}, {"ro", 5, false}, {"ar", 6, false}, {"ja", 7, false},
    {"zh", 7, false}, {"ko", 7, false}, {"th", 7, false}, {"vi", 7, false}, {"id", 7, false},
    {"ms", 7, false}, {"lo", 7, false}, {"my", 7, false}, {"km", 7, false},
};

int FewOrMany(uint64_t n) {
  uint64_t n10 = n % 10, n100 = n % 100;
  // 22 is few, but 12 and 25 are many.
  return n10 >= 2 && n10 <= 4 && !(n100 >= 12 && n100 <= 14) ? PluralFew : PluralMany;
}

int OneOrOther(uint64_t n, bool millions) {
  if (n == 1) return PluralOne;
  // Zero is excluded by hand because it is also a multiple of 1,000,000.
  return millions && n != 0 && n % 1000000 == 0 ? PluralMany : PluralOther;
}

}  // namespace

PluralRule PluralFamily(std::string_view code) {
  std::string base = BaseLanguage(code);
  if (base == "pt") return RegionIs(code, "PT") ? PluralRule{0, true} : PluralRule{1, true};
  for (const FamilyRow& row : FamilyTable) {
    if (base == row.base) return {row.family, row.millions};
  }
  // Unlisted languages get one for 1 and other for the rest.
  return {0, false};
}

int PluralCategory(std::string_view code, int64_t count) {
  // Unsigned negation also handles INT64_MIN, whose magnitude does not fit in int64.
  uint64_t n = count < 0 ? 0 - uint64_t(count) : uint64_t(count);
  PluralRule rule = PluralFamily(code);
  uint64_t n10 = n % 10, n100 = n % 100;
  switch (rule.family) {
    case 1: return n == 0 ? PluralOne : OneOrOther(n, rule.millions);
    // 21 is one, while 11 and 111 are many.
    case 2: return n10 == 1 && n100 != 11 ? PluralOne : FewOrMany(n);
    // Only 1 itself is one here, so 21 is many.
    case 3: return n == 1 ? PluralOne : FewOrMany(n);
    case 4: return n == 1 ? PluralOne : n >= 2 && n <= 4 ? PluralFew : PluralOther;
    // 101 and 119 are few, 120 is other.
    case 5: return n == 1 ? PluralOne : n == 0 || (n100 >= 1 && n100 <= 19) ? PluralFew : PluralOther;
    case 6:
      if (n <= 2) return n == 0 ? PluralZero : n == 1 ? PluralOne : PluralTwo;
      // The last two digits decide from here on: 103 is few, 111 is many, and 100 and 102 are
      // other.
      if (n100 >= 3 && n100 <= 10) return PluralFew;
      return n100 >= 11 ? PluralMany : PluralOther;
    case 7: return PluralOther;
    default: return OneOrOther(n, rule.millions);
  }
}

}  // namespace ivn::i18n
