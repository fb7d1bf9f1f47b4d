// Map: index patterns | the backend's draw | setType, reservations and draws |
//      colours, images and samplers | quad helpers | InitVtxInd, ShutVtxInd
#include "engine/render/vtx_ind_batch.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_bind.h"
#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_frame.h"
#include "engine/image/image.h"
#include "engine/render/display.h"
#include "engine/render/main_shader.h"
#include "engine/render/metal_program.h"

namespace OV {

VtxIndBatch VI;
IndBuf IndBufImageBorder, IndBufPatch, IndBufPatchSplit, IndBufRectBorder, IndBufRectBorderFill;

// --- Index patterns ---

const uint16_t ImageBorderIndices[24] = {0, 1, 4, 1, 5, 4, 1, 2, 5, 2, 6, 5, 3, 0, 7, 0, 4, 7, 8, 3, 9, 3, 7, 9};
const uint16_t PatchIndices[54] = {
    0, 1,  4,  1,  5,  4,  1,  2,  5,  2,  6,  5,  2,  3,  6,  3,  7,  6,   // top row
    8, 9,  12, 9,  13, 12, 9,  10, 13, 10, 14, 13, 10, 11, 14, 11, 15, 14,  // bottom row
    4, 5,  8,  5,  9,  8,                                                  // middle left
    6, 7,  10, 7,  11, 10,                                                 // middle right
    5, 6,  9,  6,  10, 9,                                                  // centre
};
const uint16_t PatchSplitIndices[54] = {
    0,  1,  4,  1,  5,  4,  1,  2,  5,  2,  6,  5,  2,  3,  6,  3,  7,  6,
    10, 14, 16, 14, 17, 16, 14, 15, 17, 15, 18, 17, 15, 13, 18, 13, 19, 18,
    4,  8,  10, 8,  11, 10,
    9,  7,  12, 7,  13, 12,
    8,  9,  11, 9,  12, 11,
};
const uint16_t RectBorderIndices[24] = {0, 1, 4, 1, 5, 4, 1, 2, 5, 2, 6, 5, 2, 3, 6, 3, 7, 6, 3, 0, 7, 0, 4, 7};
const uint16_t RectBorderFillIndices[30] = {0, 1, 4, 1, 5, 4, 1, 2, 5, 2, 6, 5, 2, 3, 6,
                                            3, 7, 6, 3, 0, 7, 0, 4, 7, 4, 5, 6, 6, 7, 4};

// --- The backend's draw ---

void DrawImmediate(const ImmediateDraw& d) {
  MetalDrawImmediate(d.buffer, d.offset, d.count, d.stride, d.flags, d.technique, d.indices, d.indexCount);
}
void (*ImmediateDrawHook)(const ImmediateDraw& draw) = DrawImmediate;

namespace {

// The format slot of each type (types 7 and 11, 8 and 12 share one layout).
int FormatSlot(int type) { return type == 7 ? 11 : type == 8 ? 12 : type; }

Shader* DefaultTechnique(int type, uint8_t flags) {
  const MainShaderClass& m = MainShader;
  switch (type) {
    case 1: return m.Draw2D;
    case 2: return m.Draw2DCol;
    case 3: return (flags & VI_SP_COL) ? m.Draw2DTexC : m.Draw2DTex;
    case 4: return m.Draw2DTexCol;
    case 6: return m.fontTechnique(false);
    case 7: return m.Draw2DDepthTex[0][0];
    case 8: return m.Draw2DDepthTex[0][1];
    case 9: return m.Draw3D;
    case 10: return m.Draw3DCol;
    case 11: return m.Draw3DTex[0][0][0][0][0];
    case 12: return m.Draw3DTex[0][0][1][0][0];
    case 13: return m.ParticleFlat[0];  // colour target 1 of the renderer is never bound here
    case 19:
    case 20: return m.Simple;
    default: return nullptr;
  }
}

// Ring buffers the GPU has finished with, for the next restarts: a restart
// then needs neither an allocation nor zero-filling.
std::vector<MetalBuffer*> SpareRings;
bool RingsKept = false;  // between InitVtxInd and ShutVtxInd

void KeepRing(void* buffer) {
  auto* b = static_cast<MetalBuffer*>(buffer);
  if (RingsKept)
    SpareRings.push_back(b);
  else
    MetalReleaseBuffer(b);
}

// The front of the ring in a buffer no submitted draw reads: the old one is
// retired and comes back once the GPU is done with it.
uint8_t* FreshRing(VtxBuf& ring) {
  // Retired first: with no GPU work pending it comes straight back and is reused.
  MetalRetire(KeepRing, ring.buffer);
  ring.buffer = nullptr;
  if (!SpareRings.empty()) {
    ring.buffer = SpareRings.back();
    SpareRings.pop_back();
  } else if (!(ring.buffer = MetalNewBuffer(RingBytes))) {
    return nullptr;
  }
  return static_cast<uint8_t*>(ring.lock(LOCK_APPEND));
}

// A refused reservation is the caller's fault; say it once per kind.
void NoteRefused(bool negative, int32_t n, int32_t capacity) {
  static bool said[2];
  if (said[negative]) return;
  said[negative] = true;
  if (negative)
    LogLine(Str("VtxIndBatch: refused a reservation of ") + n + " vertices");
  else
    LogLine(Str("VtxIndBatch: refused a reservation of ") + n + " vertices (the ring holds " + capacity + ")");
}
}  // namespace

// --- setType, reservations and draws ---

const VtxFormat& VtxIndBatch::format(int t) const { return formats[FormatSlot(t) - 1]; }

void VtxIndBatch::map(uint8_t* base) {
  writePtr = base;
  writeAt = base ? base + int64_t(ring.vtxSize) * ringOffset : nullptr;
  writeEnd = base ? base + int64_t(ring.vtxSize) * ring.vtxNum : nullptr;
}

void VtxIndBatch::setType(uint8_t t, uint8_t f) {
  // Vertices written for another type go out with that type's size and format.
  if (t != type || f != flags) flush();
  const bool kept = pending() > 0;  // the same type and flags keep what is pending
  type = t;
  if (t < 1 || t > VtxTypes) return;
  const int32_t size = VtxTypeLayout(t).bytes;
  ring.vtxSize = size;
  DisplayState& state = D.state;
  state.context().immediateFormat = format(t).layout();
  state.depth(t >= 7);
  state.context().cull = false;
  if (!technique) technique = DefaultTechnique(t, f);
  ring.vtxNum = std::min(RingBytes / size, 65535);
  ringOffset = ringOffsetBytes > 0 ? (ringOffsetBytes - 1) / size + 1 : 0;
  flags = f;
  if (!kept) map(writePtr);  // the next vertex at the re-expressed offset
}

void* VtxIndBatch::reserve(int32_t n) {
  const int32_t size = ring.vtxSize;
  if (n <= 0 || size <= 0) {
    if (n < 0) NoteRefused(true, n, capacity());
    return nullptr;
  }
  const int32_t cap = capacity();
  if (int64_t(ringOffset) + pending() + n > cap) {
    drawPending(nullptr, 0);
    ring.unlock();
    ringOffset = ringOffsetBytes = 0;
    map(nullptr);
  }
  if (n > cap) {
    NoteRefused(false, n, cap);
    return nullptr;
  }
  if (!writePtr) {
    const bool fresh = !ringOffset && ring.buffer;
    map(fresh ? FreshRing(ring) : static_cast<uint8_t*>(ring.lock(LOCK_APPEND)));
    if (!writePtr) return nullptr;
    restarts += fresh;
  }
  void* at = writeAt;
  writeAt += int64_t(size) * n;
  return at;
}

void VtxIndBatch::drawPending(const IndBuf* indices, int32_t count) {
  const int32_t pending = this->pending();
  if (pending <= 0) return;
  ring.unlock();
  map(nullptr);
  const int32_t size = ring.vtxSize;
  // IndBufQuads holds 16,384 quads; the ring's 65,535-vertex cap keeps every batch inside it.
  assert(!(flags & VI_QUAD) || pending / 4 <= IndBufQuadsQuads);
  ImmediateDraw draw;
  draw.buffer = ring.buffer;
  draw.offset = ringOffset * size;
  draw.count = pending;
  draw.stride = size;
  draw.flags = flags;
  draw.technique = technique;
  draw.indices = indices;
  draw.indexCount = count;
  ImmediateDrawHook(draw);
  ringOffset += pending;
  ringOffsetBytes = ringOffset * size;
}

void VtxIndBatch::flush() { drawPending(nullptr, 0); }

void VtxIndBatch::flushIndexed(const IndBuf& indices, int32_t count) {
  if (pending() <= 0) return;
  if (count < 0 || count > indices.indNum) Exit("Metal: invalid immediate index count.");
  drawPending(&indices, count);
}

void VtxIndBatch::close() {
  type = 0;
  map(writePtr);  // what is pending is dropped; the ring does not advance
  technique = nullptr;
  // The image is forgotten too, so an image deleted after its batch is never
  // bound by the next one.
  batchImage = nullptr;
  if (restore & 0x20) D.state.setSampler(&SamplerTokens[METAL_SAMPLER2D_LINEAR_CLAMP], 2);
  restore = 0;
}

void VtxIndBatch::end() {
  drawPending(nullptr, 0);
  close();
}

void VtxIndBatch::clear() { close(); }

// --- Colours, images and samplers ---

void VtxIndBatch::shader(Shader* t) {
  // Pending vertices were written for the technique they were batched with.
  if (pending() > 0 && t != technique) flush();
  technique = t;
}

void VtxIndBatch::image(const Image* img) {
  batchImage = img;
  if (ShaderImage* slot = MainShader.Img[0]) slot->set(img);
}

void VtxIndBatch::switchImage(const Image* img, ShaderImage* slot) {
  if (img == batchImage) return;
  drawPending(nullptr, 0);
  batchImage = img;
  if (slot) slot->set(img);
}

void VtxIndBatch::color(const Color& c) { MainShader.Color[0]->set(c); }
void VtxIndBatch::color(const Vec4& c) { MainShader.Color[0]->set(c); }
void VtxIndBatch::colorAdd(const Color& c) { MainShader.Color[1]->set(c); }
void VtxIndBatch::colorAdd(const Vec4& c) { MainShader.Color[1]->set(c); }

void VtxIndBatch::selectSampler(int token) {
  D.state.setSampler(&SamplerTokens[token], 2);
  restore |= 0x20;
}
void VtxIndBatch::samplerWrap() { selectSampler(METAL_SAMPLER2D_LINEAR_WRAP); }
void VtxIndBatch::samplerWrapX() { selectSampler(METAL_SAMPLER2D_WRAP_U); }
void VtxIndBatch::samplerWrapY() { selectSampler(METAL_SAMPLER2D_WRAP_V); }
void VtxIndBatch::samplerAniso() { selectSampler(METAL_SAMPLER2D_ANISO_CLAMP); }

// --- Quad helpers ---

Vec2 VtxIndBatch::uv(float u, float v) const {
  if (batchImage && batchImage->partial) return {u * batchImage->partialUV.x, v * batchImage->partialUV.y};
  return {u, v};
}

void VtxIndBatch::openIfClosed(uint8_t t, uint8_t f) {
  if (!type) setType(t, f);
}

void VtxIndBatch::texQuad(const Rect& s, const Rect& t) {
  openIfClosed(3, VI_QUAD | VI_SP_COL);
  auto* v = static_cast<Vtx2DTex*>(addVtx(4));
  if (!v) return;
  v[0] = {{s.min.x, s.max.y}, uv(t.min.x, t.min.y)};
  v[1] = {{s.max.x, s.max.y}, uv(t.max.x, t.min.y)};
  v[2] = {{s.max.x, s.min.y}, uv(t.max.x, t.max.y)};
  v[3] = {{s.min.x, s.min.y}, uv(t.min.x, t.max.y)};
}

static_assert(sizeof(Vtx2DFont) == 20, "type 6's vertex");

Vtx2DFont* VtxIndBatch::fontQuadRoomReserve(int32_t& fit) {
  fit = 0;
  if (!type) setType(6, VI_QUAD);
  if (type != 6) return nullptr;
  assert(ring.vtxSize == int32_t(sizeof(Vtx2DFont)));
  const int64_t quad = 4 * int64_t(sizeof(Vtx2DFont));
  if (writeEnd - writeAt < quad) {
    // What addVtx(4) would do here: map the ring, or draw and start it again.
    auto* at = static_cast<uint8_t*>(reserve(4));
    if (!at) return nullptr;
    writeAt = at;  // not claimed yet
  }
  fit = int32_t((writeEnd - writeAt) / quad);
  return reinterpret_cast<Vtx2DFont*>(writeAt);
}

void VtxIndBatch::triangle(const Vtx2DTexCol& a, const Vtx2DTexCol& b, const Vtx2DTexCol& c) {
  openIfClosed(4, 0);
  auto* v = static_cast<Vtx2DTexCol*>(addVtx(3));
  if (!v) return;
  v[0] = a;
  v[1] = b;
  v[2] = c;
  if (batchImage && batchImage->partial)
    for (int i = 0; i < 3; i++) v[i].tex = uv(v[i].tex.x, v[i].tex.y);
}

// --- InitVtxInd, ShutVtxInd ---

namespace {
void FillIndices(IndBuf& buffer, int32_t count, const uint16_t* pattern) {
  if (!buffer.create(count, true, false, pattern)) Exit("Can't create Index Buffer");
}
}  // namespace

void InitVtxInd() {
  if (!MetalAvailable()) return;
  if (EnvGet("OV_LOG_INIT")) LogLine("InitVtxInd");
  for (int t = 1; t <= VtxTypes; t++) {
    if (FormatSlot(t) != t) continue;
    if (!VI.formats[t - 1].createType(t)) Exit("Can't create VtxFormat");
  }
  VI.ring.del();
  if (!VI.ring.createRaw(1, RingBytes, true)) Exit("Can't create Vertex/Index Buffer");
  RingsKept = true;
  VI.ringOffset = VI.ringOffsetBytes = 0;
  VI.map(nullptr);
  VI.type = 0;
  VI.technique = nullptr;
  VI.batchImage = nullptr;
  if (VI.restore & 0x20) D.state.setSampler(&SamplerTokens[METAL_SAMPLER2D_LINEAR_CLAMP], 2);
  VI.restore = 0;
  if (!CreateIndBufQuads()) Exit("Can't create Index Buffer");
  FillIndices(IndBufImageBorder, 24, ImageBorderIndices);
  FillIndices(IndBufPatch, 54, PatchIndices);
  FillIndices(IndBufPatchSplit, 54, PatchSplitIndices);
  FillIndices(IndBufRectBorder, 24, RectBorderIndices);
  FillIndices(IndBufRectBorderFill, 30, RectBorderFillIndices);
}

void ShutVtxInd() {
  for (IndBuf* b : {&IndBufRectBorderFill, &IndBufRectBorder, &IndBufPatch, &IndBufPatchSplit, &IndBufImageBorder,
                    &IndBufQuads})
    b->del();
  VI.map(nullptr);
  VI.ring.del();
  RingsKept = false;
  for (MetalBuffer* b : SpareRings) MetalReleaseBuffer(b);
  SpareRings.clear();
  VI.ringOffset = VI.ringOffsetBytes = 0;
  VI.type = 0;
  VI.technique = nullptr;
  VI.batchImage = nullptr;
  for (VtxFormat& f : VI.formats) f.del();
  VtxFormatCacheDel();
}

}  // namespace OV
