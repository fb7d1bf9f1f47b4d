// Water bodies: what create keeps of a shape, the "Water" chunk record
// through real files (round trip, the material's name relative to the area
// folder), damaged records that must leave the body empty, material names
// that stay unset, and bodies held in a growing list.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/file/file_system.h"
#include "engine/memory/memc.h"
#include "engine/scene/water_mesh.h"
#include "engine/scene/water_mtrl.h"
#include "tools/gamedata/water_mtrl_writer.h"

namespace ovtest {
namespace {
using namespace OV;
using Bytes = std::vector<uint8_t>;

// Offsets in a record: version (1), type (1), height (4), box (24), then "MSHB".
constexpr size_t MshbAt = 30;

// Rewinds first, because a file just written stands at its end, then reads the whole length in one
// go. The file is left positioned at its end.
Bytes AllOf(File& f) {
  f.pos(0);
  Bytes b(size_t(f.size()));
  f.get(b.data(), int(b.size()));
  return b;
}

// Appends the length as four bytes in the host's byte order, then the characters with no
// terminator. An empty string therefore adds exactly four zero bytes, which is how a record
// without a material ends.
void PutStr32(Bytes& b, const std::string& s) {
  const uint32_t n = uint32_t(s.size());
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&n);
  b.insert(b.end(), p, p + 4);
  b.insert(b.end(), s.begin(), s.end());
}

// Returns the first match, or b.size() when there is none, so a caller must compare against the
// size before using the offset. Testing i + 4 <= size, not i <= size - 4, keeps buffers shorter
// than four bytes from wrapping the unsigned size.
size_t Find(const Bytes& b, const char (&magic)[5]) {
  for (size_t i = 0; i + 4 <= b.size(); i++)
    if (!std::memcmp(&b[i], magic, 4)) return i;
  return b.size();
}

// A 4 x 3 plane with normals and colours that a water surface does not keep,
// spread over (-2, 1, 3) .. (8, 6, 3).
void Shape(MeshBase& m) {
  m.createPlane(4, 3, MESH_VTX_UV0 | MESH_VTX_NORMAL | MESH_VTX_COLOR);
  m.scaleMove(Vec(10, 5, 1), Vec(-2, 1, 3));
}

// The state that both del and a failed load must leave: no shape, no render form, no material, and
// zero height, type and box.
void ExpectEmpty(const WaterMesh& w) {
  EXPECT_FALSE(w.base.hasElements());
  EXPECT_EQ(w.render.vtxs(), 0);
  EXPECT_EQ(w.render.tris, 0);
  EXPECT_FALSE(w.material);
  EXPECT_EQ(w.height, 0);
  EXPECT_EQ(w.type, 0);
  EXPECT_EQ(w.box.min, Vec(0, 0, 0));
  EXPECT_EQ(w.box.max, Vec(0, 0, 0));
}

// The vertex counts are asserted first because the memcmp lengths below come from a's count; with
// unequal counts they would read past b's arrays. The assert leaves this helper, not the calling
// test.
void ExpectSameSurface(const WaterMesh& a, const WaterMesh& b) {
  ASSERT_EQ(a.base.vtxs, b.base.vtxs);
  EXPECT_EQ(a.base.tris, b.base.tris);
  EXPECT_EQ(a.base.quads, b.base.quads);
  EXPECT_EQ(a.base.componentMask(), b.base.componentMask());
  EXPECT_EQ(std::memcmp(a.base.vtxPos, b.base.vtxPos, sizeof(Vec) * size_t(a.base.vtxs)), 0);
  EXPECT_EQ(std::memcmp(a.base.vtxUV[0], b.base.vtxUV[0], sizeof(Vec2) * size_t(a.base.vtxs)), 0);
  EXPECT_EQ(a.render.vtxs(), b.render.vtxs());
  EXPECT_EQ(a.render.tris, b.render.tris);
  EXPECT_EQ(a.render.flags, b.render.flags);
  EXPECT_EQ(a.render.compress, b.render.compress);
}

// An area folder with one water material, "Mat/lake.wmtrl" (three waves).
class WaterMeshFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique suffix into this array, so it must be a writable copy and not a
    // pointer to the literal.
    char tmpl[] = "/tmp/ov_water_mesh_XXXXXX";
    dir_ = mkdtemp(tmpl);
    area_ = dir_ + "/World/Area/";
    std::filesystem::create_directories(area_ + "Mat");
    WaterMtrl m;
    m.waveCount = 3;
    File f;
    ASSERT_TRUE(f.openWrite(Str((area_ + "Mat/lake.wmtrl").c_str())));
    ASSERT_TRUE(WriteWaterMtrl(f, m, {}));
  }
  void TearDown() override {
    // The data path and the material cache outlive a test. Both are put back here so that a root
    // set by one test, or a material it loaded, cannot change the counts or lookups of the next.
    SetDataPath(Str());
    WaterMtrlCache().del();
    std::filesystem::remove_all(dir_);
  }

  // Goes through the cache, so repeated calls share one material. The tests rely on that when they
  // compare pointers and expect elms() to be 1.
  WaterMtrlPtr lake() {
    WaterMtrlPtr p;
    EXPECT_TRUE(p.get(Str((area_ + "Mat/lake.wmtrl").c_str())));
    return p;
  }
  Str area() const { return Str(area_.c_str()); }
  // A body made from Shape, saved as a chunk record.
  Bytes saved(WaterMesh& w, bool with_material = true) {
    MeshBase shape;
    Shape(shape);
    // The type 300 is more than one byte can hold: the record keeps 300 & 0xFF = 44, and the tests
    // expect that value back from a load.
    w.create(shape, 300, with_material ? lake() : WaterMtrlPtr(), 2.5f);
    File f;
    f.openWriteMemBlocks(1024);
    EXPECT_TRUE(w.save(f, area()));
    return AllOf(f);
  }
  bool load(WaterMesh& w, const Bytes& b) {
    File f(b.data(), int(b.size()));
    return w.load(f, area());
  }

  std::string dir_, area_;
};

