// The renderer's frame end, statistics and small services, the display's
// sharpness, the reflection switches, render-target clears through the bound
// targets, and the interface's temporary target, with pixels read back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/gpu/metal_image_texture.h"
#include "engine/gpu/metal_pass.h"
#include "engine/render/temp_target.h"
#include "tests/engine/render/renderer_fixture.h"

namespace {

using namespace OV;
using ovtest::H;
using ovtest::Pixels;
using ovtest::RendererTest;
using ovtest::W;

// Every pixel of a B8G8R8A8 or R8G8B8A8 read-back equal to want inside the
// rectangle (pixels, max exclusive) and to other outside it.
int Misses(const std::vector<uint8_t>& bytes, int w, const RectI& r, const uint8_t want[4], const uint8_t other[4]) {
  // Counts wrong pixels, not wrong channels: a pixel adds 1 however many of its four bytes differ.
  // An empty buffer gives 0, so a failed read shows only through the expectation inside Pixels.
  int misses = 0;
  for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
    // Rows are packed, so the pixel index alone gives the position: with w = 96, byte 1540 is
    // pixel 385, which is x 1, y 4.
    const int x = int(i / 4) % w, y = int(i / 4) / w;
    const bool inside = x >= r.min.x && x < r.max.x && y >= r.min.y && y < r.max.y;
    misses += memcmp(&bytes[i], inside ? want : other, 4) != 0;
  }
  return misses;
}

using ovtest::Screen;

TEST_F(RendererTest, FrameEndKeepsContextsUsedThisFrameAndMovesTheirHistory) {
  ASSERT_TRUE(Renderer.rtCreate());
  RendererClass& r = Renderer;
  r.frameEnd();
  EXPECT_EQ(r.contexts.elms(), 0) << "no contexts: nothing changes";

  ImageRTKey key;
  key.x = 8, key.y = 8, key.kind = IMAGERT_SRGBA;
  // Only the addresses matter, as two distinct keys for the contexts; the values are not read.
  int owners[2];
  RendererClass::Context* kept = r.contexts.get(&owners[0]);
  RendererClass::Context* idle = r.contexts.get(&owners[1]);
  ASSERT_TRUE(kept && idle);
  // Three cases side by side: a used sub-context, an unused one in the same context, and a context
  // with nothing used. Only the first may survive the frame end.
  kept->subs.get(RectI(0, 0, 8, 8))->used = true;
  kept->subs.get(RectI(0, 0, 4, 4));  // not used this frame
  idle->subs.get(RectI(0, 0, 8, 8));
  ASSERT_TRUE(kept->written[1].find(key));
  // The raw pointer adds no reference. It identifies the target after it moves to the history and
  // lets the reference count be read once the context is gone.
  ImageRTC* written = kept->written[1].target();
  ASSERT_TRUE(r.temporaries[RendererClass::FrameScratch].find(key));

  r.frameEnd();
  EXPECT_FALSE(r.temporaries[RendererClass::FrameScratch]) << "the frame's scratch slot is released";
  ASSERT_EQ(r.contexts.elms(), 1);
  RendererClass::Context* c = r.contexts.find(&owners[0]);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->subs.elms(), 1);
  EXPECT_FALSE(c->subs[0].used) << "cleared for the next frame";
  EXPECT_EQ(c->history[1].target(), written);
  EXPECT_FALSE(c->written[1]);
  // One reference means the target was moved: a copy left behind in the written slot would make it
  // two.
  EXPECT_EQ(written->refs, 1);

  r.frameEnd();  // unused in this frame: everything goes
  EXPECT_EQ(r.contexts.elms(), 0);
  EXPECT_EQ(written->refs, 0);
  D.temporalReset();  // the display empties them too
}

