// GUI text: lineWidth over 10,000 lines of 60 characters in DejaVu Sans at 16
// pixels beside HarfBuzz shaping the same lines with the same face and size
// and summing the advances (lineWidth should be at least 5x faster); and
// drawText of a 2,000-glyph screen through the batcher, the GPU draw stubbed
// out, beside a memcpy of the same vertex bytes into the ring (within 2x; also
// the memcpy into the ring's front alone, for reference), with glyph runs
// eight floats a step (AVX2, where the processor has it) and four, each with
// pixelAlign 0 and with 1 (what every style the GUI uses has: the goal holds
// for it); the split array has grown before the timed frames. For reference
// too, the glyphs' ready quads copied into the ring unplaced, and placed
// along the pen unsnapped.
#include <benchmark/benchmark.h>
#include <hb-ft.h>
#include <hb.h>

#include <immintrin.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gui/font.h"
#include "engine/gui/text_style.h"
#include "engine/gui/text_walk.h"
#include "engine/render/display.h"
#include "engine/render/vtx_ind_batch.h"
#include "tests/support/freetype_font.h"

namespace {

constexpr const char* DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int Pixels = 16;
constexpr int Lines = 10000, LineLength = 60;

// Words of English text, cut into lines of exactly LineLength characters.
const std::vector<std::u16string>& TextLines() {
  static const std::vector<std::u16string> lines = [] {
    const char* words[] = {"the", "licenses", "for", "most", "software", "and", "other", "practical", "works",
                           "are", "designed", "to", "take", "away", "your", "freedom", "share", "change"};
    std::vector<std::u16string> out;
    std::u16string all;
    for (int i = 0; int(all.size()) < Lines * LineLength; i++) {
      for (const char* c = words[(i * 7) % 18]; *c; c++) all += char16_t(*c);
      all += u' ';
    }
    for (int i = 0; i < Lines; i++) out.push_back(all.substr(size_t(i) * LineLength, LineLength));
    return out;
  }();
  return lines;
}

OV::Font& DejaVuFont() {
  static std::unique_ptr<OV::Font> font = [] {
    std::u16string chars;
    for (char16_t c = 0x20; c < 0x7F; c++) chars += c;
    gui_bytes::FontRecipe recipe;
    ov_test::FreetypeFontRecipe(DejaVu, Pixels, chars, recipe);
    gui_bytes::Bytes bytes = gui_bytes::FontFile(6, recipe);
    auto f = std::make_unique<OV::Font>();
    OV::File file(bytes.data(), int(bytes.size()));
    f->load(file);
    return f;
  }();
  return *font;
}

OV::TextStyle Style() {
  OV::TextStyle s;
  s.font = &DejaVuFont();
  s.spacing = 1;
  s.space = 0;
  s.size = {float(Pixels), float(Pixels)};
  s.pixelAlign = 0;
  return s;
}

void LineWidth(benchmark::State& state) {
  const OV::TextStyle style = Style();
  const auto& lines = TextLines();
  for (auto _ : state) {
    float sum = 0;
    for (const std::u16string& l : lines) sum += style.lineWidth(l.c_str());
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Lines);
}

void HarfBuzzAdvances(benchmark::State& state) {
  hb_blob_t* blob = hb_blob_create_from_file(DejaVu);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_font_set_scale(font, Pixels * 64, Pixels * 64);
  hb_buffer_t* buf = hb_buffer_create();
  hb_feature_t no_kern;
  hb_feature_from_string("-kern", -1, &no_kern);
  const auto& lines = TextLines();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::u16string& l : lines) {
      hb_buffer_clear_contents(buf);
      hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(l.data()), int(l.size()), 0, int(l.size()));
      hb_buffer_guess_segment_properties(buf);
      hb_shape(font, buf, &no_kern, 1);
      unsigned n = 0;
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
      for (unsigned i = 0; i < n; i++) sum += pos[i].x_advance;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Lines);
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}

// --- Drawing ---

constexpr int ScreenLines = 40, ScreenColumns = 50;  // 2,000 glyphs, no spaces

std::u16string Screen() {
  std::u16string s;
  for (int l = 0; l < ScreenLines; l++) {
    for (int c = 0; c < ScreenColumns; c++) s += char16_t(u'a' + (l * 7 + c) % 26);
    if (l + 1 < ScreenLines) s += u'\n';
  }
  return s;
}

