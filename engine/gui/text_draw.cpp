// Drawing text: the split lines placed by the style's alignment (snapped to
// pixels), lines outside the clip skipped, then each line walked: glyph quads
// through the batcher with page switches, combining marks over their base,
// emoji and the fallback glyph, image items, inline panels behind their
// content, the selection and the caret. Font shader parameters change only
// when a line's colour or shadow does. Also DrawDescription, the tooltip box.
//
// Map: set-up and shader state | glyphs | one line | drawText | DrawDescription
#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <type_traits>

#include "engine/gui/emoji.h"
#include "engine/gui/panel.h"
#include "engine/gui/text_walk.h"
#include "engine/input/keyboard.h"
#include "engine/input/mouse.h"
#include "engine/math/srgb.h"
#include "engine/render/display.h"
#include "engine/render/main_shader.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_param.h"
#include "engine/render/vtx_ind_batch.h"

namespace OV {

bool WideGlyphRuns = __builtin_cpu_supports("avx2");

namespace {

// --- Set-up and shader state ---

// D.alignScreenXToPixel with the display's terms read once and without its
// calls: the nearest pixel column, halves away from zero as std::lround.
// The sum with the float just below a half, signed as v, truncates to
// lround(v): it reaches the next whole number exactly where v's fraction is
// a half or more. Exact below 2^30 pixels; beyond them, and for NaN, the
// display's own.
struct PixelSnapX {
  float half = D.halfX(), perUnit = D.pixelsPerUnit.x, pixel = D.pixelSize.x;
  __attribute__((always_inline)) float operator()(float x) const {
    const float v = (x + half) * perUnit;
    if (__builtin_expect(!(std::fabs(v) < 1073741824.0f), 0)) {
      D.alignScreenXToPixel(x);
      return x;
    }
    return pixel * float(int32_t(v + __builtin_copysignf(0.49999997f, v))) - half;
  }
};

// Plain vector types: made for the widest registers of the function they land in.
typedef float Floats8 __attribute__((vector_size(32)));
typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints8 __attribute__((vector_size(32)));
typedef int32_t Ints4 __attribute__((vector_size(16)));
// PixelSnapX of loose[0, n) into snapped, Lanes at a time: the same
// operations lane by lane, so the same results. The range is checked once
// for the lot: with an edge beyond it (or NaN) PixelSnapX takes them one by
// one. Both arrays hold whole steps, loose's lanes past n in range.
template <typename F, typename I>
__attribute__((always_inline)) inline void SnapLefts(const PixelSnapX& s, const float* loose, float* snapped, int n) {
  constexpr int Lanes = sizeof(F) / sizeof(float);
  I out{};  // lanes with an edge beyond the range: all ones
  for (int i = 0; i < n; i += Lanes) {
    F x;
    std::memcpy(&x, loose + i, sizeof(x));
    const F v = (x + s.half) * s.perUnit;
    const I bits = (I)v;
    out |= ~((F)(bits & 0x7FFFFFFF) < 1073741824.0f);
    const I below_half = (bits & int32_t(0x80000000u)) | 0x3EFFFFFF;  // 0.49999997, signed as v
    const F column = __builtin_convertvector(__builtin_convertvector(v + (F)below_half, I), F);
    const F left = s.pixel * column - s.half;
    std::memcpy(snapped + i, &left, sizeof(left));
  }
  Ints4 any;
  if constexpr (Lanes == 8) any = __builtin_shufflevector(out, out, 0, 1, 2, 3) | __builtin_shufflevector(out, out, 4, 5, 6, 7);
  else any = out;
  any |= __builtin_shufflevector(any, any, 2, 3, 0, 1);
  any |= __builtin_shufflevector(any, any, 1, 0, 3, 2);
  if (__builtin_expect(any[0] != 0, 0))
    for (int k = 0; k < n; k++) snapped[k] = s(loose[k]);
}

// The font shader state of one drawText call.
struct FontState {
  Shader* technique = nullptr;
  bool subPixel = false;
  BlendMode imageBlend = BLEND_ALPHA;  // of images between sub-pixel glyphs
  bool colorSet = false, shadowSet = false;
  Color color{0, 0, 0, 0};
  uint8_t shadow = 0;
  const Image* page = nullptr;
  // The glyph runs' tables of the font and pixel size used last.
  const Font* tablesFont = nullptr;
  float tablesPx = 0, tablesPy = 0;
  Font::DrawTables tables{};

  const Font::DrawTables& drawTables(const Font& f, float px, float py) {
    if (&f == tablesFont && px == tablesPx && py == tablesPy) return tables;
    tables = f.drawTables(px, py);
    tablesFont = &f, tablesPx = px, tablesPy = py;
    return tables;
  }

