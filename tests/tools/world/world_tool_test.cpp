// ov_world run as a user would: a short walk twice over one cache folder (the
// second run reads every area from the PCAC files), and options it refuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/world/world_manager.h"
#include "tools/world/world_walk.h"

namespace {

struct ToolRun {
  int status = -1;
  std::string out;
};

ToolRun RunTool(const std::string& args, const std::string& env = "") {
  const std::string command = env + " " + OV_WORLD_PROGRAM + " " + args + " 2>&1";
  ToolRun run;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return run;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
  run.status = WEXITSTATUS(pclose(p));
  return run;
}

std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  return out;
}

// The areas of the "[ProcGen] area x,y ..." lines that say `how`.
std::set<std::string> AreasIn(const std::string& out, const std::string& how) {
  std::set<std::string> areas;
  for (const std::string& line : Lines(out, "[ProcGen] area ")) {
    if (line.find(how) == std::string::npos) continue;
    const size_t at = std::string("[ProcGen] area ").size();
    areas.insert(line.substr(at, line.find(' ', at) - at));
  }
  return areas;
}

struct Summary {
  int full = -1, built = -1, cache_loaded = -1, written = -1, regions = -1, saved = -1, restored = -1;
  int actors_walking = -1, actors_left = -1;
};

// The summary's three lines, read by their printed forms.
Summary Summarise(const std::string& out) {
  Summary s;
  int states[3];
  for (const std::string& line : Lines(out, "areas: "))
    std::sscanf(line.c_str(), "areas: 0:%d 1:%d 2:%d 3:%d; built %d, cache-loaded %d; cache files written %d",
                &states[0], &states[1], &states[2], &s.full, &s.built, &s.cache_loaded, &s.written);
  for (const std::string& line : Lines(out, "path graph: ")) std::sscanf(line.c_str(), "path graph: %d regions", &s.regions);
  for (const std::string& line : Lines(out, "objects: "))
    std::sscanf(line.c_str(), "objects: %d saved, %d restored", &s.saved, &s.restored);
  for (const std::string& line : Lines(out, "physics: "))
    std::sscanf(line.c_str(), "physics: %d actors at the walk's end, %d after leaving the world", &s.actors_walking,
                &s.actors_left);
  return s;
}

