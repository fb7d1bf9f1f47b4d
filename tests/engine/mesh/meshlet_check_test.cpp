// Meshlet payload checks on payloads the tool's builder makes (meshoptimizer's
// level-0 clusters), each case changing one field: what is accepted, what is
// rejected, and the two rate-limited messages. Results and log lines come from
// child processes, so each case sees the report counters fresh.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/base/str.h"
#include "engine/file/file.h"
#include "engine/file/log.h"
#include "engine/image/image_type.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_render.h"
#include "tools/mesh/meshlet_build.h"

using namespace OV;

namespace {

// The tests compare whole log lines, so this text and the one below must match the engine's
// messages to the letter.
const char* const Rejected = "MeshRender: rejected malformed meshlet payload; using classic indexed rendering";

std::string Mismatch(int meshlet, const char* check) {
  return "MeshRender: meshlet " + std::to_string(meshlet) + " " + check +
         " does not match the geometry it indexes; meshlet payload rejected, falling back to classic rendering";
}

// Builds a float from its exact bits, for values a decimal literal states badly: a NaN, or the
// neighbour of a given number.
float FromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// A ball of 720 triangles in eight meshlets, with its level-0 payload.
void MeshletBall(MeshRender& r, uint8_t compress = 0) {
  MeshBase m;
  // The largest coordinate is 0.125 + 0.75 = 0.875, so each axis stays within the -1 to 1 that
  // signed normalized 16-bit positions can hold.
  m.createIcoBall(OV::Ball(0.75f, Vec(0.125f, 0.0625f, -0.125f)), 0, 5);  // inside the 16-bit range
  ASSERT_TRUE(r.create(m, ~uint64_t(0), compress));
  ASSERT_TRUE(ovmesh::BuildMeshlets(r));
  // The cases below edit meshlets 0 to 4 by index, so at least five must exist.
  ASSERT_GT(r.meshlets.elms(), 4);
}

// The payload doubled into a second level: every level-0 meshlet names one
// parent, and a copy of each is that parent's child.
void TwoLevels(MeshRender& r, bool groups) {
  const int n = r.meshlets.elms();
  // The list grows before any reference into it is taken, since resizing may move the elements.
  r.meshlets.setNum(2 * n);
  for (int i = 0; i < n; i++) {
    Meshlet& base = r.meshlets[i];
    // A child and its parent are paired by equal values: the parent sphere and error written here
    // (origin, radius 5, error 1) are the ones each copy gets below as its own LOD sphere and
    // error.
    for (float& c : base.parentCenter) c = 0;
    base.parentRadius = 5;
    base.parentError = 1;
    Meshlet& copy = r.meshlets[n + i];
    copy = base;
    for (float& c : copy.lodCenter) c = 0;
    copy.lodRadius = 5;
    copy.lodError = 1;
    // The copy has just taken over the base's parent error of 1, which would name a further level.
    // The huge value marks it as having no parent.
    copy.parentError = 3e38f;
  }
  r.lodLevels = 2;
  if (groups) {
    r.groups.setNum(2);
    r.groupMeshlets.setNum(2 * n);
    for (int i = 0; i < 2 * n; i++) r.groupMeshlets[i] = uint32_t(i);
    // Each group carries the parent error of its members: 1 for the n base meshlets, listed from
    // entry 0, and 3e38 for the n copies, listed from entry n.
    r.groups[0] = {{0, 0, 0}, 5, 1, 0, uint16_t(n), 0, 0, 0};
    r.groups[1] = {{0, 0, 0}, 5, 3e38f, uint32_t(n), uint16_t(n), 0, 1, 0};
  }
  // The fields were written directly, so the revision has to move on, or a result stored earlier
  // would still be returned.
  r.meshletsChanged();
}

// The compact stream: every meshlet vertex's position in 16-bit steps over the
// mesh's bounds, meshlet after meshlet.
void CompactStream(MeshRender& r) {
  // Positions are read back from the render mesh, not from the source ball, so that they follow
  // the vertex numbering meshletVertexes uses and include any loss from compression.
  MeshBase m;
  m.createFromRender(r);
  Box b;
  m.getBox(b);
  // Step 0 is the box's minimum and step 65535 its maximum. An extent of 1.5 gives steps of about
  // 0.000023.
  for (int a = 0; a < 3; a++) r.posOffset[a] = b.min[a], r.posScale[a] = (b.max[a] - b.min[a]) / 65535;
  r.uvScale[0] = r.uvScale[1] = 1.0f / 65535;
  int total = 0;
  for (const Meshlet& ml : r.meshlets) total += ml.vertexCount;
  // Four 32-bit elements, 16 bytes, for each meshlet vertex. A vertex used by several meshlets is
  // stored once for each of them.
  r.quantVertexes.setNum(4 * total);
  // Runs on across meshlets without a reset, because the stream has no offsets of its own and is
  // ordered by meshlet.
  int slot = 0;
  for (const Meshlet& ml : r.meshlets)
    for (int i = 0; i < ml.vertexCount; i++, slot++) {
      const Vec& p = m.vtxPos[int(r.meshletVertexes[int(ml.firstVertex) + i])];
      // Eight 16-bit values fill one slot: the position takes the first three and the others stay
      // zero.
      uint16_t step[8] = {};
      for (int a = 0; a < 3; a++) step[a] = uint16_t(std::lround((p[a] - r.posOffset[a]) / r.posScale[a]));
      std::memcpy(&r.quantVertexes[slot * 4], step, 16);
    }
}

// A ball whose vertexes carry bones 0..5 and one full weight, with a skinned payload.
void SkinnedBall(MeshRender& r) {
  MeshBase m;
  m.createIcoBall(OV::Ball(0.75f, VecZero), 0, 5);
  m.include(MESH_VTX_BONES | MESH_VTX_WEIGHTS);
  for (int i = 0; i < m.vtxs; i++) m.vtxBones[i] = {uint16_t(i % 6), 0, 0, 0}, m.vtxWeights[i] = {255, 0, 0, 0};
  ASSERT_TRUE(r.create(m));
  ASSERT_TRUE(ovmesh::BuildMeshlets(r));
  r.skinned = 1;
  r.bonePalette.setNum(16 * r.meshlets.elms());
  // Sixteen entries for each meshlet: the first six name bones 0 to 5 and the rest are 0. Entry 19
  // is 19 % 16 = 3, so bone 3; entry 22 gives 6, so 0.
  for (int i = 0; i < r.bonePalette.elms(); i++) r.bonePalette[i] = uint16_t(i % 16 < 6 ? i % 16 : 0);
  r.meshletsChanged();
}

std::string Utf8(const Str& s) {
  const Str8 u = EncodeUTF8(s);
  return std::string(u.text());
}

// The callback receives only the line, so it finds its list here. While this is null, lines are
// dropped.
std::vector<std::string>* Captured = nullptr;
void Capture(const Str& line) {
  std::string s = Utf8(line);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  if (Captured) Captured->push_back(s);
}

struct Outcome {
  std::vector<bool> results;
  std::vector<std::string> lines;
};

// Scenarios run in a fresh process (this program again, its child test
// alone), so each starts with the report counters at zero. A scenario records
// results; the child writes them and the lines it logged to a file.
using Scenario = std::function<void(std::vector<bool>&)>;
const std::map<std::string, Scenario>& Scenarios();

// The kernel separates the arguments in this file with zero bytes. The first one that starts with
// name yields what follows it: "--meshlet-out=/tmp/a/out" yields "/tmp/a/out". Without a match the
// result is empty.
std::string Argument(const std::string& name) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0'))
    if (arg.rfind(name, 0) == 0) return arg.substr(name.size());
  return "";
}

