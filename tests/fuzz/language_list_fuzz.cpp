// languages.json: a failed read leaves the list and the default as they
// were; a good one names a default.
#include "launcher/i18n/language_list.h"
#include "text_checks.h"

using namespace ivn::i18n;
using ov_fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  std::vector<Language> languages(1);
  languages[0].code = "untouched";
  std::string default_code = "zz", error;
  if (!ReadLanguageList(ov_fuzz::AsText(data, size), languages, default_code, &error)) {
    Require(languages.size() == 1 && languages[0].code == "untouched" && default_code == "zz");
    return 0;
  }
  Require(!default_code.empty());
  return 0;
}
