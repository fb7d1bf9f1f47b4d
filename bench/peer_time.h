// The time an outside peer program reports for its own run: the command prints
// seconds as its first output, and that is the benchmark's manual time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace ovbench {

inline void TimeFromPeer(benchmark::State& state, const std::string& command, const char* missing) {
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    double seconds = -1;
    if (!pipe || std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    if (pipe) pclose(pipe);
    if (seconds < 0) {
      state.SkipWithError(missing);
      break;
    }
    state.SetIterationTime(seconds);
  }
}

}  // namespace ovbench
