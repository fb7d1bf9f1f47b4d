// "IMGA" atlases: the three versions' part records, the images after them,
// the "ImageAtlas" cache, and files that must leave the atlas empty.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/image/image_atlas.h"
#include "picture_tools.h"
#include "temp_folder.h"

using namespace OV;
using namespace ov_test;

namespace {

// An atlas file of the version with parts named `names` (each part's bytes
// counting up from its index) and images of the given widths.
Bytes Atlas(uint32_t version, const std::vector<std::string>& names, const std::vector<int>& widths) {
  File f;
  f.openWriteMemBlocks(4096);
  f.put("IMGA", 4);
  f.putVarUInt(version).putVarUInt(uint32_t(names.size()));
  for (size_t i = 0; i < names.size(); i++) {
    uint8_t raw[50];
    for (int k = 0; k < 50; k++) raw[k] = uint8_t(i * 50 + k + 1);
    f.put(raw, version == 0 ? 49 : 50);
    if (version == 2) f.putStr(names[i].c_str());
    else if (version == 1) f.putVarInt(0);  // the previous string format: an empty name
    else f.putStr32(Str(names[i].c_str()));
  }
  if (version == 0) f.put(int32_t(widths.size()));
  else f.putVarUInt(uint32_t(widths.size()));
  for (int w : widths) {
    Image img;
    EXPECT_TRUE(img.create(w, 2, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
    EXPECT_TRUE(img.save(f));
  }
  Bytes out(size_t(f.size()));
  f.pos(0);
  f.get(out.data(), int(out.size()));
  return out;
}

std::string Utf8(const Str& s) { return EncodeUTF8(s).text(); }

bool Load(ImageAtlas& atlas, const Bytes& b) {
  File f(b.data(), int(b.size()));
  return atlas.load(f);
}

}  // namespace

TEST(ImageAtlasFile, Versions) {
  ImageAtlas atlas;
  ASSERT_TRUE(Load(atlas, Atlas(2, {"sword", "shield"}, {3, 5})));
  ASSERT_EQ(atlas.parts.elms(), 2);
  ASSERT_EQ(atlas.images.elms(), 2);
  const ImageAtlas::Part& p = atlas.parts[1];
  EXPECT_EQ(p.first, 51);
  EXPECT_EQ(p.second, 52);
  uint8_t values[16];
  std::memcpy(values, p.values, 16);
  EXPECT_EQ(values[0], 53);
  EXPECT_EQ(values[15], 68);
  uint8_t fields[32];
  std::memcpy(fields, p.fields, 32);
  EXPECT_EQ(fields[31], 100);
  EXPECT_EQ(Utf8(p.name), "shield");
  EXPECT_EQ(atlas.images[1].w(), 5);

  // Version 0: 49 bytes a part (no second byte), 32-bit-length names, an int32 image count.
  ASSERT_TRUE(Load(atlas, Atlas(0, {"a", "bc"}, {4})));
  ASSERT_EQ(atlas.parts.elms(), 2);
  EXPECT_EQ(atlas.parts[1].first, 51);
  EXPECT_EQ(atlas.parts[1].second, 0);
  uint8_t v0[16];
  std::memcpy(v0, atlas.parts[1].values, 16);
  EXPECT_EQ(v0[0], 52);
  EXPECT_EQ(Utf8(atlas.parts[1].name), "bc");
  ASSERT_EQ(atlas.images.elms(), 1);
  EXPECT_EQ(atlas.images[0].w(), 4);

  ASSERT_TRUE(Load(atlas, Atlas(1, {""}, {2})));
  EXPECT_EQ(atlas.parts.elms(), 1);
  EXPECT_EQ(atlas.parts[0].second, 2);
  ASSERT_TRUE(Load(atlas, Atlas(2, {}, {})));
  EXPECT_EQ(atlas.parts.elms(), 0);
  EXPECT_EQ(atlas.images.elms(), 0);
}

TEST(ImageAtlasFile, BadFilesLeaveItEmpty) {
  Bytes good = Atlas(2, {"one", "two"}, {3, 6});
  // The second image's magic broken: the first one loaded, yet nothing is kept.
  Bytes corrupt = good;
  size_t second = good.size() - (Atlas(2, {}, {6}).size() - Atlas(2, {}, {}).size());
  corrupt[second] ^= 0xFF;
  Bytes version3 = good;
  version3[4] = 3;
  Bytes magic = good;
  magic[0] = 'X';
  // Counts no file of this size could hold.
  Bytes parts = {'I', 'M', 'G', 'A', 2, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0};
  Bytes images = {'I', 'M', 'G', 'A', 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {{"corrupt second image", corrupt}, {"version 3", version3}, {"magic", magic},
               {"part count", parts}, {"image count", images}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageAtlas atlas;
    ASSERT_TRUE(Load(atlas, good));
    EXPECT_FALSE(Load(atlas, c.file));
    EXPECT_EQ(atlas.parts.elms(), 0);
    EXPECT_EQ(atlas.images.elms(), 0);
  }
  // Every truncation fails cleanly.
  for (size_t n = 0; n < good.size(); n++) {
    ImageAtlas atlas;
    EXPECT_FALSE(Load(atlas, Bytes(good.begin(), good.begin() + long(n)))) << n;
    EXPECT_EQ(atlas.images.elms(), 0);
  }
}

TEST(ImageAtlasFile, CacheLoadsByName) {
  TempFolder dir;
  std::string path = dir / "ui.atlas";
  WriteAll(path, Atlas(2, {"icon"}, {7}));
  Str name(path.c_str());
  ImageAtlas* atlas = ImageAtlasCache().get(name.text());
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(Utf8(atlas->parts[0].name), "icon");
  EXPECT_EQ(atlas->images[0].w(), 7);
  EXPECT_EQ(ImageAtlasCache().get(name.text()), atlas);
  ImageAtlasCache().release(atlas);
  ImageAtlasCache().release(atlas);
  EXPECT_EQ(ImageAtlasCache().get(Str((dir / "missing.atlas").c_str()).text()), nullptr);
  ImageAtlas direct;
  EXPECT_FALSE(direct.load(Str((dir / "missing.atlas").c_str())));
}
