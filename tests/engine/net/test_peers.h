// Peers for the transport tests, all on 127.0.0.1 with free ports and files in
// a temp folder of their own: a canned-reply server (malformed responses,
// resets), nginx over HTTP and HTTPS, and openssl s_server. The certificates
// come from a test authority made by the openssl command at test time.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace OVTest {

bool HaveProgram(const char* name);  // on PATH or in /usr/sbin
int FreePort();
bool WaitForPort(int port, int ms);
std::string MakeTempDir(const char* tag);
void RemoveTree(const std::string& dir);
bool WriteFile(const std::string& path, const std::string& bytes);
bool Run(const std::string& command);  // through the shell; true on status 0

// A running child process, killed and reaped by stop or the destructor.
struct Child {
  pid_t pid = -1;
  bool start(const std::vector<std::string>& argv, const std::string& log_file);
  void stop();
  ~Child() { stop(); }
};

// Certificates made once per process: a trusted test authority with server
// certificates for localhost/127.0.0.1 (good), for another name (wrong host),
// an expired one, and one from an authority nobody trusts.
struct TestPki {
  std::string dir, ca, good_cert, good_key, wrong_cert, wrong_key, expired_cert, expired_key, unknown_cert,
      unknown_key;
  bool ok = false;
};
const TestPki& Pki();  // made on first use; ok false when openssl fails

// One reply of the canned server; the connection then closes cleanly, or with
// a reset (SO_LINGER 0), or stays open for hold_ms first.
struct CannedReply {
  std::string bytes;
  bool reset = false;
  int hold_ms = 0;
};

class CannedServer {
 public:
  using Responder = std::function<CannedReply(int index, const std::string& request)>;
  explicit CannedServer(Responder responder);
  explicit CannedServer(const std::string& reply) : CannedServer([reply](int, const std::string&) {
    return CannedReply{reply};
  }) {}
  ~CannedServer();

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;
  std::vector<std::string> requests();  // every request received, header and body

 private:
  void run();
  Responder responder_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// nginx serving dir/www on an HTTP and an HTTPS port (the good certificate).
// Paths under /slow/ are sent at 64 KiB/s; /to-http redirects from HTTPS to
// the HTTP server. untrusted_port serves HTTPS with a certificate of an
// authority nobody trusts.
class Nginx {
 public:
  bool start();
  void stop();
  ~Nginx() { stop(); }
  std::string www;
  int http_port = 0, https_port = 0, untrusted_port = 0;
  std::string dir;

 private:
  bool launch();
  Child child_;
};

}  // namespace OVTest
