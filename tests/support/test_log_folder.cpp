// Linked into every test program: the engine's log file goes to a temporary
// folder of the program's own, never into the folder a test works in (the
// shader data folder the engine archive is made from, the build folder). The
// folder is removed when every test the process ran passed (or it ran none,
// as when the tests are listed); a failing run keeps it, and says where.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/base/str.h"
#include "engine/file/log.h"

namespace {

class TestLogFolder : public ::testing::EmptyTestEventListener {
 public:
  TestLogFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ov-test-log-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;  // the log stays as the engine has it
    dir_ = pattern;
    owner_ = getpid();
    OV::SetLogFile(OV::Str((dir_ / "log.txt").string().c_str()));
  }

  void OnTestProgramStart(const ::testing::UnitTest&) override { started_ = true; }
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    if (unit.Passed()) {
      remove();
    } else if (!dir_.empty()) {
      std::fprintf(stderr, "test log kept: %s\n", (dir_ / "log.txt").c_str());
    }
  }

  // At exit, for a run that listed its tests and ran none.
  void atExit() {
    if (!started_) remove();
  }

 private:
  void remove() {
    if (dir_.empty() || getpid() != owner_) return;  // a forked child leaves it
    OV::SetLogFile(OV::Str());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }

  std::filesystem::path dir_;
  pid_t owner_ = 0;
  bool started_ = false;
};

// gtest owns the listener and never frees it, so it outlives the tests.
TestLogFolder* const folder = [] {
  auto* f = new TestLogFolder;
  ::testing::UnitTest::GetInstance()->listeners().Append(f);
  std::atexit([] { folder->atExit(); });
  return f;
}();

}  // namespace
