/*
 * Checks the launcher's patch mode from its arguments to its exit status. Two table tests feed the
 * argument parser and the progress printer directly. The PatchCliRun tests make a release in a
 * temporary origin folder, call runPatchCli on it by path or through a test server, and compare
 * the status, the captured log and the installed files. The last one runs the built launcher
 * through the shell, to see its real output streams and exit status.
 */
#include "launcher/core/patch_cli.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <optional>

#include "engine/base/env.h"
#include "launcher/core/launcher_services.h"
#include "launcher/install/install_state.h"
#include "tests/support/log_capture.h"
#include "tests/launcher/install/patch_peers.h"
#include "tests/launcher/core/release_fixture.h"

namespace ivn {
namespace {

using testing::Release;

using ovtest::LogCapture;

TEST(PatchCliArguments, RepairAnywhereAndDoubleHyphenOptionsDropped) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> positional;
    bool repair;
  };
  // Arguments with two hyphens are taken out wherever they stand, and --repair also sets the flag;
  // the rest keep their order. The parser does not judge the number of arguments, so the surplus
  // "extra" stays in the list.
  const Case cases[] = {
      {{"patch", "o", "d"}, {"patch", "o", "d"}, false},
      {{"--repair", "patch", "o", "d"}, {"patch", "o", "d"}, true},
      {{"patch", "o", "d", "--repair"}, {"patch", "o", "d"}, true},
      {{"--headless", "patch", "--logfile=x", "o", "d"}, {"patch", "o", "d"}, false},
      {{"patch", "-v", "o"}, {"patch", "-v", "o"}, false},  // one hyphen counts
      {{"patch", "o", "d", "extra"}, {"patch", "o", "d", "extra"}, false},
  };
  for (const Case& c : cases) {
    PatchCliArguments a = parsePatchCliArguments(c.args);
    EXPECT_EQ(a.positional, c.positional);
    EXPECT_EQ(a.repair, c.repair);
  }
}

TEST(PatchCliProgress, PrintsEachNewFileOnceAndTheOutcome) {
  LogCapture log;
  auto report = [](const char* state, const char* file, int fetched, int total, const char* key = "") {
    PatchStatus s;
    s.state = state;
    s.currentFile = file;
    s.filesFetched = fetched;
    s.filesToFetch = total;
    s.errorKey = key;
    return s;
  };
  // Handed to each call, so that the printer can tell a new file from one it has already printed.
  std::string last;
  // Nine reports give six lines. The download report without a file name, the repeated "a" and the
  // "installing" report print nothing.
  const PatchStatus reports[] = {
      report("checking", "", 0, 0),        report("downloading", "", 0, 3),   report("downloading", "a", 1, 3),
      report("downloading", "a", 1, 3),    report("downloading", "b", 2, 3),  report("installing", "b", 2, 3),
      report("downloading", "c", 3, 3),    report("done", "c", 3, 3),         report("error", "", 0, 0, "launcher.patch.corrupt"),
  };
  for (const PatchStatus& s : reports) logPatchCliProgress(s, last);
  EXPECT_EQ(log.taken(), (std::vector<std::string>{"[patcher] checking...", "  [1/3] a", "  [2/3] b", "  [3/3] c",
                                                   "[patcher] up to date (3 files fetched).",
                                                   "[patcher] ERROR: launcher.patch.corrupt"}));
}

class PatchCliRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running, so the tests below may count on a usable
    // release key. The folders are made only after it.
    if (testing::releaseKey().publicPem.empty()) GTEST_SKIP() << "the release tool is not built, or test hooks are off";
    origin = testing::makeTempDir("cli-origin");
    install = testing::makeTempDir("cli-install");
    // A null value unsets the variable, so a tier set in the caller's environment cannot steer
    // these tests. The optional lets this happen after the skip, and the old value comes back when
    // the fixture is destroyed.
    noTier.emplace("IVN_PATCH_TIER", nullptr);
  }
  void TearDown() override {
    std::error_code ec;
    // TearDown also runs after a skipped SetUp, when both names are still empty. The error_code
    // overload keeps a failed removal from throwing.
    if (!origin.empty()) testing::fs::remove_all(origin, ec);
    if (!install.empty()) testing::fs::remove_all(install, ec);
  }
  std::string origin, install;
  std::optional<OV::ScopedEnv> noTier;
};

