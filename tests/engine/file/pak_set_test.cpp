// The merged tree of several archives: later archives win, removed entries
// hide earlier ones until a later archive brings them back, directories show
// the union of their children; the checked rebuild, and the fatal adds.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/base/env.h"
#include "engine/base/text.h"
#include "engine/file/log.h"
#include "engine/file/pak_set.h"
#include "engine/misc/init_step_log.h"
#include "tests/engine/file/pak_fixture.h"

namespace {

using namespace ov_test;
using OV::PakSet;
using OV::PaksFile;

std::vector<std::string> Logged;
void TakeLogLine(const OV::Str& line) {
  std::string text = Narrow(line);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  Logged.push_back(text);
}

class PakSetTest : public PakFolderTest {
 protected:
  void SetUp() override {
    OV::SetLogFile(OV::Str());
    Logged.clear();
    OV::LogCallback = TakeLogLine;
  }
  void TearDown() override {
    OV::LogCallback = nullptr;
    set.del();
    PakFolderTest::TearDown();
  }

  // Adds one archive per tree, oldest first, and rebuilds once.
  void build(const std::vector<std::vector<Entry>>& archives) {
    for (size_t i = 0; i < archives.size(); i++) {
      // Numbering goes on from the sources already in the set, so a second build() in a test
      // writes p2.pak after p0 and p1 and does not overwrite an archive in use.
      std::string name = "p" + std::to_string(set.sources()) + ".pak";
      // The false puts off the rebuild until all archives are in. A failed ASSERT returns from
      // build() only, so the tree is then left without a rebuild and the test goes on.
      ASSERT_TRUE(set.add(writePak(name, archives[i]), nullptr, false)) << name;
    }
    set.rebuild();
  }

  // The text of the node at path, or "-" when the tree lacks it.
  std::string read(const char16_t* path) {
    const PaksFile* node = set.find(path);
    if (!node) return "-";
    OV::File f;
    if (!f.openPakEntryDecompressed(*node->file, *node->pak)) return "<failed>";
    return ReadRest(f);
  }

  // The names of a directory's children, in tree order.
  std::string children(const char16_t* path) {
    const PaksFile* node = set.find(path);
    if (!node) return "-";
    std::string out;
    for (int i = 0; i < node->children; i++) {
      if (i) out += ",";
      // Children of a node lie side by side in the tree, so first_child plus an index reaches each
      // one.
      out += Narrow(OV::Str(set.file(node->first_child + i).file->name));
    }
    return out;
  }

  int sourceOf(const char16_t* path) {
    const PaksFile* node = set.find(path);
    // A null node stops the loop before its first turn and gives -1; otherwise the source is
    // recognised by the address of its Pak.
    for (int i = 0; node && i < set.sources(); i++)
      if (&set.source(i)->pak == node->pak) return i;
    return -1;
  }

