// Decals: the twelve technique slots from the material's maps, and the
// record's save and load with the material by its UID.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/image/image_type.h"
#include "engine/misc/uid.h"
#include "engine/render/decal.h"
#include "engine/render/shader.h"
#include "tools/gamedata/mtrl_writer.h"

using namespace OV;

namespace {

// A data folder with one image and materials named by UID; the shipped
// "Effects 3D" read from the build's shader folder.
class DecalTest : public ::testing::Test {
 protected:
  // The image, the materials and their lookups use relative names, so the working folder must
  // change before anything is written. ShaderFolder is a global and is saved for TearDown.
  void SetUp() override {
    char tmpl[] = "/tmp/ov_decal_XXXXXX";
    root_ = mkdtemp(tmpl);
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    saved_folder_ = ShaderFolder;
    ShaderFolder = Str(OV_SHADER_DATA_DIR "/Shader/Vulkan/");
    Image img;
    ASSERT_TRUE(img.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
    ASSERT_TRUE(img.save(Str("t.img")));
  }
  // The decal techniques are dropped before the shader files they were looked up in, and materials
  // before the images they use. The working folder is left before it is deleted.
  void TearDown() override {
    ClearDecalTechniques();
    MaterialCache().del();
    ShaderFileCache().del();
    ShaderMapsDel();
    ImageCache().del();
    ShaderFolder = saved_folder_;
    std::filesystem::current_path(saved_cwd_);
    std::filesystem::remove_all(root_);
  }
  // A material file named by the UID's text, with the named maps.
  static UID material(uint32_t n, bool color, bool normal, bool extra) {
    // Only n tells materials apart. Reusing a number within a test names the same file again, so
    // materials with different maps need different numbers.
    const UID id(n, 7, 0, 0);
    MaterialFileData d;
    if (color) d.maps[MAP_COLOR] = "t.img";
    if (normal) d.maps[MAP_NORMAL] = "t.img";
    if (extra) d.maps[MAP_EXTRA] = "t.img";
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(WriteMaterialFile(id.asText(), d));
    return id;
  }
  static std::string name(const Shader* s) { return s ? s->name.text() : "null"; }

  std::string root_;
  std::filesystem::path saved_cwd_;
  Str saved_folder_;
};

TEST_F(DecalTest, TechniqueSlotsFollowTheMaterialsMaps) {
  // The first digit of a name is the mode and the second is 1 for slots 2 and 3. In mode 0 the
  // third is 2 with an extra map, else 1, and the fourth is 1 with a normal map; modes 1 and 2
  // ignore both maps. The last is 1 only for the odd slots of mode 1. Without a colour map all
  // twelve slots stay null.
  struct Case {
    bool color, normal, extra;
    const char* slots[3][4];  // by mode, slots 0..3
  } cases[] = {
      {false, true, true, {{"null", "null", "null", "null"}, {"null", "null", "null", "null"},
                           {"null", "null", "null", "null"}}},
      {true, false, false, {{"Decal00100", "Decal00100", "Decal01100", "Decal01100"},
                            {"Decal10100", "Decal10101", "Decal11100", "Decal11101"},
                            {"Decal20100", "Decal20100", "Decal21100", "Decal21100"}}},
      {true, true, true, {{"Decal00210", "Decal00210", "Decal01210", "Decal01210"},
                          {"Decal10100", "Decal10101", "Decal11100", "Decal11101"},
                          {"Decal20100", "Decal20100", "Decal21100", "Decal21100"}}},
      {true, false, true, {{"Decal00200", "Decal00200", "Decal01200", "Decal01200"},
                           {"Decal10100", "Decal10101", "Decal11100", "Decal11101"},
                           {"Decal20100", "Decal20100", "Decal21100", "Decal21100"}}},
      {true, true, false, {{"Decal00110", "Decal00110", "Decal01110", "Decal01110"},
                           {"Decal10100", "Decal10101", "Decal11100", "Decal11101"},
                           {"Decal20100", "Decal20100", "Decal21100", "Decal21100"}}},
  };
  // Runs on across the cases so that each gets a material of its own; the trace shows the same
  // number.
  uint32_t n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    Decal d;
    ASSERT_TRUE(d.material.get(material(n++, c.color, c.normal, c.extra)));
    d.setShader();
    for (int m = 0; m < 3; m++)
      for (int s = 0; s < 4; s++) EXPECT_EQ(name(d.techniques[m][s]), c.slots[m][s]) << m << "," << s;
  }
  EXPECT_NE(DecalParams, nullptr);
  EXPECT_NE(DecalAnim, nullptr);
  EXPECT_NE(DecalAngle, nullptr);
  // Mode 0 gives 4 map variants times 2 names, 8 in all; mode 1 adds 4 and mode 2 adds 2. The
  // total holds only if the techniques were empty at the start, which TearDown sees to.
  EXPECT_EQ(DecalTechniqueCount(), 14);  // every combination, each looked up once
}

TEST_F(DecalTest, SaveAndLoadKeepTheStoredFieldsAndTheMaterial) {
  Decal a;
  ASSERT_TRUE(a.material.get(material(1, true, false, false)));
  a.mode = 2;
  a.color = Vec4(0.1f, 0.2f, 0.3f, 0.4f);
  a.matrix.pos = Vec(1, 2, 3);
  // Both differ from the defaults of 0 and 1 expected below, so a value that slipped into the
  // record would show.
  a.valueA = 99, a.switchA = 0;  // not stored
  File f;
  f.openWriteMemBlocks(256);
  ASSERT_TRUE(a.save(f));
  f.pos(0);
  Decal b;
  ASSERT_TRUE(b.load(f));
  EXPECT_EQ(b.mode, 2);
  EXPECT_EQ(b.color.z, 0.3f);
  EXPECT_EQ(b.matrix.pos.y, 2);
  EXPECT_EQ(b.material(), a.material());
  EXPECT_EQ(b.valueA, 0u);
  EXPECT_EQ(b.switchA, 1);
  // No setShader call is made on b: load itself fills the techniques from the material it found.
  EXPECT_EQ(name(b.techniques[1][3]), "Decal11101");
}

TEST_F(DecalTest, OtherVersionsAndShortRecordsGiveADefaultDecal) {
  Decal a;
  ASSERT_TRUE(a.material.get(material(1, true, false, false)));
  a.mode = 1;
  File f;
  f.openWriteMemBlocks(256);
  ASSERT_TRUE(a.save(f));
  f.pos(0);
  std::string bytes(size_t(f.size()), '\0');
  f.get(bytes.data(), int(bytes.size()));
  std::string v1 = bytes;
  v1[0] = 1;
  // Every cut below the full length is a truncated record, starting with an empty one. The full
  // record would load, so the last round takes v1 instead, whole but with its first byte changed.
  for (size_t cut = 0; cut <= bytes.size(); cut++) {
    const std::string& input = cut == bytes.size() ? v1 : bytes;
    const int size = cut == bytes.size() ? int(v1.size()) : int(cut);
    SCOPED_TRACE(cut);
    Decal b;
    // The decal starts with a material, a mode and techniques, so the checks show that a failed
    // load clears old state and does not merely leave it alone.
    ASSERT_TRUE(b.material.get(material(2, true, false, false)));
    b.mode = 2;
    b.setShader();
    File in(input.data(), size);
    EXPECT_FALSE(b.load(in));
    EXPECT_FALSE(b.material);
    EXPECT_EQ(b.mode, 0);
    EXPECT_EQ(b.techniques[1][3], nullptr);
  }
}

}  // namespace
