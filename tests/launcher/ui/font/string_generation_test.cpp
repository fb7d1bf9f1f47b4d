// Generating strings through a real render manager and the recording render
// interface: meshes per layer texture, colours, the version, the atlases the
// texture callbacks make (dumped as PNG and compared with the glyph bitmaps)
// and text drawn onto the software canvas.
#include "launcher/ui/font/font_engine_interface_default.h"
#include "launcher/ui/font/font_face_layer.h"
#include "rml/font_effects.h"
#include "rml/render_manager.h"
#include "tests/rml/recording_render_interface.h"

#include "font_test_support.h"

#include <filesystem>

namespace fonttest {
namespace {

using Rml::Character;
using Rml::ColourbPremultiplied;

// Keeps a copy of every texture the callbacks generate.
class AtlasRecorder : public rmltest::RecordingRenderInterface {
public:
  AtlasRecorder() : RecordingRenderInterface(320, 80) {}
  struct Atlas {
    Rml::Vector2i size;
    Rml::Vector<Rml::byte> pixels;
  };
  Rml::Vector<Atlas> generated;
  Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> source, Rml::Vector2i dimensions) override {
    generated.push_back({dimensions, {source.begin(), source.end()}});
    return RecordingRenderInterface::GenerateTexture(source, dimensions);
  }
};

class GenerationTest : public FontTest {
protected:
  void SetUp() override {
    FontTest::SetUp();
    ASSERT_TRUE(Load(kNotoSans));
    ASSERT_TRUE(Load(kNotoArabic, "", true));
    ASSERT_TRUE(Load(kNotoEmoji, "", true));
    handle = Handle("noto sans", 24);
    ASSERT_NE(handle, nullptr);
  }
  void TearDown() override {
    meshes.clear();
    FontTest::TearDown();  // layers and their textures go before the render manager
  }
  int Generate(Rml::StringView text, int configuration = 0, ColourbPremultiplied colour = {255, 255, 255, 255},
               float opacity = 1, float letter_spacing = 0) {
    Rml::TextShapingContext context;
    context.letter_spacing = letter_spacing;
    return handle->GenerateString(*manager, meshes, text, {10, 40}, colour, opacity, context, configuration);
  }
  // Draws every mesh as the document library would.
  void Draw() {
    recorder.BeginFrame();
    for (Rml::TexturedMesh& entry : meshes) {
      Rml::Mesh mesh = entry.mesh;
      manager->MakeGeometry(std::move(mesh)).Render({0, 0}, entry.texture);
    }
  }
  size_t Quads() const {
    size_t n = 0;
    for (const Rml::TexturedMesh& entry : meshes) n += entry.mesh.indices.size() / 6;
    return n;
  }

