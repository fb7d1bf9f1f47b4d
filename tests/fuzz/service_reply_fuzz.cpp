// The sign-in services' replies and the realm status read from them. For a
// reply taken as an object, every top-level member's raw text (what a number
// field hands on as written) is itself JSON of the kind and value the tree
// holds for that name, and the string field gives the tree's text. The realm
// status keeps a known mode (or "unknown"), a message of printable
// characters within the cap, and no negative opening time.
#include <cstdlib>
#include <cstring>

#include "launcher/web/realm_status.h"
#include "launcher/web/reply_fields.h"
#include "text_checks.h"

using namespace ivn;
using ov_fuzz::Require;

namespace {

void CheckMember(const JsonValue& reply, const std::string& body, const std::string& name) {
  if (name.find('\0') != std::string::npos) return;
  const JsonValue& value = reply.get(name.c_str());
  const std::string raw = rawTopLevelMember(body, name.c_str());
  JsonValue again;
  Require(JsonParse(raw, again, nullptr));
  Require(again.kind == value.kind && again.size() == value.size());
  std::string field;
  Require(replyStringField(reply, name.c_str(), field) == (value.kind == JsonValue::String));
  if (value.kind == JsonValue::String) Require(field == value.text && again.text == value.text);
  Require(replyNumberField(reply, body, name.c_str(), field) == (value.kind == JsonValue::Number));
  if (value.kind == JsonValue::Number) Require(field == raw && again.number == value.number);
}

void CheckRealm(const JsonValue& document) {
  const RealmStatus realm = parseRealmStatus(document);
  static const char* const modes[] = {"", "open", "staff", "closed", "unknown"};
  bool known = false;
  for (const char* m : modes) known |= realm.mode == m;
  Require(known);
  Require(ov_fuzz::CodePoints(realm.message) <= kRealmMessageMaxChars && realm.opensAt >= 0);
  for (unsigned char c : realm.message) Require(c >= 0x20 && c != 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string body = ov_fuzz::AsText(data, size);
  JsonValue reply;
  const bool object = parseReplyObject(body, reply);
  JsonValue any;
  const bool json = JsonParse(body, any, nullptr);
  Require(object == (json && any.kind == JsonValue::Object));
  if (!object) return 0;
  for (const JsonMember& member : reply.members) CheckMember(reply, body, member.key);
  CheckRealm(reply);
  return 0;
}
