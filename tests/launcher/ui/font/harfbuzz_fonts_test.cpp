/*
 * Checks which text is sent through shaping, and how HarfBuzz fonts are tied to FreeType faces.
 * The range test is a plain function check; the others run between FreeType's Initialise and
 * Shutdown. The face tests load a face from bytes held in a local, ask for fonts by face and pixel
 * size, and read the result back through HarfBuzz's own getters.
 */
#include "launcher/ui/font/harfbuzz_fonts.h"

#include "font_test_support.h"

#include <hb.h>

namespace fonttest {
namespace {

namespace FreeType = Rml::FreeType;

// One mark, joiner or isolate is enough to require shaping. U+FE0F and U+FE10 are neighbours with
// opposite answers, which pins the end of the variation selector range.
TEST(NeedsShapingTest, FollowsTheComplexRanges) {
  struct Case {
    const char* text;
    bool needs;
  } cases[] = {
      {"plain ASCII", false},
      {"caf\xC3\xA9", false},  // precomposed U+00E9
      {"cafe\xCC\x81", true},  // e + U+0301
      {"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", true},  // Arabic
      {"\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1", true},  // Thai
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", true},  // Hebrew
      {"\xE2\x80\x8D", true},  // U+200D alone
      {"\xE2\x81\xA6x\xE2\x81\xA9", true},  // isolates
      {"\xE2\x9D\xA4\xEF\xB8\x8F", true},  // U+FE0F
      {"\xEF\xB8\x90", false},  // U+FE10
      {"\xE6\x97\xA5\xE6\x9C\xAC", false},  // CJK
      {"\xF0\x9F\x98\x80", false},  // emoji alone
      {"\xCC", false},  // a lead byte cut off decodes to nothing
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Rml::NeedsShaping(Rml::StringView(c.text)), c.needs) << c.text;
}

class HarfBuzzTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(FreeType::Initialise()); }
  void TearDown() override { FreeType::Shutdown(); }
};

TEST_F(HarfBuzzTest, OneFontPerFaceAndSize) {
  const auto dejavu = ReadFile(kDejaVuSans);
  auto face = FreeType::LoadFace(dejavu, "test", 0, 0);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(Rml::GetHarfBuzzFont(nullptr, 16), nullptr);
  EXPECT_EQ(Rml::GetHarfBuzzFont(face, 0), nullptr);
  hb_font_t* f16 = Rml::GetHarfBuzzFont(face, 16);
  hb_font_t* f12 = Rml::GetHarfBuzzFont(face, 12);
  ASSERT_NE(f16, nullptr);
  EXPECT_NE(f16, f12);
  EXPECT_EQ(Rml::GetHarfBuzzFont(face, 16), f16);
  int x_scale = 0, y_scale = 0;
  // The scale is 64 units per pixel, so size 12 gives 768 and positions come out in 1/64 pixel.
  hb_font_get_scale(f12, &x_scale, &y_scale);
  EXPECT_EQ(x_scale, 12 * 64);
  EXPECT_EQ(y_scale, 12 * 64);
  unsigned x_ppem = 0, y_ppem = 0;
  hb_font_get_ppem(f12, &x_ppem, &y_ppem);
  EXPECT_EQ(x_ppem, 12u);
  // The blob reads the face's bytes in place.
  hb_blob_t* blob = hb_face_reference_blob(hb_font_get_face(f16));
  unsigned length = 0;
  // Equal addresses, not just equal contents: the byte vector has to outlive the face.
  EXPECT_EQ(reinterpret_cast<const Rml::byte*>(hb_blob_get_data(blob, &length)), dejavu.data());
  EXPECT_EQ(length, dejavu.size());
  hb_blob_destroy(blob);
  EXPECT_TRUE(FreeType::ReleaseFace(face));
}

TEST_F(HarfBuzzTest, NamedInstanceSelectedOnTheFont) {
  const auto font = MakeVariableFont({{300, 100}, {400, 100}, {700, 100}});
  // The last argument counts instances from one, so 3 picks the entry with weight 700.
  auto face = FreeType::LoadFace(font, "test", 0, 3);
  ASSERT_NE(face, nullptr);
  hb_font_t* hb = Rml::GetHarfBuzzFont(face, 16);
  ASSERT_NE(hb, nullptr);
  unsigned count = 0;
  const float* coords = hb_font_get_var_coords_design(hb, &count);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(coords[0], 700.f);
  FreeType::ReleaseFace(face);
}

TEST_F(HarfBuzzTest, ClosingAFaceDestroysItsFonts) {
  const auto dejavu = ReadFile(kDejaVuSans);
  auto face = FreeType::LoadFace(dejavu, "test", 0, 0);
  // HarfBuzz identifies user data by the key's address, not its contents.
  static hb_user_data_key_t key;
  bool destroyed[2] = {false, false};
  // The callback sets the flag when HarfBuzz destroys the font, so each flag reports on one size,
  // 12 or 13.
  for (int i = 0; i < 2; i++)
    hb_font_set_user_data(Rml::GetHarfBuzzFont(face, 12 + i), &key, &destroyed[i],
                          [](void* flag) { *static_cast<bool*>(flag) = true; }, true);
  EXPECT_FALSE(destroyed[0]);
  FreeType::ReleaseFace(face);
  EXPECT_TRUE(destroyed[0]);
  EXPECT_TRUE(destroyed[1]);
}

TEST_F(HarfBuzzTest, SharedBufferLivesUntilFreeTypeStops) {
  hb_buffer_t* buffer = Rml::GetSharedHarfBuzzBuffer();
  EXPECT_EQ(Rml::GetSharedHarfBuzzBuffer(), buffer);
  EXPECT_TRUE(hb_buffer_allocation_successful(buffer));
}

}  // namespace
}  // namespace fonttest
