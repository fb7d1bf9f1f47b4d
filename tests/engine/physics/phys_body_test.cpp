// Physical bodies and parts: the body and part files of every version, the
// cooked-data check, bad input, the shared mesh records and their backend
// shapes across the life of physics, and meshes made back from parts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/file/log.h"
#include "engine/physics/actor.h"
#include "engine/physics/phys_cook.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_flags.h"
#include "engine/physics/phys_body.h"
#include "engine/physics/phys_mesh_convert.h"
#include "engine/physics/phys_mtrl.h"
#include "engine/physics/physics_backend.h"
#include "tests/engine/physics/physics_fixture.h"
#include "tests/support/phys_body_bytes.h"

namespace {

using namespace OV;
using phys_bytes::Bytes;
using phys_bytes::Part;

void CubeMesh(MeshBase& m, float h = 0.5f) {
  m.createBoxCorners(Box(Vec(-h), Vec(h)));
}

// Version 6 is the newest part version the loader takes; BadInputFailsAndClearsTheBody shows that
// 7 is refused.
Part ShapePart(const Shape& s, uint32_t version = 6, float density = 1) {
  Part p;
  p.version = version;
  p.type = PHYS_SHAPE;
  p.shape = s;
  p.density = density;
  return p;
}

// Takes the cooked bytes by value and moves them into the part, so a test can reuse its own block
// for several parts.
Part MeshPart(uint32_t version, const MeshBase* base, Bytes cooked, uint8_t type = PHYS_MESH) {
  Part p;
  p.version = version;
  p.type = type;
  // Below version 2 the source mesh is dropped, so a caller can pass the same base for a whole run
  // of versions, as the damaged-bodies test does for 0 to 6.
  p.base = version >= 2 ? base : nullptr;
  p.cooked = std::move(cooked);
  return p;
}

// Reads straight from the test's bytes, with no file on disk. The path matters when the body names
// a material, which is then looked up beside it.
bool LoadBody(PhysBody& body, const Bytes& b, const char16_t* path = nullptr) {
  File f(b.data(), int(b.size()));
  return body.load(f, path);
}

// Saves into memory so that bodies can be compared as bytes. A failed save is reported by the
// EXPECT, but the bytes written so far still come back to the caller.
Bytes SaveBody(const PhysBody& body, const char16_t* path = nullptr) {
  File f;
  f.openWriteMemBlocks(256);
  EXPECT_TRUE(body.save(f, path));
  return phys_bytes::Take(f);
}

// The state a failed load must leave behind. An empty body has density 1, not 0, and finalDensity
// gives 1 for it too.
void ExpectCleared(const PhysBody& b) {
  EXPECT_EQ(b.density, 1);
  EXPECT_EQ(b.parts.elms(), 0);
  EXPECT_EQ(b.material, nullptr);
  // Lengths are not negative, so their sum is 0 only when both corners are the zero vector.
  EXPECT_EQ(b.box.min.length() + b.box.max.length(), 0);
}

// Compares with a small tolerance, since boxes of balls and cooked points come out of float
// arithmetic. The corners are printed because the vectors alone would not show in a failure.
void ExpectBox(const Box& b, const Vec& min, const Vec& max) {
  EXPECT_TRUE(Equal(b.min, min, 1e-5f)) << b.min.x << " " << b.min.y << " " << b.min.z;
  EXPECT_TRUE(Equal(b.max, max, 1e-5f)) << b.max.x << " " << b.max.y << " " << b.max.z;
}

// --- Body files ---
TEST(PhysBodyFile, CurrentBodyRoundTripsByteForByte) {
  MeshBase cube;
  CubeMesh(cube);
  Part box = ShapePart(Shape(Box(Vec(-1, 0, -1), Vec(1, 2, 1))), 6, 2.5f);
  box.name = u"base";
  Part hull = MeshPart(6, &cube, phys_bytes::CookedHullOf(phys_bytes::CubeCorners()), PHYS_CONVEX);
  hull.box = Box(Vec(-0.5f), Vec(0.5f));
  // The stored bounds belong to the half-unit cube: its corners lie sqrt(3 * 0.25) = 0.866 from
  // the centre.
  hull.ball = Ball(0.866f, VecZero);
  Part mesh = MeshPart(6, nullptr, phys_bytes::CookedMeshOf(cube, true));
  // Kind 1 marks an extra block that the loader keeps; kind 2 would be skipped, and the saved file
  // would then differ from the input.
  mesh.extra_kind = 1;
  mesh.extra = {1, 2, 3, 250};
  mesh.name = u"walls";
  // The body box is the union of the first two parts: the box part gives y 0..2 and the hull
  // reaches down to -0.5.
  const Bytes file = phys_bytes::Body({box, hull, mesh}, 1, 0.75f, Box(Vec(-1, -0.5f, -1), Vec(1, 2, 1)));

  // There is no Scene in this test: cooked data that reads well loads and saves without a physics
  // object.
  PhysBody body;
  ASSERT_TRUE(LoadBody(body, file));
  ASSERT_EQ(body.parts.elms(), 3);
  EXPECT_EQ(body.density, 0.75f);
  EXPECT_EQ(std::u16string(body.parts[0].name), u"base");
  EXPECT_EQ(body.parts[0].density, 2.5f);
  ASSERT_NE(body.parts[1].mesh, nullptr);
  EXPECT_NE(body.parts[1].mesh->base, nullptr);
  EXPECT_EQ(body.parts[2].mesh->extra.elms(), 4);
  // The checks above name the fields that matter most, while this one catches a field that load or
  // save drops or changes without notice.
  EXPECT_EQ(SaveBody(body), file);
}

TEST(PhysBodyFile, SinglePartFilesMakeOneDensityOneBody) {
  // Both magics introduce a file that holds one bare part with no body header, so the body's own
  // values have to be filled in by the loader.
  for (const char* magic : {"PHSB", "PHSP"}) {
    SCOPED_TRACE(magic);
    PhysBody body;
    ASSERT_TRUE(LoadBody(body, phys_bytes::PartFile(magic, ShapePart(Shape(Ball(2, Vec(1, 0, 0))), 6, 3))));
    ASSERT_EQ(body.parts.elms(), 1);
    // The 3 belongs to the part. The body must stay at 1, or the density would be counted twice.
    EXPECT_EQ(body.density, 1);
    EXPECT_EQ(body.parts[0].density, 3);
    EXPECT_EQ(body.material, nullptr);
    // The box is taken from the part: a ball of radius 2 at x = 1 spans -1..3 along x and -2..2
    // along y and z.
    ExpectBox(body.box, Vec(-1, -2, -2), Vec(3, 2, 2));
  }
}

// A version 0 body is given no box here, so the loader has to work it out. The two boxes lie apart
// along x, and their union also covers the gap between -1 and 0.
TEST(PhysBodyFile, VersionZeroBodyTakesItsBoxFromTheParts) {
  Part a = ShapePart(Shape(Box(Vec(0), Vec(1))), 1);
  Part b = ShapePart(Shape(Box(Vec(-2, 0, 0), Vec(-1, 3, 1))), 1);
  PhysBody body;
  // The arguments after the parts are the body version, 0, and the body density, 4.
  ASSERT_TRUE(LoadBody(body, phys_bytes::Body({a, b}, 0, 4)));
  EXPECT_EQ(body.density, 4);
  ExpectBox(body.box, Vec(-2, 0, 0), Vec(1, 3, 1));
}

// --- Part versions ---
TEST(PhysPartFile, OlderVersionsRead) {
  MeshBase cube;
  CubeMesh(cube, 1);  // the geometry's own box: -1..1
  const Bytes cooked = phys_bytes::CookedMeshOf(cube);
  // Far larger than the geometry's own -1..1, so a box that was kept can be told from one that was
  // computed again.
  const Box stored(Vec(-5), Vec(5));
  struct Case {
    const char* what;
    Part part;
    Vec min, max;        // the part's box after loading
    int extra = 0;       // bytes kept in the extra block
  };
  Part v4 = MeshPart(4, &cube, cooked), v5 = MeshPart(5, &cube, cooked);
  v4.box = v5.box = stored;
  // A radius that does not fit the cube either, checked after the loop to show that version 5
  // keeps the stored ball as well as the box.
  v5.ball = Ball(9, VecZero);
  Part v3_kept = MeshPart(3, &cube, cooked), v3_skipped = MeshPart(3, &cube, cooked);
  // Two blocks that differ in kind: kind 1 must be kept with its 3 bytes. Kind 2 must be stepped
  // over, which leaves no extra bytes but still lets the load succeed.
  v3_kept.extra_kind = 1, v3_kept.extra = {9, 8, 7};
  v3_skipped.extra_kind = 2, v3_skipped.extra = {9, 8, 7, 6};
  // Rows that leave out the last value expect 0 extra bytes. Version 4 and version 5 carry the
  // same stored box; the first must be replaced by the geometry's bounds, the second must survive.
  Case cases[] = {
      {"v0 ball, radius first", ShapePart(Shape(Ball(2, Vec(0, 1, 0))), 0), Vec(-2, -1, -2), Vec(2, 3, 2)},
      {"v0 box", ShapePart(Shape(Box(Vec(1, 2, 3), Vec(4, 5, 6))), 0), Vec(1, 2, 3), Vec(4, 5, 6)},
      {"v1 shape", ShapePart(Shape(Box(Vec(0), Vec(2))), 1), Vec(0), Vec(2)},
      {"v1 mesh, bounds from the cooked points", MeshPart(1, nullptr, cooked), Vec(-1), Vec(1)},
      {"v2 mesh with base", MeshPart(2, &cube, cooked), Vec(-1), Vec(1)},
      {"v3 extra kept", v3_kept, Vec(-1), Vec(1), 3},
      {"v3 extra skipped", v3_skipped, Vec(-1), Vec(1), 0},
      {"v4 stored box recomputed", v4, Vec(-1), Vec(1)},
      {"v5 stored box kept", v5, Vec(-5), Vec(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhysBody body;
    ASSERT_TRUE(LoadBody(body, phys_bytes::PartFile("PHSB", c.part)));
    Box b;
    ASSERT_TRUE(body.parts[0].box(b));
    ExpectBox(b, c.min, c.max);
    // Shape parts have no mesh record, so the extra block is checked for mesh parts alone.
    if (body.parts[0].mesh) {
      EXPECT_EQ(body.parts[0].mesh->extra.elms(), c.extra);
    }
  }
  PhysBody v5_body;
  ASSERT_TRUE(LoadBody(v5_body, phys_bytes::PartFile("PHSB", v5)));
  EXPECT_EQ(v5_body.parts[0].mesh->ball.r, 9);
}

// The name has 44 characters, 40 times n and then the tail. An overlong name is shortened and does
// not fail the load, and the tail must not show up in what is left.
TEST(PhysPartFile, LongNamesAreCutTo31Characters) {
  Part p = ShapePart(Shape(Box(Vec(0), Vec(1))));
  p.name = std::u16string(40, u'n') + u"tail";
  PhysBody body;
  ASSERT_TRUE(LoadBody(body, phys_bytes::PartFile("PHSB", p)));
  EXPECT_EQ(std::u16string(body.parts[0].name), std::u16string(31, u'n'));
}

// --- The cooked-data check ---
// --- Parts that cannot make a body fail the load, with the reason ---
std::vector<std::string> logged;
// Installed as the log callback by the refusal test, which needs the number of lines as well as
// their text.
void Capture(const Str& line) { logged.push_back(Str8(line).text()); }

// The name is appended to the directory as it stands, so the macro has to end with a separator. A
// file that cannot be opened gives empty bytes, which the refusal test checks for before it loads.
Bytes Fixture(const char* name) {
  std::ifstream in(std::string(OV_PHYS_FIXTURES) + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PhysBodyRefusal, PartsThatCannotMakeABodyFailTheLoad) {
  // Cooking ends the program when no physics object exists, and parts with a source mesh are
  // cooked during the load, so the scene has to come first.
  phys_test::Scene scene;
  MeshBase cube, past, points;
  CubeMesh(cube);
  CubeMesh(past);
  // The cube has vertexes 0..7, so vtxs, 8, is the first index that is out of range.
  past.quadInd[2].z = past.vtxs;  // a corner past the vertexes
  // Vertexes but no edges, triangles or quads: a source that loads and still gives nothing to
  // cook.
  points.create(4, 0, 0, 0, MESH_VTX_POSITION);
  Bytes bad_remap = phys_bytes::CookedMeshOf(cube, true);
  // The remap table ends the block with four bytes per triangle, so this is the low byte of the
  // last entry. The cube's 12 triangles allow 0..11, and the entry becomes 255.
  bad_remap[bad_remap.size() - 4] = 0xFF;  // the last triangle's source triangle
  Bytes bad_index = phys_bytes::CookedHullOf(phys_bytes::CubeCorners());
  // Corners are single bytes and the hull has 8 points, so 7 is the last valid value.
  bad_index.back() = 8;  // the last polygon's last corner
  const float nan = std::nanf("");
  // The reason is searched for inside the log line, so a row may give just the start of a message.
  // The part number in it counts from 0: the inverted box behind a good ball is reported as part
  // 1.
  struct Case {
    const char* what;
    Bytes file;
    const char* reason;
  } cases[] = {
      {"foreign data, no source", phys_bytes::Body({MeshPart(6, nullptr, phys_bytes::ForeignCooked())}),
       "part 0: its cooked data cannot be read and there is no source mesh"},
      {"our mesh, a remap past its triangles", phys_bytes::Body({MeshPart(6, nullptr, bad_remap)}),
       "part 0: its cooked data cannot be read"},
      {"our hull, a corner past its points", phys_bytes::Body({MeshPart(6, nullptr, bad_index, PHYS_CONVEX)}),
       "part 0: its cooked data cannot be read"},
      {"source without faces", phys_bytes::Body({MeshPart(6, &points, {})}), "part 0: its source mesh has no triangles"},
      {"source corner past its vertexes", phys_bytes::Body({MeshPart(6, &past, {})}),
       "part 0: its source mesh does not load"},
      {"edge", phys_bytes::Body({ShapePart(Shape(Edge(Vec(0), Vec(1))))}), "part 0: a shape of a kind that makes no body"},
      {"circle", phys_bytes::Body({ShapePart(Shape(Circle(1, Vec2(0, 0))))}), "part 0: a shape of a kind"},
      {"NaN capsule", phys_bytes::Body({ShapePart(Shape(Capsule(0.5f, nan, Vec(0), Vec(0, 1, 0))))}),
       "part 0: a shape with a value that is not a finite number"},
      {"negative ball", phys_bytes::Body({ShapePart(Shape(Ball(-1, Vec(0))))}), "part 0: a shape with a negative radius"},
      {"inverted box among other parts",
       phys_bytes::Body({ShapePart(Shape(Ball(1, Vec(0)))), ShapePart(Shape(Box(Vec(1), Vec(0, 2, 2))))}),
       "part 1: a box whose minimum lies above its maximum"},
      {"repro: source without faces", Fixture("mesh-base-without-faces.phys"), "part 0: its source mesh has no triangles"},
      // Its first part, a raw record, already holds a coordinate of 9e11.
      {"repro: inverted box", Fixture("multipart-inverted-box.phys"), "part 0: a shape reaching beyond 100 km"},
      {"ball beyond reach", phys_bytes::Body({ShapePart(Shape(Ball(1, Vec(0, 2e5f, 0))))}),
       "part 0: a shape reaching beyond 100 km"},
      {"NaN part density", phys_bytes::Body({ShapePart(Shape(Ball(1, Vec(0))), 6, nan)}), "part 0: a density that is not a finite number"},
      {"huge part density", phys_bytes::Body({ShapePart(Shape(Ball(1, Vec(0))), 6, 1e30f)}), "part 0: a density that is not a finite number"},
      {"NaN body density", phys_bytes::Body({ShapePart(Shape(Ball(1, Vec(0))))}, 1, nan),
       "Physical body refused: a density that is not a finite number"},
      {"oriented box, not a rotation",
       phys_bytes::Body({ShapePart(Shape(OBox(Box(Vec(-1), Vec(1)), Matrix(Matrix3({1, 0, 0}, {0, 0, 0}, {0, 0, 1}), Vec(0)))))}),
       "part 0: an oriented box whose matrix is not a rotation"},
      // Found by fuzzing: an oriented box of a near-zero matrix; a hull point
      // at -2.6e29 whose mass overflowed.
      {"repro: oriented box", Fixture("obox-not-a-rotation.phys"), "part 0: an oriented box whose matrix is not a rotation"},
      {"repro: hull point far away", Fixture("hull-point-far-away.phys"), "part 0: its source mesh makes no hull"},
      {"repro: edge", Fixture("shape-edge.phys"), "part 0: a shape of a kind that makes no body"},
      {"repro: NaN capsule", Fixture("shape-nan-capsule.phys"), "part 0: a shape with a value that is not a finite"},
  };
  LogCallback = Capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Catches a fixture that was not found. Empty bytes would fail to load as well, but for the
    // wrong reason.
    ASSERT_FALSE(c.file.empty());
    // Emptied for each case so that the count below belongs to this load alone.
    logged.clear();
    PhysBody body;
    EXPECT_FALSE(LoadBody(body, c.file));
    EXPECT_EQ(body.parts.elms(), 0);
    // One refusal gives one line, even for bodies of several parts. This has to be an ASSERT
    // because the next checks read logged[0].
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Physical body refused: "), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find(c.reason), std::string::npos) << logged[0];
  }
  // Taken out again so that log lines of later tests are not collected here.
  LogCallback = nullptr;
}

// Our own header over a broken body, with the source mesh beside it: cooked
// again from the source, and the actor is made.
TEST(PhysBodyRefusal, BrokenCookedDataWithASourceIsCookedAgain) {
  phys_test::Scene scene;
  PhysBody body;
  ASSERT_TRUE(LoadBody(body, Fixture("mesh-own-cooked-bad-body.phys")));
  const PhysMesh* m = body.parts[0].mesh;
  ASSERT_NE(m, nullptr);
  CookedMesh cooked;
  // The bytes kept in the record must themselves be readable now. Checking the backend shape alone
  // would not show whether the broken block had been replaced.
  EXPECT_TRUE(ReadMesh(m->cooked.data(), m->cooked.elms(), cooked));
  EXPECT_NE(m->mesh, nullptr);
  Actor a;
  a.create(body, 0);
  EXPECT_TRUE(a.is());
}

// The counterpart of the first refusal case: the same foreign block fails a part without a source
// mesh, but with one the source is cooked instead.
TEST(PhysPartCooked, ForeignDataWithBaseIsCookedAgain) {
  phys_test::Scene scene;
  MeshBase cube;
  CubeMesh(cube);
  PhysBody body;
  ASSERT_TRUE(LoadBody(body, phys_bytes::Body({MeshPart(6, &cube, phys_bytes::ForeignCooked())})));
  PhysMesh* m = body.parts[0].mesh;
  // The foreign block must have been replaced by data in our own layout, since the record's cooked
  // bytes are what a later save writes.
  EXPECT_TRUE(IsCooked(m->cooked.data(), m->cooked.elms()));
  ASSERT_NE(m->mesh, nullptr);
  // The shape's 8 vertexes show that it was made from the cube.
  EXPECT_EQ(phys_backend::ShapeVertexCount(m->mesh), cube.vtxs);
}

// The part has no source mesh, so nothing could be cooked again: the backend shape can come only
// from the block itself, which must stay unchanged.
TEST(PhysPartCooked, OurDataMakesTheBackendShapeAsItIs) {
  phys_test::Scene scene;
  MeshBase cube;
  CubeMesh(cube);
  const Bytes hull = phys_bytes::CookedHullOf(phys_bytes::CubeCorners());
  PhysBody body;
  ASSERT_TRUE(LoadBody(body, phys_bytes::Body({MeshPart(6, nullptr, hull, PHYS_CONVEX)})));
  PhysMesh* m = body.parts[0].mesh;
  EXPECT_EQ(Bytes(m->cooked.begin(), m->cooked.end()), hull);
  ASSERT_NE(m->convex, nullptr);
  EXPECT_EQ(phys_backend::ShapeVertexCount(m->convex), 8);
}

// --- Bad input ---
TEST(PhysBodyFile, BadInputFailsAndClearsTheBody) {
  MeshBase cube;
  CubeMesh(cube);
  const Bytes cooked = phys_bytes::CookedMeshOf(cube);
  Bytes bad_magic = phys_bytes::Body({ShapePart(Shape(Box(Vec(0), Vec(1))))});
  bad_magic[0] = 'Q';
  Bytes body_v2 = phys_bytes::Body({}, 1);
  // The version follows the four magic bytes, so it starts at index 4.
  body_v2[4] = 2;
  Part type4 = ShapePart(Shape(Box(Vec(0), Vec(1))));
  type4.type = 4;
  Part version7 = ShapePart(Shape(Box(Vec(0), Vec(1))));
  version7.version = 7;
  Bytes huge_count = phys_bytes::Body({}, 1);
  // With no parts the count is the file's last byte. Four 0xFF bytes carry seven bits each and
  // 0x07 carries three more, 31 one bits in all, a count that the file has no bytes for.
  huge_count.back() = 0xFF;  // the var-uint part count, continued
  for (int i = 0; i < 3; i++) huge_count.push_back(0xFF);
  huge_count.push_back(0x07);
  Bytes negative_cooked = phys_bytes::PartFile("PHSB", MeshPart(1, nullptr, cooked));
  // Four magic bytes, two one-byte fields and a four-byte one put the size at 10..13. Setting the
  // top bit of byte 13 makes it negative.
  negative_cooked[4 + 1 + 1 + 4 + 3] = 0x80;  // the i32 cooked size's top byte
  Part extra_past_end = MeshPart(3, nullptr, cooked);
  extra_past_end.extra_kind = 1;
  extra_past_end.extra = {1, 2, 3};
  Bytes extra_file = phys_bytes::PartFile("PHSB", extra_past_end);
  // The three data bytes end the file, so the size field's last byte is the fourth from the end.
  extra_file[extra_file.size() - 4] = 200;  // the extra size, past the end
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"unknown magic", bad_magic},
      {"body version 2", body_v2},
      {"part type 4", phys_bytes::Body({type4})},
      {"part version 7", phys_bytes::Body({version7})},
      {"part count past the end", huge_count},
      {"negative cooked size", negative_cooked},
      {"extra block past the end", extra_file},
  };
  // Taken before the loads and compared with the count afterwards, so records that other tests
  // hold do not matter.
  const int records = PhysMeshRecords();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhysBody body;
    // A good load comes first, with density 3 and one part. On a fresh body ExpectCleared would
    // pass even if the failed load had touched nothing.
    ASSERT_TRUE(LoadBody(body, phys_bytes::Body({ShapePart(Shape(Box(Vec(0), Vec(1))))}, 1, 3)));
    EXPECT_FALSE(LoadBody(body, c.bytes));
    ExpectCleared(body);
  }
  EXPECT_EQ(PhysMeshRecords(), records) << "failed loads leave no records behind";
}

