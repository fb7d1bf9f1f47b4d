// Object writes stay inside the install: a folder link that leads out is
// refused before anything is written, one that stays inside is followed, and
// a link standing where a file goes is replaced, never written through.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/launcher/install/patch_fixture.h"

namespace {

using namespace ivntest;

// The install is a subfolder of its temporary folder, with "elsewhere" beside it as the place
// where nothing may be written. Each test plants its link before the first patch run, so the
// patcher meets it while creating files.
class DownloadLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    writeTree(game.path(), {{"Bin/Client", randomBytes(5000, 31), true}, {"Data/maps/a.map", "map bytes", false}});
    buildOrigin(game.path(), originDir.path());
    install = installDir.path() + "/Game";
    outside = installDir.path() + "/elsewhere";
    std::filesystem::create_directories(install);
    std::filesystem::create_directories(outside);
  }
  TempDir game, originDir, installDir;
  std::string install, outside;
};

TEST_F(DownloadLinks, FolderLinkOutOfTheInstallIsRefused) {
  ASSERT_EQ(::symlink(outside.c_str(), (install + "/Data").c_str()), 0);
  LogCapture log;
  const RunResult r = runPatch(folderOrigin(originDir.path()), install);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.last().errorKey, "launcher.patch.linked_dir");
  EXPECT_TRUE(log.contains("Data/maps/a.map resolves to ")) << log.text();
  // Not even a subfolder or a partial file may appear, so the refusal has to come before the
  // folders on the way are made.
  EXPECT_TRUE(std::filesystem::is_empty(outside));
}

TEST_F(DownloadLinks, FolderLinkWithinTheInstallIsFollowed) {
  std::filesystem::create_directories(install + "/Shared");
  // A relative target is resolved from the folder that holds the link, so this leads to
  // install/Shared.
  ASSERT_EQ(::symlink("Shared", (install + "/Data").c_str()), 0);
  const RunResult r = runPatch(folderOrigin(originDir.path()), install);
  ASSERT_TRUE(r.ok) << r.last().errorKey;
  EXPECT_EQ(readFile(install + "/Shared/maps/a.map"), "map bytes");
}

TEST_F(DownloadLinks, LinkInPlaceOfAFileIsReplacedNotWrittenThrough) {
  const std::string victim = outside + "/victim";
  writeFile(victim, "keep me");
  std::filesystem::create_directories(install + "/Bin");
  ASSERT_EQ(::symlink(victim.c_str(), (install + "/Bin/Client").c_str()), 0);
  const RunResult r = runPatch(folderOrigin(originDir.path()), install);
  ASSERT_TRUE(r.ok) << r.last().errorKey;
  EXPECT_EQ(readFile(victim), "keep me");
  struct stat st;
  // lstat is needed here: stat would follow a link that was still in place and report the regular
  // file behind it.
  ASSERT_EQ(::lstat((install + "/Bin/Client").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(DownloadLinks, RemovalsDoNotReachThroughALinkedFolder) {
  // An old numbered pack the release dropped, seen through a linked Bin.
  std::filesystem::remove_all(install);
  std::filesystem::create_directories(outside + "/Bin");
  writeFile(outside + "/Bin/assets_7.pak", "not ours");
  // The new release still has a numbered pack but not number 7, which makes assets_7.pak look like
  // a leftover to be removed.
  writeTree(game.path(), {{"Bin/assets_1.pak", "pack", false}});
  buildOrigin(game.path(), originDir.path(), {.version = "1.0.1"});
  std::filesystem::create_directories(install);
  ASSERT_EQ(::symlink((outside + "/Bin").c_str(), (install + "/Bin").c_str()), 0);
  // The result is not checked, as the test holds whether the run is refused or succeeds. What
  // counts is that the file behind the link survives.
  runPatch(folderOrigin(originDir.path()), install);
  EXPECT_EQ(readFile(outside + "/Bin/assets_7.pak"), "not ours");
}

}  // namespace
