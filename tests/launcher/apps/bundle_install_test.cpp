// Installing app bundles from zips: the state file, keeping current bundles,
// the swap, leftovers, a running client, and every way an archive is refused
// (hostile zips made with Python's zipfile and zip --symlinks).
#include "launcher/apps/bundle_install.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "engine/base/env.h"
#include "launcher/apps/app_bundle.h"
#include "launcher/apps/bundle_ids.h"
#include "launcher/apps/remove_tree.h"
#include "launcher/apps/run_process.h"
#include "launcher/apps/zip_unpack.h"
#include "launcher/install/manifest_signature.h"
#include "launcher/install/patch_run.h"
#include "launcher/install/test_hooks.h"
#include "tests/launcher/apps/bundle_fixture.h"

namespace fs = std::filesystem;
using namespace ivntest;

namespace {

bool contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Runs make_zip.py with a JSON layout.
void makeZip(const std::string& out, const std::string& layout) {
  const std::string layoutFile = out + ".json";
  writeFile(layoutFile, layout);
  const std::string command = "python3 " IVN_MAKE_ZIP " '" + out + "' '" + layoutFile + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << layout;
  fs::remove(layoutFile);
}

class BundleInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    trustTestKey();
    makeBundle(src / "IVN.app", ivn::launcherBundleId(), "1.0");
    makeBundle(src / "IVN Client.app", ivn::clientBundleId(), "2.0", "", "client");
    ASSERT_TRUE(seal(src / "IVN.app"));
    ASSERT_TRUE(seal(src / "IVN Client.app"));
    fs::create_directories(root / "Apps");
  }

  // Packs src/<name> as root/Apps/<name>.zip; the archive entry for it.
  std::pair<std::string, std::string> pack(const std::string& name) {
    const std::string zip = root / ("Apps/" + name + ".zip");
    EXPECT_TRUE(ivnrelease::packBundleZip(src / name, zip, nullptr));
    return {"Apps/" + name + ".zip", ivn::sha256File(zip.c_str())};
  }

  bool install(const ivn::AppArchives& archives, std::string* key = nullptr, const std::atomic<bool>* cancel = nullptr) {
    lines.clear();
    std::string errorKey;
    bool ok = ivn::macInstallAppBundles(root.path() + "//", archives, errorKey,
                                        [this](const std::string& l) { lines.push_back(l); }, cancel);
    if (key) *key = errorKey;
    return ok;
  }

  TempDir src, root;
  std::vector<std::string> lines;
};

TEST_F(BundleInstall, InstallsAndRecordsBothBundlesThenKeepsThemCurrent) {
  const auto launcher = pack("IVN.app"), client = pack("IVN Client.app");
  ASSERT_TRUE(install({launcher, client})) << joined(lines);
  EXPECT_TRUE(ivn::macCheckAppBundle(root / "Apps/IVN.app", ivn::launcherBundleId(), nullptr));
  EXPECT_TRUE(ivn::macCheckAppBundle(root / "Apps/IVN Client.app", ivn::clientBundleId(), nullptr));
  EXPECT_EQ(readFile(root / ".ivn-patch-apps"),
            client.second + " IVN Client.app\n" + launcher.second + " IVN.app\n");
  EXPECT_FALSE(fs::exists(root / ".ivn-patch-apps.part"));
  EXPECT_TRUE(contains(lines, "[macapps] IVN.app v1.0 installed (" + launcher.second.substr(0, 12) +
                                  ", signature verified)"));
  EXPECT_FALSE(contains(lines, "the previous one removed")) << "a first install";
  for (const auto& e : fs::directory_iterator(root / "Apps"))
    EXPECT_NE(e.path().filename().string()[0], '.') << "no stage or aside left: " << e.path();

  // The next run unpacks nothing, even with the archives gone.
  fs::remove(root / "Apps/IVN.app.zip");
  fs::remove(root / "Apps/IVN Client.app.zip");
  ASSERT_TRUE(install({launcher, client})) << joined(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"[macapps] IVN.app is current (" + launcher.second.substr(0, 12) + ")",
                                             "[macapps] IVN Client.app is current (" + client.second.substr(0, 12) + ")"}));
}