// --- Creation ---

TEST_F(WaterMeshFolder, CreateKeepsTheSurfaceComponentsItsBoundsAndTheMaterial) {
  MeshBase shape;
  Shape(shape);
  const uint64_t shape_mask = shape.componentMask();
  WaterMesh w;
  {
    // This reference ends with the block, so the check after it passes only if create took a
    // reference of its own.
    WaterMtrlPtr m = lake();
    w.create(shape, 5, m, -1.25f);
    EXPECT_EQ(w.material, m);
  }
  EXPECT_TRUE(w.material) << "the body holds its own reference";
  EXPECT_EQ(WaterMtrlCache().elms(), 1);
  EXPECT_EQ(w.type, 5);
  EXPECT_EQ(w.height, -1.25f);
  EXPECT_EQ(shape.componentMask(), shape_mask) << "the shape is left as it was";
  EXPECT_EQ(w.base.vtxs, shape.vtxs);
  EXPECT_EQ(w.base.vtxNrm, nullptr);
  EXPECT_EQ(w.base.vtxColor, nullptr);
  EXPECT_NE(w.base.vtxUV[0], nullptr);
  // Masks out the components a surface may have; a bit left over would be one that create should
  // have dropped.
  EXPECT_EQ(w.base.componentMask() & ~(WaterMesh::ShapeMask | MESH_BASE_REQUIRED), 0u);
  // The scale (10, 5, 1) and move (-2, 1, 3) take x from 0..1 to -2..8 and y from 0..1 to 1..6.
  // The plane is flat, so z is 3 at both ends.
  EXPECT_EQ(w.box.min, Vec(-2, 1, 3));
  EXPECT_EQ(w.box.max, Vec(8, 6, 3));
  EXPECT_EQ(w.render.vtxs(), w.base.vtxs);
  // The render form holds triangles only, so a quad of the base counts twice.
  EXPECT_EQ(w.render.tris, 2 * w.base.quads + w.base.tris);
  EXPECT_EQ(w.render.compress, WaterMesh::RenderCompress);

  w.del();
  ExpectEmpty(w);
  EXPECT_EQ(WaterMtrlCache().elms(), 0) << "del gives the material back";
}

