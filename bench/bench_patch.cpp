// Patch runs against nginx on loopback, side by side with what a shell
// pipeline does for the same work (curl with 8 parallel transfers, zstd -d,
// sha256sum). Run by hand; figures are wall time, the ratio to the pipeline
// and the peak resident memory of each side (each runs in a child process).
//   fresh/small:  1 GiB in 2,000 files        fresh/large: 4 GiB in 8 files
//   noop:         a second run over 20,000 files (files per second)
//   repair:       a full rehash against sha256sum over the same files
// IVN_BENCH_SCALE (default 1) divides the data sizes for a quick look. The
// data lives in a temporary folder that is removed afterwards.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "engine/base/env.h"
#include "engine/net/tls_globals.h"
#include "launcher/install/patch_run.h"
#include "tools/release/release_origin.h"
#include "tools/release/release_signing.h"

namespace {

namespace fs = std::filesystem;

// Result of one measured run. The seconds are -1 when the child failed, and peakKiB is ru_maxrss
// as Linux gives it, in KiB.
struct Side {
  double seconds = 0;
  long peakKiB = 0;
};

// Runs body in a child process; wall time and the child's peak memory.
Side inChild(const std::function<int()>& body) {
  // The clock starts before the fork, so both sides of a comparison carry the same small cost of
  // starting and reaping a process.
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  // _exit skips static destructors and exit handlers. With a plain exit the child would run ~Bench
  // on its copy, stopping the shared nginx and deleting the temporary tree while the parent still
  // needs both.
  if (pid == 0) ::_exit(body());
  int status = 0;
  rusage use{};
  ::wait4(pid, &status, 0, &use);
  Side s;
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // wait4 counts the child and the descendants it waited for, and ru_maxrss is the largest single
  // process among them, not their sum. For a shell pipeline this is the peak of its biggest tool.
  s.peakKiB = use.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) s.seconds = -1;
  return s;
}

// The command's shell is a grandchild, started by system() inside the measured child, and any
// result but 0 becomes exit code 1, which inChild turns into -1 seconds.
Side shell(const std::string& command) {
  return inChild([&] { return std::system(command.c_str()) == 0 ? 0 : 1; });
}

// Unset, non-numeric, zero and negative values all give 1, so callers can divide by the result. It
// shrinks bytes, not file counts: at 4, the 2,000 small files have 134,217 bytes each instead of
// 536,870.
int scale() {
  const char* s = OV::EnvGet("IVN_BENCH_SCALE");
  return s != nullptr && std::atoi(s) > 0 ? std::atoi(s) : 1;
}

void writeData(const std::string& path, size_t n, uint32_t seed) {
  fs::create_directories(fs::path(path).parent_path());
  std::mt19937_64 rng(seed);
  std::string s(n, '\0');
  // Half random, half repetitive: objects that compress to about half.
  for (size_t i = 0; i < n; i += 8) {
    // Blocks of 4096 bytes alternate: bytes 0-4095 are random, 4096-8191 are spaces, and so on.
    const uint64_t v = (i / 4096) % 2 ? 0x2020202020202020ull : rng();
    // The last step may be shorter than 8 bytes: for n = 536,870 it starts at 536,864 and copies
    // 6, staying inside the string.
    std::memcpy(&s[i], &v, std::min<size_t>(8, n - i));
  }
  std::ofstream(path, std::ios::binary).write(s.data(), std::streamsize(n));
}

// The shared fixture: keys, a test CA, nginx, a temporary tree.
class Bench {
 public:
  // Built on first use, before any measured child is forked, so the children inherit the keys,
  // port and process state it set up. Destroyed when the parent exits normally.
  static Bench& get() {
    static Bench b;
    return b;
  }
  ~Bench() {
    // The guard matters: kill with -1, the value left by a failed fork, would signal every process
    // the user may signal. Waiting for nginx comes before the removal because its log and pid
    // files lie in the tree.
    if (nginx_ > 0) {
      ::kill(nginx_, SIGTERM);
      ::waitpid(nginx_, nullptr, 0);
    }
    fs::remove_all(root_);
  }

  std::string root_;
  // priv and pub hold the key pair itself, for signing the release and for the patcher; ca is the
  // path of the certificate file that curl reads.
  std::string priv, pub, ca;
  int port = 0;

  // The slash at the end is needed: pipeline() appends "files/..." directly.
  std::string origin(const std::string& name) const {
    return "https://127.0.0.1:" + std::to_string(port) + "/" + name + "/";
  }

