/*
 * Maps a language code to its CJK kind, and a kind to a zero-based face index in the font
 * collection.
 */
#include "launcher/i18n/cjk.h"

#include "launcher/i18n/plural.h"

namespace ivn::i18n {

uint32_t CjkScript(std::string_view code) {
  if (code == "qps-cjk") return CjkJapanese;
  const std::string base = BaseLanguage(code);
  if (base == "ja") return CjkJapanese;
  if (base == "ko") return CjkKorean;
  if (base != "zh") return CjkNone;
  // Tested before the script, since "zh-Hant-HK" would otherwise count as plain traditional.
  if (RegionIs(code, "HK") || RegionIs(code, "MO")) return CjkHongKong;
  if (code.find("Hant") != std::string_view::npos || RegionIs(code, "TW")) return CjkTraditional;
  return CjkSimplified;
}

uint32_t CjkFaceIndex(uint32_t kind) {
  return kind >= CjkJapanese && kind <= CjkHongKong ? kind - 1 : 2;
}

}  // namespace ivn::i18n
