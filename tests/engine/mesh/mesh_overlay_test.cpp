// Mesh overlays: the body (an empty overlay is 5 bytes, counts held against
// the bytes left) and the "Mesh Overlay" technique chosen for the material.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/image/image_type.h"
#include "engine/mesh/mesh_overlay.h"
#include "engine/render/display.h"
#include "engine/render/shader.h"
#include "tests/engine/render/shader_folder.h"
#include "tests/support/mesh_bytes.h"
#include "tests/support/mtrl_builder.h"

using namespace OV;
using meshb::Bytes;

namespace {

// The tests feed overlay bodies to loadData as plain bytes, check what was read and which
// technique was picked, and save again to compare the bytes. Saved and Load do this through memory
// files; Saved has to rewind before it reads back what was written. The fixture supplies what a
// full body refers to: a working folder with the shader file, a small image and material files
// named by UID. Materials must be written before the body naming them is loaded, because the
// technique is set by the time loadData returns.
Bytes Saved(const MeshOverlay& o) {
  File f;
  f.openWriteMemBlocks(256);
  EXPECT_TRUE(o.saveData(f));
  Bytes out(size_t(f.size()));
  f.pos(0);
  f.get(out.data(), int(out.size()));
  return out;
}

bool Load(MeshOverlay& o, const Bytes& b) {
  File f(b.data(), int(b.size()));
  return o.loadData(f);
}

class OverlayTechniques : public ::testing::Test {
 protected:
  // The image and the material files are written under bare names, so the working directory must
  // move into the folder first.
  void SetUp() override {
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.root);
    std::filesystem::copy_file(std::string(OV_SHADER_DATA_DIR) + "/Shader/Vulkan/Mesh Overlay",
                               folder_.root + "/Shader/Vulkan/Mesh Overlay");
    Image img;
    ASSERT_TRUE(img.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
    ASSERT_TRUE(img.save(Str("t.img")));
  }
  void TearDown() override {
    ShutMaterials();
    ShaderFileCache().del();
    ImageCache().del();
    // Members of the fixture outlive TearDown, so the process has left the folder by the time
    // folder_ is destroyed.
    std::filesystem::current_path(saved_cwd_);
  }
  // A material file named by a UID's text, so the overlay finds it by that UID.
  static UID material(uint32_t n, const mtrl::Old& m) {
    UID id;
    id.w[0] = n;
    char16_t text[UID::TextLength + 1];
    const Bytes b = mtrl::Build(18, m);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the caller can load an overlay that names it.
    std::ofstream(Str8(id.toText(text)).text(), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), long(b.size()));
    return id;
  }
  // Builds a body with one part: version byte 0, the count 1, 36 filler bytes, a 48-byte matrix,
  // then the material UID, the part's value 5 and an empty mesh. The last three go through a File
  // so that they take the engine's own encoding.
  static Bytes body(const UID& id) {
    Bytes b{0};
    meshb::PutT(b, int32_t(1));
    b.insert(b.end(), 36, 7);
    meshb::Put(b, &MatrixIdentity, 48);
    File f;
    f.openWriteMemBlocks(256);
    f.putUID(id);
    f.put(uint32_t(5));
    MeshRender().saveData(f);
    Bytes rest(size_t(f.size()));
    f.pos(0);
    f.get(rest.data(), int(rest.size()));
    meshb::Append(b, rest);
    return b;
  }
  ovtest::ShaderFolderScope folder_;
  std::filesystem::path saved_cwd_;
};

}  // namespace

TEST(MeshOverlayFile, EmptyIsFiveBytesAndBadBodiesLeaveItEmpty) {
  MeshOverlay o;
  EXPECT_EQ(Saved(o), (Bytes{0, 0, 0, 0, 0}));
  ASSERT_TRUE(Load(o, {0, 0, 0, 0, 0}));
  EXPECT_EQ(o.parts.elms(), 0);
  EXPECT_FALSE(o.material);
  const Bytes bad[] = {
      {1, 0, 0, 0, 0},                     // version 1
      {0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2},   // a count the bytes cannot hold: refused before sizing
      {0, 0xFF, 0xFF, 0xFF, 0xFF},         // negative
      {0, 1, 0, 0, 0, 1, 2, 3},            // cut inside the header
  };
  // Each body gets a fresh overlay, so nothing left by an earlier one can hide a partial load.
  for (const Bytes& b : bad) {
    MeshOverlay e;
    EXPECT_FALSE(Load(e, b)) << b.size();
    EXPECT_EQ(e.parts.elms(), 0);
    EXPECT_FALSE(e.material);
    EXPECT_EQ(e.technique, nullptr);
  }
}

// In the expected names the middle digit is 1 when there is a normal map with a strength above
// 1/512, and the last digit is 2 with an extra map, otherwise 1. Without a colour map there is no
// technique at all.
TEST_F(OverlayTechniques, NameFollowsBumpAndMaps) {
  struct Case {
    bool color, normal, extra;
    float strength;
    const char* name;  // null: no technique
  } cases[] = {
      {false, true, true, 1, nullptr},       // no base image
      {true, false, false, 1, "001"},        //
      {true, true, false, 1.0f / 512, "001"}, // exactly 1/512 is still flat
      {true, true, false, 0.5f, "011"},      //
      {true, false, true, 1, "002"},         //
      {true, true, true, 1, "012"},          //
  };
  uint32_t n = 1;
  for (const Case& c : cases) {
    mtrl::Old m;
    if (c.color) m.colorMap = "t.img";
    if (c.normal) m.normalMap = "t.img";
    if (c.extra) m.extraMap = "t.img";
    m.normal = c.strength;
    // A new number for each case gives it its own file and UID, so a material cached by an earlier
    // case is not picked up.
    const UID id = material(n++, m);
    MeshOverlay o;
    const Bytes b = body(id);
    ASSERT_TRUE(Load(o, b));
    ASSERT_TRUE(o.material);
    EXPECT_EQ(o.parts[0].value, 5u);
    // The 36 filler bytes of 7 make nine 32-bit words, and index 8 is the last of them.
    EXPECT_EQ(o.placement[8], 0x07070707u);
    EXPECT_EQ(Saved(o), b);
    if (!c.name) {
      EXPECT_EQ(o.technique, nullptr);
    } else {
      // The lookup goes through the same shader cache as the overlay, so equal techniques are the
      // same pointer.
      Shader* expected = ShaderFileCache().require(u"Mesh Overlay", nullptr, false)->findShader(Str8(c.name));
      ASSERT_NE(expected, nullptr) << c.name;
      EXPECT_EQ(o.technique, expected) << c.name;
    }
  }
  const uint8_t saved = D.bumpModeSetting;
  // Must be set before Load, which picks the technique. With bump on, this material's strength of
  // 1 would give "011".
  D.bumpModeSetting = 0;  // bump off: the middle digit is 0
  mtrl::Old m;
  m.colorMap = m.normalMap = "t.img";
  m.normal = 1;
  MeshOverlay o;
  ASSERT_TRUE(Load(o, body(material(99, m))));
  EXPECT_EQ(o.technique, ShaderFileCache().require(u"Mesh Overlay", nullptr, false)->findShader(Str8("001")));
  D.bumpModeSetting = saved;
}
