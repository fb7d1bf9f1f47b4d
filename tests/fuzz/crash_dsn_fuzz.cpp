// The crash-report service's DSN ("<scheme>://<key>@<host>[:port]/<id>"). A
// refusal says why and leaves the result as it was; a DSN taken has a 32-digit
// key, a host with no separators, a numeric project id and a port in range,
// and the DSN written back from those parts reads to the same parts. Its
// envelope address is that host's.
#include "launcher/diagnostics/crash_upload.h"
#include "text_checks.h"

using namespace ivn;
using ov_fuzz::Require;

namespace {

std::string Written(const CrashDsn& d) {
  return d.scheme + "://" + d.key + "@" + d.host + (d.port ? ":" + std::to_string(d.port) : "") + "/" + d.projectId;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text = ov_fuzz::AsText(data, size);
  CrashDsn dsn;
  dsn.host = "untouched";
  std::string why;
  if (!parseCrashDsn(text, dsn, &why)) {
    Require(!why.empty() && dsn.host == "untouched" && dsn.text.empty());
    return 0;
  }
  Require(dsn.text == text && (dsn.scheme == "https" || dsn.scheme == "http"));
  Require(dsn.key.size() == 32 && !dsn.host.empty() && !dsn.projectId.empty());
  Require(dsn.port >= 0 && dsn.port <= 65535);
  for (char c : dsn.host) Require(c != '/' && c != '@' && c != '?' && c != '#' && uint8_t(c) > ' ');
  for (char c : dsn.projectId) Require(c >= '0' && c <= '9');
  CrashDsn again;
  Require(parseCrashDsn(Written(dsn), again, nullptr));
  Require(again.scheme == dsn.scheme && again.key == dsn.key && again.host == dsn.host && again.port == dsn.port &&
          again.projectId == dsn.projectId);
  const std::string url = envelopeUrl(dsn);
  const std::string prefix = dsn.scheme + "://" + dsn.host;
  Require(url.compare(0, prefix.size(), prefix) == 0 && url.size() > prefix.size() &&
          (url[prefix.size()] == '/' || url[prefix.size()] == ':'));
  Require(sentryAuthHeader(dsn).find(dsn.key) != std::string::npos);
  return 0;
}