TEST_F(RendererTest, StatisticsAverageOverTheSecondThatPassed) {
  RendererClass& r = Renderer;
  struct Case {
    const char* name;
    bool enabled;
    double now;
    int32_t frames, events;
    float average0, eventAverage;
    double next;
  };
  // For the third row, 10.5 is past the update time 10, so the averages are 12 / 4 = 3 and 10 / 2
  // = 5, and the next update is one second on, at 11.5. The last row has zero counts, where the
  // averages must be 0 and not the result of a division by zero.
  const Case cases[] = {
      {"off", false, 20, 4, 2, 0, 0, 10},
      {"before the next update", true, 9.5, 4, 2, 0, 0, 10},
      {"after it", true, 10.5, 4, 2, 3, 5, 11.5},
      {"no frames in the period", true, 10.5, 0, 0, 0, 0, 11.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.statsEnabled = c.enabled;
    // An update changes the sums, counts and next time, so every case sets all of them again.
    r.statNextUpdate = 10;
    r.statFrames = c.frames, r.statEvents = c.events;
    for (RendererClass::StatPair& s : r.stats) s = {0, 12};
    r.eventStat = {0, 10};
    r.updateStats(c.now);
    EXPECT_EQ(r.stats[0].average, c.average0);
    EXPECT_EQ(r.stats[14].average, c.average0);
    EXPECT_EQ(r.eventStat.average, c.eventAverage);
    EXPECT_EQ(r.statNextUpdate, c.next);
    // The due time moves away from 10 only when an update ran; the sums and counts must be reset
    // in just those cases.
    const bool updated = c.next != 10;
    EXPECT_EQ(r.stats[0].sum, updated ? 0 : 12);
    EXPECT_EQ(r.statFrames, updated ? 0 : c.frames);
  }
  r.statsEnabled = false;
  r.statNextUpdate = 0;
}

TEST_F(RendererTest, PixelRectanglesBecomeScreenRectanglesWithYUp) {
  ASSERT_TRUE(Renderer.rtCreate());
  const float hx = D.halfX(), hy = D.halfY(), px = D.screenSize.x / W, py = D.screenSize.y / H;
  struct Case {
    RectI pixels;
    Rect screen;
  };
  // Column 48 is the middle of 96, hence x 0. Pixel row 16, the upper edge, gives the larger
  // screen y, and row 32 the smaller.
  const Case cases[] = {
      {RectI(0, 0, W, H), Rect(-hx, -hy, hx, hy)},
      {RectI(0, 0, 1, 1), Rect(-hx, hy - py, -hx + px, hy)},
      {RectI(48, 16, 96, 32), Rect(0, hy - 32 * py, hx, hy - 16 * py)},
  };
  for (const Case& c : cases) {
    const Rect s = Renderer.pixelToScreen(c.pixels);
    EXPECT_NEAR(s.min.x, c.screen.min.x, 1e-5f);
    EXPECT_NEAR(s.min.y, c.screen.min.y, 1e-5f);
    EXPECT_NEAR(s.max.x, c.screen.max.x, 1e-5f);
    EXPECT_NEAR(s.max.y, c.screen.max.y, 1e-5f);
  }
}

TEST_F(RendererTest, EyeRectangleIsTheScreenUnlessOneEyeOfAPairIsDrawn) {
  ASSERT_TRUE(Renderer.rtCreate());
  const Rect full = Renderer.eyeRect();
  EXPECT_EQ(full.min, D.screenRect.min);
  EXPECT_EQ(full.max, D.screenRect.max);
  Renderer.stereo = true;
  Renderer.eye = 1;
  const Rect right = Renderer.eyeRect();
  // Renderer is shared by the tests, so the eye settings go back as soon as the rectangle is
  // taken.
  Renderer.stereo = false;
  Renderer.eye = 0;
  // Asking for the rectangle also sets the device state's viewport, here to the right half, 48..96
  // of the 96 columns.
  EXPECT_EQ(D.state.context().viewport, RectI(W / 2, 0, W, H));
  EXPECT_EQ(D.viewport.rect, RectI(0, 0, W, H)) << "the display keeps its own viewport";
  EXPECT_EQ(right.min, D.viewportRight.min);
  EXPECT_EQ(right.max, D.viewportRight.max);
}

TEST_F(RendererTest, ColourCopyAndTheFadeSnapshotHoldTheDrawablesPixels) {
  ASSERT_TRUE(Renderer.rtCreate());
  Renderer.mainColor.clearCol(Vec4(0, 1, 0, 1));
  // Taken before any copy is made, as the reference for the check that copying leaves the drawable
  // unchanged.
  std::vector<uint8_t> shown = Pixels(MetalBoundColor(0));

  ImageRTRef copy = Renderer.copyColorTarget();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->size, VecI(W, H, 1));
  EXPECT_TRUE(MetalDrawableBound()) << "the targets come back";
  // Opaque green has the same bytes with red and blue swapped, so these checks cover the content
  // and not the channel order.
  const uint8_t green[4] = {0, 255, 0, 255};  // R8G8B8A8
  EXPECT_EQ(Misses(Pixels(MetalImageTexture(*copy.target())), W, RectI(0, 0, W, H), green, green), 0);

  D.fadeRequested = true;
  D.fadeFrame();
  ASSERT_TRUE(D.fadeImage) << "the display's fade takes its snapshot through the renderer";
  EXPECT_EQ(Misses(Pixels(MetalImageTexture(*D.fadeImage.target())), W, RectI(0, 0, W, H), green, green), 0);
  D.fadeClear();
  EXPECT_EQ(Pixels(MetalBoundColor(0)), shown) << "the copies leave the drawable alone";

  Renderer.setTargets(nullptr, nullptr, nullptr, nullptr, nullptr, false);
  EXPECT_FALSE(Renderer.copyColorTarget()) << "nothing bound: no copy";
}

