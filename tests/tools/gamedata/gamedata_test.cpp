// ov_gamedata: material settings by key, the version-18 file they make, and
// the program's statuses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/file/file.h"
#include "engine/render/material_file.h"
#include "tools/gamedata/mtrl_writer.h"

using namespace OV;

namespace {

// Checks the material writer at two levels. In process, key=value settings go through
// SetMaterialField into a MaterialFileData, which is written to a memory file and read back with
// ReadMaterialFile. The last test then runs the built program as a child process, judging it by
// its exit status and by the file it leaves. In the settings table an empty error text means the
// setting must be accepted, so one column gives both the expected result and the expected message.
TEST(MaterialFields, SettingsByKeyAndTheirErrors) {
  struct Case {
    const char* setting;
    const char* error;  // "" when accepted
  } cases[] = {
      {"color=0.5,0.25,1,0.75", ""},
      {"technique=18", ""},
      {"cull=0", ""},
      {"extra=1,2,3,4,5,6,7,8,9,10", ""},
      {"color_map=Tex/c.img", ""},
      {"color=1,2,3", "color takes 4 number(s)"},
      {"color=1,2,3,4,5", "color takes 4 number(s)"},
      {"glow=x", "glow takes 1 number(s)"},
      {"cull=2", "cull takes 0..1"},
      {"technique=256", "technique takes 0..255"},
      {"shine=1", "unknown key 'shine'"},
      {"glow", "'glow' is not key=value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    MaterialFileData d;
    std::string error;
    EXPECT_EQ(SetMaterialField(d, c.setting, error), !*c.error);
    EXPECT_EQ(error, c.error);
  }
  MaterialFileData d;
  std::string error;
  // The longest accepted map path is 1023 characters; one more is refused.
  EXPECT_FALSE(SetMaterialField(d, "normal_map=" + std::string(1024, 'n'), error));
  EXPECT_TRUE(SetMaterialField(d, "normal_map=" + std::string(1023, 'n'), error));
}

TEST(MaterialFields, WrittenFileReadsBackAsSet) {
  MaterialFileData d;
  std::string error;
  for (const char* s : {"color=0.5,0.25,1,0.75", "technique=9", "lod_detail=1", "rough_mul=-0.5", "uv_scale=2",
                        "extra=1,2,3,4,5,6,7,8,9,10", "emissive_map=e.img", "detail_map=Sub/d.img"})
    ASSERT_TRUE(SetMaterialField(d, s, error)) << error;
  File f;
  f.openWriteMemBlocks(256);
  ASSERT_TRUE(WriteMaterialFile(f, d));
  // Unset maps still take one byte each, and a set map takes one byte more than its text: 5 for
  // e.img, 9 for Sub/d.img. The ten extra floats add 40, for 139 bytes in total.
  EXPECT_EQ(f.size(), 4 + 1 + 3 + 72 + (1 + 0) * 3 + (1 + 5) + (1 + 9) + 40);
  f.pos(0);
  MaterialFileData back;
  ASSERT_TRUE(ReadMaterialFile(f, back));
  EXPECT_EQ(back.color.y, 0.25f);
  EXPECT_EQ(back.technique, 9);
  EXPECT_EQ(back.lodDetail, 1);
  EXPECT_EQ(back.roughMul, -0.5f);
  EXPECT_EQ(back.uvScale, 2);
  EXPECT_EQ(back.extraParams[9], 10);
  EXPECT_STREQ(Str8(back.maps[MAP_DETAIL]).text(), "Sub/d.img");
  EXPECT_STREQ(Str8(back.maps[MAP_EMISSIVE]).text(), "e.img");
  EXPECT_FALSE(back.maps[MAP_COLOR].is());
}

TEST(GamedataProgram, WritesAMaterialAndRefusesBadArguments) {
  char tmpl[] = "/tmp/ov_gamedata_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string out = dir + "/m.mtrl", tool = OV_GAMEDATA_PROGRAM;
  // std::system returns a wait status, so the exit code has to be taken out of it before
  // comparing.
  auto run = [](const std::string& command) { return WEXITSTATUS(std::system((command + " >/dev/null 2>&1").c_str())); };
  EXPECT_EQ(run(tool + " mtrl " + out + " technique=3 color_map=c.img"), 0);
  File f;
  ASSERT_TRUE(f.openReadOS(Str(out.c_str())));
  MaterialFileData d;
  ASSERT_TRUE(ReadMaterialFile(f, d));
  EXPECT_EQ(d.technique, 3);
  EXPECT_EQ(run(tool), 2);
  EXPECT_EQ(run(tool + " mtrl " + out + " shine=1"), 2);
  // The arguments are valid here but the folder does not exist, so the status is 1 rather than the
  // 2 given for bad arguments.
  EXPECT_EQ(run(tool + " mtrl " + dir + "/no/such/m.mtrl"), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
