// The log writer as the launcher runs it, each case in a child process of
// its own: start, the synchronous switch, no log file, a stalled disk, the
// flush before a fatal exit and the hand-back at process exit.
#include "launcher/diagnostics/log_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/file/log.h"
#include "launcher/common/log_stamped.h"
#include "launcher/diagnostics/log_tail.h"
#include "tests/launcher/diagnostics/child_process.h"
#include "tests/launcher/web/web_test_peers.h"

namespace ivn {
namespace {

using ivntest::readText;
using ivntest::runInChild;
using ivntest::ScratchDir;
using ivntest::threadCount;

// The log's lines without their stamps.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.size() > 15 && line[0] == '(' && line[13] == ')') line = line.substr(15);
    out.push_back(line);
    at = end + 1;
  }
  return out;
}

void startWriter(const std::string& logPath, const char* syncVariable = "IVN_TEST_SYNC_LOG") {
  OV::SetLogFile(OV::DecodeUTF8(logPath.c_str()));
  log_writer::Start(log_writer::Options{syncVariable});
}

TEST(LogWriter, LinesGoThroughItsThreadInOrderAndFlushWaitsForThem) {
  ScratchDir dir;
  std::string path = dir / "log.txt";
  ivntest::ChildEnd end = runInChild([&] {
    OV::ScopedEnv noSync("IVN_TEST_SYNC_LOG", nullptr);
    int before = threadCount();
    startWriter(path);
    if (threadCount() != before + 1) _exit(2);
    for (int i = 0; i < 2000; ++i) logStamped("[test] line " + std::to_string(i));
    _exit(log_writer::Flush(2000) ? 0 : 3);
  });
  ASSERT_TRUE(end.exited);
  ASSERT_EQ(end.code, 0);
  std::string text = readText(path);
  EXPECT_EQ(text.compare(0, 3, "\xEF\xBB\xBF"), 0);
  std::vector<std::string> lines = linesOf(text);
  ASSERT_EQ(lines.size(), 2001u);
  EXPECT_EQ(lines[0], "[log] written by its own thread (" + path + ")");
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(lines[i + 1], "[test] line " + std::to_string(i));
}

TEST(LogWriter, TheSyncSwitchStartsNoThreadAndLogsOneLine) {
  for (const char* value : {"1", "10", "1yes"}) {
    ScratchDir dir;
    std::string path = dir / "log.txt";
    ivntest::ChildEnd end = runInChild([&] {
      OV::ScopedEnv sync("IVN_TEST_SYNC_LOG", value);
      int before = threadCount();
      startWriter(path);
      if (threadCount() != before) _exit(2);
      logStamped(std::string("[test] written at once"));
      _exit(0);  // no flush: the engine wrote each line itself
    });
    ASSERT_EQ(end.code, 0) << value;
    EXPECT_EQ(linesOf(readText(path)),
              (std::vector<std::string>{"[log] IVN_TEST_SYNC_LOG=1: lines are written on the thread that logs them",
                                        "[test] written at once"}))
        << value;
  }
  // Any other value leaves the writer on.
  ScratchDir dir;
  std::string path = dir / "log.txt";
  ivntest::ChildEnd end = runInChild([&] {
    OV::ScopedEnv sync("IVN_TEST_SYNC_LOG", "0");
    startWriter(path);
    _exit(log_writer::Flush(2000) ? 0 : 3);
  });
  ASSERT_EQ(end.code, 0);
  EXPECT_EQ(linesOf(readText(path)).at(0), "[log] written by its own thread (" + path + ")");
}

// The hook that was there before the writer, as the crash log tail is.
int previousHookFd = -1;
void previousHook(const OV::Str& line) {
  OV::Str8 utf8 = OV::EncodeUTF8(line);
  (void)!write(previousHookFd, utf8.text(), size_t(utf8.length()));
}

