// catalog.bundle: the index reader's six errors, its bounds, damaged and
// truncated bundles, the bundle tool, and the catalog folder's path helpers.
#include "launcher/i18n/bundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>

#include "launcher/i18n/state.h"
#include "tests/launcher/i18n/i18n_fixture.h"
#include "tools/i18n_bundle/bundle_writer.h"

namespace ivn::i18n {
namespace {

using ivntools::BundleFaults;
using ivntools::BundleFile;
using ivntools::MakeBundle;

// A failed pack is reported with EXPECT_TRUE but does not stop the test, so the caller still gets
// whatever bytes came back. Faults overwrite the header's count, or one member's offset or size by
// index, which yields bundles the plain writer would not produce.
std::string Bundle(const std::vector<BundleFile>& files, const BundleFaults& faults = {}) {
  std::string bytes, error;
  EXPECT_TRUE(MakeBundle(files, bytes, &error, faults)) << error;
  return bytes;
}

// Each read goes through a real file on disk, and the same path is rewritten for each bundle, so
// expected error texts can be built from file alone. members holds the result of the latest read.
class BundleIndex : public ::testing::Test {
 protected:
  // Reads bytes as a bundle; gives the error text, empty on success.
  std::string read(const std::string& bytes) {
    ivntest::writeFile(file, bytes);
    std::string error;
    bool ok = ReadBundleIndex(file, members, &error);
    // Success and error text must agree: true leaves the text empty, and false sets one.
    EXPECT_EQ(ok, error.empty()) << error;
    return error;
  }

  ivntest::TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialized in declaration
  // order.
  std::string file = dir / "catalog.bundle";
  std::vector<BundleMember> members;
};

TEST_F(BundleIndex, ReadsTheMembersInIndexOrder) {
  EXPECT_EQ(read(Bundle({{"b.json", "{}"}, {"a.json", "{\"x\":\"y\"}"}, {"empty.json", ""}})), "");
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].name, "b.json");
  // Data starts right after the index: a 12-byte header (8 of magic, 4 of count), then 18 fixed
  // bytes per entry (2 for the name length, 8 for the offset, 8 for the size) plus the name
  // lengths. Here that is 12 + 54 + 22 = 88.
  EXPECT_EQ(members[0].offset, 12u + 3 * 18 + 6 + 6 + 10);
  EXPECT_EQ(members[0].size, 2u);
  EXPECT_EQ(members[1].name, "a.json");
  EXPECT_EQ(members[1].offset, members[0].offset + 2);
  EXPECT_EQ(members[2].size, 0u);
}

TEST_F(BundleIndex, ErrorTexts) {
  // Only one entry follows the false count, so the limit has to be checked before the entries are
  // read; otherwise this would report a truncated index.
  std::string bigCount = Bundle({{"a.json", "{}"}}, {.count = 4097});
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  // Hand-written bundles pass an explicit length because the bytes contain NULs. The 16 zero bytes
  // after a bad name complete its entry, leaving the name as the fault. a.json starts at 36 in a
  // 38-byte file, so size 3 is one byte too many. The huge values catch arithmetic slips: offset
  // 2^64-1 plus size 2 wraps to 1, 36 plus size 2^64-1 wraps to 35, and offset 2^32 becomes 0 if
  // cut to 32 bits.
  const Case cases[] = {
      {"empty", "", file + " is not an i18n bundle"},
      {"short", std::string("IVNI18B1\0\0\0", 11), file + " is not an i18n bundle"},
      {"magic", std::string("IVNI18B2\0\0\0\0", 12), file + " is not an i18n bundle"},
      {"4097", bigCount, file + ": too many members"},
      {"count 2^32-1", Bundle({}, {.count = UINT32_MAX}), file + ": too many members"},
      {"count past the index", Bundle({{"a.json", "{}"}}, {.count = 2}), file + ": truncated index"},
      {"empty name", std::string("IVNI18B1\1\0\0\0\0\0", 14) + std::string(16, '\0'), file + ": a member has a bad name"},
      {"slash", std::string("IVNI18B1\1\0\0\0\3\0a/b", 17) + std::string(16, '\0'), file + ": a member has a bad name"},
      {"backslash", std::string("IVNI18B1\1\0\0\0\3\0a\\b", 17) + std::string(16, '\0'), file + ": a member has a bad name"},
      {"offset", Bundle({{"a.json", "{}"}}, {.offset = {{0, 1000}}}), file + ": a.json runs past the end"},
      {"size", Bundle({{"a.json", "{}"}}, {.size = {{0, 3}}}), file + ": a.json runs past the end"},
      {"offset 2^64-1", Bundle({{"a.json", "{}"}}, {.offset = {{0, UINT64_MAX}}}), file + ": a.json runs past the end"},
      {"size 2^64-1", Bundle({{"a.json", "{}"}}, {.size = {{0, UINT64_MAX}}}), file + ": a.json runs past the end"},
      {"offset 2^32", Bundle({{"a.json", "{}"}}, {.offset = {{0, uint64_t(1) << 32}}}), file + ": a.json runs past the end"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.bytes), c.error) << c.what;
  EXPECT_EQ(read(Bundle({})), "");  // header and count 0: a valid, empty bundle
  EXPECT_TRUE(members.empty());
}

