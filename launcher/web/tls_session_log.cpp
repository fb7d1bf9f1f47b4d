/*
 * Logs a finished transfer's TLS details once per host: the host is cut from the URL, entered in a
 * set shared by all threads, and only the call that added it writes the line.
 */
#include "launcher/web/tls_session_log.h"

#include <mutex>
#include <set>

#include "engine/net/download.h"
#include "launcher/common/log_stamped.h"

namespace ivn_tls {

std::string HttpsHost(const std::string& url) {
  static constexpr char kScheme[] = "https://";
  constexpr size_t schemeLength = sizeof kScheme - 1;
  if (url.compare(0, schemeLength, kScheme) != 0) return std::string();
  const size_t end = url.find_first_of("/?#", schemeLength);
  return url.substr(schemeLength, end == std::string::npos ? std::string::npos : end - schemeLength);
}

void LogOnce(const OV::Download& download, const std::string& url) {
  if (download.tls_version == nullptr) return;
  const std::string host = HttpsHost(url);
  if (host.empty()) return;
  static std::mutex lock;
  static std::set<std::string> logged;
  bool fresh;
  {
    // The lock covers only the set; the line is built and written after its release.
    std::lock_guard<std::mutex> hold(lock);
    fresh = logged.insert(host).second;
  }
  if (!fresh) return;
  std::string line = "[tls] " + host + " " + download.tls_version + " " +
                     (download.cipher_suite != nullptr ? download.cipher_suite : "?");
  if (download.certificateUnverified()) line += " CERTIFICATE NOT VERIFIED";
  ivn::logStamped(line);
}

}  // namespace ivn_tls
