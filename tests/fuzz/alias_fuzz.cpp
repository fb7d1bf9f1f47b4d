// The chat-command alias name rules: whatever passes is 1 to 24 code points
// of valid UTF-8 that does not start with a digit.
#include "launcher/i18n/alias.h"
#include "launcher/i18n/json_reader.h"
#include "text_checks.h"

using ov_fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text = ov_fuzz::AsText(data, size);
  if (!ivn::i18n::IsValidAlias(text)) return 0;
  size_t n = ov_fuzz::CodePoints(text);
  Require(ivn::i18n::IsValidUtf8(text) && n >= 1 && n <= 24 && !(text[0] >= '0' && text[0] <= '9'));
  return 0;
}