Outcome InChild(const std::string& name) {
  // mkdtemp() replaces the six X's in place, so this must be a writable array and not a pointer to
  // a literal.
  char dir[] = "/tmp/ov_meshletXXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  const std::string out = std::string(dir) + "/out";
  // Both strings are built before the fork, which leaves the child little to do before it turns
  // into the new program.
  const std::string scenario_arg = "--meshlet-scenario=" + name, out_arg = "--meshlet-out=" + out;
  const pid_t pid = fork();
  if (pid == 0) {
    // The child's gtest output is thrown away, as its results travel through the file. The exit
    // codes 126 and 127 reach the parent as an abnormal end.
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(126);
    // Runs this same executable again with a filter for the one child test. That test is disabled
    // so a normal run skips it, hence the flag that allows disabled tests.
    execl("/proc/self/exe", "test_mesh", "--gtest_filter=MeshletChild.DISABLED_Run", "--gtest_also_run_disabled_tests",
          scenario_arg.c_str(), out_arg.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl() fails. _exit() leaves without flushing stdio buffers or running
    // exit handlers copied from the parent.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": the child ended abnormally";
  Outcome o;
  std::ifstream in(out);
  std::string line;
  // The first line has one digit per result, '1' for true; each line after it is one logged line.
  // DISABLED_Run writes this format, so the two must change together.
  if (std::getline(in, line))
    for (char c : line) o.results.push_back(c == '1');
  while (std::getline(in, line)) o.lines.push_back(line);
  // The file goes first, because rmdir() removes only an empty directory.
  unlink(out.c_str());
  rmdir(dir);
  return o;
}

std::vector<uint8_t> SavedRender(MeshRender& r) {
  File f;
  f.openWriteMemBlocks(4096);
  EXPECT_TRUE(r.saveData(f));
  std::vector<uint8_t> out(size_t(f.size()));
  f.pos(0);
  f.get(out.data(), int(out.size()));
  return out;
}

bool LoadRender(MeshRender& r, const std::vector<uint8_t>& bytes) {
  File f(bytes.data(), int(bytes.size()));
  return r.loadData(f);
}

// Swaps the last two corners of index-buffer triangle t, or rotates them.
void EditIndexes(MeshRender& r, int t, bool flip) {
  uint8_t* ind = static_cast<uint8_t*>(r.ib.lock(LOCK_READ_WRITE));
  ASSERT_NE(ind, nullptr);
  // The buffer holds 16-bit or 32-bit indexes, so each access picks its width from the buffer.
  auto at = [&](int i) -> uint32_t {
    return r.ib.bit16 ? reinterpret_cast<uint16_t*>(ind)[i] : reinterpret_cast<uint32_t*>(ind)[i];
  };
  auto put = [&](int i, uint32_t v) {
    if (r.ib.bit16)
      reinterpret_cast<uint16_t*>(ind)[i] = uint16_t(v);
    else
      reinterpret_cast<uint32_t*>(ind)[i] = v;
  };
  // All three corners are read before any is written, since the writes overlap them. A flip makes
  // (a, b, c) into (a, c, b), which reverses the winding; a rotation makes it (b, c, a), which
  // keeps it.
  const uint32_t a = at(3 * t), b = at(3 * t + 1), c = at(3 * t + 2);
  if (flip) {
    put(3 * t + 1, c), put(3 * t + 2, b);
  } else {
    put(3 * t, b), put(3 * t + 1, c), put(3 * t + 2, a);
  }
  r.ib.unlock();
}

// The index buffer's triangles in reverse order.
void ReverseTriangles(MeshRender& r) {
  uint8_t* ind = static_cast<uint8_t*>(r.ib.lock(LOCK_READ_WRITE));
  ASSERT_NE(ind, nullptr);
  const int size = r.ib.indexSize();
  // Reads come from a copy, since the second half of the loop would otherwise fetch triangles
  // already overwritten. With 720 triangles, triangle 0 receives 719.
  std::vector<uint8_t> copy(ind, ind + size_t(r.ib.indNum) * size_t(size));
  for (int t = 0; t < r.tris; t++)
    std::memcpy(ind + size_t(t) * 3 * size, copy.data() + size_t(r.tris - 1 - t) * 3 * size, size_t(3 * size));
  r.ib.unlock();
}

// Moves a signed byte towards zero, so a value at the limit can't wrap: 127 by 2 gives 125 and
// -127 gives -125. Zero itself goes up.
int8_t Nudge(int8_t v, int by) { return int8_t(v > 0 ? v - by : v + by); }

}  // namespace

TEST(MeshletCheck, BuiltPayloadsAreValidAndRoundTrip) {
  for (uint8_t compress : {uint8_t(0), MESH_COMPRESS_POS_HALF, MESH_COMPRESS_POS_SNORM16}) {
    MeshRender r;
    MeshletBall(r, compress);
    EXPECT_TRUE(r.validateMeshlets()) << int(compress);
    const std::vector<uint8_t> body = SavedRender(r);
    MeshRender back;
    ASSERT_TRUE(LoadRender(back, body));
    EXPECT_EQ(back.meshlets.elms(), r.meshlets.elms()) << "kept on load";
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(SavedRender(back), body) << "byte for byte";
  }
}

TEST(MeshletCheck, BuiltBoundsHoldTheCornersOfZeroAreaTriangles) {
  // A triangle and a flat one reaching far past it: meshoptimizer's sphere is
  // the first triangle's, and the flat one's far corner must still lie inside.
  MeshBase m(4, 0, 2, 0, 0);
  m.vtxPos[0].set(0, 0, 0), m.vtxPos[1].set(1, 0, 0), m.vtxPos[2].set(0, 1, 0), m.vtxPos[3].set(5, 0, 0);
  m.triInd[0].set(0, 1, 2), m.triInd[1].set(0, 1, 3);
  MeshRender r;
  ASSERT_TRUE(r.create(m));
  ASSERT_TRUE(ovmesh::BuildMeshlets(r));
  ASSERT_EQ(r.meshlets.elms(), 1);
  // A centre inside the first triangle has x no greater than 1, so a sphere that reaches the
  // corner at x = 5 needs a radius of at least 4.
  EXPECT_GE(r.meshlets[0].radius, 4.0f);
  EXPECT_TRUE(r.validateMeshlets());
}

TEST(MeshletCheck, ResultIsKeptPerRevision) {
  MeshRender r;
  MeshletBall(r);
  ASSERT_TRUE(r.validateMeshlets());
  const uint64_t revision = r.revision;
  r.lodLevels = 0;  // changed behind the revision's back: the stored result stands
  EXPECT_TRUE(r.validateMeshlets());
  r.meshletsChanged();
  EXPECT_EQ(r.revision, revision + 1);
  EXPECT_EQ(r.validatedRevision, 0u);
  EXPECT_FALSE(r.validateMeshlets());
  EXPECT_EQ(r.validatedRevision, r.revision);
  // The next increment would overflow to 0, the value validatedRevision holds while nothing has
  // been validated. A revision of 0 would therefore look validated already.
  r.revision = ~uint64_t(0);
  r.meshletsChanged();
  EXPECT_EQ(r.revision, 1u) << "wraps to 1, never 0";
  // A copy validates afresh.
  MeshRender good, copy;
  MeshletBall(good);
  ASSERT_TRUE(good.validateMeshlets());
  ASSERT_TRUE(copy.create(good));
  EXPECT_EQ(copy.validatedRevision, 0u);
  EXPECT_TRUE(copy.validateMeshlets());
}

TEST(MeshletCheck, SkinnedPayloadCountsItsBones) {
  MeshRender r;
  SkinnedBall(r);
  ASSERT_TRUE(r.validateMeshlets());
  EXPECT_EQ(r.bonesUsed, 6u) << "bones 0..5 in the palette and the weighted vertexes";
  r.meshletsChanged();
  EXPECT_EQ(r.bonesUsed, 0u) << "cleared with the revision";
  // bonesUsed is the highest bone index plus one, not a count of distinct bones: a single entry of
  // 200 makes it 201.
  r.bonePalette[0] = 200;
  ASSERT_TRUE(r.validateMeshlets());
  EXPECT_EQ(r.bonesUsed, 201u);
}

namespace {

// One change to a valid ball. An empty message means that nothing may be logged, which holds for
// most rejections too: only a mismatch with the recomputed sphere or cone names itself in the log.
struct Case {
  const char* name;
  std::function<void(MeshRender&)> change;
  bool valid;
  std::string message;  // the one line logged, if any
};

// The list is static because Scenarios() keeps references to its elements for the rest of the run.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"unchanged", [](MeshRender&) {}, true, ""},
      {"no levels", [](MeshRender& r) { r.lodLevels = 0; }, false, ""},
      {"33 levels", [](MeshRender& r) { r.lodLevels = 33; }, false, ""},
      {"32 levels without their meshlets", [](MeshRender& r) { r.lodLevels = 32; }, false, ""},
      {"65 vertexes", [](MeshRender& r) { r.meshlets[0].vertexCount = 65; }, false, ""},
      {"125 triangles", [](MeshRender& r) { r.meshlets[0].triangleCount = 125; }, false, ""},
      {"vertex run past the list", [](MeshRender& r) { r.meshlets[1].firstVertex = 0xFFFFFFF0u; }, false, ""},
      {"corners past the list", [](MeshRender& r) { r.meshlets.last().firstTriangle = r.meshletTriangles.elms(); },
       false, ""},
      {"vertex past the vertex buffer", [](MeshRender& r) { r.meshletVertexes[5] = uint32_t(r.vb.vtxNum); }, false, ""},
      {"corner past the meshlet's vertexes",
       [](MeshRender& r) { r.meshletTriangles[r.meshlets[2].firstTriangle] = uint8_t(r.meshlets[2].vertexCount); },
       false, ""},
      {"centre off on one axis", [](MeshRender& r) { r.meshlets[3].center[1] += 0.01f; }, false,
       Mismatch(3, "bounding-sphere center")},
      {"centre within tolerance", [](MeshRender& r) { r.meshlets[3].center[1] += 5e-6f; }, true, ""},
      {"radius short", [](MeshRender& r) { r.meshlets[2].radius *= 0.9f; }, false,
       Mismatch(2, "bounding-sphere radius")},
      {"radius not a number", [](MeshRender& r) { r.meshlets[2].radius = FromBits(0x7FC00000); }, false, ""},
      {"cone byte off by 1", [](MeshRender& r) { r.meshlets[4].coneAxis[0] = Nudge(r.meshlets[4].coneAxis[0], 1); },
       true, ""},
      {"cone byte off by 2", [](MeshRender& r) { r.meshlets[4].coneCutoff = Nudge(r.meshlets[4].coneCutoff, 2); },
       false, Mismatch(4, "backface cone")},
      {"parent error exactly the constant", [](MeshRender& r) { r.meshlets[0].parentError = FromBits(0x7F61B1E6); },
       true, ""},
      {"parent error the next float up", [](MeshRender& r) { r.meshlets[0].parentError = FromBits(0x7F61B1E7); },
       false, ""},
      {"own error above level 0", [](MeshRender& r) { r.meshlets[1].lodError = 0.5f; }, false, ""},
      {"a key on an unskinned meshlet", [](MeshRender& r) { r.meshlets[1].key = 1; }, false, ""},
      {"skinned without bones", [](MeshRender& r) { r.skinned = 1; }, false, ""},
      {"group list without groups", [](MeshRender& r) { r.groupMeshlets.setNum(1); }, false, ""},
      {"compact stream of the wrong size", [](MeshRender& r) { r.quantVertexes.setNum(4); }, false, ""},
      {"flipped triangle in the index buffer", [](MeshRender& r) { EditIndexes(r, 7, true); }, false, ""},
      {"rotated triangle in the index buffer", [](MeshRender& r) { EditIndexes(r, 7, false); }, true, ""},
      {"index buffer in another order", [](MeshRender& r) { ReverseTriangles(r); }, true, ""},
      {"two levels, no groups", [](MeshRender& r) { TwoLevels(r, false); }, true, ""},
      {"two levels in groups", [](MeshRender& r) { TwoLevels(r, true); }, true, ""},
      {"a child without its parent",
       [](MeshRender& r) {
         TwoLevels(r, false);
         // The base meshlets all name a parent of error 1, so a copy with error 2 is a parent that
         // no child points to.
         r.meshlets.last().lodError = 2;
         r.meshlets.last().parentError = 3e38f;
       },
       false, ""},
      {"a meshlet in two groups",
       [](MeshRender& r) {
         TwoLevels(r, true);
         // The list now begins 0, 0, 2: meshlet 0 appears twice and meshlet 1 in no group.
         r.groupMeshlets[1] = 0;
       },
       false, ""},
      {"group parent error differs",
       [](MeshRender& r) {
         TwoLevels(r, true);
         // The members of group 0 still have a parent error of 1, and the group must agree with
         // them.
         r.groups[0].error = 2;
       },
       false, ""},
      {"compact stream", [](MeshRender& r) { CompactStream(r); }, true, ""},
      {"compact vertex a few steps off",
       [](MeshRender& r) {
         CompactStream(r);
         // Slots are eight 16-bit values wide, so this is slot 5, second value: the y position,
         // moved by three steps.
         reinterpret_cast<uint16_t*>(r.quantVertexes.data())[8 * 5 + 1] += 3;
       },
       false, ""},
      {"compact scale negative",
       [](MeshRender& r) {
         CompactStream(r);
         r.posScale[2] = -r.posScale[2];
       },
       false, ""},
      {"skinned", [](MeshRender& r) { SkinnedBall(r); }, true, ""},
      {"skinned palette entry past 255",
       [](MeshRender& r) {
         // SkinnedBall() creates the mesh and its payload again, so it has to come before the
         // edit, which it would otherwise overwrite.
         SkinnedBall(r);
         r.bonePalette[3] = 256;
       },
       false, ""},
      {"skinned palette one short",
       [](MeshRender& r) {
         SkinnedBall(r);
         // The palette must hold exactly 16 entries per meshlet, so one fewer is enough to reject
         // it.
         r.bonePalette.setNum(r.bonePalette.elms() - 1);
       },
       false, ""},
      {"skinned key past 255",
       [](MeshRender& r) {
         SkinnedBall(r);
         r.meshlets[0].key = 256;
       },
       false, ""},
  };
  return cases;
}

