// Layout and painting of a generated page of about 2,000 elements, the mix of
// the launcher's page: blocks, inline text, absolutely placed boxes and one
// scrolling list, measured with the fixed-advance font stand-in and drawn into
// a render interface that does nothing.
//   BM_FullLayoutAndPaint  everything laid out and its geometry built again
//   BM_UnchangedFrame      Update + Render with nothing changed; counts allocations
//   BM_OneTextChange       one text (in a box of fixed size) changed, then Update + Render
//   BM_PeakHeapPerElement  a document of 100,000 elements loaded, laid out and drawn;
//                          the peak of the heap in use over it, per element
// The targets: an unchanged frame at most 5% of the full one and allocating
// nothing; a frame after one text change at most 25% of the full one; at most
// 2 KB of heap per element.
#include "rml/rml.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

// Every allocation of the program (operator new goes through the engine
// allocator to malloc) is counted here, in front of the C library's own, with
// the bytes in use (as the C library rounds them) and their peak.
namespace {
std::atomic<long> allocations{0};
std::atomic<long> heap_in_use{0};
std::atomic<long> heap_peak{0};

void* Counted(void* p) {
  if (!p) return p;
  allocations.fetch_add(1, std::memory_order_relaxed);
  const long now = heap_in_use.fetch_add(long(malloc_usable_size(p)), std::memory_order_relaxed) +
                   long(malloc_usable_size(p));
  long peak = heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}
}  // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) { return Counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) { return Counted(__libc_calloc(count, size)); }
void free(void* p) {
  if (p) heap_in_use.fetch_sub(long(malloc_usable_size(p)), std::memory_order_relaxed);
  __libc_free(p);
}
void* realloc(void* p, size_t size) {
  if (p) heap_in_use.fetch_sub(long(malloc_usable_size(p)), std::memory_order_relaxed);
  return Counted(__libc_realloc(p, size));
}
void* aligned_alloc(size_t alignment, size_t size) { return Counted(__libc_memalign(alignment, size)); }
void* memalign(size_t alignment, size_t size) { return Counted(__libc_memalign(alignment, size)); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = Counted(__libc_memalign(alignment, size));
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}

namespace {

class NullRenderInterface : public Rml::RenderInterface {
public:
  Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex>, Rml::Span<const int>) override { return ++next_; }
  void RenderGeometry(Rml::CompiledGeometryHandle, Rml::Vector2f, Rml::TextureHandle) override {}
  void ReleaseGeometry(Rml::CompiledGeometryHandle) override {}
  Rml::TextureHandle LoadTexture(Rml::Vector2i& dimensions, const Rml::String&) override {
    dimensions = {64, 64};
    return ++next_;
  }
  Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte>, Rml::Vector2i) override { return ++next_; }
  void ReleaseTexture(Rml::TextureHandle) override {}
  void EnableScissorRegion(bool) override {}
  void SetScissorRegion(Rml::Rectanglei) override {}

private:
  uintptr_t next_ = 0;
};

