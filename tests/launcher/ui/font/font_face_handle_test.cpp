// Face handles: lazy glyphs and fallback copies, the ASCII kerning pairs, layer
// configurations per effect list, the version, and measuring strings.
#include "launcher/ui/font/font_face_layer.h"

#include "font_test_support.h"

#include <map>

namespace fonttest {
namespace {

using Rml::Character;
using Rml::FontEffect;
using Rml::Style::Direction;
using Rml::Style::FontKerning;

// Sets only the two fields that these tests vary; the rest of the context keeps its defaults.
Rml::TextShapingContext Context(float letter_spacing = 0, FontKerning kerning = FontKerning::Auto) {
  Rml::TextShapingContext context;
  context.letter_spacing = letter_spacing;
  context.font_kerning = kerning;
  return context;
}

// An effect that draws the base glyph images again (a shadow, say).
class ReusingEffect : public FontEffect {
public:
  // The layer says whether the effect is drawn behind or in front of the text, which is what the
  // configuration test tells apart.
  explicit ReusingEffect(Layer layer) { SetLayer(layer); }
  bool HasUniqueTexture() const override { return false; }
  // Moves the glyph two pixels to the right and leaves its size alone. The shift of 2 is looked
  // for in the cloned layer below. Returning true keeps the glyph in the layer.
  bool GetGlyphMetrics(Rml::Vector2i& origin, Rml::Vector2i&, const Rml::FontGlyph&) const override {
    origin.x += 2;
    return true;
  }
  void GenerateGlyphTexture(Rml::byte*, Rml::Vector2i, int, const Rml::FontGlyph&) const override {}
};

// Loads one main face and two fallback faces. The fallback faces are numbered in the order they
// are loaded, Hebrew as 0 and Arabic as 1, and the glyph test relies on these numbers.
class FaceHandleTest : public FontTest {
protected:
  void SetUp() override {
    FontTest::SetUp();
    ASSERT_TRUE(Load(kNotoSans));
    ASSERT_TRUE(Load(kNotoHebrew, "", true));
    ASSERT_TRUE(Load(kNotoArabic, "", true));
    handle = Handle("noto sans", 16);
    ASSERT_NE(handle, nullptr);
  }
  Rml::FontFaceHandleDefault* handle = nullptr;
};

TEST_F(FaceHandleTest, GlyphsFromTheFaceThenTheFallbackFaces) {
  // FindGlyph takes the character by reference and may overwrite it, so it is assigned again
  // before each lookup.
  Character c = Character(0x00E9);  // in the face itself
  const Rml::FontGlyph* own = handle->FindGlyph(c, true);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(c, Character(0x00E9));
  EXPECT_NE(own->bitmap_owned_data, nullptr);

  c = Character(0x0627);  // only the second fallback face has Arabic alef
  const Rml::FontGlyph* copied = handle->FindGlyph(c, true);
  ASSERT_NE(copied, nullptr);
  Rml::FontFaceHandleDefault* arabic = Rml::FontProvider::GetFallbackFontFace(1, 16);
  const Rml::FontGlyph& source = arabic->GetGlyphs().at(0x0627);
  EXPECT_EQ(copied->bitmap_data, source.bitmap_data);  // points at the fallback's bitmap
  // The copy owns no bitmap and shares the one of the fallback face, so that face's glyph has to
  // live as long as the copy is in use.
  EXPECT_EQ(copied->bitmap_owned_data, nullptr);
  EXPECT_EQ(copied->advance, source.advance);
  EXPECT_EQ(&handle->GetGlyphs().at(0x0627), copied);  // found in the own map from now on
  // The Hebrew face was asked first and didn't have the letter. The failed lookup must not leave
  // an entry in its map.
  EXPECT_FALSE(Rml::FontProvider::GetFallbackFontFace(0, 16)->GetGlyphs().count(0x0627));

  c = Character(0x0E01);  // Thai: no face has it
  const Rml::FontGlyph* none = handle->FindGlyph(c, true);
  // The caller's character is rewritten to the replacement character, so later steps such as
  // kerning work with what is really drawn.
  EXPECT_EQ(c, Character::Replacement);
  EXPECT_EQ(none, &handle->GetGlyphs().at(Rml::kReplacementKey));
  // The call above changed c, so the Thai letter has to be set again to test the lookup without
  // fallback.
  c = Character(0x0E01);
  EXPECT_EQ(handle->FindGlyph(c, false), nullptr);  // without fallback: nothing
  c = Character('\t');
  // A control character gives null even with fallback allowed; it must not show up as a
  // replacement glyph.
  EXPECT_EQ(handle->FindGlyph(c, true), nullptr);
}

TEST_F(FaceHandleTest, AsciiKerningFromThePairCache) {
  ASSERT_TRUE(Load(kDejaVuSans));
  Rml::FontFaceHandleDefault* dejavu = Handle("dejavu sans", 16);
  // Passed by reference through a run of calls. GetKerning sets it when it had to set the size in
  // FreeType, so that this is done once per run and not once per pair.
  bool size_set = false;
  const int av = dejavu->GetKerning(Character('A'), Character('V'), size_set);
  EXPECT_LT(av, 0);
  // The cached value is compared with a direct question to FreeType, so a wrong index into the
  // cache would show.
  EXPECT_EQ(av, Rml::FreeType::GetKerning(dejavu->GetFreeTypeFace(), 16, Character('A'), Character('V')));
  EXPECT_FALSE(size_set);  // answered from the cache
  dejavu->GetKerning(Character('A'), Character(0x00E9), size_set);
  EXPECT_TRUE(size_set);  // asked FreeType, which set the size once
  // Control characters never kern, whatever stands beside them.
  EXPECT_EQ(dejavu->GetKerning(Character('\n'), Character('V'), size_set), 0);
}

TEST_F(FaceHandleTest, LayerConfigurationsFollowTheEffectList) {
  auto back = std::make_shared<ReusingEffect>(FontEffect::Layer::Back);
  auto front = std::make_shared<ReusingEffect>(FontEffect::Layer::Front);
  // Configuration 0 always exists and holds just the base layer, which is recognised by its null
  // effect. An empty effect list leads back to it.
  const Rml::FontFaceLayer* base = handle->GetLayerConfiguration(0).at(0);
  EXPECT_EQ(base->GetFontEffect(), nullptr);
  EXPECT_EQ(handle->ConfigurationForEffects({}), 0);

  // Turns a configuration into its effect pointers in drawing order, with nullptr standing for the
  // base layer.
  auto effects_of = [&](int index) {
    std::vector<const FontEffect*> effects;
    for (const Rml::FontFaceLayer* layer : handle->GetLayerConfiguration(index)) effects.push_back(layer->GetFontEffect());
    return effects;
  };
  const int back_front = handle->ConfigurationForEffects({back, front});
  EXPECT_EQ(effects_of(back_front), (std::vector<const FontEffect*>{back.get(), nullptr, front.get()}));
  const int back_only = handle->ConfigurationForEffects({back});
  EXPECT_EQ(effects_of(back_only), (std::vector<const FontEffect*>{back.get(), nullptr}));
  // The base layer goes in ahead of the first front effect, or last if there is none. With {front,
  // back} it therefore comes first, and the back effect, listed after the front one, keeps its
  // place at the end.
  const int front_back = handle->ConfigurationForEffects({front, back});
  EXPECT_EQ(effects_of(front_back), (std::vector<const FontEffect*>{nullptr, front.get(), back.get()}));
  // The same list gives the same index again instead of a new configuration. Order counts as part
  // of the list, so {front, back} has its own.
  EXPECT_EQ(handle->ConfigurationForEffects({back, front}), back_front);
  EXPECT_NE(front_back, back_front);
  // Four configurations exist by now, counting number 0, but they share three layers: the base,
  // the back effect and the front effect.
  EXPECT_EQ(handle->GetNumLayers(), 3u);  // one layer per effect, shared by configurations
  // A cloned layer takes the base boxes, moved as its effect says.
  const Rml::FontFaceLayer* shadow = handle->GetLayerConfiguration(back_only)[0];
  EXPECT_EQ(shadow->GetTextureBox('a')->origin.x, base->GetTextureBox('a')->origin.x + 2);
  EXPECT_EQ(shadow->GetNumTextures(), base->GetNumTextures());
}

// FindGlyph only adds glyphs; the version moves in RefreshLayers. Two new glyphs before one
// refresh raise it by one, and a refresh with nothing new leaves it alone.
TEST_F(FaceHandleTest, VersionRisesOncePerRefreshWithNewGlyphs) {
  EXPECT_EQ(handle->GetVersion(), 0);
  handle->RefreshLayers();
  EXPECT_EQ(handle->GetVersion(), 0);
  Character a = Character(0x00E9), b = Character(0x00F1);
  handle->FindGlyph(a, true);
  handle->FindGlyph(b, true);
  handle->RefreshLayers();
  EXPECT_EQ(handle->GetVersion(), 1);
  handle->RefreshLayers();
  EXPECT_EQ(handle->GetVersion(), 1);
}

TEST_F(FaceHandleTest, NewGlyphsGrowTheAtlasInPlace) {
  const Rml::FontFaceLayer* base = handle->GetLayerConfiguration(0)[0];
  const int layout_textures = base->GetNumTextures();
  ASSERT_GE(layout_textures, 1);
  // Copied by value, because the comparison after the growth needs the box as it was before.
  const Rml::FontFaceLayer::TextureBox before = *base->GetTextureBox('a');

  Character e = Character(0x00E9);
  const Rml::FontGlyph* glyph = handle->FindGlyph(e, true);
  handle->RefreshLayers();
  ASSERT_EQ(base->GetNumGrowthTextures(), 1);
  EXPECT_EQ(base->GetGrowthTextureSize(0), Rml::Vector2i(256, 128));
  EXPECT_EQ(base->GetNumTextures(), layout_textures + 1);
  const Rml::FontFaceLayer::TextureBox* box = base->GetTextureBox(0x00E9);
  ASSERT_NE(box, nullptr);
  // Growth textures are numbered after the layout textures: with one layout texture the first of
  // them has index 1.
  EXPECT_EQ(box->texture_index, layout_textures);
  EXPECT_EQ(box->texcoords[0].x, 0);
  EXPECT_EQ(box->texcoords[0].y, 0);
  // Texture coordinates are fractions of the growth texture, so a glyph 9 pixels wide would end at
  // 9 / 256.
  EXPECT_FLOAT_EQ(box->texcoords[1].x, float(glyph->bitmap_dimensions.x) / 256);
  EXPECT_FLOAT_EQ(box->texcoords[1].y, float(glyph->bitmap_dimensions.y) / 128);
  const Rml::FontFaceLayer::TextureBox after = *base->GetTextureBox('a');
  // Old glyphs must keep their texture and place, or text that was already built would show the
  // wrong images.
  EXPECT_EQ(after.texture_index, before.texture_index);
  EXPECT_EQ(after.texcoords[0], before.texcoords[0]);

  // A second glyph in a later pass goes beside the first, one pixel apart.
  Character n = Character(0x00F1);
  handle->FindGlyph(n, true);
  handle->RefreshLayers();
  EXPECT_EQ(base->GetNumGrowthTextures(), 1);
  // The one pixel between them keeps the neighbours apart: after a glyph 9 pixels wide the next
  // starts at 10 / 256.
  EXPECT_FLOAT_EQ(base->GetTextureBox(0x00F1)->texcoords[0].x, float(glyph->bitmap_dimensions.x + 1) / 256);

  // A space has no image and no place in any texture.
  Character space = Character(0x2003);
  handle->FindGlyph(space, true);
  handle->RefreshLayers();
  // The box is still there, since the glyph has an advance, but index -1 says that no texture
  // belongs to it.
  EXPECT_EQ(base->GetTextureBox(0x2003)->texture_index, -1);
}

TEST_F(FaceHandleTest, WideGlyphsStartLargerGrowthTextures) {
  ASSERT_TRUE(Load(kDejaVuSans));
  Rml::FontFaceHandleDefault* big = Handle("dejavu sans", 400);
  ASSERT_NE(big, nullptr);
  const Rml::FontFaceLayer* base = big->GetLayerConfiguration(0)[0];
  Character w = Character(0x0174);  // W with circumflex: about 400 pixels wide
  const Rml::FontGlyph* glyph = big->FindGlyph(w, true);
  // Together the two checks make sure that 256 is too narrow and 512 wide enough. Otherwise the
  // result below would not test a single doubling.
  ASSERT_GT(glyph->bitmap_dimensions.x, 256);
  ASSERT_LT(glyph->bitmap_dimensions.x, 512);
  big->RefreshLayers();
  ASSERT_EQ(base->GetNumGrowthTextures(), 1);
  EXPECT_EQ(base->GetGrowthTextureSize(0).x, 512);  // 256 doubled once
}

TEST_F(FaceHandleTest, GrowthTexturesDoubleUpToTheAtlasLimit) {
  ASSERT_TRUE(Load(kNotoCjk));
  Rml::FontFaceHandleDefault* cjk = Handle("noto sans cjk jp", 40);
  ASSERT_NE(cjk, nullptr);
  const Rml::FontFaceLayer* base = cjk->GetLayerConfiguration(0)[0];
  // Keeps a copy of each box from the earlier rounds, to compare with what the layer says after it
  // has grown.
  std::map<Rml::GlyphKey, Rml::FontFaceLayer::TextureBox> placed;
  // 20 rounds of 20 characters, 400 in all from U+4E00 to U+4F8F. Refreshing after each round
  // makes the atlas grow in many small steps, as it does when new text keeps appearing.
  for (int batch = 0; batch < 20; batch++) {
    for (char32_t c = 0x4E00 + char32_t(batch) * 20; c < 0x4E00 + char32_t(batch + 1) * 20; c++) {
      Character character = Character(c);
      // Without fallback, so each glyph found comes from this face.
      cjk->FindGlyph(character, false);
    }
    cjk->RefreshLayers();
    EXPECT_EQ(cjk->GetVersion(), batch + 1);
    // Glyphs placed before stay where they were.
    for (const auto& [key, box] : placed) {
      const Rml::FontFaceLayer::TextureBox* now = base->GetTextureBox(key);
      ASSERT_NE(now, nullptr);
      ASSERT_EQ(now->texture_index, box.texture_index) << key;
      ASSERT_EQ(now->texcoords[0], box.texcoords[0]) << key;
    }
    // Takes in the boxes of all rounds so far, so the next round checks the oldest glyphs again
    // too. Characters without a box are passed over.
    for (char32_t c = 0x4E00; c < 0x4E00 + char32_t(batch + 1) * 20; c++)
      if (const auto* box = base->GetTextureBox(c)) placed[c] = *box;
  }
  // With fewer than three textures the loop below would have nothing to check and would pass
  // without testing the limit.
  ASSERT_GE(base->GetNumGrowthTextures(), 3);
  EXPECT_EQ(base->GetGrowthTextureSize(0), Rml::Vector2i(256, 128));
  // Both sides double from one texture to the next, 256 by 128, 512 by 256, 1024 by 512, and stay
  // at that last size from the third on.
  EXPECT_EQ(base->GetGrowthTextureSize(1), Rml::Vector2i(512, 256));
  for (int i = 2; i < base->GetNumGrowthTextures(); i++)
    EXPECT_EQ(base->GetGrowthTextureSize(i), Rml::Vector2i(1024, 512));
  EXPECT_EQ(base->GetNumTextures(), base->GetLayoutTextureCount() + base->GetNumGrowthTextures());
}

TEST(FontFaceLayerTest, ColourAtAnOpacity) {
  Rml::FontFaceLayer base(nullptr);
  // A layer without an effect is white. Half of 255 is 127.5, which is cut to 127, and the colour
  // channels are multiplied by the same alpha.
  EXPECT_EQ(base.GetColour(0.5f), (Rml::ColourbPremultiplied{127, 127, 127, 127}));
  auto effect = std::make_shared<ReusingEffect>(FontEffect::Layer::Back);
  effect->SetColour({255, 0, 100, 200});
  Rml::FontFaceLayer layer(effect);
  // Each channel is multiplied by the alpha of 200 over 255: 255 gives 200, 0 stays 0, and 100
  // gives 78.4, which is cut to 78.
  EXPECT_EQ(layer.GetColour(1.f), (Rml::ColourbPremultiplied{200, 0, 78, 200}));
}

TEST_F(FaceHandleTest, WidthOfUnshapedText) {
  ASSERT_TRUE(Load(kDejaVuSans));
  Rml::FontFaceHandleDefault* dejavu = Handle("dejavu sans", 16);
  Character a = Character('A'), v = Character('V');
  const int advance_a = dejavu->FindGlyph(a, true)->advance, advance_v = dejavu->FindGlyph(v, true)->advance;
  bool size_set = false;
  const int kern = dejavu->GetKerning(a, v, size_set);
  // If this pair had no kerning, the cases with and without it would expect the same width and
  // prove nothing.
  ASSERT_NE(kern, 0);
  struct Case {
    const char* name;
    float spacing;
    FontKerning kerning;
    Character prior;
    // The expected width adds the spacing once per letter, also after the last one: spacing 1
    // gives 2 more pixels for "AV". Fractions are cut towards zero first, so 2.7 counts as 2 per
    // letter and -0.5 as nothing. A prior character adds its kerning with the first letter, and a
    // negative sum becomes 0.
    int width;
  } cases[] = {
      {"spacing after every letter", 1, FontKerning::Auto, Character::Null, advance_a + kern + advance_v + 2},
      {"whole pixels of spacing", 2.7f, FontKerning::Auto, Character::Null, advance_a + kern + advance_v + 4},
      {"negative fractions count nothing", -0.5f, FontKerning::Auto, Character::Null, advance_a + kern + advance_v},
      {"no kerning", 0, FontKerning::None, Character::Null, advance_a + advance_v},
      {"kerning with the prior character", 0, FontKerning::Normal, Character('V'),
       dejavu->GetKerning(v, a, size_set) + advance_a + kern + advance_v},
      {"never below zero", -100, FontKerning::Auto, Character::Null, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dejavu->GetStringWidth("AV", Context(c.spacing, c.kerning), c.prior), c.width) << c.name;
}

TEST_F(FaceHandleTest, WidthOfShapedTextCountsLetterSteps) {
  // The bytes CC 81 are U+0301, an acute accent that joins the e before it. The string has six
  // code points but five letters.
  const Rml::String text = "cafe\xCC\x81s";  // shaped: a combining mark; five letters
  // Shaped without spacing, so its width is the bare width to which the expected spacing is added.
  const Rml::ShapedString& shaped = handle->ShapeString(text, Context());
  ASSERT_EQ(shaped.letter_count, 5);
  // Spacing goes by letters and not by code points: 5 times 3 is 15, where counting the accent
  // would give 18.
  EXPECT_EQ(handle->GetStringWidth(text, Context(3), Character::Null), shaped.width + 15);
  // The prior character does not count on the shaped path.
  EXPECT_EQ(handle->GetStringWidth(text, Context(3), Character('T')), shaped.width + 15);
}

}  // namespace
}  // namespace fonttest
