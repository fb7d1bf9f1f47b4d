/*
 * Tests the cleanup of files that a patch run set aside under an ".old-" name. Their paths stand
 * one to a line in a list file in the install folder; cleanAsideList deletes what it may, then
 * writes back the entries it could not delete or removes the list. The fixture sets up an install
 * folder with a sibling outside it, so that a deletion reaching too far shows. It also diverts the
 * patch log into a vector, which lets the tests compare whole messages.
 */
#include "launcher/install/aside_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "launcher/install/install_state.h"
#include "launcher/install/patch_log.h"
#include "tests/launcher/install/test_dir.h"

namespace {

using ivntest::readFile;
using ivntest::writeFile;

// captureLine is a plain function without state, so it finds the running test's lines through this
// pointer. It is null between tests, and the sink must not be called then.
std::vector<std::string>* gLines = nullptr;
void captureLine(const std::string& line) { gLines->push_back(line); }

bool exists(const std::string& path) {
  struct stat st;
  // lstat looks at the name itself, so a symbolic link counts as existing even when its target is
  // gone.
  return ::lstat(path.c_str(), &st) == 0;
}

class AsideList : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = root_ / "install";
    outside_ = root_ / "outside";
    ASSERT_EQ(::mkdir(install_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(outside_.c_str(), 0755), 0);
    // The pointer is set before the sink goes in, and TearDown restores the old sink before
    // clearing it, so no logged line meets a null pointer.
    gLines = &lines_;
    previous_ = ivn::setPatchLogSink(captureLine);
  }
  void TearDown() override {
    ivn::setPatchLogSink(previous_);
    gLines = nullptr;
  }
  std::string list() const { return install_ + "/" + ivn::kPatchAsideFile; }

  ivntest::TempDir root_;
  std::string install_, outside_;
  std::vector<std::string> lines_;
  ivn::PatchLogSink previous_ = nullptr;
};

TEST_F(AsideList, DeletesOnlyOldCopiesInsideTheInstall) {
  ASSERT_EQ(::mkdir((install_ + "/Bin").c_str(), 0755), 0);
  writeFile(install_ + "/Bin/a.pak.old-1", "old");
  ASSERT_EQ(::mkdir((install_ + "/Bin/busy.old-2").c_str(), 0755), 0);  // unlink fails on a folder
  writeFile(install_ + "/Bin/busy.old-2/x", "");
  writeFile(outside_ + "/victim.old-1", "keep");
  writeFile(outside_ + "/linked.old-1", "keep");
  writeFile(root_ / "install.old-1", "keep");
  ASSERT_EQ(::symlink(outside_.c_str(), (install_ + "/link").c_str()), 0);

  // Each entry leaves the install by another route: a plain absolute path, "..", "." mixed with
  // "..", a linked folder, a sibling whose name merely begins with the install's path, and a
  // relative path.
  const std::vector<std::string> outsideLines = {
      outside_ + "/victim.old-1",
      install_ + "/../outside/victim.old-1",
      install_ + "/Bin/./../../outside/victim.old-1",
      install_ + "/link/linked.old-1",
      root_ / "install.old-1",
      "outside/victim.old-1",
  };
  // The first entry is deleted and the second is already gone, which counts as removed too, making
  // 2. The folder stands in for a file still in use and is kept. The last name has no ".old-"
  // ending, so it enters none of the three counts.
  std::string text = install_ + "/Bin/a.pak.old-1\n" + install_ + "/Bin/gone.old-3\r\n" + install_ +
                     "/Bin/busy.old-2\n" + install_ + "/Bin/not-an-old-copy\n";
  for (const std::string& l : outsideLines) text += l + "\n";
  writeFile(list(), text);

  const ivn::AsideCleanup r = ivn::cleanAsideList(install_);
  EXPECT_EQ(r.removed, 2);
  EXPECT_EQ(r.kept, 1);
  EXPECT_EQ(r.ignored, static_cast<int>(outsideLines.size()));
  EXPECT_FALSE(exists(install_ + "/Bin/a.pak.old-1"));
  EXPECT_EQ(readFile(outside_ + "/victim.old-1"), "keep");
  EXPECT_EQ(readFile(outside_ + "/linked.old-1"), "keep");
  EXPECT_EQ(readFile(root_ / "install.old-1"), "keep");
  EXPECT_TRUE(exists(install_ + "/link"));
  // Only the entry that could not be deleted is written back for a later attempt; ignored ones are
  // dropped.
  EXPECT_EQ(readFile(list()), install_ + "/Bin/busy.old-2\n");

  std::vector<std::string> expected;
  for (const std::string& l : outsideLines) expected.push_back("[patcher] set-aside entry outside the install ignored: " + l);
  expected.push_back("[patcher] replaced files cleaned up: 2 removed, 1 still in use");
  EXPECT_EQ(lines_, expected);
}

TEST_F(AsideList, ListIsRemovedWhenNothingIsLeft) {
  writeFile(install_ + "/x.old-1", "");
  // The second file was never created, yet both count as removed and the list goes.
  writeFile(list(), install_ + "/x.old-1\n" + install_ + "/y.old-2\n");
  const ivn::AsideCleanup r = ivn::cleanAsideList(install_);
  EXPECT_EQ(r.removed, 2);
  EXPECT_EQ(r.kept, 0);
  EXPECT_FALSE(exists(list()));
  EXPECT_EQ(lines_, std::vector<std::string>{"[patcher] replaced files cleaned up: 2 removed, 0 still in use"});
}

TEST_F(AsideList, NoListOrNothingToDoLogsNothing) {
  EXPECT_EQ(ivn::cleanAsideList(install_).removed, 0);
  // An entry that is no old copy is dropped without a message, and the list is deleted although
  // nothing was cleaned up.
  writeFile(list(), "not an old copy\n");
  ivn::cleanAsideList(install_);
  EXPECT_FALSE(exists(list()));
  EXPECT_TRUE(lines_.empty());
}

TEST_F(AsideList, AppendedPathsAreProcessed) {
  writeFile(install_ + "/z.old-9", "");
  ASSERT_TRUE(ivn::appendAsidePath(install_, install_ + "/z.old-9"));
  ASSERT_TRUE(ivn::appendAsidePath(install_, install_ + "/w.old-9"));
  // A newline inside a path would split it into two entries, so it is refused and the list keeps
  // just the first two.
  EXPECT_FALSE(ivn::appendAsidePath(install_, install_ + "/bad\nline.old-1"));
  EXPECT_EQ(readFile(list()), install_ + "/z.old-9\n" + install_ + "/w.old-9\n");
  EXPECT_EQ(ivn::cleanAsideList(install_).removed, 2);
  EXPECT_FALSE(exists(install_ + "/z.old-9"));
}

}  // namespace
