// The built launcher run headless as a child process, in an app-bundle tree
// of its own with a data root and log folder in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
// GCC 12 reports a false -Wmaybe-uninitialized inside <regex>'s std::function use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <thread>

#include "launcher/install/manifest_signature.h"
#include "tests/launcher/core/launcher_test_env.h"
#include "tests/launcher/feed/feed_site_peer.h"
#include "tests/support/child_wait.h"
#include "tests/support/process_env.h"
#include "tools/pak/pak_writer.h"

namespace ivn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Runs the built launcher with --headless as a child process and judges it by its exit status, its
// log and what it writes to stdout and stderr. The fixture lays out a fresh bundle; a test adds
// the engine archive and the files or peers it needs, calls start(), polls the log for a telling
// line, sends SIGTERM and waits for the exit. The outcome of the poll is kept in a flag and
// asserted after that wait, so a line that does not come leaves no launcher running behind the
// test. The run_stamp file, or its absence, decides which log name has to be polled.
class HeadlessLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string exe = dir / "IVN.app/Contents/MacOS/launcher";
    fs::create_directories(fs::path(exe).parent_path());
    // A copy, so that the program's own path lies inside this test's IVN.app; the first test
    // expects the log to name that bundle and the i18n folder beside the program.
    fs::copy_file(IVN_LAUNCHER_BINARY, exe);
    // The catalogs the build packs beside the program.
    fs::copy(fs::path(IVN_LAUNCHER_BINARY).parent_path() / "i18n", fs::path(exe).parent_path() / "i18n",
             fs::copy_options::recursive);
    // Sets the mode outright, so execve() does not depend on the mode bits the file had in the
    // build tree.
    chmod(exe.c_str(), 0755);
    writeFile(dir / "IVN.app/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
              "<string>launcher</string></dict></plist>");
    executable = exe;
  }

  // Packs one two-byte readme.txt as the engine archive. The default path is Bin/Engine.pak under
  // the data root, where the launcher looks unless told otherwise; the tests of IVN_ENGINE_PAK
  // pass another path, which leaves the default one absent.
  void writeEngineArchive(const std::string& path = "data/Bin/Engine.pak") {
    pak_tool::Entry readme;
    readme.name = u"readme.txt";
    readme.data = {'h', 'i'};
    std::vector<uint8_t> bytes = pak_tool::WritePak({readme}, 6);
    // Built from the iterator range, so zero bytes inside the archive are kept.
    writeFile(dir / path, std::string(bytes.begin(), bytes.end()));
  }

  // startFolder: the working folder the child is started in (empty: the test's).
  pid_t start(ovtest::EnvChanges extra = {}, const std::string& startFolder = {}) {
    // Points the home, data and log folders into dir. An entry of std::nullopt asks for the
    // variable to be absent, so a display or install folder set where the tests run does not reach
    // the child.
    ovtest::EnvChanges changes = {{"HOME", dir / "home"},
                                  {"IVN_MAC_DATA_ROOT", dir / "data"},
                                  {"IVN_MAC_LOG_DIR", dir / "logs"},
                                  {"OV_NO_MSG_BOX", "1"},
                                  {"DISPLAY", std::nullopt},
                                  {"WAYLAND_DISPLAY", std::nullopt},
                                  {"IVN_INSTALL_DIR", std::nullopt}};
    // The extras are appended. No caller here repeats a name from the list above, so nothing
    // relies on which of two entries would win.
    changes.insert(changes.end(), extra.begin(), extra.end());
    // env has to stay in scope up to execve(), since envp is made from its strings.
    std::vector<std::string> env = ovtest::ChildEnvironment(changes);
    std::vector<char*> envp = ovtest::ExecPointers(env);
    const std::string err = dir / "stderr.txt";
    pid_t pid = fork();
    // The parent leaves here with the child's pid, or with -1 when the fork failed. That is why
    // the tests assert pid > 0 before anything else: kill(-1, SIGTERM) would signal every process
    // the user may signal.
    if (pid != 0) return pid;
    // O_TRUNC empties the file at each start, so after a second run in one test it holds that
    // run's output alone. If the open fails, the child keeps the test's own stream.
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::dup2(fd, 2);
    const int out = ::open((dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) ::dup2(out, 1);
    // 126 marks a folder that could not be entered and 127 below a failed execve(), so neither can
    // be taken for the 0 or 255 the tests expect from the launcher itself.
    if (!startFolder.empty() && ::chdir(startFolder.c_str()) != 0) _exit(126);
    ::umask(022);  // the usual one, which leaves folders made 0777 readable by all
    // execve() takes pointers to non-const char but does not change the strings, so the casts are
    // harmless.
    char* argv[] = {const_cast<char*>(executable.c_str()), const_cast<char*>("--headless"), nullptr};
    execve(executable.c_str(), argv, envp.data());
    // Reached only when execve() failed. _exit() leaves without running the exit handlers or
    // flushing the stdio buffers the child copied from the test program.
    _exit(127);
  }

  // The result is compared as a plain exit code: 0 for a quit on request, 255 for a fatal start.
  int waitExit(pid_t pid, std::chrono::seconds limit) { return ovtest::WaitChildExit(pid, limit); }

  // Reads the whole file anew about every 50 ms, so a text that was half written at one read is
  // found by a later one. It is called right after start(), when the log may not exist yet.
  // Returns false once the limit has passed; a limit of zero gives false without a read.
  bool waitForLog(const std::string& path, const std::string& text, std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (readFile(path).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  TempDir dir;
  std::string executable;
};

TEST_F(HeadlessLauncher, StartsReachesIdleAndQuitsOnRequest) {
  writeEngineArchive();
  // The stamp becomes part of the log's name: "e2e 7" gives "_re2e7", an "r" and then the stamp
  // without its space and newline.
  writeFile(dir / "run_stamp", "e2e 7\n");  // "../run_stamp" of the data root
  pid_t pid = start();
  ASSERT_GT(pid, 0);
  std::string log = dir / "logs/log_launcher_re2e7.txt";
  bool idle = waitForLog(log, "[window] shown:", 30s);  // ten frames ran
  kill(pid, SIGTERM);
  int status = waitExit(pid, 20s);
  ASSERT_TRUE(idle) << readFile(log) << readFile(dir / "stderr.txt");
  EXPECT_EQ(status, 0) << readFile(log);

  std::string text = readFile(log);
  // Each pattern is searched for on its own, so the order of the lines is not checked. Each ends
  // in a newline, so extra text at the end of a line fails it. The InitPre() line names the
  // unstamped log_launcher.txt even though it is read from the stamped file.
  const char* lines[] = {
      R"(\(\d\d:\d\d:\d\d\.\d\d\d\) \[boot\] mounting game data at \d+ ms\n)",
      R"(\[assets\] loose \(0 asset \+ 0 world \+ 0 client paks, DataPath='[^']*/data/'\)\n)",
      R"(InitPre\(\) - log file: [^\n]*/logs/log_launcher\.txt\n)",
      R"(InitPre\(\) - headless=1 D\.created=0\n)",
      R"(\[macapps\] bundle [^\n]*/IVN\.app, files from the data root; data root [^\n]*/data, logs [^\n]*/logs\n)",
      R"(\[i18n\] language en \(English\), [1-9]\d* strings from [^\n]*/IVN\.app/Contents/MacOS/i18n\n)",
      R"(\[window\] chrome=borderless \(default\) size=\d+x\d+ scale=1\.000 \([^)]*\) backing=\d\.\d\d\d\n)",
      R"(\[launcher\] quit: SIGTERM\n)",
      R"(\[launcher\] quit: requested\n)",
  };
  for (const char* line : lines) EXPECT_TRUE(std::regex_search(text, std::regex(line))) << line << "\n" << text;
  EXPECT_EQ(text.find("still busy"), std::string::npos);
  EXPECT_EQ(text.find("UI init failed"), std::string::npos) << "a headless run has nothing to load";
  EXPECT_EQ(text.find("OS close request"), std::string::npos) << "a signal is no window's close";
  // Compared as a whole: stdout may hold this one line and nothing else.
  EXPECT_EQ(readFile(dir / "stdout.txt"), "[launcher] log file: " + log + "\n") << "the terminal learns where the log is";
}

// The feed from the website peer: shown, cached with its pictures, and shown
// from the cache as stale once the site is down.
// Threads of a running process whose name begins with prefix.
int ThreadsNamed(pid_t pid, const std::string& prefix) {
  int n = 0;
  // Linux lists one folder per thread here, with the thread's name in comm. The kernel cuts that
  // name to 15 characters, so a longer prefix would match nothing; "OV.PhysX #" has 10.
  // rfind(prefix, 0) == 0 is a test for "starts with".
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
    if (readFile(task.path() / "comm").rfind(prefix, 0) == 0) n++;
  return n;
}

// Physics exists only for the verification switch (its pool with it); the
// object types are registered either way.
TEST_F(HeadlessLauncher, PhysicsOnlyForItsVerificationSwitch) {
  writeEngineArchive();
  writeFile(dir / "run_stamp", "e2e 7\n");
  const std::string log = dir / "logs/log_launcher_re2e7.txt";
  // A null verify means a run without the variable. physics says whether the threads and both
  // OV_PHYSX lines must be there or must be missing.
  struct Case {
    const char* verify;
    bool physics;
  } cases[] = {{nullptr, false}, {"1", true}};
  for (const Case& c : cases) {
    fs::remove_all(dir / "logs");  // each run waits for its own lines
    // std::nullopt rather than no entry at all, so a value in the test's own environment does not
    // switch physics on in the first case.
    pid_t pid = start({{"OV_VERIFY_PHYSX", c.verify ? std::optional<std::string>(c.verify) : std::nullopt}});
    ASSERT_GT(pid, 0);
    const bool idle = waitForLog(log, "[window] shown:", 30s);
    // Counted before the SIGTERM, since the threads go when the launcher quits.
    const int threads = ThreadsNamed(pid, "OV.PhysX #");
    kill(pid, SIGTERM);
    const int status = waitExit(pid, 20s);
    const std::string text = readFile(log);
    ASSERT_TRUE(idle) << text << readFile(dir / "stderr.txt");
    EXPECT_EQ(status, 0) << text << readFile(dir / "stderr.txt");
    // Comparing two truth values checks both directions: with "1" at least one pool thread is
    // required, without the variable a single one is a failure. The log checks below work the same
    // way.
    EXPECT_EQ(threads > 0, c.physics) << threads;
    EXPECT_EQ(text.find("OV_PHYSX backend=Bullet version=3.24 cpu=1 initialized=1") != std::string::npos, c.physics)
        << text;
    EXPECT_EQ(text.find("OV_PHYSX shutdown allocations=0") != std::string::npos, c.physics) << text;
    EXPECT_EQ(text.find("GameWorld::createEnum is not bound"), std::string::npos) << text;
  }
}

TEST_F(HeadlessLauncher, ShowsTheFeedAndItsPicturesThenTheCacheWhenTheSiteIsDown) {
  writeEngineArchive();
  writeFile(dir / "run_stamp", "feed 1\n");
  const std::string log = dir / "logs/log_launcher_rfeed1.txt";
  const std::string config = dir / "data/config/ivn/launcher";
  const std::string banner = "/usr/share/gitweb/static/git-logo.png";  // package git
  const std::string splash = dir / "splash.jpg";
  // Makes a JPEG splash to go with the PNG banner. It needs convert, cjpeg and the Debian logo on
  // the machine; a failing command ends the test before the site or the launcher is started.
  ASSERT_EQ(std::system(("convert /usr/share/pixmaps/debian-logo.png ppm:- | cjpeg > " + splash).c_str()), 0);
  const std::string bannerBytes = readFile(banner);
  // The digest goes into the document and is also the name of the cached picture's file, so it is
  // taken from the very bytes the site will serve.
  const std::string bannerDigest = sha256Hex(bannerBytes.data(), bannerBytes.size());

  // Held by pointer so that the site can be taken down in the middle of the test while the rest
  // goes on.
  auto site = std::make_unique<ivntest::FeedSite>();
  // Put together after the site exists, because the picture addresses contain its host. The banner
  // carries a digest and the splash none.
  const std::string document =
      "{\"v\":1,\"generated\":\"e2e\",\"banner\":{\"title\":\"Ember Coast\",\"image\":\"" +
      site->url("/art/banner.png") + "\",\"sha256\":\"" + bannerDigest +
      "\"},\"posts\":[{\"kind\":\"news\",\"title\":\"Harbours open\"}],\"notice\":{\"level\":\"info\","
      "\"message\":\"Welcome\"},\"status\":{\"playable\":true,\"checkedAt\":\"2030-01-01T00:00:00Z\"},"
      "\"splash\":{\"image\":\"" + site->url("/art/splash.jpg") + "\"}}";
  site->serve({ivntest::SiteReply("/api/launcher", 200, document), ivntest::SiteReply("/art/banner.png").fromFile(banner),
               ivntest::SiteReply("/art/splash.jpg").fromFile(splash)});
  // Set in the test's own environment, from which start() builds the child's. They stay set to the
  // end of the test, so the second run asks the same origin after the site is gone.
  ivntest::EnvFor origin("IVN_SITE_ORIGIN", "http://" + site->host());
  ivntest::EnvFor allow("IVN_LAUNCHER_ALLOW_HOST", site->host());
  ivntest::EnvFor noPatch("IVN_NO_PATCH", "1");

  pid_t pid = start();
  ASSERT_GT(pid, 0);
  // The pictures may be applied in either order: each wait searches the whole log, so a banner
  // line written before the splash line still counts.
  const bool shown = waitForLog(log, "[feed] splash applied: ", 30s) && waitForLog(log, "[feed] banner image applied: ", 5s);
  kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid, 20s), 0) << readFile(log);
  std::string text = readFile(log);
  ASSERT_TRUE(shown) << text;
  const std::string source = "http://" + site->host() + "/api/launcher";
  for (const std::string& line : {
           "[feed] source: " + source,
           "[feed] GET " + source + " -> 200, " + std::to_string(document.size()) + " bytes",
           "[feed] cached -> " + config + "/feed.json",
           "[feed] rendered feed generated=e2e posts=1 banner='Ember Coast' bannerImage=" + site->url("/art/banner.png") +
               " notice=info active status=playable=1 degraded=0 realm=<none> checkedAt=2030-01-01T00:00:00Z splash=" +
               site->url("/art/splash.jpg"),
           "[feed] banner image applied: " + config + "/cache/" + bannerDigest + ".png",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // The cache has to hold the reply byte for byte, not a rewritten form of it.
  EXPECT_EQ(readFile(config + "/feed.json"), document);
  EXPECT_EQ(readFile(config + "/cache/" + bannerDigest + ".png"), bannerBytes);
  EXPECT_EQ(text.find("something is still busy"), std::string::npos);

  // Again with the site down: the cached document, shown as stale, and the
  // pictures from the cache without a download.
  site.reset();
  // A new stamp gives the second run a log of its own, so lines of the first run cannot satisfy
  // the waits below.
  writeFile(dir / "run_stamp", "feed 2\n");
  const std::string second = dir / "logs/log_launcher_rfeed2.txt";
  pid = start();
  ASSERT_GT(pid, 0);
  const bool stale = waitForLog(second, "-> no reply (unreachable / DNS / TLS) - keeping the cache", 30s) &&
                     waitForLog(second, "[feed] splash applied: ", 5s);
  kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid, 20s), 0);
  text = readFile(second);
  ASSERT_TRUE(stale) << text;
  EXPECT_NE(text.find("[feed] rendered CACHED feed generated=e2e posts=1"), std::string::npos) << text;
  EXPECT_NE(text.find("[feed] banner image applied: "), std::string::npos) << text;
  EXPECT_EQ(text.find("[feed] fetching banner image"), std::string::npos) << text;
  EXPECT_EQ(readFile(config + "/feed.json"), document) << "a failed fetch keeps the cache";
}

