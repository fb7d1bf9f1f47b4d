// The immediate-draw batcher over a real ring on the GPU device: vertex types
// and capacities, reservations and where they land in the ring, ring restarts
// with a fresh buffer, the draws each batch hands the backend, the shared
// index buffers' contents and the quad helpers' vertices.
#include "engine/render/vtx_ind_batch.h"

#include <gtest/gtest.h>

#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_bind.h"
#include "engine/gpu/metal_device.h"
#include "engine/image/image.h"
#include "tests/engine/render/batch_fixture.h"

namespace {

using OV::VI;
using ov_test::Draws;

class VtxIndBatchTest : public ov_test::BatchTest {};

TEST_F(VtxIndBatchTest, TypesSetSizeCapacityFormatDepthAndDefaultTechnique) {
  const OV::MainShaderClass& m = OV::MainShader;
  struct Case {
    uint8_t type, flags;
    int32_t size, capacity;
    OV::Shader* technique;
    bool depth;
  };
  const Case cases[] = {
      {1, 0, 8, 65535, m.Draw2D, false},
      {2, 0, 12, 65535, m.Draw2DCol, false},
      {3, 0, 16, 65535, m.Draw2DTex, false},
      {3, OV::VI_SP_COL, 16, 65535, m.Draw2DTexC, false},
      {4, 0, 20, 65535, m.Draw2DTexCol, false},
      {5, 0, 24, 65535, nullptr, false},
      {6, 0, 20, 65535, m.fontTechnique(false), false},
      {7, 0, 20, 65535, m.Draw2DDepthTex[0][0], true},
      {11, 0, 20, 65535, m.Draw3DTex[0][0][0][0][0], true},
      {12, 0, 24, 65535, m.Draw3DTex[0][0][1][0][0], true},
      {13, 0, 32, 65535, m.ParticleFlat[0], true},
      {20, 0, 52, 40329, m.Simple, true},
      {21, 0, 104, 20164, nullptr, true},
  };
  for (const Case& c : cases) {
    VI.setType(c.type, c.flags);
    EXPECT_EQ(VI.ring.vtxSize, c.size) << int(c.type);
    EXPECT_EQ(VI.capacity(), c.capacity) << int(c.type);
    EXPECT_EQ(VI.technique, c.technique) << int(c.type);
    EXPECT_EQ(OV::D.state.context().depthTest, c.depth) << int(c.type);
    ASSERT_NE(OV::D.state.context().immediateFormat, nullptr);
    EXPECT_EQ(OV::D.state.context().immediateFormat->stride, c.size) << int(c.type);
    VI.clear();
  }
  // Types 7 and 11 share one layout.
  EXPECT_EQ(VI.format(7).layout(), VI.format(11).layout());

  // A technique chosen before setType is kept; an unknown type changes nothing else.
  VI.shader(m.SetCol);
  VI.setType(4, 0);
  EXPECT_EQ(VI.technique, m.SetCol);
  VI.setType(22, 0);
  EXPECT_EQ(VI.ring.vtxSize, 20);
  EXPECT_EQ(VI.technique, m.SetCol);
}

TEST_F(VtxIndBatchTest, BatchesFollowEachOtherInTheRingAndDrawWithTheirState) {
  VI.setType(4, OV::VI_QUAD);
  auto* a = static_cast<uint8_t*>(VI.addVtx(4));
  auto* b = static_cast<uint8_t*>(VI.addVtx(4));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b - a, 4 * 20);
  for (int i = 0; i < 8 * 20; i++) a[i] = uint8_t(i);
  VI.end();
  ASSERT_EQ(Draws.size(), 1u);
  const OV::ImmediateDraw& d = Draws[0].draw;
  EXPECT_EQ(d.offset, 0);
  EXPECT_EQ(d.count, 8);
  EXPECT_EQ(d.stride, 20);
  EXPECT_EQ(d.flags, OV::VI_QUAD);
  EXPECT_EQ(d.technique, OV::MainShader.Draw2DTexCol);
  EXPECT_EQ(d.indices, nullptr);
  EXPECT_EQ(Draws[0].bytes[159], 159);
  EXPECT_EQ(VI.type, 0);
  EXPECT_EQ(VI.technique, nullptr);