void NoDraw(const OV::ImmediateDraw&) {}

void DrawText(benchmark::State& state) {
  const bool wide = OV::WideGlyphRuns;
  if (state.range(0) == 4) OV::WideGlyphRuns = false;  // the four-wide runs of processors without AVX2
  OV::MetalCreate(OV::MetalCreateOptions());
  OV::InitVtxInd();
  OV::ImmediateDrawHook = NoDraw;
  OV::TextStyle style = Style();
  style.size = {0.02f, 0.04f};
  style.align = {1, -1};
  style.pixelAlign = uint8_t(state.range(1));
  // Screen pixels to snap to: the screen 1,000 pixels across.
  OV::D.screenRect = OV::Rect(-1, -1, 1, 1);
  OV::D.pixelSize = {0.002f, 0.002f}, OV::D.pixelsPerUnit = {500, 500};
  const std::u16string text = Screen();
  const OV::Rect screen(-1, -1, 1, 1);
  style.drawText(screen, text.c_str());  // grows the split array
  for (auto _ : state) {
    style.drawText(screen, text.c_str());
    // The frame's end gives the ring back (about 20 ns here): timed with the
    // frame, as pausing the clock would cost more than it leaves out.
    OV::MetalFlush();
  }
  state.SetItemsProcessed(state.iterations() * ScreenLines * ScreenColumns);
  OV::ShutVtxInd();
  OV::MetalShutdown();
  OV::WideGlyphRuns = wide;
}

// The split that drawText starts with, alone: the screen's line feeds.
void SplitScreen(benchmark::State& state) {
  OV::TextStyle style = Style();
  style.size = {0.02f, 0.04f};
  const std::u16string text = Screen();
  for (auto _ : state) benchmark::DoNotOptimize(OV::SplitText(style, nullptr, text.c_str(), nullptr, 0, false, 2.0f));
}
// The screen's vertex bytes copied into the batcher's ring: through the ring
// as drawText's frames go (each frame's after the last, from the front again
// at its end: a frame's bytes land where the batcher puts them), and into its
// front every time (bytes that stay in the nearer cache, which no frame of
// drawText finds).
void MemcpyVertices(benchmark::State& state, bool through_ring) {
  OV::MetalCreate(OV::MetalCreateOptions());
  OV::MetalBuffer* ring = OV::MetalNewBuffer(OV::RingBytes);
  auto* mapped = static_cast<uint8_t*>(OV::MetalBufferContents(ring));
  const size_t bytes = size_t(ScreenLines) * ScreenColumns * 4 * sizeof(OV::Vtx2DFont);
  const size_t capacity = size_t(65535) * sizeof(OV::Vtx2DFont);  // the ring's vertices of this type
  std::vector<uint8_t> vertices(bytes, 0x3C);
  size_t at = 0;
  for (auto _ : state) {
    if (at + bytes > capacity) at = 0;
    std::memcpy(mapped + at, vertices.data(), bytes);
    benchmark::ClobberMemory();
    if (through_ring) at += bytes;
  }
  state.SetItemsProcessed(state.iterations() * ScreenLines * ScreenColumns);
  OV::MetalReleaseBuffer(ring);
  OV::MetalShutdown();
}
void MemcpyVerticesThroughRing(benchmark::State& state) { MemcpyVertices(state, true); }
void MemcpyVerticesInPlace(benchmark::State& state) { MemcpyVertices(state, false); }

// For reference, the least a drawText of the screen does beyond that memcpy:
// each glyph's ready quad (the font's draw tables, found from its character)
// copied into the ring as drawText's frames go, neither placed nor snapped.
void CopyGlyphQuadsThroughRing(benchmark::State& state) {
  OV::MetalCreate(OV::MetalCreateOptions());
  OV::MetalBuffer* ring = OV::MetalNewBuffer(OV::RingBytes);
  auto* mapped = static_cast<uint8_t*>(OV::MetalBufferContents(ring));
  const size_t bytes = size_t(ScreenLines) * ScreenColumns * OV::Font::QuadBytes;
  const size_t capacity = size_t(65535) * sizeof(OV::Vtx2DFont);
  const OV::Font::DrawTables tables = DejaVuFont().drawTables(0.02f / Pixels, 0.04f / Pixels);
  const std::u16string text = Screen();
  size_t at = 0;
  for (auto _ : state) {
    if (at + bytes > capacity) at = 0;
    uint8_t* out = mapped + at;
    for (char16_t c : text) {
      const uint16_t g = tables.plainGlyph[c];
      if (g == OV::Font::NoGlyph) continue;  // the line feeds
      std::memcpy(out, tables.quads[g].rows, OV::Font::QuadBytes);
      out += OV::Font::QuadBytes;
    }
    benchmark::ClobberMemory();
    at += bytes;
  }
  state.SetItemsProcessed(state.iterations() * ScreenLines * ScreenColumns);
  OV::MetalReleaseBuffer(ring);
  OV::MetalShutdown();
}