TEST_F(BundleInstall, ANewArchiveReplacesThePreviousBundle) {
  ASSERT_TRUE(install({pack("IVN.app")}));
  writeFile(src / "IVN.app/Contents/Info.plist", infoPlist(ivn::launcherBundleId(), "1.1", "launcher"));
  ASSERT_TRUE(seal(src / "IVN.app"));
  const auto newer = pack("IVN.app");
  ASSERT_TRUE(install({newer})) << joined(lines);
  EXPECT_TRUE(contains(lines, "[macapps] IVN.app v1.1 installed (" + newer.second.substr(0, 12) +
                                  ", signature verified), the previous one removed"));
  EXPECT_EQ(ivn::macInfoPlistString(root / "Apps/IVN.app", "CFBundleShortVersionString"), "1.1");
}

TEST_F(BundleInstall, ABundleThatFailsItsCheckOrAStrayStateLineIsInstalledAgain) {
  const auto launcher = pack("IVN.app");
  ASSERT_TRUE(install({launcher}));
  writeFile(root / "Apps/IVN.app/Contents/Resources/a.txt", "tampered");
  ASSERT_TRUE(install({launcher}));
  EXPECT_TRUE(contains(lines, "[macapps] IVN.app fails its check (signature invalid (Contents/Resources/a.txt "
                              "changed)): reinstalling it"));
  EXPECT_TRUE(ivn::macCheckAppBundle(root / "Apps/IVN.app", ivn::launcherBundleId(), nullptr));

  writeFile(root / ".ivn-patch-apps", launcher.second.substr(1) + " IVN.app\nx" + launcher.second + " IVN.app\n");
  ASSERT_TRUE(install({launcher}));
  EXPECT_TRUE(contains(lines, "IVN.app v1.0 installed")) << joined(lines);
  EXPECT_EQ(readFile(root / ".ivn-patch-apps"), launcher.second + " IVN.app\n") << "stray lines are dropped";
}

TEST_F(BundleInstall, LeftoversAreSweptAndOtherEntriesIgnored) {
  fs::create_directories(root / "Apps/.stage-99999/IVN.app");
  fs::create_directories(root / "Apps/.old-IVN.app-12");
  ASSERT_TRUE(install({{"Apps/Other.app.zip", std::string(64, 'a')}, {"apps/IVN.app.zip", std::string(64, 'a')}}));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[macapps] removed 2 leftover(s) of an earlier swap",
                       "[macapps] Apps/Other.app.zip: not a bundle this launcher installs - ignored",
                       "[macapps] apps/IVN.app.zip: not a bundle this launcher installs - ignored"}));
  EXPECT_FALSE(fs::exists(root / "Apps/.stage-99999"));
}

TEST_F(BundleInstall, ACancelStopsBeforeTheNextEntryAndAFailureKeepsTheOnesBefore) {
  std::atomic<bool> cancel{true};
  std::string key;
  EXPECT_FALSE(install({pack("IVN.app")}, &key, &cancel));
  EXPECT_EQ(key, "launcher.patch.cancelled");
  EXPECT_FALSE(fs::exists(root / "Apps/IVN.app"));

  const auto launcher = pack("IVN.app");
  writeFile(root / "Apps/IVN Client.app.zip", "not a zip");
  EXPECT_FALSE(install({launcher, {"Apps/IVN Client.app.zip", std::string(64, 'b')}}, &key));
  EXPECT_EQ(key, "launcher.patch.corrupt");
  EXPECT_EQ(readFile(root / ".ivn-patch-apps"), launcher.second + " IVN.app\n");
}