  // The next batch appends after the drawn range of the same buffer.
  VI.setType(4, 0);
  ASSERT_NE(VI.addVtx(3), nullptr);
  VI.end();
  ASSERT_EQ(Draws.size(), 2u);
  EXPECT_EQ(Draws[1].draw.offset, 160);
  EXPECT_EQ(Draws[1].draw.buffer, Draws[0].draw.buffer);

  // end with nothing pending draws nothing.
  VI.setType(4, 0);
  VI.end();
  EXPECT_EQ(Draws.size(), 2u);
}

TEST_F(VtxIndBatchTest, ChangingTheVertexSizeNeverOverlapsDrawnBytes) {
  VI.setType(4, 0);  // 20 bytes
  ASSERT_NE(VI.addVtx(3), nullptr);
  VI.end();
  VI.setType(3, 0);  // 16 bytes: 60 bytes drawn, so vertex 4 at byte 64
  EXPECT_EQ(VI.ringOffset, 4);
  ASSERT_NE(VI.addVtx(1), nullptr);
  VI.end();
  EXPECT_EQ(Draws.back().draw.offset, 64);
}

TEST_F(VtxIndBatchTest, RetypingWithVerticesPendingDrawsThemWithTheirOwnType) {
  VI.setType(4, 0);
  auto* v = static_cast<OV::Vtx2DTexCol*>(VI.addVtx(3));
  ASSERT_NE(v, nullptr);
  v[0].pos = {1, 2};
  VI.setType(3, OV::VI_STRIP);
  ASSERT_EQ(Draws.size(), 1u);
  EXPECT_EQ(Draws[0].draw.stride, 20);
  EXPECT_EQ(Draws[0].draw.count, 3);
  EXPECT_EQ(Draws[0].draw.flags, 0);
  EXPECT_EQ(Draws[0].vertex<OV::Vtx2DTexCol>(0).pos.x, 1);
  EXPECT_EQ(VI.pending(), 0);
  ASSERT_NE(VI.addVtx(4), nullptr);
  VI.end();
  EXPECT_EQ(Draws[1].draw.stride, 16);
  EXPECT_EQ(Draws[1].draw.offset, 64);

  // Changing the technique with vertices pending draws them with the old one too.
  VI.setType(1, 0);
  ASSERT_NE(VI.addVtx(3), nullptr);
  VI.shader(OV::MainShader.SetCol);
  ASSERT_EQ(Draws.size(), 3u);
  EXPECT_EQ(Draws[2].draw.technique, OV::MainShader.Draw2D);
}

TEST_F(VtxIndBatchTest, AFullRingDrawsWhatIsPendingAndRestartsInAFreshBuffer) {
  OV::MetalFrameBegin();  // a frame in flight: the GPU may still read the ring
  VI.setType(21, 0);  // 104 bytes: 20,164 vertices
  ASSERT_NE(VI.addVtx(20000), nullptr);
  VI.end();
  VI.setType(21, 0);
  auto* tail = static_cast<uint8_t*>(VI.addVtx(100));
  ASSERT_NE(tail, nullptr);
  OV::MetalBuffer* first = VI.ring.buffer;
  const uint64_t restarts = VI.restarts;
  auto* front = static_cast<uint8_t*>(VI.addVtx(100));  // 20,200 would not fit
  EXPECT_EQ(VI.restarts, restarts + 1);
  ASSERT_NE(front, nullptr);
  ASSERT_EQ(Draws.size(), 2u);
  EXPECT_EQ(Draws[1].draw.offset, 20000 * 104);
  EXPECT_EQ(Draws[1].draw.count, 100);
  EXPECT_EQ(Draws[1].draw.buffer, first);
  OV::MetalBuffer* second = VI.ring.buffer;
  EXPECT_NE(second, first) << "the restart writes into a new buffer";
  EXPECT_EQ(front, static_cast<uint8_t*>(OV::MetalBufferContents(second)));
  VI.end();
  EXPECT_EQ(Draws[2].draw.offset, 0);
  EXPECT_EQ(Draws[2].draw.buffer, second);

  // Once the GPU has finished, a retired buffer serves the next restart.
  OV::MetalPresent();
  OV::MetalFinishFrames();
  const uint32_t allocations = OV::MetalAllocations;
  VI.setType(21, 0);
  ASSERT_NE(VI.addVtx(20164), nullptr);
  EXPECT_TRUE(VI.ring.buffer == first || VI.ring.buffer == second);
  EXPECT_EQ(OV::MetalAllocations, allocations);
  EXPECT_EQ(VI.restarts, restarts + 2) << "a restart into a kept buffer counts too";
  VI.clear();
}

