/*
 * Asks the login service for its status and turns the reply into a PreflightResult. runPreflight
 * goes from the transfer through the HTTP checks and the JSON reader to parseRealmStatus; its
 * early exits log a line and leave playable at -1, so a failed check reads as unknown and not as a
 * refusal. Mode and message are filtered before they are returned.
 */
#include "launcher/web/realm_status.h"

#include "engine/net/download.h"
#include "launcher/common/log_stamped.h"
#include "launcher/web/https_request.h"
#include "launcher/web/service_origins.h"

namespace ivn {

namespace {

constexpr const char* kKnownModes[] = {"open", "staff", "closed"};

// Empty means that no mode was given, "unknown" that one outside the list was, so the two stay
// distinguishable. Matching is case-sensitive: "Open" gives "unknown".
std::string realmMode(const JsonValue& value) {
  if (value.kind != JsonValue::String || value.text.empty()) return std::string();
  for (const char* known : kKnownModes)
    if (value.text == known) return value.text;
  return "unknown";
}

// The length of the UTF-8 sequence its first byte announces.
size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Drops control characters and keeps at most kRealmMessageMaxChars characters.
std::string cleanMessage(const std::string& text) {
  std::string out;
  size_t kept = 0;
  for (size_t i = 0; i < text.size() && kept < kRealmMessageMaxChars;) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = sequenceLength(lead);
    // A sequence cut off by the end of the text is dropped whole, so no half character is
    // appended.
    if (i + length > text.size()) break;
    // Dropped control characters do not count towards the limit: "A\nB" comes back as "AB" with
    // kept at 2.
    if (lead >= 0x20 && lead != 0x7F) {
      out.append(text, i, length);
      ++kept;
    }
    i += length;
  }
  return out;
}

PreflightResult noUsableReply(int state, int code) {
  logStamped("[launcher] /status pre-flight: no usable reply (state=" + std::to_string(state) +
             " http=" + std::to_string(code) + ") - proceeding");
  return PreflightResult();
}

}  // namespace

RealmStatus parseRealmStatus(const JsonValue& object) {
  RealmStatus status;
  const JsonValue& realm = object.get("realm");
  if (realm.kind != JsonValue::Object) return status;
  status.mode = realmMode(realm.get("mode"));
  const JsonValue& message = realm.get("message");
  if (message.kind == JsonValue::String) status.message = cleanMessage(message.text);
  const JsonValue& opensAt = realm.get("opens_at");
  if (opensAt.kind == JsonValue::Number) {
    // The reply gives milliseconds, the field holds seconds: 1500 becomes 1. Zero and negative
    // values leave the 0 of "not announced".
    const int64_t ms = opensAt.intOr(0);
    if (ms > 0) status.opensAt = ms / 1000;
  }
  return status;
}

PreflightResult runPreflight(const std::atomic<bool>& cancel) {
  PreflightResult result;
  const std::string url = loginServiceOrigin() + "/status";
  const OV::Str urlText = OV::DecodeUTF8(url.c_str());
  OV::Download d;
  d.create(urlText, {}, {}, 0, -1, false, false, nullptr);
  // The line names the state the transfer had reached when the wait ended.
  const int state = awaitTransfer(d, urlText, cancel, kPreflightLimit);
  const int code = d.code;
  if (state != OV::Download::DONE) return noUsableReply(state, code);
  const int64_t length = d.size.load();
  if (code != 200 || d.data == nullptr || length <= 0) return noUsableReply(state, code);

  // The length is passed explicitly, so the data needs no terminating zero.
  const std::string body(reinterpret_cast<const char*>(d.data), size_t(length));
  JsonValue document;
  std::string fault;
  if (!JsonParse(body, document, &fault)) {
    logStamped("[launcher] /status pre-flight: unparsable reply (" + fault + ") - proceeding");
    return result;
  }
  const RealmStatus realm = parseRealmStatus(document);
  result.mode = realm.mode;
  result.message = realm.message;
  result.opensAt = realm.opensAt;
  // Set before playable is looked at: a reply without a verdict still counts as replied and keeps
  // its realm fields.
  result.replied = true;
  const JsonValue& playable = document.get("playable");
  if (playable.kind == JsonValue::Boolean) {
    result.playable = playable.boolean ? 1 : 0;
    return result;
  }
  logStamped(std::string("[launcher] /status pre-flight: no playable field - proceeding"));
  return result;
}

}  // namespace ivn
