// The launcher page's setters, headless (the page's frames wait for the
// renderer): an unchanged uiSetText (target: under 1 µs, beside a bare map
// lookup of the same id), a changed text, one progress update and a full
// rebuild of the news list. The page comes from the build's engine archive.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>

#include "engine/base/env.h"
#include "engine/base/str.h"
#include "engine/file/pak_set.h"
#include "launcher/i18n/i18n.h"
#include "launcher/ui/backend/render_interface_override.h"
#include "launcher/ui/page/launcher_page.h"
#include "rml/render_interface.h"

namespace {

class NullRender : public Rml::RenderInterface {
 public:
  Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex>, Rml::Span<const int>) override { return 0; }
  void RenderGeometry(Rml::CompiledGeometryHandle, Rml::Vector2f, Rml::TextureHandle) override {}
  void ReleaseGeometry(Rml::CompiledGeometryHandle) override {}
  Rml::TextureHandle LoadTexture(Rml::Vector2i&, const Rml::String&) override { return 0; }
  Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte>, Rml::Vector2i) override { return 0; }
  void ReleaseTexture(Rml::TextureHandle) override {}
  void EnableScissorRegion(bool) override {}
  void SetScissorRegion(Rml::Rectanglei) override {}
};

bool StartPage() {
  static const bool started = [] {
    static OV::ScopedEnv* const catalogs = new OV::ScopedEnv("IVN_I18N_DIR", IVN_PACKED_CATALOGS);  // for the run
    (void)catalogs;
    ivn::i18n::Load("en");
    OV::Paks.addRequired(OV::Str(IVN_ENGINE_PAK_FILE), nullptr, true);
    OV::RmlUiBackend::BindRenderInterfaceOverride(
        {[]() -> Rml::RenderInterface* { return new NullRender; }, [](Rml::RenderInterface* r) { delete r; }});
    return ivn::page::uiInit();
  }();
  return started;
}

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

void BM_ProgressUpdate(benchmark::State& state) {
  if (!StartPage()) return state.SkipWithError("the page did not start");
  int n = 0;
  for (auto _ : state) ivn::page::uiSetProgress(nullptr, float(++n % 300) / 300.f);
}
BENCHMARK(BM_ProgressUpdate);

void BM_NewsRebuild(benchmark::State& state) {
  if (!StartPage()) return state.SkipWithError("the page did not start");
  ivn::NewsContent content;
  for (int i = 0; i < 30; ++i)
    content.posts.push_back({"news", "2024-05-17T10:00:00Z", "Patch notes for season " + std::to_string(i), "",
                             "https://www.ironvale.invalid/news/" + std::to_string(i)});
  ivn::page::uiSetNews(content);
  for (auto _ : state) ivn::page::uiBuildNewsList();
}
BENCHMARK(BM_NewsRebuild);

}  // namespace
