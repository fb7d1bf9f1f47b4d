// Real peers for the patcher's network tests, started and stopped by the
// tests: nginx serving an origin folder over HTTPS on loopback with a test
// CA made by the openssl command, and a small HTTP server that serves the
// same folder but misbehaves on objects as told (errors, resets, cut-off or
// oversized bodies, silence).
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/tls_globals.h"
#include "tests/launcher/install/test_dir.h"

namespace ivntest {

// The address has port 0, so the kernel picks an unused port at bind and getsockname reads its
// number back. The socket is closed before returning because the caller hands the number to
// another process, nginx, which must bind it itself.
inline int freeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// A completed TCP connect is the whole check: no byte is sent, so a true result says that
// something listens on the port, not that TLS or the served files work.
inline bool portAnswers(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// A test CA and a server certificate for 127.0.0.1, made once per program;
// the engine's TLS layer is told to trust the CA.
class TestCa {
 public:
  // The function-local static is built on the first call and kept until the program ends, so every
  // NginxOrigin shares one CA and the slow key generation runs once.
  static const TestCa& get() {
    static const TestCa ca;
    return ca;
  }
  // These are file paths, not certificate text. They are declared before dir_ and so constructed
  // before it, which is why the constructor body fills them in rather than an initialiser list.
  std::string caCert, serverCert, serverKey;

 private:
  TestCa() {
    caCert = dir_ / "ca.crt";
    serverCert = dir_ / "server.crt";
    serverKey = dir_ / "server.key";
    const std::string d = dir_.path();
    const std::string script =
        "cd '" + d + "' && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj /CN=patcher-test-ca "
        ">/dev/null 2>&1 && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 >/dev/null 2>&1 && "
        "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 "
        "-extfile ext.cnf >/dev/null 2>&1";
    if (std::system(script.c_str()) != 0) ADD_FAILURE() << "openssl could not make the test CA";
    if (!OV::TlsTrustExtraRoots(caCert.c_str())) ADD_FAILURE() << "the TLS layer refused the test CA";
  }
  TempDir dir_;
};

// nginx on 127.0.0.1 serving root over HTTPS, for the life of the object;
// with limitRate (nginx's form, "8m") each response is sent at most that fast.
class NginxOrigin {
 public:
  explicit NginxOrigin(const std::string& root, const std::string& limitRate = "") : port_(freeLoopbackPort()) {
    const TestCa& ca = TestCa::get();
    const std::string conf = prefix_ / "nginx.conf";
    writeFile(conf, "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + (prefix_ / "nginx.pid") +
                        ";\nerror_log " + (prefix_ / "error.log") +
                        " warn;\nevents { worker_connections 256; }\nhttp {\n  access_log off;\n"
                        "  client_body_temp_path " + (prefix_ / "body") + ";\n  proxy_temp_path " +
                        (prefix_ / "proxy") + ";\n  fastcgi_temp_path " + (prefix_ / "fcgi") +
                        ";\n  uwsgi_temp_path " + (prefix_ / "uwsgi") + ";\n  scgi_temp_path " + (prefix_ / "scgi") +
                        ";\n  sendfile on;\n  server {\n    listen 127.0.0.1:" + std::to_string(port_) +
                        " ssl;\n    ssl_certificate " + ca.serverCert + ";\n    ssl_certificate_key " + ca.serverKey +
                        ";\n    root " + root + ";\n    default_type application/octet-stream;\n" +
                        (limitRate.empty() ? "" : "    limit_rate " + limitRate + ";\n") + "  }\n}\n");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("nginx", "nginx", "-p", prefix_.path().c_str(), "-c", conf.c_str(), nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 200 && !portAnswers(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!portAnswers(port_)) ADD_FAILURE() << "nginx did not start: " << readFile(prefix_ / "error.log");
  }
  ~NginxOrigin() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  TempDir prefix_;
  int port_;
  pid_t pid_ = -1;
};

// Plain HTTP on loopback over the same origin folder; requests for objects
// ("/files/...") get the fault for as long as faultsLeft is above zero.
class FaultServer {
 public:
  enum class Fault { None, Status500, Reset, Truncate, Oversize, Silent };

  // The default count of 1 << 30 means the fault practically never runs out. The listener is bound
  // and its port read back before the thread starts, and the thread starts in the body, when
  // clients_ and the flags it uses are already constructed.
  FaultServer(const std::string& root, Fault fault, int faultsLeft = 1 << 30, bool manifestToo = false)
      : root_(root), fault_(fault), faultsLeft_(faultsLeft), manifestToo_(manifestToo) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(listener_, 64);
    thread_ = std::thread([this] { serve(); });
  }
  ~FaultServer() {
    // The flag comes first, so that silent replies end and the accept loop stops once the shutdown
    // wakes it. The serving thread is joined before clients_ is walked, because that thread is the
    // one that appends to it.
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
    for (std::thread& t : clients_) t.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int objectRequests() const { return objectRequests_; }

 private:
  void serve() {
    for (;;) {
      const int c = ::accept(listener_, nullptr, nullptr);
      if (c < 0) return;
      if (stop_) {
        ::close(c);
        return;
      }
      // Each connection gets its own thread, so one that is kept silent does not hold up the
      // patcher's other downloads.
      clients_.emplace_back([this, c] { answer(c); });
    }
  }

  // A send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
  // turns a peer that has hung up into an error return instead of a SIGPIPE that would end the
  // test program.
  static void sendAll(int fd, const std::string& s) {
    for (size_t at = 0; at < s.size();) {
      const ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += size_t(n);
    }
  }

  void answer(int c) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, size_t(n));
    }
    const size_t sp = request.find(' ');
    // For "GET /files/ab HTTP/1.1" the first space is at 3 and the second at 13, so 9 characters
    // from position 4 are taken: "/files/ab".
    const std::string path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
    const bool object = path.rfind("/files/", 0) == 0;
    if (object) ++objectRequests_;
    const std::string body = readFile(root_ + path);
    // Cutting an empty body in half leaves a whole reply: such a request does not use up a fault.
    const bool cuts = fault_ == Fault::Reset || fault_ == Fault::Truncate;
    // The decrement stands last, so only a request that qualifies uses up a fault. With faultsLeft
    // 2, two such requests fail and the third reads 0 and is served normally. The counter is
    // atomic, so two connections cannot take the same fault.
    const bool faulty =
        (object || manifestToo_) && fault_ != Fault::None && !(cuts && body.size() < 2) && faultsLeft_-- > 0;
    const bool found = exists(root_ + path);
    if (!faulty) {
      sendAll(c, found ? reply(200, body) : reply(404, "not here"));
      ::close(c);
      return;
    }
    switch (fault_) {
      case Fault::Status500:
        sendAll(c, reply(500, "broken"));
        break;
      case Fault::Reset: {
        sendAll(c, head(200, body.size()) + body.substr(0, body.size() / 2));
        const linger hard{1, 0};  // close with a reset, not a clean end
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        break;
      }
      case Fault::Truncate:
        // The header promises the full length but the close is orderly: for a 1000-byte object the
        // client gets 500 bytes and then a normal end of stream.
        sendAll(c, head(200, body.size()) + body.substr(0, body.size() / 2));
        break;
      case Fault::Oversize:
        // The length header counts the extra bytes, so the reply is valid HTTP. A 1000-byte object
        // arrives as 5096 bytes, and only a client that knows the expected size can tell.
        sendAll(c, reply(200, body + std::string(4096, 'x')));
        break;
      case Fault::Silent:
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        break;
      case Fault::None:
        break;
    }
    ::close(c);
  }

  static bool exists(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }
  // Kept apart from reply() so that a fault can announce one length and send another.
  static std::string head(int status, size_t length) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n\r\n";
  }
  static std::string reply(int status, const std::string& body) { return head(status, body.size()) + body; }

  std::string root_;
  Fault fault_;
  std::atomic<int> faultsLeft_;
  bool manifestToo_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> objectRequests_{0};
  std::thread thread_;
  std::vector<std::thread> clients_;
};

}  // namespace ivntest