  AtlasRecorder recorder;
  std::unique_ptr<Rml::RenderManager> manager = std::make_unique<Rml::RenderManager>(&recorder);
  Rml::TexturedMeshList meshes;
  Rml::FontFaceHandleDefault* handle = nullptr;
};

TEST_F(GenerationTest, OneMeshPerLayerTextureInConfigurationOrder) {
  auto shadow = std::make_shared<Rml::FontEffectShadow>(Rml::Vector2i{2, 2}, Rml::Colourb{255, 0, 0, 255});
  auto outline = std::make_shared<Rml::FontEffectOutline>(1, Rml::Colourb{0, 0, 255, 255});
  outline->SetLayer(Rml::FontEffect::Layer::Front);
  const int configuration = handle->ConfigurationForEffects({shadow, outline});
  const auto& layers = handle->GetLayerConfiguration(configuration);
  ASSERT_EQ(layers.size(), 3u);
  const int width = Generate("Hello", configuration);
  ASSERT_EQ(meshes.size(), 3u);  // one texture each at this size
  EXPECT_EQ(width, handle->GetStringWidth("Hello", {}, Character::Null));
  for (const Rml::TexturedMesh& entry : meshes) {
    EXPECT_EQ(entry.mesh.indices.size(), 5u * 6);
    EXPECT_GE(entry.mesh.vertices.capacity(), 5u * 4);
  }
  // The shadow layer, first, is red and moved by its offset; the base is white.
  EXPECT_EQ(meshes[0].mesh.vertices[0].colour, (ColourbPremultiplied{255, 0, 0, 255}));
  EXPECT_EQ(meshes[1].mesh.vertices[0].colour, (ColourbPremultiplied{255, 255, 255, 255}));
  EXPECT_EQ(meshes[0].mesh.vertices[0].position.x, meshes[1].mesh.vertices[0].position.x + 2);
  EXPECT_EQ(meshes[2].mesh.vertices[0].colour, (ColourbPremultiplied{0, 0, 255, 255}));
  // The shadow draws from the base layer's atlas; the outline from its own.
  EXPECT_EQ(meshes[0].texture, meshes[1].texture);
  EXPECT_NE(meshes[2].texture, meshes[1].texture);
  // Drawing again into the same list replaces its quads.
  Generate("Hi", configuration);
  EXPECT_EQ(meshes[1].mesh.indices.size(), 2u * 6);
}

TEST_F(GenerationTest, ColourEmojiDrawWhiteAtTheTextAlphaInTheBaseLayer) {
  auto shadow = std::make_shared<Rml::FontEffectShadow>(Rml::Vector2i{1, 1}, Rml::Colourb{0, 255, 0, 255});
  const int configuration = handle->ConfigurationForEffects({shadow});
  const Rml::String text = "\xF0\x9F\x98\x80";  // no shaping: drawn per character from the emoji fallback
  Generate(text, configuration, {100, 50, 20, 128}, 0.5f);  // first drawing loads the glyph
  Generate(text, configuration, {100, 50, 20, 128}, 0.5f);
  // Each layer has its laid-out atlas and the growth texture the emoji went to.
  ASSERT_EQ(meshes.size(), 4u);
  ASSERT_EQ(meshes[1].mesh.vertices.size(), 4u);  // the shadow's growth texture
  EXPECT_EQ(meshes[1].mesh.vertices[0].colour, (ColourbPremultiplied{0, 127, 0, 127}));
  ASSERT_EQ(meshes[3].mesh.vertices.size(), 4u);  // the base layer's
  EXPECT_EQ(meshes[3].mesh.vertices[0].colour, (ColourbPremultiplied{128, 128, 128, 128}));
}

TEST_F(GenerationTest, VersionRisesOnlyWhenNewGlyphsAreDrawn) {
  Generate("Hello");
  Generate("Hello");
  EXPECT_EQ(handle->GetVersion(), 0);
  // A glyph first met while drawing has no box yet: it is not drawn this time...
  Generate("H\xC3\xA9llo");
  EXPECT_EQ(Quads(), 4u);
  EXPECT_EQ(handle->GetVersion(), 0);
  // ...and the next drawing raises the version once and draws it.
  Generate("H\xC3\xA9llo");
  EXPECT_EQ(handle->GetVersion(), 1);
  EXPECT_EQ(Quads(), 5u);
  Generate("H\xC3\xA9llo");
  EXPECT_EQ(handle->GetVersion(), 1);
  // Shaped text loads its glyphs before drawing: the version rises at once.
  Generate("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85");
  EXPECT_EQ(handle->GetVersion(), 2);
  EXPECT_GT(Quads(), 0u);
}

TEST_F(GenerationTest, ShapedWidthCountsLetterSpacing) {
  const Rml::String text = "cafe\xCC\x81s";
  const Rml::ShapedString& shaped = handle->ShapeString(text, {});
  ASSERT_EQ(shaped.letter_count, 5);
  EXPECT_EQ(Generate(text, 0, {255, 255, 255, 255}, 1, 3.9f), shaped.width + 15);
}

// The pixels of every glyph in an atlas are its bitmap, coverage c as c, c, c, c.
void ExpectAtlasHoldsGlyphs(const Rml::FontFaceHandleDefault& handle, const Rml::FontFaceLayer& layer, int texture,
                            const AtlasRecorder::Atlas& atlas, const Rml::String& dump) {
  rmltest::Canvas canvas{atlas.size.x, atlas.size.y, atlas.pixels};
  rmltest::WritePng(dump, canvas);
  int checked = 0;
  for (const auto& [key, glyph] : handle.GetGlyphs()) {
    const Rml::FontFaceLayer::TextureBox* box = layer.GetTextureBox(key);
    if (!box || box->texture_index != texture || !glyph.bitmap_data || glyph.color_format != Rml::ColorFormat::A8)
      continue;
    const int x0 = int(box->texcoords[0].x * float(atlas.size.x) + 0.5f);
    const int y0 = int(box->texcoords[0].y * float(atlas.size.y) + 0.5f);
    for (int y = 0; y < glyph.bitmap_dimensions.y; y++)
      for (int x = 0; x < glyph.bitmap_dimensions.x; x++) {
        const Rml::byte c = glyph.bitmap_data[y * glyph.bitmap_dimensions.x + x];
        const Rml::byte* p = &atlas.pixels[(size_t(y0 + y) * size_t(atlas.size.x) + size_t(x0 + x)) * 4];
        ASSERT_TRUE(p[0] == c && p[1] == c && p[2] == c && p[3] == c) << "glyph " << key << " at " << x << "," << y;
      }
    checked++;
  }
  EXPECT_GT(checked, 0);
}

TEST_F(GenerationTest, AtlasesGrowWithoutRegeneratingEarlierTextures) {
  const auto dumps = std::filesystem::temp_directory_path() / "ivn_font_atlases";
  std::filesystem::create_directories(dumps);
  const Rml::FontFaceLayer& base = *handle->GetLayerConfiguration(0)[0];

  Generate("Atlas");
  Draw();
  ASSERT_EQ(recorder.generated.size(), 1u);  // the laid-out atlas, made when first drawn
  ExpectAtlasHoldsGlyphs(*handle, base, 0, recorder.generated[0], (dumps / "layout.png").string());

  // New glyphs go into a growth texture; only that one is made.
  Generate("\xC3\xA9\xC3\xB1\xC3\xBC");
  Generate("\xC3\xA9\xC3\xB1\xC3\xBC");
  Draw();
  ASSERT_EQ(recorder.generated.size(), 2u);
  EXPECT_EQ(recorder.generated[1].size, Rml::Vector2i(256, 128));
  ExpectAtlasHoldsGlyphs(*handle, base, 1, recorder.generated[1], (dumps / "growth0.png").string());

  // More glyphs in the same growth texture replace only its source.
  Generate("\xC3\xA0\xC3\xA7");
  Generate("Atlas \xC3\xA0\xC3\xA7\xC3\xA9");
  Draw();
  ASSERT_EQ(recorder.generated.size(), 3u);
  EXPECT_EQ(recorder.generated[2].size, Rml::Vector2i(256, 128));
  ExpectAtlasHoldsGlyphs(*handle, base, 1, recorder.generated[2], (dumps / "growth0b.png").string());
  EXPECT_EQ(base.GetNumTextures(), 2);
}

TEST_F(GenerationTest, TextIsDrawnOntoTheCanvas) {
  Generate("Ironvale \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85");
  Generate("Ironvale \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85");
  Draw();
  const rmltest::Canvas& canvas = recorder.GetCanvas();
  rmltest::WritePng((std::filesystem::temp_directory_path() / "ivn_font_text.png").string(), canvas);
  int lit = 0, lit_left = 0;
  for (int y = 0; y < canvas.height; y++)
    for (int x = 0; x < canvas.width; x++)
      if (canvas.At(x, y).alpha > 128) lit++, lit_left += x < 10;
  EXPECT_GT(lit, 200);
  EXPECT_EQ(lit_left, 0);  // nothing left of the pen's start
}

TEST_F(GenerationTest, EngineInterfaceForwardsToTheHandle) {
  Rml::FontEngineInterfaceDefault engine;
  const Rml::FontFaceHandle id = engine.GetFontFaceHandle("noto sans", Rml::Style::FontStyle::Normal,
                                                          Rml::Style::FontWeight::Normal, 24);
  EXPECT_EQ(id, reinterpret_cast<Rml::FontFaceHandle>(handle));
  EXPECT_EQ(engine.PrepareFontEffects(id, {}), 0);
  auto shadow = std::make_shared<Rml::FontEffectShadow>(Rml::Vector2i{1, 1}, Rml::Colourb{0, 0, 0, 255});
  const Rml::FontEffectsHandle effects = engine.PrepareFontEffects(id, {shadow});
  EXPECT_EQ(engine.PrepareFontEffects(id, {shadow}), effects);
  EXPECT_EQ(engine.GetFontMetrics(id).size, 24);
  EXPECT_EQ(engine.GetStringWidth(id, "abc", {}, Character::Null), handle->GetStringWidth("abc", {}, Character::Null));
  EXPECT_EQ(engine.GenerateString(*manager, id, effects, "abc", {0, 0}, {255, 255, 255, 255}, 1, {}, meshes),
            engine.GetStringWidth(id, "abc", {}, Character::Null));
  EXPECT_EQ(meshes.size(), 2u);
  engine.GenerateString(*manager, id, 0, "abc\xC3\xA9", {0, 0}, {255, 255, 255, 255}, 1, {}, meshes);
  engine.GenerateString(*manager, id, 0, "abc\xC3\xA9", {0, 0}, {255, 255, 255, 255}, 1, {}, meshes);
  EXPECT_EQ(engine.GetVersion(id), 1);

  meshes.clear();
  engine.ReleaseFontResources();
  const Rml::FontFaceHandle renewed = engine.GetFontFaceHandle("noto sans", Rml::Style::FontStyle::Normal,
                                                               Rml::Style::FontWeight::Normal, 24);
  ASSERT_NE(renewed, 0u);
  EXPECT_EQ(engine.GetVersion(renewed), 0);
  handle = reinterpret_cast<Rml::FontFaceHandleDefault*>(renewed);
}

}  // namespace
}  // namespace fonttest
