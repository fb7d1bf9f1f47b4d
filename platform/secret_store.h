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
  NoAnswer,   // the bus or the service did not answer within the limit
  Refused,    // the service answered with an error (locked keyring, dismissed prompt, ...)
};

// True when a Secret Service took part in the call (Done, Missing, Refused).
bool SecretServiceAnswered(SecretStatus status);

// One secret: the schema's name and the single attribute that tells the
// slots of a schema apart.
struct SecretSlot {
  std::string schema;
  std::string attribute;
  std::string value;
};

// Stores secret under slot in the default collection, replacing an earlier
// one; label is what keyring programs show. A secret holding a NUL byte
// cannot travel as a password and is Refused.
SecretStatus SecretStore(const SecretSlot& slot, std::string_view label, std::string_view secret,
                         std::chrono::milliseconds limit);
// out is set only on Done.
SecretStatus SecretLookup(const SecretSlot& slot, std::string& out, std::chrono::milliseconds limit);
SecretStatus SecretClear(const SecretSlot& slot, std::chrono::milliseconds limit);

// Text for a log line ("no answer within the limit", ...); never the secret.
const char* SecretStatusText(SecretStatus status);

}  // namespace platform
