// Download throughput over loopback from nginx, plain and over TLS, for one
// 1 GiB file and for 2,000 files of 64 KiB, each beside curl fetching the same
// in one run (ratio_to_curl > 1: slower than curl). Needs nginx, openssl and
// curl; the files live in a temp folder removed at the end.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/net/download.h"
#include "engine/net/tls_globals.h"

// Starts a local nginx over generated files and times the engine's Download against a curl process
// fetching the same URLs. The server is created when the first case asks for it and then shared,
// so the cases use one folder, one certificate and one pair of ports. A case runs curl once
// untimed, then the engine's timed iterations, then curl once more for the comparison. When setup
// stops early the server's flag stays false and the cases skip with an error.
extern char** environ;

namespace {

constexpr int SmallFiles = 2000;
constexpr int64_t BigSize = int64_t(1) << 30;

// Owns the temp folder and the nginx process. The constructor may return part way, so the
// destructor goes by the defaults: a pid of -1 means nothing to stop, and an empty dir means
// nothing to remove.
struct Server {
  std::string dir;
  int http = 0, https = 0;
  pid_t pid = -1;
  bool ok = false;

  Server() {
    char tmpl[] = "/tmp/ov-bench-download-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    std::string d = dir + "/";
    std::filesystem::create_directories(d + "www/small");
    { std::ofstream(d + "www/big.bin").close(); }
    // Extends the empty file to its full length without writing data; the added bytes read as
    // zeros.
    std::filesystem::resize_file(d + "www/big.bin", uintmax_t(BigSize));
    std::string block(65536, 'x');
    for (int i = 1; i <= SmallFiles; i++) std::ofstream(d + "www/small/f" + std::to_string(i) + ".bin") << block;
    if (std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                     "-subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout " + d + "key.pem -out " + d +
                     "cert.pem >/dev/null 2>&1").c_str()) != 0)
      return;
    // The certificate is self-signed and so acts as its own root. The engine has to be given it
    // before the first TLS download; curl gets the same file through --cacert.
    OV::TlsTrustExtraRoots((d + "cert.pem").c_str());
    // Ports follow from the process id, so that separate runs tend not to clash: pid 12345 gives
    // 32345 for HTTP and 32346 for HTTPS.
    http = 20000 + getpid() % 20000;
    https = http + 1;
    // With daemon and master_process off, nginx stays the very process that was spawned, so the
    // stored pid is the one to signal and wait for. The temporary stream closes at the end of this
    // statement, which puts the whole configuration on disk before nginx reads it.
    std::ofstream(d + "nginx.conf")
        << "daemon off;\nmaster_process off;\npid " << d << "nginx.pid;\nerror_log " << d << "error.log;\n"
        << "events { worker_connections 512; }\nhttp {\n access_log off;\n sendfile on;\n"
        << " client_body_temp_path " << d << "b;\n proxy_temp_path " << d << "p;\n fastcgi_temp_path " << d
        << "f;\n uwsgi_temp_path " << d << "u;\n scgi_temp_path " << d << "s;\n"
        << " server { listen 127.0.0.1:" << http << "; root " << d << "www; }\n"
        << " server { listen 127.0.0.1:" << https << " ssl; ssl_certificate " << d << "cert.pem; "
        << "ssl_certificate_key " << d << "key.pem; root " << d << "www; }\n}\n";
    std::string conf = d + "nginx.conf", prefix = dir;
    const char* argv[] = {"/usr/sbin/nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", "stderr", nullptr};
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
    // Gives nginx 0.3 s to open its ports before the first request.
    usleep(300000);
    ok = pid > 0;
  }
  ~Server() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      // Waiting for the exit reaps the child and makes sure nginx has stopped using the folder
      // before it is deleted.
      waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string base(bool tls) const {
    // The TLS address uses the name localhost because the certificate is issued for that DNS name;
    // a numeric address would not match it.
    return tls ? "https://localhost:" + std::to_string(https) : "http://127.0.0.1:" + std::to_string(http);
  }
};

Server& TheServer() {
  static Server server;
  return server;
}

// Waits in steps of up to 100, as passed to wait, until the download ends in DONE or ERROR. The
// size is added to bytes in both cases, and the result tells them apart.
bool Fetch(const std::string& url, int64_t& bytes) {
  OV::Download d;
  d.create(OV::Str(url.c_str()));
  while (d.state != OV::Download::DONE && d.state != OV::Download::ERROR) d.wait(100);
  bytes += d.size;
  return d.state == OV::Download::DONE;
}

double CurlSeconds(const std::string& urls, bool tls) {
  // The URL is quoted so that the shell leaves the [1-2000] range for curl to expand. With -f an
  // HTTP error gives a non-zero exit status, which is returned as -1 instead of a time.
  std::string cmd = "curl -s -f " + (tls ? "--cacert " + TheServer().dir + "/cert.pem " : std::string()) + "\"" +
                    urls + "\" >/dev/null";
  auto t0 = std::chrono::steady_clock::now();
  int rc = std::system(cmd.c_str());
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return rc == 0 ? s : -1;
}

void Run(benchmark::State& state, bool big, bool tls) {
  Server& server = TheServer();
  if (!server.ok) {
    state.SkipWithError("nginx or openssl is missing");
    return;
  }
  std::string base = server.base(tls);
  std::string curl_urls = big ? base + "/big.bin" : base + "/small/f[1-" + std::to_string(SmallFiles) + "].bin";
  // The files are fresh: one untimed pass fills the server's page cache, so
  // neither client is timed against the disk (the first case run otherwise
  // pays for it alone).
  CurlSeconds(curl_urls, tls);
  int64_t bytes = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    bool ok = true;
    if (big) {
      ok = Fetch(base + "/big.bin", bytes);
    } else {
      for (int i = 1; i <= SmallFiles && ok; i++) ok = Fetch(base + "/small/f" + std::to_string(i) + ".bin", bytes);
    }
    if (!ok) {
      state.SkipWithError("a download failed");
      return;
    }
  }
  // Average wall time of one iteration, to match curl's single pass: 3.0 s over two iterations is
  // 1.5 s, and against 1.2 s for curl the ratio is 1.25.
  double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                double(state.iterations());
  state.SetBytesProcessed(bytes);
  double curl = CurlSeconds(curl_urls, tls);
  state.counters["curl_seconds"] = curl;
  if (curl > 0) state.counters["ratio_to_curl"] = ours / curl;
}

void BM_Download1GiB_Plain(benchmark::State& s) { Run(s, true, false); }
void BM_Download1GiB_Tls(benchmark::State& s) { Run(s, true, true); }
void BM_Download2000x64KiB_Plain(benchmark::State& s) { Run(s, false, false); }
void BM_Download2000x64KiB_Tls(benchmark::State& s) { Run(s, false, true); }

BENCHMARK(BM_Download1GiB_Plain)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Download1GiB_Tls)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Download2000x64KiB_Plain)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Download2000x64KiB_Tls)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