// --- The chunk record ---

TEST_F(WaterMeshFolder, RoundTripThroughAFileWithTheMaterialNamedFromTheArea) {
  for (bool with_material : {true, false}) {
    SCOPED_TRACE(with_material ? "with a material" : "without one");
    WaterMesh w;
    const Bytes b = saved(w, with_material);
    // The record's tail is the material's name relative to the area folder.
    Bytes tail;
    PutStr32(tail, with_material ? "Mat/lake.wmtrl" : "");
    ASSERT_GE(b.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), b.end() - long(tail.size())));
    EXPECT_EQ(b[0], 0) << "version";
    EXPECT_EQ(b[1], 300 & 0xFF) << "the type's low byte";
    EXPECT_EQ(Find(b, "MSHB"), MshbAt);

    const std::string path = area_ + "lake.water";
    {
      // The inner block ends the writer before the same path is opened for reading.
      File f;
      ASSERT_TRUE(f.openWrite(Str(path.c_str())));
      f.put(b.data(), int(b.size()));
    }
    WaterMesh back;
    File f;
    ASSERT_TRUE(f.openRead(Str(path.c_str())));
    ASSERT_TRUE(back.load(f, area()));
    // The load must use up exactly the bytes that save wrote, neither stopping short of the name
    // nor reading beyond it.
    EXPECT_EQ(f.pos(), f.size());
    EXPECT_EQ(back.type, 300 & 0xFF);
    EXPECT_EQ(back.height, 2.5f);
    EXPECT_EQ(back.box.min, w.box.min);
    EXPECT_EQ(back.box.max, w.box.max);
    ExpectSameSurface(w, back);
    EXPECT_EQ(back.material, w.material) << "the same cached material";
  }
}

// Under a data root, a material outside the area's folder is written by its
// name from the root, which the cache finds when the area's folder lacks it.
TEST_F(WaterMeshFolder, AMaterialElsewhereUnderTheDataRootKeepsItsName) {
  std::filesystem::create_directories(dir_ + "/Shared");
  {
    File f;
    ASSERT_TRUE(f.openWrite(Str((dir_ + "/Shared/sea.wmtrl").c_str())));
    ASSERT_TRUE(WriteWaterMtrl(f, WaterMtrl(), {}));
  }
  // Set before the material is fetched, since "Shared/sea.wmtrl" is looked up from this root. The
  // area's folder lies under the same root.
  SetDataPath(Str((dir_ + "/").c_str()));
  WaterMtrlPtr sea;
  ASSERT_TRUE(sea.get(Str("Shared/sea.wmtrl")));
  MeshBase shape;
  Shape(shape);
  WaterMesh w;
  w.create(shape, 1, sea, 0);
  File f;
  f.openWriteMemBlocks(1024);
  ASSERT_TRUE(w.save(f, area()));
  const Bytes b = AllOf(f);
  Bytes tail;
  PutStr32(tail, "Shared/sea.wmtrl");
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), b.end() - long(tail.size())));
  WaterMesh back;
  ASSERT_TRUE(load(back, b));
  EXPECT_EQ(back.material, sea);
}

