// The render interface on a headless lavapipe device under the validation
// layer: colour conversion, the batch and what breaks it, positions through
// translation and transforms, the scissor as the display's clip, and textures
// (generated pixels, picture files within the size limit, "icon:" and "tex:"
// sources from the image cache) read back from the GPU.
#include "launcher/ui/backend/orvane_render_interface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/file/cache.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_format.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_memory.h"
#include "engine/misc/uid.h"
#include "engine/render/display.h"
#include "launcher/ui/backend/render_interface_override.h"
#include "launcher/ui/backend/rmlui_backend.h"
#include "rml/context.h"
#include "rml/element_document.h"
#include "support/log_capture.h"

namespace OV {
namespace {

// What the batch was asked to do, one letter a call: O open, T triangle, E end.
struct BatchLog {
  std::string calls;
  // Borrowed pointers, compared by address to tell which texture a batch was opened with.
  std::vector<const Image*> images;  // per open
  std::vector<UiVertex> vertices;    // three per triangle
  std::vector<int> blendAtOpen;
  std::vector<int32_t> texturesAtEnd;  // the live texture count when each end came
};
// The recording callbacks capture nothing and reach the log here. SetUp clears it, so each test
// starts with an empty record.
BatchLog batchLog;

// Premultiplying in linear light, against the exact curves in double precision.
uint8_t Reference(uint8_t c, uint8_t a, bool premultiplied) {
  auto toLinear = [](double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); };
  auto toSrgb = [](double x) { return x <= 0.0031308 ? x * 12.92 : 1.055 * std::pow(x, 1 / 2.4) - 0.055; };
  // A premultiplied channel is divided by its alpha to get the straight colour back, so alpha must
  // not be 0 in that case. Example: 64 with alpha 128 is 0.5, about 0.214 in linear light, 0.107
  // after alpha, and 92 as an sRGB byte.
  const double d = premultiplied ? a : 255;
  return uint8_t(std::lround(toSrgb(toLinear(std::min(c / d, 1.0)) * a / 255) * 255));
}

// Puts the recorder in place of the real drawing calls, so tests can read what the interface asked
// for. Textures and their pixels still live on the device.
void BindRecorder() {
  RmlUiBackend::BindImmediateBatch(
      {[](const Image* image) {
         batchLog.calls += 'O';
         batchLog.images.push_back(image);
         // Read at the moment of opening, because the blend mode has to be set before the batch
         // starts.
         batchLog.blendAtOpen.push_back(D.state.context().blend);
       },
       [](const UiVertex& a, const UiVertex& b, const UiVertex& c) {
         batchLog.calls += 'T';
         batchLog.vertices.insert(batchLog.vertices.end(), {a, b, c});
       },
       []() {
         batchLog.calls += 'E';
         batchLog.texturesAtEnd.push_back(RmlUiBackend::TextureCount());
       }});
}

// Each test gets its own device and compares the live geometry, texture and validation error
// counts at the end with those at the start. Handles made through the helpers are remembered and
// released in TearDown, so a count that differs points to a record the interface kept or dropped.
class RenderInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The error count is a running total, so it is read before the device exists and errors raised
    // during creation are included.
    errors_ = MetalValidationErrors.load();
    MetalCreateOptions o;
    o.width = 64;
    o.height = 48;
    o.validation = true;
    MetalCreate(o);
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(MetalAvailable());
    MetalCaps();
    BindRecorder();
    batchLog = {};
    geometries_ = RmlUiBackend::GeometryCount();
    textures_ = RmlUiBackend::TextureCount();
  }
  void TearDown() override {
    // A batch may still be open with one of the textures below, so it ends before anything is
    // released.
    ri_.endBatch();
    for (Rml::CompiledGeometryHandle g : geometry_) ri_.ReleaseGeometry(g);
    for (Rml::TextureHandle t : textures) ri_.ReleaseTexture(t);
    EXPECT_EQ(RmlUiBackend::GeometryCount(), geometries_);
    EXPECT_EQ(RmlUiBackend::TextureCount(), textures_);
    RmlUiBackend::BindImmediateBatch({});
    // The display state is global, and a clip left on would reach into the next test.
    D.state.clip(nullptr);
    MetalFlush();
    MetalShutdown();
    // Checked after the shutdown, so that errors raised while the device is torn down count as
    // well.
    EXPECT_EQ(MetalValidationErrors.load(), errors_) << "validation errors (see the log)";
    ResetImageUsage();
  }

  // A quad of the given colour from (x, y), 10 pixels square.
  Rml::CompiledGeometryHandle Quad(float x, float y, Rml::ColourbPremultiplied colour = {255, 255, 255, 255}) {
    const Rml::Vertex v[4] = {{{x, y}, colour, {0, 0}},
                              {{x + 10, y}, colour, {1, 0}},
                              {{x + 10, y + 10}, colour, {1, 1}},
                              {{x, y + 10}, colour, {0, 1}}};
    // Two triangles that share the diagonal from corner 0 to corner 2, so each quad shows up as
    // "TT" in the log.
    const int i[6] = {0, 1, 2, 0, 2, 3};
    geometry_.push_back(ri_.CompileGeometry(v, i));
    return geometry_.back();
  }
  Rml::TextureHandle Generated(int w, int h, const std::vector<uint8_t>& bytes) {
    const Rml::TextureHandle t = ri_.GenerateTexture(Rml::Span<const Rml::byte>(bytes.data(), bytes.size()), {w, h});
    // A zero handle means the call failed and there is nothing to release later.
    if (t) textures.push_back(t);
    return t;
  }
  Rml::TextureHandle Load(const std::string& source, Rml::Vector2i& size) {
    const Rml::TextureHandle t = ri_.LoadTexture(size, source);
    if (t) textures.push_back(t);
    return t;
  }
  // A texture handle is the address of the backend's record, so the reference is good only until
  // the texture is released.
  static const RmlUiTexture& Of(Rml::TextureHandle t) { return *reinterpret_cast<const RmlUiTexture*>(t); }
  // The GPU copy's bytes, row by row.
  static std::vector<uint8_t> Bytes(const Image& image) {
    // Locking changes the image object, hence the cast, though the pixels are only read.
    Image& gpu = const_cast<Image&>(image);
    std::vector<uint8_t> out;
    // An empty result cannot equal the expected pixels, so a failed lock shows up in the caller's
    // comparison.
    if (!gpu.lockRead()) return out;
    // Rows are copied one at a time because the pitch may be larger than the width times four
    // bytes.
    for (int y = 0; y < gpu.lockSize.y; ++y)
      out.insert(out.end(), gpu.lockData + size_t(y) * gpu.pitch, gpu.lockData + size_t(y) * gpu.pitch + gpu.lockSize.x * 4);
    gpu.unlock();
    return out;
  }

  OrvaneRenderInterface ri_;
  std::vector<Rml::CompiledGeometryHandle> geometry_;
  std::vector<Rml::TextureHandle> textures;
  int32_t geometries_ = 0, textures_ = 0;
  uint32_t errors_ = 0;
};

