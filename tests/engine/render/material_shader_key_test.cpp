// The material technique selection: the 27-byte key by table, the techniques
// resolve finds in the shipped and in test-made shader files, the blend-light
// sets, and the renderer's default position techniques.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/alloc.h"
#include "engine/image/image.h"
#include "engine/image/image_type.h"
#include "engine/render/blend_light.h"
#include "engine/render/display.h"
#include "engine/render/material.h"
#include "engine/render/material_shader_key.h"
#include "engine/render/render_install.h"
#include "engine/render/shader.h"
#include "tests/engine/render/shader_folder.h"
#include "tools/shaders/glsl_compile.h"
#include "tools/shaders/shader_assets.h"
#include "tools/shaders/shader_description.h"

using namespace OV;

namespace {

// The key's bytes in order as digits (10 as 'A').
std::string Digits(const MaterialShaderKey& k) {
  // Each of the 27 bytes becomes one character in declaration order, so a failed comparison shows
  // which field differs. A light mode of 10 gives 'A' + 10 - 10 = 'A', as in the technique 18 row,
  // and the string keeps its length of 27.
  std::string s;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&k);
  for (int i = 0; i < 27; i++) s += char(b[i] < 10 ? '0' + b[i] : 'A' + b[i] - 10);
  return s;
}

// A temporary data folder with the shipped shader files, test-made ones beside
// them, and image files for material maps; the working folder while it lives.
class KeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = std::filesystem::current_path();
    // The shader files and t.img are named by relative paths, so the folder has to be current
    // before anything is saved or loaded by name.
    std::filesystem::current_path(folder_.root);
    // Tests work on copies, so what make writes into the folder leaves the shipped files as they
    // are.
    for (const char* f : {"Position", "Deferred", "Overlay", "Set Color"})
      std::filesystem::copy_file(std::string(OV_SHADER_DATA_DIR) + "/Shader/Vulkan/" + f,
                                 folder_.root + "/Shader/Vulkan/" + f);
    // One small image serves for all five maps, since the rows differ in which maps are set and
    // not in what they hold.
    Image img;
    ASSERT_TRUE(img.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
    ASSERT_TRUE(img.save(Str("t.img")));
    // D is global and outlives the test. The order of the values here must match the indexes 0 to
    // 3 in TearDown.
    saved_display_ = {D.bumpModeSetting, D.detailSetting, D.materialCaps, D.defaultMaterialSwitch};
  }
  void TearDown() override {
    D.bumpModeSetting = saved_display_[0], D.detailSetting = saved_display_[1];
    D.materialCaps = saved_display_[2], D.defaultMaterialSwitch = saved_display_[3];
    // The caches are global and the next test uses the same names for other files, so they are
    // emptied here, before the working folder changes back.
    BlendLightTechniques.del();
    ShaderFileCache().del();
    ShaderMapsDel();
    ImageCache().del();
    std::filesystem::current_path(saved_cwd_);
  }
  // A technique-only shader file made by the shader tool.
  void make(const std::string& description) {
    const std::string path = folder_.root + "/desc.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // ReadShaderDescription opens the file.
    std::ofstream(path) << description;
    ShaderDescription desc;
    std::string error, summary;
    // An ASSERT macro returns from the function it stands in, which is why make is a void function
    // and reports through the test framework.
    ASSERT_TRUE(ReadShaderDescription(path, desc, error)) << error;
    ASSERT_TRUE(MakeShaderAssets(desc, GlslTools(), folder_.root, summary, error)) << error;
  }
  // The lookup goes through the global file cache, so the pointer it returns can be compared
  // directly with what resolve stored in a slot.
  static Shader* technique(const char16_t* file, const char* name) {
    return ShaderFileCache().require(file, nullptr, false)->findShader(Str8(name));
  }
  // validate runs last because the derived values depend on both parameters and maps. A caller
  // therefore sets bump, normal, technique or uvScale before it calls maps.
  static void maps(Material& m, bool color, bool normal, bool extra, bool detail = false, bool emissive = false) {
    if (color) m.colorMap.get(Str("t.img"));
    if (normal) m.normalMap.get(Str("t.img"));
    if (extra) m.extraMap.get(Str("t.img"));
    if (detail) m.detailMap.get(Str("t.img"));
    if (emissive) m.emissiveMap.get(Str("t.img"));
    m.validate();
  }

  // Built with the fixture and destroyed after TearDown, so the folder exists while SetUp enters
  // it and until TearDown has left it.
  ovtest::ShaderFolderScope folder_;
  std::filesystem::path saved_cwd_;
  std::vector<int> saved_display_;
};

// Full includes tangents. The table rows that have normals but no VTX_TAN all end at bump mode 1,
// while the Full rows reach 2 or more.
constexpr uint32_t Pos = VTX_POS, Full = VTX_POS | VTX_NRM | VTX_TAN | VTX_TEX0;

// valid detail reflect layerExtra scaledUv | hasUv hasNormal hasColor hasSize fur |
// inS1 inS2 is18 inS3 inS4 inS5 inS6 | skin tesselate is16 materials heightmap |
// layerMode textures bumpMode emissive lightMode
TEST_F(KeyTest, KeyBytesFollowMaterialsComponentsAndDisplay) {
  struct Case {
    const char* what;
    std::function<void(Material&)> set;
    uint32_t flags;
    int lod;
    bool heightmap;
    int bumpSetting;
    const char* key;
  };
  auto bumped = [this](Material& m) {
    m.bump = 0.01f;
    maps(m, true, true, true);
  };
  const Case cases[] = {
      {"position only", [](Material&) {}, Pos, 0, false, 3, "100000000000000000001000000"},
      {"bump 0.01 at setting 2", bumped, Full, 0, false, 2, "101001100000000000001002400"},
      {"bump 0.01 at setting 3", bumped, Full, 0, false, 3, "101001100000000000001002700"},
      {"bump 0.01 at LOD 1", bumped, Full, 1, false, 2, "101001100000000000001002200"},
      {"bump without colour map", [this](Material& m) { m.bump = 0.01f, maps(m, false, true, true); }, Full, 0,
       false, 2, "101001100000000000001000200"},
      {"bump without colour map at LOD 1", [this](Material& m) { m.bump = 0.01f, maps(m, false, true, true); },
       Full, 1, false, 2, "101001100000000000001000200"},
      {"normal strength without bump", [this](Material& m) { m.normal = 1, maps(m, true, true, false); }, Full, 0,
       false, 3, "101001100000000000001001200"},
      {"no tangents: vertex normals only", [this](Material& m) { maps(m, true, true, true); },
       VTX_POS | VTX_NRM | VTX_TEX0, 0, false, 3, "101001100000000000001002100"},
      {"fur", [](Material& m) { m.technique = 2, m.validate(); }, VTX_POS | VTX_NRM | VTX_TEX0, 0, false, 3,
       "101001100100000000001000100"},
      {"heightmap: coordinates and tangents count, no emissive",
       [](Material& m) { m.emissive = Vec(1, 0, 0), m.validate(); }, VTX_POS | VTX_NRM, 0, true, 3,
       "101001100000000000001100100"},
      {"emissive with its map lacks coordinates", [this](Material& m) { m.emissive = Vec(1, 1, 1), maps(m, false, false, false, false, true); },
       VTX_POS | VTX_NRM, 0, false, 3, "101000100000000000001000110"},
      {"skinned", [](Material&) {}, VTX_POS | VTX_NRM | VTX_MATRIX | VTX_BLEND, 0, false, 3,
       "101000100000000001001000100"},
      {"S1 with a second position: light mode 4", [this](Material& m) { m.technique = 12, maps(m, true, false, false); },
       VTX_POS | VTX_NRM | VTX_TEX0 | VTX_HLP, 0, false, 3, "101001100010010000001011104"},
      {"S2 with size: light mode 8", [this](Material& m) { m.technique = 4, maps(m, true, false, false); },
       VTX_POS | VTX_NRM | VTX_TEX0 | VTX_HLP | VTX_SIZE, 0, false, 3, "101001101001010000001011108"},
      {"technique 18: light mode 10", [this](Material& m) { m.technique = 18, maps(m, true, false, false); },
       VTX_POS | VTX_NRM | VTX_TEX0, 0, false, 3, "10100110000010000000100110A"},
      {"scaled coordinates", [this](Material& m) { m.uvScale = 2, maps(m, true, false, false); },
       VTX_POS | VTX_NRM | VTX_TEX0, 0, false, 3, "101011100000000000001001100"},
      {"technique 16: detail and scaling dropped", [this](Material& m) { m.technique = 16, m.uvScale = 2, maps(m, true, false, false, true); },
       VTX_POS | VTX_NRM | VTX_TEX0, 0, false, 3, "101001100000000000011001100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    D.bumpModeSetting = uint8_t(c.bumpSetting);
    Material m;
    c.set(m);
    EXPECT_EQ(Digits(MaterialShaderKey(&m, c.flags, c.lod, c.heightmap)), c.key);
  }
}

TEST_F(KeyTest, InvalidKeysAndTheDefaultMaterialSwitch) {
  Material m;
  // With no vertex components at all the key is invalid, even though a material is given.
  EXPECT_EQ(MaterialShaderKey(&m, 0, 0, false).valid, 0);
  // A list that starts with null holds no material. With the switch off its key is invalid; with
  // it on, the key has the same digits as the "position only" row.
  const Material* none[1] = {nullptr};
  MaterialShaderKey k;
  D.defaultMaterialSwitch = false;
  k.init(none, Pos, 0, false);
  EXPECT_EQ(k.valid, 0);
  D.defaultMaterialSwitch = true;
  k.init(none, Pos, 0, false);
  EXPECT_EQ(Digits(k), "100000000000000000001000000");
}

TEST_F(KeyTest, FiveMaterialsAtMostAndTheSixthIsNotRead) {
  Material plain[5], textured;
  maps(textured, true, false, true);
  // A null pointer ends the list. The textured material sits at index 5, just past the five that
  // count; put at index 1 instead, it raises textures from 1 to 2 and turns layerExtra on.
  const Material* list[7] = {&plain[0], &plain[1], &plain[2], &plain[3], &plain[4], &textured, nullptr};
  MaterialShaderKey k;
  k.init(list, Full, 0, false);
  EXPECT_EQ(k.materials, 5);
  EXPECT_EQ(k.textures, 1);  // at least 1 with several materials; the sixth's 2 not seen
  EXPECT_EQ(k.layerExtra, 0);
  list[1] = &textured;
  k.init(list, Full, 0, false);
  EXPECT_EQ(k.textures, 2);
  EXPECT_EQ(k.layerExtra, 1);
}

TEST_F(KeyTest, InitAllocatesNothing) {
  Material m;
  maps(m, true, true, true, true, true);
  const Material* list[3] = {&m, &m, nullptr};
  // Counted after maps has loaded the image, so that just the key's construction and init lie
  // between the two readings.
  const int before = MemBlocks();
  MaterialShaderKey k;
  // i % 3 and i % 2 together run through all six pairs of LOD 0 to 2 with heightmap off and on.
  for (int i = 0; i < 100; i++) k.init(list, Full | VTX_COLOR, i % 3, i % 2);
  EXPECT_EQ(MemBlocks(), before);
}

TEST_F(KeyTest, ResolveFillsTheSlotsFromTheShippedFiles) {
  Shader* table[MaterialTechSlotCount];
  for (Shader*& s : table) s = reinterpret_cast<Shader*>(1);  // every slot written
  MaterialShaderKey(&MaterialDefault, Pos, 0, false).resolve(&table);
  ASSERT_FALSE(D.temporalActive());
  EXPECT_EQ(table[TECH_DEFERRED], technique(u"Deferred", "010000000000000"));
  EXPECT_EQ(table[TECH_DEFERRED_SIMPLE], technique(u"Deferred", "010000000000000"));
  EXPECT_EQ(table[TECH_OVERLAY], technique(u"Overlay", "00"));
  EXPECT_EQ(table[TECH_SET_COLOR], technique(u"Set Color", "0000"));
  EXPECT_EQ(table[TECH_POSITION], technique(u"Position", "000000000"));
  for (int slot : {TECH_DEFERRED_B, TECH_EMISSIVE, TECH_BEHIND, TECH_FUR, TECH_BLEND, TECH_POSITION_B, TECH_NONE})
    EXPECT_EQ(table[slot], nullptr) << slot;
  EXPECT_NE(table[TECH_DEFERRED], nullptr);

  D.ssr = 1;  // the extra output
  MaterialShaderKey(&MaterialDefault, Pos | VTX_MATRIX | VTX_BLEND, 0, false).resolve(&table);
  D.ssr = 0;
  EXPECT_EQ(table[TECH_DEFERRED], technique(u"Deferred", "1100000000000010"));
  EXPECT_EQ(table[TECH_DEFERRED_SIMPLE], technique(u"Deferred", "1100000000000000"));
  EXPECT_EQ(table[TECH_OVERLAY], technique(u"Overlay", "10"));
  EXPECT_EQ(table[TECH_POSITION], technique(u"Position", "100000000"));
  EXPECT_NE(table[TECH_POSITION], nullptr);
}

TEST_F(KeyTest, ResolveFindsEveryFamilyByItsBuiltName) {
  // The two Deferred names differ in the fourth digit from the end; the one with 1 there belongs
  // in TECH_DEFERRED_B.
  make("shader Deferred\ntechniques 010100000000000\ntechniques 010100000001000\n");
  make("shader Overlay\ntechniques 00\n");
  make("shader Emissive\ntechniques 00000\n");
  make("shader \"Set Color\"\ntechniques 0000\n");
  make("shader Behind\ntechniques 00100\n");
  make("shader Fur\ntechniques Soft000\n");
  make("shader Position\ntechniques 000000000\n");
  Material m;
  m.technique = 2, m.emissive = Vec(1, 0, 0);
  m.validate();
  const MaterialShaderKey k(&m, VTX_POS | VTX_NRM | VTX_TEX0, 0, false);
  // The technique names made above are written for this key, so the test stops here if the key
  // differs.
  ASSERT_EQ(Digits(k), "101001100100000000001000110");
  Shader* table[MaterialTechSlotCount];
  k.resolve(&table);
  EXPECT_EQ(table[TECH_DEFERRED], technique(u"Deferred", "010100000000000"));
  EXPECT_EQ(table[TECH_DEFERRED_SIMPLE], table[TECH_DEFERRED]);
  EXPECT_EQ(table[TECH_DEFERRED_B], technique(u"Deferred", "010100000001000"));
  EXPECT_EQ(table[TECH_OVERLAY], technique(u"Overlay", "00"));
  EXPECT_EQ(table[TECH_EMISSIVE], technique(u"Emissive", "00000"));
  EXPECT_EQ(table[TECH_SET_COLOR], technique(u"Set Color", "0000"));
  EXPECT_EQ(table[TECH_BEHIND], technique(u"Behind", "00100"));
  EXPECT_EQ(table[TECH_FUR], technique(u"Fur", "Soft000"));
  EXPECT_EQ(table[TECH_POSITION], technique(u"Position", "000000000"));
  EXPECT_EQ(table[TECH_POSITION_B], nullptr);
  EXPECT_EQ(table[TECH_BLEND], nullptr);
  // Catches a family whose slot and expected technique were both null. The two skipped slots are
  // meant to be empty.
  for (int slot = 0; slot < TECH_NONE; slot++) {
    if (slot == TECH_POSITION_B || slot == TECH_BLEND) continue;
    EXPECT_NE(table[slot], nullptr) << slot;
  }
}

TEST_F(KeyTest, BlendLightSetsTakeTheirVariantsOnlyWithAShadowMap) {
  // The range 0..6 stands in the place before the last digit, so this makes seven techniques, from
  // 0001001000100 to 0001001000160.
  make("shader \"Blend Light\"\ntechniques 00010010001 0..6 0\n");
  RenderInstall();
  Material m;
  m.technique = 2, m.emissive = Vec(1, 0, 0);
  m.validate();
  const MaterialShaderKey k(&m, VTX_POS | VTX_NRM | VTX_TEX0, 0, false);
  // Starts as a non-null value so that the result must come from resolve. A null first argument
  // leaves out the technique table and asks for the blend-light set alone.
  BLST* set = reinterpret_cast<BLST*>(1);
  D.shadowMapPresent = false;
  k.resolve(nullptr, &set);
  ASSERT_NE(set, nullptr);
  Shader* v0 = technique(u"Blend Light", "0001001000100");
  EXPECT_EQ(set->variants[0], v0);
  // Without a shadow map all variants share the technique whose variant digit is 0.
  for (Shader* v : set->variants) EXPECT_EQ(v, v0);
  // Sets are kept in this global container. Emptying it makes the next resolve build the set
  // again, now with the shadow map present.
  BlendLightTechniques.del();
  D.shadowMapPresent = true;
  k.resolve(nullptr, &set);
  // Not among the settings TearDown restores, so it is reset before the checks.
  D.shadowMapPresent = false;
  for (int v = 0; v < 7; v++)
    EXPECT_EQ(set->variants[v], technique(u"Blend Light", ("00010010001" + std::to_string(v) + "0").c_str())) << v;
  // Without normals or with several materials there is no set.
  const MaterialShaderKey flat(&m, VTX_POS | VTX_TEX0, 0, false);
  // set still holds the pointer from the last resolve, so a null afterwards shows that resolve
  // wrote it.
  flat.resolve(nullptr, &set);
  EXPECT_EQ(set, nullptr);
}

TEST_F(KeyTest, DefaultPositionsAreTheDefaultMaterialsPositionTechniques) {
  // Entry 0 is the technique for unskinned vertices and entry 1 the skinned one, which differ in
  // the first digit of the name.
  Shader* out[2] = {};
  DefaultMaterialPositions(out);
  EXPECT_EQ(out[0], technique(u"Position", "000000000"));
  EXPECT_EQ(out[1], technique(u"Position", "100000000"));
  EXPECT_NE(out[0], out[1]);
}

}  // namespace
