// Bitmap fonts: loading a version 6 FONT of two 1024 x 1024 pages beside
// Image::load of the same two pages alone, in the same run (the font's own
// work, the 128 KiB map and its fallback fill, should stay within 1.2x of the
// pages'), and the kerned advance per call.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/file/file.h"
#include "engine/gui/font.h"
#include "engine/image/image.h"
#include "tests/support/gui_bytes.h"

namespace {

using gui_bytes::Bytes;

constexpr int PageSize = 1024;

Bytes PageBody(uint8_t seed) {
  Bytes rg(size_t(PageSize) * PageSize * 2);
  for (size_t i = 0; i < rg.size(); i++) rg[i] = uint8_t(i * 31 + seed);
  return gui_bytes::ImgV2Body({PageSize, PageSize, 6 /* R8G8 */, rg});
}

// Latin, Greek and Cyrillic with a fallback and kerning gaps.
gui_bytes::FontRecipe Recipe() {
  gui_bytes::FontRecipe s;
  s.pages = {PageBody(1), PageBody(2)};
  for (char16_t c = 0x20; c < 0x500; c++) {
    gui_bytes::FontGlyph g;
    g.chr = c, g.width = uint8_t(8 + c % 9), g.height = 20, g.image = uint8_t(c & 1);
    for (int i = 0; i < 8; i++) g.leftGap[i] = uint8_t((c + i) % 7 ? (c + i) % 5 : 255), g.rightGap[i] = uint8_t((c * 3 + i) % 6);
    s.glyphs.push_back(g);
  }
  return s;
}

const Bytes& FontBytes() {
  static const Bytes b = gui_bytes::FontFile(6, Recipe());
  return b;
}

void BM_FontLoadV6(benchmark::State& state) {
  const Bytes& b = FontBytes();
  auto font = std::make_unique<OV::Font>();
  for (auto _ : state) {
    OV::File f(b.data(), int(b.size()));
    if (!font->load(f)) state.SkipWithError("font did not load");
  }
}
BENCHMARK(BM_FontLoadV6)->Unit(benchmark::kMicrosecond);

void BM_PagesLoadAlone(benchmark::State& state) {
  std::vector<Bytes> files;
  for (uint8_t seed : {1, 2}) {
    Bytes file = {'I', 'M', 'G', 0};
    Bytes body = PageBody(seed);
    file.insert(file.end(), body.begin(), body.end());
    files.push_back(std::move(file));
  }
  for (auto _ : state) {
    OV::Image pages[2];  // fresh each time, as the font's pages are
    for (int i = 0; i < 2; i++) {
      OV::File f(files[i].data(), int(files[i].size()));
      if (!pages[i].load(f)) state.SkipWithError("page did not load");
    }
  }
}
BENCHMARK(BM_PagesLoadAlone)->Unit(benchmark::kMicrosecond);

// The font's own share: the character map with its fallback fill.
void BM_CharMap(benchmark::State& state) {
  const Bytes& b = FontBytes();
  auto font = std::make_unique<OV::Font>();
  OV::File f(b.data(), int(b.size()));
  if (!font->load(f)) state.SkipWithError("font did not load");
  for (auto _ : state) {
    font->buildCharMap();
    benchmark::DoNotOptimize(font->charToGlyph[0x41]);
  }
}
BENCHMARK(BM_CharMap)->Unit(benchmark::kMicrosecond);

// 100,000 kerned advances over a run of Latin and Cyrillic text.
void BM_CharAdvanceMode2(benchmark::State& state) {
  const Bytes& b = FontBytes();
  auto font = std::make_unique<OV::Font>();
  OV::File f(b.data(), int(b.size()));
  if (!font->load(f)) state.SkipWithError("font did not load");
  const char16_t text[] = u"Kerning AVAWAY To, \u0416\u0443\u0440\u043d\u0430\u043b \u00A0?!";
  constexpr int n = int(std::size(text)) - 1;
  for (auto _ : state) {
    int sum = 0;
    for (int i = 0; i < 100000; i++) sum += font->charAdvance(text[i % n], text[(i + 1) % n], 2);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_CharAdvanceMode2)->Unit(benchmark::kMicrosecond);

}  // namespace
