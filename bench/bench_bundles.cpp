// The launcher's own bundles on a bundle of 2,000 files and 512 MiB: the seal
// check against sha256sum over the same files (goal: at most 1.1x), and
// unpacking the bundle's zip against bsdtar -xf (goal: at most 1.2x). The
// bundle, its seal and zip are made once in a temporary folder. Removing a
// leftover stage of 100,000 empty files, in one folder or in 1,000, against
// rm -rf (goal: at most 2x). IVN_BENCH_SCALE (default 1) divides the
// bundle's bytes for a quick look.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/base/env.h"
#include "launcher/apps/bundle_seal.h"
#include "launcher/apps/remove_tree.h"
#include "launcher/apps/zip_unpack.h"
#include "tools/release/release_bundle.h"
#include "tools/release/release_signing.h"

namespace fs = std::filesystem;

namespace {

// Two sets of temporary data feed the benchmarks, each created on first use and deleted at exit.
// The seal and unpack pairs share one Fixture, whose steps depend on each other: files, key, seal,
// then zip. The removal pair uses makeStage, which rebuilds its tree before each iteration because
// the measured call destroys it. Preparing data happens before the loops or while timing is
// paused, and wall time is reported because the peers run as separate processes.
constexpr int Files = 2000;

// Unset, non-numeric, zero or negative values count as 1. A scale of 8 gives 64 MiB.
size_t TotalBytes() {
  const char* s = OV::EnvGet("IVN_BENCH_SCALE");
  const int scale = s != nullptr && std::atoi(s) > 0 ? std::atoi(s) : 1;
  return (size_t(512) << 20) / size_t(scale);
}

struct Fixture {
  std::string dir, bundle, zip, publicKey;
  Fixture() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/ivn-bench-bundles-XXXXXX";
    dir = ::mkdtemp(pattern);
    bundle = dir + "/IVN.app";
    zip = dir + "/IVN.app.zip";
    std::mt19937_64 random(7);
    // Integer division: at full size each file gets 268,435 bytes, and the remaining 912 of the
    // 512 MiB are not written.
    std::string body(TotalBytes() / Files, '\0');
    for (int i = 0; i < Files; ++i) {
      // The files are spread over 40 folders, 50 in each.
      const std::string folder = bundle + "/Contents/Resources/d" + std::to_string(i % 40);
      fs::create_directories(folder);
      // Half random (stored as is), half text-like (compresses), as game data is.
      for (size_t k = 0; k < body.size(); k += 8) {
        // One random word fills eight bytes. Odd files take its bytes unchanged; even files map
        // each byte to one of the letters a to d, about two bits of information per byte. The
        // inner bound cuts the last word short: 268,435 bytes leave 3 for it.
        const uint64_t v = random();
        for (size_t b = 0; b < 8 && k + b < body.size(); ++b) body[k + b] = char(i % 2 ? v >> (8 * b) : 'a' + (v >> (8 * b)) % 4);
      }
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before sealing reads it.
      std::ofstream(folder + "/f" + std::to_string(i) + ".dat", std::ios::binary).write(body.data(), std::streamsize(body.size()));
    }
    std::string privateKey;
    // The order matters: the seal needs the private key, and the zip must be packed from the
    // sealed bundle. Only the public key is kept for the check.
    ivnrelease::generateRsaKey(3072, privateKey, publicKey, nullptr);
    ivnrelease::sealBundle(bundle, privateKey, nullptr);
    ivnrelease::packBundleZip(bundle, zip, nullptr);
  }
  ~Fixture() {
    std::error_code ignored;
    // The error_code form does not report failures by throwing, which a destructor must not do.
    fs::remove_all(dir, ignored);
  }
};

Fixture& fixture() {
  // Built by whichever benchmark asks first, ahead of its timed loop, then shared by the rest.
  static Fixture f;
  return f;
}

// The seal check takes its key through a function pointer, so this is a plain function; the string
// it refers to lives as long as the fixture.
const std::string& benchKey() { return fixture().publicKey; }

