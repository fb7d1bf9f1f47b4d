/*
 * Gives the network tests real peers on loopback: spawned openssl and nginx processes,
 * certificates made with the openssl command, and an in-process server with scripted replies.
 * Servers take a port from FreePort, or bind port 0 themselves, and external ones count as up only
 * when WaitForPort gets a connection. The certificates are made once per process on the first call
 * of Pki and shared by the TLS peers. Child owns a spawned process and Nginx builds on it, while
 * CannedServer answers from a thread of its own and shares its request log under a lock.
 */
#include "tests/engine/net/test_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that children
// inherit the environment.
extern char** environ;

namespace OVTest {

bool HaveProgram(const char* name) {
  // /usr/sbin is tried as well because it is often absent from an ordinary user's PATH. The name
  // goes into the shell command unquoted, so it has to be a plain word.
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1 || test -x /usr/sbin/" + name;
  return std::system(cmd.c_str()) == 0;
}

// Binds to port 0, which makes the kernel choose a free port, and reads the choice back. Nothing
// holds the port after the close, so another process can take it before the caller binds it.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Tries to connect until something accepts or the time is up. True means only that some process
// listens there, not which one. A fresh socket is used for each try, since one whose connect
// failed cannot be relied on for another.
bool WaitForPort(int port, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(fd);
    if (up) return true;
    usleep(20000);
  }
  return false;
}

std::string MakeTempDir(const char* tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string("ov-") + tag + "-XXXXXX")).string();
  // mkdtemp writes the final name over the X characters, so it needs a writable, null-terminated
  // buffer. On failure the caller gets an empty string.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

// An empty path is ignored, so the result of a failed MakeTempDir can be passed in. Errors go into
// ec and are dropped, which keeps the function from throwing inside destructors.
void RemoveTree(const std::string& dir) {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(f);
}

// The command passes through the shell, so its arguments need their own quoting. Output is
// discarded and only exit status 0 counts as success.
bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// --- Child ---

bool Child::start(const std::vector<std::string>& argv, const std::string& log_file) {
  // Ends a child started earlier, whose process id would otherwise be overwritten and could no
  // longer be stopped or reaped.
  stop();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Standard error joins standard output in the log. This has to come after descriptor 1 is
  // opened, because the actions run in the order they were added.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  // The pointers borrow the strings of argv, which outlive the spawn call. The list must end with
  // a null pointer.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The call returns an error number directly instead of setting errno. After a failure pid is not
  // meaningful, so it is reset to -1, the value stop takes as no child.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) pid = -1;
  return pid > 0;
}

void Child::stop() {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Allows up to 200 waits of 10 ms, about two seconds, for a clean end before the child is
  // killed. Both ways reap the process and reset pid, so a second stop does nothing.
  for (int i = 0; i < 200; i++) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// --- Certificates ---

namespace {

// Quotes a word for the shell, so that blanks in a temporary path do not split it.
std::string Q(const std::string& s) { return "'" + s + "'"; }

// Makes a self-signed certificate with the rights to act as an issuer. The -nodes option leaves
// the key unencrypted, as nobody is there to type a passphrase.
bool MakeAuthority(const std::string& dir, const std::string& name, const std::string& cn) {
  return Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 -subj " +
             Q("/CN=" + cn) + " -keyout " + Q(dir + "/" + name + ".key") + " -out " + Q(dir + "/" + name + ".pem") +
             " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
}

bool MakeServer(const std::string& dir, const std::string& name, const std::string& ca, const std::string& san,
                bool expired) {
  std::string d = dir + "/";
  // By default openssl x509 does not copy extensions from a request, so they are supplied through
  // a file when signing.
  if (!WriteFile(d + name + ".ext", "subjectAltName=" + san +
                                        "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"))
    return false;
  // The subject is the same for every server, so the host name can be matched only by the
  // alternative names.
  if (!Run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=ovtest -keyout " +
           Q(d + name + ".key") + " -out " + Q(d + name + ".csr")))
    return false;
  if (!expired)
    return Run("openssl x509 -req -days 30 -in " + Q(d + name + ".csr") + " -CA " + Q(d + ca + ".pem") +
               " -CAkey " + Q(d + ca + ".key") + " -CAcreateserial -out " + Q(d + name + ".pem") + " -extfile " +
               Q(d + name + ".ext"));
  // Only the ca command sets both dates of a certificate.
  WriteFile(d + "index.txt", "");
  // The ca command keeps books: it needs an existing index, here an empty one, and a file with the
  // next serial number in hexadecimal.
  WriteFile(d + "serial", "1000\n");
  WriteFile(d + "ca.cnf", "[ca]\ndefault_ca=test\n[test]\ndatabase=" + d + "index.txt\nnew_certs_dir=" + dir +
                              "\nserial=" + d + "serial\ndefault_md=sha256\npolicy=any\nunique_subject=no\n"
                              "[any]\ncommonName=supplied\n");
  // Both ends of the validity lie in the past, so the certificate is expired from the moment it is
  // made.
  return Run("openssl ca -batch -notext -config " + Q(d + "ca.cnf") + " -cert " + Q(d + ca + ".pem") + " -keyfile " +
             Q(d + ca + ".key") + " -in " + Q(d + name + ".csr") + " -out " + Q(d + name + ".pem") +
             " -startdate 20200101000000Z -enddate 20200201000000Z -extfile " + Q(d + name + ".ext"));
}

}  // namespace