  // After other drawing (images, panels, the selection) the batch may be open
  // with another vertex type: it is ended before the glyph batch starts again.
  void useTechnique() {
    VI.end();
    VI.shader(technique);
    page = nullptr;  // an image drawn since took the batch's image slot
  }
  // Checked once a line; a change flushes the batch and sets the parameters.
  void setColor(const Color& c) {
    if (!colorSet || !(c == color)) changeColor(c);
  }
  void setShadow(uint8_t s) {
    if (!shadowSet || s != shadow) changeShadow(s);
  }
  __attribute__((noinline)) void changeColor(const Color& c) {
    VI.flush();
    colorSet = true, color = c;
    if (ShaderParam* p = MainShader.FontColor) p->set(c);
    ShaderParam* lum = MainShader.FontLum;
    if (subPixel) {
      if (lum) lum->set(Vec(std::min(c.r, uint8_t(128)) / 128.0f, std::min(c.g, uint8_t(128)) / 128.0f,
                           std::min(c.b, uint8_t(128)) / 128.0f));
      D.state.setBlendColor(c);
    } else if (lum) {
      lum->set(float(std::min(std::max({c.r, c.g, c.b}), uint8_t(128))) / 128.0f);
    }
  }
  __attribute__((noinline)) void changeShadow(uint8_t s) {
    VI.flush();
    shadowSet = true, shadow = s;
    if (ShaderParam* p = MainShader.FontShadow) p->set(float(s) / 255.0f);
  }
  void usePage(const Image* image) {
    if (image == page) return;
    VI.switchImage(image, MainShader.Img[0]);
    page = image;
  }
  void quad(const Rect& screen, const Rect& tex) {
    if (subPixel) VI.texQuad(screen, tex);
    else VI.fontQuad(screen, tex);
  }
};

// Draws the glyphs queued and leaves the batch to other 2D drawing, which
// picks its own technique.
void LeaveGlyphs() {
  VI.end();
  VI.shader(nullptr);
}

// An image over a box, outside the glyph batch; sub-pixel text draws it with
// ordinary alpha blending (fading an alpha layer's alpha) and returns to its
// own mode.
void DrawPlainImage(FontState& fs, const Image& image, const Color& tint, const Rect& box) {
  LeaveGlyphs();
  BlendMode saved = fs.subPixel ? D.state.swapBlend(fs.imageBlend) : BLEND_NONE;
  image.draw(tint, Color(0, 0, 0, 0), box);
  if (fs.subPixel) D.state.setBlend(saved);
  fs.useTechnique();
}

// --- One line ---

// fontQuad's four vertices for glyph quad q with its cell's left edge in
// left and the line's top in line_top (first lanes, zeros above).
static_assert(sizeof(Vtx2DFont) == 5 * sizeof(float), "position, texture coordinates, shade");
static_assert(Font::QuadBytes == 4 * sizeof(Vtx2DFont), "a glyph's four vertices");
inline void WriteGlyphQuad(Vtx2DFont* v, __m128 left, __m128 line_top, const Font::Quad& q) {
  const __m128i corner = _mm_castps_si128(_mm_unpacklo_ps(left, line_top));  // left, top, 0, 0
  float* o = reinterpret_cast<float*>(v);
  _mm_storeu_ps(o, _mm_add_ps(_mm_castsi128_ps(corner), _mm_load_ps(q.rows[0])));
  _mm_storeu_ps(o + 4, _mm_add_ps(_mm_castsi128_ps(_mm_slli_si128(corner, 4)), _mm_load_ps(q.rows[1])));
  _mm_storeu_ps(o + 8, _mm_add_ps(_mm_castsi128_ps(_mm_slli_si128(corner, 8)), _mm_load_ps(q.rows[2])));
  _mm_storeu_ps(o + 12, _mm_add_ps(_mm_castsi128_ps(_mm_slli_si128(corner, 12)), _mm_load_ps(q.rows[3])));
  _mm_storeu_ps(o + 16, _mm_add_ps(line_top, _mm_load_ps(q.rows[4])));
}

// The same eight lanes at a time, in plain vector types, so that the code is
// made for the wider registers where the caller is compiled for them
// (WideGlyphRuns): the left edge goes to its lanes by blends with the line's
// top in its lanes (0, t, 0, 0, 0, 0, t, 0 | 0, 0, 0, t, 0, 0, 0, 0 | t, 0, 0, 0).
// Made as the top times masks of ones and zeros (a zero lane may be -0, which
// every sum leaves as it is) and passed by value, so that they stay in
// registers: built lane by lane in memory they would be read back wider than
// written, which waits for every store before them (the ring's).
struct LineTops {
  Floats8 first, second;
  Floats4 last;
  __attribute__((always_inline)) explicit LineTops(float t) {
    const Floats8 top{t, t, t, t, t, t, t, t};
    first = top * Floats8{0, 1, 0, 0, 0, 0, 1, 0};
    second = top * Floats8{0, 0, 0, 1, 0, 0, 0, 0};
    last = __builtin_shufflevector(top, top, 0, 1, 2, 3) * Floats4{1, 0, 0, 0};
  }
};
struct NoLineTops {  // the four-wide runs take the line's top alone
  explicit NoLineTops(float) {}
};
inline void WriteGlyphQuad8(Vtx2DFont* v, float left, const LineTops& tops, const Font::Quad& q) {
  Floats8 rows01, rows23;
  Floats4 row4;
  std::memcpy(&rows01, q.rows[0], sizeof(rows01));
  std::memcpy(&rows23, q.rows[2], sizeof(rows23));
  std::memcpy(&row4, q.rows[4], sizeof(row4));
  const Floats8 l{left, left, left, left, left, left, left, left};
  const Floats8 first = __builtin_shufflevector(tops.first, l, 8, 1, 2, 3, 4, 13, 6, 7) + rows01;
  const Floats8 second = __builtin_shufflevector(tops.second, l, 0, 1, 10, 3, 4, 5, 6, 15) + rows23;
  const Floats4 last = tops.last + row4;
  float* o = reinterpret_cast<float*>(v);
  std::memcpy(o, &first, sizeof(first));
  std::memcpy(o + 8, &second, sizeof(second));
  std::memcpy(o + 16, &last, sizeof(last));
}

struct LineDrawer {
  const TextStyle& style;
  FontState& fs;
  TextWalk w;
  float top = 0;  // the line's top
  int end = 0;    // offset after the line's last character; -1 to the end
  // Edit marks found on the line.
  int lo = -1, hi = -1, cursor = -1;
  float xLo = NAN, xHi = NAN, xCursor = NAN, cursorWidth = 0;
  float panelEnd = 0;

