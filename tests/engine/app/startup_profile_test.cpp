// The start-up frame profile: the summary arithmetic on chosen samples, and
// the document the host program writes (byte layout, jq's reading of it).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/app/startup_profile.h"
#include "host_process.h"

using namespace OV;

namespace {

// Checks the profile document in two ways. The first tests fill a StartupFrameProfileState by
// hand, mostly through Samples, and compare the text exactly, which pins field order and the nine
// decimals. The later ones start the host as a process of its own with settings in its
// environment, then look at its log and at the file it wrote, using Read for the bytes and Jq for
// the values. ProfileFolder hands them a path that does not exist yet and clears it away
// afterwards. The Jq checks need the jq program on the machine.
void Samples(StartupFrameProfileState& s, std::initializer_list<double> ms) {
  s.suite = "unspecified";
  s.workload = "unspecified";
  s.mode = "unspecified";
  s.run = "0";
  uint32_t frame = 1;
  for (double v : ms) s.samples.add(StartupFrameSample{frame++, v});
  s.requested = s.samples.elms();
}

std::string Summary(std::initializer_list<double> ms) {
  StartupFrameProfileState s;
  Samples(s, ms);
  // The std::string keeps its own copy, since the returned document is a temporary that ends with
  // this statement.
  std::string text = StartupFrameProfileDocument(s, true).text();
  // The cut runs to the end of the document, so expected texts end in two braces: the summary's
  // and the document's own.
  return text.substr(text.find("\"summary\":"));
}

std::string Summary(const StartupFrameProfileState& s) {
  Str8 doc = StartupFrameProfileDocument(s, true);
  std::string text = doc.text();
  return text.substr(text.find("\"summary\":"));
}

TEST(StartupProfile, SummaryOfTheSortedSamples) {
  // No samples must give zeros throughout, with no division by an empty count or a zero time.
  EXPECT_EQ(Summary({}),
            "\"summary\":{\"median_ms\":0.000000000,\"p95_ms\":0.000000000,\"p99_ms\":0.000000000,\"max_ms\":0.000000000,"
            "\"one_percent_low_fps\":0.000000000}}");
  // With one sample every statistic is that sample, and the frame rate is 1000 / 4 = 250.
  EXPECT_EQ(Summary({4}),
            "\"summary\":{\"median_ms\":4.000000000,\"p95_ms\":4.000000000,\"p99_ms\":4.000000000,\"max_ms\":4.000000000,"
            "\"one_percent_low_fps\":250.000000000}}");
  // Unsorted input; even count: the middle two averaged.
  EXPECT_EQ(Summary({8, 2, 4, 6}),
            "\"summary\":{\"median_ms\":5.000000000,\"p95_ms\":8.000000000,\"p99_ms\":8.000000000,\"max_ms\":8.000000000,"
            "\"one_percent_low_fps\":125.000000000}}");

  // 200 samples 1..200: k95 = 190, k99 = 198, the two largest give the 1% low.
  StartupFrameProfileState s;
  // Only sets the identity texts. The requested count stays 0, which does not show because Summary
  // drops everything ahead of the summary.
  Samples(s, {});
  for (int i = 200; i >= 1; --i) s.samples.add(StartupFrameSample{uint32_t(i), double(i)});
  // The median is (100 + 101) / 2. The two slowest frames average (199 + 200) / 2 = 199.5 ms, and
  // 1000 / 199.5 equals 2000 / 399.
  EXPECT_EQ(Summary(s), "\"summary\":{\"median_ms\":100.500000000,\"p95_ms\":190.000000000,\"p99_ms\":198.000000000,"
                        "\"max_ms\":200.000000000,"
                        "\"one_percent_low_fps\":" + std::string(Str8(RealToStr(2000.0 / 399, 9, 0)).text()) + "}}");
}

TEST(StartupProfile, IdentityTextsAreEscaped) {
  StartupFrameProfileState s;
  Samples(s, {1});
  s.suite = "a\"b\\c\x01\n\t";
  s.run = "caf\xC3\xA9";
  std::string doc = StartupFrameProfileDocument(s, false).text();
  const std::string head =
      "{\"schema\":\"orvane.startup_frame_profile/1\",\"complete\":false,\"identity\":{\"suite\":"
      "\"a\\\"b\\\\c\\u0001\\n\\t\",\"workload\":\"unspecified\",\"mode\":\"unspecified\",\"run\":\"caf\xC3\xA9\"}";
  EXPECT_EQ(doc.substr(0, head.size()), head) << "UTF-8 bytes pass through unchanged";
  EXPECT_NE(doc.find("},\"requested\":1,\"captured\":1,\"frames\":[{\"app_frame\":1,\"cpu_ms\":1.000000000}],"), std::string::npos)
      << doc;
}

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string,
// so the comparison fails instead of the helper.
std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Filter and path are put between single quotes for the shell, so neither may contain one. With -r
// strings come out unquoted, and 2>&1 puts jq's own errors into the result, where a failed
// comparison shows them.
std::string Jq(const std::string& filter, const std::string& path) {
  std::string cmd = "jq -r '" + filter + "' '" + path + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The process id and test name keep runs side by side apart. It must be created inside a running
// test, because current_test_info() is null outside one.
struct ProfileFolder {
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("ov-startup-profile-" + std::to_string(getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Removes leftovers of an earlier process with the same id; the folder itself is not created.
  ProfileFolder() { std::filesystem::remove_all(root); }
  ~ProfileFolder() { std::filesystem::remove_all(root); }
  // Two levels that do not exist, so a successful write also shows that the missing parent folders
  // get created.
  std::string file() const { return (root / "deep" / "er" / "profile.json").string(); }
};

TEST(StartupProfile, HostWritesTheDocumentOnceEnoughFramesWereTaken) {
  ProfileFolder dir;
  HostRun r = RunHost({"OV_HOST_HARNESS=1", "OV_HOST_FRAMES=6", "OV_STARTUP_FRAME_PROFILE=" + dir.file(),
                       "OV_STARTUP_FRAME_PROFILE_FRAMES=3", "OV_STARTUP_FRAME_PROFILE_SUITE=s\"1",
                       "OV_STARTUP_FRAME_PROFILE_RUN=7"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("log: [StartupFrame/Profile] wrote 3/3 whole-frame CPU samples to " + dir.file() + " (complete)"))
      << r.out;
  EXPECT_LT(r.out.find("log: [StartupFrame/Profile] wrote"), r.at("Update 4")) << "written as soon as the third frame ends";
  // rfind with position 0 is a "starts with" test. It stops before the first cpu_ms, a measured
  // time that differs from run to run.
  std::string doc = Read(dir.file());
  EXPECT_EQ(doc.rfind("{\"schema\":\"orvane.startup_frame_profile/1\",\"complete\":true,\"identity\":{\"suite\":\"s\\\"1\","
                      "\"workload\":\"unspecified\",\"mode\":\"unspecified\",\"run\":\"7\"},\"requested\":3,\"captured\":3,"
                      "\"frames\":[{\"app_frame\":1,",
                      0),
            0u)
      << doc;
  EXPECT_EQ(Jq(".frames | map(.app_frame) | join(\",\")", dir.file()), "1,2,3");
  EXPECT_EQ(Jq("(.frames | map(.cpu_ms) | max) == .summary.max_ms", dir.file()), "true");
  // Measured times cannot be compared with constants, so the document is checked against itself:
  // of three sorted samples, index 1 is the median.
  EXPECT_EQ(Jq("(.frames | map(.cpu_ms) | sort | .[1]) == .summary.median_ms", dir.file()), "true");
  EXPECT_EQ(Jq(".identity.suite", dir.file()), "s\"1");
  // No file with the @new suffix may stay behind beside the finished document.
  EXPECT_FALSE(std::filesystem::exists(dir.file() + "@new"));
}

TEST(StartupProfile, QuittingEarlyWritesAnIncompleteDocumentAtDelete) {
  ProfileFolder dir;
  HostRun r = RunHost({"OV_HOST_HARNESS=1", "OV_HOST_FRAMES=2", "OV_STARTUP_FRAME_PROFILE=" + dir.file(),
                       "OV_STARTUP_FRAME_PROFILE_FRAMES=10"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("log: [StartupFrame/Profile] wrote 2/10 whole-frame CPU samples to " + dir.file() + " (incomplete)"));
  // jq prints each of the three results on a line of its own.
  EXPECT_EQ(Jq(".complete, .requested, .captured", dir.file()), "false\n10\n2");
}

TEST(StartupProfile, BadFrameCountsLeaveTheProfileOff) {
  for (const char* count : {"0", "10001", "+5", "5 ", "", "x"}) {
    // Created anew for each count: the path is the same every time, and the destructor clears it
    // before the next round.
    ProfileFolder dir;
    HostRun r = RunHost({"OV_HOST_HARNESS=1", "OV_HOST_FRAMES=2", "OV_STARTUP_FRAME_PROFILE=" + dir.file(),
                         std::string("OV_STARTUP_FRAME_PROFILE_FRAMES=") + count});
    // A bad count turns off only the profile; the host still runs its frames and ends normally.
    EXPECT_EQ(r.status, 0) << count;
    EXPECT_TRUE(r.has("log: [StartupFrame/Profile] ERROR: OV_STARTUP_FRAME_PROFILE_FRAMES must be an integer from 1 "
                      "through 10000"))
        << count;
    EXPECT_FALSE(std::filesystem::exists(dir.file())) << count;
  }
  int32_t n = 0;
  // The upper limit itself is accepted; 10001 in the list above is the first value past it.
  EXPECT_TRUE(ParseStartupFrameCount("10000", n));
  EXPECT_EQ(n, 10000);
}

TEST(StartupProfile, AnUnwritablePathIsLoggedAndTheRunGoesOn) {
  // Folders cannot be created under /proc, even by root, so the write fails whoever runs the test.
  HostRun r = RunHost({"OV_HOST_HARNESS=1", "OV_HOST_FRAMES=3", "OV_STARTUP_FRAME_PROFILE=/proc/no/profile.json",
                       "OV_STARTUP_FRAME_PROFILE_FRAMES=1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.has("log: [StartupFrame/Profile] ERROR: failed to write /proc/no/profile.json"));
  // The one sample is complete after the first frame, so reaching the third shows that the failed
  // write did not stop the loop.
  EXPECT_TRUE(r.has("Update 3"));
  // The write is tried again at delete.
  size_t first = r.out.find("ERROR: failed to write");
  EXPECT_NE(r.out.find("ERROR: failed to write", first + 1), std::string::npos) << r.out;
}

}  // namespace