const TestPki& Pki() {
  // The local static runs the openssl commands once, even if several threads come first together.
  // A failure is kept as well and is not tried again.
  static TestPki pki = [] {
    TestPki p;
    p.dir = MakeTempDir("pki");
    if (p.dir.empty()) return p;
    std::string d = p.dir + "/";
    p.ca = d + "ca.pem";
    p.good_cert = d + "good.pem", p.good_key = d + "good.key";
    p.wrong_cert = d + "wrong.pem", p.wrong_key = d + "wrong.key";
    p.expired_cert = d + "expired.pem", p.expired_key = d + "expired.key";
    p.unknown_cert = d + "unknown.pem", p.unknown_key = d + "unknown.key";
    // Authorities come first because the servers are signed with their keys. Each bad certificate
    // differs from the good one in a single respect: "wrong" in its name, "expired" in its dates,
    // "unknown" in its issuer. A refusal can therefore be put down to that one cause.
    p.ok = MakeAuthority(p.dir, "ca", "OV Test Authority") && MakeAuthority(p.dir, "other", "OV Unknown Authority") &&
           MakeServer(p.dir, "good", "ca", "DNS:localhost,IP:127.0.0.1", false) &&
           MakeServer(p.dir, "wrong", "ca", "DNS:wrong.example", false) &&
           MakeServer(p.dir, "expired", "ca", "DNS:localhost,IP:127.0.0.1", true) &&
           MakeServer(p.dir, "unknown", "other", "DNS:localhost,IP:127.0.0.1", false);
    // The static is gone by the time atexit handlers run: keep a copy of the path.
    static std::string* remove_at_exit = new std::string(p.dir);
    // atexit takes a plain function, so the lambda cannot capture the path and reads it through
    // the static pointer.
    std::atexit([] { RemoveTree(*remove_at_exit); });
    return p;
  }();
  return pki;
}

// --- Canned server ---

CannedServer::CannedServer(Responder responder) : responder_(std::move(responder)) {
  // Close-on-exec keeps the listener out of processes spawned by other peers, which could
  // otherwise hold the port open after this server is gone.
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  listen(listener_, 16);
  // The thread starts last, when the socket is listening and the port is known. A client may
  // connect as soon as the constructor returns, and waits in the backlog until it is accepted.
  thread_ = std::thread([this] { run(); });
}

CannedServer::~CannedServer() {
  // The flag is set first because run looks at it at least every 20 ms while idle. The listener is
  // closed only after the join, so the thread does not poll a descriptor that may have been given
  // out again.
  stop_ = true;
  thread_.join();
  close(listener_);
}

std::string CannedServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> CannedServer::requests() {
  // Returns a copy made under the lock, so the caller can go through it while the server adds
  // more.
  std::lock_guard<std::mutex> g(lock_);
  return requests_;
}

namespace {

// The request header and, by its Content-Length, the body.
std::string ReadRequest(int fd) {
  std::string r;
  size_t body_at = std::string::npos;
  size_t want = 0;
  char buf[65536];
  for (;;) {
    // Complete once the bytes after the header reach the announced length: a 60-byte header with
    // Content-Length 5 needs 65 bytes. Without that field want stays 0, and the request ends with
    // its header.
    if (body_at != std::string::npos && r.size() >= body_at + want) return r;
    pollfd p{fd, POLLIN, 0};
    // Three seconds of silence, or a closed connection below, returns whatever has arrived, so a
    // broken client cannot hold the server for good.
    if (poll(&p, 1, 3000) <= 0) return r;
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) return r;
    r.append(buf, size_t(n));
    if (body_at == std::string::npos) {
      size_t end = r.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      body_at = end + 4;
      std::string head = r.substr(0, body_at);
      for (size_t i = 0; i < head.size(); i++) {
        // The match covers 17 characters, the line break and "Content-Length:". Including the
        // break ties it to the start of a line, and case is ignored as HTTP requires for field
        // names.
        if (strncasecmp(head.c_str() + i, "\r\nContent-Length:", 17) == 0) {
          want = size_t(std::strtoull(head.c_str() + i + 17, nullptr, 10));
          break;
        }
      }
    }
  }
}

}  // namespace