TEST_F(RendererTest, ClearThroughTheTargetsPutsTheBoundOnesBack) {
  ASSERT_TRUE(Renderer.rtCreate());
  ImageRT target;
  ASSERT_TRUE(target.create(16, 8, IMAGE_R8G8B8A8, IMAGE_RT));
  // A viewport smaller than the display tells a restored viewport from one merely reset to the
  // full 96x64.
  D.viewportSet(RectI(2, 2, 40, 30));
  D.state.viewport(RectI(2, 2, 40, 30));
  struct Case {
    bool restore;
    float value;
  };
  // The order matters: the first case ends with the main targets bound again, as the second needs
  // at its start, and the second leaves the target bound for the deletion check after the loop.
  for (const Case& c : {Case{true, 1}, Case{false, 0.5f}}) {
    SCOPED_TRACE(c.restore);
    target.clearViaTargets(Vec4(c.value, 0, 0, 1), c.restore);
    EXPECT_TRUE(target.discard);
    // Reset by hand so that the next case shows its own clear setting the flag.
    target.discard = false;
    // Adding a half rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.5, cut to 255.
    const uint8_t want[4] = {uint8_t(c.value * 255 + 0.5f), 0, 0, 255};
    EXPECT_EQ(Misses(Pixels(MetalImageTexture(target)), 16, RectI(0, 0, 16, 8), want, want), 0);
    EXPECT_EQ(MetalDrawableBound(), c.restore);
    EXPECT_EQ(Renderer.current.color[0], c.restore ? &Renderer.mainColor : &target);
    EXPECT_EQ(D.state.context().viewport, c.restore ? RectI(2, 2, 40, 30) : RectI(0, 0, 16, 8));
  }
  target.del();
  EXPECT_EQ(Renderer.current.color[0], nullptr) << "a deleted target is unbound";
}

TEST_F(RendererTest, TemporaryTargetTakesTheDrawingAndIsDrawnBack) {
  ASSERT_TRUE(Renderer.rtCreate());
  Renderer.mainColor.clearCol(Vec4(0, 0, 0, 1));
  // Alpha blending is selected beforehand so that the test can tell whether the temporary target
  // suspends it: with it active, the fill of alpha 0 below would leave the blue untouched.
  D.state.setBlend(BLEND_ALPHA);
  const Color blue(0, 0, 255, 255);

  BeginTempTarget();
  ImageRTC* temp = Renderer.temporaries[30].target();
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->size, VecI(W, H, 1));
  EXPECT_EQ(temp->hwType, IMAGE_R8G8B8A8_SRGB);
  EXPECT_EQ(MetalBoundColor(0), MetalImageTexture(*temp));
  FillRectColor(blue, Screen(0, 0, W, H));
  FillRectColor(Color(255, 0, 0, 0), Screen(8, 8, 24, 16));  // blending off: alpha 0 is written
  // The selected mode still reads as alpha blending although the fills are written unblended.
  EXPECT_EQ(D.state.context().blend, BLEND_ALPHA);
  EXPECT_EQ(EndTempTarget(), temp);
  EXPECT_TRUE(MetalDrawableBound());
  EXPECT_EQ(Renderer.current.color[0], &Renderer.mainColor);

  const uint8_t red_clear[4] = {255, 0, 0, 0}, blue_rgba[4] = {0, 0, 255, 255};
  EXPECT_EQ(Misses(Pixels(MetalImageTexture(*temp)), W, RectI(8, 8, 24, 16), red_clear, blue_rgba), 0);

  // Drawn back with blending off: every pixel arrives as it is, the hole's alpha too.
  D.state.setBlend(BLEND_NONE);
  DrawTempTarget(*temp, Color(255, 255, 255, 255), Screen(0, 0, W, H));
  // Flushed while BLEND_NONE is still selected, so anything batched is drawn without blending and
  // is in the drawable before the read-back.
  VI.flush();
  D.state.setBlend(BLEND_ALPHA);
  // The drawable stores blue first, so the same two colours have their first and third bytes
  // swapped compared with the temporary target.
  const uint8_t red_bgra[4] = {0, 0, 255, 0}, blue_bgra[4] = {255, 0, 0, 255};
  EXPECT_EQ(Misses(Pixels(MetalBoundColor(0)), W, RectI(8, 8, 24, 16), red_bgra, blue_bgra), 0);

  BeginTempTarget();
  EXPECT_EQ(Renderer.temporaries[30].target(), temp) << "made once, then reused";
  EndTempTarget();
}

