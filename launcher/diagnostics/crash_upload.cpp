// Map: DSN | envelope | POST
#include "launcher/diagnostics/crash_upload.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <mutex>

#include "engine/net/tls_globals.h"
#include "launcher/diagnostics/crash_event.h"

namespace ivn {
namespace {

// An empty string passes, so the caller checks the length as well.
bool isLowerHex(const std::string& s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool isDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

#ifdef IVN_TEST_HOOKS
bool isLoopback(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }
#endif

bool fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

}  // namespace

// --- DSN ---

bool parseCrashDsn(const std::string& text, CrashDsn& out, std::string* why) {
  // The parts gather in a local, so out is untouched when a check below fails.
  CrashDsn dsn;
  dsn.text = text;
  size_t sep = text.find("://");
  if (sep == std::string::npos) return fail(why, "no scheme");
  dsn.scheme = text.substr(0, sep);
  size_t at = text.find('@', sep + 3);
  if (at == std::string::npos) return fail(why, "no key");
  dsn.key = text.substr(sep + 3, at - sep - 3);
  if (dsn.key.size() != 32 || !isLowerHex(dsn.key)) return fail(why, "the key is not 32 hexadecimal digits");
  // The first slash after the key's @ ends the host part. All that follows must be digits, so a
  // trailing slash or a longer path is refused as a bad project id.
  size_t slash = text.find('/', at + 1);
  if (slash == std::string::npos) return fail(why, "no project id");
  std::string hostPort = text.substr(at + 1, slash - at - 1);
  dsn.projectId = text.substr(slash + 1);
  if (!isDigits(dsn.projectId) || dsn.projectId.size() > 19) return fail(why, "the project id is not a number");
  size_t colon = hostPort.rfind(':');
  // A colon starts a port only when no ] comes after it: in [::1] the last colon belongs to the
  // host, while in [::1]:8443 it gives port 8443.
  if (colon != std::string::npos && hostPort.find(']', colon) == std::string::npos) {
    std::string port = hostPort.substr(colon + 1);
    // The digit and length checks come before std::stoi, which would throw on letters or on a
    // number too large for int. Five digits still allow 99999, hence the range check.
    if (!isDigits(port) || port.size() > 5 || std::stoi(port) == 0 || std::stoi(port) > 65535)
      return fail(why, "bad port");
    dsn.port = std::stoi(port);
    hostPort.resize(colon);
  }
  dsn.host = hostPort;
  if (dsn.host.empty()) return fail(why, "no host");
  // The host goes into the URL unescaped, so characters that would end it or shift its parts are
  // refused, as are spaces, control characters and bytes outside ASCII.
  for (char c : dsn.host)
    if (c <= ' ' || c == '/' || c == '?' || c == '#' || c == '@' || uint8_t(c) >= 0x7F) return fail(why, "bad host");
  if (dsn.scheme == "http") {
#ifdef IVN_TEST_HOOKS
    if (!isLoopback(dsn.host)) return fail(why, "plain http only to loopback");
#else
    return fail(why, "plain http is refused");
#endif
  } else if (dsn.scheme != "https") {
    return fail(why, "the scheme is not https");
  }
  out = std::move(dsn);
  return true;
}

std::string envelopeUrl(const CrashDsn& dsn) {
  std::string url = dsn.scheme + "://" + dsn.host;
  if (dsn.port) url += ":" + std::to_string(dsn.port);
  return url + "/api/" + dsn.projectId + "/envelope/";
}

std::string sentryAuthHeader(const CrashDsn& dsn) {
  return "X-Sentry-Auth: Sentry sentry_version=7, sentry_key=" + dsn.key;
}

// --- Envelope ---

std::string buildEnvelope(const CrashDsn& dsn, const std::string& eventId, const std::string& eventJson,
                          const std::string& tail, const std::string& sentAt) {
  std::string out = "{\"event_id\":" + jsonString(eventId) + ",\"dsn\":" + jsonString(dsn.text) +
                    ",\"sent_at\":" + jsonString(sentAt) + "}\n";
  // The length counts the payload's bytes without the newline after it: an event of {} gives
  // length 2. Newlines inside the tail are thus read as data, not as the end of its item.
  out += "{\"type\":\"event\",\"length\":" + std::to_string(eventJson.size()) + "}\n" + eventJson + "\n";
  if (!tail.empty())
    out += "{\"type\":\"attachment\",\"length\":" + std::to_string(tail.size()) +
           ",\"filename\":\"log-tail.txt\"}\n" + tail + "\n";
  return out;
}

// --- POST ---

UploadOutcome uploadOutcome(const UploadResult& result) {
  // A 404 is Refused, a 429 is Retry. The last case also takes status 0 and a 3xx, as postEnvelope
  // follows no redirect.
  if (result.accepted()) return UploadOutcome::Sent;
  if (result.status >= 400 && result.status < 500 && result.status != 408 && result.status != 429)
    return UploadOutcome::Refused;
  return UploadOutcome::Retry;
}

namespace {

// The reply's body means nothing to the launcher: only its status counts.
size_t discardReply(char*, size_t size, size_t count, void*) { return size * count; }

// The engine's root store (with the extra roots a test build was given)
// replaces whatever libcurl would have trusted.
CURLcode useEngineRoots(CURL*, void* context, void*) {
  // An error here ends the transfer before the handshake, so missing roots never fall back to
  // libcurl's own. The set1 call takes its own reference, so the engine keeps its store when the
  // context is freed.
  if (!OV::TlsGlobalsBuild() || !OV::TlsConfig.roots) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), OV::TlsConfig.roots);
  return CURLE_OK;
}

// libcurl calls this during the transfer and aborts on a nonzero return; postEnvelope then reports
// an error with status 0, which uploadOutcome turns into Retry.
int stopWhenCancelled(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

}  // namespace

UploadResult postEnvelope(const CrashDsn& dsn, const std::string& envelope, long timeoutMs,
                          const std::atomic<bool>* cancel) {
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  UploadResult result;
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error = "libcurl did not start";
    return result;
  }
  std::string url = envelopeUrl(dsn);
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/x-sentry-envelope");
  headers = curl_slist_append(headers, sentryAuthHeader(dsn).c_str());
  headers = curl_slist_append(headers, "Expect:");  // no wait for a 100 before the body
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying, so envelope must stay unchanged until the transfer
  // ends. The explicit size lets the body hold zero bytes.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, envelope.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(envelope.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardReply);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  if (cancel) {
    // Progress calls are off by default, so without this the cancel flag would never be read.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, stopWhenCancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
  }
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, useEngineRoots);
  CURLcode code = curl_easy_perform(curl);
  // An HTTP error such as 500 is still CURLE_OK and sets status. A transfer that breaks after the
  // status line leaves status at 0, so even a 200 cut short is retried.
  if (code == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  else
    result.error = curl_easy_strerror(code);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace ivn
