// The crash log tail: its trimming rule, seeding from the log file (UTF-8 and
// UTF-16LE), the hook in the engine log and the atomic rewrite.
#include "launcher/diagnostics/log_tail.h"

#include <gtest/gtest.h>

#include "engine/file/log.h"
#include "launcher/diagnostics/log_file.h"
#include "tests/launcher/web/web_test_peers.h"

namespace ivn {
namespace {

using ivntest::readText;
using ivntest::ScratchDir;

// A LogTail keeps the same bounded text in memory and in its file, and the cases compare both with
// text worked out by hand. openLogTail makes the tail, seedLogTail fills it from the end of an
// existing log, and appendLogTail adds lines, cutting back to about half of the 256 KiB cap when
// it would overflow. Through the hook, engine log lines take the same path until closeLogTail. The
// numbered lines of fixed width make each cut computable.
std::string numberedLines(int from, int count, size_t width) {
  std::string text;
  for (int i = from; i < from + count; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    line.resize(width, '.');
    text += line + "\n";
  }
  return text;
}

TEST(LogTail, AHugeLineKeepsItsLastHalfCap) {
  ScratchDir dir;
  LogTail* tail = openLogTail(dir / "log-tail.txt");
  ASSERT_NE(tail, nullptr);
  std::string line(300 * 1024, 'a');
  // A pattern instead of one repeated letter, so that a cut a few bytes off shows.
  for (size_t i = 0; i < line.size(); ++i) line[i] = char('a' + i % 26);
  appendLogTail(*tail, "before");
  appendLogTail(*tail, line);
  // The cut line fits beside the earlier one: nothing else is trimmed.
  std::string expected = "before\n" + line.substr(line.size() - 131071) + "\n";
  EXPECT_EQ(tail->text.size(), expected.size());
  EXPECT_TRUE(tail->text == expected);  // (not printed: 128 KiB)
  EXPECT_TRUE(readText(tail->path) == expected);
}

TEST(LogTail, ManyLinesStayBetweenHalfAndFullCapFromALineStart) {
  ScratchDir dir;
  LogTail* tail = openLogTail(dir / "log-tail.txt");
  ASSERT_NE(tail, nullptr);
  // 10240 lines of 60 bytes with the newline, 614400 in all: more than twice the cap, so the tail
  // is trimmed more than once.
  std::string lines = numberedLines(0, 600 * 1024 / 60, 59);
  size_t at = 0;
  while (at < lines.size()) {
    size_t end = lines.find('\n', at);
    appendLogTail(*tail, lines.substr(at, end - at));
    at = end + 1;
  }
  std::string file = readText(tail->path);
  EXPECT_EQ(file, tail->text);
  EXPECT_GE(file.size(), 128u * 1024);
  EXPECT_LE(file.size(), 256u * 1024);
  EXPECT_EQ(file.rfind("line ", 0), 0u);                   // starts at a line
  EXPECT_EQ(lines.compare(lines.size() - file.size(), file.size(), file), 0);  // the newest lines, whole
}

TEST(LogTail, BoundedAppendTrimsAtALineAndSaysSo) {
  std::string text = "aaaa\nbbbb\ncccc\n";
  // False means that nothing was trimmed: 15 bytes and 3 more are well under 64.
  EXPECT_FALSE(boundedAppendLine(text, 64, "dd"));
  EXPECT_EQ(text, "aaaa\nbbbb\ncccc\ndd\n");
  std::string full = "0123456789\n0123456789\n0123456789\n";  // 33 bytes
  // Half the cap is 20, less one for the newline and 8 for the text. The last 11 bytes are exactly
  // the third line, so it stays whole and the result is 20 bytes long.
  EXPECT_TRUE(boundedAppendLine(full, 40, "xxxxxxxx\n"));     // 33 + 9 > 40: room = 19 - 8 = 11
  EXPECT_EQ(full, "0123456789\nxxxxxxxx\n");
  std::string oneLine(30, 'z');
  // 30 + 16 = 46 is over 40, and the room left is 19 - 15 = 4 bytes, all of them from the middle
  // of the one line.
  EXPECT_TRUE(boundedAppendLine(oneLine, 40, "yyyyyyyyyyyyyyy"));  // no "\n" to cut at: all goes
  EXPECT_EQ(oneLine, "yyyyyyyyyyyyyyy\n");
}

struct SeedCase {
  const char* name;
  std::string file;
  std::string expected;
};

TEST(LogTail, SeedingCopiesTheLogsEndFromALineStart) {
  std::string longLog = numberedLines(0, 1000, 49);  // 50 KiB
  // 32768 bytes are 655 lines of 50 and 18 bytes of another; the next line drops that partial one.
  std::string longTail = longLog.substr(longLog.size() - 32768);
  longTail = longTail.substr(longTail.find('\n') + 1);
  // The limit of 32768 counts bytes of the log file. In UTF-16LE these are 16384 of the characters
  // used here, so the last row keeps 327 whole lines. A last line without a newline gets one.
  const SeedCase cases[] = {
      {"short file whole, first line and all", "\xEF\xBB\xBFone\ntwo\nthree", "one\ntwo\nthree\n"},
      {"long file from the line after the cut", longLog, longTail},
      {"UTF-16LE decoded", "\xFF\xFE" + log_writer::toUtf16le("first\nsecond \xC3\xA9 \xF0\x9F\x98\x80\n"),
       "first\nsecond \xC3\xA9 \xF0\x9F\x98\x80\n"},
      {"long UTF-16LE from a line start",
       "\xFF\xFE" + log_writer::toUtf16le(longLog),
       longLog.substr(longLog.size() - 16384).substr(longLog.substr(longLog.size() - 16384).find('\n') + 1)},
  };
  for (const SeedCase& c : cases) {
    ScratchDir dir;
    // The temporary stream closes at the end of the statement, so the log is complete on disk
    // before it is read.
    std::ofstream(dir / "log.txt", std::ios::binary) << c.file;
    LogTail* tail = openLogTail(dir / "tail.txt");
    ASSERT_NE(tail, nullptr);
    seedLogTail(*tail, dir / "log.txt");
    EXPECT_EQ(tail->text, c.expected) << c.name;
    EXPECT_EQ(readText(dir / "tail.txt"), c.expected) << c.name;
  }
}

TEST(LogTail, SeedingIgnoresWhatIsNotARegularFile) {
  ScratchDir dir;
  LogTail* tail = openLogTail(dir / "tail.txt");
  ASSERT_NE(tail, nullptr);
  seedLogTail(*tail, dir.path());
  seedLogTail(*tail, dir / "missing.txt");
  EXPECT_EQ(tail->text, "");
}

TEST(LogTail, TheHookCopiesEachLineBeforeItReturnsAndCloseUnhooks) {
  ScratchDir dir;
  ivntest::LogCapture capture;  // the hook installed before the tail keeps receiving
  LogTail* tail = openLogTail(dir / "tail.txt");
  ASSERT_NE(tail, nullptr);
  installLogTailHook(tail);
  OV::LogLine(OV::Str("[test] one"));
  // Read with no flush or wait in between: the line has to be on disk by the time LogLine returns,
  // or a crash right after it would lose it.
  EXPECT_EQ(readText(dir / "tail.txt"), "[test] one\n");
  EXPECT_EQ(installedLogTailPath(), dir / "tail.txt");
  closeLogTail();
  OV::LogLine(OV::Str("[test] after close"));
  EXPECT_EQ(readText(dir / "tail.txt"), "[test] one\n");
  // The second line shows that closing the tail leaves the earlier hook in place.
  EXPECT_EQ(capture.taken(), (std::vector<std::string>{"[test] one", "[test] after close"}));
}

TEST(LogTail, OpeningFailsWithoutAFolder) {
  ScratchDir dir;
  EXPECT_EQ(openLogTail(dir / "no/such/tail.txt"), nullptr);
}

TEST(WriteFileAtomically, ReplacesTheFileOrLeavesItAsItWas) {
  ScratchDir dir;
  std::string path = dir / "f.txt";
  EXPECT_TRUE(writeFileAtomically(path, "one"));
  EXPECT_TRUE(writeFileAtomically(path, "two"));
  EXPECT_EQ(readText(path), "two");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  // A folder under that name cannot be opened for writing, so the write fails before the target is
  // touched and "two" survives.
  std::filesystem::create_directory(path + ".tmp");  // the temporary name is taken
  EXPECT_FALSE(writeFileAtomically(path, "three"));
  EXPECT_EQ(readText(path), "two");
  EXPECT_FALSE(writeFileAtomically(dir / "missing/f.txt", "x"));
}

}  // namespace
}  // namespace ivn
