/*
 * Pins down how the language line of tweaks.ini is read, rewritten and saved next to lines that
 * belong to the client. The text functions are checked first with plain strings, then the file
 * functions in temporary folders, and last the path that the Mac layout gives. That layout is
 * process-wide, so the test that sets it puts an empty one back.
 */
#include "launcher/core/tweaks_ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "launcher/core/mac_layout.h"
#include "tests/launcher/core/launcher_test_env.h"

namespace ivn {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

struct LanguageCase {
  const char* text;
  const char* code;
};

TEST(TweaksIni, ReadsTheFirstLanguageLine) {
  // 31 characters is the longest code accepted; one more gives an empty result, not a shortened
  // code.
  const std::string max31(31, 'a');
  const std::string too32(32, 'a');
  const LanguageCase cases[] = {
      {"tweaks.language=de\r\n", "de"},
      {"tweaks.language=fr   \n", "fr"},
      {"tweaks.language=es-419", "es-419"},
      {"a=1\ntweaks.language=zh-Hant\nb=2\n", "zh-Hant"},
      {"tweaks.language=\ntweaks.language=de\n", ""},       // the first line decides
      {" tweaks.language=de\n", ""},                        // not at the line start
      {"tweaks.language=d e\n", ""},                        // a space inside
      {"tweaks.language=de.x\n", ""},                       // a dot
      {"tweaks.language=\xC3\xA9\n", ""},                   // a non-ASCII letter
      {"tweaks.language=\r \r\n", ""},
      {"", ""},
      {"graphics=high\n", ""},
  };
  for (const LanguageCase& c : cases) EXPECT_EQ(tweaksLanguageIn(c.text), c.code) << c.text;
  EXPECT_EQ(tweaksLanguageIn("tweaks.language=" + max31), max31);
  EXPECT_EQ(tweaksLanguageIn("tweaks.language=" + too32), "");
}

TEST(TweaksIni, RewriteKeepsEveryClientLineAndEndsWithOneLanguageLine) {
  std::string text = "gfx=high\r\ntweaks.language=de\n  tweaks.language=xx\ntweaks.language=fr\nlast";
  // The indented line does not start with the key, so it counts as a client line and stays. Both
  // real language lines go, "last" gets the line break it lacked, and the CRLF of the first line
  // is untouched.
  EXPECT_EQ(tweaksWithLanguage(text, "en"), "gfx=high\r\n  tweaks.language=xx\nlast\ntweaks.language=en\n");
  EXPECT_EQ(tweaksWithLanguage("", "de"), "tweaks.language=de\n");
}

TEST(TweaksIni, WriteCreatesMissingFoldersAndReadsBack) {
  TempDir dir;
  std::string path = dir / "Bin/Data/tweaks.ini";
  ASSERT_TRUE(writeTweaksLanguage(path, "es-419"));
  EXPECT_EQ(readFile(path), "tweaks.language=es-419\n");
  EXPECT_EQ(tweaksLanguageIn(readFile(path)), "es-419");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(TweaksIni, WriteGoesThroughATemporaryFileAndKeepsTheOriginalOnFailure) {
  TempDir dir;
  std::string path = dir / "Bin/Data/tweaks.ini";
  writeFile(path, "volume=7\ntweaks.language=de\n");
  // Mode 0600 differs from what a new file usually gets, so the check at the end shows that the
  // mode is carried over by the rewrite.
  chmod(path.c_str(), 0600);
  // A folder where the temporary file must go makes the write fail.
  std::filesystem::create_directories(path + ".tmp");
  EXPECT_FALSE(writeTweaksLanguage(path, "fr"));
  EXPECT_EQ(readFile(path), "volume=7\ntweaks.language=de\n");

  // remove deletes the folder only because it is empty; the write can then use the same name for
  // its file.
  std::filesystem::remove(path + ".tmp");
  ASSERT_TRUE(writeTweaksLanguage(path, "fr"));
  EXPECT_EQ(readFile(path), "volume=7\ntweaks.language=fr\n");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // the client's permissions stay
}

TEST(TweaksIni, ReadWholeFileLeavesOutAloneWhenMissing) {
  TempDir dir;
  std::string out = "kept";
  EXPECT_FALSE(readWholeFile(dir / "missing", out));
  EXPECT_EQ(out, "kept");
  std::string big(200000, 'x');
  // A zero byte in the middle would cut the result short if the content passed through a C string.
  big[123456] = '\0';
  writeFile(dir / "big", big);
  ASSERT_TRUE(readWholeFile(dir / "big", out));
  EXPECT_EQ(out, big);
}

TEST(TweaksIni, PathFollowsTheLayoutAndTheLanguageIsReadFromIt) {
  TempDir dir;
  MacLayout layout;
  layout.ready = true;
  layout.dataRoot = dir.path();
  macSetLayoutForTests(layout);
  EXPECT_EQ(tweaksIniPath(), dir.path() + "/Bin/Data/tweaks.ini");
  writeFile(dir / "Bin/Data/tweaks.ini", "tweaks.language=de\r\n");
  EXPECT_EQ(readTweaksLanguage(), "de");
  macSetLayoutForTests(MacLayout());
}

}  // namespace
}  // namespace ivn
