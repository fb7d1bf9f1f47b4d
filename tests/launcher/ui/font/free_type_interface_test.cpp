/*
 * Tests the FreeType layer directly, with the library started by the fixture and no provider above
 * it. Font bytes are opened into faces, and the faces then fill glyph maps and metrics that belong
 * to the test. The cases cover the choice of bitmap strike, named instances, refused input, face
 * data and style, the replacement glyph, kerning, and glyphs that are scaled or too large. Faces
 * obtained through Open are released by the fixture; a test that calls LoadFace itself expects
 * null.
 */
#include "launcher/ui/font/free_type_interface.h"

#include "font_test_support.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace fonttest {
namespace {

using Rml::FaceVariation;
namespace FreeType = Rml::FreeType;

// The library alone, without the provider.
class FreeTypeTest : public ::testing::Test {
protected:
  void SetUp() override {
    Rml::SetSystemInterface(&log);
    ASSERT_TRUE(FreeType::Initialise());
  }
  void TearDown() override {
    // Faces belong to the library, so they go before Shutdown. The log is detached last and still
    // receives lines written on the way.
    for (auto face : faces) FreeType::ReleaseFace(face);
    FreeType::Shutdown();
    Rml::SetSystemInterface(nullptr);
  }
  Rml::FontFaceHandleFreetype Open(const Rml::Vector<Rml::byte>& bytes, int face_index = 0, int instance = 0) {
    auto face = FreeType::LoadFace(bytes, "test", face_index, instance);
    // Only faces that opened are kept, so TearDown never releases null.
    if (face) faces.push_back(face);
    return face;
  }
  LogRecorder log;
  Rml::Vector<Rml::FontFaceHandleFreetype> faces;
};

TEST(BitmapStrikeTest, NearestStrikeAndScale) {
  struct Case {
    Rml::Vector<int> strikes;
    int size;
    int index;
    float scale;
  } cases[] = {
      {{109, 136}, 20, 0, 20.f / 109},  // the smallest strike not smaller than the size
      {{109, 136}, 120, 1, 120.f / 136},
      {{136, 109}, 100, 1, 100.f / 109},
      {{109, 136}, 200, 1, 1},  // none large enough: the tallest, never scaled up
      {{20}, 19, 0, 1},  // 0.95 and above draws unscaled
      {{109, 109}, 50, 0, 50.f / 109},  // first on ties
      {{}, 20, -1, 1},
  };
  // The choice goes by height and not by position: size 100 in {136, 109} picks index 1. At the
  // edge of the unscaled range, 19 / 20 is exactly 0.95 and gives a scale of 1.
  for (const Case& c : cases) {
    const FreeType::BitmapStrike strike = FreeType::ChooseBitmapStrike(c.strikes, c.size);
    EXPECT_EQ(strike.index, c.index) << c.size;
    EXPECT_NEAR(strike.scale, c.scale, 1e-5) << c.size;
  }
  // 20 / 109 is about 0.183, inside the tolerance around 0.18.
  EXPECT_NEAR(FreeType::ChooseBitmapStrike(std::vector<int>{109, 136}, 20).scale, 0.18f, 0.01f);
}

TEST_F(FreeTypeTest, StaticFontListsNoVariations) {
  Rml::Vector<FaceVariation> variations;
  // A font without variations is a success with an empty list; false is kept for bytes that cannot
  // be opened.
  EXPECT_TRUE(FreeType::GetFaceVariations(ReadFile(kDejaVuSans), variations, 0));
  EXPECT_TRUE(variations.empty());
}

TEST_F(FreeTypeTest, NamedInstancesSortedByWeightThenWidth) {
  // The third number expected below is the position in this list, counted from 1, and it survives
  // the sorting: {300, 75} stands fifth here and comes out first with instance 5.
  const auto font = MakeVariableFont({{700, 125}, {400, 100}, {300, 100}, {700, 100}, {300, 75}, {500, 0.5f}});
  Rml::Vector<FaceVariation> variations;
  ASSERT_TRUE(FreeType::GetFaceVariations(font, variations, 0));
  const Rml::Vector<FaceVariation> expected = {
      {300, 75, 5}, {300, 100, 3}, {400, 100, 2}, {500, 100, 6}, {700, 100, 4}, {700, 125, 1}};
  EXPECT_EQ(variations, expected);  // width 0.5 has integer part 0 and counts as 100
}

TEST_F(FreeTypeTest, BytesThatAreNoFaceAreRefused) {
  const auto dejavu = ReadFile(kDejaVuSans);
  const Rml::Vector<Rml::byte> garbage(4096, 0x5A);
  // The cut falls inside the table directory: the header and five records take 12 + 5 * 16 = 92
  // bytes, and no table data is left.
  const Rml::Vector<Rml::byte> truncated(dejavu.begin(), dejavu.begin() + 100);
  struct Case {
    const char* name;
    const Rml::Vector<Rml::byte>* bytes;
    int face_index;
  } cases[] = {
      {"garbage", &garbage, 0},
      {"truncated", &truncated, 0},
      {"index outside a single font", &dejavu, 1},
      {"negative index", &dejavu, -1},
      {"index in the named-instance bits", &dejavu, 0x10000},
  };
  // FreeType reads the bits from 16 up in a face index as a named instance, so 0x10000 would mean
  // instance 1 of face 0 if it were passed through instead of refused.
  for (const Case& c : cases) {
    Rml::Vector<FaceVariation> variations;
    EXPECT_FALSE(FreeType::GetFaceVariations(*c.bytes, variations, c.face_index)) << c.name;
    // Drops lines from the call above and from earlier cases, so the count below belongs to
    // LoadFace alone.
    log.lines.clear();
    EXPECT_EQ(FreeType::LoadFace(*c.bytes, "src", c.face_index, 0), nullptr) << c.name;
    EXPECT_EQ(log.Count("while loading face from src."), 1) << c.name;
  }
}

TEST_F(FreeTypeTest, CollectionFacesByIndex) {
  const auto cjk = ReadFile(kNotoCjk);
  Rml::Vector<FaceVariation> variations;
  EXPECT_TRUE(FreeType::GetFaceVariations(cjk, variations, 4));
  EXPECT_FALSE(FreeType::GetFaceVariations(cjk, variations, 99));
  auto face = Open(cjk, 2);
  ASSERT_NE(face, nullptr);
  // Starting from -1 shows that the expected instance 0 was really written.
  int number = -1, instance = -1;
  // The data is the whole collection and not a slice for one face; the face number is what tells
  // the faces apart.
  EXPECT_EQ(FreeType::GetFaceData(face, number, instance).size(), cjk.size());
  EXPECT_EQ(number, 2);
  EXPECT_EQ(instance, 0);
}

TEST_F(FreeTypeTest, FaceStyle) {
  const auto regular = ReadFile(kDejaVuSans), bold = ReadFile(kDejaVuSansBold);
  struct Case {
    const Rml::Vector<Rml::byte>* bytes;
    const char* family;
    Rml::Style::FontWeight weight;
  } cases[] = {{&regular, "DejaVu Sans", Rml::Style::FontWeight::Normal},
               {&bold, "DejaVu Sans", Rml::Style::FontWeight::Bold}};
  // Both files report the same family, and the weight alone separates them.
  for (const Case& c : cases) {
    auto face = Open(*c.bytes);
    ASSERT_NE(face, nullptr);
    Rml::String family;
    Rml::Style::FontStyle style;
    Rml::Style::FontWeight weight;
    FreeType::GetFaceStyle(face, &family, &style, &weight);
    EXPECT_EQ(family, c.family);
    EXPECT_EQ(style, Rml::Style::FontStyle::Normal);
    EXPECT_EQ(weight, c.weight);
  }
}

TEST_F(FreeTypeTest, ReplacementGlyphDrawnForFacesWithoutOne) {
  const auto arabic = ReadFile(kNotoArabic);  // has no U+FFFD
  auto face = Open(arabic);
  ASSERT_NE(face, nullptr);
  // If the font had this glyph, the cases below would measure the font's own drawing and not the
  // generated box.
  ASSERT_EQ(FreeType::HasGlyph(face, Rml::Character::Replacement), 0u);
  struct Case {
    int size, width, height;
  } cases[] = {{30, 10, 20}, {2, 0, 1}};
  // The sizes fit a box a third as wide and two thirds as high as the font size, in whole numbers:
  // 30 gives 10 by 20, while 2 gives 2 / 3 = 0 by 4 / 3 = 1 and so has no pixels.
  for (const Case& c : cases) {
    Rml::FontGlyphMap glyphs;
    Rml::FontMetrics metrics;
    ASSERT_TRUE(FreeType::InitialiseFaceHandle(face, c.size, glyphs, metrics, false));
    ASSERT_EQ(glyphs.size(), 1u);
    const Rml::FontGlyph& glyph = glyphs.at(Rml::kReplacementKey);
    EXPECT_EQ(glyph.bitmap_dimensions, Rml::Vector2i(c.width, c.height));
    // One empty pixel on each side: a box 10 wide advances by 12 and starts at 1.
    EXPECT_EQ(glyph.advance, c.width + 2);
    EXPECT_EQ(glyph.bearing, Rml::Vector2i(1, c.height));
    if (c.width == 0) {
      EXPECT_EQ(glyph.bitmap_data, nullptr);
      continue;
    }
    // A ring of 221 around an empty inside.
    EXPECT_EQ(glyph.bitmap_data[0], 221);
    EXPECT_EQ(glyph.bitmap_data[c.width - 1], 221);
    // Second row, second column: for width 10 this is index 11, the first pixel inside the ring.
    EXPECT_EQ(glyph.bitmap_data[c.width + 1], 0);
    EXPECT_EQ(glyph.bitmap_data[size_t(c.width * c.height - 1)], 221);
  }
}

TEST_F(FreeTypeTest, DefaultGlyphsAndMetrics) {
  const auto dejavu = ReadFile(kDejaVuSans);
  auto face = Open(dejavu);
  Rml::FontGlyphMap glyphs;
  Rml::FontMetrics metrics;
  ASSERT_TRUE(FreeType::InitialiseFaceHandle(face, 16, glyphs, metrics, true));
  // The codes 0x20 to 0x7E make 126 - 32 + 1 = 95 glyphs. The last argument of the call above asks
  // for them; with false only the replacement glyph is loaded.
  EXPECT_EQ(glyphs.size(), 95u + 1u);  // printable ASCII and the face's own U+FFFD
  EXPECT_EQ(metrics.size, 16);
  EXPECT_GT(metrics.ascent, 10);
  EXPECT_GT(metrics.descent, 2);
  EXPECT_GE(metrics.underline_thickness, 1);
  EXPECT_GT(metrics.x_height, 6);
  EXPECT_LT(metrics.x_height, 12);
  EXPECT_TRUE(metrics.has_ellipsis);
  const Rml::FontGlyph& a = glyphs.at('a');
  EXPECT_EQ(a.color_format, Rml::ColorFormat::A8);
  EXPECT_GT(a.bitmap_dimensions.x, 0);
  EXPECT_NE(a.bitmap_data, nullptr);
  EXPECT_EQ(glyphs.at(' ').bitmap_data, nullptr);  // a space has no pixels
}

TEST_F(FreeTypeTest, GlyphUnderATakenKeyLeavesTheMapAlone) {
  const auto dejavu = ReadFile(kDejaVuSans);
  auto face = Open(dejavu);
  Rml::FontGlyphMap glyphs;
  const uint32_t index_a = FreeType::HasGlyph(face, Rml::Character('a'));
  const uint32_t index_b = FreeType::HasGlyph(face, Rml::Character('b'));
  // The added high bit puts the key above 0x10FFFF, the last code point, so a glyph stored by
  // index cannot collide with one stored by character.
  ASSERT_TRUE(FreeType::AppendGlyphByIndex(face, 16, index_a, 0x40000000 | index_a, glyphs));
  const int advance = glyphs.at(0x40000000 | index_a).advance;
  EXPECT_FALSE(FreeType::AppendGlyphByIndex(face, 16, index_b, 0x40000000 | index_a, glyphs));
  EXPECT_EQ(glyphs.size(), 1u);
  // Glyph b was offered under the key of a; the unchanged advance shows that the first entry was
  // not overwritten.
  EXPECT_EQ(glyphs.at(0x40000000 | index_a).advance, advance);
  EXPECT_EQ(log.Count("is already loaded in the font face 'DejaVu Sans Book'"), 1);
  EXPECT_FALSE(FreeType::AppendGlyph(face, 16, Rml::Character(0x10FFFD), glyphs));  // not in the face
}

TEST_F(FreeTypeTest, KerningFromTheFace) {
  const auto dejavu = ReadFile(kDejaVuSans);
  auto face = Open(dejavu);
  ASSERT_TRUE(FreeType::HasKerning(face));
  EXPECT_LT(FreeType::GetKerning(face, 32, Rml::Character('A'), Rml::Character('V')), 0);
  EXPECT_EQ(FreeType::GetKerning(face, 0, Rml::Character('A'), Rml::Character(0x10FFFD)), 0);  // no glyph
}

TEST_F(FreeTypeTest, ColourEmojiFromAScaledStrike) {
  const auto emoji = ReadFile(kNotoEmoji);
  auto face = Open(emoji);
  ASSERT_NE(face, nullptr);
  // Must hold before the strike list is read, as a face without strikes has no first entry.
  ASSERT_GT(face->num_fixed_sizes, 0);
  const int strike = face->available_sizes[0].height;
  Rml::FontGlyphMap glyphs;
  Rml::FontMetrics metrics;
  ASSERT_TRUE(FreeType::InitialiseFaceHandle(face, 20, glyphs, metrics, false));
  EXPECT_GT(metrics.line_spacing, 15);  // scaled down from the strike
  EXPECT_LT(metrics.line_spacing, 40);
  ASSERT_TRUE(FreeType::AppendGlyph(face, 20, Rml::Character(0x1F600), glyphs));
  const Rml::FontGlyph& smile = glyphs.at(0x1F600);
  EXPECT_EQ(smile.color_format, Rml::ColorFormat::RGBA8);
  const float scale = 20.f / float(strike);
  // The strike height cancels out, which leaves about 20 pixels; the tolerance allows for rounding
  // and for a bitmap slightly off the strike's nominal height.
  EXPECT_NEAR(smile.bitmap_dimensions.y, int(float(strike) * scale), 3);
  EXPECT_LE(smile.bitmap_dimensions.x, 30);
  // Scaled bitmaps keep their colour: some pixel is opaque and not grey.
  bool coloured = false;
  for (int i = 0; i < smile.bitmap_dimensions.x * smile.bitmap_dimensions.y; i++) {
    const Rml::byte* p = smile.bitmap_data + i * 4;
    // A grey pixel has equal first and third channels, so the test for colour holds whether red or
    // blue comes first.
    coloured |= p[3] > 200 && p[0] != p[2];
  }
  EXPECT_TRUE(coloured);
  // Kerning is not applied to scaled strikes.
  EXPECT_EQ(FreeType::GetKerning(face, 20, Rml::Character('A'), Rml::Character('V')), 0);
}

TEST_F(FreeTypeTest, GlyphsLargerThanTheAtlasLimitGetNoBitmap) {
  const auto dejavu = ReadFile(kDejaVuSans);
  auto face = Open(dejavu);
  Rml::FontGlyphMap glyphs;
  // The call succeeds although the glyph is too large to draw: the entry is stored with its
  // advance and no pixels, so text at this size can still be laid out.
  ASSERT_TRUE(FreeType::AppendGlyph(face, 4000, Rml::Character('W'), glyphs));
  const Rml::FontGlyph& w = glyphs.at('W');
  EXPECT_EQ(w.bitmap_data, nullptr);
  EXPECT_EQ(w.bitmap_dimensions, Rml::Vector2i(0, 0));
  EXPECT_GT(w.advance, 1024);  // still measured
  EXPECT_EQ(log.Count("larger than 1024 pixels"), 1);
}

}  // namespace
}  // namespace fonttest
