// Grapheme-cluster tests: marks and joiners extend a cluster, and a virama of
// the Indic scripts that form conjuncts joins the next letter of its block.
#include <hb.h>

#include <array>

#include "launcher/ui/text/unicode_text.h"

namespace Rml {
namespace {

// Gurmukhi, Tamil and Kannada viramas are left out on purpose: they do not join.
constexpr std::array<char32_t, 6> JoiningViramas = {0x094D, 0x09CD, 0x0ACD, 0x0B4D, 0x0C4D, 0x0D4D};

hb_unicode_general_category_t Category(char32_t c) {
  return hb_unicode_general_category(hb_unicode_funcs_get_default(), hb_codepoint_t(c));
}

}  // namespace

bool IsGraphemeExtender(Character c) {
  const char32_t cp = char32_t(c);
  if (cp < 0x0300) return false;
  if (cp == 0x200C || cp == 0x200D || cp == 0x0E33 || cp == 0x0EB3) return true;
  if ((cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF)) return true;
  const hb_unicode_general_category_t cat = Category(cp);
  return cat == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK || cat == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
         cat == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK;
}

bool ContinuesGraphemeCluster(Character previous, Character next) {
  const char32_t p = char32_t(previous), n = char32_t(next);
  if (n >= 0x0300 && IsGraphemeExtender(next)) return true;
  bool virama = false;
  for (char32_t v : JoiningViramas) virama = virama || p == v;
  if (!virama) return false;
  return n / 128 == p / 128 && Category(n) == HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER;
}

}  // namespace Rml