TEST_F(VtxIndBatchTest, ReservationsBeyondTheCapacityOrNegativeAreRefused) {
  VI.setType(21, 0);
  ASSERT_NE(VI.addVtx(10), nullptr);
  EXPECT_EQ(VI.addVtx(20165), nullptr);
  ASSERT_EQ(Draws.size(), 1u) << "the pending vertices were drawn first";
  EXPECT_EQ(VI.pending(), 0);
  EXPECT_NE(VI.addVtx(20164), nullptr) << "the whole capacity fits";
  VI.clear();

  VI.setType(1, 0);
  EXPECT_EQ(VI.addVtx(65536), nullptr);
  const int32_t pending = VI.pending(), offset = VI.ringOffset;
  EXPECT_EQ(VI.addVtx(-4), nullptr);
  EXPECT_EQ(VI.pending(), pending);
  EXPECT_EQ(VI.ringOffset, offset);
}

TEST_F(VtxIndBatchTest, ClearDropsThePendingVerticesWithoutAdvancingTheRing) {
  VI.setType(3, 0);
  void* first = VI.addVtx(4);
  VI.clear();
  EXPECT_TRUE(Draws.empty());
  VI.setType(3, 0);
  EXPECT_EQ(VI.addVtx(4), first);
  VI.clear();

  // After 3 drawn 20-byte vertices and 5 dropped ones, 16-byte vertices start
  // at byte 64, behind what was drawn, not behind what was dropped.
  VI.setType(4, 0);
  auto* base = static_cast<uint8_t*>(VI.addVtx(3));
  VI.end();
  VI.setType(4, 0);
  ASSERT_NE(VI.addVtx(5), nullptr);
  VI.clear();
  VI.setType(3, 0);
  EXPECT_EQ(VI.addVtx(1), base + 64);
  // The same type and flags again keep what is pending: one draw of all of it.
  VI.setType(3, 0);
  EXPECT_EQ(VI.pending(), 1);
  EXPECT_EQ(VI.addVtx(2), base + 80);
  VI.end();
  ASSERT_EQ(Draws.size(), 2u);
  EXPECT_EQ(Draws[1].draw.offset, 64);
  EXPECT_EQ(Draws[1].draw.count, 3);
}

TEST_F(VtxIndBatchTest, FlushIndexedChecksTheCountAndKeepsTheBatchOpen) {
  VI.setType(3, OV::VI_SP_COL);
  VI.flushIndexed(OV::IndBufPatch, 54);  // nothing pending: nothing drawn
  EXPECT_TRUE(Draws.empty());
  ASSERT_NE(VI.addVtx(16), nullptr);
  VI.flushIndexed(OV::IndBufPatch, 48);
  ASSERT_EQ(Draws.size(), 1u);
  EXPECT_EQ(Draws[0].draw.indices, &OV::IndBufPatch);
  EXPECT_EQ(Draws[0].draw.indexCount, 48);
  EXPECT_EQ(VI.type, 3);
  EXPECT_EQ(VI.technique, OV::MainShader.Draw2DTexC);

  ASSERT_NE(VI.addVtx(16), nullptr);
  EXPECT_DEATH(VI.flushIndexed(OV::IndBufPatch, 55), "Metal: invalid immediate index count.");
  EXPECT_DEATH(VI.flushIndexed(OV::IndBufPatch, -1), "Metal: invalid immediate index count.");
  VI.flushIndexed(OV::IndBufPatch, 54);
  EXPECT_EQ(Draws.size(), 2u);
}

