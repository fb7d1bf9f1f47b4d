// How every program answers for its arguments: asked for help, its usage on
// standard output and status 0; given arguments it cannot take, its name, the
// reason and the usage on standard error and status 2, nothing on standard
// output.
#include "engine/base/usage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/child_wait.h"

// POSIX leaves this declaration to the program. It hands the test's own environment on to the
// programs it starts.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The status stays -1 when the program could not be started, which no expected status equals.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program with standard input empty and both outputs kept; one that has
// not ended after a minute is killed (status -1).
Outcome RunProgram(const std::vector<std::string>& argv, const fs::path& folder) {
  // Files rather than pipes: a program that prints a lot cannot block on a full pipe while the
  // test is waiting for it to end.
  const fs::path out = folder / "out", err = folder / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Truncated on each run, since all runs of one test share the folder and these two names.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  // The pointers are borrowed from argv, which outlives the call. The cast is there because
  // posix_spawnp takes its arguments as non-const pointers.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  Outcome run;
  // posix_spawnp returns an error number rather than -1, and pid means something only when that is
  // 0. A name without a slash is looked up in PATH.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
    run.status = ovtest::WaitChildExit(pid, std::chrono::seconds(60));
  posix_spawn_file_actions_destroy(&actions);
  // Read only after the wait, when the program has written all it will.
  run.out = ReadAll(out);
  run.err = ReadAll(err);
  return run;
}

struct Program {
  const char* name;                // as it names itself on standard error
  std::vector<std::string> start;  // the command up to its arguments
  std::vector<std::string> bad;    // arguments it must refuse
};

// Defined above Programs because objects of one file are initialised in order, and the table
// copies both strings.
const std::string Python = "/usr/bin/python3";
const std::string Tools = std::string(OV_SOURCE_DIR) + "/tools/";

// Two tests pick entries by position: ov_gui is 2 and launcher is 14. An entry put in before them
// shifts those indices.
const Program Programs[] = {
    {"ca_store", {CA_STORE_PROGRAM}, {"--bits", "a.pem", "b.cpp"}},
    {"ov_gamedata", {OV_GAMEDATA_PROGRAM}, {"mtrl", "out.mtrl", "nonsense"}},
    {"ov_gui", {OV_GUI_TOOL_PROGRAM}, {"draw", "box", "9999", "1", "2", "3", "4", "out.img"}},
    {"i18n_bundle", {I18N_BUNDLE_PROGRAM}, {"--count", "many", "in", "out"}},
    {"i18n_text", {I18N_TEXT_PROGRAM}, {"--all"}},
    {"ovimg", {OVIMG_PROGRAM}, {"to-ppm", "in.img", "out.ppm", "--mip"}},
    {"ov_mesh", {OV_MESH_TOOL_PROGRAM}, {"meshlets", "in.mshr"}},
    {"ovpak", {OVPAK_PROGRAM}, {"-v", "7", "folder", "out.pak"}},
    {"ov_phys", {OV_PHYS_PROGRAM}, {"ray", "1", "2"}},
    {"ivn-release", {IVN_RELEASE_PROGRAM}, {"build", "game", "origin", "--level"}},
    {"rmldump", {RMLDUMP_PROGRAM}, {"page.rml", "--size", "wide"}},
    {"ov_shaders", {OV_SHADERS_PROGRAM}, {"--glsl", "main.txt", "out"}},
    {"ov_snd", {OV_SND_PROGRAM}, {"--vorbis", "in.wav", "out.snd"}},
    {"ov_world", {OV_WORLD_TOOL_PROGRAM}, {"--walk", "0,0:10,0", "--frames", "0"}},
    {"launcher", {LAUNCHER_PROGRAM}, {"patch", "origin-only"}},
    {"display_face.py", {Python, Tools + "fonts/display_face.py"}, {"pkg", "latin", "400"}},
    {"gen_char_tables.py", {Python, Tools + "unicode/gen_char_tables.py"}, {"--ucd"}},
    {"gen_naming_tables.py", {Python, Tools + "unicode/gen_naming_tables.py"}, {"--data", "x"}},
    {"gen_text_tables.py", {Python, Tools + "unicode/gen_text_tables.py"}, {"extra"}},
    {"install-ucd.sh", {"/bin/sh", Tools + "unicode/install-ucd.sh"}, {"--npm", "build"}},
};