class TempFolder {
 public:
  TempFolder() {
    char dir[] = "/tmp/ov_world_toolXXXXXX";
    if (mkdtemp(dir)) path_ = dir;
  }
  ~TempFolder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(WorldTool, ASecondWalkReadsEveryAreaFromTheCache) {
  TempFolder cache;
  ASSERT_FALSE(cache.path().empty());
  const int frames = 30;
  const std::string args = "--seed 7 --res 9 --frames " + std::to_string(frames) +
                           " --walk 0,0:64,0 --view 40 --threads 2 --cache '" + cache.path() + "'";
  const std::string env = "OV_PROCGEN_LOG=1";

  const ToolRun first = RunTool(args, env);
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(int(Lines(first.out, "frame ").size()), frames);
  const Summary a = Summarise(first.out);
  EXPECT_GT(a.built, 0);
  EXPECT_EQ(a.cache_loaded, 0);
  EXPECT_EQ(a.written, a.built) << "every generated area is written once its cell is built";
  EXPECT_GE(int(AreasIn(first.out, " built in ").size()), a.built);
  EXPECT_TRUE(AreasIn(first.out, " cache-loaded in ").empty());
  EXPECT_GT(a.regions, 0) << "full areas get path grids from their heights";
  EXPECT_GT(a.saved, 0) << "markers in areas not yet up are saved into them";
  EXPECT_GT(a.restored, 0);
  // Terrain and scatter actors of the areas up, each removed as its area goes.
  EXPECT_GT(a.actors_walking, a.full) << first.out;
  EXPECT_EQ(a.actors_left, 0) << first.out;

  const ToolRun second = RunTool(args, env);
  ASSERT_EQ(second.status, 0) << second.out;
  const Summary b = Summarise(second.out);
  EXPECT_EQ(b.built, 0);
  EXPECT_EQ(b.cache_loaded, a.built);
  EXPECT_EQ(b.written, 0);
  // Every area the streaming took came from its file. The only areas built
  // again are results the first run made and never took (their areas fell
  // back to loaded-only before their turn), which were never written.
  const std::set<std::string> built1 = AreasIn(first.out, " built in "), built2 = AreasIn(second.out, " built in "),
                              loaded2 = AreasIn(second.out, " cache-loaded in ");
  EXPECT_EQ(int(loaded2.size()), a.built);
  std::set<std::string> never_taken;
  for (const std::string& xy : built1)
    if (!loaded2.count(xy)) never_taken.insert(xy);
  EXPECT_EQ(built2, never_taken);
  EXPECT_EQ(b.regions, a.regions);
  EXPECT_EQ(b.saved, a.saved);
  EXPECT_EQ(b.restored, a.restored);
}

// Nothing streams before the set-up is whole: an update started by a setting
// would hand out jobs that read the cache while it is still being set.
TEST(WorldTool, SetUpStartsNoJobBeforeTheCacheIsSet) {
  TempFolder cache;
  ovworld::WalkOptions o;
  o.resolution = 9;
  o.view_range = 40;
  o.cache = cache.path();
  OV::Game::WorldManager w;
  ovworld::SetUpWalk(w, o);
  EXPECT_TRUE(w.valid);
  EXPECT_TRUE(w.cache.enabled);
  EXPECT_EQ(w.gen_entries.elms(), 0);
  EXPECT_EQ(w.grid.root(), nullptr) << "no area was touched";
  w.update();
  EXPECT_GT(w.gen_entries.elms(), 0);
  w.del();
}

// Paced by the clock, frames do not wait for their jobs; the run still
// settles and sums up. Without a cache nothing is written, and the built and
// cache-loaded counts (the cache's) stay 0.
TEST(WorldTool, APacedWalkSettlesWithoutACache) {
  const ToolRun run = RunTool("--res 9 --frames 12 --walk 0,0:32,32 --view 20 --threads 2 --frame-ms 2");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(int(Lines(run.out, "frame ").size()), 12);
  EXPECT_NE(run.out.find("settled: yes"), std::string::npos);
  const Summary s = Summarise(run.out);
  EXPECT_GT(s.full, 0);
  EXPECT_EQ(s.built, 0);
  EXPECT_EQ(s.cache_loaded, 0);
  EXPECT_EQ(s.written, 0);
}

// A walk whose frames end long before its jobs: settling takes every result
// the jobs leave, so the areas are full at the end, not left as they were.
TEST(WorldTool, JobsThatOutlastTheWalkAreTakenWhenItSettles) {
  const ToolRun run = RunTool("--frames 1 --walk 0,0:16,16 --view 20 --threads 1 --frame-ms 1 --quiet");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("settled: yes"), std::string::npos) << run.out;
  EXPECT_GT(Summarise(run.out).full, 0) << run.out;
}

// A folder under a plain file can be neither made nor written (whoever runs
// the test): the walk says so once and runs as without a cache.
// Every area file under `root`, by its path below it, with its bytes.
std::map<std::string, std::string> FilesUnder(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().parent_path().filename() == "materials") continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().string().substr(root.size())] =
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return files;
}

