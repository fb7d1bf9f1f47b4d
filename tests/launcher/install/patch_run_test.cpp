// PatcherRun against a local-folder origin made by the release tool: what a
// run installs, what a second run and a repair do, pruning, the lock, the
// download choice, the space check and cancellation.
#include "launcher/install/patch_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "launcher/install/install_lock.h"
#include "launcher/install/install_state.h"
#include "tests/launcher/install/patch_fixture.h"

namespace {

using namespace ivntest;

// A small release: plain and compressed objects, an empty file, an
// executable, numbered asset packs, three texture tiers, two voices and a
// catalog bundle.
std::vector<GameFile> gameFiles() {
  // The contents come from fixed seeds and words, so a later call gives the same bytes and the
  // tests can compare an install with a fresh gameFiles(). The random files hardly compress while
  // the text ones do, which gives the release both object forms.
  return {
      {"Bin/Client", randomBytes(200000, 1), true},
      {"Bin/Engine.pak", textBytes(300000, "engine"), false},
      {"Bin/empty.dat", "", false},
      {"Bin/assets_1.pak", textBytes(50000, "assets one"), false},
      {"Bin/assets_2.pak", randomBytes(40000, 2), false},
      {"Bin/tex/full/t.pak", textBytes(90000, "full"), false},
      {"Bin/tex/high/t.pak", textBytes(70000, "high"), false},
      {"Bin/tex/low/t.pak", textBytes(30000, "low"), false},
      {"Bin/packs/vlang_en_1.pak", randomBytes(20000, 3), false},
      {"Bin/packs/vlang_de_1.pak", randomBytes(20000, 4), false},
      {"i18n/en/catalog.bundle", textBytes(5000, "catalog"), false},
  };
}

// The tree is taken by value, so the caller's copy stays whole. Erasing a path that is not there
// does nothing, so a misspelt path shows up only as a mismatch in the comparison.
std::map<std::string, std::string> without(std::map<std::string, std::string> tree,
                                           const std::vector<std::string>& paths) {
  for (const std::string& p : paths) tree.erase(p);
  return tree;
}

class PatchRun : public ::testing::Test {
 protected:
  // The origin is built before each test, but the install path is only named here. Tests that need
  // the folder beforehand, such as the lock test, make it themselves.
  void SetUp() override {
    writeTree(game.path(), gameFiles());
    manifest = buildOrigin(game.path(), originDir.path());
    origin = folderOrigin(originDir.path());
    install = installDir.path() + "/Game";
  }

  ivn::PatchChoice tier(const std::string& t) {
    ivn::PatchChoice c;
    c.tier = t;
    return c;
  }

  // Finds an object through its manifest entry, so a test can damage or delete the one behind a
  // given game file. An unknown path records a failure and returns an empty string.
  std::string objectPathOf(const std::string& path) const {
    for (const ivninstall::TreeEntry& e : manifest.tree) {
      if (e.path == path) return ivnrelease::objectPath(originDir.path(), e);
    }
    ADD_FAILURE() << "no entry " << path;
    return {};
  }