  PakSet set;
};

TEST_F(PakSetTest, LaterArchiveWins) {
  build({{DirEntry(u"a", {FileEntry(u"x", "A")})}, {DirEntry(u"a", {FileEntry(u"x", "B")})}});
  EXPECT_EQ(read(u"a/x"), "B");
  EXPECT_EQ(sourceOf(u"a/x"), 1);
  // The folder a and the surviving x: folders count, the overridden x does not.
  EXPECT_EQ(set.totalFiles(), 2);
}

TEST_F(PakSetTest, RemovedEntriesHideUntilALaterArchiveBringsThemBack) {
  build({{DirEntry(u"a", {FileEntry(u"x", "A"), FileEntry(u"y", "Ay")})}, {DirEntry(u"a", {Removed(u"x")})}});
  EXPECT_EQ(read(u"a/x"), "-");
  EXPECT_EQ(children(u"a"), "y");
  build({{DirEntry(u"a", {FileEntry(u"x", "C")})}});
  EXPECT_EQ(read(u"a/x"), "C");
  // The second build() added its archive after the first two, so it is source 2.
  EXPECT_EQ(sourceOf(u"a/x"), 2);
  // A removal of a name nobody had is simply not in the tree.
  build({{Removed(u"never")}});
  EXPECT_EQ(read(u"never"), "-");
  EXPECT_EQ(set.roots(), 1);
}

TEST_F(PakSetTest, DirectoriesShowTheUnionOfTheirChildren) {
  build({{DirEntry(u"d", {FileEntry(u"1", "A1"), FileEntry(u"3", "A3")})},
         {DirEntry(u"d", {FileEntry(u"2", "B2"), FileEntry(u"3", "B3")})}});
  EXPECT_EQ(children(u"d"), "1,2,3");
  EXPECT_EQ(read(u"d/1"), "A1");
  EXPECT_EQ(read(u"d/2"), "B2");
  EXPECT_EQ(read(u"d/3"), "B3");
  EXPECT_EQ(sourceOf(u"d/1"), 0);
  EXPECT_EQ(sourceOf(u"d/2"), 1);
}

TEST_F(PakSetTest, ALaterRemovalInsideAJoinedDirectory) {
  build({{DirEntry(u"d", {FileEntry(u"1", "A1")})}, {DirEntry(u"d", {FileEntry(u"2", "B2"), Removed(u"1")})}});
  EXPECT_EQ(children(u"d"), "2");
  EXPECT_EQ(read(u"d/1"), "-");
}

TEST_F(PakSetTest, RemovingADirectoryStartsItsChildrenAfresh) {
  // If the removal only hid d, the third archive would bring child 1 back along with 2.
  build({{DirEntry(u"d", {FileEntry(u"1", "A1")})}, {Removed(u"d")}, {DirEntry(u"d", {FileEntry(u"2", "C2")})}});
  EXPECT_EQ(children(u"d"), "2");
  EXPECT_EQ(read(u"d/1"), "-");
}

TEST_F(PakSetTest, NamesThatDifferInCaseAreOneNode) {
  build({{DirEntry(u"Dir", {FileEntry(u"Data.bin", "A")})}, {DirEntry(u"dir", {FileEntry(u"data.BIN", "B")})}});
  EXPECT_EQ(set.totalFiles(), 2);
  EXPECT_EQ(read(u"DIR\\DATA.bin"), "B");
}

TEST_F(PakSetTest, LevelsAreSortedAcrossArchives) {
  build({{FileEntry(u"m", "1"), FileEntry(u"Z", "2")}, {FileEntry(u"a", "3"), FileEntry(u"q", "4")}});
  ASSERT_EQ(set.roots(), 4);
  std::string order;
  for (int i = 0; i < set.roots(); i++) order += Narrow(OV::Str(set.file(i).file->name));
  // Letter case is ignored in the order: by character code Z (0x5A) would come before a (0x61).
  EXPECT_EQ(order, "amqZ");
  for (const char16_t* name : {u"a", u"m", u"q", u"z"}) EXPECT_NE(read(name), "-");
}

TEST_F(PakSetTest, LookupsRefuseEmptyAndTooLongPaths) {
  std::u16string longest(1023, u'n');
  build({{FileEntry(longest.c_str(), "L")}});
  EXPECT_EQ(read(longest.c_str()), "L");
  EXPECT_EQ(set.find((longest + u"n").c_str()), nullptr);
  EXPECT_EQ(set.find(u""), nullptr);
  EXPECT_EQ(set.find(nullptr), nullptr);
  PakSet empty;
  EXPECT_EQ(empty.find(u"x"), nullptr);
}

TEST_F(PakSetTest, TreeChangesOnlyAtRebuild) {
  build({{FileEntry(u"a", "A")}});
  ASSERT_TRUE(set.add(writePak("late.pak", {FileEntry(u"b", "B")}), nullptr, false));
  EXPECT_EQ(read(u"b"), "-");
  set.rebuild();
  EXPECT_EQ(read(u"b"), "B");
  // The same archive twice is two sources.
  ASSERT_TRUE(set.add(path("late.pak")));
  // p0.pak and late.pak twice make three. add() without the false rebuilds by itself, which is why
  // b already comes from source 2.
  EXPECT_EQ(set.sources(), 3);
  EXPECT_EQ(sourceOf(u"b"), 2);
}

TEST_F(PakSetTest, OnlyCompleteArchivesAreAdded) {
  Bytes cut = pak_tool::WritePak({FileEntry(u"a", "ABCDEF")}, 4);
  cut.pop_back();
  WriteDisk(dir / "cut.pak", cut);
  WriteDisk(dir / "junk.pak", Bytes{'n', 'o', 'p', 'e'});
  EXPECT_FALSE(set.add(path("cut.pak")));
  EXPECT_FALSE(set.add(path("junk.pak")));
  EXPECT_FALSE(set.add(path("missing.pak")));
  EXPECT_EQ(set.sources(), 0);
}

TEST_F(PakSetTest, AddLogsItsResultOnlyUnderInitLogging) {
  OV::Str name = writePak("log.pak", {FileEntry(u"a", "A"), FileEntry(u"b", "B")});
  ASSERT_TRUE(set.add(name));
  EXPECT_TRUE(Logged.empty());
  // The hook does nothing itself; having one set is what makes add() log. It is reset before the
  // checks, so a failed ASSERT cannot leave it on for later tests.
  OV::InitStepLog = [](const char*) {};
  set.add(name);
  OV::InitStepLog = nullptr;
  ASSERT_EQ(Logged.size(), 1u);
  EXPECT_EQ(Logged[0], "PakSet.add(\"" + Narrow(name) + "\") result=5 files=2");
}

TEST_F(PakSetTest, VerifiedRebuildReportsSameForEveryMergeCase) {
  OV::ScopedEnv verify("OV_PAK_REBUILD_VERIFY", "1");
  std::vector<std::vector<std::vector<Entry>>> sets = {
      {{DirEntry(u"a", {FileEntry(u"x", "A")})}, {DirEntry(u"a", {FileEntry(u"x", "B")})}},
      {{DirEntry(u"d", {FileEntry(u"1", "A1")})}, {DirEntry(u"d", {FileEntry(u"2", "B2"), Removed(u"1")})}},
      {{DirEntry(u"d", {DirEntry(u"e", {FileEntry(u"1", "")})})}, {Removed(u"d")},
       {DirEntry(u"D", {DirEntry(u"E", {FileEntry(u"2", "")}), FileEntry(u"f", "")})}},
      {{FileEntry(u"m", ""), FileEntry(u"Z", "")}, {FileEntry(u"a", ""), Removed(u"m")}, {FileEntry(u"M", "")}},
  };
  for (const auto& archives : sets) {
    // Emptying the set also restarts build()'s numbering at p0.pak, and clearing the log leaves
    // room for just the one line of the coming rebuild.
    set.del();
    Logged.clear();
    build(archives);
    ASSERT_EQ(Logged.size(), 1u);
    // Both merges must report the same counts. In the last group M returns after m was removed,
    // which leaves a, M and Z: 3 files, 3 root.
    std::string expect = "[pak] rebuild verify: SAME (" + std::to_string(set.totalFiles()) + " files, " +
                         std::to_string(set.roots()) + " root; original " + std::to_string(set.totalFiles()) + ", " +
                         std::to_string(set.roots()) + ")";
    EXPECT_EQ(Logged[0], expect);
  }
  // Twin names inside one archive are outside what the reference merge
  // handles, so the check sees the difference.
  set.del();
  Logged.clear();
  build({{FileEntry(u"x", "1"), FileEntry(u"x", "2")}});
  ASSERT_EQ(Logged.size(), 1u);
  EXPECT_EQ(Logged[0], "[pak] rebuild verify: DIFFERENT (1 files, 1 root; original 2, 2)");

  // Only a first character of '1' turns it on.
  OV::ScopedEnv off("OV_PAK_REBUILD_VERIFY", "0");
  Logged.clear();
  set.rebuild();
  EXPECT_TRUE(Logged.empty());
}

TEST_F(PakSetTest, DeepTreesMergeWithoutRecursion) {
  // Deep enough that a merge recursing once per level would need a large stack.
  Entry leaf = FileEntry(u"leaf", "deep");
  std::u16string path;
  // Each turn wraps the tree so far in one more folder; the moves avoid copying an ever deeper
  // tree.
  for (int i = 0; i < 3000; i++) {
    Entry dir = DirEntry(u"d", {});
    dir.children.push_back(std::move(leaf));
    leaf = std::move(dir);
    path += u"d/";
  }
  build({{leaf}, {leaf}});
  EXPECT_EQ(set.totalFiles(), 3001);
  // The path has 3000 * 2 + 4 = 6004 characters, so the 1023 used in the lookup test above is no
  // limit on a whole path.
  EXPECT_EQ(read((path + u"leaf").c_str()), "deep");
}

using PakSetDeathTest = PakSetTest;

TEST_F(PakSetDeathTest, FailedRequiredAddEndsTheProgram) {
  Bytes cut = pak_tool::WritePak({FileEntry(u"a", "ABCDEF")}, 6);
  cut.resize(cut.size() - 1);
  WriteDisk(dir / "cut.pak", cut);
  OV::Str name = path("cut.pak");
  // gtest runs the statement in a child process, so the exit ends that child and not the test
  // program.
  EXPECT_EXIT(set.addRequired(name), ::testing::ExitedWithCode(255), "Can't load Pak \"" + dir / "cut.pak" + "\"");
}

TEST_F(PakSetDeathTest, SecondEmojiArchiveEndsTheProgram) {
  OV::Str name = writePak("emoji.pak", {FileEntry(u"1F600.img", "smile")});
  // The codes keep the outcomes apart: 1 when the first add fails or EmojiPak is not the Pak of
  // source 0, 255 with the message when the second add is refused.
  EXPECT_EXIT(
      {
        if (!PakSet::addEmoji(name) || OV::EmojiPak != &OV::Paks.source(0)->pak) exit(1);
        PakSet::addEmoji(name);
      },
      ::testing::ExitedWithCode(255), "EmojiPak already added");
}

TEST_F(PakSetDeathTest, ReleasingTheGlobalSetDropsTheEmojiArchive) {
  OV::Str name = writePak("emoji.pak", {FileEntry(u"1F600.img", "smile")});
  // Exit 1 means the archive was not added, 2 that EmojiPak still points at something after the
  // set released its archives, 0 that it was reset.
  EXPECT_EXIT(
      {
        if (!PakSet::addEmoji(name)) exit(1);
        OV::Paks.del();
        exit(OV::EmojiPak == nullptr ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
