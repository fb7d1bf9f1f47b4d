// Materials: the derived values of validate, the MTRL reader of every version,
// loading by name with real image files, and the material's references.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/image/image_type.h"
#include "engine/image/tex_budget.h"
#include "engine/math/srgb.h"
#include "engine/render/material.h"
#include "engine/render/material_file.h"
#include "engine/render/metal_program.h"
#include "tests/support/mtrl_builder.h"
#include "tools/gamedata/mtrl_writer.h"

using namespace OV;

namespace {

// A, B and 1 - A = 0.7 all differ, so a reader that swapped the old a and b or forgot the
// subtraction would give a visibly wrong value.
constexpr float A = 0.3f, B = 0.6f;

// A data folder with four image files under Tex/ and the working folder in it.
class MaterialFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it picks over the six X characters, so the template must be a
    // writable array and not a string literal.
    char tmpl[] = "/tmp/ov_mtrl_XXXXXX";
    root_ = mkdtemp(tmpl);
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    // Creates Tex as well as Sub, so both levels exist before the images are written.
    std::filesystem::create_directories("Tex/Sub");
    for (const char* name : {"Tex/c.img", "Tex/n.img", "Tex/x.img", "Tex/d.img", "Tex/e.img", "Tex/Sub/s.img"})
      writeImage(name);
  }
  void TearDown() override {
    // The cache is emptied first, then the working folder is left, and the folder is deleted last,
    // when nothing works inside it any more.
    ImageCache().del();
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(root_);
  }
  static void writeImage(const char* name) {
    Image img;
    ASSERT_TRUE(img.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
    ASSERT_TRUE(img.save(Str(name)));
  }
  static void put(const std::string& path, const mtrl::Bytes& bytes) {
    // A bare name such as a.mtrl has an empty parent path, and then there is no folder to make.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  }
  static bool loadBytes(Material& m, const mtrl::Bytes& bytes, const char* folder = "Tex/") {
    // The material is read from memory, with no file on disk. The folder argument is what the map
    // names inside the bytes are resolved against.
    File f(bytes.data(), int(bytes.size()));
    return m.load(f, Str(folder));
  }
  static mtrl::Bytes current(const MaterialFileData& d) {
    File f;
    // Writes the material into memory with the tool's writer, goes back to the start and reads
    // everything out again, so that tests can patch or cut the bytes of a valid file.
    f.openWriteMemBlocks(256);
    EXPECT_TRUE(WriteMaterialFile(f, d));
    f.pos(0);
    mtrl::Bytes bytes(size_t(f.size()));
    f.get(bytes.data(), int(bytes.size()));
    return bytes;
  }
  // A material's values as MaterialDefault has them (its references none).
  static void expectDefault(const Material& m) {
    EXPECT_FLOAT_EQ(m.color.x, 1);
    EXPECT_FLOAT_EQ(m.roughAdd, MaterialDefault.roughAdd);
    EXPECT_FLOAT_EQ(m.reflectMul, MaterialDefault.reflectMul);
    EXPECT_FLOAT_EQ(m.detailPower, 0.3f);
    EXPECT_EQ(m.technique, 0);
    EXPECT_EQ(m.cull, 1);
    // A map still set here would mean that part of a rejected file had reached the material.
    EXPECT_FALSE(m.colorMap || m.normalMap || m.extraMap || m.detailMap || m.emissiveMap);
  }

  std::string root_;
  std::filesystem::path saved_;
};

// --- validate ---

TEST(MaterialValidate, DerivedValuesFollowTheParametersAndMaps) {
  // In drawFlags the bit 1 stands for glow or emissive glow, 2 for technique 16 and 4 for
  // technique 2. glowByte follows glow alone, so emissive glow can set the bit while the byte
  // stays 0.
  struct Case {
    const char* what;
    std::function<void(Material&)> set;
    uint8_t flagA, flagB, drawFlags, glowByte;
  };
  // glowByte is glow times 255, rounded half up and held to 0 to 255. A glow of 0.5 / 255 gives
  // 0.5 + 0.5 = 1, while 0.4 / 255 gives 0.9 and so 0. Emissive glow has to exceed 1/512, about
  // 0.00195, to count: 0.01 does, 1/512 itself does not.
  const Case cases[] = {
      {"defaults", [](Material&) {}, 1, 0, 0, 0},
      {"glow 2 saturates", [](Material& m) { m.glow = 2; }, 1, 0, 1, 255},
      {"glow -1 is no glow", [](Material& m) { m.glow = -1; }, 1, 0, 0, 0},
      {"emissive glow alone", [](Material& m) { m.glow = -1, m.emissiveGlow = 0.01f; }, 1, 0, 1, 0},
      {"emissive glow at 1/512 is none", [](Material& m) { m.emissiveGlow = 1.0f / 512; }, 1, 0, 0, 0},
      {"glow rounds half up", [](Material& m) { m.glow = 0.5f / 255; }, 1, 0, 1, 1},
      {"glow below half a step", [](Material& m) { m.glow = 0.4f / 255; }, 1, 0, 0, 0},
      {"technique 16", [](Material& m) { m.technique = 16; }, 1, 0, 2, 0},
      {"technique 2 (fur)", [](Material& m) { m.technique = 2; }, 1, 0, 4, 0},
      {"technique 6 is not flag A", [](Material& m) { m.technique = 6; }, 0, 0, 0, 0},
      {"technique 8 is not flag A", [](Material& m) { m.technique = 8; }, 0, 0, 0, 0},
      {"technique 9 is flag A and B", [](Material& m) { m.technique = 9; }, 1, 1, 0, 0},
      {"technique 17 is flag B", [](Material& m) { m.technique = 17; }, 1, 1, 0, 0},
      {"technique 19 is in no set", [](Material& m) { m.technique = 19; }, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Material m;
    c.set(m);
    // The rows set plain parameters; the flags and the glow byte checked below are derived in this
    // call.
    m.validate();
    EXPECT_EQ(m.techniqueFlagA, c.flagA);
    EXPECT_EQ(m.techniqueFlagB, c.flagB);
    EXPECT_EQ(m.drawFlags, c.drawFlags);
    EXPECT_EQ(m.glowByte, c.glowByte);
    EXPECT_EQ(m.reserved16, 0);
  }
}

TEST(MaterialValidate, ShaderBlockWithoutMapsKeepsGlowConstant) {
  Material m;
  // The parameters are set away from zero, so that a zero in the shader block must come from the
  // missing map and not from the input.
  m.reflectMul = 0.5f, m.reflectAdd = 0.1f, m.roughMul = 0.25f, m.roughAdd = 0.7f, m.glow = 0.2f;
  m.normal = 0.8f, m.bump = 0.05f, m.detailPower = 0.4f, m.uvScale = 2, m.textureScale = 3;
  m.color = Vec4(0.1f, 0.2f, 0.3f, 0.4f);
  m.validate();
  const MaterialShaderData& s = m.shader;
  EXPECT_EQ(s.color.w, 0.4f);
  // With no extra map there is nothing to multiply, so the constants carry the whole value:
  // reflectAdd 0.1, roughAdd 0.7, and glow 0.2 in the z of extAdd instead of extMul.
  EXPECT_EQ(s.extMul.x, 0); EXPECT_EQ(s.extMul.y, 0); EXPECT_EQ(s.extMul.z, 0);
  EXPECT_EQ(s.extAdd.x, 0.1f); EXPECT_EQ(s.extAdd.y, 0.7f); EXPECT_EQ(s.extAdd.z, 0.2f);
  EXPECT_EQ(s.normal, 0);  // no normal map
  EXPECT_EQ(s.bump, 0);    // no extra map
  // Without a detail map the detail values are 0, 0 and 1, whatever detailPower says; here it is
  // 0.4.
  EXPECT_EQ(s.detail.x, 0); EXPECT_EQ(s.detail.y, 0); EXPECT_EQ(s.detail.z, 1);
  EXPECT_EQ(s.uvScale, 2); EXPECT_EQ(s.textureScale, 3);
}

TEST(MaterialValidate, ChangeIsCountedAndLeavesTheBindSlots) {
  Material a, b;
  // The changed material is bound in two separate slots with another material next to it, so
  // validate has to go past the first match and still leave b alone.
  MaterialBinds[0] = &a, MaterialBinds[3] = &a, MaterialBinds[4] = &b;
  const uint64_t before = MetalMaterialChanges();
  a.validate();
  EXPECT_EQ(MetalMaterialChanges(), before + 1);
  EXPECT_EQ(MaterialBinds[0], nullptr);
  EXPECT_EQ(MaterialBinds[3], nullptr);
  EXPECT_EQ(MaterialBinds[4], &b);
  // Clears the slot of b too, which validate had left in place.
  ResetMaterialBinds();
  for (const Material* slot : MaterialBinds) EXPECT_EQ(slot, nullptr);
}

TEST(MaterialLife, DestroyedMaterialLeavesTheBindSlots) {
  // A new material at a destroyed one's address must not count as bound.
  alignas(Material) unsigned char storage[sizeof(Material)];
  // Placement new lets the test run the destructor by hand while the storage stays on the stack,
  // so there is no delete.
  Material* m = new (storage) Material;
  MaterialBinds[2] = m;
  m->~Material();
  EXPECT_EQ(MaterialBinds[2], nullptr);
  ResetMaterialBinds();
}

TEST(MaterialLife, DestructionRemovesEveryCombinationHoldingIt) {
  Material other;
  {
    Material m;
    UniqueMultiMaterialKey k1, k2, k3;
    // m stands in the first slot of one key and in the third of another, so its removal cannot
    // depend on the position. The third key does not hold it and must survive.
    k1.m[0] = &m, k1.m[1] = &other;
    k2.m[0] = &other, k2.m[2] = &m;
    k3.m[0] = &other;
    UniqueMultiMaterials.get(k1), UniqueMultiMaterials.get(k2), UniqueMultiMaterials.get(k3);
    ASSERT_EQ(UniqueMultiMaterials.elms(), 3);
  }
  // m was destroyed at the end of the inner block, and its two combinations went with it.
  ASSERT_EQ(UniqueMultiMaterials.elms(), 1);
  EXPECT_EQ(UniqueMultiMaterials.key(0).m[0], &other);
  // The container is global, so the remaining combination is taken out before the next test.
  UniqueMultiMaterials.del();
}

TEST(MaterialLife, InitMaterialsMakesTheTwoDefaults) {
  // Set wrong beforehand, so that the 1 checked below has to come from InitMaterials.
  MaterialDefault.cull = 0;
  InitMaterials();
  EXPECT_EQ(MaterialDefault.cull, 1);
  EXPECT_EQ(MaterialDefaultNoCull.cull, 0);
  EXPECT_EQ(MaterialDefaultNoCull.roughAdd, MaterialDefault.roughAdd);
}

// --- The reader, version by version ---

struct VersionCase {
  const char* what;
  uint32_t version;
  // set changes the old-format fields before mtrl::Build writes them, and check looks at the
  // material read back.
  std::function<void(mtrl::Old&)> set;
  std::function<void(const Material&)> check;
};

TEST_F(MaterialFiles, EveryVersionReadsItsFieldsAndQuirks) {
  // Map names in the rows are found in Tex/ under the test folder. Where a row gives a name with
  // an embedded zero, its length is passed explicitly: "c.img", the zero and "junk" make 5 + 1 + 4
  // = 10 bytes, and the name must end at the zero.
  const VersionCase cases[] = {
      {"v18 without names: no textures", 18, [](mtrl::Old& o) { o.glow = 0.25f, o.roughAdd = 0.6f; },
       [](const Material& m) {
         EXPECT_FALSE(m.colorMap || m.normalMap || m.extraMap || m.detailMap || m.emissiveMap);
         EXPECT_EQ(m.shader.extMul.x, 0); EXPECT_EQ(m.shader.extMul.z, 0);
         // With no extra map, glow 0.25 and roughAdd 0.6 arrive as plain constants, and the
         // default reflectAdd of 0.04 fills x.
         EXPECT_EQ(m.shader.extAdd.x, 0.04f); EXPECT_EQ(m.shader.extAdd.y, 0.6f); EXPECT_EQ(m.shader.extAdd.z, 0.25f);
       }},
      {"v18 every field", 18,
       [](mtrl::Old& o) {
         o.cull = 0, o.lodDetail = 1, o.technique = 7, o.emissiveGlow = 0.5f, o.uvScale = 3;
         // The last index set in a version 18 file. The two rows after this one show shorter
         // lists: version 17 fills indexes 0 to 6 and version 16 just index 0, while the others
         // keep defaults such as 0.5 at index 7 and 0.8 at index 1.
         o.extra[9] = 9;
         o.extraMap = "x.img", o.normalMap = "n.img";
       },
       [](const Material& m) {
         EXPECT_EQ(m.cull, 0); EXPECT_EQ(m.lodDetail, 1); EXPECT_EQ(m.technique, 7);
         EXPECT_EQ(m.emissiveGlow, 0.5f); EXPECT_EQ(m.uvScale, 3); EXPECT_EQ(m.extraParams[9], 9);
         EXPECT_TRUE(m.extraMap && m.normalMap);
         EXPECT_EQ(m.shader.extMul.x, 0.96f);  // reflectMul with an extra map
       }},
      {"v17: seven extra parameters", 17, [](mtrl::Old& o) { o.extra[6] = 7, o.extra[7] = 8; },
       [](const Material& m) { EXPECT_EQ(m.extraParams[6], 7); EXPECT_EQ(m.extraParams[7], 0.5f); }},
      {"v16: one extra parameter", 16, [](mtrl::Old& o) { o.extra[0] = 5, o.extra[1] = 6; },
       [](const Material& m) { EXPECT_EQ(m.extraParams[0], 5); EXPECT_EQ(m.extraParams[1], 0.8f); }},
      {"v14: the fifth of six names is dropped", 14, [](mtrl::Old& o) { o.emissiveMap = "e.img", o.skipped = "nope"; },
       [](const Material& m) { EXPECT_TRUE(m.emissiveMap); EXPECT_EQ(m.lodDetail, 0); }},
      {"v13: two leading bytes", 13,
       [](mtrl::Old& o) { o.cull = 0, o.technique = 5, o.emissiveGlow = 0.5f, o.lodDetail = 1; },
       [](const Material& m) {
         // lodDetail was set to 1 but reads as 0, since it is taken from version 14 on.
         EXPECT_EQ(m.cull, 0); EXPECT_EQ(m.technique, 5); EXPECT_EQ(m.emissiveGlow, 0.5f); EXPECT_EQ(m.lodDetail, 0);
       }},
      {"v12: no emissive glow", 12, [](mtrl::Old& o) { o.roughMul = 0.5f, o.glow = 0.125f; },
       [](const Material& m) { EXPECT_EQ(m.roughMul, 0.5f); EXPECT_EQ(m.glow, 0.125f); EXPECT_EQ(m.emissiveGlow, 0); }},
      {"v11 without extra map", 11, [](mtrl::Old& o) { o.a = A, o.reflectMul = 0.5f; },
       [](const Material& m) {
         // Without an extra map the old a of 0.3 becomes the constant 1 - 0.3 = 0.7. The next row
         // has the map and gets roughMul -0.3 with roughAdd 1, which comes to 1 - 0.3 times the
         // map's value.
         EXPECT_EQ(m.roughMul, 0); EXPECT_FLOAT_EQ(m.roughAdd, 1 - A); EXPECT_EQ(m.reflectMul, 0.5f);
       }},
      {"v11 with extra map", 11, [](mtrl::Old& o) { o.a = A, o.extraMap = "x.img"; },
       [](const Material& m) { EXPECT_FLOAT_EQ(m.roughMul, -A); EXPECT_EQ(m.roughAdd, 1); }},
      {"v10 without extra map", 10, [](mtrl::Old& o) { o.a = A, o.b = B; },
       [](const Material& m) {
         // Version 10 takes reflectAdd from b, which is 0.6, when there is no extra map. With the
         // map, as in the next row, reflectAdd is the default 0.04 and b does not show up in it.
         EXPECT_EQ(m.roughMul, 0); EXPECT_EQ(m.reflectMul, 0);
         EXPECT_FLOAT_EQ(m.roughAdd, 1 - A); EXPECT_EQ(m.reflectAdd, B);
       }},
      {"v10 with extra map", 10, [](mtrl::Old& o) { o.a = A, o.b = B, o.extraMap = "x.img"; },
       [](const Material& m) { EXPECT_EQ(m.roughAdd, 1); EXPECT_EQ(m.reflectAdd, 0.04f); }},
      {"v9, empty second name", 9, [](mtrl::Old& o) { o.a = A, o.normal = 0.7f, o.color[0] = 0.5f; },
       [](const Material& m) {
         // In this version the second name decides how a is used: with it empty roughAdd is 1 -
         // 0.3 = 0.7, with it set roughAdd is 1. The normal strength of 0.7 is lost as well and
         // reads as 0.
         EXPECT_FLOAT_EQ(m.roughAdd, 1 - A); EXPECT_FALSE(m.extraMap); EXPECT_EQ(m.normal, 0);
         // The old colour counts as sRGB and is made linear on loading, so 0.5 becomes about
         // 0.214.
         EXPECT_FLOAT_EQ(m.color.x, SRGBToLinear(0.5f));
         EXPECT_EQ(m.reflectMul, 0); EXPECT_EQ(m.reflectAdd, 0.04f);
       }},
      {"v9, second name set", 9, [](mtrl::Old& o) { o.a = A, o.normalMap = "n.img", o.detailMap = "d.img"; },
       [](const Material& m) { EXPECT_EQ(m.roughAdd, 1); EXPECT_FALSE(m.extraMap); EXPECT_TRUE(m.detailMap); }},
      {"v8: the previous string form", 8, [](mtrl::Old& o) { o.emissiveMap = "e.img", o.uvScale = 2; },
       [](const Material& m) { EXPECT_TRUE(m.emissiveMap); EXPECT_EQ(m.uvScale, 2); }},
      {"v7: bytes after the floats", 7, [](mtrl::Old& o) { o.cull = 0, o.technique = 4, o.emissiveMap = "e.img"; },
       [](const Material& m) { EXPECT_EQ(m.cull, 0); EXPECT_EQ(m.technique, 4); EXPECT_TRUE(m.emissiveMap); }},
      {"v6: a raw name dropped last", 6, [](mtrl::Old& o) { o.emissiveMap = "e.img"; },
       [](const Material& m) { EXPECT_TRUE(m.emissiveMap); }},
      {"v5", 5, [](mtrl::Old& o) { o.detailMap = "d.img", o.emissiveMap = "e.img"; },
       [](const Material& m) { EXPECT_TRUE(m.detailMap && m.emissiveMap); }},
      {"v4", 4, [](mtrl::Old& o) { o.emissiveMap = "e.img", o.uvScale = 2; },
       [](const Material& m) { EXPECT_TRUE(m.emissiveMap); EXPECT_EQ(m.uvScale, 2); }},
      {"v3: no uvScale, raw names", 3, [](mtrl::Old& o) { o.a = A, o.uvScale = 2, o.textureScale = 5; },
       [](const Material& m) { EXPECT_EQ(m.uvScale, 1); EXPECT_EQ(m.textureScale, 5); EXPECT_FLOAT_EQ(m.roughAdd, 1 - A); }},
      {"v3 with a second name", 3, [](mtrl::Old& o) { o.a = A, o.normalMap = "n.img"; },
       [](const Material& m) { EXPECT_EQ(m.roughAdd, 1); }},
      {"v2", 2, [](mtrl::Old& o) { o.a = A, o.c = 0.9f, o.emissive[0] = 1, o.technique = 3; },
       [](const Material& m) {
         // The emissive colour set for this row must not appear in the material; its x stays 0.
         EXPECT_FLOAT_EQ(m.roughAdd, 1 - A); EXPECT_EQ(m.emissive.x, 0); EXPECT_EQ(m.technique, 3);
       }},
      {"v2 with a second name", 2, [](mtrl::Old& o) { o.a = A, o.normalMap = "n.img"; },
       [](const Material& m) { EXPECT_EQ(m.roughAdd, 1); }},
      {"v1 fur: alpha to detail power", 1,
       [](mtrl::Old& o) { o.a = A, o.technique = 2, o.color[3] = 0.25f, o.normalMap = "n.img"; },
       [](const Material& m) {
         // For fur the colour's alpha of 0.25 moves to detailPower, and the alpha itself becomes
         // 1.
         EXPECT_EQ(m.roughAdd, 1); EXPECT_EQ(m.technique, 2);
         EXPECT_EQ(m.detailPower, 0.25f); EXPECT_EQ(m.color.w, 1);
       }},
      {"v0 old technique 4", 0, [](mtrl::Old& o) { o.technique = 4, o.color[3] = 0.25f, o.a = A; },
       [](const Material& m) {
         // Version 0 numbers its techniques differently: 4 becomes 2, 5 becomes 3 and 2 becomes 0.
         // Just the one that turns into fur moves its alpha to detailPower; the next row, with old
         // technique 5, keeps 0.25 in color.w.
         EXPECT_EQ(m.technique, 2); EXPECT_EQ(m.detailPower, 0.25f); EXPECT_EQ(m.color.w, 1);
         EXPECT_FLOAT_EQ(m.roughAdd, 1 - A);
       }},
      {"v0 old technique 5", 0, [](mtrl::Old& o) { o.technique = 5, o.color[3] = 0.25f; },
       [](const Material& m) { EXPECT_EQ(m.technique, 3); EXPECT_EQ(m.color.w, 0.25f); }},
      {"v0 old technique 2", 0, [](mtrl::Old& o) { o.technique = 2; },
       [](const Material& m) { EXPECT_EQ(m.technique, 0); }},
      {"v0 names stop at a zero", 0, [](mtrl::Old& o) { o.colorMap = std::string("c.img\0junk", 10); },
       [](const Material& m) { EXPECT_TRUE(m.colorMap); }},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the old fields and the material are made new for each row, so a value left at its
    // default is really untouched.
    mtrl::Old o;
    c.set(o);
    Material m;
    // Stops at the first file that fails to load, since its checks would then look at default
    // values.
    ASSERT_TRUE(loadBytes(m, mtrl::Build(c.version, o)));
    c.check(m);
  }
}

TEST_F(MaterialFiles, VersionsUpToTwelveDropGlowAndLodAndUpToNineTheReflectance) {
  for (uint32_t v = 0; v <= 18; v++) {
    SCOPED_TRACE(v);
    mtrl::Old o;
    // The same values go in for each version, and no map names, so the differences below come from
    // the version alone.
    o.emissiveGlow = 0.5f, o.lodDetail = 1, o.reflectMul = 0.5f, o.reflectAdd = 0.2f, o.normal = 0.5f;
    Material m;
    ASSERT_TRUE(loadBytes(m, mtrl::Build(v, o)));
    EXPECT_EQ(m.emissiveGlow, v >= 13 ? 0.5f : 0.0f);
    // Starts one version later than emissive glow: version 13 gives a glow of 0.5 but a lodDetail
    // of 0.
    EXPECT_EQ(m.lodDetail, v >= 14 ? 1 : 0);
    // There are three ranges: from 11 on the stored 0.2, in 10 the old b, and below that the fixed
    // 0.04.
    EXPECT_EQ(m.reflectAdd, v >= 11 ? 0.2f : v == 10 ? o.b : 0.04f);
    EXPECT_EQ(m.normal, v >= 10 ? 0.5f : 0.0f);
  }
}

TEST_F(MaterialFiles, BadFilesGiveTheDefaultCopyAndFalse) {
  MaterialFileData d;
  // Technique, glow and a map all differ from the defaults, so anything that leaks out of a
  // rejected file is seen by expectDefault.
  d.technique = 9, d.glow = 1, d.maps[MAP_COLOR] = "c.img";
  const mtrl::Bytes good = current(d);
  mtrl::Bytes v19 = good;
  // The first four bytes are the file's mark and the version starts at byte 4. 19 is one above the
  // highest version these tests load.
  v19[4] = 19;
  mtrl::Bytes magic = good;
  magic[0] = 'X';
  // A name of 1024 characters has to be refused, even though the version is known and the file is
  // complete.
  mtrl::Bytes long_name = mtrl::Build(18, [] {
    mtrl::Old o;
    o.colorMap = std::string(1024, 'a');
    return o;
  }());
  for (const mtrl::Bytes* bytes : {&v19, &magic, &long_name}) {
    Material m;
    // The material starts with values of its own, and validate turns glow 2 into a glowByte of
    // 255. The failed load has to replace all of this, derived values included.
    m.technique = 4, m.glow = 2;
    m.validate();
    EXPECT_FALSE(loadBytes(m, *bytes));
    expectDefault(m);
    EXPECT_EQ(m.glowByte, 0);  // validated
  }
  // Cut at every offset.
  for (size_t n = 0; n < good.size(); n++) {
    SCOPED_TRACE(n);
    // n stays below the full size, so each piece lacks at least one byte; the first one is empty.
    mtrl::Bytes cut(good.begin(), good.begin() + long(n));
    Material m;
    m.technique = 4;
    EXPECT_FALSE(loadBytes(m, cut));
    expectDefault(m);
  }
  // Loads the same bytes uncut, which shows that the failures above came from the cutting.
  Material whole;
  EXPECT_TRUE(loadBytes(whole, good));
  EXPECT_EQ(whole.technique, 9);
}

TEST_F(MaterialFiles, EveryVersionCutShortFails) {
  mtrl::Old o;
  // All five names are set, so the cuts also fall inside the name strings.
  o.colorMap = "c.img", o.normalMap = "n.img", o.extraMap = "x.img", o.detailMap = "d.img", o.emissiveMap = "e.img";
  for (uint32_t v = 0; v <= 18; v++) {
    const mtrl::Bytes whole = mtrl::Build(v, o);
    Material m;
    // The complete file has to load first, or the failures in the inner loop would prove nothing.
    ASSERT_TRUE(loadBytes(m, whole)) << v;
    for (size_t n = 0; n < whole.size(); n++) {
      SCOPED_TRACE(std::to_string(v) + " cut at " + std::to_string(n));
      Material cut;
      ASSERT_FALSE(loadBytes(cut, mtrl::Bytes(whole.begin(), whole.begin() + long(n))));
      expectDefault(cut);
    }
  }
}

TEST_F(MaterialFiles, FailedLoadKeepsTheUseCount) {
  Material m;
  m.users = 3;
  // A failed load copies the default material. With 0 here and 3 in m, a copy that took the use
  // count along would be noticed.
  MaterialDefault.users = 0;
  EXPECT_FALSE(m.loadByName(Str("Missing.mtrl")));
  EXPECT_EQ(m.users, 3u);
}

TEST_F(MaterialFiles, NamesResolveAgainstTheFilesFolder) {
  MaterialFileData d;
  d.maps[MAP_COLOR] = "c.img";
  // A name with a subfolder is appended to the material's folder, so Tex/ and Sub/s.img give
  // Tex/Sub/s.img.
  d.maps[MAP_DETAIL] = "Sub/s.img";
  d.maps[MAP_NORMAL] = "../Tex/n.img";  // climbs back into the data folder
  put("Tex/m.mtrl", current(d));
  MaterialPtr p;
  ASSERT_TRUE(p.get(Str("Tex/m.mtrl")));
  ASSERT_TRUE(p->colorMap && p->detailMap && p->normalMap);
  // The cache knows an image by its path from the data folder, not by the short name stored in the
  // material.
  EXPECT_STREQ(Str8(ImageCache().name(p->colorMap())).text(), "Tex/c.img");
  EXPECT_STREQ(Str8(ImageCache().name(p->detailMap())).text(), "Tex/Sub/s.img");
  EXPECT_EQ(MaterialCache().elms(), 1);
  // The reference is let go before the material cache is shut down.
  p.clear();
  ShutMaterials();
}

TEST(MaterialNames, AbsoluteOrClimbingNamesAreRefused) {
  struct Case {
    const char* folder;
    const char* name;
    bool allowed;
  } cases[] = {
      {"Tex/", "c.img", true},           {"Tex/", "../c.img", true},      {"Tex/", "../../c.img", false},
      {"", "../c.img", false},           {"Tex/", "/etc/passwd", false},  {"Tex/", "a/../../c.img", true},
      {"Tex/", "a/../../../c.img", false}, {"Tex/A/", "./../../x", true}, {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
    EXPECT_EQ(MaterialTextureNameAllowed(Str(c.folder), Str(c.name)), c.allowed);
  }
}

TEST_F(MaterialFiles, RefusedTextureNameFailsLikeAMissingFile) {
  // In this style the death test starts the test program again for the child process instead of
  // continuing from a bare fork, which matters once other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MaterialFileData d;
  // From Tex/ this climbs one level above the data folder. The name in the expected message is the
  // one stored in the file, not a resolved path.
  d.maps[MAP_EXTRA] = "../../outside.img";
  const mtrl::Bytes bytes = current(d);
  EXPECT_DEATH(
      {
        Material m;
        loadBytes(m, bytes);
      },
      "Can't load Image \"../../outside.img\"");
  // Read with an empty folder, this name is allowed but no such image exists. The message has the
  // same form as for the refused name.
  d.maps[MAP_EXTRA] = "Tex/none.img";
  const mtrl::Bytes missing = current(d);
  EXPECT_DEATH(
      {
        Material m;
        loadBytes(m, missing, "");
      },
      "Can't load Image \"Tex/none.img\"");
}

// The stand-in scope is raised while a material's textures load.
int ScopeSeen = -1;
bool RecordingLoader(void* data, const Str& name, void*) {
  // Notes the scope at the moment of loading and then loads the image in the normal way, so the
  // material still gets its textures.
  ScopeSeen = *TexBudgetStandInScope();
  return static_cast<Image*>(data)->load(name);
}

TEST_F(MaterialFiles, TexturesLoadInsideTheStandInScopeAndAreRegistered) {
  // The environment variable has to be set before the switches are read again, since that is when
  // the budget takes it up.
  ScopedEnv budget("OV_TEX_BUDGET", "64");
  TexBudgetRereadSwitches();
  TexBudgetReset();
  ImageCache().setLoader(RecordingLoader, nullptr);
  MaterialFileData d;
  const char* names[] = {"c.img", "n.img", "x.img", "d.img", "e.img"};
  // Fills all five maps by index, so that each one goes through the recording loader.
  for (int i = 0; i < MaterialMapCount; i++) d.maps[i] = names[i];
  Material m;
  EXPECT_TRUE(loadBytes(m, current(d)));
  // The loader is global and is taken out before the checks, whatever they give.
  ImageCache().setLoader(nullptr, nullptr);
  EXPECT_EQ(ScopeSeen, 1);
  // The scope must be closed again after the load, or later images would be treated as a
  // material's textures.
  EXPECT_EQ(*TexBudgetStandInScope(), 0);
  for (const ImagePtr* ref : {&m.colorMap, &m.normalMap, &m.extraMap, &m.detailMap, &m.emissiveMap}) {
    TexBudgetEntryInfo e;
    EXPECT_TRUE(TexBudgetEntryOf((*ref)(), e));
  }
  TexBudgetShut();
  TexBudgetRereadSwitches();
}

TEST_F(MaterialFiles, CacheKeepsAMaterialInUse) {
  MaterialFileData d;
  // No maps are needed here; the test is about the life of the material alone.
  put("a.mtrl", current(d));
  InitMaterials();
  MaterialPtr p;
  ASSERT_TRUE(p.get(Str("a.mtrl")));
  // The use count is separate from the references: clearing p gives up the reference, while this
  // count keeps the material in the cache.
  p->users = 1;
  // A plain pointer, valid after p.clear() just because users is still 1.
  Material* held = p();
  p.clear();
  EXPECT_EQ(MaterialCache().elms(), 1);  // waits in the queue while in use
  // With the count back at 0 the next processRemovals takes the material out, so held must not be
  // used after that call.
  held->users = 0;
  MaterialCache().processRemovals();
  EXPECT_EQ(MaterialCache().elms(), 0);
  ShutMaterials();
}

}  // namespace