// Tries every proper prefix, from no bytes up to all but the last one.
TEST(PhysBodyFile, EveryTruncationFailsAndLeaksNoRecord) {
  MeshBase cube;
  CubeMesh(cube);
  Part mesh = MeshPart(6, &cube, phys_bytes::CookedMeshOf(cube));
  mesh.extra_kind = 1, mesh.extra = {4, 5};
  // The shape comes before the mesh, so many cuts strike after one part has already been read, and
  // the loader must drop that part too.
  const Bytes file = phys_bytes::Body({ShapePart(Shape(Box(Vec(0), Vec(1)))), mesh});
  const int records = PhysMeshRecords();
  for (size_t n = 0; n < file.size(); n++) {
    PhysBody body;
    Bytes cut(file.begin(), file.begin() + long(n));
    EXPECT_FALSE(LoadBody(body, cut)) << n;
    ExpectCleared(body);
  }
  EXPECT_EQ(PhysMeshRecords(), records);
}

// --- Adding bodies, box and density ---
TEST(PhysBodyAdd, OntoAnEmptyBodyIsALoad) {
  // Density 5 tells a load from an averaging add: averaged with the empty body's 1 it would become
  // 3.
  const Bytes file = phys_bytes::Body({ShapePart(Shape(Box(Vec(0), Vec(1))))}, 1, 5, Box(Vec(0), Vec(1)));
  PhysBody loaded, added;
  ASSERT_TRUE(LoadBody(loaded, file));
  File f(file.data(), int(file.size()));
  ASSERT_TRUE(added.loadAdd(f));
  EXPECT_EQ(SaveBody(added), SaveBody(loaded));
}

