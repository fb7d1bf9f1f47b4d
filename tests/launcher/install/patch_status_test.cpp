#include "launcher/install/patch_status.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "launcher/install/patch_log.h"

namespace {

std::vector<std::string>* gStatusLines = nullptr;
void captureStatusLine(const std::string& line) { gStatusLines->push_back(line); }

TEST(PatchStatus, FreshRecord) {
  const ivn::PatchStatus s;
  EXPECT_TRUE(s.state.empty());
  EXPECT_TRUE(s.errorKey.empty());
  EXPECT_EQ(s.filesToFetch, 0);
  EXPECT_EQ(s.bytesFetched, 0);
  EXPECT_TRUE(s.tiers.empty());
  EXPECT_TRUE(s.voices.empty());
  EXPECT_TRUE(s.currentTier.name.empty());
  EXPECT_EQ(s.currentTier.earlyFreedBytes, -1);
  EXPECT_EQ(s.currentTier.writeBytes, 0);
  EXPECT_EQ(s.freeBytes, -1);
  EXPECT_FALSE(s.tierNotChosen);
  EXPECT_EQ(ivn::PatchTier().earlyFreedBytes, -1);
}

TEST(PatchStatus, ErrorSetterReportsOnceAndKeepsFigures) {
  std::vector<std::string> lines;
  gStatusLines = &lines;
  const ivn::PatchLogSink previous = ivn::setPatchLogSink(captureStatusLine);

  ivn::PatchStatus s;
  s.state = ivn::kPatchDownloading;
  s.currentFile = "Bin/a.pak";
  s.filesToFetch = 5;
  s.filesFetched = 2;
  s.bytesToFetch = 500;
  s.bytesFetched = 200;
  s.tier = "high";
  std::vector<ivn::PatchStatus> reports;
  ivn::setPatchError(s, [&](const ivn::PatchStatus& r) { reports.push_back(r); }, ivn::kPatchDownloadFailed);

  ivn::setPatchLogSink(previous);
  gStatusLines = nullptr;
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].state, "error");
  EXPECT_EQ(reports[0].errorKey, "launcher.patch.download_failed");
  EXPECT_EQ(reports[0].filesFetched, 2);
  EXPECT_EQ(reports[0].bytesFetched, 200);
  EXPECT_EQ(reports[0].currentFile, "Bin/a.pak");
  EXPECT_EQ(reports[0].tier, "high");
  EXPECT_EQ(s.state, "error");
  EXPECT_EQ(lines, std::vector<std::string>{"[patcher] launcher.patch.download_failed"});
}

TEST(PatchStatus, StatusKeysAreDistinctAndInTheirFamily) {
  std::set<std::string> keys;
  for (const char* k : ivn::kPatchStatusKeys) {
    EXPECT_EQ(std::string(k).rfind("launcher.patch.", 0), 0u) << k;
    // insert() gives false for a key already in the set, which exposes duplicates.
    EXPECT_TRUE(keys.insert(k).second) << k;
  }
  EXPECT_EQ(keys.count(ivn::kPatchIncomplete), 0u);
}

}  // namespace