TEST_F(VtxIndBatchTest, EndForgetsTheImageAndRestoresTheSamplerOnlyAfterAHelper) {
  OV::Image image;
  const OV::SamplerToken* point = &OV::SamplerTokens[OV::METAL_SAMPLER2D_POINT];
  OV::D.state.setSampler(point, 2);
  VI.image(&image);
  EXPECT_EQ(OV::MainShader.Img[0]->get(), &image);
  VI.setType(3, 0);
  VI.end();
  EXPECT_EQ(VI.batchImage, nullptr);
  EXPECT_EQ(OV::D.state.sampler2D, point) << "no helper ran: the sampler stays";

  VI.samplerWrapX();
  EXPECT_EQ(OV::D.state.sampler2D, &OV::SamplerTokens[OV::METAL_SAMPLER2D_WRAP_U]);
  VI.setType(3, 0);
  VI.clear();
  EXPECT_EQ(OV::D.state.sampler2D, &OV::SamplerTokens[OV::METAL_SAMPLER2D_LINEAR_CLAMP]);
  EXPECT_EQ(VI.restore, 0);
}

TEST_F(VtxIndBatchTest, SwitchImageDrawsWithTheOldImageFirst) {
  OV::Image a, b;
  OV::ShaderImage* slot = OV::MainShader.Img[0];
  VI.image(&a);
  VI.texQuad(OV::Rect(0, 0, 1, 1), OV::Rect(0, 0, 1, 1));
  VI.switchImage(&a, slot);
  EXPECT_TRUE(Draws.empty()) << "the same image draws nothing";
  VI.switchImage(&b, slot);
  ASSERT_EQ(Draws.size(), 1u);
  EXPECT_EQ(Draws[0].draw.count, 4);
  EXPECT_EQ(VI.batchImage, &b);
  EXPECT_EQ(slot->get(), &b);
}

TEST_F(VtxIndBatchTest, QuadHelpersWriteCornersClockwiseFromTopLeft) {
  VI.texQuad(OV::Rect(-1, -0.5f, 1, 0.5f), OV::Rect(0.25f, 0, 0.75f, 1));
  EXPECT_EQ(VI.type, 3);
  EXPECT_EQ(VI.flags, OV::VI_QUAD | OV::VI_SP_COL);
  VI.texQuad(OV::Rect(2, 2, 3, 3), OV::Rect(0, 0, 1, 1));  // appends to the open batch
  VI.end();
  ASSERT_EQ(Draws.size(), 1u);
  ASSERT_EQ(Draws[0].draw.count, 8);
  EXPECT_EQ(Draws[0].draw.technique, OV::MainShader.Draw2DTexC);
  struct Corner {
    float x, y, u, v;
  };
  const Corner expect[4] = {{-1, 0.5f, 0.25f, 0}, {1, 0.5f, 0.75f, 0}, {1, -0.5f, 0.75f, 1}, {-1, -0.5f, 0.25f, 1}};
  for (int i = 0; i < 4; i++) {
    const auto& v = Draws[0].vertex<OV::Vtx2DTex>(i);
    EXPECT_EQ(v.pos.x, expect[i].x) << i;
    EXPECT_EQ(v.pos.y, expect[i].y) << i;
    EXPECT_EQ(v.tex.x, expect[i].u) << i;
    EXPECT_EQ(v.tex.y, expect[i].v) << i;
  }

  // fontQuad: shade 3.5 on top, -1.5 below; a partial image scales the coordinates.
  OV::Image partial;
  partial.partial = true;
  partial.partialUV = OV::Vec(0.5f, 0.25f, 1);
  VI.image(&partial);
  VI.fontQuad(OV::Rect(0, 0, 1, 1), OV::Rect(0, 0, 1, 1));
  EXPECT_EQ(VI.technique, OV::MainShader.fontTechnique(false));
  VI.end();
  const float shades[4] = {3.5f, 3.5f, -1.5f, -1.5f};
  for (int i = 0; i < 4; i++) EXPECT_EQ(Draws[1].vertex<OV::Vtx2DFont>(i).shade, shades[i]) << i;
  EXPECT_EQ(Draws[1].vertex<OV::Vtx2DFont>(2).tex.x, 0.5f);
  EXPECT_EQ(Draws[1].vertex<OV::Vtx2DFont>(2).tex.y, 0.25f);

  // triangle copies its vertices, scaling only a partial image's coordinates.
  const OV::Vtx2DTexCol t[3] = {{{0, 0}, {1, 1}, OV::Color(1, 2, 3, 4)}, {{1, 0}, {0, 1}, {}}, {{0, 1}, {1, 0}, {}}};
  VI.image(&partial);
  VI.addTriangle(t[0], t[1], t[2]);
  EXPECT_EQ(VI.flags, 0);
  VI.end();
  const auto& v0 = Draws[2].vertex<OV::Vtx2DTexCol>(0);
  EXPECT_EQ(v0.tex.x, 0.5f);
  EXPECT_EQ(v0.tex.y, 0.25f);
  EXPECT_EQ(v0.color, OV::Color(1, 2, 3, 4));
  EXPECT_EQ(Draws[2].draw.technique, OV::MainShader.Draw2DTexCol);
}