// The densities 2 and 4 average to 3. The boxes 0..1 and -3..0.5 join to -3..1, so one corner
// comes from each body.
TEST(PhysBodyAdd, AppendsPartsAveragesDensityAndExtendsTheBox) {
  MeshBase cube;
  CubeMesh(cube);
  PhysBody body;
  ASSERT_TRUE(LoadBody(body, phys_bytes::Body({ShapePart(Shape(Box(Vec(0), Vec(1))))}, 1, 2, Box(Vec(0), Vec(1)))));
  const Bytes second = phys_bytes::Body({MeshPart(6, &cube, phys_bytes::CookedMeshOf(cube))}, 1, 4,
                                        Box(Vec(-3), Vec(0.5f)));
  File f(second.data(), int(second.size()));
  ASSERT_TRUE(body.loadAdd(f));
  ASSERT_EQ(body.parts.elms(), 2);
  EXPECT_EQ(body.density, 3);
  ExpectBox(body.box, Vec(-3), Vec(1));
  ASSERT_NE(body.parts[1].mesh, nullptr);
  // A count of 2 would mean that a temporary part still held the record after the append.
  EXPECT_EQ(body.parts[1].mesh->refs.load(), 1) << "moved, not copied";
}

TEST(PhysBodyBox, UnionOfThePartsOrZero) {
  PhysBody body;
  // With no parts there is nothing to bound: the call returns false and the box is zero.
  EXPECT_FALSE(body.setBox());
  ExpectBox(body.box, VecZero, VecZero);
  // Part 1 is left without a shape on purpose; the union has to pass over it.
  body.parts.setNum(3);
  body.parts[0].create(Shape(Box(Vec(0), Vec(1))));
  body.parts[2].create(Shape(Ball(1, Vec(5, 0, 0))));
  EXPECT_TRUE(body.setBox());
  // The ball around x = 5 spans 4..6 along x and -1..1 along y and z, while the box adds 0..1 on
  // each axis.
  ExpectBox(body.box, Vec(0, -1, -1), Vec(6, 1, 1));
}