void BM_SealCheck(benchmark::State& state) {
  Fixture& f = fixture();
  ivn::setSealKeySource(&benchKey);
  for (auto _ : state) {
    std::string error;
    if (!ivn::macCheckAppBundle(f.bundle, "", &error)) state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TotalBytes()));
}
BENCHMARK(BM_SealCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256sum(benchmark::State& state) {
  Fixture& f = fixture();
  // Names are separated by zero bytes, so spaces in them do no harm. The pipeline's status is that
  // of xargs, which fails when a sha256sum run fails.
  const std::string command = "cd '" + f.bundle + "' && find . -type f -print0 | xargs -0 sha256sum > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TotalBytes()));
}
// Real time is needed here: the hashing happens in child processes, whose CPU time the benchmark's
// own thread does not see.
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnpackZip(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string stage = f.dir + "/stage";
  for (auto _ : state) {
    // Clearing the previous output is not timed, and every run unpacks into an empty folder.
    state.PauseTiming();
    fs::remove_all(stage);
    fs::create_directories(stage);
    state.ResumeTiming();
    std::string reason;
    if (ivn::unpackZip(f.zip, stage, reason) != ivn::UnpackResult::Ok) state.SkipWithError(reason.c_str());
  }
}
BENCHMARK(BM_UnpackZip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Bsdtar(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string stage = f.dir + "/stage";
  // Unpacks into the same stage path as the run above; -C needs the folder to exist, so it is
  // recreated before each run.
  const std::string command = "bsdtar -xf '" + f.zip + "' -C '" + stage + "'";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(stage);
    fs::create_directories(stage);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("bsdtar failed");
  }
}
BENCHMARK(BM_Bsdtar)->Unit(benchmark::kMillisecond)->UseRealTime();

// A stage of 100,000 empty files in state.range(0) folders, made afresh.
constexpr int StageFiles = 100000;

// Kept apart from Fixture, so running only the removal benchmarks does not build the large bundle.
struct StageFolder {
  std::string dir;
  StageFolder() {
    char pattern[] = "/tmp/ivn-bench-stage-XXXXXX";
    dir = ::mkdtemp(pattern);
  }
  ~StageFolder() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

std::string makeStage(int folders) {
  static const StageFolder folder;
  const std::string stage = folder.dir + "/stage";
  // Clears whatever a failed removal left behind, so the file count stays the same.
  fs::remove_all(stage);
  for (int f = 0; f < folders; ++f) {
    const std::string sub = stage + "/Contents/d" + std::to_string(f);
    fs::create_directories(sub);
    // Files are created relative to the open folder, which spares resolving the full path for each
    // one.
    const int fd = ::open(sub.c_str(), O_RDONLY | O_DIRECTORY);
    // Gives 100,000 files in one folder or 100 in each of 1,000. The folder count should divide
    // StageFiles evenly, or the remainder is not created. Each file is closed at once, so
    // descriptors do not build up.
    for (int i = 0; i < StageFiles / folders; ++i)
      ::close(::openat(fd, ("f" + std::to_string(i) + ".dat").c_str(), O_WRONLY | O_CREAT, 0644));
    ::close(fd);
  }
  return stage;
}

void BM_RemoveTree(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string stage = makeStage(int(state.range(0)));
    state.ResumeTiming();
    std::string reason;
    if (!ivn::removeTree(stage, &reason)) state.SkipWithError(reason.c_str());
  }
  // Counts files only; the folders removed with them are not included.
  state.SetItemsProcessed(int64_t(state.iterations()) * StageFiles);
}
// The iteration count is fixed at three because each one first creates 100,000 files outside the
// timing.
BENCHMARK(BM_RemoveTree)->Arg(1)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RmRf(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // makeStage runs while this string is built, so the tree is created inside the pause and only
    // rm is timed.
    const std::string command = "rm -rf '" + makeStage(int(state.range(0))) + "'";
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("rm -rf failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * StageFiles);
}
BENCHMARK(BM_RmRf)->Arg(1)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
