// Shader parameters as views into their buffers: what each setter writes and
// where it must stop, the lookups with array elements, and the image slots.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/math/srgb.h"
#include "engine/render/shader.h"
#include "tests/support/shdr_writer.h"

using namespace OV;

namespace {

// One buffer "Values" (256 bytes) with parameters of the sizes the setters
// care about, each followed by a neighbour that must stay untouched; an array
// "Color" of two Vec4 in "Colors".
shdr::ShaderFileDesc ValuesFile() {
  shdr::ShaderFileDesc d;
  shdr::Buffer v{"Values", 256, -1, {}};
  // A record reads CPU offset, GPU offset, size: {4, 248, 4} moves bytes 4 to 7 of the caller's
  // value to byte 248 of the buffer.
  auto plain = [](const char* name, int cpu, int gpu, std::vector<shdr::Record> records) {
    return shdr::Param{name, cpu, gpu, 0, records, 0, 0, {}};
  };
  v.params.push_back(plain("Small", 4, 4, {{0, 0, 4}}));
  v.params.push_back(plain("Next", 4, 4, {{0, 4, 4}}));
  v.params.push_back(plain("Vec4", 16, 16, {{0, 16, 16}}));
  // Matrix rows start 16 bytes apart, so three rows of three floats span 16 + 16 + 12 = 44 bytes.
  // M40 has the same row spacing but is four bytes short of that.
  v.params.push_back(plain("M44", 36, 44, {{0, 32, 12}, {12, 48, 12}, {24, 64, 8}}));
  v.params.push_back(plain("M40", 36, 40, {{0, 80, 12}, {12, 96, 12}, {24, 112, 8}}));
  v.params.push_back(plain("M48", 48, 48, {{0, 128, 48}}));
  v.params.push_back(plain("M64", 64, 64, {{0, 176, 64}}));
  // The 8 bytes of the value land at 240 and 248; the gap at 244 belongs to no record, which is
  // why the GPU size is 12.
  v.params.push_back(plain("Raw", 8, 12, {{0, 240, 4}, {4, 248, 4}}));
  d.buffers.push_back(v);
  // An array of two elements, 16 bytes each on both sides. The record describes one element, so
  // its offsets count from the start of that element.
  d.buffers.push_back({"Colors", 32, -1, {{"Color", 32, 32, 2, {{0, 0, 16}}, 16, 16, {}}}});
  d.images = {"Img"};
  return d;
}

// Reads the ValuesFile description through the real loader, then brings the buffer into a known
// state: every byte 0xAB and the changed flag down. Whatever a test finds different afterwards
// comes from its own setter calls. The parameters live in global maps, so these are emptied on
// both sides of a test.
class ShaderParamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShaderMapsDel();
    shdr::Bytes bytes = shdr::Write(ValuesFile());
    File f(bytes.data(), int(bytes.size()));
    Str fatal;
    ASSERT_TRUE(file.read(f, "Values", fatal));
    buffer = FindShaderBuffer("Values");
    memset(buffer->cpu, 0xAB, 256);
    buffer->changed = false;
  }
  void TearDown() override {
    file.del();
    ShaderMapsDel();
  }
  // GetShaderParam ends the program on an unknown name, so the dereference never meets null.
  ShaderParam& param(const char* name) { return *GetShaderParam(name); }
  // How many bytes from offset on no longer hold the fill byte.
  int written(int offset, int span) const {
    int n = 0;
    // A written byte that happens to be 0xAB counts as untouched, so test values need bytes that
    // differ from it.
    for (int i = offset; i < offset + span; i++) n += buffer->cpu[i] != 0xAB;
    return n;
  }
  float floatAt(int offset) const {
    float v;
    memcpy(&v, buffer->cpu + offset, 4);
    return v;
  }

  ShaderFile file;
  ShaderBuffer* buffer = nullptr;
};

// --- Setters ---

