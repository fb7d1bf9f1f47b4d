// The realm-status pre-flight: one GET of the login service's "/status"
// before signing in, and the realm parser shared with the news feed's status
// block. The pre-flight never blocks Play on its own failure: no reply, a
// bad reply or a reply without a verdict all come back as "unknown".
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "launcher/web/json.h"

namespace ivn {

// The realm's status as the login service or the feed reports it.
struct RealmStatus {
  std::string mode;     // "open", "staff", "closed", "unknown" or empty
  std::string message;  // text for players
  int64_t opensAt = 0;  // seconds; 0 when not announced
};

// The realm-status pre-flight's verdict.
struct PreflightResult {
  int32_t playable = -1;  // -1 unknown, 0 not playable, 1 playable
  bool replied = false;   // a 200 reply whose body parsed as JSON
  std::string mode;
  std::string message;
  int64_t opensAt = 0;
};

// A realm message longer than this many characters is cut.
inline constexpr size_t kRealmMessageMaxChars = 200;

// Reads object's member "realm".
RealmStatus parseRealmStatus(const JsonValue& object);

// The job body: GET origin + "/status", at most about 9 s.
PreflightResult runPreflight(const std::atomic<bool>& cancel);

}  // namespace ivn