// Quitting while a picture download is stalled ends cleanly: the download is
// stopped and destroyed before the process exits.
TEST_F(HeadlessLauncher, QuitsCleanlyDuringAStalledPicture) {
  writeEngineArchive();
  writeFile(dir / "run_stamp", "stall 1\n");
  const std::string log = dir / "logs/log_launcher_rstall1.txt";
  ivntest::FeedSite site;
  // The splash is the only picture in the document, so the stalled download is the one in progress
  // at the quit.
  site.serve({ivntest::SiteReply("/api/launcher", 200,
                                 "{\"v\":1,\"splash\":{\"image\":\"" + site.url("/art/slow.png") + "\"}}"),
              ivntest::SiteReply("/art/slow.png", 200, "x").stalling(60)});
  ivntest::EnvFor origin("IVN_SITE_ORIGIN", "http://" + site.host());
  ivntest::EnvFor allow("IVN_LAUNCHER_ALLOW_HOST", site.host());
  ivntest::EnvFor noPatch("IVN_NO_PATCH", "1");
  pid_t pid = start();
  ASSERT_GT(pid, 0);
  const bool stalled = waitForLog(log, "[feed] fetching splash " + site.url("/art/slow.png"), 30s);
  // The log line says that the fetch has begun. The pause gives the request time to reach the site
  // and hang there, so the signal arrives in the middle of the download.
  std::this_thread::sleep_for(200ms);
  kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid, 20s), 0) << readFile(log) << readFile(dir / "stderr.txt");
  ASSERT_TRUE(stalled) << readFile(log);
  const std::string text = readFile(log);
  EXPECT_NE(text.find("[launcher] quit: requested"), std::string::npos) << text;
  EXPECT_EQ(text.find("something is still busy"), std::string::npos) << text;
  EXPECT_EQ(text.find("[feed] splash applied"), std::string::npos);
}