// Values larger than the parameter stop at its end, so the neighbour keeps
// its bytes.
TEST_F(ShaderParamTest, FixedSizeSettersStopAtTheParameter) {
  // Lambdas without captures convert to plain function pointers, which lets one table hold a call
  // of each overload. All of them run on the 4-byte "Small", whose neighbour "Next" starts at
  // offset 4.
  struct Case {
    const char* what;
    void (*set)(ShaderParam&);
  } cases[] = {
      {"float", [](ShaderParam& p) { p.set(1.5f); }},
      {"double", [](ShaderParam& p) { p.set(2.0); }},
      {"Vec2", [](ShaderParam& p) { p.set(Vec2(1, 2)); }},
      {"Vec", [](ShaderParam& p) { p.set(Vec(1, 2, 3)); }},
      {"Vec4", [](ShaderParam& p) { p.set(Vec4(1, 2, 3, 4)); }},
      {"Rect", [](ShaderParam& p) { p.set(Rect(1, 2, 3, 4)); }},
      {"Color", [](ShaderParam& p) { p.set(Color(255, 0, 0, 255)); }},
      {"Vec and w", [](ShaderParam& p) { p.set(Vec(1, 2, 3), 4.0f); }},
      {"position in a frame", [](ShaderParam& p) { p.set(VecD(1, 2, 3), MatrixDPosIdentity); }},
      {"Vec4 array", [](ShaderParam& p) {
         // 32 bytes offered to a parameter that takes 4.
         const Vec4 a[2] = {{1, 1, 1, 1}, {2, 2, 2, 2}};
         p.set(a, 2);
       }},
  };
  for (const Case& c : cases) {
    // Filled again for each case; otherwise the bytes of the previous setter would satisfy the
    // check that something was written.
    memset(buffer->cpu, 0xAB, 256);
    buffer->changed = false;
    c.set(param("Small"));
    EXPECT_EQ(written(4, 4), 0) << c.what << " reached the neighbour";
    EXPECT_GT(written(0, 4), 0) << c.what;
    EXPECT_TRUE(buffer->changed) << c.what;
  }
  param("Small").set(1.5f);
  EXPECT_EQ(floatAt(0), 1.5f);
  // 255 becomes 1.0 with or without conversion to linear, so this holds in both colour modes.
  // Offsets 16 and 28 are the first and last component.
  param("Vec4").set(Color(255, 255, 255, 255));
  EXPECT_EQ(floatAt(16), 1.0f);
  EXPECT_EQ(floatAt(28), 1.0f);
}

TEST_F(ShaderParamTest, Vec4ArrayCopiesTheSmallerOfBoth) {
  const Vec4 a[3] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
  // 48 bytes are offered and 16 fit, so only a[0] is copied; offset 32 is where "M44" begins.
  param("Vec4").set(a, 3);
  EXPECT_EQ(floatAt(16), 1.0f);
  EXPECT_EQ(written(32, 4), 0);
}

TEST_F(ShaderParamTest, Matrix3NeedsFortyFourBytes) {
  Matrix3 m({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
  param("M40").set(m);
  // 48 bytes from 80 reach up to "M48" at 128, so this covers all of "M40" and the padding after
  // it.
  EXPECT_EQ(written(80, 48), 0) << "a 40-byte parameter is left alone";
  EXPECT_FALSE(buffer->changed);
  param("M44").set(m);
  // The constructor takes the three axes, while the buffer holds one coordinate of all axes per
  // row: the x values 1, 4, 7 come first.
  const float rows[3][3] = {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}};
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) EXPECT_EQ(floatAt(32 + 16 * r + 4 * c), rows[r][c]) << r << "," << c;
  // The fourth floats lie at 44, 60 and 76. The last is already past the end of the parameter, 32
  // + 44 = 76, so writing three full rows of 16 bytes would overrun it.
  EXPECT_EQ(written(32 + 12, 4), 0) << "the fourth float of a row is kept";
  EXPECT_EQ(written(32 + 28, 4), 0);
  EXPECT_EQ(written(32 + 44, 4), 0);
  EXPECT_TRUE(buffer->changed);
}

TEST_F(ShaderParamTest, MatrixRowsAndTheirGuards) {
  MatrixDPos m(Matrix3({1, 2, 3}, {4, 5, 6}, {7, 8, 9}), VecD(10, 11, 12));
  Matrix4 m4{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
  // Three rows of four floats take 48 bytes and a 4x4 takes 64. All three calls are therefore
  // refused as a whole, with no partial rows written.
  param("M44").set(m);
  param("M44").set(m, m);
  param("M48").set(m4);
  EXPECT_EQ(written(32, 16 * 3), 0) << "44 bytes take neither a position matrix nor a 4x4";
  EXPECT_EQ(written(128, 48), 0);

  param("M48").set(m);
  // The position goes into the fourth column, so the first row is the x of each axis followed by
  // the x of the position, 10.
  const float rows[3][4] = {{1, 4, 7, 10}, {2, 5, 8, 11}, {3, 6, 9, 12}};
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 4; c++) EXPECT_EQ(floatAt(128 + 16 * r + 4 * c), rows[r][c]);

  param("M64").set(m4);
  // The first row in the buffer is the first column of m4: r = 0 gives 1, 5, 9, 13.
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) EXPECT_EQ(floatAt(176 + 16 * r + 4 * c), float(1 + r + 4 * c)) << "transposed";

  // The offset from the frame is (1, 2, 3), and its dot products with the axes are 2, -1 and 3.
  // Near 1e9 neighbouring floats are 64 apart, so rounding to float before subtracting would lose
  // the 1 and the second result with it.
  MatrixDPos frame(Matrix3({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}), VecD(1e9, 10, 10));
  param("Vec4").set(VecD(1e9 + 1, 12, 13), frame);  // the offset taken in double, then the axes
  EXPECT_EQ(floatAt(16), 2.0f);
  EXPECT_EQ(floatAt(20), -1.0f);
  EXPECT_EQ(floatAt(24), 3.0f);

  MatrixDPos shift(Matrix3Identity, VecD(1, 2, 3));
  // The two matrices are multiplied: with identity axes the positions add up to (2, 4, 6). Offsets
  // 12 and 44 hold the x and z of that sum, at the ends of the first and third row.
  param("M48").set(shift, shift);
  EXPECT_EQ(floatAt(128 + 12), 2.0f);
  EXPECT_EQ(floatAt(128 + 44), 6.0f);
}