TEST_F(VtxIndBatchTest, SharedIndexBuffersHoldTheirPatterns) {
  ASSERT_EQ(OV::IndBufQuads.indNum, 98304);
  ASSERT_TRUE(OV::IndBufQuads.bit16);
  const auto* q = reinterpret_cast<const uint16_t*>(OV::IndBufQuads.lockInPlace());
  ASSERT_NE(q, nullptr);
  for (int k : {0, 1, 8191, 16383}) {
    const uint16_t v = uint16_t(4 * k);
    const uint16_t expect[6] = {v, uint16_t(v + 1), uint16_t(v + 3), uint16_t(v + 3), uint16_t(v + 1), uint16_t(v + 2)};
    for (int i = 0; i < 6; i++) EXPECT_EQ(q[6 * k + i], expect[i]) << k << " " << i;
  }
  OV::IndBufQuads.unlock();

  struct Case {
    const OV::IndBuf* buffer;
    const uint16_t* pattern;
    int count;
  };
  const Case cases[] = {{&OV::IndBufImageBorder, OV::ImageBorderIndices, 24},
                        {&OV::IndBufPatch, OV::PatchIndices, 54},
                        {&OV::IndBufPatchSplit, OV::PatchSplitIndices, 54},
                        {&OV::IndBufRectBorder, OV::RectBorderIndices, 24},
                        {&OV::IndBufRectBorderFill, OV::RectBorderFillIndices, 30}};
  for (const Case& c : cases) {
    ASSERT_EQ(c.buffer->indNum, c.count);
    const auto* got = static_cast<const uint16_t*>(OV::MetalBufferContents(c.buffer->buffer));
    EXPECT_EQ(std::memcmp(got, c.pattern, size_t(c.count) * 2), 0) << c.count;
  }
  // The patch's first 48 indices are the eight border cells: no triangle uses
  // only the centre cell's corners 5, 6, 9, 10.
  for (int t = 0; t < 16; t++) {
    int inner = 0;
    for (int i = 0; i < 3; i++) {
      const uint16_t v = OV::PatchIndices[3 * t + i];
      inner += v == 5 || v == 6 || v == 9 || v == 10;
    }
    EXPECT_LT(inner, 3) << t;
  }
  // The fill variant closes the outer rectangle after the border.
  const uint16_t fill[6] = {4, 5, 6, 6, 7, 4};
  EXPECT_EQ(std::memcmp(OV::RectBorderFillIndices + 24, fill, sizeof fill), 0);
}