  LineDrawer(const TextStyle& s, FontState& f, const TextWalk& start) : style(s), fs(f), w(start) {}

  float lineX = 0;  // the line's start on the screen

  bool inLine(int offset) const { return end < 0 || offset < end; }

  void snapX(float& x) const {
    if (style.pixelAlign) D.alignScreenXToPixel(x);
  }

  // The top edge is the line's top plus the glyph's term, the bottom edge
  // the top plus the term less the glyph's height (as Font::drawTables).
  Rect glyphRect(const Font& f, const Font::Glyph& g, float left) const {
    const float ty = w.py * (float(f.paddingTop) - float(g.offsetY)), tb = ty - w.py * float(g.heightPadded);
    return Rect(left, top + tb, left + w.px * float(g.widthPadded), top + ty);
  }

  // The glyph's quad with its left edge at left (already padded and snapped).
  void drawGlyph(const Font& f, const Font::Glyph& g, float left) {
    fs.usePage(&f.images[g.image]);
    fs.quad(glyphRect(f, g, left), g.texRect);
  }

  // Marks after a base glyph whose quad starts at baseLeft.
  void drawMarks(const Font& f, const Font::Glyph* base, float baseLeft) {
    float raise = 0;
    bool stacked = false;
    while (IsMark(w.unit()) && inLine(w.offset)) {
      char16_t m = w.unit();
      w.stepUnit();
      const Font::Glyph* g = (CharFlags(m) & CF_COMBINING) ? f.glyph(m) : nullptr;
      if (!g || !base) continue;
      bool stacks = CharFlags(m) & CF_COMBINING_ABOVE;
      if (stacks && !stacked) raise += w.py * float(f.paddingBottom), stacked = true;
      float left = baseLeft + w.px * float(base->width) * 0.5f - w.px * float(g->width) * 0.5f;
      Rect r = glyphRect(f, *g, left);
      r.min.y += raise, r.max.y += raise;
      fs.usePage(&f.images[g->image]);
      fs.quad(r, g->texRect);
      if (stacks) raise += w.py * float(g->heightPadded);
    }
  }

  void noteEdit(int offset, float x) {
    if (offset == lo) xLo = x;
    if (offset == hi) xHi = x;
    if (offset == cursor) xCursor = x;
  }

  // The left edge of glyph g's quad for a character starting at x.
  float glyphLeft(const Font& f, const Font::Glyph& g, float x) const {
    float left = x - w.px * float(f.paddingLeft);
    if (w.spacing == 0) left += 0.5f * w.step - 0.5f * w.px * float(g.width);
    snapX(left);
    return left;
  }

  void drawChar(char16_t c, int offset) {
    const Font& f = *w.font;
    const float x = lineX + w.takeChar(c);
    const float advance = w.spacing == 0 ? w.step : w.px * float(f.charWidth(c));
    noteEdit(offset, x);
    if (offset == cursor) cursorWidth = advance;
    if (c == u' ') return;
    if (const Font::Glyph* g = f.glyph(c)) {
      float left = glyphLeft(f, *g, x);
      drawGlyph(f, *g, left);
      drawMarks(f, g, left);
      return;
    }
    drawMissing(c, x, advance);
  }

  // Characters of the run being read that need no more than their glyph (or,
  // for a space, their advance): no line feed, surrogate or missing glyph, and
  // no edit mark on the line. Most of every frame's text goes this way,
  // without the general step's token and state checks; the walker's copy
  // stays in registers through the loop. Glyphs of normal fonts are written
  // straight into the batcher's vertex memory first (drawQuickUnits); what
  // that stops at goes on here.
  __attribute__((always_inline)) void drawPlainRun() {
    if (!fs.subPixel) {
      if (w.t16) drawQuick(w, w.t16);
      else drawQuick(w, w.t8);
      // Where the line, the text or the run ends the plain loop has nothing to do.
      const char16_t c = w.unit();
      if (!c || c == u'\n' || !inLine(w.offset)) return;
    }
    drawPlainRest();
  }
  __attribute__((noinline)) void drawPlainRest() {
    TextWalk run = w;
    if (run.t16) drawPlainUnits(run, run.t16);
    else drawPlainUnits(run, run.t8);
    w = run;
  }

