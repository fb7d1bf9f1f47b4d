/*
 * Tests the small files the launcher keeps in an install: the hash cache, the installed version,
 * the download options and the marker of an unfinished run. Most cases hand text to a parser and
 * look at the fields. The formatters are compared with their exact output, which is then parsed
 * again, so that writer and reader stay in step. The last test covers the writer that replaces a
 * file as a whole.
 */
#include "launcher/install/install_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/launcher/install/test_dir.h"

namespace {

using ivntest::readFile;
using ivntest::writeFile;

// As long as a SHA-256 digest in hex, 64 characters.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

ivn::HashCache cacheFrom(const std::string& text) {
  ivntest::TempDir dir;
  writeFile(dir / ivn::kPatchStateFile, text);
  ivn::HashCache cache;
  // An entry put in beforehand must be gone afterwards, as reading replaces the cache and does not
  // add to it.
  cache["stale"] = {};
  ivn::readHashCache(cache, dir.path());
  return cache;
}

TEST(HashCache, ReadsLines) {
  const ivn::HashCache cache = cacheFrom(kHashA + " 10 1700000000 Bin/My File.pak\n" +  //
                                         kHashA + " 5 6\n" +                           // no path
                                         kHashA + " 5\n" +                             // two values
                                         "short 7 8 Bin/a.pak\n" +                     // token kept as is
                                         kHashB + " 11 1700000001 Bin/a.pak\n" +       // later line wins
                                         kHashB + " -1 -2 Bin/crlf.pak\r\n" +
                                         "\n" + kHashA + " x 2 Bin/bad.pak\n" +
                                         kHashA + " 1 2 Bin/last");
  // Left are My File.pak, a.pak, crlf.pak and last. Lines lacking a path or a number, the blank
  // line and the one with "x" for a size are skipped. The path is the rest of the line, so its
  // space survives, while a carriage return at the end is removed.
  ASSERT_EQ(cache.size(), 4u);
  EXPECT_EQ(cache.at("Bin/My File.pak").sha256, kHashA);
  EXPECT_EQ(cache.at("Bin/My File.pak").size, 10);
  EXPECT_EQ(cache.at("Bin/My File.pak").mtime, 1700000000);
  EXPECT_EQ(cache.at("Bin/a.pak").sha256, kHashB);
  EXPECT_EQ(cache.at("Bin/a.pak").size, 11);
  EXPECT_EQ(cache.at("Bin/crlf.pak").size, -1);
  EXPECT_EQ(cache.at("Bin/crlf.pak").mtime, -2);
  EXPECT_EQ(cache.count("Bin/last"), 1u);
}

TEST(HashCache, MissingFileGivesEmptyCache) {
  ivntest::TempDir dir;
  ivn::HashCache cache;
  cache["x"] = {};
  ivn::readHashCache(cache, dir.path());
  EXPECT_TRUE(cache.empty());
  // A folder under the name cannot be read either.
  ASSERT_EQ(::mkdir((dir / ivn::kPatchStateFile).c_str(), 0755), 0);
  ivn::readHashCache(cache, dir.path());
  EXPECT_TRUE(cache.empty());
}

TEST(HashCache, FormatRoundTripsInPathOrder) {
  ivn::HashCache cache;
  // The size is 2 to the power of 32, which would turn into 0 if it passed through a 32-bit
  // integer.
  cache["b/x y.pak"] = {kHashB, 4294967296, 1700000000};
  cache["a.pak"] = {kHashA, 0, -5};
  const std::string text = ivn::formatHashCache(cache);
  // Entries come out sorted by path, not in the order they were added, so equal caches give equal
  // files.
  EXPECT_EQ(text, kHashA + " 0 -5 a.pak\n" + kHashB + " 4294967296 1700000000 b/x y.pak\n");
  const ivn::HashCache back = cacheFrom(text);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back.at("b/x y.pak").size, 4294967296);
  EXPECT_EQ(back.at("a.pak").mtime, -5);
}

TEST(HashCache, OverlongLineArrivesInPieces) {
  // Lines are read 8,191 bytes at a time: the head of an overlong line is a
  // line of its own, its tail (no hash, no numbers) is skipped, and the
  // next line is read whole.
  const std::string longPath(9000, 'p');
  const ivn::HashCache cache = cacheFrom(kHashA + " 1 2 " + longPath + "\n" + kHashB + " 3 4 ok\n");
  EXPECT_EQ(cache.count(longPath), 0u);
  ASSERT_EQ(cache.size(), 2u);
  // The hash and " 1 2 " take 64 + 5 = 69 bytes of the first piece, which leaves 8191 - 69 = 8122
  // bytes of the path. That key is the last one because "p" sorts after "ok".
  EXPECT_EQ(cache.rbegin()->first, longPath.substr(0, 8191 - (kHashA.size() + 5)));
  EXPECT_EQ(cache.at("ok").sha256, kHashB);
}

