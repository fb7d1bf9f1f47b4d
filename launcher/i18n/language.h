// One offered language as languages.json describes it: its code and display
// name, the language that fills its gaps, how it writes numbers, and the flags
// that hide it (pseudo, partial) or turn its text direction.
#pragma once
#include <cstdint>
#include <string>

namespace ivn::i18n {

struct Language {
  std::string code;
  std::string name;
  std::string fallback;
  std::string decimal = ".";
  std::string group = ",";
  int32_t group_min = 1;
  int32_t group_secondary = 3;
  bool pseudo = false;
  bool partial = false;
  std::string pseudo_style;
  bool rtl = false;
};

// Pseudo and partial languages are offered only on request and chosen only when named exactly.
inline bool IsHidden(const Language& language) { return language.pseudo || language.partial; }

}  // namespace ivn::i18n