  TempDir game, originDir, installDir;
  ivninstall::Manifest manifest;
  std::string origin, install;
};

TEST_F(PatchRun, FreshInstallBuildsTheChosenTierAndVoices) {
  const ivn::PatchChoice choice = tier("high");
  const RunResult r = runPatch(origin, install, false, &choice);
  ASSERT_TRUE(r.ok) << r.last().errorKey;
  EXPECT_EQ(r.states(), (std::vector<std::string>{"checking", "downloading", "installing", "done"}));

  // The UI voice (en without a catalog) is kept; the other voice and tiers are not.
  EXPECT_EQ(treeOf(install), without(expectedTree(gameFiles()),
                                     {"Bin/tex/full/t.pak", "Bin/tex/low/t.pak", "Bin/packs/vlang_de_1.pak"}));
  struct stat st;
  ASSERT_EQ(::stat((install + "/Bin/Client").c_str(), &st), 0);
  // The third field of GameFile decides the mode: Bin/Client is marked executable and gets 0755,
  // the archive gets 0644.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((install + "/Bin/Engine.pak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // Both object forms were used.
  bool plain = false, packed = false;
  // The conditional picks which flag to set: a zsize above zero means the entry has a compressed
  // object, anything else a plain one.
  for (const ivninstall::TreeEntry& e : manifest.tree) (e.zsize > 0 ? packed : plain) = true;
  EXPECT_TRUE(plain && packed);

  // The release has 11 files and three are left out (two tiers and one voice), which leaves 8. The
  // empty file is one of them and counts as a fetch like the others.
  EXPECT_EQ(r.last().filesToFetch, 8);
  EXPECT_EQ(r.downloadsReported(), 8);
  EXPECT_EQ(r.last().bytesFetched, r.last().bytesToFetch);
  EXPECT_TRUE(ivn::IsInstallComplete(install));
  EXPECT_FALSE(anyPartFile(install));
  EXPECT_EQ(readFile(install + "/.ivn-patch-version"), ivn::formatVersionFile({"1.0.0", "100"}));
  EXPECT_EQ(ivn::parseInstallOptions(readFile(install + "/.ivn-install-options")).tier, "high");
  ivn::HashCache cache;
  ivn::readHashCache(cache, install);
  EXPECT_EQ(cache.size(), 8u);
  // Relies on Bin/Client being the first entry of the manifest tree. A new file that sorts before
  // it would need a different index here.
  EXPECT_EQ(cache["Bin/Client"].sha256, manifest.tree[0].sha256);
}

// The version file is deleted between the runs to show that a run with nothing to fetch still
// writes it again and goes through all four states.
TEST_F(PatchRun, SecondRunDownloadsNothingAndRewritesTheState) {
  const ivn::PatchChoice choice = tier("high");
  ASSERT_TRUE(runPatch(origin, install, false, &choice).ok);
  ::unlink((install + "/.ivn-patch-version").c_str());

  const RunResult again = runPatch(origin, install);  // the stored tier holds
  ASSERT_TRUE(again.ok) << again.last().errorKey;
  EXPECT_EQ(again.states(), (std::vector<std::string>{"checking", "downloading", "installing", "done"}));
  EXPECT_EQ(again.last().filesToFetch, 0);
  EXPECT_EQ(again.downloadsReported(), 0);
  EXPECT_TRUE(exists(install + "/.ivn-patch-version"));
}

TEST_F(PatchRun, RepairRehashesAndFetchesOnlyWhatIsDamaged) {
  const ivn::PatchChoice choice = tier("high");
  ASSERT_TRUE(runPatch(origin, install, false, &choice).ok);

  // Same size, same modification time, different bytes: only a rehash sees it.
  const std::string victim = install + "/Bin/assets_1.pak";
  struct stat before;
  ASSERT_EQ(::stat(victim.c_str(), &before), 0);
  std::string bytes = readFile(victim);
  // XOR with a non-zero mask changes the byte whatever it was, so the file is certain to differ
  // while its size stays the same.
  bytes[100] ^= 0x55;
  writeFile(victim, bytes);
  // The old times are put back after the write, because writing the file sets a new modification
  // time that would give the change away.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, victim.c_str(), times, 0), 0);

  // An ordinary run fetches nothing, although the file is damaged. This shows that the single
  // fetch in the next run comes from the repair flag.
  const RunResult trusted = runPatch(origin, install);
  ASSERT_TRUE(trusted.ok);
  EXPECT_EQ(trusted.last().filesToFetch, 0);

  const RunResult repaired = runPatch(origin, install, true);
  ASSERT_TRUE(repaired.ok) << repaired.last().errorKey;
  EXPECT_EQ(repaired.last().filesToFetch, 1);
  EXPECT_EQ(repaired.last().currentFile, "");
  EXPECT_EQ(readFile(victim), textBytes(50000, "assets one"));
}

TEST_F(PatchRun, DroppedAndUnkeptFilesAreRemoved) {
  const ivn::PatchChoice high = tier("high");
  ASSERT_TRUE(runPatch(origin, install, false, &high).ok);
  writeFile(install + "/i18n/en/old.txt", "a loose catalog");

  // The next release stops shipping assets_2; the player switches to low.
  ::unlink((game.path() + "/Bin/assets_2.pak").c_str());
  // The new release goes into the same origin folder. The fixture's manifest member still
  // describes the first release, so objectPathOf would give stale answers after this line.
  buildOrigin(game.path(), originDir.path(), {.version = "1.0.1", .build = "101"});
  LogCapture log;
  const ivn::PatchChoice low = tier("low");
  const RunResult r = runPatch(origin, install, false, &low);
  ASSERT_TRUE(r.ok) << r.last().errorKey;

  EXPECT_FALSE(exists(install + "/Bin/assets_2.pak"));
  EXPECT_FALSE(exists(install + "/i18n/en/old.txt"));
  EXPECT_FALSE(exists(install + "/Bin/tex/high"));  // emptied tier folders go too
  EXPECT_EQ(readFile(install + "/Bin/tex/low/t.pak"), textBytes(30000, "low"));
  // The two log lines count different things. The 2 dropped files are assets_2.pak, which the
  // release no longer has, and the loose old.txt; the 1 unkept file is the high tier's t.pak,
  // which is still shipped but no longer chosen.
  EXPECT_TRUE(log.contains("[patcher] dropped files (old paks, old loose catalogs): 2 removed, 0 still on disk"))
      << log.text();
  EXPECT_TRUE(log.contains("[patcher] files this install no longer keeps: 1 removed, 0 still on disk"));
}

TEST_F(PatchRun, SecondRunOnALockedInstallOnlyReportsTheError) {
  const ivn::PatchChoice choice = tier("high");
  ::mkdir(install.c_str(), 0755);
  // The lock is held by this same process, so the test also shows that a second run inside one
  // program is refused, not just one from another process.
  ivn::InstallLock held;
  ASSERT_TRUE(held.acquire(install));

  const RunResult r = runPatch(origin, install, false, &choice);
  EXPECT_FALSE(r.ok);
  // The error is the first and only state: the lock is tried before the run reports that it is
  // checking.
  EXPECT_EQ(r.states(), std::vector<std::string>{"error"});
  EXPECT_EQ(r.last().errorKey, "launcher.patch.write_failed");
  EXPECT_EQ(treeOf(install).size(), 0u);
}

TEST_F(PatchRun, FirstRunWithoutATierAsksForTheChoice) {
  const ivn::PatchChoice noTier;
  // No choice at all and a choice with an empty tier must end alike: the run asks for a decision
  // and installs nothing.
  const std::vector<const ivn::PatchChoice*> choices = {nullptr, &noTier};
  for (const ivn::PatchChoice* c : choices) {
    const RunResult r = runPatch(origin, install, false, c);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.last().errorKey, "launcher.patch.choose_download");
    EXPECT_TRUE(r.last().tierNotChosen);
    EXPECT_EQ(treeOf(install).size(), 0u);
    // This is true although no file is installed, so the answer must not be read as proof that the
    // game is there. A refused run simply does not count as an interrupted one.
    EXPECT_TRUE(ivn::IsInstallComplete(install));
  }
}