// FIFOs with no writer where the launcher reads the data root at every start
// (the crash-report choice, the install id, the managed launcher's seal) are
// refused with a line each; the start goes on and quits as usual.
TEST_F(HeadlessLauncher, FifosInTheDataRootAreRefusedAndHoldNothing) {
  writeEngineArchive();
  const std::string config = dir / "data/config/ivn";
  const std::string seal = dir / "data/Apps/IVN.app/Contents/_Seal";
  fs::create_directories(config + "/crashes/launcher");
  fs::create_directories(seal);
  const std::vector<std::string> fifos = {config + "/crash-reports.txt", config + "/crashes/launcher/install-id",
                                          seal + "/files"};
  // Opening a FIFO for reading normally blocks until a writer opens it, so a plain open of one of
  // these would hold up the start and the wait for the window line would run out.
  for (const std::string& fifo : fifos) ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << fifo;
  pid_t pid = start();
  ASSERT_GT(pid, 0);
  // No run_stamp was written, so the log has its plain name.
  const std::string log = dir / "logs/log_launcher.txt";
  const bool idle = waitForLog(log, "[window] shown:", 30s);
  kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid, 20s), 0) << readFile(log) << readFile(dir / "stderr.txt");
  ASSERT_TRUE(idle) << readFile(log) << readFile(dir / "stderr.txt");
  const std::string text = readFile(log);
  for (const std::string& fifo : {fifos[0], fifos[2]})
    EXPECT_NE(text.find("[launcher] not a regular file, not read: " + fifo + "\n"), std::string::npos) << text;
  // With its list of files unread, the managed bundle counts as having no seal and is refused as a
  // whole, which gives a second line for the same FIFO.
  EXPECT_NE(text.find("/data/Apps/IVN.app refused: not code (no seal)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[launcher] quit: requested"), std::string::npos) << text;
}