void CannedServer::run() {
  // Connections are served one after another, and each gets one reply. The index passed to the
  // responder counts them from 0, so a test can answer the first request differently from a
  // repeat.
  for (int index = 0; !stop_; ) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    std::string request = ReadRequest(fd);
    {
      std::lock_guard<std::mutex> g(lock_);
      // Recorded before any byte of the reply goes out, so a client that has its answer finds the
      // request in the log.
      requests_.push_back(request);
    }
    // The responder runs on the server's thread, so state it shares with the test needs its own
    // protection.
    CannedReply reply = responder_(index++, request);
    size_t off = 0;
    while (off < reply.bytes.size()) {
      // One send may take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a client
      // that has gone into an error here instead of a SIGPIPE that would end the test program.
      ssize_t n = send(fd, reply.bytes.data() + off, reply.bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += size_t(n);
    }
    // Keeps the connection open after the reply, in steps of 10 ms so that a destructor waiting in
    // join is not held up for the full time.
    for (int waited = 0; waited < reply.hold_ms && !stop_; waited += 10) usleep(10000);
    if (reply.reset) {
      // Lingering switched on with zero seconds makes close send a reset instead of an orderly
      // end, and unsent data is dropped.
      linger l{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    }
    close(fd);
  }
}

// --- nginx ---

bool Nginx::start() {
  if (!HaveProgram("nginx") || !Pki().ok) return false;
  dir = MakeTempDir("nginx");
  www = dir + "/www";
  mkdir(www.c_str(), 0755);
  mkdir((www + "/slow").c_str(), 0755);
  // A port found free can be taken by another test's server before nginx binds
  // it; the port then answers for the wrong server. Such a start is retried.
  for (int attempt = 0; attempt < 5; attempt++) {
    // Each launch picks new ports and writes a new configuration, so a retry does not run into the
    // same conflict.
    if (launch()) return true;
    child_.stop();
  }
  return false;
}

bool Nginx::launch() {
  http_port = FreePort();
  // FreePort gives each port back at once, so two calls can return the same number. The loops draw
  // again until all three differ.
  do https_port = FreePort(); while (https_port == http_port);
  do untrusted_port = FreePort(); while (untrusted_port == http_port || untrusted_port == https_port);
  std::string d = dir + "/";
  // With no daemon and no master process, nginx stays the very process that was spawned, and the
  // signal from Child::stop reaches it. The temporary paths point into the test's directory so
  // that no system directory has to be writable.
  std::string conf = "daemon off;\nmaster_process off;\npid " + d + "nginx.pid;\nerror_log " + d +
                     "error.log;\nevents { worker_connections 256; }\nhttp {\n"
                     "  access_log off;\n  client_body_temp_path " + d + "body;\n  proxy_temp_path " + d +
                     "proxy;\n  fastcgi_temp_path " + d + "fastcgi;\n  uwsgi_temp_path " + d +
                     "uwsgi;\n  scgi_temp_path " + d + "scgi;\n  default_type application/octet-stream;\n"
                     "  sendfile on;\n  keepalive_timeout 5;\n"
                     "  server {\n    listen 127.0.0.1:" + std::to_string(http_port) + ";\n    root " + www +
                     ";\n    location /slow/ { limit_rate 64k; }\n  }\n"
                     "  server {\n    listen 127.0.0.1:" + std::to_string(https_port) + " ssl;\n"
                     "    ssl_certificate " + Pki().good_cert + ";\n    ssl_certificate_key " + Pki().good_key +
                     ";\n    ssl_protocols TLSv1.2 TLSv1.3;\n    root " + www +
                     ";\n    location /slow/ { limit_rate 64k; }\n"
                     "    location = /to-http { return 301 http://127.0.0.1:" + std::to_string(http_port) +
                     "/hello.txt; }\n  }\n"
                     "  server {\n    listen 127.0.0.1:" + std::to_string(untrusted_port) + " ssl;\n"
                     "    ssl_certificate " + Pki().unknown_cert + ";\n    ssl_certificate_key " + Pki().unknown_key +
                     ";\n    root " + www + ";\n  }\n}\n";
  if (!WriteFile(d + "nginx.conf", conf)) return false;
  unlink((d + "error.log").c_str());  // a retry reads only its own start's lines
  std::string nginx = access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
  // The -e option names the error log on the command line, so messages from before the
  // configuration is read go there too.
  if (!child_.start({nginx, "-p", dir, "-c", d + "nginx.conf", "-e", d + "error.log"}, d + "stdout.log"))
    return false;
  if (!WaitForPort(http_port, 5000) || !WaitForPort(https_port, 5000) || !WaitForPort(untrusted_port, 5000))
    return false;
  // nginx logs every listening socket it could not bind at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream log(d + "error.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // The three ports may have answered through some other server. A "bind()" message in the log
  // shows that nginx did not get one of them, and the launch counts as failed.
  return text.find("bind()") == std::string::npos;
}

void Nginx::stop() {
  child_.stop();
  RemoveTree(dir);
  // With the path cleared, a second stop has nothing to remove.
  dir.clear();
}

}  // namespace OVTest