  template <typename Unit>
  __attribute__((always_inline)) void drawQuick(TextWalk& run, const Unit*& text) {
    const bool snap = style.pixelAlign;
    // Mode 1 without a step (3): at a positive pixel size no sum with a zero
    // step changes the pen, so it is left out.
    const bool stepless = run.step == 0 && run.px > 0;
    if (run.spacing == 0) snap ? drawQuickIn<0, true>(run, text) : drawQuickIn<0, false>(run, text);
    else if (run.spacing == 1 && stepless) snap ? drawQuickIn<3, true>(run, text) : drawQuickIn<3, false>(run, text);
    else if (run.spacing == 1) snap ? drawQuickIn<1, true>(run, text) : drawQuickIn<1, false>(run, text);
    else snap ? drawQuickIn<2, true>(run, text) : drawQuickIn<2, false>(run, text);
  }
  template <int Spacing, bool Snap, typename Unit>
  __attribute__((always_inline)) void drawQuickIn(TextWalk& run, const Unit*& text) {
    if (WideGlyphRuns) drawQuickWide<Spacing, Snap>(run, text);
    else drawQuickNarrow<Spacing, Snap>(run, text);
  }
  template <int Spacing, bool Snap, typename Unit>
  __attribute__((noinline, target("avx2"))) void drawQuickWide(TextWalk& run, const Unit*& text) {
    drawQuickUnits<Spacing, Snap, true>(run, text);
  }
  template <int Spacing, bool Snap, typename Unit>
  __attribute__((noinline)) void drawQuickNarrow(TextWalk& run, const Unit*& text) {
    drawQuickUnits<Spacing, Snap, false>(run, text);
  }

  // The index of the glyph page bound now among the font's, -1 if none is.
  static int BoundPage(const Font& f, const Image* page) {
    if (f.images.elms() && page == &f.images[0]) return 0;
    for (int i = 1; i < f.images.elms(); i++)
      if (page == &f.images[i]) return i;
    return -1;
  }

