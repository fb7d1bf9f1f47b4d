// The launcher page with its real document, fonts and render interface on a
// lavapipe device, drawn into a 1280x760 sRGB target each frame (clear,
// tick, update, render, submit and wait). Beside each frame kind, a same-run
// baseline submits the triangles that kind of frame gave the batch, recorded
// once, straight to the engine's 2D batch (the scissor changes left out).
// Targets: an unchanged frame within 1.5x of its baseline, a frame with one
// progress update within 3x; the full relayout (a one-pixel resize) is
// reported. The CPU column is the main thread's: lavapipe rasterises on its
// own threads, and both sides wait for it alike.
//
// "allocs" counts heap requests made on the main thread per frame (target for
// a steady frame: none beyond its baseline's; the baseline's own come from
// lavapipe recording the draw commands, which allocates on the caller's
// thread). The page start reports the font bytes read beside the
// font files' size, for the first start and for a start after a shutdown
// (each file is read once per process; the CJK collection is about 20 MB).
// The setters' cost headless: an unchanged uiSetText (target: under 1 µs),
// beside a bare map lookup of the same id.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/str.h"
#include "engine/file/pak_set.h"
#include "engine/render/display.h"
#include "launcher/i18n/i18n.h"
#include "launcher/ui/backend/immediate_batch.h"
#include "launcher/ui/backend/render_interface_override.h"
#include "launcher/ui/page/launcher_page.h"
#include "rml/context.h"
#include "rml/element_document.h"
#include "tests/launcher/ui/page/page_gpu.h"

// --- Heap requests of the main thread, counted while `Counting` is on ---
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);

namespace {
std::atomic<bool> Counting{false};
pthread_t CountedThread;
uint64_t Requests = 0;
inline void Count() {
  if (Counting.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), CountedThread)) ++Requests;
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  Count();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  Count();
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  Count();
  return __libc_realloc(p, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
  Count();
  *out = __libc_memalign(alignment, n);
  return *out ? 0 : 12;  // ENOMEM
}
void* aligned_alloc(size_t alignment, size_t n) {
  Count();
  return __libc_memalign(alignment, n);
}
}

namespace {

constexpr int Width = 1280, Height = 760;

ivn::page::test::PageGpu Gpu;

// Bytes read by this process so far (every thread, every file).
uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

uint64_t FontBytesOnDisk() {
  uint64_t total = 0;
  for (const char* folder : {"fonts", "Bin/Data/RmlUi/fonts"}) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(IVN_BUNDLE_ROOT) / folder, ec))
      if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

uint64_t FirstStartBytes = 0;

bool StartPage() {
  static const bool started = [] {
    static OV::ScopedEnv* const catalogs = new OV::ScopedEnv("IVN_I18N_DIR", IVN_PACKED_CATALOGS);  // for the run
    (void)catalogs;
    ivn::i18n::Load("en");
    OV::Paks.addRequired(OV::Str(IVN_ENGINE_PAK_FILE), nullptr, true);
    if (!Gpu.start(Width, Height, false)) return false;
    CountedThread = pthread_self();
    const uint64_t before = BytesRead();
    const bool ok = ivn::page::uiInit();
    FirstStartBytes = BytesRead() - before;
    return ok;
  }();
  return started;
}

void Frame() {
  Gpu.clear();
  ivn::page::uiTick();
  ivn::page::uiUpdate();
  ivn::page::uiRender();
  OV::MetalFlush();
}

// --- The batches of one frame, recorded as the render interface hands them over ---
struct RecordedBatch {
  const OV::Image* image = nullptr;
  std::vector<OV::UiVertex> vertices;
};
std::vector<RecordedBatch> Recording;

std::vector<RecordedBatch> RecordFrame(void (*before)()) {
  using OV::RmlUiBackend::ImmediateBatch;
  static ImmediateBatch engine;
  engine = OV::RmlUiBackend::EngineImmediateBatch();
  Recording.clear();
  OV::RmlUiBackend::BindImmediateBatch(
      {[](const OV::Image* image) {
         Recording.push_back({image, {}});
         engine.open(image);
       },
       [](const OV::UiVertex& a, const OV::UiVertex& b, const OV::UiVertex& c) {
         Recording.back().vertices.insert(Recording.back().vertices.end(), {a, b, c});
         engine.triangle(a, b, c);
       },
       [] { engine.end(); }});
  if (before) before();
  Frame();
  OV::RmlUiBackend::BindImmediateBatch({});
  return std::move(Recording);
}

void Replay(const std::vector<RecordedBatch>& batches) {
  static const OV::RmlUiBackend::ImmediateBatch engine = OV::RmlUiBackend::EngineImmediateBatch();
  Gpu.clear();
  OV::D.state.setBlend(OV::BLEND_PREMUL);
  for (const RecordedBatch& b : batches) {
    engine.open(b.image);
    for (size_t i = 0; i + 3 <= b.vertices.size(); i += 3) engine.triangle(b.vertices[i], b.vertices[i + 1], b.vertices[i + 2]);
    engine.end();
  }
  OV::D.state.setBlend(OV::BLEND_ALPHA);
  OV::MetalFlush();
}