TEST_F(PatchRun, SpaceCheckKeepsOneGibibyteFree) {
  const ivn::PatchChoice choice = tier("high");
  // What this run writes: the sizes of the files the high tier needs.
  int64_t writes = 0;
  // Repeats the patcher's selection by hand: files without a component, the high textures and the
  // English voice. A change to gameFiles() that adds another kept component must be added here
  // too.
  for (const ivninstall::TreeEntry& e : manifest.tree) {
    if (e.component.empty() || e.component == "tex-high" || e.path == "Bin/packs/vlang_en_1.pak") writes += e.size;
  }
  struct Case {
    int64_t free;
    bool ok;
  };
  // The limit is tested from both sides: 0x40000000 bytes (1 GiB) beyond the writes passes, and
  // one byte less is refused. The last case is a disk with nothing free.
  for (const Case c : {Case{writes + 0x3FFFFFFF, false}, Case{writes + 0x40000000, true}, Case{0, false}}) {
    ScopedEnv fake("IVN_PATCH_FREE_BYTES", std::to_string(c.free));
    const RunResult r = runPatch(origin, install, false, &choice);
    EXPECT_EQ(r.ok, c.ok) << c.free;
    if (!c.ok) {
      EXPECT_EQ(r.last().errorKey, "launcher.patch.no_space");
      EXPECT_EQ(treeOf(install).size(), 0u);
    }
    // Each case must start from nothing, since a finished install would leave the next run no
    // bytes to write and so change the sum.
    std::filesystem::remove_all(install);
  }
}

