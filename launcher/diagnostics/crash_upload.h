// Sending held reports to the crash-report service: the DSN
// ("<scheme>://<32 hex key>@<host>[:port]/<project id>"), the envelope of one
// report, and its POST over libcurl with TLS verified against the engine's
// root store.
#pragma once
#include <atomic>
#include <string>

namespace ivn {

struct CrashDsn {
  std::string text;  // as given
  std::string scheme, key, host, projectId;
  int port = 0;  // 0: the scheme's own
};

// False for a malformed DSN; plain http is accepted only for a loopback host
// in builds with test hooks.
bool parseCrashDsn(const std::string& text, CrashDsn& out, std::string* why);
std::string envelopeUrl(const CrashDsn& dsn);  // .../api/<id>/envelope/
std::string sentryAuthHeader(const CrashDsn& dsn);

// A JSON header line {event_id, dsn, sent_at}, then the event item and, when
// tail is not empty, the "log-tail.txt" attachment item.
std::string buildEnvelope(const CrashDsn& dsn, const std::string& eventId, const std::string& eventJson,
                          const std::string& tail, const std::string& sentAt);

struct UploadResult {
  long status = 0;    // HTTP status; 0 when no reply came
  std::string error;  // the transfer's error when no reply came
  bool accepted() const { return status >= 200 && status < 300; }
};

// What becomes of a report after one upload: sent; refused for good (a 4xx
// other than 408 and 429, which ask to come back later); or kept to retry
// (5xx, no reply).
enum class UploadOutcome { Sent, Refused, Retry };
UploadOutcome uploadOutcome(const UploadResult& result);

// One POST, bounded in time (connect 10 s, the whole transfer timeoutMs);
// cancel, when set, ends it early.
UploadResult postEnvelope(const CrashDsn& dsn, const std::string& envelope, long timeoutMs = 30000,
                          const std::atomic<bool>* cancel = nullptr);

}  // namespace ivn
