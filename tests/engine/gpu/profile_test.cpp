#include "engine/gpu/metal_profile.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/base/env.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_drawable.h"
#include "engine/misc/time.h"
#include "captured_log.h"
#include "gpu_fixture.h"

using namespace OV;

namespace {

using ov_test::Capture;
using ov_test::Logged;

class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    Logged.clear();
    LogCallback = &Capture;
    errors_ = MetalValidationErrors.load();
    folder_ = ::testing::TempDir() + "gpu_profile_" + std::to_string(getpid());
    // The fixture never makes these subfolders, so rows can be read back only if the profiler
    // creates the missing path itself.
    path_ = folder_ + "/not/yet/profile.csv";
    // Declared in the same scope as MetalCreate, so both variables are set while the device is
    // created.
    ScopedEnv profile("OV_METAL_PROFILE", path_.c_str()), timer("OV_TEST_GPU_TIMER", "1");
    MetalCreateOptions o;
    o.width = 32;
    o.height = 32;
    o.validation = true;
    MetalCreate(o);
  }
  void TearDown() override {
    MetalShutdown();
    LogCallback = nullptr;
    Time.frame = 0;
    EXPECT_EQ(MetalValidationErrors.load(), errors_);
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  // The number has to be set before the frame begins: it is the value the tests later find in
  // column 0 of the row.
  void Frame(uint32_t n) {
    Time.frame = n;
    MetalProfileFrameBegin();
    MetalBindDrawable(nullptr);
    Vec4 c(0, 0, 0, 1);
    MetalClearColor(MetalDrawableTexture(), &c);
    MetalPresent();
    MetalProfileFrameEnd();
  }
  // A file that can't be opened gives an empty list, so the size assertions fail before a line is
  // indexed.
  std::vector<std::string> Lines() {
    std::ifstream in(path_);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // getline yields no cell after a trailing comma: "a,b," gives two cells, so a row ending in an
  // empty column would miss the count of 37.
  static std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, ',');) cells.push_back(c);
    return cells;
  }
  std::string folder_, path_;
  uint32_t errors_ = 0;
};

}  // namespace

TEST_F(Profile, ThreeFramesWriteTheirRowsWithGpuTimes) {
  EXPECT_NE(Logged.find("Metal GPU timing: calibrated stage-boundary timestamps enabled\n"), std::string::npos);
  for (uint32_t n = 1; n <= 3; n++) Frame(n);
  Time.frame = 4;
  MetalFlush();  // recycles the slots: their GPU times reach the records
  // The rows are read after shutdown. TearDown shuts down once more, so a second call has to be
  // harmless.
  MetalShutdown();
  std::vector<std::string> lines = Lines();
  // One header and three rows.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], MetalProfileHeader);
  EXPECT_EQ(Cells(lines[0]).size(), 37u);
  for (int i = 1; i <= 3; i++) {
    std::vector<std::string> c = Cells(lines[i]);
    ASSERT_EQ(c.size(), 37u) << lines[i];
    EXPECT_EQ(c[0], std::to_string(i));
    EXPECT_EQ(c[1], "1");  // complete
    EXPECT_EQ(c[2], "1");  // submitted
    EXPECT_EQ(c[17], "1");  // commands
    EXPECT_GE(std::stod(c[13]), 0.0);  // gpu_command_ms
    EXPECT_GE(std::stod(c[15]), 0.0);  // gpu_submission_gap_ms never negative
  }
  EXPECT_NE(Logged.find("METAL_PROFILE complete: " + path_), std::string::npos);
}

TEST_F(Profile, EqualOrBackwardTimestampsCountAsZeroIntervals) {
  // The first interval is 0 and the second would be -500. Both commands still count, but neither
  // may change the sum, so it stays exactly 0.
  MetalProfileCommand(5, 1000, 1000);
  MetalProfileCommand(5, 2000, 1500);
  MetalProfileFrame* f = MetalProfileRecord(5);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->commands, 2u);
  EXPECT_EQ(f->gpu_command_ms, 0.0);
  EXPECT_EQ(MetalProfileRecord(0), nullptr);  // frame 0 never has data
  EXPECT_EQ(MetalProfileRecord(10001), nullptr);
}

TEST_F(Profile, PastTheLastRecordStopsRecordingAndKeepsTheFile) {
  Frame(1);
  // The bound is on the frame number, not on how many frames ran: this is just the second one. The
  // numbers skipped in between get no row, which leaves the header and two rows below.
  Frame(10000);  // the last frame that can be recorded
  Frame(10001);
  Frame(10002);
  size_t first = Logged.find("Metal profiling exceeded its 10000-frame bound.");
  EXPECT_NE(first, std::string::npos);
  // Two frames ran past the bound, so a message for each of them would be found by this second
  // search.
  EXPECT_EQ(Logged.find("Metal profiling exceeded", first + 1), std::string::npos);  // once
  Time.frame = 10003;
  MetalShutdown();
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Cells(lines[1])[0], "1");
  EXPECT_EQ(Cells(lines[2])[0], "10000");
}