  // Game folder + origin, made once per name.
  ivninstall::Manifest makeOrigin(const std::string& name, int files, int64_t bytes) {
    // The game folder is only the input of the release and is deleted after it. The output goes
    // below www, the root nginx serves, so the name is also the URL path.
    const std::string game = root_ + "/game-" + name;
    const std::string out = root_ + "/www/" + name;
    for (int i = 0; i < files; ++i)
      writeData(game + "/Bin/d" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".pak", size_t(bytes / files),
                uint32_t(i + 1));
    ivnrelease::ReleaseInput input;
    input.gameDir = game;
    input.originDir = out;
    input.privateKeyPem = priv;
    input.clientVersion = "1.0";
    input.buildId = "1";
    input.objects.level = 1;
    input.objects.zstdThreads = 4;
    ivnrelease::ReleaseReport report;
    std::string error;
    if (!ivnrelease::buildRelease(input, report, &error)) std::fprintf(stderr, "release: %s\n", error.c_str());
    fs::remove_all(game);
    return report.manifest;
  }

  // Only success or failure comes back, through the exit code; whatever the run changes in memory
  // is lost with the child.
  Side patch(const std::string& name, const std::string& install, bool repair) {
    return inChild([&] {
      const bool ok = ivn::PatcherRun(origin(name), install, pub, repair, [](const ivn::PatchStatus&) {}, nullptr,
                                      nullptr);
      return ok ? 0 : 1;
    });
  }

  // curl (8 parallel), zstd -d and sha256sum over the same objects.
  Side pipeline(const std::string& name, const ivninstall::Manifest& m, const std::string& dest) {
    fs::create_directories(dest);
    std::ofstream config(dest + "/curl.cfg"), sums(dest + "/sums"), packed(dest + "/packed");
    for (const ivninstall::TreeEntry& e : m.tree) {
      // An entry with zsize > 0 is fetched as .zst and listed for unpacking; others are fetched as
      // they are. Either way the final file is named by its hash, since zstd drops the suffix, and
      // that is the name the sums list checks.
      const std::string rel = "files/" + e.sha256 + (e.zsize > 0 ? ".zst" : "");
      const std::string target = dest + "/" + e.sha256;
      config << "url = \"" << origin(name) << rel << "\"\noutput = \"" << target << (e.zsize > 0 ? ".zst" : "")
             << "\"\n";
      sums << e.sha256 << "  " << target << "\n";
      if (e.zsize > 0) packed << target << ".zst\n";
    }
    // The lists must be closed, and so flushed, before the shell reads them.
    config.close();
    sums.close();
    packed.close();
    // The steps are chained with &&, so a failed step stops the rest and marks the whole side as
    // failed. xargs hands zstd 50 files at a time in up to 8 processes: 2,000 packed files make 40
    // calls.
    return shell("curl -s --fail --parallel --parallel-max 8 --cacert '" + ca + "' -K '" + dest + "/curl.cfg' && " +
                 "xargs -P8 -n50 zstd -q -d --rm < '" + dest + "/packed' && sha256sum --quiet -c '" + dest + "/sums'");
  }