TEST(PhysBodyDensity, MaterialScalesTheBodyDensity) {
  std::string dir = testing::TempDir() + "phys_body_density/";
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  {
    // The block ends the File's life before the body is loaded, so the material is complete on
    // disk by then.
    File f;
    ASSERT_TRUE(f.openWrite(Str((dir + "heavy.phmt").c_str())));
    PhysMtrlFile m;
    m.density = 3;
    ASSERT_TRUE(SavePhysMtrl(f, m));
  }
  Str path((dir).c_str());
  PhysBody body;
  // The body names its material without a directory, and the path passed to the load supplies it.
  ASSERT_TRUE(LoadBody(body, phys_bytes::Body({ShapePart(Shape(Box(Vec(0), Vec(1))))}, 1, 0.5f,
                                              Box(Vec(0), Vec(1)), u"heavy.phmt"),
                       path.text()));
  ASSERT_NE(body.material, nullptr);
  // The body's 0.5 times the material's 3.
  EXPECT_FLOAT_EQ(body.finalDensity(), 1.5f);
  body.del();
  // After del there is no material and the density is back at 1, so the old factor must not
  // linger.
  EXPECT_FLOAT_EQ(body.finalDensity(), 1);
}

// --- Shared records ---
TEST(PhysMeshRecords, CopiesShareAndTheLastReleaseDeletes) {
  MeshBase cube;
  CubeMesh(cube);
  const int before = PhysMeshRecords();
  {
    PhysBody body;
    ASSERT_TRUE(LoadBody(body, phys_bytes::Body({MeshPart(6, &cube, phys_bytes::CookedMeshOf(cube))})));
    EXPECT_EQ(PhysMeshRecords(), before + 1);
    // Copying a part adds a reference to the same record and does not duplicate the mesh data.
    PhysPart copy = body.parts[0];
    EXPECT_EQ(copy.mesh, body.parts[0].mesh);
    EXPECT_EQ(copy.mesh->refs.load(), 2);
    // Releases the body's reference, 2 to 1. The record must outlive the body because the copy
    // still uses it.
    body.del();
    EXPECT_EQ(copy.mesh->refs.load(), 1);
    EXPECT_EQ(PhysMeshRecords(), before + 1);
  }
  // The copy went out of scope at the end of the block and released the last reference.
  EXPECT_EQ(PhysMeshRecords(), before);
}

// Sets the count to 0 while the record is registered, so the release takes it below zero.
// EXPECT_EXIT runs this in a child process, and the test program's own records stay as they are.
TEST(PhysMeshRecordsDeathTest, NegativeCountEndsTheProgram) {
  EXPECT_EXIT(
      {
        PhysMesh temp;
        PhysMesh* m = PhysMeshRegister(temp);
        m->refs.store(0);  // a reference released once too often
        PhysMesh::release(m);
      },
      testing::ExitedWithCode(255), "PhysMesh has <0 references");
}

// Both statics share one record. They are destroyed in reverse order, so copy drops the count to 1
// and part then deletes the record. Exit code 0 shows that neither step failed; the local temp is
// not destroyed by std::exit.
TEST(PhysMeshRecordsDeathTest, PartsWithStaticStorageReleaseAtExit) {
  // The part's destructor runs during exit, after statics made later (as the
  // registry would be) are gone.
  EXPECT_EXIT(
      {
        static PhysPart part;
        static PhysPart copy;
        PhysMesh temp;
        part.mesh = PhysMeshRegister(temp);
        part.type = PHYS_MESH;
        copy = part;
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// --- Cooking and the backend shapes ---
TEST(PhysPartMeshDeathTest, CookingNeedsPhysics) {
  // No Scene is made here, which is the point: both calls must end the program with a message that
  // names the caller.
  MeshBase cube;
  CubeMesh(cube);
  PhysPart part;
  EXPECT_EXIT(part.createMesh(cube, 0, false), testing::ExitedWithCode(255),
              "PhysPart.createMesh\nPhysics hasn't been created");
  EXPECT_EXIT(part.createConvex(cube, false), testing::ExitedWithCode(255),
              "PhysPart.createConvex\nPhysics hasn't been created");
}

TEST(PhysPartMesh, BackendShapesFollowThePhysicsObject) {
  MeshBase cube;
  CubeMesh(cube);
  PhysPart part;
  {
    // The physics object lives for this block, while the part lives outside it and must survive
    // its end.
    phys_test::Scene scene;
    ASSERT_TRUE(part.createMesh(cube, 1, true));
    EXPECT_EQ(part.type, PHYS_MESH);
    EXPECT_EQ(part.density, 1);
    ASSERT_NE(part.mesh->mesh, nullptr);
    ASSERT_NE(part.mesh->base, nullptr);
    EXPECT_NE(part.mesh->base->vtxNrm, nullptr);
    CookedMesh cooked;
    ASSERT_TRUE(ReadMesh(part.mesh->cooked.data(), part.mesh->cooked.elms(), cooked));
    // Each quad is cooked into two triangles, and the remap table has one entry per triangle: 12
    // for the cube.
    EXPECT_EQ(cooked.remap.elms(), 2 * cube.quads);
  }
  // The pointer must be cleared, not just the shape freed, because the part can be used again
  // later.
  EXPECT_EQ(part.mesh->mesh, nullptr) << "released with the physics object";
  EXPECT_NE(part.mesh->base, nullptr) << "the source stays";
  phys_test::Scene again;
  // A new physics object does not bring the shapes back by itself; the part has to ask for them.
  part.createPhysx();
  EXPECT_NE(part.mesh->mesh, nullptr);
}

TEST(PhysPartMesh, EmptySourceGivesAnEmptyPart) {
  phys_test::Scene scene;
  MeshBase empty;
  PhysPart part;
  // Starts from a real shape, so the test shows that an empty source clears the part and does not
  // leave the old box in place.
  part.create(Shape(Box(Vec(0), Vec(1))));
  // An empty source counts as success with nothing in the part, unlike a source in a body file
  // that has vertexes but no faces.
  EXPECT_TRUE(part.createMesh(empty, 0, true));
  EXPECT_EQ(part.type, PHYS_NONE);
  EXPECT_EQ(part.mesh, nullptr);
}

}  // namespace

namespace {

// Damaged copies of a body of every part version: each load either fails
// with a cleared body or saves bytes that load back to the same bytes.
TEST(PhysBodyFile, DamagedBodiesFailCleanlyOrResaveStably) {
  MeshBase cube;
  CubeMesh(cube);
  std::vector<Part> parts;
  // Adds a ball and a mesh part for each version, 14 parts in all, so that damage can reach the
  // read path of each version.
  for (uint32_t v = 0; v <= 6; v++) {
    parts.push_back(ShapePart(Shape(Ball(1, Vec(0, 1, 0))), v));
    // Odd versions carry a hull and even ones a triangle mesh, so both cooked kinds occur in old
    // and new parts.
    Part m = MeshPart(v, &cube, v & 1 ? phys_bytes::CookedHullOf(phys_bytes::CubeCorners())
                                      : phys_bytes::CookedMeshOf(cube), v & 1 ? PHYS_CONVEX : PHYS_MESH);
    // Cycles through kinds 0, 1 and 2: version 4 gets the kept kind and version 5 the skipped one.
    m.extra_kind = v % 3, m.extra = {7, 7};
    parts.push_back(m);
  }
  const Bytes file = phys_bytes::Body(parts);
  const int records = PhysMeshRecords();
  // A fixed seed, so the round number printed on failure is enough to find the same bytes again.
  std::mt19937 rng(58);
  for (int round = 0; round < 3000; round++) {
    Bytes b = file;
    // Overwrites 1 to 4 bytes. A place may come up twice and a new value may equal the old one, so
    // some rounds change less than that.
    for (int flips = 1 + int(rng() % 4); flips; flips--) b[rng() % b.size()] = uint8_t(rng());
    PhysBody body;
    if (!LoadBody(body, b)) {
      ExpectCleared(body);
      continue;
    }
    Bytes saved = SaveBody(body);
    PhysBody back;
    ASSERT_TRUE(LoadBody(back, saved)) << round;
    // Compared with the first save, not with the damaged input, which holds older part versions. A
    // value that loads but is written back differently would show here.
    ASSERT_EQ(SaveBody(back), saved) << round;
  }
  EXPECT_EQ(PhysMeshRecords(), records);
}

}  // namespace

namespace {

TEST(PhysPartMeshConversion, FromSourceHullMeshOrShape) {
  MeshBase cube;
  CubeMesh(cube);
  const Bytes hull = phys_bytes::CookedHullOf(phys_bytes::CubeCorners());
  const Bytes mesh = phys_bytes::CookedMeshOf(cube);
  // The expected counts tell the paths apart: the stored source keeps its 6 quads. The hull's
  // four-cornered faces are fanned into 4 - 2 = 2 triangles each, 12 in all, as many as the cooked
  // mesh has.
  struct Case {
    const char* what;
    Bytes file;
    int vtxs, tris, quads;
  } cases[] = {
      {"stored source", phys_bytes::Body({MeshPart(6, &cube, mesh)}), 8, 0, 6},
      {"hull fanned", phys_bytes::Body({MeshPart(6, nullptr, hull, PHYS_CONVEX)}), 8, 12, 0},
      {"triangle mesh", phys_bytes::Body({MeshPart(6, nullptr, mesh)}), 8, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhysBody body;
    ASSERT_TRUE(LoadBody(body, c.file));
    MeshBase out;
    EXPECT_EQ(CreateFromPhysPart(out, body.parts[0]), c.vtxs > 0);
    EXPECT_EQ(out.vtxs, c.vtxs);
    EXPECT_EQ(out.tris, c.tris);
    EXPECT_EQ(out.quads, c.quads);
    Box b;
    if (c.vtxs) {
      ASSERT_TRUE(out.getBox(b));
      ExpectBox(b, Vec(-0.5f), Vec(0.5f));
    }
  }
  PhysPart ball;
  ball.create(Shape(Ball(1, VecZero)));
  MeshBase out;
  EXPECT_TRUE(CreateFromPhysPart(out, ball));
  // A lower bound only, so the fineness of the ball's mesh can change without breaking the test.
  EXPECT_GT(out.vtxs, 50);
  PhysPart none;
  EXPECT_FALSE(CreateFromPhysPart(out, none));
  // The mesh still held the ball from the call before, so a failed conversion has to empty its
  // target.
  EXPECT_EQ(out.vtxs, 0);
}

}  // namespace