// The backend with its own interface on the device: the white texture, a page
// painted through the batch, the batch ended after the context's render, and
// every record released at shutdown.
TEST_F(RenderInterfaceTest, BackendPaintsThroughItsOwnInterface) {
  // With no override bound, the backend makes its own interface, and the fixture's ri_ takes no
  // part in the drawing.
  RmlUiBackend::BindRenderInterfaceOverride({});
  ovtest::LogCapture log;
  ASSERT_TRUE(RmlUiBackend::Init());
  const Image* white = RmlUiBackend::WhiteFallbackTexture();
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(white->mode, IMAGE_2D);
  EXPECT_EQ(Bytes(*white), (std::vector<uint8_t>{255, 255, 255, 255}));
  Rml::Context* context = RmlUiBackend::CreateContext(Str("paint"));
  ASSERT_NE(context, nullptr);
  Rml::ElementDocument* doc = context->LoadDocumentFromMemory(
      "<rml><head><style>body { display: block; width: 100%; } div { display: block; height: 20px; "
      "background-color: #33669980; }</style></head><body><div/></body></rml>");
  ASSERT_NE(doc, nullptr);
  doc->Show();
  RmlUiBackend::Update(context);
  RmlUiBackend::Render(context);
  ASSERT_FALSE(batchLog.calls.empty());
  EXPECT_EQ(batchLog.calls.front(), 'O');
  EXPECT_EQ(batchLog.calls.back(), 'E') << "the backend ends the batch after the context's render";
  EXPECT_NE(batchLog.calls.find('T'), std::string::npos);
  // A plain background colour has no texture, so its batch opens with the white one.
  EXPECT_EQ(batchLog.images[0], white);
  ASSERT_FALSE(batchLog.vertices.empty());
  const Color c = batchLog.vertices[0].color;
  EXPECT_EQ(c.a, 0x80);
  // The library premultiplies the sRGB byte first: 0x99 * 128 / 255 is 76.8, rounded to 77. The
  // interface then redoes that in linear light, which gives about 112.
  EXPECT_NEAR(c.b, Reference(uint8_t(std::lround(0x99 * 128 / 255.0)), 0x80, true), 1) << "the page's colour premultiplied";
  RmlUiBackend::Shutdown();
  EXPECT_TRUE(log.has("RMLUI_RESOURCES geometry=0 textures=0"));
  EXPECT_EQ(RmlUiBackend::WhiteFallbackTexture(), nullptr);
}