// --- Scenarios for the child ---

// One case of the table: its change, then a validation.
void RunCase(const Case& c, std::vector<bool>& results) {
  MeshRender r;
  MeshletBall(r);
  c.change(r);
  // The changes write fields directly, so the revision is raised here to make the validation look
  // at the edited payload.
  r.meshletsChanged();
  results.push_back(r.validateMeshlets());
}

// Ten loads of a body whose meshlet 3 is off centre.
void TenLoads(std::vector<bool>& results) {
  MeshRender r;
  MeshletBall(r);
  r.meshlets[3].center[0] += 1;
  r.meshletsChanged();
  const std::vector<uint8_t> body = SavedRender(r);
  for (int i = 0; i < 10; i++) {
    MeshRender back;
    results.push_back(LoadRender(back, body) && !back.hasMeshlets() && back.tris == r.tris);
  }
}

// Nine rejections without a mismatch, then one mismatch report.
void TwoCounters(std::vector<bool>& results) {
  MeshRender r;
  MeshletBall(r);
  r.lodLevels = 0;
  r.meshletsChanged();
  const std::vector<uint8_t> body = SavedRender(r);
  for (int i = 0; i < 9; i++) {
    MeshRender back;
    results.push_back(LoadRender(back, body));
  }
  ReportMeshletMismatch(0, "backface cone");
}

