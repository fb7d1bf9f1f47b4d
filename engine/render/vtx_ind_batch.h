// The immediate-draw batcher: every 2D draw (interface geometry, GUI, text,
// images, techniques over rectangles) writes its vertices in place into one
// 2 MiB GPU ring, and each batch goes to the backend as one draw with its
// technique, image, vertex format and, for quads and patches, one of the
// shared 16-bit index buffers made here.
//
// Map: flags and the draw request | shared index buffers | VtxIndBatch |
//      set-up and release
#pragma once
#include <cstdint>

#include "engine/image/image.h"
#include "engine/math/color.h"
#include "engine/math/rect.h"
#include "engine/math/vec2.h"
#include "engine/math/vec4.h"
#include "engine/render/ind_buf.h"
#include "engine/render/ind_buf_quads.h"
#include "engine/render/vtx_buf.h"
#include "engine/render/vtx_format.h"

namespace OV {

struct Shader;
struct ShaderImage;

// --- Batch flags ---
enum VtxIndFlag : uint8_t {
  VI_LINE = 1,       // with VI_STRIP: a line strip
  VI_STRIP = 2,
  VI_QUAD = 4,       // 4 vertices a quad, through IndBufQuads
  VI_SP_COL = 8,     // type 3 only: the tinted "Draw2DTexC"
  VI_QUAD_INST = 16, // each vertex one quad instance (type 14)
};

// What one batch hands the backend's immediate draw.
struct ImmediateDraw {
  MetalBuffer* buffer = nullptr;
  int32_t offset = 0;  // bytes
  int32_t count = 0;   // vertices
  int32_t stride = 0;
  uint8_t flags = 0;
  Shader* technique = nullptr;
  const IndBuf* indices = nullptr;  // for flushIndexed
  int32_t indexCount = 0;
};
// Where each batch goes: the backend's immediate draw (MetalDrawImmediate);
// tests and benchmarks stand a recorder in.
extern void (*ImmediateDrawHook)(const ImmediateDraw& draw);
void DrawImmediate(const ImmediateDraw& draw);  // the backend's

// --- Shared index buffers (16-bit, filled once by InitVtxInd) ---
// (IndBufQuads is ind_buf_quads.h's.)
constexpr int32_t RingBytes = 2097152;
extern IndBuf IndBufImageBorder, IndBufPatch, IndBufPatchSplit, IndBufRectBorder, IndBufRectBorderFill;
extern const uint16_t ImageBorderIndices[24], PatchIndices[54], PatchSplitIndices[54], RectBorderIndices[24],
    RectBorderFillIndices[30];

// The vertices of the 2D types the helpers write.
struct Vtx2DTex {
  Vec2 pos, tex;
};
struct Vtx2DTexCol {
  Vec2 pos, tex;
  Color color;
};
struct Vtx2DFont {
  Vec2 pos, tex;
  float shade;
};

// --- The batcher ---
class VtxIndBatch {
 public:
  uint8_t type = 0;  // 1..21 while a batch is open
  uint8_t flags = 0;
  uint8_t restore = 0;  // 0x20: a sampler helper changed the 2D sampler
  int32_t ringOffset = 0;       // first pending vertex, in vertices of the current size
  int32_t ringOffsetBytes = 0;  // the same in bytes, as of the last draw
  const Image* batchImage = nullptr;  // also in the main shader's "Img"
  Shader* technique = nullptr;
  uint8_t* writePtr = nullptr;  // the mapped ring while locked
  // While mapped: the next free byte and the end of the ring's capacity; both
  // null otherwise. The pending vertices lie between ringOffset and writeAt.
  uint8_t* writeAt = nullptr;
  uint8_t* writeEnd = nullptr;
  VtxFormat formats[VtxTypes];  // index: the type's format slot (types 7/11 and 8/12 share)
  VtxBuf ring;  // vtxSize: bytes per vertex of the type; vtxNum: the capacity in them
  uint64_t restarts = 0;  // times the ring started again at the front of a fresh buffer

  const VtxFormat& format(int type) const;
  int32_t capacity() const { return ring.vtxNum; }

