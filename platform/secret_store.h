// The user's keyring, reached as the Secret Service on the session bus
// (libsecret): store, look up and clear one secret named by a schema and one
// attribute. Every call is bounded by its time limit and says whether a
// Secret Service answered, so a caller can fall back to its own storage.
// No bus is ever started for us: without a session-bus address (or the
// per-user bus socket) the calls report NoService at once.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace platform {

enum class SecretStatus {
  Done,       // stored, found or cleared (clearing nothing counts as done)
  Missing,    // a lookup was answered: nothing is stored under the slot
  NoService,  // no session bus, or no Secret Service on it
  NoAnswer,   // the bus or the service did not answer within the limit; the request
              // may still take effect when a stalled service catches up
  Refused,    // the service answered with an error (locked keyring, dismissed prompt, ...)
};

// True when a Secret Service took part in the call (Done, Missing, Refused).
bool SecretServiceAnswered(SecretStatus status);

struct SecretResult {
  SecretStatus status = SecretStatus::NoService;
  std::string detail;  // the bus's or the service's error text, for a log line; never the secret
};

// One secret: the schema's name and the single attribute that tells the
// slots of a schema apart.
struct SecretSlot {
  std::string schema;
  std::string attribute;
  std::string value;
};

// Stores secret under slot in the default collection, replacing an earlier
// one; label is what keyring programs show.
SecretResult SecretStore(const SecretSlot& slot, std::string_view label, std::string_view secret,
                         std::chrono::milliseconds limit);
// out is set only on Done.
SecretResult SecretLookup(const SecretSlot& slot, std::string& out, std::chrono::milliseconds limit);
SecretResult SecretClear(const SecretSlot& slot, std::chrono::milliseconds limit);

// For tests: while hidden, every call reports NoService at once, as without a
// session bus, whatever the environment GIO reads says. Gives the previous state.
bool SetSecretBusHidden(bool hidden);

// Says what happened for a log line: the detail when there is one, else a
// short text for the status.
std::string SecretResultText(const SecretResult& result);

}  // namespace platform