TEST_F(BundleInstall, ARunningClientIsNotReplacedEvenWhenItsProgramWasDeleted) {
  ASSERT_TRUE(install({pack("IVN Client.app")}));
  const std::string exe = root / "Apps/IVN Client.app/Contents/MacOS/client";
  fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(exe.c_str(), "client", "30", nullptr);
    ::_exit(127);
  }
  for (int i = 0; i < 200 && ivn::processRunningFrom(root / "Apps/IVN Client.app") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  fs::remove(exe);
  std::string key;
  EXPECT_FALSE(install({pack("IVN Client.app"), pack("IVN.app")}, &key));
  EXPECT_EQ(key, "launcher.patch.app_in_use");
  EXPECT_TRUE(contains(lines, "[macapps] IVN Client.app is running (pid " + std::to_string(child) +
                                  "): not replaced; the next Play finishes the update"))
      << joined(lines);
  EXPECT_FALSE(fs::exists(root / "Apps/IVN.app")) << "entries after the failing one are not looked at";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(install({pack("IVN Client.app")})) << joined(lines);
}

TEST_F(BundleInstall, HostileOrBrokenArchivesAreRefusedAndLeaveAppsAlone) {
  const std::string bundle = src / "IVN.app";
  const std::string tree = "\"tree\": [\"" + bundle + "\"]";
  struct Case {
    const char* what;
    std::string layout;  // make_zip.py's; empty: the zip is made by the command
    std::string command;
    std::string key, line;
  };
  const std::string zip = root / "Apps/IVN.app.zip";
  std::string deep;
  for (int i = 0; i < 32000; ++i) deep += "a/";
  const Case cases[] = {
      {"traversal", "{" + tree + ", \"entries\": [{\"name\": \"IVN.app/../../evil.txt\"}]}", "",
       "launcher.patch.app_invalid", "REFUSED: the name 'IVN.app/../../evil.txt' leaves the folder"},
      {"absolute name", "{" + tree + ", \"entries\": [{\"name\": \"/tmp/ivn-evil.txt\"}]}", "",
       "launcher.patch.app_invalid", "REFUSED: the name '/tmp/ivn-evil.txt' leaves the folder"},
      {"link out", "{" + tree + ", \"entries\": [{\"name\": \"IVN.app/out\", \"kind\": \"link\", \"data\": \"../..\"}]}",
       "", "launcher.patch.app_invalid", "REFUSED: 'IVN.app/out' is a link leading out of the folder"},
      {"through a link", "{" + tree + ", \"entries\": [{\"name\": \"IVN.app/in\", \"kind\": \"link\", \"data\": "
                         "\"Contents\"}, {\"name\": \"IVN.app/in/evil.txt\"}]}",
       "", "launcher.patch.app_invalid", "REFUSED: 'IVN.app/in/evil.txt' lies below a link or a file"},
      // Each link alone stays inside; x leads out only through y, which comes after it.
      {"links that combine", "{" + tree + ", \"entries\": [{\"name\": \"IVN.app/Contents/x\", \"kind\": \"link\", "
                             "\"data\": \"y/../../../etc\"}, {\"name\": \"IVN.app/Contents/y\", \"kind\": \"link\", "
                             "\"data\": \"..\"}]}",
       "", "launcher.patch.app_invalid", "REFUSED: 'IVN.app/Contents/x' is a link leading out of the folder"},
      {"32,000 folders deep", "{" + tree + ", \"entries\": [{\"name\": \"IVN.app/" + deep + "f\"}]}", "",
       "launcher.patch.app_invalid", "REFUSED: 'IVN.app/a/a/a/a/"},
      {"declared past the free space", "{" + tree + ", \"entries\": [{\"name\": \"IVN.app/zeros\", \"size\": 200000}]}",
       "", "launcher.patch.app_invalid", "REFUSED: the archive declares "},
      {"duplicate", "{" + tree + ", \"entries\": [{\"name\": \"IVN.app/Contents/Resources/a.txt\"}]}", "",
       "launcher.patch.app_invalid", "REFUSED: 'IVN.app/Contents/Resources/a.txt' is in the archive twice"},
      // A zip's FIFO reads as an empty file, which the seal does not list.
      {"FIFO", "{" + tree + ", \"entries\": [{\"name\": \"IVN.app/pipe\", \"kind\": \"fifo\"}]}", "",
       "launcher.patch.app_invalid", "REFUSED: signature invalid (pipe added)"},
      {"non-UTF-8 name", "{" + tree + ", \"entries\": [{\"name\": \"IVN.app/XX\"}], \"replace\": [\"/XX\", \"2fff80\"]}",
       "", "launcher.patch.app_invalid", "REFUSED: a name that is not UTF-8"},
      {"second top-level entry", "{" + tree + ", \"entries\": [{\"name\": \"extra.txt\"}]}", "",
       "launcher.patch.app_invalid", "REFUSED: the archive does not hold exactly IVN.app"},
      {"another name", "{\"entries\": [{\"name\": \"Other.app/Contents/x\"}]}", "", "launcher.patch.app_invalid",
       "REFUSED: the archive does not hold exactly IVN.app"},
      {"a link named like the bundle", "{\"entries\": [{\"name\": \"IVN.app\", \"kind\": \"link\", \"data\": \".\"}]}",
       "", "launcher.patch.app_invalid", "REFUSED: the archive does not hold exactly IVN.app"},
      {"empty archive", "{}", "", "launcher.patch.corrupt", "cannot extract ("},
      {"not sealed", "{\"entries\": [{\"name\": \"IVN.app/Contents/x\"}]}", "", "launcher.patch.app_invalid",
       "REFUSED: not code (no seal)"},
      {"unknown method", "{" + tree + ", \"method\": 99}", "", "launcher.patch.corrupt", "cannot extract ("},
      {"zip --symlinks link out", "",
       "cd '" + src.path() + "' && ln -s /etc IVN.app/etc && zip -qry --symlinks '" + zip + "' IVN.app && rm IVN.app/etc",
       "launcher.patch.app_invalid", "REFUSED: 'IVN.app/etc' is a link leading out of the folder"},
      {"encrypted", "", "cd '" + src.path() + "' && zip -qry -P secret '" + zip + "' IVN.app", "launcher.patch.corrupt",
       "cannot extract ("},
      {"truncated", "", "cd '" + src.path() + "' && zip -qry '" + zip + "' IVN.app && truncate -s 3000 '" + zip + "'",
       "launcher.patch.corrupt", "cannot extract ("},
      {"garbage", "", "head -c 5000 /dev/urandom > '" + zip + "'", "launcher.patch.corrupt", "cannot extract ("},
      {"missing", "", "true", "launcher.patch.corrupt", "cannot extract ("},
  };
  ASSERT_TRUE(install({pack("IVN.app")}));
  const std::string before = readFile(root / ".ivn-patch-apps");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove(zip);
    if (!k.layout.empty()) makeZip(zip, k.layout);
    else ASSERT_EQ(std::system(k.command.c_str()), 0) << k.command;
    std::string key;
    // Room for the bundle itself, not for 200 kB more.
    OV::ScopedEnv room(ivn::kPatchFreeBytes, std::to_string(ivn::kMinFreeAfterRun + 150000));
    EXPECT_FALSE(install({{"Apps/IVN.app.zip", std::string(64, 'c')}}, &key));
    EXPECT_EQ(key, k.key);
    EXPECT_TRUE(contains(lines, "[macapps] Apps/IVN.app.zip" + std::string(k.key == "launcher.patch.corrupt" ? ": " : " ") +
                                    k.line))
        << joined(lines);
    EXPECT_FALSE(fs::exists("/tmp/ivn-evil.txt"));
    EXPECT_FALSE(fs::exists(root / "evil.txt"));
    EXPECT_FALSE(fs::exists(root / "Apps/.stage-" + std::to_string(::getpid())));
    EXPECT_TRUE(ivn::macCheckAppBundle(root / "Apps/IVN.app", ivn::launcherBundleId(), nullptr));
    EXPECT_EQ(readFile(root / ".ivn-patch-apps"), before);
  }
}

