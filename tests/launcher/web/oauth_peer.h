// The OAuth test peer (tests/oauth: oidc-provider, installed into the build
// tree by tests/oauth/install.sh) and its test browser, for the sign-in
// tests. The peer folder is IVN_OAUTH_PEER_DIR or <build>/oauth-peer, found
// from the test program's own path; tests skip when node or the installed
// package is missing.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/base/env.h"
#include "tests/launcher/web/web_test_peers.h"

namespace ivntest {

inline std::string oauthPeerDir() {
  if (const char* dir = OV::EnvGet("IVN_OAUTH_PEER_DIR"); dir && *dir) return dir;
  std::error_code ignored;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ignored);
  // <build>/tests/launcher/<lib>/<program>
  return (exe.parent_path() / "../../../oauth-peer").lexically_normal().string();
}

// Why the peer cannot run here; empty when it can.
inline std::string oauthPeerMissing() {
  if (std::system("node --version >/dev/null 2>&1") != 0) return "node is not installed";
  const std::string dir = oauthPeerDir();
  if (!fs::exists(dir + "/node_modules/oidc-provider/package.json"))
    return "oidc-provider is not installed in " + dir + " (run tests/oauth/install.sh BUILD_DIR)";
  return std::string();
}

class OAuthPeer {
 public:
  OAuthPeer() {
    const std::string dir = oauthPeerDir();
    const std::string portFile = scratch_ / "port";
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      const std::string log = scratch_ / "provider.log";
      std::freopen(log.c_str(), "w", stderr);
      std::freopen(log.c_str(), "a", stdout);
      ::execlp("node", "node", "provider.mjs", portFile.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 1000 && !fs::exists(portFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int port = std::atoi(readText(portFile).c_str());
    if (port == 0) ADD_FAILURE() << "the OAuth peer did not start: " << readText(scratch_ / "provider.log");
    origin_ = "http://127.0.0.1:" + std::to_string(port);
  }
  ~OAuthPeer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  OAuthPeer(const OAuthPeer&) = delete;
  OAuthPeer& operator=(const OAuthPeer&) = delete;
  const std::string& origin() const { return origin_; }

 private:
  ScratchDir scratch_;
  pid_t pid_ = -1;
  std::string origin_;
};

// Runs browser.py on an authorisation URL; its output (the callback's status
// line and page) when it is done.
class TestBrowser {
 public:
  explicit TestBrowser(const std::string& url, const std::string& options = "") {
    const std::string command = "python3 '" + oauthPeerDir() + "/browser.py' '" + url + "' " + options + " 2>&1";
    thread_ = std::thread([this, command] {
      FILE* p = ::popen(command.c_str(), "r");
      if (!p) return;
      std::array<char, 4096> buf;
      size_t n;
      while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) output_.append(buf.data(), n);
      status_ = ::pclose(p);
      done_ = true;
    });
  }
  ~TestBrowser() { finish(); }
  bool done() const { return done_; }
  std::string finish() {
    if (thread_.joinable()) thread_.join();
    return output_;
  }
  int status() const { return status_; }

 private:
  std::thread thread_;
  std::string output_;
  int status_ = -1;
  std::atomic<bool> done_{false};
};

}  // namespace ivntest
