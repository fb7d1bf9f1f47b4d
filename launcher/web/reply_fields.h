// Reading single fields of the sign-in services' JSON replies. The reply is
// parsed by the JSON reader (escapes decoded, anything that is not valid
// JSON refused); a number field also gives its text exactly as the service
// wrote it, since values such as token_mac go into the game token as text
// and a 64-bit value would not survive a trip through a double.
#pragma once
#include <string>

#include "launcher/web/json.h"

namespace ivn {

// A reply that must be a JSON object; false for anything else.
bool parseReplyObject(const std::string& body, JsonValue& out);

// False when the member is missing or of another JSON type. Like
// JsonValue::get, the last member with the name counts.
bool replyStringField(const JsonValue& reply, const char* name, std::string& out);
// body: the text reply was parsed from; out: the number's text as written.
bool replyNumberField(const JsonValue& reply, const std::string& body, const char* name, std::string& out);

// The raw text of the last top-level member called name of a JSON object
// text that the JSON reader has accepted; empty when there is none.
std::string rawTopLevelMember(const std::string& body, const char* name);

}  // namespace ivn
