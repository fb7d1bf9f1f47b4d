#include "launcher/i18n/alias.h"

#include "launcher/i18n/naming.h"

namespace ivn::i18n {
namespace {

constexpr size_t MaxCodePoints = 24;

bool IsAsciiLetterOrDigit(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

bool IsValidAlias(std::string_view text) {
  // More bytes than 24 four-byte sequences can never pass: refused before any
  // decoding, so a long text costs nothing.
  if (text.empty() || text.size() > MaxCodePoints * 4) return false;
  bool illFormed = false;
  const std::u32string codePoints = naming::DecodeUtf8(text.data(), text.size(), illFormed);
  if (illFormed || codePoints.empty() || codePoints.size() > MaxCodePoints) return false;
  if (naming::Nfc(codePoints) != codePoints) return false;
  if (naming::ToLower(codePoints) != codePoints) return false;
  if (codePoints[0] >= '0' && codePoints[0] <= '9') return false;
  for (char32_t c : codePoints) {
    if (!IsAsciiLetterOrDigit(c) && !naming::RepertoireScript(c)) return false;
  }
  return true;
}

}  // namespace ivn::i18n
