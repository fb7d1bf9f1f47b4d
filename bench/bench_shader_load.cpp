// Loading a main-sized shader file made by the shader tool (1,800 techniques) and looking each
// of its techniques up by name, beside std::lower_bound over a sorted vector
// of the same names. The load reports its time in milliseconds (it runs at
// display creation, inside the first frame's budget); the lookups should stay
// within 1.5x of the vector's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/render/shader.h"
#include "tests/support/tool_made_shader.h"

namespace {

constexpr int Techniques = 1800;

const std::vector<uint8_t>& MainBytes() {
  static const std::vector<uint8_t> bytes = ovtest::ToolMadeMain(Techniques);
  return bytes;
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (int i = 0; i < Techniques; i++) {
    char name[32];
    snprintf(name, sizeof(name), "Tech%05d", i);
    names.push_back(name);
  }
  return names;
}

void BM_LoadMain(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = MainBytes();
  if (bytes.empty()) state.SkipWithError("the shader tool made no file");
  for (auto _ : state) {
    OV::ShaderMapsDel();
    OV::File f(bytes.data(), int(bytes.size()));
    OV::ShaderFile file;
    OV::Str fatal;
    if (!file.read(f, "Main", fatal)) state.SkipWithError("the file did not load");
    benchmark::DoNotOptimize(file.techniques.data());
  }
  state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_LoadMain)->Unit(benchmark::kMillisecond);

void BM_TechniqueLookups(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = MainBytes();
  OV::ShaderMapsDel();
  OV::File f(bytes.data(), int(bytes.size()));
  OV::ShaderFile file;
  OV::Str fatal;
  file.read(f, "Main", fatal);
  std::vector<OV::Str8> names;
  for (const std::string& n : Names()) names.emplace_back(n.c_str());
  for (auto _ : state)
    for (const OV::Str8& n : names) benchmark::DoNotOptimize(file.findShader(n));
  state.SetItemsProcessed(int64_t(state.iterations()) * Techniques);
}
BENCHMARK(BM_TechniqueLookups)->Unit(benchmark::kMicrosecond);

void BM_StdLowerBound(benchmark::State& state) {
  const std::vector<std::string> sorted = Names();
  for (auto _ : state)
    for (const std::string& n : sorted) benchmark::DoNotOptimize(std::lower_bound(sorted.begin(), sorted.end(), n));
  state.SetItemsProcessed(int64_t(state.iterations()) * Techniques);
}
BENCHMARK(BM_StdLowerBound)->Unit(benchmark::kMicrosecond);

}  // namespace