TEST(PremultiplyColorLinear, Table) {
  struct Case {
    uint8_t in[4];
    bool premultiplied;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, true},       {{9, 8, 7, 0}, false},     {{10, 20, 30, 255}, true}, {{10, 20, 30, 255}, false},
      {{64, 64, 64, 128}, true},  {{128, 128, 128, 128}, false}, {{200, 30, 90, 200}, true},
      {{255, 1, 128, 1}, false},  {{250, 250, 250, 100}, true},  // over-bright premultiplied bytes clamp at 1
  };
  for (const Case& c : cases) {
    uint8_t got[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    PremultiplyColorLinear(got, c.premultiplied);
    EXPECT_EQ(got[3], c.in[3]);
    for (int i = 0; i < 3; ++i) {
      // Opaque colours must keep their bytes and fully transparent ones must become 0. Handling
      // both apart from the curve also keeps Reference from dividing by an alpha of 0.
      const uint8_t want = c.in[3] == 255 ? c.in[i] : c.in[3] == 0 ? 0 : Reference(c.in[i], c.in[3], c.premultiplied);
      EXPECT_NEAR(got[i], want, 1) << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]) << "," << int(c.in[3])
                                   << (c.premultiplied ? " premultiplied" : " straight") << " channel " << i;
    }
  }
  // Premultiplying the sRGB bytes directly would leave 64 as it is; in linear light it becomes
  // about 92.
  uint8_t grey[4] = {64, 64, 64, 128};
  PremultiplyColorLinear(grey, true);
  EXPECT_NE(grey[0], 64) << "a half-transparent grey changes by the linear-light rule";
}