size_t Triangles(const std::vector<RecordedBatch>& batches) {
  size_t n = 0;
  for (const RecordedBatch& b : batches) n += b.vertices.size() / 3;
  return n;
}

// Runs `frame` with the heap requests of the main thread counted.
template <class F> void CountedLoop(benchmark::State& state, F frame) {
  Requests = 0;
  Counting = true;
  for (auto _ : state) frame();
  Counting = false;
  state.counters["allocs"] = benchmark::Counter(double(Requests), benchmark::Counter::kAvgIterations);
}

int ProgressStep = 0;
void NextProgress() { ivn::page::uiSetProgress("Downloading file 3 of 9", float(++ProgressStep % 300) / 300.f); }

int ResizeStep = 0;
void NextSize() {
  if (Rml::ElementDocument* doc = ivn::page::uiDocument())
    doc->GetContext()->SetDimensions({Width, Height - (++ResizeStep & 1)});
}

void SteadyPage() {
  for (int i = 0; i < 3; ++i) Frame();  // layout, underline placement, caches
}

// A frame after one page change (none, a progress step, a new size) drawn by
// the page, or as its baseline: the same frame's recorded triangles replayed
// into the 2D batch.
void PageFrame(benchmark::State& state, void (*change)(), bool baseline) {
  if (!StartPage()) return state.SkipWithError("the page did not start");
  SteadyPage();
  if (baseline) {
    const std::vector<RecordedBatch> batches = RecordFrame(change);
    CountedLoop(state, [&] { Replay(batches); });
    state.counters["batches"] = double(batches.size());
    state.counters["triangles"] = double(Triangles(batches));
  } else {
    CountedLoop(state, [&] {
      if (change) change();
      Frame();
    });
  }
  if (Rml::ElementDocument* doc = ivn::page::uiDocument()) doc->GetContext()->SetDimensions({Width, Height});
}
BENCHMARK_CAPTURE(PageFrame, Unchanged, nullptr, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PageFrame, UnchangedBaseline, nullptr, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PageFrame, ProgressUpdate, NextProgress, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PageFrame, ProgressUpdateBaseline, NextProgress, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PageFrame, FullRelayout, NextSize, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PageFrame, FullRelayoutBaseline, NextSize, true)->Unit(benchmark::kMicrosecond);

// A start after a shutdown; the counters give the first start's font reads too.
void BM_PageRestart(benchmark::State& state) {
  if (!StartPage()) return state.SkipWithError("the page did not start");
  uint64_t read = 0;
  for (auto _ : state) {
    ivn::page::uiShut();
    const uint64_t before = BytesRead();
    if (!ivn::page::uiInit()) return state.SkipWithError("the page did not start again");
    read += BytesRead() - before;
  }
  const double fonts = double(FontBytesOnDisk());
  state.counters["font_MB_on_disk"] = fonts / 1e6;
  state.counters["first_start_MB_read"] = double(FirstStartBytes) / 1e6;
  state.counters["restart_MB_read"] = benchmark::Counter(double(read) / 1e6, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PageRestart)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- The setters, without a frame ---

void BM_SetTextUnchanged(benchmark::State& state) {
  if (!StartPage()) return state.SkipWithError("the page did not start");
  ivn::page::uiSetText("status", "Downloading file 3 of 9");
  for (auto _ : state) ivn::page::uiSetText("status", "Downloading file 3 of 9");
}
BENCHMARK(BM_SetTextUnchanged);

// Baseline: the lookup and comparison an unchanged text cannot avoid.
void BM_MapLookupBaseline(benchmark::State& state) {
  std::map<std::string, std::string> cache;
  for (const char* id : {"btn-play", "play-sub", "status", "dl-title", "dl-free", "dl-note", "dl-apply"})
    cache[id] = "Downloading file 3 of 9";
  const std::string id = "status", text = "Downloading file 3 of 9";
  for (auto _ : state) {
    auto it = cache.find(id);
    benchmark::DoNotOptimize(it != cache.end() && it->second == text);
  }
}
BENCHMARK(BM_MapLookupBaseline);

void BM_SetTextChanged(benchmark::State& state) {
  if (!StartPage()) return state.SkipWithError("the page did not start");
  int n = 0;
  for (auto _ : state) ivn::page::uiSetText("status", (++n & 1) ? "Downloading file 3 of 9" : "Downloading file 4 of 9");
}
BENCHMARK(BM_SetTextChanged);

void BM_NewsRebuild(benchmark::State& state) {
  if (!StartPage()) return state.SkipWithError("the page did not start");
  ivn::NewsContent content;
  for (int i = 0; i < 30; ++i)
    content.posts.push_back({"news", "2024-05-17T10:00:00Z", "Patch notes for season " + std::to_string(i), "",
                             "https://www.ironvale.invalid/news/" + std::to_string(i)});
  ivn::page::uiSetNews(content);
  for (auto _ : state) ivn::page::uiBuildNewsList();
  ivn::page::uiSetNews(ivn::NewsContent{});
}
BENCHMARK(BM_NewsRebuild);

}  // namespace