 private:
  Bench() {
    char tmpl[] = "/tmp/ivn-bench-patch-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    std::string error;
    ivnrelease::generateRsaKey(3072, priv, pub, &error);
    const std::string script = "cd '" + root_ + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key "
                               "-out ca.crt -days 2 -subj /CN=bench-ca >/dev/null 2>&1 && openssl req -newkey "
                               "rsa:2048 -nodes -keyout s.key -out s.csr -subj /CN=127.0.0.1 >/dev/null 2>&1 && "
                               "printf 'subjectAltName=IP:127.0.0.1\\n' > ext && openssl x509 -req -in s.csr -CA "
                               "ca.crt -CAkey ca.key -CAcreateserial -out s.crt -days 2 -extfile ext >/dev/null 2>&1";
    std::system(script.c_str());
    ca = root_ + "/ca.crt";
    OV::TlsTrustExtraRoots(ca.c_str());
    fs::create_directories(root_ + "/www");
    // Binding with port 0 lets the kernel pick a free port, which getsockname reads back. The
    // socket is closed again so that nginx can bind the port itself.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    port = ntohs(a.sin_port);
    const std::string conf = root_ + "/nginx.conf";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // nginx starts. "daemon off" keeps the master process at the forked pid, which ~Bench signals
    // and waits for.
    std::ofstream(conf) << "daemon off;\nmaster_process on;\nuser root;\nworker_processes 4;\npid " << root_
                        << "/nginx.pid;\nerror_log " << root_ << "/error.log warn;\nevents { worker_connections 1024; }\n"
                        << "http { access_log off; client_body_temp_path " << root_ << "/tmp; sendfile on;\n"
                        << " server { listen 127.0.0.1:" << port << " ssl; ssl_certificate " << root_
                        << "/s.crt; ssl_certificate_key " << root_ << "/s.key; root " << root_ << "/www; } }\n";
    nginx_ = ::fork();
    if (nginx_ == 0) {
      ::execlp("nginx", "nginx", "-p", root_.c_str(), "-c", conf.c_str(), nullptr);
      ::_exit(127);
    }
    // fork returns before nginx listens; the pause gives it time to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  pid_t nginx_ = -1;
};

void report(benchmark::State& state, const Side& patcher, const Side* other, double items = 0) {
  // The iteration time is the patcher's alone; the other side appears only in counters.
  state.SetIterationTime(patcher.seconds);
  state.counters["patcher_s"] = patcher.seconds;
  state.counters["patcher_peak_MiB"] = double(patcher.peakKiB) / 1024;
  if (other != nullptr) {
    state.counters["pipeline_s"] = other->seconds;
    state.counters["pipeline_peak_MiB"] = double(other->peakKiB) / 1024;
    state.counters["ratio_patcher_to_pipeline"] = patcher.seconds / other->seconds;
  }
  // For example, 20,000 files in 4 s give 5,000 files per second.
  if (items > 0) state.counters["files_per_s"] = items / patcher.seconds;
}

// Both sides fetch the same objects from the same nginx, each into its own folder that is deleted
// after its run, so the next one starts from nothing. The deletions lie outside the measured
// times.
void freshInstall(benchmark::State& state, const std::string& name, int files, int64_t bytes) {
  Bench& b = Bench::get();
  const ivninstall::Manifest m = b.makeOrigin(name, files, bytes / scale());
  for (auto _ : state) {
    const std::string install = b.root_ + "/install-" + name;
    const Side patcher = b.patch(name, install, false);
    fs::remove_all(install);
    const Side pipe = b.pipeline(name, m, b.root_ + "/pipe-" + name);
    fs::remove_all(b.root_ + "/pipe-" + name);
    report(state, patcher, &pipe);
  }
  fs::remove_all(b.root_ + "/www/" + name);
}

void BM_FreshInstallSmallFiles(benchmark::State& state) { freshInstall(state, "small", 2000, int64_t(1) << 30); }
// The int64_t cast comes before the shift because 4 << 30 does not fit in an int. Eight files make
// 512 MiB each at scale 1.
void BM_FreshInstallLargeFiles(benchmark::State& state) { freshInstall(state, "large", 8, int64_t(4) << 30); }

void BM_NoOpAndRepair(benchmark::State& state) {
  Bench& b = Bench::get();
  const int files = 20000;
  const ivninstall::Manifest m = b.makeOrigin("many", files, (int64_t(2) << 30) / scale());
  const std::string install = b.root_ + "/install-many";
  // This first install is not reported; it fills the folder that the no-op and repair runs then
  // find complete.
  b.patch("many", install, false);
  for (auto _ : state) {
    const Side noop = b.patch("many", install, false);
    const Side repair = b.patch("many", install, true);
    std::ofstream list(b.root_ + "/many.sums");
    // The sums name the installed paths, so sha256sum reads the very files the repair run has just
    // gone over.
    for (const ivninstall::TreeEntry& e : m.tree) list << e.sha256 << "  " << install << "/" << e.path << "\n";
    list.close();
    const Side sums = shell("sha256sum --quiet -c '" + b.root_ + "/many.sums'");
    report(state, noop, nullptr, files);
    state.counters["repair_s"] = repair.seconds;
    state.counters["repair_peak_MiB"] = double(repair.peakKiB) / 1024;
    state.counters["sha256sum_s"] = sums.seconds;
    state.counters["ratio_repair_to_sha256sum"] = repair.seconds / sums.seconds;
  }
  fs::remove_all(install);
}

}  // namespace

// One iteration keeps the costly setup to one call per repetition, and manual time makes the
// benchmark report what report() sets, not the whole loop body with its pipeline and clean-up.
BENCHMARK(BM_FreshInstallSmallFiles)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FreshInstallLargeFiles)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_NoOpAndRepair)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
