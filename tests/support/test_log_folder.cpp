// Linked into the test programs whose fixtures work inside the build's shader
// data folder: the engine's log file of the program goes to a temporary folder
// of its own, never into the folder a fixture works in (the engine archive is
// made from the build's data). Its place is OV_TEST_LOG_FILE for the tests.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/base/str.h"
#include "engine/file/log.h"

namespace {

struct TestLogFolder {
  TestLogFolder() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ov-test-log-" + std::to_string(getpid()));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    OV::SetLogFile(OV::Str((dir / "log.txt").string().c_str()));
  }
};

const TestLogFolder folder;

}  // namespace