// A write the disk refuses names the file and the system's reason before the
// key. The child's file size limit stands in for a full disk: the 300 kB
// archive cannot be written, the small files can.
TEST_F(PatchRun, AFailedWriteNamesThePathAndTheSystemsReason) {
  const std::string logFile = installDir.path() + "/child-log.txt";
  const ivn::PatchChoice choice = tier("low");
  // The limits are set in a forked child because they last for the rest of the process and would
  // break later tests. SIGXFSZ is ignored there so that an oversized write returns an error
  // instead of killing the child.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 250000 lies between the 300000-byte Engine.pak and the next largest file, the 200000-byte
    // Bin/Client, so just one file hits the limit.
    const rlimit limit{250000, 250000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    LogCapture log;
    RunResult r = runPatch(origin, install, false, &choice);
    const std::string text = log.text();
    // The child has its own copy of memory, so its log goes back to the parent through a file, and
    // its verdict through the exit code.
    writeFile(logFile, text);
    // _exit ends the child here without returning into the test framework, which would otherwise
    // go on with the remaining tests in a second process.
    _exit(!r.ok && r.last().errorKey == "launcher.patch.write_failed" ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::string text = readFile(logFile);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("[patcher] cannot write " + install + "/Bin/Engine.pak.part: File too large\n"),
            std::string::npos)
      << text;
  EXPECT_FALSE(std::filesystem::exists(install + "/Bin/Engine.pak.part"));
}

TEST_F(PatchRun, CancelWinsOverAWorkerError) {
  // One object is corrupt (its worker records an error at once), another is
  // missing (its worker waits to retry); the cancel lands in between.
  const std::string corrupt = objectPathOf("Bin/Engine.pak");
  // Engine.pak's object now holds the object of another file, so its content cannot match what the
  // manifest says about it.
  writeFile(corrupt, readFile(objectPathOf("Bin/assets_1.pak")));
  ::unlink(objectPathOf("Bin/Client").c_str());

  LogCapture log;
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    // Waits up to 5 seconds for the log to show the corrupt object's error, then sets the flag in
    // any case, so a missing message cannot leave the run without a cancel.
    for (int i = 0; i < 500 && !log.contains("rejected, nothing written") && !log.contains("zstd"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  const ivn::PatchChoice choice = tier("high");
  const RunResult r = runPatch(origin, install, false, &choice, &cancel);
  // The thread uses log and cancel by reference and must be joined before they go out of scope. No
  // ASSERT may stand between its start and this line, as an early return would destroy a joinable
  // thread and end the program.
  canceller.join();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.last().errorKey, "launcher.patch.cancelled") << log.text();
  EXPECT_FALSE(anyPartFile(install));
}

TEST_F(PatchRun, RemovingOldFilesFirstMakesTheMarkerAndClearsStalePacks) {
  const ivn::PatchChoice high = tier("high");
  ASSERT_TRUE(runPatch(origin, install, false, &high).ok);
  // Written straight into the install, so this pack is in no release and only a clean-up can
  // remove it.
  writeFile(install + "/Bin/assets_9.pak", "stale");

  LogCapture log;
  ivn::PatchChoice choice = tier("low");
  choice.removeOldFirst = true;
  const RunResult r = runPatch(origin, install, false, &choice);
  ASSERT_TRUE(r.ok) << r.last().errorKey;
  EXPECT_TRUE(log.contains("[patcher] old files removed before the download: 2 removed, 0 still on disk"))
      << log.text();
  EXPECT_FALSE(exists(install + "/Bin/assets_9.pak"));
  EXPECT_TRUE(ivn::IsInstallComplete(install));
}

}  // namespace

// Eight workers finish small objects at nearly the same moment: every report
// must still carry a count no lower than the one before, and the run must
// end on the number of objects it installed.
TEST(PatchRunProgress, FileCountsRiseAndEndOnTheTotal) {
  constexpr int kFiles = 48;
  std::vector<GameFile> files;
  for (int i = 0; i < kFiles; ++i) files.push_back({"Bin/f" + std::to_string(i), randomBytes(64, uint32_t(i)), false});
  TempDir game, originDir;
  writeTree(game.path(), files);
  OriginOptions plain;
  plain.compress = false;
  buildOrigin(game.path(), originDir.path(), plain);
  // The order in which the workers finish differs from run to run, so one pass could miss a wrong
  // count. The origin is built once, but each round has a new install folder so that all 48 files
  // are fetched again.
  for (int round = 0; round < 30; ++round) {
    TempDir installDir;
    // No choice is passed: this release has no texture tiers, so the run goes ahead without asking
    // for one.
    const RunResult r = runPatch(folderOrigin(originDir.path()), installDir.path() + "/Game");
    ASSERT_TRUE(r.ok) << r.last().errorKey;
    int previous = 0;
    for (const ivn::PatchStatus& s : r.reports) {
      // Equal counts are allowed, since several reports may come between two finished files; only
      // a step back fails.
      ASSERT_GE(s.filesFetched, previous) << "round " << round;
      previous = s.filesFetched;
    }
    EXPECT_EQ(r.last().state, ivn::kPatchDone);
    EXPECT_EQ(r.last().filesFetched, kFiles) << "round " << round;
    EXPECT_EQ(r.last().filesToFetch, kFiles);
  }
}
