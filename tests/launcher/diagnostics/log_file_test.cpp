// The log writer's file side: the byte-order marks, UTF-16LE continuation,
// devices and pipes, and lines lost to a file that cannot be opened.
#include "launcher/diagnostics/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "tests/launcher/web/web_test_peers.h"

namespace ivn::log_writer {
namespace {

using ivntest::readText;
using ivntest::ScratchDir;

// Log batches are written to real files, a pipe and a device, and the bytes that arrive are
// compared. describeLogFile turns a path into a LogFile, and appendLines then writes batches
// through it and returns how many lines were lost, so 0 is success. Lines come in as UTF-8 and are
// converted when the file found there is UTF-16LE.
const std::string kBom = "\xEF\xBB\xBF";

struct MarkCase {
  const char* name;
  // Tells a missing file from an empty one, since before is "" for both.
  bool exists;
  std::string before;  // the file's bytes before the writer starts
  std::string expected;
};

TEST(LogFile, MarksAndEncodingFollowTheFileAsFound) {
  // The lengths are given because the text holds zero bytes, at which a plain C string would end.
  const std::string utf16Lines = std::string("\xFF\xFE", 2) + std::string("o\0l\0d\0\n\0", 8);
  const MarkCase cases[] = {
      {"new file", false, "", kBom + "a\n\xC3\xA9\n"},
      {"empty file", true, "", kBom + "a\n\xC3\xA9\n"},
      {"UTF-8 file", true, kBom + "old\n", kBom + "old\na\n\xC3\xA9\n"},
      {"UTF-8 without a mark", true, "old\n", "old\na\n\xC3\xA9\n"},
      {"UTF-16LE file", true, utf16Lines, utf16Lines + std::string("a\0\n\0\xE9\0\n\0", 8)},
  };
  for (const MarkCase& c : cases) {
    ScratchDir dir;
    std::string path = dir / "log.txt";
    if (c.exists) std::ofstream(path, std::ios::binary) << c.before;
    LogFile file = describeLogFile(path);
    EXPECT_TRUE(file.plainFile) << c.name;
    // Two batches through one LogFile: a mark is written only when the file starts out empty, and
    // text without a mark is continued without one.
    EXPECT_EQ(appendLines(file, {"a\n"}), 0u) << c.name;
    EXPECT_EQ(appendLines(file, {"\xC3\xA9\n"}), 0u) << c.name;  // a second batch: no second mark
    EXPECT_EQ(readText(path), c.expected) << c.name;
  }
}

TEST(LogFile, APipeGetsTheLinesWithoutAMark) {
  ScratchDir dir;
  std::string path = dir / "fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string got;
  // Opening a pipe for reading blocks until a writer opens it, so the reader needs its own thread.
  // It stops at the first end of file, when the writer closes, which is why both lines go in one
  // batch.
  std::thread reader([&] {
    int fd = open(path.c_str(), O_RDONLY);
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, size_t(n));
    close(fd);
  });
  LogFile file = describeLogFile(path);
  EXPECT_FALSE(file.plainFile);
  EXPECT_EQ(appendLines(file, {"one\n", "two\n"}), 0u);
  reader.join();
  EXPECT_EQ(got, "one\ntwo\n");
}

TEST(LogFile, ADeviceIsNotAPlainFile) {
  LogFile file = describeLogFile("/dev/null");
  EXPECT_FALSE(file.plainFile);
  EXPECT_EQ(appendLines(file, {"x\n"}), 0u);
  EXPECT_EQ(file.encoding, EncodingUtf8);
}

TEST(LogFile, ABatchThatCannotBeOpenedCountsAsLost) {
  ScratchDir dir;
  LogFile file = describeLogFile(dir / "missing-folder/log.txt");
  EXPECT_EQ(appendLines(file, {"a\n", "b\n", "c\n"}), 3u);
  // An empty path stays empty instead of becoming the current folder.
  LogFile none = describeLogFile("");
  EXPECT_TRUE(none.path.empty());
  EXPECT_EQ(appendLines(none, {"a\n"}), 0u);  // no log file: nothing to lose
}

TEST(LogFile, RelativePathsBecomeAbsolute) {
  LogFile file = describeLogFile("some/log.txt");
  EXPECT_EQ(file.path, (std::filesystem::current_path() / "some/log.txt").string());
}

TEST(LogFile, Utf16LeKeepsSupplementaryCharactersAndMarksBadBytes) {
  struct Case {
    std::string utf8, utf16;
  } cases[] = {
      {"A", std::string("A\0", 2)},
      {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)},  // U+1F600 as a surrogate pair
      {"\xFFz", std::string("\xFD\xFFz\0", 4)},                  // a stray byte is U+FFFD
      {"\xE2\x82", std::string("\xFD\xFF\xFD\xFF", 4)},           // a cut sequence
  };
  // U+1F600 less 0x10000 is 0xF600: its top ten bits give D83D and its low ten DE00, stored low
  // byte first as 3D D8 00 DE. Bad input is replaced byte by byte, so the two bytes of the cut
  // sequence give two U+FFFD, and the "z" after a stray byte is kept.
  for (const Case& c : cases) EXPECT_EQ(toUtf16le(c.utf8), c.utf16);
}

}  // namespace
}  // namespace ivn::log_writer