// For reference too, the least drawText does with positions: each line's
// pen walked glyph by glyph (the style's advance-only spacing) and each
// glyph's quad put at the pen's left edge and the line's top in the same
// loop, into the ring as drawText's frames go; no pixel snapping, split,
// clip, page or per-line work.
inline void PlaceQuad(float* o, __m128 left, __m128 top, const OV::Font::Quad& q) {
  const __m128i corner = _mm_castps_si128(_mm_unpacklo_ps(left, top));  // left, top, 0, 0
  _mm_storeu_ps(o, _mm_add_ps(_mm_castsi128_ps(corner), _mm_load_ps(q.rows[0])));
  _mm_storeu_ps(o + 4, _mm_add_ps(_mm_castsi128_ps(_mm_slli_si128(corner, 4)), _mm_load_ps(q.rows[1])));
  _mm_storeu_ps(o + 8, _mm_add_ps(_mm_castsi128_ps(_mm_slli_si128(corner, 8)), _mm_load_ps(q.rows[2])));
  _mm_storeu_ps(o + 12, _mm_add_ps(_mm_castsi128_ps(_mm_slli_si128(corner, 12)), _mm_load_ps(q.rows[3])));
  _mm_storeu_ps(o + 16, _mm_add_ps(top, _mm_load_ps(q.rows[4])));
}

void PlaceGlyphQuadsThroughRing(benchmark::State& state) {
  OV::MetalCreate(OV::MetalCreateOptions());
  OV::MetalBuffer* ring = OV::MetalNewBuffer(OV::RingBytes);
  auto* mapped = static_cast<uint8_t*>(OV::MetalBufferContents(ring));
  const size_t bytes = size_t(ScreenLines) * ScreenColumns * OV::Font::QuadBytes;
  const size_t capacity = size_t(65535) * sizeof(OV::Vtx2DFont);
  const float px = 0.02f / Pixels;
  const OV::Font::DrawTables tables = DejaVuFont().drawTables(px, 0.04f / Pixels);
  const __m128 line_x = _mm_set_ss(-1), pad_left = _mm_set_ss(px * float(DejaVuFont().paddingLeft));
  const std::u16string text = Screen();
  size_t at = 0;
  for (auto _ : state) {
    if (at + bytes > capacity) at = 0;
    float* out = reinterpret_cast<float*>(mapped + at);
    const char16_t* p = text.c_str();
    for (int l = 0; l < ScreenLines; l++, p++) {  // past the line feed
      const __m128 top = _mm_set_ss(1 - 0.04f * float(l));
      __m128 x = _mm_setzero_ps();
      for (uint16_t g; (g = tables.plainGlyph[*p]) != OV::Font::NoGlyph; p++) {
        const OV::Font::Quad& q = tables.quads[g];
        const __m128 pen = x;
        x = _mm_add_ss(pen, _mm_load_ss(&q.advance));
        PlaceQuad(out, _mm_sub_ss(_mm_add_ss(line_x, pen), pad_left), top, q);
        out += 4 * 5;
      }
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    at += bytes;
  }
  state.SetItemsProcessed(state.iterations() * ScreenLines * ScreenColumns);
  OV::MetalReleaseBuffer(ring);
  OV::MetalShutdown();
}

}  // namespace

BENCHMARK(LineWidth)->Unit(benchmark::kMillisecond);
BENCHMARK(HarfBuzzAdvances)->Unit(benchmark::kMillisecond);
// Floats a step where the processor has them, and pixelAlign.
BENCHMARK(DrawText)->ArgsProduct({{8, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(SplitScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemcpyVerticesThroughRing)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemcpyVerticesInPlace)->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyGlyphQuadsThroughRing)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlaceGlyphQuadsThroughRing)->Unit(benchmark::kMicrosecond);