TEST_F(RenderInterfaceTest, BatchesBreakOnlyOnTextureScissorAndTransform) {
  const Rml::TextureHandle a = Generated(2, 2, std::vector<uint8_t>(16, 255));
  const Rml::TextureHandle b = Generated(2, 2, std::vector<uint8_t>(16, 128));
  ASSERT_TRUE(a && b);
  const Rml::CompiledGeometryHandle q = Quad(0, 0);
  Rml::Matrix4f m;
  ri_.RenderGeometry(q, {0, 0}, a);
  ri_.RenderGeometry(q, {5, 0}, a);  // same texture: the same batch
  ri_.RenderGeometry(q, {0, 0}, b);
  ri_.RenderGeometry(q, {0, 0}, 0);
  ri_.RenderGeometry(q, {0, 0}, 0);
  // Setting the region ends the open batch even though the scissor is still off, so the next quad
  // opens a new one.
  ri_.SetScissorRegion({{0, 0}, {8, 8}});
  ri_.RenderGeometry(q, {0, 0}, 0);
  ri_.EnableScissorRegion(true);
  ri_.RenderGeometry(q, {0, 0}, 0);
  // This ends the batch, so the transform set right after it finds nothing open and adds no second
  // E.
  ri_.EnableScissorRegion(false);
  ri_.SetTransform(&m);
  ri_.RenderGeometry(q, {0, 0}, 0);
  ri_.SetTransform(nullptr);
  ri_.RenderGeometry(q, {0, 0}, 0);
  ri_.endBatch();
  ri_.endBatch();  // nothing open: nothing to end
  // The transform set while nothing is open ends nothing.
  EXPECT_EQ(batchLog.calls, "OTTTT" "EOTT" "EOTTTT" "EOTT" "EOTT" "EOTT" "EOTT" "E");
  // Seven opens: texture a, texture b, untextured, after the region, after scissor on, after
  // scissor off with the transform, and after the transform is cleared.
  ASSERT_EQ(batchLog.images.size(), 7u);
  EXPECT_EQ(batchLog.images[0], &Of(a).image);
  EXPECT_EQ(batchLog.images[1], &Of(b).image);
  EXPECT_EQ(batchLog.images[2], RmlUiBackend::WhiteFallbackTexture()) << "untextured geometry binds the white image";
  for (int blend : batchLog.blendAtOpen) EXPECT_EQ(blend, BLEND_PREMUL);
}

TEST_F(RenderInterfaceTest, TrianglesPositionsAndColours) {
  const Rml::Vertex v[4] = {{{1, 2}, {0, 0, 0, 0}, {0.25f, 0.5f}},
                            {{3, 2}, {10, 20, 30, 255}, {1, 0}},
                            {{3, 4}, {64, 64, 64, 128}, {1, 1}},
                            {{1, 4}, {1, 2, 3, 255}, {0, 1}}};
  const int two[2] = {0, 1};
  geometry_.push_back(ri_.CompileGeometry(v, two));
  ri_.RenderGeometry(geometry_.back(), {0, 0}, 0);
  // The batch is opened before the indices are looked at, and it stays open, which is why the next
  // draw adds a T without another O.
  EXPECT_EQ(batchLog.calls, "O") << "fewer than three indices draw nothing";
  // Only 0, 1, 2 is drawn. The triangle 0, 9, 3 is dropped because there are just four vertices,
  // and the last 3 has no partners.
  const int seven[7] = {0, 1, 2, 0, 9, 3, 3};  // a triangle naming a missing vertex, a spare index
  geometry_.push_back(ri_.CompileGeometry(v, seven));
  ri_.RenderGeometry(geometry_.back(), {10, 5}, 0);
  EXPECT_EQ(batchLog.calls, "OT");
  ASSERT_EQ(batchLog.vertices.size(), 3u);
  const UiVertex& p = batchLog.vertices[0];
  // The vertex (1, 2) moved by (10, 5) is (11, 7) in pixels, and the batch receives it in screen
  // units.
  EXPECT_EQ(p.pos, D.pixelToScreen(Vec2(11, 7)));
  EXPECT_EQ(p.tex, Vec2(0.25f, 0.5f));
  EXPECT_EQ(p.color.value(), Color(0, 0, 0, 0).value());
  EXPECT_EQ(batchLog.vertices[1].color.value(), Color(10, 20, 30, 255).value()) << "opaque colours keep their bytes";
  EXPECT_EQ(batchLog.vertices[2].color.a, 128);
  EXPECT_NEAR(batchLog.vertices[2].color.r, Reference(64, 128, true), 1);
}