Rml::String GeneratePage() {
  Rml::String rml = R"(<rml><head><style>
body { display: block; width: 100%; height: 100%; font-family: sans; font-size: 14px; color: #e8e2d0; }
div { display: block; }
#header { height: 60px; background-color: #171c24; padding: 10px; }
.link { display: inline-block; padding: 4px 8px; margin-right: 6px; background-color: #2a3344; }
#news { position: absolute; left: 20px; top: 90px; width: 560px; }
.post { margin-bottom: 6px; padding: 6px; background-color: #202630; border-bottom: 1px #4a5260; }
.post span { color: #c5a76a; }
.badge { position: absolute; right: 4px; top: 4px; width: 30px; height: 12px; background-color: #c5a76a; }
.row { position: relative; }
#list { position: absolute; right: 20px; top: 90px; width: 420px; height: 420px; overflow: auto; background-color: #101010; }
.item { height: 22px; padding: 2px 6px; }
#status { position: absolute; left: 20px; bottom: 40px; width: 600px; height: 20px; }
#bar { position: absolute; left: 20px; bottom: 20px; width: 600px; height: 8px; background-color: #333333; }
#fill { width: 40%; height: 8px; background-color: #c5a76a; }
</style></head><body><div id="header">)";
  for (int i = 0; i < 8; ++i) rml += "<div class=\"link\">Section " + std::to_string(i) + "</div>";
  rml += "</div><div id=\"news\">";
  for (int i = 0; i < 120; ++i)
    rml += "<div class=\"post row\"><div class=\"badge\"/>Post " + std::to_string(i) +
           " with a title long enough to wrap onto a second line <span>read more</span></div>";
  rml += "</div><div id=\"list\">";
  for (int i = 0; i < 690; ++i) rml += "<div class=\"item\">Item " + std::to_string(i) + " of the list</div>";
  rml += "</div><div id=\"status\">Checking files</div><div id=\"bar\"><div id=\"fill\"/></div></body></rml>";
  return rml;
}

int CountElements(Rml::Element* e) {
  int n = 1;
  for (int i = 0; i < e->GetNumChildren(); ++i) n += CountElements(e->GetChild(i));
  return n;
}

struct Page {
  NullRenderInterface render;
  Rml::Context* context = nullptr;
  Rml::ElementDocument* document = nullptr;

  Page() {
    Rml::SetRenderInterface(&render);
    Rml::Initialise();
    static const Rml::byte kFace[] = {0};
    Rml::LoadFontFace(Rml::Span<const Rml::byte>(kFace), "sans", Rml::Style::FontStyle::Normal);
    context = Rml::CreateContext("bench", {1280, 760});
    document = context->LoadDocumentFromMemory(GeneratePage());
    document->Show();
    Frame();
  }
  ~Page() { Rml::Shutdown(); }
  void Frame() {
    context->Update();
    context->Render();
  }
};

void BM_FullLayoutAndPaint(benchmark::State& state) {
  Page page;
  state.counters["elements"] = CountElements(page.document);
  int width = 1280;
  for (auto _ : state) {
    width = width == 1280 ? 1281 : 1280;  // a new size lays the whole document out
    page.context->SetDimensions({width, 760});
    page.document->DirtyGeometry(true);
    page.Frame();
  }
}
BENCHMARK(BM_FullLayoutAndPaint)->Unit(benchmark::kMicrosecond);

void BM_UnchangedFrame(benchmark::State& state) {
  Page page;
  page.Frame();
  long allocated = 0;
  for (auto _ : state) {
    const long before = allocations.load(std::memory_order_relaxed);
    page.Frame();
    allocated += allocations.load(std::memory_order_relaxed) - before;
  }
  state.counters["allocations_per_frame"] = double(allocated) / double(state.iterations());
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);

void BM_OneTextChange(benchmark::State& state) {
  Page page;
  auto* status = dynamic_cast<Rml::ElementText*>(page.document->GetElementById("status")->GetChild(0));
  int n = 0;
  for (auto _ : state) {
    status->SetText("Downloading file " + std::to_string(++n) + " of 2000");
    page.Frame();
  }
}
BENCHMARK(BM_OneTextChange)->Unit(benchmark::kMicrosecond);

// Rows of the page's kinds, each a block holding a styled span with its text
// and a text of its own: four elements a row (texts are elements too). The
// heap's peak over loading, styling, layout and drawing, less what was in use
// before, per element.
Rml::String GenerateLargePage(int rows) {
  Rml::String rml = R"(<rml><head><style>
body { display: block; width: 100%; font-family: sans; font-size: 14px; color: #e8e2d0; }
.row { display: block; padding: 2px 6px; margin-bottom: 1px; background-color: #202630; }
.row span { color: #c5a76a; margin-right: 4px; }
</style></head><body>)";
  rml.reserve(rml.size() + size_t(rows) * 64);
  for (int i = 0; i < rows; ++i) rml += "<div class=\"row\"><span>" + std::to_string(i) + "</span>row text</div>";
  return rml + "</body></rml>";
}

void BM_PeakHeapPerElement(benchmark::State& state) {
  NullRenderInterface render;
  Rml::SetRenderInterface(&render);
  Rml::Initialise();
  static const Rml::byte kFace[] = {0};
  Rml::LoadFontFace(Rml::Span<const Rml::byte>(kFace), "sans", Rml::Style::FontStyle::Normal);
  Rml::Context* context = Rml::CreateContext("bench", {1280, 760});
  const Rml::String rml = GenerateLargePage(int(state.range(0)) / 4);
  long peak = 0;
  int elements = 0;
  for (auto _ : state) {
    const long before = heap_in_use.load();
    heap_peak.store(before);
    Rml::ElementDocument* document = context->LoadDocumentFromMemory(rml);
    document->Show();
    context->Update();
    context->Render();
    peak = heap_peak.load() - before;
    state.PauseTiming();
    elements = CountElements(document);
    document->Close();
    context->Update();
    state.ResumeTiming();
  }
  Rml::Shutdown();
  state.counters["elements"] = elements;
  state.counters["peak_heap_per_element"] = double(peak) / double(elements);
}
BENCHMARK(BM_PeakHeapPerElement)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