// The files hold each area as generated with its cell: the worker count
// changes neither which areas are written nor a byte of them, and the path
// grids the walk adds to its full areas stay out.
TEST(WorldTool, TheCacheFilesAreTheSameWhateverTheWorkerCount) {
  TempFolder one, six;
  ASSERT_FALSE(one.path().empty());
  ASSERT_FALSE(six.path().empty());
  const std::string args = "--seed 7 --res 9 --frames 20 --walk 0,0:200,0 --quiet --cache ";
  const ToolRun a = RunTool(args + "'" + one.path() + "' --threads 1");
  const ToolRun b = RunTool(args + "'" + six.path() + "' --threads 6");
  ASSERT_EQ(a.status, 0) << a.out;
  ASSERT_EQ(b.status, 0) << b.out;
  const std::map<std::string, std::string> files1 = FilesUnder(one.path()), files6 = FilesUnder(six.path());
  ASSERT_GT(files1.size(), 100u);
  EXPECT_EQ(Summarise(a.out).written, int(files1.size()));
  std::set<std::string> names1, names6;
  for (const auto& [name, bytes] : files1) names1.insert(name);
  for (const auto& [name, bytes] : files6) names6.insert(name);
  EXPECT_EQ(names1, names6);
  int differ = 0, app_chunks = 0;
  for (const auto& [name, bytes] : files1) {
    auto other = files6.find(name);
    if (other != files6.end() && other->second != bytes) differ++;
    app_chunks += bytes.find("AreaPath") != std::string::npos;
    EXPECT_NE(bytes.find("PathMesh"), std::string::npos) << name;
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(app_chunks, 0);
}

TEST(WorldTool, AnUnwritableCacheFolderIsNamedOnceAndLeftOut) {
  TempFolder dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.path() + "/plain";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  const std::string cache = file + "/cache";
  const ToolRun run = RunTool("--res 9 --frames 4 --walk 0,0:32,0 --view 20 --threads 2 --cache '" + cache + "'");
  ASSERT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> said = Lines(run.out, "ov_world: cannot write the cache folder " + cache);
  EXPECT_EQ(said.size(), 1u) << run.out;
  const Summary s = Summarise(run.out);
  EXPECT_GT(s.full, 0);
  EXPECT_EQ(s.written, 0);
}

// The program's output up to its line starting with `until`, and its peak
// resident memory then; the program is stopped there.
struct PartRun {
  std::string out;
  long peak_kb = -1;
};

PartRun RunToolUntil(const std::vector<std::string>& args, const std::string& until) {
  PartRun run;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> argv{const_cast<char*>(OV_WORLD_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(OV_WORLD_PROGRAM, argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  if (pid < 0) {
    close(pipe_fds[0]);
    return run;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) {
    run.out.append(buf, size_t(n));
    if (run.out.find("\n" + until) == std::string::npos) continue;
    if (run.out.find('\n', run.out.find("\n" + until) + 1) == std::string::npos) continue;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) run.peak_kb = std::atol(line.c_str() + 6);
    break;
  }
  kill(pid, SIGKILL);
  close(pipe_fds[0]);
  waitpid(pid, nullptr, 0);
  return run;
}

// A view range far past the streaming limit: the walk covers the clamped
// range only, so its first frames stay small. The frames are paced (a
// waiting frame would generate every area of the range first), and the
// settling is not waited for.
TEST(WorldTool, AHugeViewRangeRunsItsFramesInBoundedMemory) {
  const PartRun run = RunToolUntil(
      {"--walk", "0,0:10,0", "--frames", "2", "--view", "1e9", "--threads", "2", "--frame-ms", "0"}, "frame 1:");
  ASSERT_NE(run.out.find("\nframe 1:"), std::string::npos) << run.out;
  ASSERT_GT(run.peak_kb, 0);
  EXPECT_LT(run.peak_kb, 200 * 1024);
  EXPECT_EQ(Lines(run.out, "[World] view range 1000000000 m exceeds the streaming limit").size(), 1u) << run.out;
}

TEST(WorldTool, RefusedOptionsSayWhy) {
  struct {
    const char* args;
    const char* message;
  } const cases[] = {
      {"--seed 7", "--walk X,Z:X,Z is needed"},
      {"--walk 0,0", "bad value for --walk"},
      {"--walk 0,0:1,x", "bad value for --walk"},
      {"--walk 0,0:10,0 --res 1", "bad value for --res"},
      // Beyond the heightmap's samples the navigation build still grows
      // with the asked count's square.
      {"--walk 0,0:10,0 --res 130", "bad value for --res: 130 (generation supports 2 to 129 samples)"},
      {"--walk 0,0:10,0 --res 1025", "bad value for --res: 1025 (generation supports 2 to 129 samples)"},
      {"--walk 0,0:10,0 --frames 0", "bad value for --frames"},
      {"--walk 0,0:10,0 --threads", "--threads needs a value"},
      {"--walk 0,0:10,0 --fast", "unknown option --fast"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find(std::string("ov_world: ") + c.message), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("frame "), std::string::npos);
  }
}

TEST(WorldTool, HelpPrintsTheUsage) {
  const ToolRun run = RunTool("--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("usage: ov_world ", 0), 0u) << run.out;
}

}  // namespace