TEST_F(ShaderParamTest, RawValueGoesThroughTheTranslation) {
  const float v[2] = {5, 6};
  param("Raw").set(v, 8);
  EXPECT_EQ(floatAt(240), 5.0f);
  EXPECT_EQ(floatAt(248), 6.0f);
  // The gap between the two records stays as it was; a straight copy of 8 bytes would have put the
  // 6 here.
  EXPECT_EQ(written(244, 4), 0);
  EXPECT_TRUE(buffer->changed);
}

// The caller's value is exactly as large as it says: a short value is never
// read past its end (ASan sees the heap block's edge).
TEST_F(ShaderParamTest, RawValueShorterThanTheParameterIsNotOverRead) {
  std::unique_ptr<uint8_t[]> value(new uint8_t[6]);
  memset(value.get(), 0x11, 6);
  // The first record takes 4 of the 6 bytes. The second wants 4 but only 2 are left, so it is cut
  // to those and fills 248 and 249.
  param("Raw").set(value.get(), 6);
  EXPECT_EQ(written(240, 4), 4);
  EXPECT_EQ(written(248, 2), 2);
  EXPECT_EQ(written(250, 2), 0) << "bytes past the given size stay";
}

TEST_F(ShaderParamTest, ConditionalSettersWriteOnlyWhatDiffers) {
  ShaderParam& small = param("Small");
  small.set(0.0f);
  // Lowered after the plain set, so that a raised flag can only come from a conditional setter.
  buffer->changed = false;
  small.setConditional(0.0f);
  EXPECT_FALSE(buffer->changed);
  // A float comparison calls the two zeros equal and would skip this write, so the setter has to
  // compare bits.
  small.setConditional(-0.0f);
  EXPECT_TRUE(buffer->changed) << "0.0 and -0.0 are different bit patterns";
  EXPECT_TRUE(std::signbit(floatAt(0)));

  ShaderParam& v4 = param("Vec4");
  v4.set(Vec4(1, 2, 3, 4));
  buffer->changed = false;
  v4.setConditional(Vec4(1, 2, 3, 4));
  // A shorter value is compared on its own components only: the stored 4 in the last component is
  // no difference here.
  v4.setConditional(Vec(1, 2, 3));
  v4.setConditional(Vec2(1, 2));
  EXPECT_FALSE(buffer->changed);
  v4.setConditional(Vec4(1, 2, 3, 5));
  EXPECT_TRUE(buffer->changed);
  EXPECT_EQ(floatAt(28), 5.0f);

  // The plain and the conditional setter must turn a colour into the same floats in this mode too,
  // or an equal colour would count as a change. The mode is global, so it is set back to true at
  // the end.
  SetShaderColorLinear(false);
  v4.set(Color(255, 0, 0, 255));
  buffer->changed = false;
  v4.setConditional(Color(255, 0, 0, 255));
  EXPECT_FALSE(buffer->changed);
  SetShaderColorLinear(true);
}

// --- Lookups ---

TEST_F(ShaderParamTest, GetLookupsEndTheProgramOnAMiss) {
  EXPECT_EQ(FindShaderParam("Nothing"), nullptr);
  EXPECT_EQ(FindShaderBuffer("Nothing"), nullptr);
  EXPECT_EQ(FindShaderImage("Nothing"), nullptr);
  EXPECT_EQ(FindShaderRWImage("Nothing"), nullptr);
  EXPECT_EQ(FindShaderParam("small"), nullptr) << "names are case-sensitive";
  EXPECT_NE(GetShaderImage("Img"), nullptr);
  // EXPECT_DEATH runs the call in a child process, so the maps of this process survive the fatal
  // lookup.
  EXPECT_DEATH(GetShaderParam("Nothing"), "Shader Param \"Nothing\" not found\\.");
  EXPECT_DEATH(GetShaderBuffer("Nothing"), "Shader Buffer \"Nothing\" not found\\.");
  EXPECT_DEATH(GetShaderImage("Nothing"), "Shader Image \"Nothing\" not found\\.");
}