// A relative engine archive is the caller's: taken from the folder the
// launcher was started in, not the program's own one it enters.
TEST_F(HeadlessLauncher, ARelativeEngineArchiveIsTakenFromTheStartFolder) {
  writeEngineArchive("packs/E.pak");
  fs::create_directories(dir / "start");
  // From dir/start the path leads to dir/packs/E.pak, which exists. From the program's folder,
  // IVN.app/Contents/MacOS, it would lead to IVN.app/Contents/packs/E.pak, which does not, and the
  // start would fail.
  pid_t pid = start({{"IVN_ENGINE_PAK", "../packs/E.pak"}}, dir / "start");
  ASSERT_GT(pid, 0);
  const std::string log = dir / "logs/log_launcher.txt";
  const bool idle = waitForLog(log, "[window] shown:", 30s);
  kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid, 20s), 0) << readFile(dir / "stderr.txt");
  EXPECT_TRUE(idle) << readFile(log) << readFile(dir / "stderr.txt");
  EXPECT_EQ(readFile(dir / "stderr.txt").find("Can't load Pak"), std::string::npos) << readFile(dir / "stderr.txt");
}

// Every folder the launcher makes for its files (the data root and the
// folders in it, the crash reporter's, the log folder) is the player's alone.
TEST_F(HeadlessLauncher, TheFoldersItMakesAreThePlayersAlone) {
  // Kept outside the data root. At the default path the test itself would make data and data/Bin,
  // and their modes would then be judged as if the launcher had made them.
  writeEngineArchive("packs/E.pak");
  pid_t pid = start({{"IVN_ENGINE_PAK", dir / "packs/E.pak"}});
  ASSERT_GT(pid, 0);
  const std::string log = dir / "logs/log_launcher.txt";
  const bool idle = waitForLog(log, "[window] shown:", 30s);
  kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid, 20s), 0) << readFile(dir / "stderr.txt");
  ASSERT_TRUE(idle) << readFile(log) << readFile(dir / "stderr.txt");
  // The data root is listed by hand because the iterator below yields only what lies under it.
  std::vector<fs::path> folders = {dir / "data", dir / "logs"};
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir / "data"))
    if (e.is_directory() && !e.is_symlink()) folders.push_back(e.path());
  EXPECT_TRUE(fs::is_directory(dir / "data/config/ivn/crashes")) << "the crash reporter made its folders";
  // The mode must be exactly 0700. start() sets the umask to 022, so a folder made with a plain
  // 0777 ends up as 0755 and fails here. The mask with perms::all leaves out the set-id and sticky
  // bits.
  for (const fs::path& folder : folders)
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
}

TEST_F(HeadlessLauncher, AMissingEngineArchiveIsFatal) {
  pid_t pid = start();
  ASSERT_GT(pid, 0);
  // The launcher has to end by itself, so no signal is sent; one that went on without its archive
  // would use up the 30 seconds.
  EXPECT_EQ(waitExit(pid, 30s), 255);
  EXPECT_NE(readFile(dir / "stderr.txt").find("Can't load Pak \"Bin/Engine.pak\""), std::string::npos)
      << readFile(dir / "stderr.txt");
  // Said before the failure, so the terminal also knows where to look.
  EXPECT_EQ(readFile(dir / "stdout.txt"), "[launcher] log file: " + (dir / "logs/log_launcher.txt") + "\n");
}

}  // namespace
}  // namespace ivn