const std::map<std::string, Scenario>& Scenarios() {
  static const std::map<std::string, Scenario> all = [] {
    std::map<std::string, Scenario> m;
    // The lambda holds a reference to the case, not a copy, which is valid because Cases() returns
    // a static list.
    for (const Case& c : Cases()) m[c.name] = [&c](std::vector<bool>& results) { RunCase(c, results); };
    m["ten loads"] = TenLoads;
    m["two counters"] = TwoCounters;
    return m;
  }();
  return all;
}

}  // namespace

// The child's side: the scenario named on the command line, its results and
// logged lines written to the file named there.
TEST(MeshletChild, DISABLED_Run) {
  const auto it = Scenarios().find(Argument("--meshlet-scenario="));
  ASSERT_NE(it, Scenarios().end());
  std::vector<std::string> lines;
  // The list is set before the callback is installed, and the callback is removed before the lines
  // are written out, so lines holds just what the scenario logged.
  Captured = &lines;
  SetLogFile(Str());
  LogCallback = Capture;
  std::vector<bool> results;
  it->second(results);
  LogCallback = nullptr;
  std::ofstream out(Argument("--meshlet-out="));
  for (bool b : results) out << (b ? '1' : '0');
  out << '\n';
  for (const std::string& l : lines) out << l << '\n';
}