TEST_F(ShaderParamTest, ArrayElementNames) {
  ShaderParam& array = param("Color");
  // The file declares only "Color"; the element is made by this lookup from the array and the
  // index in brackets.
  ShaderParam* e1 = FindShaderParam("Color[1]");
  ASSERT_NE(e1, nullptr);
  EXPECT_EQ(e1->data, array.data + 16);
  EXPECT_EQ(e1->changed, array.changed);
  EXPECT_EQ(e1->cpu_size, 16);
  EXPECT_EQ(e1->gpu_size, 16);
  // An element is itself no array, just like "Small", which also has no elements and refuses an
  // index below.
  EXPECT_EQ(e1->elements, 0);
  ASSERT_EQ(e1->optimized_translation.elms(), 1);
  // Offsets are relative to the element's own data pointer, which already includes the 16 bytes.
  EXPECT_EQ(e1->optimized_translation[0].gpu_offset, 0);
  EXPECT_EQ(e1->optimized_translation[0].cpu_offset, 0);
  EXPECT_EQ(FindShaderParam("Color[1]"), e1) << "an element becomes an entry of its own";
  EXPECT_EQ(FindShaderParam("Color[0]")->data, array.data);

  e1->set(Vec4(9, 9, 9, 9));
  float v;
  memcpy(&v, array.data + 16, 4);
  EXPECT_EQ(v, 9.0f);

  // In order: one past the last index, a negative one, no closing bracket, text after it, no
  // index, no number, a parameter that is no array, and an unknown base name.
  for (const char* name : {"Color[2]", "Color[-1]", "Color[1", "Color[1]x", "Color[]", "Color[x]", "Small[0]",
                           "Missing[0]"})
    EXPECT_EQ(FindShaderParam(name), nullptr) << name;
}

TEST_F(ShaderParamTest, ElementOutsideItsArrayIsFatal) {
  ShaderParam e;
  // Two elements allow the indices 0 and 1, so 2 is the first one outside.
  EXPECT_DEATH(e.initAsElement(param("Color"), 2), "Element out of range");
}

// An element name whose bracket lies past the first 1,024 characters is a
// plain name even when the part before it is an array.
TEST_F(ShaderParamTest, ElementBracketPastTheLimitIsAPlainName) {
  shdr::ShaderFileDesc d;
  // With 1,024 characters before it the bracket is at index 1,024, the first position past the
  // limit; the 1,023 characters further down put it at the last position inside.
  std::string base(1024, 'a');
  d.buffers.push_back({"Long", 32, -1, {{base, 32, 32, 2, {{0, 0, 16}}, 16, 16, {}}}});
  shdr::Bytes bytes = shdr::Write(d);
  File f(bytes.data(), int(bytes.size()));
  ShaderFile other;
  Str fatal;
  ASSERT_TRUE(other.read(f, "Long", fatal));
  EXPECT_EQ(FindShaderParam((base + "[1]").c_str()), nullptr);
  std::string shorter(1023, 'b');
  d.buffers[0] = {"Short", 32, -1, {{shorter, 32, 32, 2, {{0, 0, 16}}, 16, 16, {}}}};
  bytes = shdr::Write(d);
  File g(bytes.data(), int(bytes.size()));
  ASSERT_TRUE(other.read(g, "Short", fatal));
  EXPECT_NE(FindShaderParam((shorter + "[1]").c_str()), nullptr);
}

// --- Images ---

TEST_F(ShaderParamTest, ImageSlots) {
  ShaderImage* slot = GetShaderImage("Img");
  Image image;
  slot->set(&image);
  EXPECT_EQ(slot->get(), &image);
  EXPECT_EQ(slot->image[1], nullptr) << "one context in use";
  slot->set(nullptr);
  EXPECT_EQ(slot->get(), nullptr);
}

TEST_F(ShaderParamTest, DestroyedImageLeavesEverySlot) {
  ShaderImage* a = GetShaderImage("Img");
  // The file declares only "Img", so require adds the missing entries here. Slots taken earlier
  // are used after "Third" is added, which means that entries must not move when a map grows.
  ShaderImage* b = ShaderImages.require("Other");
  ShaderRWImage* rw = ShaderRWImages.require("Out");
  // Outlives the inner block, to show that the destructor of one image clears only the slots that
  // hold that image.
  Image kept;
  {
    Image image;
    a->set(&image);
    b->set(&image);
    rw->set(&image);
    ShaderImages.require("Third")->set(&kept);
  }
  EXPECT_EQ(a->get(), nullptr);
  EXPECT_EQ(b->get(), nullptr);
  EXPECT_EQ(rw->get(), nullptr);
  EXPECT_EQ(FindShaderImage("Third")->get(), &kept);
}

}  // namespace
