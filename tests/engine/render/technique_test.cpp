// Technique lookup in a file's sorted lists and the material technique names.
#include <gtest/gtest.h>

#include <string>

#include "engine/file/file.h"
#include "engine/render/metal_program.h"
#include "engine/render/shader.h"
#include "engine/render/tech_names.h"
#include "tests/support/shdr_writer.h"

using namespace OV;

namespace {

// Writes shader files in memory, reads them back and looks up techniques and compute shaders by
// name; separate tests check the functions that build technique names from numbers. Lookup relies
// on a sorted list, and Named keeps its names in the order given, so the tests pass them sorted.
// Reading also fills the global shader maps, which are therefore emptied around each test.
class TechniqueTest : public ::testing::Test {
 protected:
  void SetUp() override { ShaderMapsDel(); }
  void TearDown() override { ShaderMapsDel(); }
  void load(ShaderFile& f, const shdr::ShaderFileDesc& d) {
    shdr::Bytes bytes = shdr::Write(d);
    File in(bytes.data(), int(bytes.size()));
    Str fatal;
    // A failed ASSERT returns from load only; the calling test goes on.
    ASSERT_TRUE(f.read(in, "Techniques", fatal));
  }
  static shdr::ShaderFileDesc Named(std::initializer_list<const char*> names) {
    // MainLike(0) brings no techniques of its own, so the list holds exactly the given names.
    shdr::ShaderFileDesc d = shdr::MainLike(0);
    for (const char* n : names) {
      shdr::Technique t;
      t.name = n;
      d.techniques.push_back(t);
    }
    return d;
  }
};

TEST_F(TechniqueTest, FindsEveryTechniqueOfASortedList) {
  ShaderFile f;
  load(f, shdr::MainLike(1800));
  for (int i = 0; i < 1800; i++) {
    char name[32];
    // Padding to five digits makes text order equal to number order; without it "Tech10" would
    // sort before "Tech2".
    snprintf(name, sizeof(name), "Tech%05d", i);
    Shader* t = f.findShader(name);
    ASSERT_NE(t, nullptr) << name;
    EXPECT_STREQ(t->name.text(), name);
  }
  // Misses at the edges of the search: just past the last name, a common prefix of all names,
  // before the first and after the last.
  EXPECT_EQ(f.findShader("Tech01800"), nullptr);
  EXPECT_EQ(f.findShader("Tech"), nullptr);
  EXPECT_EQ(f.findShader("A"), nullptr);
  EXPECT_EQ(f.findShader("Z"), nullptr);
}

TEST_F(TechniqueTest, LookupRules) {
  // Lists of one, none and several entries cover the ends of the search range.
  ShaderFile one, none, sorted;
  load(one, Named({"Draw2D"}));
  load(none, Named({}));
  load(sorted, Named({"Draw2D", "Draw2DCol", "Draw2DTex", "Font", "draw2d"}));  // upper case sorts first
  EXPECT_NE(one.findShader("Draw2D"), nullptr);
  EXPECT_EQ(one.findShader("draw2d"), nullptr) << "letter case matters";
  EXPECT_EQ(none.findShader("Draw2D"), nullptr);
  // getShader ends the program when a name is missing, but an empty name just gives null.
  EXPECT_EQ(one.getShader(""), nullptr) << "an empty name is no miss";
  EXPECT_EQ(one.findShader(""), nullptr);
  EXPECT_STREQ(sorted.findShader("draw2d")->name.text(), "draw2d");
  EXPECT_STREQ(sorted.getShader("Draw2DTex")->name.text(), "Draw2DTex");
  // A prefix of "Draw2DTex" that sorts right before it: the whole name has to match, not only the
  // part asked for.
  EXPECT_EQ(sorted.findShader("Draw2DTe"), nullptr);
}

TEST_F(TechniqueTest, LookupAttachesOneProgram) {
  ShaderFile f;
  load(f, shdr::MainLike(3));
  // Reading a file makes no programs. The first lookup of a technique does, and the programs of
  // its neighbours stay null.
  EXPECT_EQ(f.techniques[1].program, nullptr);
  Shader* t = f.findShader("Tech00001");
  ASSERT_NE(t->program, nullptr);
  MetalProgram* first = t->program;
  EXPECT_EQ(first->owner, &f);
  EXPECT_EQ(f.getShader("Tech00001")->program, first) << "made on the first lookup only";
  EXPECT_EQ(f.techniques[0].program, nullptr);
}

TEST_F(TechniqueTest, MissingTechniqueEndsTheProgram) {
  ShaderFile f;
  load(f, shdr::MainLike(3));
  // Three techniques are numbered 0 to 2, so this is the first missing one. The pattern escapes
  // the brackets and the full stop, which would otherwise act as regular expression operators.
  EXPECT_DEATH(f.getShader("Tech00003"),
               "^Metal required shader technique missing:  / Tech00003 \\(Technique not found in shader\\.\\)");
}

TEST_F(TechniqueTest, ComputeShadersNeedTheirPreparedStage) {
  shdr::ShaderFileDesc d = shdr::MainLike(0);
  d.code[4] = {shdr::Bytes{1}};
  d.computes.push_back({"Blur", 0, 0, 0, 0, {}, {}});
  ShaderFile f;
  load(f, d);
  EXPECT_EQ(f.findComputeShader(""), nullptr);
  EXPECT_EQ(f.findComputeShader("Sharpen"), nullptr);
  // The name matches, yet the lookup gives null because the stage cannot be prepared: this fixture
  // starts no device. The direct call below reports the reason as text.
  EXPECT_EQ(f.findComputeShader("Blur"), nullptr) << "no compute stage can be prepared yet";
  Str reason;
  EXPECT_FALSE(MetalComputePrepare(f.computes[0], f, &reason));
  EXPECT_EQ(EncodeUTF8(reason).text(), std::string("Metal compute module or device is unavailable."));
}

// --- Names ---

TEST(TechNames, FamiliesAsTheirTablesGiveThem) {
  // Numbers are appended in decimal with no separator or padding, so 1 and 12 give "112". The last
  // number of DeferredTechName is optional: -1 leaves it out, while 0 is written as a digit.
  // FurTechName puts "Soft" in front.
  struct Case {
    Str8 name;
    const char* expected;
  } cases[] = {
      {DeferredTechName(1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6), "1234567890123456"},
      {DeferredTechName(1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 0), "1234567890123450"},
      {DeferredTechName(1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, -1), "123456789012345"},
      {BlendLightTechName(1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3), "1234567890123"},
      {BehindTechName(1, 2, 3, 4, 5), "12345"},
      {BlendTechName(1, 2, 3, 4, 5, 6), "123456"},
      {EmissiveTechName(1, 2, 3, 4, 5), "12345"},
      {FurTechName(1, 0, 1), "Soft101"},
      {PositionTechName(1, 2, 3, 4, 5, 6, 7, 8, 9), "123456789"},
      {SetColorTechName(0, 1, 2, 0), "0120"},
      {OverlayTechName(1, 0), "10"},
      {OverlayTechName(1, 12), "112"},
      {MeshOverlayTechName(0, 0, 1), "001"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.name.text(), c.expected);
}

TEST(TechNames, FamilyTable) {
  // One index runs through these rows, the names built below and TechNameFamilies, so a new family
  // has to be added at the same position in all three. Deferred counts 15 numbers, without its
  // optional sixteenth.
  struct Row {
    const char* builder;
    const char* base;
    int numbers;
    const char* file;
  } rows[] = {
      {"DeferredTechName", "", 15, "Deferred"}, {"BlendLightTechName", "", 13, "Blend Light"},
      {"BehindTechName", "", 5, "Behind"},      {"BlendTechName", "", 6, "Blend"},
      {"EmissiveTechName", "", 5, "Emissive"},  {"FurTechName", "Soft", 3, "Fur"},
      {"PositionTechName", "", 9, "Position"},  {"SetColorTechName", "", 4, "Set Color"},
      {"OverlayTechName", "", 2, "Overlay"},    {"MeshOverlayTechName", "", 3, "Mesh Overlay"},
  };
  // Each builder with every number 1 gives its base and one digit per number.
  const Str8 ones[] = {DeferredTechName(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1),
                       BlendLightTechName(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1),
                       BehindTechName(1, 1, 1, 1, 1),
                       BlendTechName(1, 1, 1, 1, 1, 1),
                       EmissiveTechName(1, 1, 1, 1, 1),
                       FurTechName(1, 1, 1),
                       PositionTechName(1, 1, 1, 1, 1, 1, 1, 1, 1),
                       SetColorTechName(1, 1, 1, 1),
                       OverlayTechName(1, 1),
                       MeshOverlayTechName(1, 1, 1)};
  // Stops the test before the loop could index past the rows when the engine's table has grown.
  ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), size_t(TechNameFamilyCount));
  for (int i = 0; i < TechNameFamilyCount; i++) {
    // For Fur this expects "Soft" followed by three ones, "Soft111", which ties the count in the
    // row to what the builder really writes.
    EXPECT_EQ(std::string(ones[i].text()), std::string(rows[i].base) + std::string(size_t(rows[i].numbers), '1'))
        << rows[i].builder;
    // The engine's own entry must then agree with the row that the builder's output has just
    // confirmed.
    const TechNameFamily& f = TechNameFamilies[i];
    EXPECT_STREQ(f.builder, rows[i].builder);
    EXPECT_STREQ(f.base, rows[i].base) << f.builder;
    EXPECT_EQ(f.numbers, rows[i].numbers) << f.builder;
    EXPECT_STREQ(f.file, rows[i].file) << f.builder;
  }
}

}  // namespace