  // The plain loop of drawPlainUnits for fonts drawn with fontQuad, each
  // glyph's ready quad (Font::drawTables) put in place with four- or
  // eight-wide adds, into room taken from the batcher once for many glyphs.
  // Spacing mode and snapping are fixed per loop and spaces take no branch.
  // It places and batches exactly as that loop does, and stops where that
  // loop has more to do: a line feed, a surrogate, a character without a
  // glyph, a page with partial texture coordinates, a ring that gives no
  // room. Page switches and marks over a glyph it does itself. Spacing 3 is
  // mode 1 without a step.
  template <int Spacing, bool Snap, bool Wide, typename Unit>
  __attribute__((always_inline)) inline void drawQuickUnits(TextWalk& run, const Unit*& text) {
    const Font& f = *run.font;
    const Font::DrawTables& tables = fs.drawTables(f, run.px, run.py);
    // A line at an infinite or NaN top goes the general way: the top's masks
    // would make its texture lanes NaN.
    if (!tables.quads || !std::isfinite(top)) return;
    const Font::Quad* const quads = tables.quads;
    const uint8_t* const image = tables.image;
    const uint16_t* const plain_glyph = tables.plainGlyph;
    int page = BoundPage(f, fs.page);
    if (page >= 0 && f.images[page].partial) return;
    // The terms of drawPlainUnits' placement, each in the first lane of a
    // vector with zeros above, as the pen and the left edge are kept.
    const float px = run.px;
    const __m128 step = _mm_set_ss(run.step), line_x = _mm_set_ss(lineX), line_top = _mm_set_ss(top);
    const __m128 pad_left = _mm_set_ss(px * float(f.paddingLeft)), half_step = _mm_set_ss(0.5f * run.step);
    const std::conditional_t<Wide, LineTops, NoLineTops> tops(top);
    const PixelSnapX snap_x;
    const Unit* const entry = text;
    const Unit* p = text;
    const Unit* const stop = end < 0 ? nullptr : p + std::max(end - run.offset, 0);  // the line's end
    if (p == stop) return;
    // The pen (TextWalk::takeChar): at, where the character taken last
    // starts; x, where the next one starts (mode 1: after the last one's
    // advance; mode 2 steps from prev, the last character, to the next,
    // which the other modes find at the end, before p or under marks).
    char16_t prev = 0, base = 0;
    const Unit* after_marks = nullptr;
    __m128 at = _mm_set_ss(run.x), x = at;
    if constexpr (Spacing == 1 || Spacing == 3) x = _mm_set_ss(run.penBefore(0));  // the pending character's width or an owed step
    enum Stop : uint8_t { ROOM, PAGE, MARK, DONE } why = DONE;
    int next_page = 0;
    // The left edge of the quad of the glyph whose character starts at `at`,
    // before snapping and snapped.
    auto loose_left = [&](const Font::Quad& q) __attribute__((always_inline)) {
      __m128 left = _mm_sub_ss(_mm_add_ss(line_x, at), pad_left);
      if constexpr (Spacing == 0) left = _mm_add_ss(left, _mm_sub_ss(half_step, _mm_load_ss(&q.half)));
      return left;
    };
    auto glyph_left = [&](const Font::Quad& q) __attribute__((always_inline)) {
      const float left = _mm_cvtss_f32(loose_left(q));
      return Snap ? snap_x(left) : left;
    };
    // The run goes a chunk of characters at a time. Snapped, the pen walks
    // them first (the only chain from glyph to glyph), noting each drawn
    // glyph's quad and loose left edge; the edges are then snapped together
    // and the quads written one after another, spaces left out. Unsnapped,
    // each quad is written as its glyph is walked.
    constexpr int Chunk = 64;
    alignas(32) float lefts[Chunk + 8], snapped[Chunk + 8];
    const Font::Quad* drawn[Chunk];
    for (;;) {
      int32_t fit;
      Vtx2DFont* const start = VI.fontQuadRoom(fit);
      if (!start) break;
      Vtx2DFont* out = start;
      // No character takes more than one quad.
      const Unit* const limit = stop && stop - p <= fit ? stop : p + fit;
      why = ROOM;
      // The character at at_unit noted as the chunk's entry n (a space as
      // none); false where the run stops (why says why).
      auto take = [&](const Unit* at_unit, intptr_t& n, auto only_page) __attribute__((always_inline)) {
          const char16_t c = char16_t(std::make_unsigned_t<Unit>(*at_unit));
          const unsigned g = plain_glyph[c];
          if (g == Font::NoGlyph) {
            // Marks sit on the glyph just drawn; after a space, or first, they wait for the general walk.
            why = IsMark(c) && at_unit != entry && at_unit[-1] != u' ' ? MARK : DONE;
            return false;
          }
          // With the font's only page bound no glyph can need another.
          if constexpr (!decltype(only_page)::value) {
            if (__builtin_expect(image[g] != page, 0) && c != u' ') {
              why = PAGE, next_page = image[g];
              return false;
            }
          }
          const Font::Quad& q = quads[g];
          if constexpr (Spacing == 0) {
            at = x;
            x = _mm_add_ss(x, step);
          } else if constexpr (Spacing == 1) {
            at = x;
            x = _mm_add_ss(_mm_add_ss(at, step), _mm_load_ss(&q.advance));
          } else if constexpr (Spacing == 3) {
            at = x;
            x = _mm_add_ss(at, _mm_load_ss(&q.advance));
          } else if (at_unit == entry) {
            at = _mm_set_ss(run.penBefore(c));
          } else {
            at = _mm_add_ss(_mm_add_ss(at, step), _mm_set_ss(px * float(f.charAdvance(prev, c, run.spacing))));
          }
          if constexpr (Spacing == 2) prev = c;
          if constexpr (Snap) {
            _mm_store_ss(lefts + n, loose_left(q));
            drawn[n] = &q;
          } else if constexpr (Wide) {  // nothing to wait for: the quad is written now
            WriteGlyphQuad8(out + 4 * n, _mm_cvtss_f32(loose_left(q)), tops, q);
          } else {
            WriteGlyphQuad(out + 4 * n, loose_left(q), line_top, q);
          }
          n += c != u' ';  // only the space's entry has no bytes: it is written over
          return true;
      };
      auto glyphs = [&](auto only_page) __attribute__((always_inline)) {
        while (p != limit) {
          const Unit* const chunk_end = limit - p > Chunk ? p + Chunk : limit;
          intptr_t n = 0;
          bool more = true;
          for (; p != chunk_end; p++)
            if (!take(p, n, only_page)) {
              more = false;
              break;
            }
          if constexpr (Snap) {
            std::memset(lefts + n, 0, 8 * sizeof(float));  // the last step's unused lanes
            if constexpr (Wide) SnapLefts<Floats8, Ints8>(snap_x, lefts, snapped, int(n));
            else SnapLefts<Floats4, Ints4>(snap_x, lefts, snapped, int(n));
            auto write = [&](intptr_t k) __attribute__((always_inline)) {
              if constexpr (Wide) WriteGlyphQuad8(out + 4 * k, snapped[k], tops, *drawn[k]);
              else WriteGlyphQuad(out + 4 * k, _mm_load_ss(snapped + k), line_top, *drawn[k]);
            };
            intptr_t k = 0;
            for (; k + 2 <= n; k += 2) write(k), write(k + 1);
            if (k < n) write(k);
          }
          out += 4 * n;
          if (!more) return;
        }
      };
      if (page == 0 && f.images.elms() == 1) glyphs(std::true_type());
      else glyphs(std::false_type());
      VI.claimQuadsTo(out);
      if (why == ROOM) {
        if (p == stop) break;
        continue;
      }
      if (why == DONE) break;
      if (why == PAGE) {
        fs.usePage(&f.images[next_page]);
        page = next_page;
        if (f.images[page].partial) break;
        continue;
      }
      // Marks, through the batcher's own calls.
      run.offset += int(p - text);
      text = p;
      w = run;
      base = char16_t(std::make_unsigned_t<Unit>(p[-1]));
      drawMarks(f, &f.glyphs[f.charToGlyph[base]], glyph_left(quads[plain_glyph[base]]));
      run = w;
      p = after_marks = text;
      page = BoundPage(f, fs.page);
      if (p == stop) break;
    }
    run.offset += int(p - text);
    text = p;
    if (p == entry) return;
    if constexpr (Spacing != 2) prev = p == after_marks ? base : char16_t(std::make_unsigned_t<Unit>(p[-1]));
    run.x = _mm_cvtss_f32(Spacing == 0 ? x : at);
    run.prevBase = prev;
    if constexpr (Spacing != 0) {
      run.pending = prev;
      run.stepOwed = false;
    }
  }