TEST_F(BundleIndex, AMissingFileCannotBeRead) {
  std::string error;
  EXPECT_FALSE(ReadBundleIndex(dir / "none.bundle", members, &error));
  EXPECT_EQ(error, "cannot read " + (dir / "none.bundle"));
  // The error pointer is optional; a null one still gives false.
  EXPECT_FALSE(ReadBundleIndex(dir / "none.bundle", members, nullptr));
}

TEST_F(BundleIndex, AcceptsExactly4096Members) {
  std::vector<BundleFile> files;
  for (int i = 0; i < 4096; ++i) files.push_back({"m" + std::to_string(i) + ".json", ""});
  EXPECT_EQ(read(Bundle(files)), "");
  EXPECT_EQ(members.size(), 4096u);
  files.push_back({"one-more.json", ""});
  std::string bytes, error;
  // Since the writer stops at 4096, ErrorTexts needs the count fault to get 4097 into a header.
  EXPECT_FALSE(MakeBundle(files, bytes, &error));  // the writer refuses as well
}

TEST_F(BundleIndex, AMemberMayEndAtTheEndOfTheFileButNotPastIt) {
  std::string bytes = Bundle({{"a.json", "{}"}, {"b.json", "{\"k\":\"v\"}"}});
  EXPECT_EQ(read(bytes), "");
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1].offset + members[1].size, bytes.size());
  // The argument is built before read() replaces members, so members[1].size is still the 9 from
  // the intact bundle and the forged size is 10.
  EXPECT_EQ(read(Bundle({{"a.json", "{}"}, {"b.json", "{\"k\":\"v\"}"}}, {.size = {{1, members[1].size + 1}}})),
            file + ": b.json runs past the end");
  EXPECT_EQ(members.size(), 1u);  // the members before the problem are kept
  // An empty member may sit at the very end.
  EXPECT_EQ(read(Bundle({{"a.json", "{}"}}, {.offset = {{0, 12 + 18 + 6 + 2}}, .size = {{0, 0}}})), "");
}

// Every cut of a small bundle gives its error and never a member outside the file.
TEST_F(BundleIndex, EveryTruncationIsAnError) {
  // The layout is 12 + 36 + 13 = 61 bytes up to the data, a.json at 61 to 70 and bb.json at 70 to
  // 72.
  std::string bytes = Bundle({{"a.json", "{\"x\":\"1\"}"}, {"bb.json", "{}"}});
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    std::string error = read(bytes.substr(0, cut));
    EXPECT_FALSE(error.empty()) << cut;
    if (cut < 12) {
      EXPECT_EQ(error, file + " is not an i18n bundle") << cut;
    } else if (cut < 12 + 18 + 6) {
      // The first entry ends at 36, so shorter cuts break inside it.
      EXPECT_EQ(error, file + ": truncated index") << cut;
    } else if (cut < 12 + 2 * 18 + 6 + 7 + 9) {
      // From 36 to 69 a.json is blamed even where the second entry is cut too, because a member's
      // range is checked before the next entry is read.
      EXPECT_EQ(error, file + ": a.json runs past the end") << cut;
    } else {
      EXPECT_EQ(error, file + ": bb.json runs past the end") << cut;
    }
    for (const BundleMember& m : members) EXPECT_LE(m.offset + m.size, cut);
  }
}

TEST_F(BundleIndex, LongNamesAreReadAndNamesBeyondTheFileAreTruncation) {
  // 65535 is the largest length the two-byte field can hold.
  std::string name(65535, 'n');
  EXPECT_EQ(read(Bundle({{name, "{}"}})), "");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, name);
  // A name length of 65535 in a file that holds a few bytes allocates nothing past them.
  EXPECT_EQ(read(std::string("IVNI18B1\1\0\0\0\xFF\xFF", 14) + "abc"), file + ": truncated index");
  std::string bytes, error;
  // 65536 would wrap to 0 in the length field, so the writer must refuse it.
  EXPECT_FALSE(MakeBundle({{std::string(65536, 'n'), ""}}, bytes, &error));
}