TEST_F(PatchCliRun, UsageIsAnError) {
  LogCapture log;
  EXPECT_EQ(runPatchCli({"patch", origin}), kPatchCliUsage);
  EXPECT_TRUE(log.has("launcher: patch needs an origin and an install folder"));
  EXPECT_TRUE(log.has("usage: launcher patch <originBase> <installDir> [--repair]"));
}

TEST_F(PatchCliRun, InstallsFromALocalOriginAndSaysSo) {
  Release r;
  r.files = {{"Bin/a.txt", "alpha"}, {"Bin/b.txt", std::string(5000, 'b')}, {"Docs/c.txt", "gamma"}};
  ASSERT_TRUE(testing::makeOrigin(r, origin));
  LogCapture log;
  // No trailing slash on the origin: the mode adds it.
  EXPECT_EQ(runPatchCli({"patch", origin, install}), kPatchCliOk);
  EXPECT_TRUE(log.has("PATCH OK"));
  int numbered = 0;
  // Counts the lines that start with "  [" and hold "/3] ", which is one for each of the three
  // files. The rfind from position 0 is a test for a prefix.
  for (const std::string& l : log.taken()) numbered += l.rfind("  [", 0) == 0 && l.find("/3] ") != std::string::npos;
  EXPECT_EQ(numbered, 3);
  // The files may be fetched in any order, so whichever comes last carries the number 3.
  EXPECT_TRUE(log.has("  [3/3] Bin/a.txt") || log.has("  [3/3] Bin/b.txt") || log.has("  [3/3] Docs/c.txt"));
  EXPECT_EQ(testing::readFile(install + "/Bin/b.txt"), std::string(5000, 'b'));
  EXPECT_EQ(testing::readFile(install + "/Docs/c.txt"), "gamma");

  // A second pass, as a repair, finds nothing to do and still succeeds.
  EXPECT_EQ(runPatchCli({"--repair", "patch", origin + "/", install}), kPatchCliOk);
}

TEST_F(PatchCliRun, InstallsFromAnHttpsOrigin) {
  Release r;
  r.files = {{"Bin/a.txt", std::string(70000, 'a')}, {"Bin/b.txt", "bee"}};
  ASSERT_TRUE(testing::makeOrigin(r, origin));
  ivntest::NginxOrigin server(origin);
  LogCapture log;
  EXPECT_EQ(runPatchCli({"patch", server.origin(), install}), kPatchCliOk);
  EXPECT_TRUE(log.has("PATCH OK"));
  EXPECT_EQ(testing::readFile(install + "/Bin/a.txt"), std::string(70000, 'a'));
}

TEST_F(PatchCliRun, FailureEndsWithTheStatusKeyAndANonZeroStatus) {
  // The pass blocks the frame: the hang watch must be off for it.
  struct Watch : CrashReporting {
    void suspendHangWatch() override { ++suspended; }
    int suspended = 0;
  } watch;
  Services services;
  services.crash = &watch;
  setServices(services);
  LogCapture log;
  EXPECT_EQ(runPatchCli({"patch", origin + "/missing", install}), kPatchCliFailed);
  // The services hold a pointer to the local watch, so they are replaced before it goes out of
  // scope, and before the checks.
  setServices(Services());
  EXPECT_EQ(watch.suspended, 1);
  EXPECT_TRUE(log.has("[patcher] ERROR: launcher.patch.unreachable"));
  EXPECT_TRUE(log.has("PATCH FAILED"));
}