TEST(VersionFile, Parse) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    const char* version;
    const char* build;
  };
  // Success depends on the version alone; a build without one is still stored but gives false.
  // Keys must match exactly, case and spaces included, and the value is what follows the first
  // "=", untrimmed.
  const Case cases[] = {
      {"version_only", "version=1.2\n", true, "1.2", ""},
      {"build_only", "build=1040\n", false, "", "1040"},
      {"space_before_equals", "version =1.2\nbuild=7\n", false, "", "7"},
      {"value_kept_untrimmed", "version= 1.2 \n", true, " 1.2 ", ""},
      {"comment_and_crlf", "# note\r\nversion=0.12.7\r\nbuild=1040\r\n", true, "0.12.7", "1040"},
      {"later_wins", "version=1\nversion=2\n", true, "2", ""},
      {"no_final_newline", "version=3", true, "3", ""},
      {"first_equals_splits", "build=a=b\nversion=1", true, "1", "a=b"},
      {"unknown_keys", "tier=high\nVersion=9\n", false, "", ""},
      {"empty", "", false, "", ""},
  };
  for (const Case& c : cases) {
    // Both fields start out filled, so a case expecting an empty string shows that the parser
    // clears what the text does not set.
    ivn::InstalledVersion v{"stale", "stale"};
    EXPECT_EQ(ivn::parseVersionFile(c.text, v), c.ok) << c.name;
    EXPECT_EQ(v.version, c.version) << c.name;
    EXPECT_EQ(v.build, c.build) << c.name;
  }
}

TEST(VersionFile, FormatIsExactAndParsesBack) {
  const std::string text = ivn::formatVersionFile({"0.12.7", "1040"});
  EXPECT_EQ(text,
            "# what the launcher last installed (audit OPS-12: an older manifest is refused outside Repair)\n"
            "version=0.12.7\nbuild=1040\n");
  ivn::InstalledVersion v;
  ASSERT_TRUE(ivn::parseVersionFile(text, v));
  EXPECT_EQ(v.version, "0.12.7");
  EXPECT_EQ(v.build, "1040");
}

TEST(InstallOptions, Tier) {
  struct Case {
    std::string text;
    const char* tier;
  };
  // The last tier line decides even when its value is unknown: "high" followed by "ultra" gives no
  // tier, not "high". Blanks after the value are dropped, but one before it makes the value
  // unknown.
  const Case cases[] = {
      {"tier=high\n", "high"},        {"tier=verylow\n", "verylow"}, {"tier=standard", "standard"},
      {"tier=ultra\n", ""},           {"tier=high\ntier=ultra\n", ""}, {"tier=low\ntier=full\n", "full"},
      {"tier=medium  \r\n", "medium"}, {"tier= high\n", ""},          {"Tier=high\n", ""},
      {"tier =high\n", ""},           {"# tier=high\n", ""},         {"tierhigh\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ivn::parseInstallOptions(c.text).tier, c.tier) << c.text;
}

TEST(InstallOptions, VoiceLangs) {
  using V = std::vector<std::string>;
  // Blanks and tabs around a code are trimmed, then empty items, repeats, the underscore and the
  // 17-letter code are dropped. The 16-letter code two checks below is the longest accepted here.
  EXPECT_EQ(ivn::parseVoiceLangs(" de \t, fr,de,,en_US,abcdefghijklmnopq"), (V{"de", "fr"}));
  // Repeats are compared with their case, so both spellings of pt-BR stay.
  EXPECT_EQ(ivn::parseVoiceLangs("pt-BR,PT-br,zh-Hant-TW,x1"), (V{"pt-BR", "PT-br", "zh-Hant-TW", "x1"}));
  EXPECT_EQ(ivn::parseVoiceLangs("abcdefghijklmnop"), (V{"abcdefghijklmnop"}));
  EXPECT_EQ(ivn::parseVoiceLangs("d\xC3\xA9,e s"), V{});
  EXPECT_EQ(ivn::parseVoiceLangs(""), V{});
  // A later line replaces the whole earlier list; "en" is not merged in.
  EXPECT_EQ(ivn::parseInstallOptions("voicelangs=en\nvoicelangs=fr,ja\n").voiceLangs, (V{"fr", "ja"}));
}

TEST(InstallOptions, FormatIsExactAndParsesBack) {
  const ivn::InstallOptions o{"high", {"de", "fr"}};
  const std::string text = ivn::formatInstallOptions(o);
  EXPECT_EQ(text,
            "# the launcher's download choices (docs/download-size-design.md); Downloads in the launcher changes "
            "them\ntier=high\nvoicelangs=de,fr\n");
  const ivn::InstallOptions back = ivn::parseInstallOptions(text);
  EXPECT_EQ(back.tier, o.tier);
  EXPECT_EQ(back.voiceLangs, o.voiceLangs);
  // Default options still write both keys, with empty values.
  EXPECT_EQ(ivn::formatInstallOptions({}),
            "# the launcher's download choices (docs/download-size-design.md); Downloads in the launcher changes "
            "them\ntier=\nvoicelangs=\n");
}

TEST(InstallOptions, ReadFromInstall) {
  ivntest::TempDir dir;
  // With no options file the result is the empty choice, not an error.
  EXPECT_TRUE(ivn::readInstallOptions(dir.path()).tier.empty());
  writeFile(dir / ivn::kInstallOptionsFile, "tier=low\nvoicelangs=ja\n");
  const ivn::InstallOptions o = ivn::readInstallOptions(dir.path());
  EXPECT_EQ(o.tier, "low");
  EXPECT_EQ(o.voiceLangs, std::vector<std::string>{"ja"});
}

TEST(IncompleteMarker, AnythingUnderTheNameMeansIncomplete) {
  ivntest::TempDir dir;
  const std::string marker = dir / ivn::kPatchIncompleteDir;
  EXPECT_TRUE(ivn::IsInstallComplete(dir.path()));
  // A trailing slash on the folder must not change the answer, with or without the marker.
  EXPECT_TRUE(ivn::IsInstallComplete(dir.path() + "/"));

  ASSERT_EQ(::mkdir(marker.c_str(), 0755), 0);
  EXPECT_FALSE(ivn::IsInstallComplete(dir.path()));
  EXPECT_FALSE(ivn::IsInstallComplete(dir.path() + "/"));
  ASSERT_EQ(::rmdir(marker.c_str()), 0);

  writeFile(marker, "");
  EXPECT_FALSE(ivn::IsInstallComplete(dir.path()));
  ASSERT_EQ(::unlink(marker.c_str()), 0);

  // The link leads nowhere, so a check that followed it would find nothing and call the install
  // complete. The name itself has to be examined.
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), marker.c_str()), 0);
  EXPECT_FALSE(ivn::IsInstallComplete(dir.path()));
  ASSERT_EQ(::unlink(marker.c_str()), 0);

  // A status that cannot be determined is not complete: here a path through a file.
  writeFile(dir / "file", "");
  EXPECT_FALSE(ivn::IsInstallComplete(dir / "file"));
  // Here the marker is plainly absent, unlike in the case above, where the lookup fails for
  // another reason. A folder that does not exist therefore counts as complete, and callers must
  // not take the answer as proof of an install.
  EXPECT_TRUE(ivn::IsInstallComplete(dir / "missing-install"));
}

TEST(WriteInstallFile, ReplacesWholeAndLeavesNoPart) {
  ivntest::TempDir dir;
  const std::string path = dir / ivn::kPatchVersionFile;
  // The old text is longer than the new one, so writing over it without truncating would leave its
  // tail. The leftover .part checks that an interrupted earlier write does not block this one.
  writeFile(path, "old contents that are longer");
  writeFile(path + ".part", "leftover");
  ASSERT_TRUE(ivn::writeInstallFile(path, "new"));
  EXPECT_EQ(readFile(path), "new");
  EXPECT_NE(::access((path + ".part").c_str(), F_OK), 0);

  // A target that cannot be replaced keeps its contents and leaves no .part.
  const std::string folder = dir / "folder";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // A file cannot be renamed over a folder, so the write fails at its last step, after the .part
  // was made; that must then be cleaned up.
  writeFile(folder + "/inside", "x");
  EXPECT_FALSE(ivn::writeInstallFile(folder, "text"));
  EXPECT_NE(::access((folder + ".part").c_str(), F_OK), 0);
  // The parent folder is not created on demand, so the write fails.
  EXPECT_FALSE(ivn::writeInstallFile(dir / "missing/f", "text"));
}

}  // namespace
