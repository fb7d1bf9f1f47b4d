// Decode throughput of the engine's Zstandard and LZ4 layers beside the
// reference tools on the same 64 MiB of text-like data.
//
// Engine: DecompressRaw from the engine's stream in a temporary file into a
// memory block of the decoded size (the in-place path every Pak load takes).
// Tool: `zstd -d` / `lz4 -d` of the tool's own frame of the same data in a
// temporary file, output to /dev/null, process start included; the tool
// benchmark reports engine_speedup = tool time / engine time (run the engine
// benchmark first, as the default order does).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/str.h"
#include "engine/file/compress.h"
#include "engine/file/file.h"

extern char** environ;

namespace {

constexpr int DataBytes = 64 << 20;

const std::vector<uint8_t>& Data() {
  static std::vector<uint8_t> data = [] {
    static const char* const words[] = {"archive ", "entry ", "stream ", "block ", "window ", "ring ", "the ", "of ",
                                        "texture ", "mesh ", "\n", "size ", "header ", "sound ", "world ", "area "};
    std::vector<uint8_t> d;
    d.reserve(size_t(DataBytes));
    uint32_t x = 12345;
    while (d.size() < size_t(DataBytes)) {
      x = x * 1664525u + 1013904223u;
      if ((x >> 28) == 0) {
        d.push_back(uint8_t(x >> 8));
        continue;
      }
      for (const char* w = words[(x >> 16) & 15]; *w && d.size() < size_t(DataBytes); w++) d.push_back(uint8_t(*w));
    }
    return d;
  }();
  return data;
}

const std::string& Folder() {
  static std::string path = [] {
    std::string pattern = std::string(OV::EnvGet("TMPDIR") ? OV::EnvGet("TMPDIR") : "/tmp") + "/ov_bench_XXXXXX";
    if (!mkdtemp(pattern.data())) return std::string();
    atexit([] {
      for (const char* name : {"/data", "/data.zst", "/data.lz4", "/engine.zst", "/engine.lz4"})
        unlink((Folder() + name).c_str());
      rmdir(Folder().c_str());
    });
    return pattern;
  }();
  return path;
}

bool WriteFile(const std::string& path, const void* data, size_t n) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, data, n) == ssize_t(n);
  close(fd);
  return ok;
}

// Runs a program with output to /dev/null; true on exit status 0.
bool Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int devnull = open("/dev/null", O_WRONLY);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, devnull, 1);
  posix_spawn_file_actions_adddup2(&actions, devnull, 2);
  pid_t pid;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(devnull);
  int status = 0;
  return spawned == 0 && waitpid(pid, &status, 0) >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Codec {
  int type;
  int level;
  const char* tool;
  const char* engine_file;
  const char* tool_file;
  std::vector<std::string> tool_pack;  // the tool's arguments before input and output
};
const Codec ZSTD = {OV::COMPRESS_ZSTD, 3, "zstd", "/engine.zst", "/data.zst", {"zstd", "-q", "-f", "-3"}};
const Codec LZ4 = {OV::COMPRESS_LZ4, 0, "lz4", "/engine.lz4", "/data.lz4", {"lz4", "-q", "-f", "-1", "-B4", "-BD"}};

// The engine's stream of Data(), written once; its length, 0 on failure.
int64_t EngineStream(const Codec& c) {
  OV::File src(Data().data(), DataBytes);
  OV::File dest;
  dest.openWriteMemBlocks(1 << 20);
  if (!OV::CompressRaw(src, dest, c.type, c.level)) return 0;
  std::vector<uint8_t> bytes(size_t(dest.size()));
  dest.pos(0);
  dest.get(bytes.data(), int(bytes.size()));
  return WriteFile(Folder() + c.engine_file, bytes.data(), bytes.size()) ? int64_t(bytes.size()) : 0;
}

double EngineSeconds[8] = {};

void EngineDecode(benchmark::State& state, const Codec& c) {
  static int64_t sizes[8] = {};
  int64_t& stream = sizes[c.type];
  if (!stream) stream = EngineStream(c);
  if (!stream) {
    state.SkipWithError("can't make the engine stream");
    return;
  }
  OV::Str path = (Folder() + c.engine_file).c_str();
  OV::File out;
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    OV::File src;
    if (!src.openReadOS(path) || !out.openWriteMemFixed(DataBytes) ||
        !OV::DecompressRaw(src, out, c.type, stream, DataBytes)) {
      state.SkipWithError("decode failed");
      return;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  EngineSeconds[c.type] = total / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * DataBytes);
  state.counters["ratio"] = double(DataBytes) / double(stream);
}

void ToolDecode(benchmark::State& state, const Codec& c) {
  std::string data = Folder() + "/data", packed = Folder() + c.tool_file;
  std::vector<std::string> pack = c.tool_pack;
  pack.push_back(data);
  if (c.type == OV::COMPRESS_ZSTD) pack.push_back("-o");
  pack.push_back(packed);
  if (!WriteFile(data, Data().data(), Data().size()) || !Run(pack)) {
    state.SkipWithError("the tool is missing or failed to compress");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!Run({c.tool, "-d", "-q", "-c", packed})) {
      state.SkipWithError("the tool failed to decompress");
      return;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * DataBytes);
  if (EngineSeconds[c.type] > 0)
    state.counters["engine_speedup"] = total / double(state.iterations()) / EngineSeconds[c.type];
}

void BM_EngineZSTDDecode(benchmark::State& state) { EngineDecode(state, ZSTD); }
void BM_ToolZSTDDecode(benchmark::State& state) { ToolDecode(state, ZSTD); }
void BM_EngineLZ4Decode(benchmark::State& state) { EngineDecode(state, LZ4); }
void BM_ToolLZ4Decode(benchmark::State& state) { ToolDecode(state, LZ4); }

// Real time throughout: the tools work in a child process.
BENCHMARK(BM_EngineZSTDDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToolZSTDDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineLZ4Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToolLZ4Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
