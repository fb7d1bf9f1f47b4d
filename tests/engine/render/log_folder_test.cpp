// The GPU fixtures work in the build's shader data folder, which the engine
// archive is made from: what they log lands in the program's own temporary
// folder instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/base/str.h"
#include "engine/file/log.h"

TEST(TestLogFolder, LinesLoggedInTheDataFolderLandInTheProgramsOwnFolder) {
  namespace fs = std::filesystem;
  const fs::path data_log = fs::path(OV_SHADER_DATA_DIR) / "log.txt";
  fs::remove(data_log);
  const fs::path saved = fs::current_path();
  fs::current_path(OV_SHADER_DATA_DIR);
  OV::LogLine("a line logged in the data folder");
  fs::current_path(saved);
  EXPECT_FALSE(fs::exists(data_log));
  const std::string log = OV::Str8(OV::LogName()).text();
  EXPECT_EQ(fs::path(log).parent_path().parent_path(), fs::temp_directory_path()) << log;
  EXPECT_TRUE(fs::exists(log)) << log;
}
