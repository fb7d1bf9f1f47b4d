// The check-only pass records the hashes it computed; a run's saveState
// rebuilds the cache from the tree and the disk.
#include "launcher/install/patch_check.h"

#include <gtest/gtest.h>

#include "tests/launcher/install/patch_fixture.h"

namespace {

using namespace ivntest;

TEST(PatchCheck, RecordsHashesOnceAndChangesNothingElse) {
  TempDir game, originDir, install;
  writeTree(game.path(), {{"Bin/a.pak", "aaa"}, {"Bin/b.pak", "bbb"}});
  buildOrigin(game.path(), originDir.path());
  // Both files have the same size as in the release, so only hashing tells that b.pak differs.
  // That makes 2 recorded hashes but 1 file to fetch.
  writeTree(install.path(), {{"Bin/a.pak", "aaa"}, {"Bin/b.pak", "old"}});

  LogCapture log;
  ivn::PatchStatus s;
  ASSERT_TRUE(ivn::PatcherCheck(folderOrigin(originDir.path()), install.path(), releaseKeys().pub, s, nullptr, {}));
  EXPECT_EQ(s.state, "checked");
  EXPECT_EQ(s.filesToFetch, 1);
  EXPECT_TRUE(log.contains("[patcher] check-only: recorded 2 hashed file(s) in the cache"));
  ivn::HashCache cache;
  ivn::readHashCache(cache, install.path());
  EXPECT_EQ(cache.size(), 2u);
  // A check must not leave the lock, the incomplete marker, the options or the version file
  // behind, as those belong to a real run.
  for (const char* name : {".ivn-patch-lock", ".ivn-patch-incomplete", ".ivn-install-options", ".ivn-patch-version"})
    EXPECT_FALSE(exists(install / name)) << name;

  // Everything is vouched for now: nothing is hashed, the cache is not rewritten.
  LogCapture again;
  // The first check fetched nothing, so b.pak is still out of date and the count stays at 1, this
  // time answered from the cache.
  ASSERT_TRUE(ivn::PatcherCheck(folderOrigin(originDir.path()), install.path(), releaseKeys().pub, s, nullptr, {}));
  EXPECT_FALSE(again.contains("recorded"));
  EXPECT_TRUE(again.contains("[patcher] check-only: ok files=1"));
}

TEST(PatchCheck, FailedPlanLeavesTheCacheAlone) {
  TempDir install;
  // An existing cache is planted so that a failed check which rewrote or emptied it would be
  // noticed.
  ivntest::writeFile(install / ".ivn-patch-state", "x 1 1 Bin/a.pak\n");
  ivn::PatchStatus s;
  EXPECT_FALSE(ivn::PatcherCheck(install / "nowhere/", install.path(), releaseKeys().pub, s, nullptr, {}));
  EXPECT_EQ(s.errorKey, "launcher.patch.unreachable");
  EXPECT_EQ(readFile(install / ".ivn-patch-state"), "x 1 1 Bin/a.pak\n");
}

TEST(PatchCheck, RebuildKeepsOldEntriesOfUnwantedFilesOnly) {
  const std::map<std::string, patchcache::Entry> old = {{"tier-other", {"old", 1, 1}}, {"wanted", {"stale", 2, 2}}};
  const auto wanted = [](const std::string& p) { return p == "wanted" || p == "missing"; };
  const auto stat = [](const std::string& p) {
    return p == "missing" ? patchcache::OnDisk{} : patchcache::OnDisk{true, 7, 70};
  };
  // Four cases. "wanted" is on disk and takes the new hash and the disk's time 70 over its stale
  // entry. "missing" is wanted but not on disk and gets none. "tier-other" is not wanted and keeps
  // its old entry, not the tree's "t". "unwanted-uncached" has no old entry to keep, so 2 remain.
  const auto out = ivn::rebuildHashCache(
      {{"wanted", "new"}, {"missing", "m"}, {"tier-other", "t"}, {"unwanted-uncached", "u"}}, old, wanted, stat);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out.at("wanted").sha256, "new");
  EXPECT_EQ(out.at("wanted").mtime, 70);
  EXPECT_EQ(out.at("tier-other").sha256, "old");
}

}  // namespace