// The command-line tool packs a folder in byte order of its names and writes chosen faults.
TEST_F(BundleIndex, TheToolPacksAFolder) {
  std::filesystem::create_directories(dir / "de");
  ivntest::writeFile(dir / "de/b.json", "{}");
  ivntest::writeFile(dir / "de/B.json", "{}");
  ivntest::writeFile(dir / "de/a.json", "{\"k\":\"v\"}");
  std::string run = std::string(IVN_BUNDLE_TOOL) + " " + (dir / "de") + " " + file + " >/dev/null";
  ASSERT_EQ(std::system(run.c_str()), 0);
  std::string error;
  ASSERT_TRUE(ReadBundleIndex(file, members, &error)) << error;
  ASSERT_EQ(members.size(), 3u);
  // Uppercase sorts first in byte order: B is 0x42, a is 0x61, b is 0x62.
  EXPECT_EQ(members[0].name, "B.json");
  EXPECT_EQ(members[1].name, "a.json");
  EXPECT_EQ(members[2].name, "b.json");
  // Member numbers count from 0 in the sorted order, so 1 is a.json. The tool still exits with 0
  // when it writes a requested fault.
  run = std::string(IVN_BUNDLE_TOOL) + " --size 1:99 " + (dir / "de") + " " + file + " >/dev/null";
  ASSERT_EQ(std::system(run.c_str()), 0);
  EXPECT_FALSE(ReadBundleIndex(file, members, &error));
  EXPECT_EQ(error, file + ": a.json runs past the end");
  run = std::string(IVN_BUNDLE_TOOL) + " --count x " + (dir / "de") + " " + file + " 2>/dev/null";
  // std::system returns a wait status, so the exit code must be extracted. A malformed option
  // gives 2, while a folder that cannot be packed gives 1, as below.
  EXPECT_EQ(WEXITSTATUS(std::system(run.c_str())), 2);
  // A backslash is an ordinary file name character on Linux, but bundles do not accept it in a
  // member name.
  ivntest::writeFile(dir / "de/a\\b.json", "{}");
  run = std::string(IVN_BUNDLE_TOOL) + " " + (dir / "de") + " " + file + " 2>/dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(run.c_str())), 1);
}

// --- Catalog folder ---

class CatalogFolderFiles : public testing::CatalogFolder {
 protected:
  // Sets the folder directly, so the path helpers are tested without a load.
  CatalogFolderFiles() { GetState().folder = dir.path(); }
  // The state outlives the fixture, so the folder is cleared to keep a later test from seeing a
  // path into this temporary directory.
  ~CatalogFolderFiles() override { GetState().folder.clear(); }
  static Language Lang(const char* code) {
    Language l;
    l.code = code;
    return l;
  }
};

TEST_F(CatalogFolderFiles, HasCatalog) {
  write("bundle/catalog.bundle", "anything");
  write("help/help.json", "");
  write("dot/.json", "{}");
  write("caps/X.JSON", "{}");
  write("file", "");
  std::filesystem::create_directories(path("sub/x.json"));
  struct Case {
    const char* code;
    bool has;
  };
  // The check goes by names, not contents: a bundle of junk, an empty help.json and even a
  // directory called x.json count. A bare ".json" and an uppercase extension do not, nor does a
  // code that names a plain file.
  const Case cases[] = {{"bundle", true}, {"help", true},  {"sub", true},   {"dot", false},
                        {"caps", false},  {"file", false}, {"none", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(HasCatalog(Lang(c.code)), c.has) << c.code;
  // With no folder set the answer is false, although the bundle is still on disk.
  GetState().folder.clear();
  EXPECT_FALSE(HasCatalog(Lang("bundle")));
}

TEST_F(CatalogFolderFiles, CatalogFile) {
  write("th/wordbreak.txt", "x");
  std::filesystem::create_directories(path("th/dir.txt"));
  EXPECT_EQ(CatalogFile("th", "wordbreak.txt"), path("th/wordbreak.txt"));
  // Unlike HasCatalog, this needs a regular file; a directory of that name gives an empty path.
  EXPECT_EQ(CatalogFile("th", "dir.txt"), "");
  EXPECT_EQ(CatalogFile("th", "none.txt"), "");
  EXPECT_EQ(CatalogFile("", "wordbreak.txt"), "");
  EXPECT_EQ(CatalogFile(nullptr, "wordbreak.txt"), "");
  EXPECT_EQ(CatalogFile("th", nullptr), "");
  // Nothing was created for de: the path is composed without looking at the disk.
  EXPECT_EQ(BundlePath("de"), path("de/catalog.bundle"));
  GetState().folder.clear();
  EXPECT_EQ(CatalogFile("th", "wordbreak.txt"), "");
}

}  // namespace
}  // namespace ivn::i18n
