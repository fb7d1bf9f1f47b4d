// `ov_mesh info`: the report of an "MSHR" file, and one line and status 1 for
// a file it cannot read.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/mshr_builder.h"
#include "tools/mesh/mesh_info.h"

namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

// The tool on a file holding bytes; stderr goes to a file beside it.
ToolRun Tool(const std::vector<uint8_t>& bytes) {
  char dir[] = "/tmp/ov_mesh_toolXXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/m.mshr", err_path = std::string(dir) + "/err";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const std::string command = std::string(OV_MESH_TOOL) + " info '" + path + "' 2>'" + err_path + "'";
  ToolRun run;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
  run.status = WEXITSTATUS(pclose(p));
  FILE* e = std::fopen(err_path.c_str(), "rb");
  while (e && (n = std::fread(buf, 1, sizeof buf, e)) > 0) run.err.append(buf, n);
  if (e) std::fclose(e);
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
  s.flags = 0x1 | 0x2 | 0x4 | 0x8 | 0x20;
  s.compress = 0x01 | 0x02 | 0x04 | 0x10;
  s.vtxSize = 8 + 4 + 4 + 4;
  s.vtxNum = 1;
  s.vertexes.assign(20, 0);
  s.indexes = {0, 0, 0};
  std::string out, error;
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
  v14[4] = 14;
  const std::vector<uint8_t> other = {'M', 'S', 'H', 'B', 5};
  for (const auto& bytes : {truncated, v14, other, std::vector<uint8_t>{'M', 'S'}}) {
    ToolRun run = Tool(bytes);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty());
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(run.err.rfind("ov_mesh: ", 0), 0u) << run.err;
  }
}