TEST(MeshletCheck, SingleFieldChanges) {
  for (const Case& c : Cases()) {
    // Each case gets a process of its own. In a shared one, the mismatch cases would use up the
    // reports that later cases expect.
    const Outcome o = InChild(c.name);
    ASSERT_EQ(o.results.size(), 1u) << c.name;
    EXPECT_EQ(o.results[0], c.valid) << c.name;
    if (c.message.empty()) {
      EXPECT_TRUE(o.lines.empty()) << c.name << ": " << (o.lines.empty() ? "" : o.lines[0]);
    } else {
      EXPECT_EQ(o.lines, std::vector<std::string>{c.message}) << c.name;
    }
  }
}

TEST(MeshletCheck, AFailureNamesItsCheck) {
  // Maps a case to the check that rejects it, empty for a valid payload. A key must repeat the
  // case's name exactly: the loop walks Cases() and passes over names that aren't found here.
  const std::map<std::string, std::string> failures = {
      {"unchanged", ""},
      {"no levels", "header"},
      {"125 triangles", "meshlet 0 counts"},
      {"vertex run past the list", "meshlet 1 vertex run"},
      {"vertex past the vertex buffer", "meshlet 0 vertex index"},
      {"centre off on one axis", "meshlet 3 bounding-sphere center"},
      {"radius not a number", "meshlet 2 culling sphere"},
      {"cone byte off by 2", "meshlet 4 backface cone"},
      {"a key on an unskinned meshlet", "meshlet 1 keys"},
      {"skinned palette one short", "bone palette"},
      {"compact scale negative", "compact stream"},
      {"a child without its parent", "levels"},
      {"flipped triangle in the index buffer", "coverage"},
  };
  // The current log name is kept so that the last line can restore it for the tests that follow in
  // this process.
  const Str log = LogName();
  SetLogFile(Str());  // the mismatch reports stay out of the working folder
  for (const Case& c : Cases()) {
    const auto it = failures.find(c.name);
    if (it == failures.end()) continue;
    MeshRender r;
    MeshletBall(r);
    c.change(r);
    EXPECT_EQ(Utf8(MeshletCheckFailure(r)), it->second) << c.name;
    // Read before validateMeshlets() is called, which shows that MeshletCheckFailure() itself
    // stores the result.
    EXPECT_EQ(r.valid, it->second.empty()) << c.name;
    EXPECT_EQ(r.validateMeshlets(), it->second.empty()) << c.name << ": the result is kept";
  }
  SetLogFile(log);
}

