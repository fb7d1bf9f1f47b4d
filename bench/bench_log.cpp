// The cost of one log line on the thread that logs it: the engine's
// synchronous log (open, append, close per line), the launcher's log writer
// (queued for its own thread) and spdlog's asynchronous file logger, at 1, 4
// and 8 logging threads. Run: build/bench/bench_log
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/file/log.h"
#include "launcher/diagnostics/log_writer.h"

namespace {

const char kText[] = "(12:34:56.789) [patcher] [137/2048] Data/Worlds/Vale/terrain_17.pak 1048576 bytes";

// The logs grow to hundreds of megabytes: the folder goes at exit.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ivn-bench-log-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("bench_log: no scratch folder");
      std::exit(1);
    }
    path = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::string scratch(const char* name) {
  static const ScratchDir dir;
  return dir.path + "/" + name;
}

// The writer takes the engine's hook once per process; the synchronous case
// puts the engine's own file writing back for its run.
void (*writerHook)(const OV::Str&) = nullptr;

void startWriterOnce() {
  static bool started = [] {
    OV::SetLogFile(OV::DecodeUTF8(scratch("writer.txt").c_str()));
    ivn::log_writer::Start(ivn::log_writer::Options{nullptr});
    writerHook = OV::LogCallback;
    return true;
  }();
  (void)started;
}

void BM_EngineSyncLog(benchmark::State& state) {
  if (state.thread_index() == 0) {
    startWriterOnce();
    OV::LogCallback = nullptr;
    OV::SetLogFile(OV::DecodeUTF8(scratch("sync.txt").c_str()));
  }
  OV::Str line(kText);
  for (auto _ : state) OV::LogLine(line);
  if (state.thread_index() == 0) {
    OV::SetLogFile(OV::Str());
    OV::LogCallback = writerHook;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineSyncLog)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

void BM_LogWriter(benchmark::State& state) {
  if (state.thread_index() == 0) startWriterOnce();
  OV::Str line(kText);
  for (auto _ : state) OV::LogLine(line);
  if (state.thread_index() == 0) ivn::log_writer::Flush(10000);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogWriter)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// The engine's own part of a line with neither hook nor file: the floor
// under the writer's figure.
void BM_EngineLogNoSink(benchmark::State& state) {
  startWriterOnce();
  OV::LogCallback = nullptr;
  OV::Str line(kText);
  for (auto _ : state) OV::LogLine(line);
  OV::LogCallback = writerHook;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineLogNoSink);

std::shared_ptr<spdlog::logger> spdlogAsync() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    spdlog::init_thread_pool(32768, 1);
    // Like the writer, a full queue costs the logging thread nothing: the
    // oldest line gives way.
    return spdlog::basic_logger_mt<spdlog::async_factory_nonblock>("bench", scratch("spdlog.txt"));
  }();
  return logger;
}

void BM_SpdlogAsync(benchmark::State& state) {
  std::shared_ptr<spdlog::logger> logger = spdlogAsync();
  for (auto _ : state) logger->info(kText);
  if (state.thread_index() == 0) logger->flush();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogAsync)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace
