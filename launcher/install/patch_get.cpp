// patchGet over the engine's HTTP client (polled in 100 ms steps against the
// caller's deadline, cancel flag and size limit) or a local folder. A finished
// transfer logs its host's TLS session once per process.
#include "launcher/install/patch_get.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "engine/net/download.h"
#include "launcher/common/log_stamped.h"
#include "launcher/common/regular_file.h"
#include "launcher/install/test_hooks.h"
#include "launcher/web/tls_session_log.h"

namespace ivn {
namespace {

bool cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

bool readLocal(const std::string& path, std::string& out) {
  FILE* f = openRegularStream(path);
  if (f == nullptr) return false;
  std::string data;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0) data.reserve(size_t(size));
    std::fseek(f, 0, SEEK_SET);
  }
  char piece[65536];
  for (;;) {
    const size_t n = std::fread(piece, 1, sizeof piece, f);
    if (n == 0) break;
    data.append(piece, n);
  }
  std::fclose(f);
  out.swap(data);
  return true;
}

bool insecureTls() {
  if (!patchTestSwitchSet(kPatchInsecureTls)) return false;
  static std::once_flag logged;
  std::call_once(logged, [] {
    logStamped(std::string("[patcher] IVN_PATCH_INSECURE_TLS is set: patch downloads do NOT verify the server's "
                           "certificate (the signed manifest and per-object SHA-256 still do)"));
  });
  return true;
}

// Keeps the caller's counter at the bytes of this GET while it runs.
struct CounterShare {
  std::atomic<int64_t>* counter;
  int64_t added = 0;
  void track(int64_t received) {
    if (counter == nullptr || received <= added) return;
    *counter += received - added;
    added = received;
  }
  ~CounterShare() {
    if (counter != nullptr && added != 0) *counter -= added;
  }
};

}  // namespace

bool isHttpOrigin(const std::string& origin) {
  return origin.rfind("http://", 0) == 0 || origin.rfind("https://", 0) == 0;
}

bool patchGet(const std::string& origin, const std::string& relPath, std::string& out, unsigned timeoutMs,
              const std::atomic<bool>* cancel, std::atomic<int64_t>* counter, int64_t maxBytes) {
  if (cancelled(cancel)) return false;
  if (!isHttpOrigin(origin)) return readLocal(origin + relPath, out);

  const std::string url = origin + relPath;
  const bool unverified = insecureTls();
  CounterShare share{counter};
  OV::Download d;
  // The client refuses bodies above 1 GiB unless told otherwise; objects may
  // be as large as the manifest allows.
  if (maxBytes > OV::Download::DefaultMaxSize) d.max_size = maxBytes;
  d.create(OV::DecodeUTF8(url.c_str()), {}, {}, 0, -1, false, unverified, nullptr);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const uint8_t state = d.state.load();
    if (state == OV::Download::DONE || state == OV::Download::ERROR) break;
    const int64_t received = d.done.load();
    share.track(received);
    if (cancelled(cancel)) {
      d.stop();
      logStamped("[patcher] GET " + url + " -> cancelled");
      return false;
    }
    if (maxBytes >= 0 && received > maxBytes) {
      d.stop();
      logStamped("[patcher] GET " + url + " -> larger than its manifest size " + std::to_string(maxBytes) +
                 ", abandoned");
      return false;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed > std::chrono::milliseconds(timeoutMs)) {
      d.stop();
      logStamped("[patcher] GET " + url + " -> timed out after " + std::to_string(timeoutMs / 1000) + " s");
      return false;
    }
    d.wait(100);
  }
  ivn_tls::LogOnce(d, url);
  const uint8_t state = d.state.load();
  const int64_t length = d.size.load();
  // An empty body has no buffer; it is still a complete reply.
  const bool body = d.data != nullptr || length == 0;
  if (state == OV::Download::DONE && d.code == 200 && body) {
    if (maxBytes >= 0 && length > maxBytes) {
      logStamped("[patcher] GET " + url + " -> larger than its manifest size " + std::to_string(maxBytes) +
                 ", abandoned");
      return false;
    }
    out.assign(reinterpret_cast<const char*>(d.data), d.data != nullptr ? size_t(length) : 0);
    return true;
  }
  logStamped("[patcher] GET " + url + " -> state=" + std::to_string(int(state)) + " http=" + std::to_string(d.code));
  return false;
}

}  // namespace ivn
