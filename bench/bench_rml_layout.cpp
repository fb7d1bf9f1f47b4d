// Layout and painting of a generated page of about 2,000 elements, the mix of
// the launcher's page: blocks, inline text, absolutely placed boxes and one
// scrolling list, measured with the fixed-advance font stand-in and drawn into
// a render interface that does nothing.
//   BM_FullLayoutAndPaint  everything laid out and its geometry built again
//   BM_UnchangedFrame      Update + Render with nothing changed; counts allocations
//   BM_OneTextChange       one text (in a box of fixed size) changed, then Update + Render
// The targets: an unchanged frame at most 5% of the full one and allocating
// nothing; a frame after one text change at most 25% of the full one.
#include "rml/rml.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>

// Every allocation of the program (operator new goes through the engine
// allocator to malloc) is counted here, in front of the C library's own.
namespace {
std::atomic<long> allocations{0};
}  // namespace

extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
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

}  // namespace
