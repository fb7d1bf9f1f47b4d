// Throughput of the hashes and of the file stream.
//
// Hashes: SHA-256 and XXH3 over 256 MiB in memory, and the system's sha256sum
// over the same bytes in a temporary file; the sha256sum benchmark reports
// engine_speedup = its time / the engine's SHA-256 time.
// File stream: sequential writes and reads of 64 MiB through File in records
// of several sizes, against plain write/read calls of File's 64 KiB buffer size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/str.h"
#include "engine/file/file.h"
#include "engine/file/sha256.h"
#include "engine/file/xxh3.h"

// Hashes one pseudo-random buffer in memory and through a child process, then streams parts of it
// to disk and back. The buffer and the temporary folder are built on first use and shared.
// Benchmarks depend on their registration order: the SHA-256 run leaves its time in a global that
// the sha256sum run divides by, and the write runs leave the stream file that the read runs open.
extern char** environ;

namespace {

constexpr int HashBytes = 256 << 20;
constexpr int64_t StreamBytes = 64 << 20;

// Callers fetch the buffer before their timed loops, so the cost of building it on first use stays
// out of the measurements.
const std::vector<uint8_t>& Data() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(static_cast<size_t>(HashBytes));
    uint32_t x = 12345;
    // A linear congruential step that wraps at 32 bits. The top byte is taken because the low bits
    // of such a generator repeat after short periods; the lowest byte would cycle within 256
    // steps.
    for (uint8_t& b : d) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    return d;
  }();
  return data;
}

// A folder for the benchmark's files, removed at exit.
const std::string& Folder() {
  static std::string path = [] {
    std::string pattern = std::string(OV::EnvGet("TMPDIR") ? OV::EnvGet("TMPDIR") : "/tmp") + "/ov_bench_XXXXXX";
    // mkdtemp replaces the trailing X characters in place, so it needs the string's own writable
    // buffer.
    if (!mkdtemp(pattern.data())) return std::string();
    atexit([] {
      for (const char* name : {"/hash.bin", "/stream.bin"}) unlink((Folder() + name).c_str());
      rmdir(Folder().c_str());
    });
    return pattern;
  }();
  return path;
}

// Zero means that the SHA-256 benchmark has not run, and the speedup counter is then left out.
double EngineSha256Seconds = 0;

void BM_SHA256(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto digest = OV::SHA256Mem(data.data(), HashBytes);
    // Overwritten in each iteration, so the value that remains is the time of the last one, not an
    // average.
    EngineSha256Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * HashBytes);
}
BENCHMARK(BM_SHA256)->Unit(benchmark::kMillisecond);

void BM_XXH3(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) benchmark::DoNotOptimize(OV::XxHash64Mem(data.data(), HashBytes));
  state.SetBytesProcessed(int64_t(state.iterations()) * HashBytes);
}
BENCHMARK(BM_XXH3)->Unit(benchmark::kMillisecond);

void BM_Sha256sumCommand(benchmark::State& state) {
  std::string path = Folder() + "/hash.bin";
  {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The input must go out in a single write call; a short count is treated as failure, since
    // sha256sum would otherwise hash fewer bytes than are reported.
    if (fd < 0 || write(fd, Data().data(), size_t(HashBytes)) != HashBytes) {
      state.SkipWithError("can't write the hash input");
      if (fd >= 0) close(fd);
      return;
    }
    close(fd);
  }
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int devnull = open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Redirects standard output alone, so error messages from sha256sum still reach the terminal.
    posix_spawn_file_actions_adddup2(&actions, devnull, 1);
    char* argv[] = {const_cast<char*>("sha256sum"), path.data(), nullptr};
    pid_t pid;
    int spawned = posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(devnull);
    int status = 0;
    // The order of the tests matters: waitpid is reached only after a successful spawn, because
    // pid has no usable value otherwise.
    if (spawned != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("sha256sum failed");
      return;
    }
    // The time covers process start, reading the file and hashing. At 0.6 s per run against 0.2 s
    // for the engine, the speedup is 3.
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * HashBytes);
  if (EngineSha256Seconds > 0)
    state.counters["engine_speedup"] = total / double(state.iterations()) / EngineSha256Seconds;
}
BENCHMARK(BM_Sha256sumCommand)->Unit(benchmark::kMillisecond)->UseRealTime();  // the work is in a child process

// --- File stream against plain calls ---

void BM_FileWrite(benchmark::State& state) {
  int record = int(state.range(0));
  const uint8_t* data = Data().data();
  OV::Str path = (Folder() + "/stream.bin").c_str();
  for (auto _ : state) {
    OV::File f;
    if (!f.openWrite(path)) {
      state.SkipWithError("can't open");
      return;
    }
    // The mask wraps the source offset every 16 MiB, so at = 16,777,216 reads from offset 0 again.
    // The registered record sizes divide both 16 MiB and 64 MiB, so the file gets exactly
    // StreamBytes; other sizes could overshoot.
    for (int64_t at = 0; at < StreamBytes; at += record) f.put(data + (at & 0xFFFFFF), record);
    // Flushing inside the loop charges the bytes still held in File's buffer to this iteration.
    f.flush();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * StreamBytes);
}
// The 16-byte case makes 4,194,304 put calls per iteration and so mainly shows the cost per call;
// 65,536 equals File's buffer size.
BENCHMARK(BM_FileWrite)->Arg(16)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_PlainWrite(benchmark::State& state) {
  const uint8_t* data = Data().data();
  std::string path = Folder() + "/stream.bin";
  for (auto _ : state) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int64_t at = 0; at < StreamBytes; at += OV::File::OSBufferSize)
      benchmark::DoNotOptimize(write(fd, data + (at & 0xFFFFFF), OV::File::OSBufferSize));
    close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * StreamBytes);
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

void BM_FileRead(benchmark::State& state) {
  int record = int(state.range(0));
  std::vector<uint8_t> out(static_cast<size_t>(record));
  OV::Str path = (Folder() + "/stream.bin").c_str();
  for (auto _ : state) {
    OV::File f;
    // The read cases use the file left by the write benchmarks, and a missing or shorter file
    // would make the reported byte count wrong.
    if (!f.openReadOS(path) || f.size() < StreamBytes) {
      state.SkipWithError("run the write benchmarks first");
      return;
    }
    for (int64_t at = 0; at < StreamBytes; at += record) f.get(out.data(), record);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * StreamBytes);
}
BENCHMARK(BM_FileRead)->Arg(16)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
  // Same size as File's own buffer, so the comparison is between reads of equal size.
  std::vector<uint8_t> out(static_cast<size_t>(OV::File::OSBufferSize));
  std::string path = Folder() + "/stream.bin";
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    while (read(fd, out.data(), out.size()) > 0) benchmark::DoNotOptimize(out.data());
    close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * StreamBytes);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace
