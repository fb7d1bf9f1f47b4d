// Particle files: version 0 and 1 field by field, raw and zero-filled
// records, the derived mode, and files that must fail (with the object reset).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/mesh.h"
#include "engine/mesh/mesh_base.h"
#include "engine/scene/particles.h"
#include "tools/gamedata/prtc_writer.h"

namespace ovtest {
namespace {
using namespace OV;
using Bytes = std::vector<uint8_t>;

// Checks how particle objects are written to and read from "PRTC" files, and how they share cached
// meshes. Most tests build bytes in memory: Written serialises an object, Header and WithRecords
// craft headers or splice in a records part, and Load parses the result into a second object. That
// object is often dirtied first, so a load that forgets to reset shows up, and ExpectDefault
// states the values a reset must leave. The last two tests go through real files and the global
// particle and mesh caches, which they empty with ShutParticles before checking that nothing is
// left.
Bytes Written(const Particles& p, bool raw = true) {
  File f;
  f.openWriteMemBlocks(256);
  EXPECT_TRUE(WriteParticlesFile(f, p, {}, raw));
  f.pos(0);
  Bytes b(size_t(f.size()));
  f.get(b.data(), int(b.size()));
  return b;
}

// The file ends exactly where the vector ends, so a shortened vector acts as a truncated file and
// the result is the parser's own verdict.
bool Load(Particles& p, const Bytes& b) {
  File f(b.data(), int(b.size()));
  return p.load(f, Str("Fx/"));
}

// Checks a sample of the fields, chosen so that non-zero defaults are covered: an object merely
// cleared to zeros would fail on indexA, modeC and the ball radius.
void ExpectDefault(const Particles& p) {
  EXPECT_EQ(p.records.elms(), 0);
  EXPECT_EQ(p.switchA, 1);
  EXPECT_EQ(p.switchC, 1);
  EXPECT_EQ(p.switchF, 1);
  EXPECT_EQ(p.indexA, -1);
  EXPECT_EQ(p.params[0], 0.05f);
  EXPECT_EQ(p.params[2], 1);
  EXPECT_EQ(p.params[5], 1);
  EXPECT_EQ(p.params[6], 0);
  EXPECT_EQ(p.vectorC.w, 0);
  EXPECT_EQ(p.vectorC.x, 1);
  EXPECT_EQ(p.countA, 1);
  EXPECT_EQ(p.paramK, 1);
  EXPECT_EQ(p.modeC, 8);
  EXPECT_EQ(p.shape.type, SHAPE_BALL);
  EXPECT_EQ(p.shape.ball.r, 1);
  EXPECT_EQ(p.matrix.x.x, 1);
  EXPECT_FALSE(p.image || p.imageB);
}

// "PRTC", a one-byte version, then what follows.
Bytes Header(uint8_t version, const Bytes& rest = {}) {
  // With an empty rest the result is five bytes, which is a complete file for version 0 but not
  // for version 1.
  Bytes b = {'P', 'R', 'T', 'C', version};
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// A version-1 file written by the writer, its records part replaced by tail.
Bytes WithRecords(const Bytes& records_part) {
  Particles p;
  Bytes b = Written(p, false);  // records byte 0, count 0 (one byte each)
  // The records part sits after the fixed fields: 4 + 1 + 6 + 4 + 2 + 44 + 24 + 48 + 12 + 16 + 4 + 4 + 4 = 173.
  const size_t at = 173;
  // These two zeros guard the offset: if the fixed fields change size, the splice would land in
  // the wrong place, and this is where it is most likely to be noticed first.
  EXPECT_EQ(b[at], 0);
  EXPECT_EQ(b[at + 1], 0);
  // Removes the flag byte and the one-byte count, then inserts at the same index. The shape that
  // follows the records is kept, so a valid records part still gives a complete file.
  b.erase(b.begin() + at, b.begin() + at + 2);
  b.insert(b.begin() + at, records_part.begin(), records_part.end());
  return b;
}

TEST(Particles, VersionZeroIsTheDefaultObject) {
  Particles p;
  // A non-default value, so the test fails if a version 0 load succeeds without resetting the
  // object.
  p.switchA = 9;
  ASSERT_TRUE(Load(p, Header(0)));
  ExpectDefault(p);
}

TEST(Particles, VersionOneRoundTripsEveryField) {
  Particles src;
  // The six switches get different values, so two fields swapped between writer and reader cannot
  // cancel out unnoticed.
  src.switchA = 0, src.switchB = 2, src.switchC = 3, src.switchD = 4, src.switchE = 5, src.switchF = 6;
  src.modeA = 1, src.modeB = 7;
  src.indexA = 12345;
  for (int i = 0; i < 11; i++) src.params[i] = 0.5f + float(i);
  src.vectorA = Vec(1, 2, 3), src.vectorB = Vec(-1, -2, -3);
  src.matrix.pos = Vec(7, 8, 9);
  src.matrix.y = Vec(0, 2, 0);
  src.paramL = 11, src.paramM = 12, src.paramK = 13, src.paramF = 14;
  src.vectorC = Vec4(0.1f, 0.2f, 0.3f, 0.4f);
  // 300 does not fit in one byte and 65535 is the largest 16-bit value, so a narrower or
  // sign-extended read would change them.
  src.countA = 300, src.countB = 65535;
  src.valueN = -8;
  src.shape.type = SHAPE_BALL;
  src.shape.ball = Ball(4, Vec(1, 1, 1));
  src.records.setNum(2);
  // The bytes run from 0 to 87 without wrapping, so each of the 88 is unique and a shifted or
  // repeated record fails the memcmp below.
  for (int r = 0; r < 2; r++)
    for (int i = 0; i < 44; i++) src.records[r].bytes[i] = uint8_t(r * 44 + i);

  Particles p;
  ASSERT_TRUE(Load(p, Written(src)));
  EXPECT_EQ(p.switchA, 0);
  EXPECT_EQ(p.switchB, 2);
  EXPECT_EQ(p.switchC, 3);
  EXPECT_EQ(p.switchD, 4);
  EXPECT_EQ(p.switchE, 5);
  EXPECT_EQ(p.switchF, 6);
  EXPECT_EQ(p.modeA, 1);
  EXPECT_EQ(p.modeB, 7);
  // The source never sets modeC: the load derives it, and modeA 1 with a non-zero modeB gives 15.
  EXPECT_EQ(p.modeC, 15);
  EXPECT_EQ(p.indexA, 12345);
  for (int i = 0; i < 11; i++) EXPECT_EQ(p.params[i], 0.5f + float(i)) << i;
  EXPECT_EQ(p.vectorA.z, 3);
  EXPECT_EQ(p.vectorB.x, -1);
  EXPECT_EQ(p.matrix.pos.y, 8);
  EXPECT_EQ(p.matrix.y.y, 2);
  EXPECT_EQ(p.paramL, 11);
  EXPECT_EQ(p.paramM, 12);
  EXPECT_EQ(p.paramK, 13);
  EXPECT_EQ(p.paramF, 14);
  EXPECT_EQ(p.vectorC.w, 0.4f);
  EXPECT_EQ(p.countA, 300);
  EXPECT_EQ(p.countB, 65535);
  EXPECT_EQ(p.valueN, -8);
  EXPECT_EQ(p.shape.ball.r, 4);
  ASSERT_EQ(p.records.elms(), 2);
  EXPECT_EQ(std::memcmp(p.records.data(), src.records.data(), 88), 0);
}

TEST(Particles, FieldOrderIsTheFileOrder) {
  // The first bytes after the version: switchA, switchC, modeA, modeB,
  // switchF, switchD, indexA (4 bytes), switchB, switchE.
  Particles src;
  // One distinct value per byte, so the expected bytes show the position of each field. The four
  // of indexA also show its byte order: 0x01020304 is stored low byte first, as 4, 3, 2, 1.
  src.switchA = 0x11, src.switchC = 0x22, src.modeA = 0x33, src.modeB = 0x44, src.switchF = 0x55;
  src.switchD = 0x66, src.indexA = 0x01020304, src.switchB = 0x77, src.switchE = 0x88;
  const Bytes b = Written(src);
  const Bytes want = {'P', 'R', 'T', 'C', 1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 4, 3, 2, 1, 0x77, 0x88};
  // Must stop the test when it fails, because the next line forms a range of want.size() bytes
  // from b.
  ASSERT_GE(b.size(), want.size());
  EXPECT_EQ(Bytes(b.begin(), b.begin() + long(want.size())), want);
}

TEST(Particles, ModeCFollowsModesAAndB) {
  // The table gives the rule: modeA equal to 1 selects 14, plus 1 when modeB is non-zero, so 200
  // counts the same as 1. Another modeA gives 8 whatever modeB holds.
  struct Case {
    uint8_t a, b, want;
  } cases[] = {{0, 0, 8}, {0, 3, 8}, {1, 0, 14}, {1, 1, 15}, {1, 200, 15}, {2, 1, 8}};
  for (const Case& c : cases) {
    Particles src;
    src.modeA = c.a, src.modeB = c.b;
    Particles p;
    ASSERT_TRUE(Load(p, Written(src)));
    EXPECT_EQ(p.modeC, c.want) << int(c.a) << "," << int(c.b);
  }
}

TEST(Particles, RecordCounts) {
  // The first byte is the raw flag, 0 for zero-filled records, and then comes the count with seven
  // bits per byte, lowest group first. 0x80, 0x80, 0x40 is 0x40 << 14 = 1048576, exactly the cap,
  // and a first byte of 0x81 makes it one more. The five-byte count has all 32 bits set, which is
  // -1. The raw count 0x04 << 14 = 65536 would need 65536 * 44 bytes, far more than the file has.
  struct Case {
    const char* what;
    Bytes records;
    bool ok;
    int count;
  } cases[] = {
      {"zero-filled, three", {0, 3}, true, 3},
      {"negative count is none", {0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, 0},
      {"zero-filled at the cap", {0, 0x80, 0x80, 0x40}, true, 1 << 20},
      {"zero-filled over the cap", {0, 0x81, 0x80, 0x40}, false, 0},
      {"raw count past the bytes left", {1, 0x80, 0x80, 0x04}, false, 0},
      {"raw, short by a byte", {1, 1}, false, 0},
  };
  for (const Case& c : cases) {
    Particles p;
    EXPECT_EQ(Load(p, WithRecords(c.records)), c.ok) << c.what;
    EXPECT_EQ(p.records.elms(), c.count) << c.what;
    // Looks at the first eight records at most, which keeps the case with a million records quick.
    for (int r = 0; r < p.records.elms() && r < 8; r++)
      for (uint8_t byte : p.records[r].bytes) ASSERT_EQ(byte, 0) << c.what;
    if (!c.ok) ExpectDefault(p);
  }
}

TEST(Particles, BadFilesFailAndReset) {
  Bytes good = Written(Particles());
  // The shape is written last, so dropping the final byte cuts into it after the other fields have
  // already been read. The reset must undo those too.
  Bytes truncated(good.begin(), good.end() - 1);
  Bytes wrongMagic = good;
  wrongMagic[0] = 'X';
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"magic only", {'P', 'R', 'T', 'C'}},
      {"wrong magic", wrongMagic},
      {"version 2", Header(2)},
      {"cut in the shape", truncated},
      {"cut in the fields", Header(1, {1, 1, 0})},
  };
  for (const Case& c : cases) {
    Particles p;
    // Both differ from the defaults, so a failing load that leaves the object untouched is caught
    // as well.
    p.switchA = 9, p.indexA = 3;
    EXPECT_FALSE(Load(p, c.bytes)) << c.what;
    ExpectDefault(p);
  }
}

TEST(Particles, CacheLoadsByNameAndMissesFail) {
  char tmpl[] = "/tmp/ov_prtc_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  Particles src;
  src.countA = 42;
  File f;
  ASSERT_TRUE(f.openWrite(Str((dir + "/a.prtc").c_str())));
  ASSERT_TRUE(WriteParticlesFile(f, src, {}));
  // The file has to be closed before the cache opens it by name, or the bytes might not be on disk
  // yet.
  f.del();
  Particles* p = ParticlesCache().get(Str((dir + "/a.prtc").c_str()).text());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->countA, 42);
  ParticlesCache().release(p);
  Particles missing;
  // A failed load by name must also reset, so the 5 becomes the default 1.
  missing.countA = 5;
  EXPECT_FALSE(missing.loadByName(Str((dir + "/none.prtc").c_str())));
  EXPECT_EQ(missing.countA, 1);
  ShutParticles();
  EXPECT_EQ(ParticlesCache().elms(), 0);
  std::filesystem::remove_all(dir);
}

// The emitter's mesh is a counted reference into "Mesh": a reset or a new
// load gives it back, and emptying the particle cache lets the meshes go.
TEST(Particles, TheMeshComesFromTheMeshCacheAndGoesWithTheParticles) {
  char tmpl[] = "/tmp/ov_prtc_mesh_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const Str mesh_name((dir + "/rock.mesh").c_str()), prtc_name((dir + "/dust.prtc").c_str());
  MeshBase box;
  box.createBox(MatrixIdentity);
  {
    // The inner scope destroys both files at its end, so they are closed before the caches read
    // them back.
    File f;
    ASSERT_TRUE(f.openWrite(mesh_name));
    ASSERT_TRUE(box.save(f));
    File p;
    ASSERT_TRUE(p.openWrite(prtc_name));
    ASSERT_TRUE(WriteParticlesFile(p, Particles(), {}));
  }
  Particles* cached = ParticlesCache().get(prtc_name.text(), nullptr, false);  // kept until the cache goes
  ASSERT_NE(cached, nullptr);
  ASSERT_TRUE(cached->setMesh(mesh_name));
  ASSERT_TRUE(cached->mesh);
  // The same vertex count as the box shows that the mesh really came from the file saved above.
  EXPECT_EQ(cached->mesh->parts[0].base.vtxs, box.vtxs);
  EXPECT_EQ(MeshCache().elms(), 1);

  Particles local;
  ASSERT_TRUE(local.setMesh(mesh_name));
  EXPECT_EQ(local.mesh, cached->mesh) << "one mesh for both";
  // A failed request still gives up the mesh held before, so the object never shows a mesh that
  // differs from its name.
  EXPECT_FALSE(local.setMesh(Str((dir + "/none.mesh").c_str())));
  EXPECT_FALSE(local.mesh);
  EXPECT_EQ(Str8(local.meshName).text(), dir + "/none.mesh") << "the name asked for stays";
  // Takes the mesh again, so that the load below has a reference to give back.
  ASSERT_TRUE(local.setMesh(mesh_name));
  const Bytes v0 = Header(0);
  ASSERT_TRUE(Load(local, v0));
  EXPECT_FALSE(local.mesh) << "a load starts from the defaults";
  EXPECT_FALSE(local.meshName.is());

  // The local object holds no mesh by now, so the cached particles have the last reference.
  // Emptying their cache destroys the object behind cached, which must not be used afterwards.
  ShutParticles();
  EXPECT_EQ(ParticlesCache().elms(), 0);
  EXPECT_EQ(MeshCache().elms(), 0) << "the particles held the last reference";
  ShutMeshes();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ovtest