// A device whose vertex-input limits a layout exceeds cannot bind it: the
// format is not created, and InitVtxInd stops the program.
TEST_F(VtxIndBatchTest, FormatsBeyondTheDevicesVertexLimitsAreNotCreated) {
  const VkPhysicalDeviceLimits saved = OV::MetalGpu.properties.limits;
  VkPhysicalDeviceLimits& limits = OV::MetalGpu.properties.limits;
  struct Case {
    const char* what;
    void (*lower)(VkPhysicalDeviceLimits& l);
  };
  // Type 21: 104 bytes, 13 attributes, locations up to 12, the last at byte 100.
  // Type 1: 8 bytes, one attribute at location 0.
  const Case cases[] = {
      {"stride", [](VkPhysicalDeviceLimits& l) { l.maxVertexInputBindingStride = 100; }},
      {"attributes", [](VkPhysicalDeviceLimits& l) { l.maxVertexInputAttributes = 12; }},
      {"offset", [](VkPhysicalDeviceLimits& l) { l.maxVertexInputAttributeOffset = 99; }},
  };
  for (const Case& c : cases) {
    c.lower(limits);
    OV::VtxFormat f;
    EXPECT_FALSE(f.createType(21)) << c.what;
    EXPECT_EQ(f.layout(), nullptr) << c.what;
    EXPECT_TRUE(f.createType(1)) << c.what;
    limits = saved;
  }
  EXPECT_TRUE(OV::VtxFormat().createType(21));
  EXPECT_DEATH(
      {
        OV::MetalGpu.properties.limits.maxVertexInputBindingStride = 100;
        OV::InitVtxInd();
      },
      "Can't create VtxFormat");
}

// A device out of memory at each of InitVtxInd's buffers in turn: the ring
// (allocation 0), IndBufQuads (1: created, 2: written), then the five
// pattern buffers (3..7).
TEST_F(VtxIndBatchTest, BuffersTheDeviceRefusesStopTheProgram) {
  struct Case {
    int after;
    const char* message;
  };
  const Case cases[] = {{0, "Can't create Vertex/Index Buffer"}, {1, "Can't create Index Buffer"},
                        {2, "Can't create Index Buffer"},        {3, "Can't create Index Buffer"},
                        {7, "Can't create Index Buffer"}};
  for (const Case& c : cases)
    EXPECT_DEATH(
        {
          OV::MetalRefuseAllocationsForTest(c.after);
          OV::InitVtxInd();
        },
        c.message)
        << c.after;
  OV::MetalRefuseAllocationsForTest(8);
  OV::InitVtxInd();  // eight allocations in all
  OV::MetalRefuseAllocationsForTest(-1);
  EXPECT_EQ(OV::IndBufRectBorderFill.indNum, 30);
}

TEST_F(VtxIndBatchTest, TheBackendRefusesBatchesWithoutATechniqueOrWithHalfAQuad) {
  OV::ImmediateDrawHook = saved_draw_;
  VI.setType(5, 0);  // no default technique
  ASSERT_NE(VI.addVtx(3), nullptr);
  EXPECT_DEATH(VI.end(), "Metal: missing immediate shader technique.");
  VI.clear();
  VI.setType(3, OV::VI_QUAD);
  ASSERT_NE(VI.addVtx(6), nullptr);
  EXPECT_DEATH(VI.end(), "Metal: incomplete immediate quad.");
  VI.clear();
}

// Without a GPU device nothing is created and every reservation is refused.
TEST(VtxIndBatchNoDevice, NothingIsReservedWithoutADevice) {
  ASSERT_FALSE(OV::MetalAvailable());
  OV::InitVtxInd();
  EXPECT_EQ(OV::IndBufQuads.indNum, 0);
  VI.setType(3, 0);
  EXPECT_EQ(VI.addVtx(4), nullptr);
  VI.end();
}

}  // namespace
