// ov_phys's commands: a saved material prints back clamped with its modes, a
// ray at a box reports its hit, the allocations come back to zero, and a
// mesh cooked into a body prints back with its part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/mesh_base.h"
#include "tools/phys/phys_tool.h"

namespace {

std::string Path(const char* name) { return testing::TempDir() + name; }

struct Result {
  int status;
  std::string out, error;
};

// Output and error text go to strings instead of the console, so the tests can compare them
// directly.
Result Tool(std::vector<std::string> args) {
  Result r;
  r.status = ovphys::Run(args, r.out, r.error);
  return r;
}

}  // namespace

TEST(PhysTool, SaveThenInfo) {
  const std::string file = Path("tool.phmt");
  // After the file come bounciness, static and dynamic friction, density, damping, angular damping
  // and the two modes. Bounciness 1.5 prints back as 1 and dynamic friction -1 as 0.
  ASSERT_EQ(Tool({"save", file, "1.5", "0.5", "-1", "2", "0.25", "0.125", "3", "1"}).status, 0);
  const Result info = Tool({"info", file});
  ASSERT_EQ(info.status, 0) << info.error;
  EXPECT_EQ(info.out,
            "bounciness 1.00000\nfriction static 0.50000 dynamic 0.00000\ndensity 2.00000\n"
            "damping 0.25000 angular 0.12500\ncombine bounciness max friction multiply\n");
}

TEST(PhysTool, RayAndAllocations) {
  // The numbers are the box's centre, its half size, the ray's start and its move. From y = 5 down
  // to the top at y = 1 is 4 of the 10 units, hence the fraction 0.4.
  const Result ray = Tool({"ray", "0", "0", "0", "1", "1", "1", "0", "5", "0", "0", "-10", "0"});
  ASSERT_EQ(ray.status, 0) << ray.error;
  EXPECT_EQ(ray.out,
            "hit frac 0.40000 dist 4.00000 pos 0.00000 1.00000 0.00000 nrm 0.00000 1.00000 0.00000\n"
            "allocations after delete 0\n");
  // Starting at x = 5 the ray passes beside the box, which ends at x = 1.
  EXPECT_EQ(Tool({"ray", "0", "0", "0", "1", "1", "1", "5", "5", "0", "0", "-10", "0"}).out,
            "miss\nallocations after delete 0\n");
  const Result a = Tool({"allocations"});
  // The running count is not pinned to a number; the test fixes the text before it and the zero
  // after delete.
  EXPECT_EQ(a.out.rfind("allocations running ", 0), 0u) << a.out;
  EXPECT_NE(a.out.find(" after delete 0\n"), std::string::npos) << a.out;
}

TEST(PhysTool, BadUse) {
  // Status 2 means the arguments were not understood, status 1 that they were but the command
  // failed, as with a missing file or a negative box size.
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2},
      {{"save"}, 2},
      {{"save", Path("x.phmt"), "a", "0", "0", "0", "0", "0", "0", "0"}, 2},
      {{"info", Path("missing.phmt")}, 1},
      {{"ray", "1"}, 2},
      {{"ray", "0", "0", "0", "-1", "1", "1", "0", "5", "0", "0", "-10", "0"}, 1},
  };
  for (const Case& c : cases) {
    const Result r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_FALSE(r.error.empty());
  }
}

TEST(PhysTool, CookThenBody) {
  OV::MeshBase cube;
  // The corners -1 and 2 are not symmetric about the origin, so a cook that centred the box or
  // mixed up its corners would print different bounds.
  cube.createBoxCorners(OV::Box(OV::Vec(-1), OV::Vec(2)));
  const std::string mesh = Path("tool_cube.mshb");
  {
    // The inner scope destroys the file object before the tool opens the same path.
    OV::File f;
    ASSERT_TRUE(f.openWrite(OV::Str(mesh.c_str())));
    ASSERT_TRUE(cube.save(f));
  }
  for (const char* kind : {"hull", "mesh"}) {
    SCOPED_TRACE(kind);
    const std::string body = Path("tool_cube.phys");
    const Result cook = Tool({"cook", kind, mesh, body});
    ASSERT_EQ(cook.status, 0) << cook.error;
    const Result info = Tool({"body", body});
    ASSERT_EQ(info.status, 0) << info.error;
    EXPECT_NE(info.out.find("parts 1 box -1.00000 -1.00000 -1.00000 .. 2.00000 2.00000 2.00000"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find(std::string(kind) == "hull" ? " convex " : " mesh "), std::string::npos) << info.out;
    // The box has 8 corners, and both kinds of cook must keep exactly those.
    EXPECT_NE(info.out.find("base 8"), std::string::npos) << info.out;
  }
  // A mesh file is not a body, so this fails while running; the unknown kind below is already
  // refused as an argument.
  EXPECT_EQ(Tool({"body", mesh}).status, 1);
  EXPECT_EQ(Tool({"cook", "cone", mesh, "x"}).status, 2);
}