TEST_F(RenderInterfaceTest, Transforms) {
  struct Case {
    const char* what;
    // Elements 12 and 13 hold the translation, elements 3, 7, 11 and 15 the row that gives w.
    float m[16];  // column-major
    Vec2 want;    // for the vertex (1, 2) translated by (10, 5): (11, 7)
  };
  // The translation comes before the matrix: scaling by two gives (22, 14), not (12, 9). In the
  // perspective case w is 1 + 0.1 * 11 = 2.1, and both coordinates are divided by it. A w of 0 is
  // taken as 1, so the point becomes 11 + 3 and 7 + 4.
  const Case cases[] = {
      {"translation", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 50, 0, 1}, {111, 57}},
      {"scale by two", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {22, 14}},
      {"projective row all zero: w is 1", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 0, 0}, {14, 11}},
      {"w of two halves the point", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2}, {5.5f, 3.5f}},
      {"perspective", {1, 0, 0, 0.1f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {11 / 2.1f, 7 / 2.1f}},
  };
  // Three equal vertices are enough, since the recorder keeps positions even for a triangle
  // without area.
  const Rml::Vertex v[3] = {{{1, 2}, {}, {}}, {{1, 2}, {}, {}}, {{1, 2}, {}, {}}};
  const int i[3] = {0, 1, 2};
  geometry_.push_back(ri_.CompileGeometry(v, i));
  // Capturing covers the perspective case in the loop and the second perspective matrix after it,
  // so the count below shows that the notice is not repeated.
  ovtest::LogCapture log;
  for (const Case& c : cases) {
    Rml::Matrix4f m;
    std::copy(std::begin(c.m), std::end(c.m), m.data);
    ri_.SetTransform(&m);
    batchLog.vertices.clear();
    ri_.RenderGeometry(geometry_.back(), {10, 5}, 0);
    ASSERT_EQ(batchLog.vertices.size(), 3u) << c.what;
    const Vec2 want = D.pixelToScreen(c.want);
    EXPECT_NEAR(batchLog.vertices[0].pos.x, want.x, 1e-4f) << c.what;
    EXPECT_NEAR(batchLog.vertices[0].pos.y, want.y, 1e-4f) << c.what;
  }
  // The matrix is static because a pointer to it leaves the lambda.
  ri_.SetTransform(&*[] { static Rml::Matrix4f p; p.at(3, 1) = 0.5f; return &p; }());
  ri_.SetTransform(nullptr);
  batchLog.vertices.clear();
  ri_.RenderGeometry(geometry_.back(), {10, 5}, 0);
  EXPECT_EQ(batchLog.vertices[0].pos, D.pixelToScreen(Vec2(11, 7))) << "null turns the transform off";
  EXPECT_EQ(log.count("Metal: RmlUi perspective-correct texturing is not available on this backend; skipping."), 1u)
      << "the notice comes once";
}

TEST_F(RenderInterfaceTest, ScissorIsTheDisplaysClip) {
  // The region is given before the scissor is enabled, which must store it without touching the
  // display's clip.
  ri_.SetScissorRegion({{10, 20}, {30, 40}});
  EXPECT_FALSE(D.state.clipOn) << "remembered while off";
  ri_.EnableScissorRegion(true);
  EXPECT_TRUE(D.state.clipOn);
  // The region arrives in pixels, while the display's clip is held in screen units.
  EXPECT_EQ(D.state.clipRect, D.pixelToScreen(RectI(10, 20, 30, 40)));
  ri_.SetScissorRegion({{0, 0}, {5, 6}});
  EXPECT_EQ(D.state.clipRect, D.pixelToScreen(RectI(0, 0, 5, 6))) << "set at once while on";
  ri_.EnableScissorRegion(false);
  EXPECT_FALSE(D.state.clipOn);
}

