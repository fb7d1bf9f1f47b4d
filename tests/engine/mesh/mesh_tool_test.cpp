// `ov_mesh info`: the report of an "MSHR" file, and one line and status 1 for
// a file it cannot read; `ov_mesh meshlets`: payloads the checks accept.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/mesh_render.h"
#include "tests/support/mshr_builder.h"
#include "engine/mesh/mesh_base.h"
#include "tools/mesh/mesh_info.h"
#include "tools/mesh/meshlet_build.h"

namespace {

struct ToolRun {
  // The exit code, already taken out of the wait status.
  int status;
  std::string out, err;
};

// The tool on a file holding bytes; stderr goes to a file beside it.
ToolRun Tool(const std::vector<uint8_t>& bytes) {
  // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
  // and not a pointer to a literal.
  char dir[] = "/tmp/ov_mesh_toolXXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/m.mshr", err_path = std::string(dir) + "/err";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // popen captures standard output alone, so standard error goes to a file and the two can be
  // checked apart. The quotes keep each path one shell word.
  const std::string command = std::string(OV_MESH_TOOL) + " info '" + path + "' 2>'" + err_path + "'";
  ToolRun run;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
  // pclose waits for the tool and returns a wait status. It comes after the loop has read to the
  // end of the pipe; closing earlier could kill a tool that is still writing and change its
  // status.
  run.status = WEXITSTATUS(pclose(p));
  FILE* e = std::fopen(err_path.c_str(), "rb");
  while (e && (n = std::fread(buf, 1, sizeof buf, e)) > 0) run.err.append(buf, n);
  if (e) std::fclose(e);
  // rmdir removes empty folders only, so both files go first.
  unlink(path.c_str());
  unlink(err_path.c_str());
  rmdir(dir);
  return run;
}

}  // namespace

TEST(MeshTool, InfoReportsLayoutAndCounts) {
  mshr::Body s = mshr::Fixture().body(13, 0, false);
  s.compress = 0;
  ToolRun run = Tool(mshr::WithMagic(mshr::Build(s)));
  ASSERT_EQ(run.status, 0) << run.err;
  // The text is compared whole, so a change in spacing or order fails too. The offsets add up: 12
  // bytes of position, then 4 each for bones, weights and color make the vertex size of 24, and
  // the mask has four bits set for these four components.
  const char* expect =
      "kind: MSHR\n"
      "mask: 0x0000000000001A01\n"
      "compression: 0x00\n"
      "vertex size: 24\n"
      "layout:\n"
      "  position     0  R32G32B32_SFLOAT\n"
      "  bones       12  R8G8B8A8_UINT\n"
      "  weights     16  R8G8B8A8_UNORM\n"
      "  color       20  R8G8B8A8_UNORM\n"
      "vertexes: 4\n"
      "triangles: 2\n"
      "quads: 0\n"
      "index size: 16\n"
      "meshlets: 0\n";
  EXPECT_EQ(run.out, expect);
}

TEST(MeshTool, PackedLayoutNamesTheCompression) {
  mshr::Body s;
  s.version = 13;
  // Five components but four sizes below: the binormal shares the tangent's 4 bytes, so both are
  // reported at offset 12. Position takes 0..7, normal 8..11, tangent 12..15 and uv0 16..19, which
  // makes 20 bytes for the one vertex.
  s.flags = 0x1 | 0x2 | 0x4 | 0x8 | 0x20;
  s.compress = 0x01 | 0x02 | 0x04 | 0x10;
  s.vtxSize = 8 + 4 + 4 + 4;
  s.vtxNum = 1;
  s.vertexes.assign(20, 0);
  s.indexes = {0, 0, 0};
  std::string out, error;
  // MeshInfo is called directly, without starting the tool, so a failure can print its error text.
  ASSERT_TRUE(ovmesh::MeshInfo(mshr::WithMagic(mshr::Build(s)), out, error)) << error;
  EXPECT_NE(out.find("compression: 0x17 (pos_half normal tangent uv_unorm16)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  tangent     12  R8G8B8A8_SNORM\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  binormal    12  R8G8B8A8_SNORM (with the tangent)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  uv0         16  R16G16_UNORM\n"), std::string::npos) << out;
}

TEST(MeshTool, BadFilesEndWithOneLine) {
  mshr::Body s = mshr::Fixture().body(13, 0, false);
  std::vector<uint8_t> good = mshr::WithMagic(mshr::Build(s));
  std::vector<uint8_t> truncated(good.begin(), good.end() - 5);
  std::vector<uint8_t> v14 = good;
  // The version byte follows the four letters of the magic; 14 is one above the version the
  // fixture was built with.
  v14[4] = 14;
  const std::vector<uint8_t> other = {'M', 'S', 'H', 'B', 5};
  // The four inputs stop at different points: data cut short at the end, an unknown version,
  // another magic, and a file shorter than the magic itself.
  for (const auto& bytes : {truncated, v14, other, std::vector<uint8_t>{'M', 'S'}}) {
    ToolRun run = Tool(bytes);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty());
    ASSERT_FALSE(run.err.empty());
    // The first newline must also be the last character, which allows exactly one line. On the
    // next check, rfind from position 0 tests for a prefix.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(run.err.rfind("ov_mesh: ", 0), 0u) << run.err;
  }
}

// --- ov_mesh meshlets ---