class ProgramUsage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder = fs::temp_directory_path() / ("ov_usage." + std::to_string(getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  // Works on a copy of the start command, so the table stays as it is for the next run.
  Outcome run(const Program& p, const std::vector<std::string>& args) {
    std::vector<std::string> argv = p.start;
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, folder);
  }
  fs::path folder;
};

TEST_F(ProgramUsage, HelpPrintsTheUsageAndSucceeds) {
  for (const Program& p : Programs) {
    for (const char* ask : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(p.name) + " " + ask);
      const Outcome r = run(p, {ask});
      EXPECT_EQ(r.status, 0);
      // rfind with position 0 can match only at the very start, so nothing may be printed before
      // the usage.
      EXPECT_EQ(r.out.rfind("usage: ", 0), 0u) << r.out;
      EXPECT_NE(r.out.find(p.name), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST_F(ProgramUsage, BadArgumentsGiveTheReasonAndTheUsageOnStandardError) {
  for (const Program& p : Programs) {
    std::string joined;
    for (const std::string& a : p.bad) joined += " " + a;
    SCOPED_TRACE(p.name + joined);
    const Outcome r = run(p, p.bad);
    EXPECT_EQ(r.status, OV::UsageStatus);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: "), std::string::npos) << r.err;
    // The colon tells the reason from the usage: a line like "usage: ov_gui draw" holds the name
    // but not "ov_gui: ".
    EXPECT_NE(r.err.find(std::string(p.name) + ": "), std::string::npos) << r.err;
  }
}

TEST_F(ProgramUsage, TheLauncherNamesItsModesAndItsSettingsPage) {
  const Outcome r = run(Programs[14], {"--help"});
  for (const char* said : {"--headless", "launcher patch <originBase> <installDir>", "docs/configuration.md"})
    EXPECT_NE(r.out.find(said), std::string::npos) << said;
  // The page's path as printed is one that exists.
  const size_t end = r.out.rfind("configuration.md") + std::strlen("configuration.md");
  // Searches back from there to the space or bracket before the path. In "(docs/configuration.md)"
  // the bracket is at 0, so start is 1, end is 22 and the path is the 21 characters between.
  const size_t start = r.out.find_last_of(" (", end) + 1;
  EXPECT_TRUE(fs::is_regular_file(r.out.substr(start, end - start))) << r.out;
}

// A folder where a file is read is refused with a reason, not an abort.
TEST_F(ProgramUsage, GuiDumpOfAFolderIsRefused) {
  const Outcome r = run(Programs[2], {"dump", folder.string()});
  // Status 1, not the usage status: the arguments are well formed, and it is the reading that
  // fails.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(folder.string()), std::string::npos) << r.err;
}

TEST(HelpAsked, AnywhereBeforeADoubleHyphen) {
  struct Case {
    std::vector<const char*> argv;
    bool asked;
  } cases[] = {
      {{"p"}, false},
      {{"p", "--help"}, true},
      {{"p", "font", "face.ttf", "out", "-h"}, true},
      {{"p", "--", "--help"}, false},
      {{"p", "--helpful", "-hh", "help"}, false},
  };
  // The vectors hold no closing null pointer, so HelpAsked has to go by the count alone. The cases
  // also pin that only whole words count, "-hh" being no request.
  for (const Case& c : cases) EXPECT_EQ(OV::HelpAsked(int(c.argv.size()), c.argv.data()), c.asked) << c.argv.size();
}

}  // namespace
