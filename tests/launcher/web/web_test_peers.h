// Real peers and helpers for the web services' tests: the login-service
// test server (tests/servers/login_service.py, plain or over TLS with a test
// CA made by the openssl command), a capture of the engine log, and a
// temporary folder.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/env.h"
#include "engine/file/log.h"
#include "engine/net/tls_globals.h"
#include "tests/support/log_capture.h"

namespace ivntest {

namespace fs = std::filesystem;

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeText(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  std::ofstream(part, std::ios::binary) << text;
  fs::rename(part, path);
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "ivn-web-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

using ovtest::LogCapture;

// A test CA and a certificate for 127.0.0.1 and localhost, made once per
// program; the engine's TLS layer trusts the CA.
class WebTestCa {
 public:
  static const WebTestCa& get() {
    static const WebTestCa ca;
    return ca;
  }
  std::string cert, key;

 private:
  WebTestCa() {
    cert = dir_ / "server.crt";
    key = dir_ / "server.key";
    const std::string script =
        "cd '" + dir_.path() +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 "
        "-subj /CN=signin-test-ca >/dev/null 2>&1 && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 >/dev/null 2>&1 && "
        "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 "
        "-extfile ext.cnf >/dev/null 2>&1";
    if (std::system(script.c_str()) != 0) ADD_FAILURE() << "openssl could not make the test CA";
    if (!OV::TlsTrustExtraRoots((dir_ / "ca.crt").c_str())) ADD_FAILURE() << "the TLS layer refused the test CA";
  }
  ScratchDir dir_;
};

// From the build (a compiler cache may turn __FILE__ into a path relative to the build folder).
inline std::string loginServiceScript() { return IVN_LOGIN_SERVICE_SCRIPT; }

inline std::string jsonQuote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Starts a test server (args[0] is the program) and waits up to 10 s for the
// port it writes to portFile; port stays 0 when none came.
inline pid_t startPeerProcess(std::vector<std::string> args, const std::string& portFile, int& port) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  for (int i = 0; i < 1000 && !fs::exists(portFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  port = std::atoi(readText(portFile).c_str());
  return pid;
}

// One scripted reply of the login-service peer.
struct PeerReply {
  std::string path;
  int status = 200;
  std::string body;
  double delay = 0;
  bool close = false;  // drop the connection without answering
  std::string location{};  // sent as a Location header when not empty
};

// The login-service test server for the life of the object. script() is the
// reply script it re-reads on every request; record() its request log.
class LoginPeer {
 public:
  explicit LoginPeer(bool tls = false) {
    std::vector<std::string> args = {"python3", loginServiceScript(), "--port-file", dir_ / "port",
                                     "--script", dir_ / "script.json", "--record", dir_ / "record.jsonl"};
    if (tls) {
      const WebTestCa& ca = WebTestCa::get();
      args.insert(args.end(), {"--cert", ca.cert, "--key", ca.key});
    }
    pid_ = startPeerProcess(args, dir_ / "port", port_);
    if (port_ == 0) ADD_FAILURE() << "the login-service peer did not start";
    origin_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  }
  ~LoginPeer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  LoginPeer(const LoginPeer&) = delete;
  LoginPeer& operator=(const LoginPeer&) = delete;

  const std::string& origin() const { return origin_; }
  int port() const { return port_; }
  // The reply script as JSON text: {"/path": {"status": .., "body": "..", "delay": ..}}.
  void script(const std::string& json) const { writeText(dir_ / "script.json", json); }
  void replies(const std::vector<PeerReply>& list) const {
    std::string json = "{";
    for (const PeerReply& r : list) {
      if (json.size() > 1) json += ",";
      json += jsonQuote(r.path) + ":{\"status\":" + std::to_string(r.status) + ",\"body\":" + jsonQuote(r.body) +
              ",\"delay\":" + std::to_string(r.delay) + (r.close ? ",\"close\":true" : "") +
              (r.location.empty() ? "" : ",\"location\":" + jsonQuote(r.location)) + "}";
    }
    script(json + "}");
  }
  std::string record() const { return readText(dir_ / "record.jsonl"); }

 private:
  ScratchDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string origin_;
};

// Sets a variable for one scope, as EnvGet sees it.
using EnvFor = OV::ScopedEnv;

}  // namespace ivntest