  // The loop of drawPlainRun over the run's units from text, which it moves
  // on (with run's offset) past what it draws.
  template <typename Unit>
  void drawPlainUnits(TextWalk& run, const Unit*& text) {
    const Font& f = *run.font;
    // The placement of glyphLeft and glyphRect, its terms held in locals
    // (the vertex stores could otherwise alias them).
    const float px = run.px, py = run.py, line_x = lineX, line_top = top;
    const float pad_left = px * float(f.paddingLeft), pad_top = float(f.paddingTop);
    const bool constant = run.spacing == 0;  // glyphs centred in the step
    const float half_step = 0.5f * run.step;
    const bool snap = style.pixelAlign;
    const PixelSnapX snap_x;
    const Unit* p = text;
    const Unit* stop = end < 0 ? nullptr : p + std::max(end - run.offset, 0);  // the line's end
    auto sync = [&] {
      run.offset += int(p - text);
      text = p;
    };
    for (; p != stop; p++) {
      const char16_t c = char16_t(std::make_unsigned_t<Unit>(*p));
      if (!c || c == u'\n' || (CharFlags(c) & (MarkFlags | CF_HIGH_SURROGATE))) break;
      const Font::Glyph* g = f.glyph(c);
      if (!g && c != u' ') break;
      const float x = line_x + run.takeChar(c);
      if (c == u' ') continue;
      float left = x - pad_left;
      if (constant) left += half_step - 0.5f * px * float(g->width);
      if (snap) left = snap_x(left);
      const float ty = py * (pad_top - float(g->offsetY)), tb = ty - py * float(g->heightPadded);
      const Rect quad(left, line_top + tb, left + px * float(g->widthPadded), line_top + ty);
      fs.usePage(&f.images[g->image]);
      fs.quad(quad, g->texRect);
      if (!IsMark(char16_t(std::make_unsigned_t<Unit>(p[1])))) continue;
      p++;
      sync();
      w = run;
      drawMarks(f, g, left);
      run = w;
      p = text - 1;  // the loop steps on to what follows the marks
    }
    sync();
  }

  // A character without a glyph: its emoji (a high surrogate joined with the
  // low one that follows in the same run), else the fallback glyph.
  void drawMissing(char16_t c, float x, float advance) {
    const Font& f = *w.font;
    char16_t second = 0;
    if ((CharFlags(c) & CF_HIGH_SURROGATE) && (CharFlags(w.unit()) & CF_LOW_SURROGATE) && inLine(w.offset)) {
      second = w.unit();
      w.stepUnit();
    }
    if (Image* emoji = EmojiImage(MakeEmojiKey(c, second))) {
      float wdt = style.size.x;
      float left = w.spacing == 0 ? x + 0.5f * (w.step - wdt) : x;
      DrawPlainImage(fs, *emoji, style.imageColor, Rect(left, top - style.size.y, left + wdt, top));
    } else if (const Font::Glyph* g = f.glyph(1)) {
      float left = x + 0.5f * (advance - w.px * float(g->width)) - w.px * float(f.paddingLeft);
      snapX(left);
      drawGlyph(f, *g, left);
    }
    drawMarks(f, nullptr, 0);  // marks after a missing character have nothing to sit on
  }

  void drawImage(const TextItem& item, int offset) {
    const Image& image = *item.image();
    float cell = w.imageWidth(&image);
    float shown = style.size.y * float(image.w()) / float(image.h());
    w.addImage(&image);
    // The image's cell ends where the pen now stands (less the step that follows it).
    float x = lineX + w.x - cell;
    if (w.spacing == 0) x += 0.5f * (cell - shown);
    noteEdit(offset, x);
    Rect box(x, top - style.size.y, x + shown, top);
    if (item.glyphImage && !fs.subPixel) {
      fs.usePage(&image);
      fs.quad(box, Rect(0, 0, 1, 1));
      return;
    }
    DrawPlainImage(fs, image, style.imageColor, box);
  }

  // The width of the panel's content from here: a walk to the next panel
  // item or the line's end.
  float panelContent() const {
    TextWalk probe = w;
    float start = probe.x;
    char16_t c;
    const TextItem* item;
    for (;;) {
      if (!inLine(probe.offset) && probe.unit()) break;
      TextWalk::Token t = probe.next(c, item);
      if (t == TextWalk::END) break;
      if (t == TextWalk::CHAR) {
        if (!IsMark(c)) probe.addChar(c);
        continue;
      }
      if (probe.applyState(*item)) continue;
      if (item->kind == TEXT_ITEM_PANEL) break;
      if (item->kind == TEXT_ITEM_IMAGE && item->image) probe.addImage(item->image());
    }
    probe.finishPending();
    return probe.x - start;
  }

  void closePanel() {
    if (!w.panel) return;
    w.finishPending();
    w.x = panelEnd;
    w.stepOwed = w.spacing != 0;
    w.panel = nullptr;
  }