  // Opens or re-types the batch. Vertices still pending are drawn first with
  // the type they were written for.
  void setType(uint8_t type, uint8_t flags);
  // Vertices written since the last draw.
  int32_t pending() const {
    return writeAt ? int32_t((writeAt - writePtr) / ring.vtxSize) - ringOffset : 0;
  }
  // Room for n vertices of the current type, or null (none reserved; callers write nothing).
  void* addVtx(int32_t n) {
    // The mapped ring with room behind the pending vertices: one compare and
    // one store, nothing re-derived per call. Unmapped, writeEnd - at is 0.
    uint8_t* at = writeAt;
    const int64_t bytes = int64_t(n) * ring.vtxSize;
    if (n > 0 && bytes <= writeEnd - at) {
      writeAt = at + bytes;
      return at;
    }
    return reserve(n);
  }
  void end();    // draws what is pending and closes the batch; forgets the image
  void flush();  // draws what is pending; the batch stays open
  void flushIndexed(const IndBuf& indices, int32_t count);
  void clear();  // closes the batch without drawing; the ring does not advance

  void shader(Shader* technique);
  void image(const Image* image);  // also the main shader's "Img"
  void setTexture(const Image* img) { image(img); }
  void switchImage(const Image* image, ShaderImage* slot);
  void color(const Color& c);  // "Color[0]", the multiplied colour
  void color(const Vec4& c);
  void colorAdd(const Color& c);  // "Color[1]", the added colour
  void colorAdd(const Vec4& c);
  void samplerWrap();
  void samplerWrapX();
  void samplerWrapY();
  void samplerAniso();

  // Quad helpers: they open a batch when none is open; the caller ends it.
  void texQuad(const Rect& screen, const Rect& tex);   // type 3, flags 12
  void fontQuad(const Rect& screen, const Rect& tex) {  // type 6, flags 4; inline: one a glyph
    if (!type) setType(6, VI_QUAD);
    auto* v = static_cast<Vtx2DFont*>(addVtx(4));
    if (!v) return;
    const Rect& s = screen;
    const Rect t = partialTex(tex);
    v[0] = {{s.min.x, s.max.y}, {t.min.x, t.min.y}, 3.5f};
    v[1] = {{s.max.x, s.max.y}, {t.max.x, t.min.y}, 3.5f};
    v[2] = {{s.max.x, s.min.y}, {t.max.x, t.max.y}, -1.5f};
    v[3] = {{s.min.x, s.min.y}, {t.min.x, t.max.y}, -1.5f};
  }
  // fontQuad's vertices written by the caller straight into the ring, for
  // runs of glyphs: room for at least one quad (the batch opened as fontQuad
  // opens it) and in fit how many there is room for; null when there is none
  // or the open batch is not type 6. The caller writes quads from the start
  // and claims those it wrote before any other call of the batcher.
  // Inline while the open type-6 batch has room: a run takes room once a line.
  Vtx2DFont* fontQuadRoom(int32_t& fit) {
    constexpr int64_t quad = 4 * int64_t(sizeof(Vtx2DFont));
    const int64_t room = writeEnd - writeAt;
    if (type != 6 || room < quad) return fontQuadRoomReserve(fit);
    fit = int32_t(room / quad);
    return reinterpret_cast<Vtx2DFont*>(writeAt);
  }
  // Claims the quads written from fontQuadRoom's start up to end.
  void claimQuadsTo(const Vtx2DFont* end) { writeAt = reinterpret_cast<uint8_t*>(const_cast<Vtx2DFont*>(end)); }
  void triangle(const Vtx2DTexCol& a, const Vtx2DTexCol& b, const Vtx2DTexCol& c);  // type 4
  void addTriangle(const Vtx2DTexCol& a, const Vtx2DTexCol& b, const Vtx2DTexCol& c) { triangle(a, b, c); }

 private:
  // Texture coordinates scaled to the used part of a partial batch image.
  Rect partialTex(const Rect& t) const {
    if (!batchImage || !batchImage->partial) return t;
    const Vec& k = batchImage->partialUV;
    return Rect(t.min.x * k.x, t.min.y * k.y, t.max.x * k.x, t.max.y * k.y);
  }
  friend void InitVtxInd();
  friend void ShutVtxInd();
  void* reserve(int32_t n);  // maps, restarts or refuses
  Vtx2DFont* fontQuadRoomReserve(int32_t& fit);  // fontQuadRoom opening the batch or the ring
  void map(uint8_t* base);     // the ring mapped at base (null: unmapped), nothing pending
  void drawPending(const IndBuf* indices, int32_t count);
  void selectSampler(int token);
  void close();
  void openIfClosed(uint8_t type, uint8_t flags);
  Vec2 uv(float u, float v) const;  // scaled for a partial image
};

extern VtxIndBatch VI;

// --- Set-up and release (display creation and deletion) ---
void InitVtxInd();  // nothing without a GPU device
void ShutVtxInd();

}  // namespace OV