TEST(ZipUnpack, ModesLoseSpecialBitsAndBombsHitTheirCaps) {
  TempDir dir;
  fs::create_directories(dir / "stage");
  makeZip(dir / "modes.zip",
          "{\"entries\": [{\"name\": \"a/\", \"kind\": \"dir\", \"mode\": 1023}, {\"name\": \"a/s\", \"mode\": 3583},"
          " {\"name\": \"a/x\", \"mode\": 493}]}");
  std::string reason;
  ASSERT_EQ(ivn::unpackZip(dir / "modes.zip", dir / "stage", reason), ivn::UnpackResult::Ok) << reason;
  struct stat st {};
  ::lstat((dir / "stage/a/s").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "setuid, setgid, sticky and group/world write go";
  ::lstat((dir / "stage/a").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ::lstat((dir / "stage/a/x").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0755u);

}

// Caps hold before a byte is written; only an entry that lies about its size
// gets as far as writing, and stops there.
TEST(ZipUnpack, CapsRefuseBeforeWritingAndALyingEntryStops) {
  struct Case {
    const char* what;
    std::string layout;
    ivn::UnpackLimits limits;
    ivn::UnpackResult result;
    std::string reason;
    bool nothingWritten = true;
  };
  const std::string threeFiles = "{\"entries\": [{\"name\": \"big\", \"size\": 4000000}, {\"name\": \"b\"}, {\"name\": \"c\"}]}";
  const Case cases[] = {
      {"declared past the cap", threeFiles, {100, 1000000}, ivn::UnpackResult::Invalid,
       "the archive declares 4000000 bytes, more than 1000000"},
      {"more entries than the cap", threeFiles, {2, uint64_t(1) << 30}, ivn::UnpackResult::Invalid,
       "more than 2 entries and folders"},
      {"folders count toward the cap", "{\"entries\": [{\"name\": \"a/b/c/d\"}]}", {3, uint64_t(1) << 30},
       ivn::UnpackResult::Invalid, "more than 3 entries and folders"},
      {"deeper than the seal walk goes", "{\"entries\": [{\"name\": \"a/b/c/d\"}]}", {100, 1000, 3},
       ivn::UnpackResult::Invalid, "'a/b/c/d...' is nested more than 3 deep"},
      {"declared past the free space less the reserve", threeFiles, {100, uint64_t(1) << 30, 66, 5000000, 1000001},
       ivn::UnpackResult::Invalid, "the archive declares 4000000 bytes, 5000000 free less a reserve of 1000001"},
      {"just fits the free space", threeFiles, {100, uint64_t(1) << 30, 66, 5000000, 1000000}, ivn::UnpackResult::Ok,
       "", false},
      {"writes more than it declares",
       "{\"entries\": [{\"name\": \"a\", \"data\": \"x\"}, {\"name\": \"big\", \"size\": 4000000, \"declared\": 1000}]}",
       {}, ivn::UnpackResult::Corrupt, "'big' unpacks to more than the 1000 bytes it declares", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    fs::create_directories(dir / "stage");
    makeZip(dir / "x.zip", k.layout);
    std::string reason;
    EXPECT_EQ(ivn::unpackZip(dir / "x.zip", dir / "stage", reason, k.limits), k.result) << reason;
    EXPECT_EQ(reason, k.reason);
    if (k.nothingWritten) {
      EXPECT_TRUE(fs::is_empty(dir / "stage"));
    } else if (k.result != ivn::UnpackResult::Ok) {
      EXPECT_LE(fs::file_size(dir / "stage/big"), 1000u + 65536u) << "stopped within a block of its size";
    }
  }
}

// A tree far deeper than the descriptors a process may hold goes all the same.
TEST(RemoveTree, RemovesATreeDeeperThanTheDescriptorLimit) {
  TempDir dir;
  int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(::mkdirat(fd, "a", 0700), 0);
    int sub = ::openat(fd, "a", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(sub, 0);
    fd = sub;
    if (i % 100 == 0) ::close(::openat(fd, "f", O_WRONLY | O_CREAT, 0600));
  }
  ::symlinkat("/etc", fd, "out");
  ::close(fd);
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = 64;
  ::setrlimit(RLIMIT_NOFILE, &low);
  std::string reason;
  const bool removed = ivn::removeTree(dir / "a", &reason);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(removed) << reason;
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_TRUE(fs::exists("/etc/passwd")) << "the link was removed, not followed";
  EXPECT_TRUE(ivn::removeTree(dir / "a")) << "nothing there is removed";
}

// What a stage unpacked from a hostile archive can hold: a wide folder,
// folders without their write or read bit, a FIFO, links out of the stage
// (never followed). All of it goes, what the links lead to stays. Run as
// nobody, so the folders' bits count.
TEST(RemoveTree, RemovesWhatAStageCanHoldAndFollowsNoLink) {
  TempDir dir;
  const std::string outside = dir / "outside", stage = dir / "stage";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 &&
        (::chown(dir.path().c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(2);
    fs::create_directories(outside + "/folder");
    writeFile(outside + "/file", "kept");
    fs::create_directories(stage + "/wide");
    for (int i = 0; i < 5000; ++i) writeFile(stage + "/wide/f" + std::to_string(i), "");
    fs::create_directory_symlink(outside + "/folder", stage + "/to-folder");
    fs::create_symlink(outside + "/file", stage + "/to-file");
    ::mkfifo((stage + "/fifo").c_str(), 0600);
    fs::create_directories(stage + "/unwritable/sub");
    writeFile(stage + "/unwritable/sub/x", "x");
    writeFile(stage + "/unwritable/y", "y");
    ::chmod((stage + "/unwritable/sub").c_str(), 0500);
    ::chmod((stage + "/unwritable").c_str(), 0500);
    fs::create_directories(stage + "/unreadable");
    writeFile(stage + "/unreadable/z", "z");
    ::chmod((stage + "/unreadable").c_str(), 0);
    std::string reason;
    if (!ivn::removeTree(stage, &reason)) {
      std::fprintf(stderr, "%s\n", reason.c_str());
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(stage));
  EXPECT_EQ(readFile(outside + "/file"), "kept");
  EXPECT_TRUE(fs::is_directory(outside + "/folder"));
}

TEST(RunProcess, SaysHowTheProgramEnded) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string error;
  };
  const Case cases[] = {
      {{"/bin/true"}, true, "untouched"},
      {{"/bin/sh", "-c", "exit 3"}, false, "/bin/sh exited with status 3"},
      {{"/bin/sh", "-c", "kill -9 $$"}, false, "/bin/sh exited with status -1"},
      {{"/no/such/tool"}, false, "/no/such/tool: No such file or directory"},
  };
  for (const Case& k : cases) {
    std::string error = "untouched";
    EXPECT_EQ(ivn::macRunProcess(k.args, &error), k.ok) << k.args[0];
    EXPECT_EQ(error, k.error);
  }
}

TEST(RunProcess, TheProgramSeesTheSettingsAsTheLauncherDoes) {
  OV::ScopedEnv set("IVN_RUN_PROCESS_PROBE", "seen");
  OV::ScopedEnv hidden("HOME", nullptr);
  std::string error;
  EXPECT_TRUE(ivn::macRunProcess({"/bin/sh", "-c", "test \"$IVN_RUN_PROCESS_PROBE\" = seen && test -z \"${HOME+set}\""},
                                 &error))
      << error;
}

}  // namespace
