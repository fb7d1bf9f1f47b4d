// Plural categories: the integer cases of the cardinal plural rules, one rule
// family per base language. Catalog keys carry the category as "_" + name.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace ivn::i18n {

enum PluralCategoryId : int { PluralZero = 0, PluralOne = 1, PluralTwo = 2, PluralFew = 3, PluralMany = 4, PluralOther = 5 };

// "zero", "one", "two", "few", "many", "other".
const char* PluralName(int category);

struct PluralRule {
  int family = 0;  // 0-7
  bool millions = false;  // non-zero multiples of 1,000,000 are "many"
};

PluralRule PluralFamily(std::string_view code);
int PluralCategory(std::string_view code, int64_t count);

// The code up to the first '-' or '_', lower-cased.
std::string BaseLanguage(std::string_view code);
// Whether everything after the first '-' or '_', upper-cased, is region.
bool RegionIs(std::string_view code, std::string_view region);

}  // namespace ivn::i18n
