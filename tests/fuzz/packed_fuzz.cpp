// Packed messages and their formatting: the input decoded as a packed
// message and, when it decodes, formatted against a small catalog with
// placeholders of every kind; also the input as a text argument (which
// decodes itself when it is packed) and as a catalog pattern. Valid UTF-8 in
// gives valid UTF-8 out.
#include "launcher/i18n/format.h"
#include "launcher/i18n/json_reader.h"
#include "launcher/i18n/packed.h"
#include "launcher/i18n/state.h"
#include "text_checks.h"

using namespace ivn::i18n;
using ov_fuzz::Require;

namespace {

Formatter& Catalogs() {
  static Formatter f = [] {
    Formatter made;
    Catalog en;
    en.language = "en";
    en.messages = {{"hello", "Hello {name}!"},
                   {"wrap", "<{inner}>"},
                   {"count", "{n} of {total} ({ratio})"},
                   {"time.join", "{first} and {second}"},
                   {"time.hours", "{n} h"},
                   {"time.minutes", "{n} min"},
                   {"time.seconds", "{n} s"},
                   {"cmd", "Type {cmd:/who} or {cmd:/w {name}} now"},
                   {"fuzz", ""}};
    made.catalogs.push_back(en);
    made.current.code = "en";
    made.current.group = "\xC2\xA0";
    made.current.decimal = ",";
    return made;
  }();
  return f;
}

void CheckText(const std::string& in, const std::string& out) {
  if (IsValidUtf8(in)) Require(IsValidUtf8(out));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string text = ov_fuzz::AsText(data, size);
  Formatter& f = Catalogs();
  Message decoded;
  if (DecodePacked(text, decoded)) CheckText(text, FormatMessage(f, decoded));
  CheckText(text, FormatMessage(f, Message("hello").text("name", text)));
  f.catalogs[0].messages["fuzz"] = text;
  CheckText(text, FormatMessage(f, Message("fuzz").text("name", "Ana").integer("n", -1234567).key("inner", "wrap")));
  size_t at = 0;
  while ((at = text.find('{', at)) != std::string::npos) {
    size_t n = FindCommandToken(text, at);
    Require(n <= text.size() - at);
    at++;
  }
  f.reportedMissing.clear();
  return 0;
}