TEST_F(PatchCliRun, AsksForTheHighTierWhenNoneIsStored) {
  Release r;
  r.files = {{"Bin/common.txt", "c"}, {"Bin/tex-high/t.txt", "high"}, {"Bin/tex-low/t.txt", "low"}};
  // Ties each path prefix to a named component. A pass then installs the files of the chosen tier
  // and leaves out the other's, while Bin/common.txt belongs to neither.
  r.extraArgs = {"--component", "Bin/tex-high/=tex-high", "--component", "Bin/tex-low/=tex-low"};
  ASSERT_TRUE(testing::makeOrigin(r, origin));
  ASSERT_EQ(runPatchCli({"patch", origin, install}), kPatchCliOk);
  EXPECT_EQ(testing::readFile(install + "/Bin/tex-high/t.txt"), "high");
  EXPECT_FALSE(testing::fs::exists(install + "/Bin/tex-low/t.txt"));
  EXPECT_EQ(readInstallOptions(install).tier, "high");

  {
    // The variable outranks the stored "high": the low files are fetched, and "low" is stored in
    // its place. Whether the high files remain is not checked.
    OV::ScopedEnv low("IVN_PATCH_TIER", "low");
    EXPECT_EQ(runPatchCli({"patch", origin, install}), kPatchCliOk);
  }
  EXPECT_EQ(testing::readFile(install + "/Bin/tex-low/t.txt"), "low");
  EXPECT_EQ(readInstallOptions(install).tier, "low");
}

// The launcher program itself, started from a folder of the caller's with
// relative paths and no engine-archive variable: the paths mean that folder
// (the program enters its own at start-up), it finds the engine archive the
// build put beside it, it says on the terminal what it does (failures on
// standard error), and its exit status is the pass's outcome.
TEST_F(PatchCliRun, ProgramTakesPathsFromWhereItStartedAndSaysWhatItDoes) {
  Release r;
  r.files = {{"Bin/a.txt", "a"}, {"Bin/b.txt", "bee"}};
  const std::string work = testing::makeTempDir("cli-program");
  ASSERT_TRUE(testing::makeOrigin(r, work + "/origin"));
  struct Run {
    int status = -1;
    std::string out, err;
  };
  auto run = [&](const std::string& from) {
    // The cd happens in the shell that std::system starts, so the test's own folder does not
    // change. The origin goes in unquoted and must be a plain word. Each run overwrites out.txt
    // and err.txt, which is why they are read back before returning.
    const std::string cmd = "cd " + testing::shellQuote(work) + " && env -u IVN_ENGINE_PAK -u IVN_INSTALL_DIR " +
                            "IVN_PATCH_PUBKEY_FILE=" + testing::shellQuote(testing::releaseKey().publicPem) + " " +
                            "SDL_VIDEODRIVER=dummy " + testing::shellQuote(IVN_LAUNCHER_BINARY) + " patch " + from +
                            " inst --headless --logfile=patch-log.txt >out.txt 2>err.txt";
    Run result;
    const int status = std::system(cmd.c_str());
    // A program ended by a signal has no exit status; it gives -1, as if it had not run.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = testing::readFile(work + "/out.txt");
    result.err = testing::readFile(work + "/err.txt");
    return result;
  };

  const Run failed = run("missing");
  EXPECT_EQ(failed.status, kPatchCliFailed) << failed.err;
  // Compared as a whole, so a stray line on standard error fails the test. Progress belongs on
  // standard output.
  EXPECT_EQ(failed.err, "[patcher] ERROR: launcher.patch.unreachable\nPATCH FAILED\n");
  EXPECT_NE(failed.out.find("[patcher] checking...\n"), std::string::npos) << failed.out;

  const Run ok = run("origin");
  EXPECT_EQ(ok.status, kPatchCliOk) << ok.err;
  EXPECT_EQ(ok.err, "");
  // Each search starts where the last line was found, so the lines must appear in this order.
  // After a miss the loop stops, because a search from npos could only miss again.
  size_t at = 0;
  for (const char* line : {"[patcher] checking...\n", "  [1/2] ", "  [2/2] ", "[patcher] up to date (2 files fetched).\n",
                           "PATCH OK\n"}) {
    at = ok.out.find(line, at);
    EXPECT_NE(at, std::string::npos) << line << " in order in:\n" << ok.out;
    if (at == std::string::npos) break;
  }
  EXPECT_EQ(testing::readFile(work + "/inst/Bin/b.txt"), "bee");
  const std::string log = testing::readFile(work + "/patch-log.txt");
  EXPECT_NE(log.find(") PATCH OK"), std::string::npos) << "the log keeps the stamped lines";
  std::error_code ec;
  testing::fs::remove_all(work, ec);
}

}  // namespace
}  // namespace ivn