TEST(MeshletCheck, LoadDropsARejectedPayloadAndReportsEightTimes) {
  const Outcome o = InChild("ten loads");
  ASSERT_EQ(o.results, std::vector<bool>(10, true)) << "the mesh loads for classic drawing";
  std::vector<std::string> expect;
  // Each load logs a pair, the mismatch and then the rejection. Eight loads make 16 lines, the
  // eighth pair carries the suffix, and loads nine and ten log nothing.
  for (int i = 0; i < 8; i++) {
    const std::string suffix = i == 7 ? " (further reports suppressed)" : "";
    expect.push_back(Mismatch(3, "bounding-sphere center") + suffix);
    expect.push_back(Rejected + suffix);
  }
  EXPECT_EQ(o.lines, expect);
}

TEST(MeshletCheck, TheTwoMessagesCountApart) {
  const Outcome o = InChild("two counters");
  // Nine rejections give eight lines, with the suffix on the eighth at index 7. The ninth is
  // silent, so the mismatch report lands at index 8.
  ASSERT_EQ(o.lines.size(), 9u);
  EXPECT_EQ(o.lines[6], Rejected);
  EXPECT_EQ(o.lines[7], std::string(Rejected) + " (further reports suppressed)");
  EXPECT_EQ(o.lines[8], Mismatch(0, "backface cone")) << "its own counter still at its first report";
}
