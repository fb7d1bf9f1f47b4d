// The immediate draw on a real device with the tool-made "Main": a textured,
// vertex-coloured premultiplied triangle read back byte for byte against a
// CPU reference, shared quad edges covered once, the request checks and the
// pipeline cache, binding and state rules of the draw step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "engine/gpu/metal_bind.h"
#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_pipeline.h"
#include "engine/gpu/metal_texture.h"
#include "engine/image/image.h"
#include "engine/math/srgb.h"
#include "engine/render/display_state.h"
#include "engine/render/ind_buf.h"
#include "engine/render/metal_program.h"
#include "engine/render/shader.h"
#include "tests/engine/render/draw_fixture.h"
#include "tests/support/srgb_reference.h"

using namespace OV;

namespace {

using ovtest::DrawTest;
using ovtest::Size;
using ovtest::Vertex2DTexCol;
using ImmediateDrawTest = DrawTest;

// --- The CPU reference ---

double Edge(double ax, double ay, double bx, double by, double px, double py) {
  // The cross product of the edge a-b and the vector from a to the point. With y down it is
  // positive when the point lies to the right of the direction of travel: for a = (0, 0), b = (10,
  // 0) and the point (5, 1) it is 10 x 1 - 0 x 5 = 10.
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Covered by the rasteriser's rule: inside, or on a top or left edge. The
// triangle is clockwise on screen (y down), so inside means every edge > 0.
bool Covers(const double (*p)[2], double px, double py) {
  for (int i = 0; i < 3; i++) {
    const double* a = p[i];
    const double* b = p[(i + 1) % 3];
    double e = Edge(a[0], a[1], b[0], b[1], px, py);
    if (e < 0) return false;
    // Exactly zero means that the pixel centre lies on the line of this edge. Just then the tie
    // rule is needed, so that a triangle on the other side of the edge does not claim the same
    // pixel.
    if (e == 0) {
      bool top = a[1] == b[1] && b[0] < a[0];  // horizontal, interior below
      bool left = b[1] < a[1];                 // going up the screen
      if (!top && !left) return false;
    }
  }
  return true;
}

// Distance from the pixel centre to the nearest edge line, in pixels.
double EdgeDistance(const double (*p)[2], double px, double py) {
  // The cross product equals the edge's length times the perpendicular distance, so dividing by
  // the length leaves pixels. The distance is to the endless line, not the segment, so a pixel
  // well outside the triangle can also count as near an edge. Two equal corners would divide by
  // zero.
  double best = 1e9;
  for (int i = 0; i < 3; i++) {
    const double* a = p[i];
    const double* b = p[(i + 1) % 3];
    double len = std::hypot(b[0] - a[0], b[1] - a[1]);
    best = std::min(best, std::fabs(Edge(a[0], a[1], b[0], b[1], px, py)) / len);
  }
  return best;
}


TEST_F(ImmediateDrawTest, PremultipliedTexturedTriangleMatchesTheCpuReference) {
  // A 2x2 premultiplied texture, each texel covering a 32x32 quarter of the target.
  const uint8_t texels[4][4] = {{200, 40, 10, 220}, {0, 120, 180, 180}, {90, 90, 90, 128}, {255, 255, 255, 255}};
  const void* data[1] = {texels};
  ASSERT_TRUE(image_.createEx(2, 2, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, data));
  FindShaderImage("Img")->set(&image_);
  // Point sampling gives each pixel exactly one texel, which is what the reference looks up. A
  // linear filter would mix neighbours around the middle of the target.
  MetalSetSampler(METAL_SAMPLER2D_POINT, 2);

  clear(0.2f, 0.4f, 0.6f, 0.5f);
  MetalBeginPass(false, nullptr, false, 0, -1);
  // The reference blends with the bytes the target really holds after the clear, so rounding of
  // the clear colour cannot show up as a blend error.
  const std::vector<uint8_t> background = pixels();

  // The fractions are exact in binary, so the float vertices and the double reference describe the
  // same triangle. The order matters too: Covers rejects the inside of a counter-clockwise
  // triangle.
  const double p[3][2] = {{5.25, 3.5}, {60.75, 20.125}, {12.5, 61.0}};  // clockwise on screen
  const uint8_t col[4] = {230, 200, 160, 210};
  std::vector<Vertex2DTexCol> v;
  // Texture coordinates are the position divided by Size, which stretches the texture over the
  // whole target, so texel boundaries fall at pixel 32 in both directions.
  for (auto& q : p)
    v.push_back({float(q[0]), float(q[1]), float(q[0] / Size), float(q[1] / Size), col[0], col[1], col[2], col[3]});
  context_.immediateFormat = &texCol_;
  // The stride of 20 bytes is four floats for position and texture plus four colour bytes.
  MetalDrawImmediate(buffer(v), 0, 3, 20, 0, technique("Draw2DTexCol"));
  const std::vector<uint8_t> out = pixels();

  int covered = 0, edge_misses = 0;
  for (int y = 0; y < Size; y++)
    for (int x = 0; x < Size; x++) {
      const double cx = x + 0.5, cy = y + 0.5;
      const size_t at = size_t(y * Size + x) * 4;  // B, G, R, A
      const uint8_t* bg = &background[at];
      uint8_t expect[4] = {bg[0], bg[1], bg[2], bg[3]};
      if (Covers(p, cx, cy)) {
        covered++;
        // Row times 2 plus column: the pixel centre (40.5, 10.5) is in the right column of the
        // upper row and reads texel 1.
        const uint8_t* t = texels[(cy >= 32) * 2 + (cx >= 32)];
        double src[4];
        // Texture times vertex colour, alpha included: in the first texel alpha is 220 / 255 x 210
        // / 255, about 0.71.
        for (int c = 0; c < 4; c++) src[c] = t[c] / 255.0 * (col[c] / 255.0);
        const double dst_a = bg[3] / 255.0;
        // src is in R, G, B order and the target in B, G, R, hence the 2 - c. The stored byte is
        // decoded to linear light, blended and encoded again; alpha below is not sRGB-coded and
        // skips both conversions.
        for (int c = 0; c < 3; c++)  // RGB: One, OneMinusSourceAlpha in linear light
          expect[2 - c] = ovtest::LinearToSrgbByte(src[c] + ovtest::SrgbToLinear(bg[2 - c]) * (1 - src[3]));
        // Alpha: OneMinusDestinationAlpha, One.
        expect[3] = uint8_t(std::lround(std::clamp(src[3] * (1 - dst_a) + dst_a, 0.0, 1.0) * 255));
      }
      // Within 0.75 pixels of an edge line a byte may be off by exactly 1, and each such byte is
      // counted. Away from the edges, or with a larger difference, the test fails at once.
      const bool edge = EdgeDistance(p, cx, cy) < 0.75;
      for (int c = 0; c < 4; c++) {
        int d = std::abs(int(out[at + size_t(c)]) - int(expect[c]));
        if (edge && d == 1) {
          edge_misses++;
          continue;
        }
        ASSERT_EQ(d, 0) << "pixel " << x << "," << y << " byte " << c << (edge ? " (edge)" : "");
      }
    }
  // The triangle's area is about 1535 pixels, so this shows that the reference really covered it.
  // The next limit counts bytes, not pixels, and keeps the edge tolerance from hiding a general
  // drift.
  EXPECT_GT(covered, 1000);
  EXPECT_LT(edge_misses, 64);
}

TEST_F(ImmediateDrawTest, TheSharedEdgeOfAQuadIsCoveredOnce) {
  // Additive: a pixel drawn by both triangles of the quad would hold twice the colour.
  clear(0, 0, 0, 0);
  context_.blend = BLEND_ADD;
  setColor(0.25f, 0.25f, 0.25f, 0.25f);
  // The diagonal TL-BR runs through pixel centres, so the fill rule decides them.
  drawQuad(technique("Draw2D"), 8, 8, 56, 56);
  const std::vector<uint8_t> out = pixels();
  // One layer over black leaves linear 0.25. Colour is stored sRGB-encoded, alpha as 0.25 x 255 =
  // 63.75, rounded to 64; a pixel drawn twice would hold 128 in alpha.
  const uint8_t once = ovtest::LinearToSrgbByte(0.25);
  int covered = 0;
  for (int y = 0; y < Size; y++)
    for (int x = 0; x < Size; x++) {
      const uint8_t* px = &out[size_t(y * Size + x) * 4];
      // The far edges are exclusive: the centre of pixel 56 is at 56.5, outside the quad, which
      // leaves 48 pixels each way.
      const bool inside = x >= 8 && x < 56 && y >= 8 && y < 56;
      ASSERT_EQ(px[0], inside ? once : 0) << x << "," << y;
      ASSERT_EQ(px[3], inside ? 64 : 0) << x << "," << y;
      covered += inside;
    }
  EXPECT_EQ(covered, 48 * 48);
}

TEST_F(ImmediateDrawTest, PipelinesAreBuiltOncePerKeyAndDynamicStateMakesNone) {
  clear(0, 0, 0, 0);
  setColor(1, 0, 0, 1);
  Shader* t = technique("Draw2D");
  drawQuad(t, 0, 0, 8, 8);
  // An absolute count, so the counters have to start at zero for this test.
  EXPECT_EQ(MetalPipelineCount.created, 1u);
  // Stencil, depth, cull, winding, bias, scissor and blend colour are dynamic.
  context_.stencil = STENCIL_SET_1;
  context_.cull = true;
  context_.frontCounterClockwise = true;
  context_.depthBias = 2;
  context_.depthCompare = DEPTH_LESS;
  context_.scissor = true;
  context_.scissorRect = RectI(0, 0, 32, 32);
  context_.blendColorLinear = Vec4(0.5f, 0.5f, 0.5f, 0.5f);
  drawQuad(t, 8, 0, 16, 8);
  EXPECT_EQ(MetalPipelineCount.created, 1u);
  EXPECT_EQ(MetalPipelineCount.reused, 1u);
  // The blend mode, the fill mode and the primitive class each join the key.
  context_.blend = BLEND_ADD;
  drawQuad(t, 16, 0, 24, 8);
  context_.wire = true;
  drawQuad(t, 24, 0, 32, 8);
  // One pipeline for the first draw, one for the new blend mode and one for the fill mode. The
  // settings build on each other, so the third key differs from the second only in its fill mode.
  EXPECT_EQ(MetalPipelineCount.created, 3u);
  EXPECT_EQ(t->program->stages.pipelines.size(), 3u);
  MetalFlush();
}

TEST_F(ImmediateDrawTest, AnEmptyScissorDrawsBindsAndCountsNothing) {
  clear(0, 0, 0, 0);
  setColor(1, 1, 1, 1);
  Shader* t = technique("Draw2D");
  drawQuad(t, 0, 0, 64, 64);  // pipelines and sets exist from here on
  const MetalBindCounters before = MetalBindCount;
  // Wipes the full-size quad drawn above. From here on, any byte that is not zero at the end must
  // come from a draw the scissor should have stopped.
  clear(0, 0, 0, 0);
  context_.scissor = true;
  struct Case {
    const char* what;
    RectI rect;
  };
  // None of these rectangles shares a pixel with the target. Max is exclusive, so x from 10 to 10
  // is already empty, and the last one would have a negative size.
  const Case cases[] = {
      {"right of the target", RectI(Size, 0, Size + 10, Size)},
      {"zero width", RectI(10, 0, 10, Size)},
      {"above the target", RectI(0, -20, Size, -1)},
      {"inverted", RectI(30, 30, 20, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    context_.scissorRect = c.rect;
    drawQuad(t, 0, 0, 64, 64);
    EXPECT_EQ(MetalBindCount.buffer_binds, before.buffer_binds);
    EXPECT_EQ(MetalBindCount.uniform_uploads, before.uniform_uploads);
  }
  for (uint8_t b : pixels()) ASSERT_EQ(b, 0);
}

TEST_F(ImmediateDrawTest, UnchangedConstantsUploadOnceAFrameAndAChangedByteUploadsAgain) {
  clear(0, 0, 0, 0);
  setColor(1, 1, 1, 1);
  Shader* t = technique("Draw2D");
  drawQuad(t, 0, 0, 8, 8);
  const uint64_t uploads = MetalBindCount.uniform_uploads;
  EXPECT_EQ(uploads, 2u);  // Viewport and Color
  drawQuad(t, 8, 8, 16, 16);
  EXPECT_EQ(MetalBindCount.uniform_uploads, uploads);
  EXPECT_EQ(MetalBindCount.uniform_reuses, 2u);
  // Writes straight into the CPU copy, with no call that could announce the change, so the upload
  // has to come from looking at the contents. Viewport stays as it was, so just one of the two
  // buffers goes up again.
  FindShaderBuffer("Color")->cpu[31] ^= 1;
  drawQuad(t, 16, 16, 24, 24);
  EXPECT_EQ(MetalBindCount.uniform_uploads, uploads + 1);
}

TEST_F(ImmediateDrawTest, AnUnboundImageSamplesZeroAndIsReportedOnce) {
  // "Img" holds nothing: the 2D zero texture is sampled, so the premultiplied
  // draw adds nothing to the background.
  clear(0.5f, 0.5f, 0.5f, 1);
  const std::vector<uint8_t> before = pixels();
  std::vector<Vertex2DTexCol> v = {{0, 0, 0, 0, 255, 255, 255, 255},
                                   {64, 0, 1, 0, 255, 255, 255, 255},
                                   {0, 64, 0, 1, 255, 255, 255, 255}};
  context_.immediateFormat = &texCol_;
  Shader* t = technique("Draw2DTexCol");
  MetalDrawImmediate(buffer(v), 0, 3, 20, 0, t);
  MetalDrawImmediate(buffer(v), 0, 3, 20, 0, t);
  // A premultiplied source of zeros has alpha 0 too, so the blend keeps the whole destination: 0 +
  // dst x (1 - 0).
  EXPECT_EQ(pixels(), before);
  // The report flag sits on the binding of the pixel stage, not on the image, so it is looked up
  // there by the slot's name. It outlasts the first draw, which is how the second one knows to
  // stay quiet.
  const MetalBinding* img = nullptr;
  for (const MetalBinding& b : t->program->stages.pixel[0].bindings)
    if (!strcmp(b.name.text(), "Img")) img = &b;
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->warned, 1);
}

TEST_F(ImmediateDrawTest, RequestsThatCannotBeDrawnEndTheProgram) {
  Shader* t = technique("Draw2D");
  std::vector<float> v(8 * 2, 0.0f);  // 8 vertices of 8 bytes: 64 bytes
  MetalBuffer* b = buffer(v);
  IndBuf indices;
  ASSERT_TRUE(indices.create(32, true, false));  // zeros
  MetalVertexLayout instanced;
  instanced.stride = 8;
  instanced.instanced = 1;
  instanced.attributes.add({0, 0, 103, 0});
  MetalVertexLayout odd;
  odd.stride = 8;
  odd.attributes.add({0, 0, 104, 0});
  // Has a stride but no attributes, so the draw gets as far as matching the layout against the
  // inputs of the stage.
  MetalVertexLayout none;
  none.stride = 8;
  struct Case {
    const char* what;
    std::function<void()> draw;
    const char* message;
  };
  // Sets the layout inside the returned function, so it takes effect when the case runs and not
  // while the table is built. The layout pointer and the draw are captured by value because the
  // wrapper outlives this call.
  auto with = [&](const MetalVertexLayout* l, std::function<void()> f) {
    return [this, l, f] {
      context_.immediateFormat = l;
      f();
    };
  };
  // A vertex range fits when offset + count x stride is at most 64 bytes: 1 + 8 x 8 = 65 is one
  // too many. Quads need a multiple of 4 vertices, and the index buffer holds 32 entries, so 33 is
  // refused.
  const Case cases[] = {
      {"no technique", with(&pos_, [&] { MetalDrawImmediate(b, 0, 3, 8, 0, (Shader*)nullptr); }),
       "Metal: missing immediate shader technique."},
      {"one byte past the buffer", with(&pos_, [&] { MetalDrawImmediate(b, 1, 8, 8, 0, t); }),
       "Metal: invalid immediate vertex range."},
      {"negative offset", with(&pos_, [&] { MetalDrawImmediate(b, -8, 3, 8, 0, t); }),
       "Metal: invalid immediate vertex range."},
      {"no vertices", with(&pos_, [&] { MetalDrawImmediate(b, 0, 0, 8, 0, t); }),
       "Metal: invalid immediate vertex range."},
      {"6 vertices as quads", with(&pos_, [&] { MetalDrawImmediate(b, 0, 6, 8, METAL_PRIM_QUADS, t); }),
       "Metal: incomplete immediate quad."},
      {"one index too many", with(&pos_, [&] { MetalDrawImmediate(b, 0, 3, 8, 0, t, &indices, 33); }),
       "Metal: invalid immediate index range."},
      {"no layout", with(nullptr, [&] { MetalDrawImmediate(b, 0, 3, 8, 0, t); }),
       "Metal immediate shader vertex format is missing."},
      {"instanced quads as lines",
       with(&instanced, [&] { MetalDrawImmediate(b, 0, 2, 8, METAL_PRIM_INSTANCED_QUADS | METAL_PRIM_LINES, t); }),
       "Metal instanced quad vertex format or primitive flags are invalid."},
      {"instanced quads stepped per vertex",
       with(&pos_, [&] { MetalDrawImmediate(b, 0, 2, 8, METAL_PRIM_INSTANCED_QUADS, t); }),
       "Metal instanced quad vertex format or primitive flags are invalid."},
      {"a vertex format outside the table", with(&odd, [&] { MetalDrawImmediate(b, 0, 3, 8, 0, t); }),
       "Metal vertex format is not implemented: 104"},
      {"the position the stage reads is missing", with(&none, [&] { MetalDrawImmediate(b, 0, 3, 8, 0, t); }),
       "Metal shader vertex inputs do not match mesh: Draw2D"},
      {"blend mode 18", with(&pos_, [&] { context_.blend = 18; MetalDrawImmediate(b, 0, 3, 8, 0, t); }),
       "Metal: unsupported blend mode 18"},
      {"no target", with(&pos_, [&] { MetalBindTargets(nullptr, nullptr); MetalDrawImmediate(b, 0, 3, 8, 0, t); }),
       "Metal draw has no render target."},
      {"a technique without stage code", with(&pos_, [&] { MetalDrawImmediate(b, 0, 3, 8, 0, technique("Simple")); }),
       "Metal vertex shader missing: Simple"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The draw runs in a child process, so blend mode 18 or the missing target never reach the
    // cases that follow. The message is matched as a regular expression against what the child
    // prints to stderr.
    EXPECT_DEATH(c.draw(), c.message);
  }
  // The limits themselves are accepted: the last byte, the last index.
  context_.immediateFormat = &pos_;
  // Both draws end exactly at byte 64: 0 + 8 x 8, and 8 + 7 x 8 with all 32 indices.
  MetalDrawImmediate(b, 0, 8, 8, 0, t);
  MetalDrawImmediate(b, 8, 7, 8, 0, t, &indices, 32);
  // The accepted draws refer to the index buffer, so they are flushed before it is deleted.
  MetalFlush();
  indices.del();
}

TEST_F(ImmediateDrawTest, PrimitiveKindsDrawFromTheGivenOffset) {
  // Rectangles in pixels (x0, y0, x1, y1) as 4 corners each, after 3 junk vertices.
  auto corners = [](float x0, float y0, float x1, float y1, bool strip) {
    // The top edge is the same in both orders. The bottom one is swapped, because a strip zigzags
    // while a quad goes around its outline; the wrong order would give a bow tie instead of a
    // rectangle.
    std::vector<float> v = {x0, y0, x1, y0};
    if (strip) v.insert(v.end(), {x0, y1, x1, y1});  // TL, TR, BL, BR
    else v.insert(v.end(), {x1, y1, x0, y1});       // TL, TR, BR, BL
    return v;
  };
  struct Case {
    const char* what;
    uint8_t flags;
    std::vector<float> rects;  // groups of 4 numbers
    bool strip;
  };
  const Case cases[] = {
      {"a triangle strip of 4", METAL_PRIM_STRIP, {4, 4, 20, 30}, true},
      {"8 vertices as two quads", METAL_PRIM_QUADS, {4, 4, 20, 30, 30, 10, 60, 20}, false},
  };
  context_.immediateFormat = &pos_;
  setColor(1, 1, 1, 1);
  // Without blending, a covered pixel holds exactly 255 and the others keep the cleared 0.
  context_.blend = BLEND_NONE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear(0, 0, 0, 0);
    std::vector<float> v(6, -1000.0f);  // 3 vertices the draw must not read
    const size_t rects = c.rects.size() / 4;
    for (size_t r = 0; r < rects; r++) {
      std::vector<float> q = corners(c.rects[r * 4], c.rects[r * 4 + 1], c.rects[r * 4 + 2], c.rects[r * 4 + 3], c.strip);
      v.insert(v.end(), q.begin(), q.end());
    }
    // The offset skips the 3 leading vertices, 24 bytes. They lie far outside the target, so a
    // draw that started at 0 would give a visibly wrong shape.
    MetalDrawImmediate(buffer(v), 3 * 8, int32_t(rects * 4), 8, c.flags, technique("Draw2D"));
    const std::vector<uint8_t> out = pixels();
    for (int y = 0; y < Size; y++)
      for (int x = 0; x < Size; x++) {
        bool inside = false;
        for (size_t r = 0; r < rects; r++)
          inside |= x >= c.rects[r * 4] && x < c.rects[r * 4 + 2] && y >= c.rects[r * 4 + 1] && y < c.rects[r * 4 + 3];
        ASSERT_EQ(out[size_t(y * Size + x) * 4], inside ? 255 : 0) << x << "," << y;
      }
  }
}

// A draw with the previous draw's technique, layout and state in the same pass
// reuses that draw's pipeline and bound sets only while what they read is
// unchanged: each change between two such draws reaches the second one.
TEST_F(ImmediateDrawTest, ARepeatedDrawSeesWhatChangedSinceThePreviousOne) {
  const float s = float(Size), h = s / 2;
  auto quad = [](float x0, float x1, float y1) {
    return std::vector<Vertex2DTexCol>{{x0, 0, 0, 0, 255, 255, 255, 255}, {x1, 0, 1, 0, 255, 255, 255, 255},
                                       {x0, y1, 0, 1, 255, 255, 255, 255}, {x1, 0, 1, 0, 255, 255, 255, 255},
                                       {x1, y1, 1, 1, 255, 255, 255, 255}, {x0, y1, 0, 1, 255, 255, 255, 255}};
  };
  std::vector<Vertex2DTexCol> v = quad(0, h, s), right = quad(h, s, s);
  v.insert(v.end(), right.begin(), right.end());  // the left half, then the right half
  MetalBuffer* halves = buffer(v);
  // Calling this again on the same Image builds its texture anew, which one of the cases uses to
  // change the texture while the slot still holds the same image.
  auto solid = [](Image& image, uint8_t r, uint8_t g) {
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (size_t i = 0; i < texels.size(); i += 4) texels[i] = r, texels[i + 1] = g, texels[i + 2] = 0, texels[i + 3] = 255;
    const void* data[1] = {texels.data()};
    return image.createEx(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, data);
  };
  // Two scales, then two offsets, mapping pixels to clip space with y flipped: x = 48 of 64
  // becomes 48 / 32 - 1 = 0.5. The case that zeroes the first 8 bytes removes both scales, so the
  // vertices collapse into one point and nothing is drawn.
  const float viewport[4] = {2.0f / Size, -2.0f / Size, -1, 1};
  Image red, green;
  ASSERT_TRUE(solid(green, 0, 255));
  MetalTexture* other = MetalNewRenderTarget(IMAGE_B8G8R8A8_SRGB, Size, Size);
  MetalTexture* depth = MetalNewRenderTarget(IMAGE_D32, Size, Size);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(depth, nullptr);
  struct Case {
    const char* what;
    const char* technique;  // Draw2D draws "Color", Draw2DTexCol the image "Img"
    std::function<void()> change;
    uint8_t r, g;  // of the right half
    // Checked along with the colour, so the table catches both mistakes: a stale set kept after a
    // real change, and a set written again although nothing it reads has changed.
    bool new_set;  // the second draw writes a set
  };
  const Case cases[] = {
      {"nothing", "Draw2DTexCol", [] {}, 255, 0, false},
      {"nothing, drawing the constant colour", "Draw2D", [] {}, 255, 0, false},
      {"a byte of the pixel stage's constants", "Draw2D", [&] { setColor(0, 1, 0, 1); }, 0, 255, true},
      {"the vertex stage's constants (nothing lands on the target)", "Draw2DTexCol",
       [] { memset(FindShaderBuffer("Viewport")->cpu, 0, 8); }, 0, 0, true},
      {"the image in the slot", "Draw2DTexCol", [&] { FindShaderImage("Img")->set(&green); }, 0, 255, true},
      {"the texture made anew under the same image", "Draw2DTexCol", [&] { ASSERT_TRUE(solid(red, 0, 255)); }, 0,
       255, true},
      {"the 2D sampler", "Draw2DTexCol", [] { MetalSetSampler(METAL_SAMPLER2D_POINT, 2); }, 255, 0, true},
      {"the same target bound again", "Draw2DTexCol", [&] { bindTarget(target_); }, 255, 0, false},
      {"another target bound and drawn into, then this one", "Draw2DTexCol",
       [&] {
         bindTarget(other);
         MetalDrawImmediate(halves, 0, 6, 20, 0, technique("Draw2DTexCol"));
         bindTarget(target_);
       },
       255, 0, false},
      {"a depth target attached (another pipeline)", "Draw2DTexCol",
       [&] {
         // The depth target changes the pipeline but none of the resources the stages read, so no
         // new set is expected.
         MetalTexture* c[4] = {target_, nullptr, nullptr, nullptr};
         MetalBindTargets(c, depth);
       },
       255, 0, false},
  };
  context_.immediateFormat = &texCol_;
  context_.blend = BLEND_NONE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts back whatever an earlier case may have changed: the target, the texels of red, the
    // image slot, the sampler and both constant buffers. A new case that changes something else
    // needs its reset here.
    bindTarget(target_);
    ASSERT_TRUE(solid(red, 255, 0));
    FindShaderImage("Img")->set(&red);
    MetalSetSampler(METAL_SAMPLER2D_LINEAR_CLAMP, 2);
    setColor(1, 0, 0, 1);
    memcpy(FindShaderBuffer("Viewport")->cpu, viewport, sizeof(viewport));
    clear(0, 0, 0, 1);
    Shader* t = technique(c.technique);
    MetalDrawImmediate(halves, 0, 6, 20, 0, t);
    c.change();
    // Taken after the change, so that a draw made inside it, as in the case with another target,
    // is not counted.
    const uint64_t sets = MetalBindCount.sets;
    // The right half starts after the 6 vertices of the left one, at byte 120.
    MetalDrawImmediate(halves, 6 * 20, 6, 20, 0, t);
    EXPECT_EQ(MetalBindCount.sets != sets, c.new_set);
    const std::vector<uint8_t> out = pixels();
    // One probe in the middle of each half, at (16, 32) and (48, 32). The left one shows that the
    // change did not reach back into the first draw.
    const size_t left = size_t(32 * Size + 16) * 4, at = size_t(32 * Size + 48) * 4;  // B, G, R, A
    EXPECT_EQ(out[left + 2], 255) << "the first draw";
    EXPECT_EQ(out[left + 1], 0);
    EXPECT_EQ(out[at + 2], c.r);
    EXPECT_EQ(out[at + 1], c.g);
  }
  FindShaderImage("Img")->set(nullptr);
  MetalFlush();
  // The last case leaves the depth target attached, so the usual target is bound again before the
  // two extra ones are deleted. The image slot was emptied above for the same reason: red and
  // green are about to go.
  bindTarget(target_);
  MetalDeleteTexture(other);
  MetalDeleteTexture(depth);
  red.del();
  green.del();
}

}  // namespace