TEST(RendererSharpness, RcasConstantsTruncateTheHalf) {
  struct Case {
    float value;
    uint32_t word0, word1;
  };
  // The first word is the float 2^(value - 1): 0.5, about 0.5946 and 1. The second holds the same
  // number as a half float, twice. For 0.25 the mantissa 0x1837F0 shifted right by 13 bits is
  // 193.7, cut to 0xC1, which gives 0x38C1.
  const Case cases[] = {
      {0, 0x3F000000, 0x38003800},
      {0.25f, 0x3F1837F0, 0x38C138C1},  // rounding would give 0x38C2
      {1, 0x3F800000, 0x3C003C00},
  };
  for (const Case& c : cases) {
    uint32_t w[4];
    RcasConstants(c.value, w);
    EXPECT_EQ(w[0], c.word0) << c.value;
    EXPECT_EQ(w[1], c.word1) << c.value;
    EXPECT_EQ(w[2], 0u);
    EXPECT_EQ(w[3], 0u);
  }
}

TEST_F(RendererTest, SharpnessIsClampedAndWrittenOnlyWhenItChanges) {
  ShaderParam* rcas = MainShader.Rcas;
  // The lambda below copies four 32-bit words out of the parameter, so it needs at least 16 bytes
  // behind it.
  ASSERT_GE(rcas->gpu_size, 16);
  auto word = [&](int i) {
    uint32_t w[4];
    memcpy(w, rcas->data, sizeof(w));
    return w[i];
  };
  struct Case {
    float value, stored;
    uint32_t word1;
  };
  const Case cases[] = {{1.5f, 1, 0x3C003C00}, {-1, 0, 0x38003800}, {0.25f, 0.25f, 0x38C138C1}};
  for (const Case& c : cases) {
    // Stored values lie in 0..1, so -1 matches none of them and the setter cannot take the call
    // for a repeat.
    D.sharpnessValue = -1;  // as the display's creation does: the next call applies
    D.sharpness(c.value);
    EXPECT_EQ(D.sharpness(), c.stored);
    EXPECT_EQ(word(1), c.word1) << c.value;
  }
  // Relies on 0.25 being the last case: the value is already stored, so the setter must skip the
  // write. If it wrote, word 1 would be 0x38C138C1 again and not 0.
  memset(rcas->data, 0, 16);
  D.sharpness(0.25f);
  EXPECT_EQ(word(1), 0u) << "unchanged: nothing written";
  D.sharpnessValue = 0;
}

TEST(ReflectionSwitches, ModesAndHistoryWeightFromTheirTexts) {
  struct Case {
    const char* recon;
    const char* history;
    int mode;
    float weight;
  };
  // Unknown words fall back to mode 0, and the non-zero numbers here give mode 2. Mode 1 has
  // weight 0 whatever the history text says. Otherwise the weight is held to 0..0.98, so "1.5"
  // gives 0.98 and "-1" gives 0; "nan" gives 0 too.
  const Case cases[] = {
      {nullptr, nullptr, 0, 0.92f},
      {"temporal", nullptr, 2, 0.92f},
      {"spatial", "0.5", 1, 0},
      {"legacy", "0.5", 0, 0.5f},
      {"Temporal", nullptr, 0, 0.92f},  // the words are case-sensitive
      {"1", "1.5", 2, 0.98f},
      {"0", "-1", 0, 0},
      {"7", "nan", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.recon ? c.recon : "unset") << " / " << (c.history ? c.history : "unset"));
    const int mode = ReflectionReconModeOf(c.recon);
    EXPECT_EQ(mode, c.mode);
    EXPECT_FLOAT_EQ(ReflectionHistoryWeightOf(c.history, mode), c.weight);
  }
  // Only a non-zero number switches it on here; a word such as "yes" counts as off, like an unset
  // variable.
  EXPECT_TRUE(GIRaytraceReflectOf("3"));
  EXPECT_FALSE(GIRaytraceReflectOf("0"));
  EXPECT_FALSE(GIRaytraceReflectOf("yes"));
  EXPECT_FALSE(GIRaytraceReflectOf(nullptr));
}

}  // namespace
