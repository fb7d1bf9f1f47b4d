/*
 * Tests the lock that lets one holder at a time work on an install folder. A forked child tries to
 * take the lock and reports through its exit status, so the refusal is seen across processes as
 * well as between two objects in one. The other tests cover the lock file itself, paths that must
 * be refused and moving a held lock.
 */
#include "launcher/install/install_lock.h"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher/install/install_state.h"
#include "tests/launcher/install/test_dir.h"

namespace {

// Exit status of a child process that tries the lock: 0 taken, 1 refused.
int tryLockInChild(const std::string& installDir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves through _exit, which skips destructors and exit handlers, so it neither
    // flushes the parent's buffered output a second time nor runs on into the remaining tests. The
    // system drops its lock when the process ends.
    ivn::InstallLock lock;
    ::_exit(lock.acquire(installDir) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which matches neither expected answer.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstallLock, SecondProcessIsRefusedWhileHeld) {
  ivntest::TempDir dir;
  ivn::InstallLock lock;
  ASSERT_TRUE(lock.acquire(dir.path()));
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(tryLockInChild(dir.path()), 1);

  // A second holder in this process is refused as well (flock is per open file).
  ivn::InstallLock again;
  EXPECT_FALSE(again.acquire(dir.path()));
  EXPECT_FALSE(again.held());

  lock.release();
  EXPECT_EQ(tryLockInChild(dir.path()), 0);
}

TEST(InstallLock, FileIsPrivateEmptyAndKept) {
  ivntest::TempDir dir;
  const std::string path = dir / ivn::kPatchLockFile;
  {
    ivn::InstallLock lock;
    ASSERT_TRUE(lock.acquire(dir.path()));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
  }
  EXPECT_EQ(::access(path.c_str(), F_OK), 0);
  EXPECT_EQ(tryLockInChild(dir.path()), 0);  // released when the holder goes
}

TEST(InstallLock, RefusesLinkAndMissingFolder) {
  ivntest::TempDir dir;
  ivntest::writeFile(dir / "target", "keep");
  // Opening the lock through a link would lock, and could alter, a file elsewhere, so acquire must
  // fail even though the target exists.
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / ivn::kPatchLockFile).c_str()), 0);
  ivn::InstallLock lock;
  EXPECT_FALSE(lock.acquire(dir.path()));
  EXPECT_FALSE(lock.acquire(dir / "missing"));
  EXPECT_EQ(ivntest::readFile(dir / "target"), "keep");
}

TEST(InstallLock, MoveKeepsTheLock) {
  ivntest::TempDir dir;
  ivn::InstallLock lock;
  ASSERT_TRUE(lock.acquire(dir.path()));
  ivn::InstallLock moved(std::move(lock));
  // Reading the moved-from object is intended: it must have given up the lock, or its destructor
  // would release what the new owner holds.
  EXPECT_FALSE(lock.held());
  EXPECT_TRUE(moved.held());
  EXPECT_EQ(tryLockInChild(dir.path()), 1);
}

}  // namespace
