// Localisation: loading a 20,000-key catalog from a bundle and from a loose
// file, against python3's json.load of the same JSON measured in the same run,
// from a bundle of 4,096 members that all list its bytes (goal: about the time
// of one member), and formatting 100,000 messages with arguments. Run by hand:
//   build/bench/bench_i18n
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "peer_time.h"
#include "launcher/i18n/catalog_load.h"
#include "launcher/i18n/format.h"
#include "launcher/i18n/state.h"
#include "tools/i18n_bundle/bundle_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace ivn::i18n;

constexpr int Sections = 200, KeysPerSection = 100;  // 20,000 keys

std::string CatalogJson() {
  std::string json = "{\n";
  for (int s = 0; s < Sections; ++s) {
    json += "  \"section" + std::to_string(s) + "\": {\n";
    for (int k = 0; k < KeysPerSection; ++k) {
      json += "    \"key" + std::to_string(k) + "\": \"Text number " + std::to_string(k) +
              " has {count} items for {name} at {percent}% \\u00e9t\\u00e9\"";
      json += k + 1 < KeysPerSection ? ",\n" : "\n";
    }
    json += s + 1 < Sections ? "  },\n" : "  }\n";
  }
  return json + "}\n";
}

// A bundle of 4,096 members named m0000.json on, each listing all of json.
std::string OverlappingBundle(const std::string& json) {
  constexpr uint32_t Members = 4096;
  constexpr uint64_t IndexBytes = 12 + uint64_t(Members) * (2 + 10 + 16);
  auto le = [](std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
  };
  std::string bytes = "IVNI18B1";
  le(bytes, Members, 4);
  for (uint32_t i = 0; i < Members; ++i) {
    char name[11];
    std::snprintf(name, sizeof name, "m%04u.json", unsigned(i));
    le(bytes, 10, 2);
    bytes.append(name, 10);
    le(bytes, IndexBytes, 8);
    le(bytes, json.size(), 8);
  }
  return bytes + json;
}

// Three language folders under a temporary folder: "loose" with the JSON
// file, "packed" with the same file in a catalog.bundle, "overlap" with it
// listed by every member of a bundle.
struct Folder {
  Folder() {
    char pattern[] = "/tmp/ivn-bench-i18n-XXXXXX";
    root = mkdtemp(pattern);
    json = CatalogJson();
    fs::create_directories(root + "/loose");
    fs::create_directories(root + "/packed");
    std::ofstream(root + "/loose/catalog.json", std::ios::binary) << json;
    std::string bytes;
    ivntools::MakeBundle({{"catalog.json", json}}, bytes, nullptr);
    std::ofstream(root + "/packed/catalog.bundle", std::ios::binary) << bytes;
    fs::create_directories(root + "/overlap");
    std::ofstream(root + "/overlap/catalog.bundle", std::ios::binary) << OverlappingBundle(json);
    GetState().folder = root;
  }
  ~Folder() { fs::remove_all(root); }
  std::string root, json;
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

void LoadOne(benchmark::State& state, const char* code) {
  TheFolder();
  for (auto _ : state) {
    Catalog catalog = LoadCatalog(code);
    if (catalog.messages.size() != size_t(Sections * KeysPerSection)) state.SkipWithError("catalog did not load");
    benchmark::DoNotOptimize(catalog);
  }
}

void BM_LoadCatalogBundle(benchmark::State& state) { LoadOne(state, "packed"); }
void BM_LoadCatalogLoose(benchmark::State& state) { LoadOne(state, "loose"); }
BENCHMARK(BM_LoadCatalogBundle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCatalogLoose)->Unit(benchmark::kMillisecond);
void BM_LoadCatalogOverlapping(benchmark::State& state) { LoadOne(state, "overlap"); }
BENCHMARK(BM_LoadCatalogOverlapping)->Unit(benchmark::kMillisecond);

// The yardstick: python3 reads and parses the same file; the time of one
// json.load (best of several) is reported as this benchmark's time.
void BM_PythonJsonLoad(benchmark::State& state) {
  std::string command = "python3 -c 'import json, timeit; f = \"" + TheFolder().root +
                        "/loose/catalog.json\"; print(min(timeit.repeat(lambda: json.load(open(f, encoding=\"utf-8\")), "
                        "number=1, repeat=20)))'";
  ovbench::TimeFromPeer(state, command, "python3 did not run");
}
BENCHMARK(BM_PythonJsonLoad)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// 100,000 messages with text, integer and plural count arguments.
void BM_Format100kMessages(benchmark::State& state) {
  Formatter formatter;
  formatter.current.code = "en";
  formatter.catalogs.push_back(LoadCatalog("packed"));
  formatter.catalogs[0].language = "en";
  size_t bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100000; ++i) {
      Message m("section" + std::to_string(i % Sections) + ".key" + std::to_string(i % KeysPerSection));
      m.integer("count", i).text("name", "Ana").integer("percent", i % 100);
      bytes += FormatMessage(formatter, m).size();
    }
  }
  state.counters["bytes/run"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_Format100kMessages)->Unit(benchmark::kMillisecond);

}  // namespace
