// The crash-report endpoint peer (tests/servers/crash_endpoint.py) for the
// life of the object, plain or over TLS with the web tests' CA, and what it
// recorded.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/launcher/web/web_test_peers.h"

namespace ivntest {

// 32 lower-case hex digits, because parseCrashDsn refuses keys of another length or with capitals.
inline constexpr char kCrashKey[] = "0123456789abcdef0123456789abcdef";

// Forks the Python endpoint in the constructor, waits until it has written its port, and stops it
// in the destructor. The script leaves the port and the requests it received as files in dir_, and
// the methods read them from there.
class CrashEndpoint {
 public:
  // With tls, the certificate is the web tests' one unless cert and key are given.
  explicit CrashEndpoint(const std::string& mode = "ok", bool tls = false, std::string cert = "",
                         std::string key = "")
      : tls_(tls) {
    std::string script = IVN_CRASH_ENDPOINT_SCRIPT;
    std::vector<std::string> args = {"python3",     script,      "--record-dir", dir_ / "got",
                                     "--port-file", dir_ / "port", "--mode",     mode};
    if (tls && cert.empty()) {
      const WebTestCa& ca = WebTestCa::get();
      cert = ca.cert;
      key = ca.key;
    }
    if (tls) args.insert(args.end(), {"--cert", cert, "--tls-key", key});
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp("python3", argv.data());
      ::_exit(127);
    }
    for (int i = 0; i < 500 && !fs::exists(dir_ / "port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // atoi gives 0 for text without a number, which stands for a failed start; the failure is
    // recorded, but the constructor still finishes.
    port_ = std::atoi(readText(dir_ / "port").c_str());
    if (port_ == 0) ADD_FAILURE() << "the crash endpoint did not start";
  }
  ~CrashEndpoint() {
    // After a failed fork pid_ is -1, and kill with -1 would signal every process the user may
    // signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  CrashEndpoint(const CrashEndpoint&) = delete;
  CrashEndpoint& operator=(const CrashEndpoint&) = delete;

  std::string dsn(const std::string& project = "42") const {
    return std::string(tls_ ? "https" : "http") + "://" + kCrashKey + "@127.0.0.1:" + std::to_string(port_) + "/" +
           project;
  }
  // The bodies received, in order.
  std::vector<std::string> envelopes() const {
    std::vector<std::string> out;
    // Numbering starts at 1, and the loop ends at the first missing number.
    for (int n = 1; fs::exists(dir_ / ("got/envelope-" + std::to_string(n) + ".bin")); ++n)
      out.push_back(readText(dir_ / ("got/envelope-" + std::to_string(n) + ".bin")));
    return out;
  }
  std::string requestOf(int n) const { return readText(dir_ / ("got/envelope-" + std::to_string(n) + ".json")); }

 private:
  ScratchDir dir_;
  bool tls_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// The lines of an envelope: its header, then header and payload per item.
struct EnvelopeItem {
  std::string header, payload;
};
// Takes payloads by their stated length, so they may contain line breaks. It appends to items
// without clearing it, and on false header and items may already hold what was read up to that
// point.
inline bool splitEnvelope(const std::string& body, std::string& header, std::vector<EnvelopeItem>& items) {
  size_t end = body.find('\n');
  if (end == std::string::npos) return false;
  header = body.substr(0, end);
  size_t at = end + 1;
  while (at < body.size()) {
    size_t line = body.find('\n', at);
    if (line == std::string::npos) return false;
    EnvelopeItem item;
    item.header = body.substr(at, line - at);
    size_t key = item.header.find("\"length\":");
    if (key == std::string::npos) return false;
    // 9 is the length of "length": with its quotes and colon. stoul stops at the first character
    // after the digits and throws if there are none.
    size_t length = std::stoul(item.header.substr(key + 9));
    if (line + 1 + length > body.size()) return false;
    item.payload = body.substr(line + 1, length);
    at = line + 1 + length;
    // The line break after a payload is not part of its length and may be absent after the last
    // item.
    if (at < body.size() && body[at] == '\n') ++at;
    items.push_back(std::move(item));
  }
  return true;
}

}  // namespace ivntest