  void openPanel(const PanelImage* p) {
    closePanel();
    if (!p) return;
    w.panelItem(p);  // the pen moves past the left border
    float content = panelContent();
    float width = w.panelWidth(*p, content);
    panelEnd = w.panelX + width;
    LeaveGlyphs();
    p->draw(Rect(lineX + w.panelX, top - style.size.y, lineX + panelEnd, top));
    fs.useTechnique();
    float inner = w.panelLeft(*p) + content + p->settings.middleRightWidth;
    if (width > inner) w.x = w.panelX + 0.5f * (width - content);
  }

  // Walks the line from its split to its end. A line its plain run draws to
  // the end ends there; the token walk takes the rest.
  void draw() {
    const bool plain = lo < 0 && cursor < 0;  // no edit mark to note
    if (plain && w.unit() && inLine(w.offset)) {
      drawPlainRun();
      if (!inLine(w.offset) && w.unit()) {
        closePanel();
        return;
      }
    }
    drawTokens(plain);
  }

  __attribute__((noinline)) void drawTokens(bool plain) {
    char16_t c;
    const TextItem* item;
    TextWalk before;  // the state before a step into the next item
    for (;;) {
      if (!inLine(w.offset) && w.unit()) break;
      if (plain && w.unit()) {
        drawPlainRun();
        if (!w.unit() || !inLine(w.offset)) continue;
      }
      int offset = w.offset;
      // Only a step into the next item can come back out of the line.
      if (!w.unit()) before = w;
      TextWalk::Token t = w.next(c, item);
      if (t == TextWalk::END) break;
      if (t == TextWalk::CHAR) {
        if (!inLine(offset)) {
          w = before;
          break;
        }
        if (c == u'\n') break;  // belongs to neither line
        if (IsMark(c)) continue;  // a mark with no base on this line
        drawChar(c, offset);
        continue;
      }
      if (item->kind == TEXT_ITEM_COLOR || item->kind == TEXT_ITEM_COLOR_RESET) {
        w.applyState(*item);
        fs.setColor(w.color);
        continue;
      }
      if (item->kind == TEXT_ITEM_SHADOW || item->kind == TEXT_ITEM_SHADOW_RESET) {
        w.applyState(*item);
        fs.setShadow(w.shadow);
        continue;
      }
      if (w.applyState(*item)) continue;  // fonts
      if (item->kind == TEXT_ITEM_PANEL) {
        openPanel(item->panel());
        continue;
      }
      if (item->kind == TEXT_ITEM_IMAGE && item->image) {
        if (!inLine(offset)) {
          w = before;
          break;
        }
        drawImage(*item, offset);
      }
    }
    closePanel();
  }
};

bool HasContent(const char16_t* text, const TextItem* items, int count) {
  if (text && text[0]) return true;
  for (int i = 0; items && i < count; i++)
    if (items[i].hasContent()) return true;
  return false;
}

bool CaretVisible() {
  bool active = !D.app.active || D.app.active();
  return active && !Keyboard.caret_hidden;
}

// The selection band and the caret of an edit on one line.
void DrawEdit(const TextStyle& s, const LineDrawer& d, float line_start, float line_end, bool cursor_here) {
  const TextEdit* e = s.edit;
  float L = s.lineSpacing * s.size.y;
  float mid = d.top - 0.5f * s.size.y;
  if (e->cursor >= 0 && e->selection >= 0 && e->cursor != e->selection) {
    float a = std::isnan(d.xLo) ? line_start : d.xLo;
    float b = std::isnan(d.xHi) ? line_end : d.xHi;
    if (a < b) {
      LeaveGlyphs();
      Rect(a, mid - 0.5f * L, b, mid + 0.5f * L).draw(s.selectionColor, true);
    }
  }
  if (!cursor_here || !CaretVisible()) return;
  float x = std::isnan(d.xCursor) ? line_end : d.xCursor;
  float sy = s.size.y;
  Rect caret(x - sy / 22, d.top - sy, x + sy / 22, d.top);
  if (e->overwrite && e->selection < 0) {
    float w = std::isnan(d.xCursor) ? 0.5f * sy : (s.spacing == 0 ? s.space * s.size.x : d.cursorWidth);
    float grow = std::max(0.0f, 0.2f * sy - w) * 0.5f;
    caret = Rect(x - grow, d.top - sy, x + w + grow, d.top);
  }
  LeaveGlyphs();
  BlendMode saved = D.state.swapBlend(BLEND_SCREEN);
  caret.draw(Color(255, 255, 255, 255), true);
  D.state.setBlend(saved);
}

}  // namespace

// --- drawText ---

void TextStyle::drawText(const Rect& rect, const char16_t* text, const TextItem* items, int count, bool wrap,
                         float width) const {
  Font* f = usedFont();
  if (!f) return;
  if (!text) text = u"";
  bool edit_marks = edit && (edit->cursor >= 0 || edit->selection >= 0);
  if (!HasContent(text, items, count) && !edit_marks) return;
  int lines = SplitText(*this, nullptr, text, items, count, wrap, width < 0 ? rect.max.x - rect.min.x : width);
  if (lines <= 0) return;

  // Placement.
  const float L = lineSpacing * size.y;
  Vec2 c(rect.min.x, rect.min.y + float(lines - 1) * L);
  Vec2 anchor(c.x + (rect.max.x - c.x) * (0.5f - 0.5f * align.x), c.y + (rect.max.y - c.y) * (0.5f - 0.5f * align.y));
  if (pixelAlign) D.alignScreenToPixel(anchor);
  const Rect clip = D.state.clipOn ? D.state.clipRect : D.screenRect;

  // Set-up: into an alpha layer the blend modes fade its alpha; depth-tested
  // text keeps the depth test on through the batches it starts.
  FontState fs;
  fs.subPixel = f->subPixel != 0;
  const bool layer = D.state.alphaLayer != nullptr, depth = Renderer.depth2D;
  fs.technique = MainShader.fontTechnique(fs.subPixel, depth);
  fs.imageBlend = layer ? BLEND_ALPHA_FADE_A : BLEND_ALPHA;
  if (ShaderParam* p = MainShader.FontShade) p->set(ByteToFloatTable[shade]);
  BlendMode saved = BLEND_NONE;
  if (fs.subPixel) saved = D.state.swapBlend(layer ? BLEND_FACTOR_COVER_FADE_A : BLEND_FACTOR_COVER);
  else if (layer) D.state.setBlend(BLEND_ALPHA_FADE_A);
  if (depth) {
    D.state.depthLock(true);
    D.state.depthWrite(false);
  }
  fs.useTechnique();

  int lo = -1, hi = -1;
  if (edit && edit->cursor >= 0 && edit->selection >= 0)
    lo = std::min(edit->cursor, edit->selection), hi = std::max(edit->cursor, edit->selection);
  TextWalk start;  // the walker as every line starts it, before its split
  start.begin(*this, nullptr, text, items, count);
  const Memc<TextSplit>& splits = TextSplits();
  const PixelSnapX snap_line;
  for (int i = 0; i < lines; i++) {
    const TextSplit& split = splits[i];
    LineDrawer d(*this, fs, start);
    d.w.startAt(split);
    d.top = anchor.y - float(i) * L + (0.5f * align.y + 0.5f) * size.y;
    float pad_top = d.w.py * float(split.font->paddingTop), pad_bottom = d.w.py * float(split.font->paddingBottom);
    if (d.top + pad_top < clip.min.y || d.top - size.y - pad_bottom > clip.max.y) continue;
    d.lineX = anchor.x;
    // The line's width is needed only when it does not start at the anchor.
    if (align.x != 1)
      d.lineX += (0.5f * align.x - 0.5f) * MeasureLine(d.w, split.length < 0 ? -1 : split.offset + split.length);
    if (pixelAlign) d.lineX = snap_line(d.lineX);
    d.end = split.length < 0 ? -1 : split.offset + split.length;
    d.lo = lo, d.hi = hi, d.cursor = edit ? edit->cursor : -1;
    fs.setColor(split.color);
    fs.setShadow(split.shadow);
    d.draw();
    if (!edit) continue;
    float line_end = d.lineX + d.w.end();
    int next_start = i + 1 < lines ? splits[i + 1].offset : -1;
    bool meets = lo < (d.end < 0 ? INT32_MAX : d.end) && hi > split.offset;
    bool cursor_here = edit->cursor >= split.offset &&
                       (d.end < 0 ? true : edit->cursor < d.end || (edit->cursor == d.end && next_start != d.end));
    if (meets || cursor_here) DrawEdit(*this, d, d.lineX, line_end, cursor_here);
    fs.useTechnique();
  }
  LeaveGlyphs();
  if (depth) {
    D.state.depthUnlock();
    D.state.depth(false);
    D.state.depthWrite(true);
  }
  if (fs.subPixel) D.state.setBlend(saved);
}

// --- DrawDescription ---

void DrawDescription(const Panel* panel, const Color& color, const TextStyle& style, const Vec2& pos,
                     const char16_t* text, const TextItem* items, int count, bool below_cursor, float padding) {
  const Rect screen = D.screenRect;
  float wrap = (screen.max.x - screen.min.x) - 2 * padding;
  float widest = 0;
  int lines = SplitText(style, nullptr, text ? text : u"", items, count, true, wrap, &widest);
  if (lines <= 0) return;
  float w = widest + 2 * padding, h = float(lines) * style.lineSpacing * style.size.y + 2 * padding;
  Vec2 p = pos;
  if (below_cursor) {
    const MouseCursor* cur = Mouse.current_cursor;
    p.y -= cur && cur->image ? cur->image_size.y - cur->hot_spot.y : D.pixelToScreenSize(32).y;
  }
  Rect box(p.x, p.y - h, p.x + w, p.y);
  if (box.max.x > screen.max.x) box.min.x -= box.max.x - screen.max.x, box.max.x = screen.max.x;
  if (box.min.x < screen.min.x) box.max.x += screen.min.x - box.min.x, box.min.x = screen.min.x;
  if (box.min.y < screen.min.y) box.min.y = pos.y, box.max.y = pos.y + h;  // above the position instead
  if (box.max.y > screen.max.y) box.min.y -= box.max.y - screen.max.y, box.max.y = screen.max.y;
  if (panel) panel->draw(box);
  else if (color.a) box.draw(color, true);
  Rect inner(box.min.x + padding, box.min.y + padding, box.max.x - padding, box.max.y - padding);
  style.drawText(inner, text, items, count, true, wrap);
}

}  // namespace OV
