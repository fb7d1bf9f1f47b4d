// The log: hook, prefixes, the file's creation, encoding detection and
// whole lines from several threads.
#include "engine/file/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
// GCC 12 reports a false -Wmaybe-uninitialized inside <regex>'s std::function use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <thread>
#include <vector>

#include "engine/base/text.h"
#include "tests/engine/file/file_bytes.h"
#include "tests/engine/file/temp_folder.h"

namespace {

using namespace OV;
using ov_test::Bytes;

// The hook can run on several logging threads at once, so the lock guards the push_back. Tests
// read Hooked without it, after joining their threads.
std::mutex HookMutex;
std::vector<std::string> Hooked;
void Hook(const Str& line) {
  std::lock_guard<std::mutex> hold(HookMutex);
  Hooked.push_back(EncodeUTF8(line).text());
}

// Outside the log's own tests nothing is written to disk: the other tests
// here log failed loads and mounts, and the working folder stays clean.
class NoLogFile : public ::testing::Environment {
 public:
  void SetUp() override { SetLogFile(Str()); }
};
// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// of the object, so it is not deleted here, and the pointer exists only to make the call happen.
[[maybe_unused]] ::testing::Environment* const NoLogFileSetUp = ::testing::AddGlobalTestEnvironment(new NoLogFile);

// Each test runs in its own working folder with the log back in its start state.
class Log : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(getcwd(old_cwd_, sizeof(old_cwd_)));
    // The log name set below is relative, so the folder has to be entered first; the old one is
    // saved for TearDown.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    SetLogFile(u"log.txt");
    LogOptions(false, false, false, false);
    // Hooked is global and would otherwise still hold the lines of the test before.
    Hooked.clear();
    LogCallback = Hook;
  }
  void TearDown() override {
    LogCallback = nullptr;
    LogOptions(false, false, false, false);
    SetLogFile(Str());
    // TearDown runs before the members are destroyed, so the process has left the folder by the
    // time dir goes away.
    chdir(old_cwd_);
  }
  // Returns the raw bytes, encoding mark included, so tests can check how the text was encoded.
  std::string disk(const char* name = "log.txt") {
    Bytes b = ov_test::ReadDisk(dir / name);
    return std::string(b.begin(), b.end());
  }
  ov_test::TempFolder dir;
  char old_cwd_[4096];
};

TEST_F(Log, EmptyTextDoesNothing) {
  OV::Log(Str());
  EXPECT_TRUE(Hooked.empty());
  // The file is created by the first real text, not by SetLogFile or by an empty one.
  EXPECT_FALSE(access("log.txt", F_OK) == 0);
}

TEST_F(Log, FirstTextCreatesUTF8FileWithMark) {
  // LogLine ends the text with a newline and Log does not, which is why the file ends in a bare x.
  // The three-byte mark goes to the file only; the hook gets just the text.
  LogLine(u"h\u00E9llo");
  OV::Log(u"x");
  EXPECT_EQ(disk(), "\xEF\xBB\xBFh\xC3\xA9llo\nx");
  ASSERT_EQ(Hooked.size(), 2u);
  EXPECT_EQ(Hooked[0], "h\xC3\xA9llo\n");
}

TEST_F(Log, ExistingEncodingIsKeptAndRedetectedAfterANameChange) {
  ov_test::WriteDisk(dir / "u16.txt", {0xFF, 0xFE, 'a', 0});
  ov_test::WriteDisk(dir / "ansi.txt", {'a'});
  SetLogFile(u"u16.txt");
  OV::Log(u"b");
  // The second text must not add another mark or change the encoding.
  OV::Log(u"c");
  EXPECT_EQ(ov_test::ReadDisk(dir / "u16.txt"), (Bytes{0xFF, 0xFE, 'a', 0, 'b', 0, 'c', 0}));
  SetLogFile(u"ansi.txt");
  OV::Log(u"\u00E9");
  EXPECT_EQ(ov_test::ReadDisk(dir / "ansi.txt"), (Bytes{'a', 0xE9}));
  EXPECT_EQ(Compare(LogName().text(), u"ansi.txt", true), 0);
}

TEST_F(Log, EmptyNameTurnsTheFileOff) {
  SetLogFile(Str());
  OV::Log(u"still hooked");
  EXPECT_EQ(Hooked.size(), 1u);
  EXPECT_FALSE(access("log.txt", F_OK) == 0);
}

TEST_F(Log, LongNameIsCut) {
  Str name;
  for (int i = 0; i < 2000; i++) name += 'n';
  SetLogFile(name);
  // The 2000 units are cut to 1023, not refused. Nothing is logged here, so the long name is only
  // read back.
  EXPECT_EQ(LogName().length(), 1023);
}

TEST_F(Log, Prefixes) {
  struct Case {
    bool thread, date, time, cur;
    const char* pattern;
  };
  // Date and time together give one DateTime field instead of two. "Main" is padded to the width
  // of "Secondary", so the addresses line up. The last row checks the order of the fields and
  // leaves their inner format to the rows above.
  const Case cases[] = {
      {true, false, false, false, R"(ThreadID: Main      \(0x[0-9A-F]{16}\), t)"},
      {false, true, false, false, R"(Date \(\d{4,}-\d\d-\d\d\), t)"},
      {false, false, true, false, R"(Time \(\d\d:\d\d:\d\d\), t)"},
      {false, true, true, false, R"(DateTime \(\d{4,}-\d\d-\d\d \d\d:\d\d:\d\d\), t)"},
      {false, false, false, true, R"(CurTime \(-?\d+\.\d{9}\), t)"},
      {true, true, true, true, R"(ThreadID: Main      \(0x[0-9A-F]{16}\), DateTime \([^)]*\), CurTime \([^)]*\), t)"},
  };
  for (const Case& c : cases) {
    Hooked.clear();
    LogOptions(c.thread, c.date, c.time, c.cur);
    OV::Log(u"t");
    ASSERT_EQ(Hooked.size(), 1u);
    // regex_match has to cover the whole text, so a stray prefix or a missing separator fails too.
    EXPECT_TRUE(std::regex_match(Hooked[0], std::regex(c.pattern))) << Hooked[0];
  }
}

TEST_F(Log, SecondaryThreadPrefix) {
  LogOptions(true, false, false, false);
  // The join comes before Hooked is read, so the other thread's push_back is complete and visible.
  std::thread([] { OV::Log(u"t"); }).join();
  ASSERT_EQ(Hooked.size(), 1u);
  EXPECT_TRUE(std::regex_match(Hooked[0], std::regex(R"(ThreadID: Secondary \(0x[0-9A-F]{16}\), t)"))) << Hooked[0];
}

TEST_F(Log, LinesFromManyThreadsReachTheFileWhole) {
  constexpr int Threads = 6, Lines = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; t++)
    threads.emplace_back([t] {
      // Each thread writes its own letter, from a for thread 0 to f for thread 5, so mixed output
      // can be told apart.
      for (int i = 0; i < Lines; i++) LogLine(Str(std::string(40, char('a' + t)).c_str()));
    });
  for (std::thread& t : threads) t.join();
  // Skips the three-byte UTF-8 mark.
  std::string text = disk().substr(3);
  int lines = 0;
  for (size_t at = 0; at < text.size(); lines++) {
    size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(at, end - at);
    // A line holding letters of two threads, or cut short, differs from 40 copies of its first
    // letter.
    EXPECT_EQ(line, std::string(40, line[0]));
    at = end + 1;
  }
  // 6 threads with 50 lines each give 300; a smaller count means lines were lost.
  EXPECT_EQ(lines, Threads * Lines);
}

}  // namespace