TEST(LogWriter, WithoutALogFileThePreviousHookStillGetsEveryLine) {
  ScratchDir dir;
  std::string hooked = dir / "hooked.txt";
  ivntest::ChildEnd end = runInChild([&] {
    previousHookFd = open(hooked.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    OV::LogCallback = previousHook;
    OV::SetLogFile(OV::Str());
    log_writer::Start(log_writer::Options{nullptr});
    logStamped(std::string("[test] one"));
    _exit(log_writer::Flush(2000) ? 0 : 3);
  });
  ASSERT_EQ(end.code, 0);
  EXPECT_EQ(linesOf(readText(hooked)),
            (std::vector<std::string>{"[log] written by its own thread (no log file)", "[test] one"}));
}

// The crash log tail behind the writer, held by the stall switch: neither the
// logging thread nor the file waits for it. Every line reaches the file while
// the tail is held; the lines the tail had no room for are counted and
// reported once its disk is back, and so is its stall.
TEST(LogWriter, AStalledTailHoldsUpNeitherTheLoggingThreadNorTheFile) {
  ScratchDir dir;
  std::string path = dir / "log.txt", stall = dir / "stall";
  std::ofstream(stall) << "held";
  constexpr int kLines = 6000;
  auto countBig = [](const std::string& text) {
    int n = 0;
    for (size_t at = text.find("[test] big "); at != std::string::npos; at = text.find("[test] big ", at + 1)) ++n;
    return n;
  };
  ivntest::ChildEnd end = runInChild([&] {
    OV::ScopedEnv held("IVN_CRASH_TEST_STALL", stall);
    LogTail* tail = openLogTail(dir / "log-tail.txt");
    if (!tail) _exit(2);
    installLogTailHook(tail);
    startWriter(path);
    std::string filler(1000, 'f');
    for (int i = 0; i < kLines; ++i) logStamped("[test] big " + std::to_string(i) + " " + filler);
    // Every line was handed over while the disk was still held, and they all
    // reach the file while it still is; the flush waits for the tail too.
    if (!std::filesystem::exists(stall)) _exit(3);
    bool inFile = false;
    for (int i = 0; i < 400 && !inFile; ++i) {
      inFile = countBig(readText(path)) == kLines;
      if (!inFile) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!inFile) _exit(4);
    if (log_writer::Flush(100)) _exit(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // over the 2 s stall threshold
    std::filesystem::remove(stall);
    // The report lines are logged once the tail is back.
    for (int i = 0; i < 200; ++i) {
      if (!log_writer::Flush(20000)) _exit(6);
      const std::string text = readText(path);
      if (text.find("left out of the crash log tail") != std::string::npos &&
          text.find("[log] the crash log tail took ") != std::string::npos)
        _exit(log_writer::Flush(20000) ? 0 : 7);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    _exit(8);
  }, 120);
  ASSERT_EQ(end.code, 0) << readText(path).substr(0, 2000);
  std::vector<std::string> lines = linesOf(readText(path));
  uint64_t leftOut = 0;
  std::vector<int> seen(kLines, 0);
  std::string reports;
  for (const std::string& line : lines) {
    if (line.rfind("[test] big ", 0) == 0) {
      int index = std::atoi(line.c_str() + 11);
      if (index >= 0 && index < kLines) ++seen[index];
    }
    unsigned long long n = 0;
    if (std::sscanf(line.c_str(), "[log] %llu line(s) left out of the crash log tail while its disk held it up", &n) == 1)
      leftOut += n;
    if (line.rfind("[log]", 0) == 0) reports += line + "\n";
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kLines) << "each line once in the file";
  EXPECT_EQ(reports.find("dropped while the disk"), std::string::npos) << reports;
  EXPECT_GT(leftOut, 0u) << reports;
  const std::string kept = readText(dir / "log-tail.txt");
  EXPECT_NE(kept.find("[test] big "), std::string::npos);
  EXPECT_LT(countBig(kept), kLines);
}

TEST(LogWriter, AFatalExitWaitsForTheQueuedLines) {
  ScratchDir dir;
  std::string path = dir / "log.txt";
  ivntest::ChildEnd end = runInChild([&] {
    OV::ScopedEnv noBox("OV_NO_MSG_BOX", "1");
    startWriter(path);
    for (int i = 0; i < 500; ++i) logStamped("[test] before exit " + std::to_string(i));
    OV::Exit(OV::Str("fatal in test"));
  });
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.code, 255);
  std::vector<std::string> lines = linesOf(readText(path));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "[test] before exit 499");
}

void logAfterHandBack() { OV::LogLine(OV::Str("[test] after the hand-back")); }

TEST(LogWriter, AtExitTheEngineWritesTheFileAgain) {
  ScratchDir dir;
  std::string path = dir / "log.txt";
  ivntest::ChildEnd end = runInChild([&] {
    std::atexit(logAfterHandBack);  // runs after the writer's handler, registered later
    startWriter(path);
    logStamped(std::string("[test] queued"));
    std::exit(0);
  });
  ASSERT_EQ(end.code, 0);
  std::string text = readText(path);
  EXPECT_EQ(linesOf(text), (std::vector<std::string>{"[log] written by its own thread (" + path + ")",
                                                      "[test] queued", "[test] after the hand-back"}));
  EXPECT_EQ(text.find("\xEF\xBB\xBF", 1), std::string::npos);  // one mark only
}

}  // namespace
}  // namespace ivn
