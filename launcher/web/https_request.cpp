/*
 * Runs one blocking HTTP exchange on the engine's download client. postForm keeps its own copy of
 * the fields, limits redirects to the posted URL's origin, starts the transfer and hands it to
 * awaitTransfer, which polls until it ends, is cancelled or runs out of time. The state returned
 * there decides whether the reply body, an error code or no reply is reported.
 */
#include "launcher/web/https_request.h"

#include <cctype>
#include <string_view>

#include "engine/net/download.h"
#include "launcher/common/log_stamped.h"
#include "launcher/web/str_conv.h"
#include "launcher/web/tls_session_log.h"

namespace ivn {

namespace {

bool finished(const OV::Download& d) {
  // Loaded once, so both comparisons see the same snapshot while the worker may still be changing
  // it.
  const uint8_t state = d.state.load();
  return state == OV::Download::DONE || state == OV::Download::ERROR;
}

// Scheme and authority, lower-cased: everything before the path, query or
// fragment of an absolute URL.
std::string originOf(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  const size_t end = url.find_first_of("/?#", scheme + 3);
  std::string origin(url.substr(0, end));
  for (char& c : origin) c = char(std::tolower(static_cast<unsigned char>(c)));
  return origin;
}

// A form is never repeated to another origin; user is the posted URL's origin.
bool sameOriginOnly(const char* next, void* user) {
  const std::string& origin = *static_cast<const std::string*>(user);
  // Two URLs without a scheme would both give an empty origin and compare equal, hence the
  // emptiness test.
  return !origin.empty() && originOf(next) == origin;
}

}  // namespace

uint8_t awaitTransfer(OV::Download& download, const OV::Str& url, const std::atomic<bool>& cancel,
                      std::chrono::nanoseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  while (!finished(download)) {
    if (cancel.load() || std::chrono::steady_clock::now() - start > limit) break;
    download.wait(kTransferWaitMs);
  }
  // Sampled before stop, so the caller learns how far the transfer got by itself and not what
  // stopping made of it.
  const uint8_t reached = download.state.load();
  if (!finished(download)) {
    // The worker writes the session and reply fields as it goes.
    download.stop();
    download.wait(-1);
  }
  ivn_tls::LogOnce(download, strconv::StrToStd(url));
  return reached;
}

OV::HttpParam formField(const char* name, const std::string& value) {
  OV::HttpParam p;
  p.name = OV::DecodeUTF8(name);
  p.value = OV::DecodeUTF8(value.c_str(), int64_t(value.size()));
  p.type = OV::HTTP_FORM_TEXT;
  return p;
}

bool postForm(const OV::Str& url, const std::vector<OV::HttpParam>& fields, std::string& body, int& status,
              const std::atomic<bool>& cancel) {
  std::vector<OV::HttpParam> params = fields;  // the client's view wants a mutable array
  const std::string where = strconv::StrToStd(url);
  // The download holds bare pointers to origin and params; both are declared before d and so
  // outlive it.
  std::string origin = originOf(where);
  OV::Download d;
  d.redirect_rule = &sameOriginOnly;
  d.redirect_user = &origin;
  d.create(url, OV::MemPtr<OV::HttpParam>(params.data(), int(params.size())), {}, 0, -1, false, false, nullptr);
  const uint8_t state = awaitTransfer(d, url, cancel, kPostFormLimit);
  if (state == OV::Download::DONE) {
    status = d.code;
    const int64_t length = d.size.load();
    if (d.data != nullptr && length > 0) body.assign(reinterpret_cast<const char*>(d.data), size_t(length));
    return true;
  }
  if (state == OV::Download::ERROR && d.code != 0) {
    status = d.code;
    // Only the origin of the refused target is logged, leaving out its path and query.
    const std::string refused = d.refused_url.length() > 0 ? ", redirect to " + originOf(d.refused_url.text()) + " refused" : "";
    logStamped("[launcher] POST " + where + " -> HTTP " + std::to_string(status) + refused);
    d.stop();
    return false;
  }
  status = 0;
  logStamped("[launcher] POST " + where + " -> no reply (unreachable / TLS / timeout)");
  d.stop();
  return false;
}

}  // namespace ivn