namespace {

int RunTool(const std::string& args, std::string& err) {
  const std::string err_path = "/tmp/ov_mesh_meshlets_err";
  const int status = std::system((std::string(OV_MESH_TOOL) + " " + args + " >/dev/null 2>'" + err_path + "'").c_str());
  // Callers pass the same string again, so text from an earlier run must not remain.
  err.clear();
  FILE* e = std::fopen(err_path.c_str(), "rb");
  char buf[4096];
  size_t n;
  while (e && (n = std::fread(buf, 1, sizeof buf, e)) > 0) err.append(buf, n);
  if (e) std::fclose(e);
  unlink(err_path.c_str());
  return WEXITSTATUS(status);
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers have
// to check the contents.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  char buf[65536];
  size_t n;
  while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  if (f) std::fclose(f);
  return bytes;
}

}  // namespace

TEST(MeshTool, MeshletsFromModelsAndMeshFiles) {
  char dir[] = "/tmp/ov_mesh_meshletsXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string models = OV_ASSIMP_MODELS, first = std::string(dir) + "/first.mshr";
  // The last input is the first output, read back as a mesh file.
  // Spider_ascii.stl and the engine hold meshlets with zero-area triangles
  // whose corners lie beyond meshoptimizer's sphere.
  const std::string inputs[] = {models + "/PLY/Wuson.ply",
                                models + "/OBJ/spider.obj",
                                models + "/STL/Spider_binary.stl",
                                models + "/STL/Spider_ascii.stl",
                                models + "/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
                                first};
  const int last = int(std::size(inputs)) - 1;
  for (int i = 0; i <= last; i++) {
    // The first output keeps its own name because the last round reads it as input and compares
    // against it; the rounds between overwrite out.mshr.
    const std::string out = i ? std::string(dir) + "/out.mshr" : first;
    std::string err;
    ASSERT_EQ(RunTool("meshlets '" + inputs[i] + "' '" + out + "'", err), 0) << inputs[i] << ": " << err;
    const std::vector<uint8_t> bytes = ReadFile(out);
    OV::File f(bytes.data(), int(bytes.size()));
    OV::MeshRender r;
    ASSERT_TRUE(r.load(f)) << inputs[i];
    EXPECT_GT(r.meshlets.elms(), 1) << inputs[i] << ": the payload passed the checks on load";
    EXPECT_TRUE(r.valid) << inputs[i];
    // The sum matches r.tris when the meshlets hold the mesh's triangles once; further levels of
    // detail would push it above.
    int64_t covered = 0;
    for (const OV::Meshlet& m : r.meshlets) {
      EXPECT_LE(m.vertexCount, 64);
      EXPECT_LE(m.triangleCount, 124);
      covered += m.triangleCount;
    }
    EXPECT_EQ(covered, r.tris) << inputs[i] << ": one level";
    if (i == last) {
      // Meshlets built from a mesh file that already has them must come out byte for byte as
      // before, so the builder has to be deterministic and must not reorder a finished mesh again.
      EXPECT_EQ(bytes, ReadFile(first)) << "rebuilt the same";
    }
  }
  std::string err;
  // Status 1 stands for an input that fails, with one line on standard error; status 2 stands for
  // a wrong command line.
  EXPECT_EQ(RunTool(std::string("meshlets '") + dir + "/missing.obj' '" + dir + "/x.mshr'", err), 1);
  EXPECT_EQ(err.find("ov_mesh: "), 0u);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(RunTool("meshlets onlyone", err), 2) << "usage";
  unlink(first.c_str());
  unlink((std::string(dir) + "/out.mshr").c_str());
  rmdir(dir);
}

TEST(MeshTool, TheEngineLogGoesToStandardErrorNotTheWorkingFolder) {
  // An input whose stored payload the engine rejects, logging it, in a
  // working folder of its own.
  OV::MeshBase ball;
  ball.createIcoBall(OV::Ball(1, OV::VecZero), 0, 4);
  OV::MeshRender r;
  ASSERT_TRUE(r.create(ball));
  ASSERT_TRUE(ovmesh::BuildMeshlets(r));
  // Moving one sphere centre by 1, the radius of the whole ball, makes the stored bounds disagree
  // with their triangles. The edit comes before the save so that the file carries it.
  r.meshlets[0].center[0] += 1;
  r.meshletsChanged();
  OV::File f;
  f.openWriteMemBlocks(1 << 16);
  ASSERT_TRUE(r.save(f));
  std::vector<uint8_t> bytes(size_t(f.size()));
  // Back to the start, so that the read below covers the file from its first byte.
  f.pos(0);
  f.get(bytes.data(), int(bytes.size()));
  char dir[] = "/tmp/ov_mesh_logXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string in = std::string(dir) + "/in.mshr", out = std::string(dir) + "/out.mshr";
  FILE* o = std::fopen(in.c_str(), "wb");
  ASSERT_NE(o, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), o);
  std::fclose(o);

  const std::string err_path = std::string(dir) + "/err";
  // The cd makes the test folder the working folder, where a log opened by relative name would
  // appear. The mesh names are relative to it, and OV_MESH_TOOL must still resolve after the cd.
  const int status = std::system(("cd '" + std::string(dir) + "' && " + OV_MESH_TOOL + " meshlets in.mshr out.mshr >/dev/null 2>'" +
                                  err_path + "'")
                                     .c_str());
  // A rejected payload is logged but does not fail the run.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::vector<uint8_t> err = ReadFile(err_path);
  const std::string text(err.begin(), err.end());
  EXPECT_NE(text.find("ov_mesh: log: MeshRender: rejected malformed meshlet payload"), std::string::npos) << text;
  EXPECT_NE(access((std::string(dir) + "/log.txt").c_str(), F_OK), 0) << "a log file in the working folder";
  // log.txt is in the list so that the folder can be removed even when the check above has failed.
  for (const char* name : {"in.mshr", "out.mshr", "err", "log.txt"}) unlink((std::string(dir) + "/" + name).c_str());
  rmdir(dir);
}