TEST_F(WaterMeshFolder, DamagedRecordsFailAndLeaveTheBodyEmpty) {
  WaterMesh src;
  const Bytes good = saved(src);
  const size_t mshr = Find(good, "MSHR");
  ASSERT_LT(mshr, good.size());
  // Two ways to damage a record: cut keeps the first n bytes, and with overwrites bytes in place
  // so the length stays the same.
  auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + long(n)); };
  auto with = [&](size_t at, const Bytes& bytes) {
    Bytes b = good;
    std::memcpy(&b[at], bytes.data(), bytes.size());
    return b;
  };
  // The name's length one byte past what is left.
  Bytes long_name = cut(good.size() - 4 - std::strlen("Mat/lake.wmtrl"));
  PutStr32(long_name, "Mat/lake.wmtrl");
  // The stored length still says 14 while 13 characters remain, so the name runs one byte past the
  // end.
  long_name.pop_back();

  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"version 1", with(0, {1})},
      {"cut in the box", cut(20)},
      {"a whole mesh asset for the shape", with(MshbAt, {'M', 'E', 'S', 'H'})},
      {"cut in the shape", cut(MshbAt + 12)},
      {"no GPU form", cut(mshr)},
      {"the GPU form's magic", with(mshr, {'M', 'S', 'H', 'X'})},
      {"cut in the GPU form", cut(mshr + 9)},
      {"no name", cut(good.size() - 4 - std::strlen("Mat/lake.wmtrl"))},
      {"a name longer than the record", long_name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaterMesh w;
    // A good load comes first, so the body has a surface and a material that the failing load must
    // clear away.
    ASSERT_TRUE(load(w, good));
    EXPECT_FALSE(load(w, c.bytes));
    ExpectEmpty(w);
  }
  // src still holds the material, so it has to let go before the count can show whether a failed
  // load kept a reference.
  src.del();
  EXPECT_EQ(WaterMtrlCache().elms(), 0) << "the failed loads hold no material";
}

TEST_F(WaterMeshFolder, MaterialNamesOutsideTheRulesOrMissingLeaveItUnset) {
  WaterMesh src;
  Bytes unnamed = saved(src, false);
  unnamed.resize(unnamed.size() - 4);  // the empty name
  // found tells whether the material should be set. The load itself succeeds in all the cases: a
  // name that is refused or missing costs the body its material, not its surface.
  struct Case {
    const char* what;
    std::string name;
    bool found;
  } cases[] = {
      {"beside the area", "Mat/lake.wmtrl", true},
      {"climbing, still inside", "../Area/Mat/lake.wmtrl", true},
      {"absolute", area_ + "Mat/lake.wmtrl", false},
      {"climbing out", "../../../../../../../../../../../.." + area_ + "Mat/lake.wmtrl", false},
      {"missing", "Mat/none.wmtrl", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = unnamed;
    PutStr32(b, c.name);
    WaterMesh w;
    ASSERT_TRUE(load(w, b));
    EXPECT_EQ(bool(w.material), c.found);
    ExpectSameSurface(src, w);
  }
}

// --- In a list ---

TEST_F(WaterMeshFolder, BodiesInAGrowingListKeepTheirSurfacesAndGiveBackTheirMaterials) {
  WaterMesh src;
  const Bytes b = saved(src);
  // With src emptied, the references counted below come from the list and from fresh alone.
  src.del();
  {
    Memc<WaterMesh> list;
    for (int i = 0; i < 20; i++) {  // the list moves its bodies as it grows
      // The reference is good until the next New, which may move the bodies. Each pass therefore
      // finishes with w before asking for another.
      WaterMesh& w = list.New();
      ASSERT_TRUE(load(w, b));
      w.height = float(i);
    }
    EXPECT_EQ(WaterMtrlCache().elms(), 1);
    WaterMesh fresh;
    ASSERT_TRUE(load(fresh, b));
    for (int i = 0; i < list.elms(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(list[i].height, float(i));
      EXPECT_EQ(list[i].material, fresh.material);
      ExpectSameSurface(fresh, list[i]);
    }
    list.remove(3);  // the last body's bytes fill the hole
    // The heights run from 0 to 19, so the body moved into slot 3 is recognised by its 19.
    EXPECT_EQ(list[3].height, 19);
    ExpectSameSurface(fresh, list[3]);
    list[0].del();
    ExpectEmpty(list[0]);
  }
  // The list and fresh went out of scope at the brace above. A count of 0 shows that moving,
  // removing and deleting bodies neither leaked a reference nor dropped one twice.
  EXPECT_EQ(WaterMtrlCache().elms(), 0);
}

}  // namespace
}  // namespace ovtest