TEST_F(RenderInterfaceTest, ReleasingTheBatchTextureEndsTheBatchFirst) {
  const Rml::TextureHandle a = Generated(1, 1, {1, 2, 3, 255});
  ASSERT_TRUE(a);
  ri_.RenderGeometry(Quad(0, 0), {0, 0}, a);
  // Counted before the release, for comparison with the count the recorder took when the batch
  // ended.
  const int32_t live = RmlUiBackend::TextureCount();
  ri_.ReleaseTexture(a);
  // The texture is already released, so it must leave the list or TearDown would release it a
  // second time.
  textures.clear();
  EXPECT_EQ(batchLog.calls, "OTTE");
  ASSERT_EQ(batchLog.texturesAtEnd.size(), 1u);
  EXPECT_EQ(batchLog.texturesAtEnd[0], live) << "the batch ended while its texture was alive";
  EXPECT_EQ(RmlUiBackend::TextureCount(), live - 1);
}

TEST_F(RenderInterfaceTest, GeneratedTextures) {
  // Taken as a baseline, because the white texture or others may already be counted.
  const uint64_t uiBefore = MetalAccountingNow().count[METAL_UI_TEXTURES];
  ovtest::LogCapture log;
  // An empty or negative size is refused silently, while too few bytes for a real size is an error
  // worth logging: 2 by 2 pixels need 16 bytes and the call below passes 15.
  EXPECT_EQ(Generated(0, 4, {}), 0u);
  EXPECT_EQ(Generated(4, -1, {}), 0u);
  EXPECT_EQ(RmlUiBackend::TextureCount(), textures_) << "no record for an empty size";
  EXPECT_EQ(log.text(), "") << "and nothing logged";
  EXPECT_EQ(Generated(2, 2, std::vector<uint8_t>(15, 1)), 0u) << "fewer bytes than the size needs";
  EXPECT_TRUE(log.has("[RmlUi] GenerateTexture: fewer bytes than the size needs"));

  // The bytes arrive premultiplied. Opaque red stays, the grey 64 at alpha 128 is redone in linear
  // light, and the last pixel loses its colour because its alpha is 0.
  const std::vector<uint8_t> pixels = {255, 0, 0, 255, 64, 64, 64, 128, 0, 0, 0, 0, 9, 9, 9, 0};
  const Rml::TextureHandle t = Generated(2, 2, pixels);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(Of(t).image.w(), 2);
  EXPECT_EQ(Of(t).image.type, IMAGE_R8G8B8A8_SRGB);
  EXPECT_EQ(Of(t).image.mips, 1);
  const uint8_t g = Reference(64, 128, true);
  EXPECT_EQ(Bytes(Of(t).image), (std::vector<uint8_t>{255, 0, 0, 255, g, g, g, 128, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(MetalAccountingNow().count[METAL_UI_TEXTURES], uiBefore + 1) << "counted as an interface texture";
}

// Picture files: straight alpha premultiplied; within the size limit the GPU
// copy is smaller while the library sees the file's own size.
TEST_F(RenderInterfaceTest, PictureFilesAndTheSizeLimit) {
  const std::string dir = testing::TempDir() + "ui_render_files/";
  std::filesystem::create_directories(dir);
  // Writes a PNG of a single colour with straight alpha and returns its full path.
  auto write = [&](const char* name, int w, int h, uint8_t r, uint8_t a) {
    Image image;
    EXPECT_TRUE(image.createSoft(w, h, 1, IMAGE_R8G8B8A8_SRGB));
    EXPECT_TRUE(image.lock(LOCK_WRITE));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = image.lockData + size_t(y) * image.pitch + size_t(x) * 4;
        p[0] = r, p[1] = 0, p[2] = 255, p[3] = a;
      }
    image.unlock();
    EXPECT_TRUE(image.exportPNG(Str((dir + name).c_str())));
    return dir + name;
  };
  // Only the small picture is half transparent, to check the pixels. The other two are opaque and
  // serve the size checks.
  const std::string small = write("small.png", 2, 1, 128, 128);
  const std::string wide = write("wide.png", 2048, 1024, 10, 255);
  const std::string thin = write("thin.png", 1000, 10, 10, 255);

  Rml::Vector2i size;
  const Rml::TextureHandle s = Load(small, size);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(size, Rml::Vector2i(2, 1));
  // A file's colour is straight, so it is not divided by alpha first. Green is 0 and stays 0.
  const uint8_t r = Reference(128, 128, false), b = Reference(255, 128, false);
  EXPECT_EQ(Bytes(Of(s).image), (std::vector<uint8_t>{r, 0, b, 128, r, 0, b, 128}));

  struct Case {
    int limit;
    const std::string* file;
    int storedW, storedH;
    const char* line;
  };
  // The longer side is brought down to the limit and the other follows: 2048x1024 at 512 becomes
  // 512x256. For 1000x10 at 8 the height would be 0.08 and is held at 1. A limit of 0 means none,
  // and a limit above the picture's size does not enlarge it.
  const Case cases[] = {
      {512, &wide, 512, 256, "[RmlUi] texture stored at 512x256 instead of 2048x1024 (size limit 512): "},
      {4096, &wide, 2048, 1024, nullptr},
      {0, &wide, 2048, 1024, nullptr},
      {8, &thin, 8, 1, "[RmlUi] texture stored at 8x1 instead of 1000x10 (size limit 8): "},
  };
  for (const Case& c : cases) {
    RmlUiBackend::SetTextureSizeLimit(c.limit);
    // A fresh capture for each load, so the check that nothing was logged is not upset by an
    // earlier case.
    ovtest::LogCapture log;
    const Rml::TextureHandle t = Load(*c.file, size);
    ASSERT_NE(t, 0u) << *c.file;
    EXPECT_EQ(Of(t).image.w(), c.storedW) << c.limit;
    EXPECT_EQ(Of(t).image.h(), c.storedH) << c.limit;
    // The file is read again without the interface, which gives its real size to compare with the
    // reported one.
    const Image probe = [&] { Image i; i.import(Str(c.file->c_str()), -1, IMAGE_SOFT, 1); return i; }();
    EXPECT_EQ(size, Rml::Vector2i(probe.w(), probe.h())) << "the library sees the file's own size";
    if (c.line)
      EXPECT_TRUE(log.has(c.line + *c.file)) << log.text();
    else
      EXPECT_FALSE(log.contains("texture stored at")) << c.limit;
  }
  // The limit belongs to the backend, not to this test's interface, so it is put back for the
  // tests that follow.
  RmlUiBackend::SetTextureSizeLimit(0);

  ovtest::LogCapture log;
  const int32_t live = RmlUiBackend::TextureCount();
  EXPECT_EQ(Load(dir + "missing.png", size), 0u);
  EXPECT_TRUE(log.has("[RmlUi] LoadTexture failed: " + dir + "missing.png"));
  // The file begins with a proper PNG signature and then breaks off into text, so it looks like a
  // picture but cannot be decoded.
  const std::string broken = dir + "broken.png";
  { std::ofstream(broken) << "\x89PNG\r\n\x1a\n not really"; }
  EXPECT_EQ(Load(broken, size), 0u);
  EXPECT_TRUE(log.has("[RmlUi] LoadTexture failed: " + broken));
  EXPECT_EQ(RmlUiBackend::TextureCount(), live) << "failed loads keep no record";
}

// "icon:" and "tex:" name images of the image cache by UID, in any case.
TEST_F(RenderInterfaceTest, CacheSources) {
  const char* uuid = "0123abcd-4567-89ab-cdef-0123456789ab";
  UID id;
  ASSERT_TRUE(id.fromUUIDText(Str(uuid)));
  const std::string file = Str8(id.asText()).text();  // the cache loads a UID by its text as a file name
  {
    Image image;
    ASSERT_TRUE(image.createSoft(3, 2, 1, IMAGE_R8G8B8A8));
    ASSERT_TRUE(image.lock(LOCK_WRITE));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        uint8_t* p = image.lockData + size_t(y) * image.pitch + size_t(x) * 4;
        // Straight colour with an alpha of 100, so a copy made by the interface must show
        // converted bytes.
        p[0] = 200, p[1] = 100, p[2] = 0, p[3] = 100;
      }
    image.unlock();
    ASSERT_TRUE(image.save(Str(file.c_str())));
  }
  struct Failure {
    std::string source, line;
  };
  const std::string asset = Str8(id.asText()).text();  // the 24-character asset text is no GUID
  // Two different faults: text that does not parse as a UID, and a well-formed UID with no image
  // behind it. The messages repeat the source as it was written, while the prefix is matched in
  // any case.
  const Failure failures[] = {
      {"ICON:" + asset, "[RmlUi] LoadTexture: bad icon UID: ICON:" + asset},
      {"Tex:" + asset, "[RmlUi] LoadTexture: bad tex UID: Tex:" + asset},
      {"icon:ffffffff-4567-89ab-cdef-0123456789ab", "[RmlUi] LoadTexture: icon not found: icon:ffffffff-4567-89ab-cdef-0123456789ab"},
      {"tex:ffffffff-4567-89ab-cdef-0123456789ab", "[RmlUi] LoadTexture: tex not found: tex:ffffffff-4567-89ab-cdef-0123456789ab"},
  };
  Rml::Vector2i size;
  for (const Failure& f : failures) {
    ovtest::LogCapture log;
    EXPECT_EQ(Load(f.source, size), 0u) << f.source;
    EXPECT_TRUE(log.has(f.line)) << log.text();
  }
  // None of the four failures may leave a texture record behind.
  EXPECT_EQ(RmlUiBackend::TextureCount(), textures_);

  const Rml::TextureHandle icon = Load(std::string("IcOn:") + uuid, size);
  ASSERT_NE(icon, 0u);
  EXPECT_EQ(size, Rml::Vector2i(3, 2));
  EXPECT_EQ(Of(icon).cached, nullptr) << "an icon is copied, not held";
  // The copied icon is treated like a picture file: its straight colour is premultiplied in linear
  // light.
  const uint8_t r = Reference(200, 100, false), g = Reference(100, 100, false);
  EXPECT_EQ(Bytes(Of(icon).image), std::vector<uint8_t>({r, g, 0, 100, r, g, 0, 100, r, g, 0, 100, r, g, 0, 100, r, g,
                                                           0, 100, r, g, 0, 100}));

  const Rml::TextureHandle tex = Load(std::string("TEX:") + uuid, size);
  ASSERT_NE(tex, 0u);
  EXPECT_EQ(size, Rml::Vector2i(3, 2));
  // This takes a reference of the test's own, given back below once the pointers have been
  // compared.
  Image* cached = ImageCache().get(id);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(Of(tex).cached, cached) << "the cached image itself is drawn";
  ri_.RenderGeometry(Quad(0, 0), {0, 0}, tex);
  ASSERT_FALSE(batchLog.images.empty());
  EXPECT_EQ(batchLog.images.back(), cached);
  ImageCache().release(cached);
  // The open batch still draws the cached image, so it ends before the textures are released.
  ri_.endBatch();
  for (Rml::TextureHandle t : textures) ri_.ReleaseTexture(t);
  // Everything in the list was just released, and clearing it keeps TearDown from doing so again.
  textures.clear();
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace OV
