#include "launcher/web/reply_fields.h"

#include <cstring>

namespace ivn {

namespace {

// The scanner below only walks text the JSON reader has accepted, so it
// needs to find the ends of values, not to judge them.
size_t skipSpace(const std::string& s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return i;
}

// i at the opening quote; returns the index after the closing quote.
size_t skipString(const std::string& s, size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == '"') return i + 1;
  }
  return s.size();
}

size_t skipValue(const std::string& s, size_t i) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return skipString(s, i);
  if (s[i] != '{' && s[i] != '[') {
    while (i < s.size() && std::strchr(",}] \t\r\n", s[i]) == nullptr) ++i;
    return i;
  }
  int depth = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      i = skipString(s, i);
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') --depth;
    ++i;
    if (depth == 0) return i;
  }
  return i;
}

// The key's text decoded (a key with escapes goes through the JSON reader).
std::string keyText(const std::string& raw) {
  if (raw.find('\\') == std::string::npos) return raw.substr(1, raw.size() - 2);
  JsonValue key;
  return JsonParse(raw, key, nullptr) ? key.text : std::string();
}

}  // namespace

bool parseReplyObject(const std::string& body, JsonValue& out) {
  return JsonParse(body, out, nullptr) && out.kind == JsonValue::Object;
}

bool replyStringField(const JsonValue& reply, const char* name, std::string& out) {
  const JsonValue& v = reply.get(name);
  if (v.kind != JsonValue::String) return false;
  out = v.text;
  return true;
}

bool replyNumberField(const JsonValue& reply, const std::string& body, const char* name, std::string& out) {
  if (reply.get(name).kind != JsonValue::Number) return false;
  out = rawTopLevelMember(body, name);
  return !out.empty();
}

std::string rawTopLevelMember(const std::string& body, const char* name) {
  std::string found;
  size_t i = skipSpace(body, 0);
  if (i >= body.size() || body[i] != '{') return found;
  i = skipSpace(body, i + 1);
  while (i < body.size() && body[i] == '"') {
    const size_t keyEnd = skipString(body, i);
    const std::string key = keyText(body.substr(i, keyEnd - i));
    i = skipSpace(body, keyEnd);
    if (i >= body.size() || body[i] != ':') return found;
    const size_t valueStart = skipSpace(body, i + 1);
    const size_t valueEnd = skipValue(body, valueStart);
    if (key == name) found = body.substr(valueStart, valueEnd - valueStart);
    i = skipSpace(body, valueEnd);
    if (i < body.size() && body[i] == ',') i = skipSpace(body, i + 1);
  }
  return found;
}

}  // namespace ivn
