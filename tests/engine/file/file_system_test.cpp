// The file system by name, on real folders, links and (when there is one) a
// second volume.
#include "engine/file/file_system.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <set>
#include <thread>

#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/memory/memc.h"
#include "engine/misc/read_write_lock.h"
#include "tests/engine/file/file_bytes.h"
#include "tests/engine/file/temp_folder.h"

namespace {

using namespace OV;
using ov_test::Bytes;

// Test paths are OS names: bytes, UTF-8 where they can be.
Str OSName(const std::string& s) { return DecodeOSName(s.c_str()); }
bool IsDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}
DateTime Date(int y, int mo, int d, int h, int mi, int s) {
  DateTime t;
  t.year = int16_t(y), t.month = uint8_t(mo), t.day = uint8_t(d);
  t.hour = uint8_t(h), t.minute = uint8_t(mi), t.second = uint8_t(s);
  return t;
}

class FileSystem : public ::testing::Test {
 protected:
  ov_test::TempFolder dir;
  Str path(const std::string& name) { return OSName(dir / name); }
};

// --- FileInfo ---

TEST_F(FileSystem, InfoOfEachType) {
  ov_test::WriteDisk(dir / "f.bin", Bytes(5));
  mkdir((dir / "d").c_str(), 0755);
  symlink("f.bin", (dir / "l").c_str());
  struct Case {
    const char* name;
    uint8_t type;
    int64_t size;
  };
  // The link is described as itself and not as the file behind it; the text it holds, "f.bin", is
  // five characters long. A folder reports size 0, and a missing name still fills in a defined
  // type and size.
  const Case cases[] = {{"f.bin", FSTD_FILE, 5}, {"d", FSTD_DIR, 0}, {"l", FSTD_LINK, 5}, {"missing", FSTD_NONE, 0}};
  for (const Case& c : cases) {
    FileInfo info;
    EXPECT_EQ(info.getSystem(path(c.name)), c.type != FSTD_NONE) << c.name;
    EXPECT_EQ(info.type, c.type) << c.name;
    EXPECT_EQ(info.size, c.size) << c.name;
  }
  FileInfo info;
  // An empty name is refused and not taken for the current folder.
  EXPECT_FALSE(info.getSystem(Str()));
}

TEST_F(FileSystem, HiddenAndReadOnlyAttributes) {
  ov_test::WriteDisk(dir / ".profile", {});
  ov_test::WriteDisk(dir / "plain", {});
  // Hidden comes from the leading dot of the name alone, with no stored flag behind it.
  EXPECT_EQ(GetFileAttributes(path(".profile")), FATTRIB_HIDDEN);
  EXPECT_EQ(GetFileAttributes(path("plain")), 0);
  ASSERT_TRUE(SetFileAttributes(path("plain"), FATTRIB_READ_ONLY));
  struct stat st;
  stat((dir / "plain").c_str(), &st);
  // Read-only has to take the write bit from owner, group and others alike, hence the mask 0222.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(GetFileAttributes(path("plain")), FATTRIB_READ_ONLY);
  ASSERT_TRUE(SetFileAttributes(path("plain"), 0));
  EXPECT_EQ(GetFileAttributes(path("plain")), 0);
  // A missing file gives 0, the same as a plain one, so the attributes can't be used to ask
  // whether a file exists.
  EXPECT_EQ(GetFileAttributes(path("missing")), 0);
}

TEST_F(FileSystem, ModifyTimeIsUTCToTheSecond) {
  ov_test::WriteDisk(dir / "t", {1});
  // The seconds are odd on purpose of the check: a time kept only to two seconds would come back
  // as 8 or 10.
  DateTime when = Date(2027, 3, 5, 7, 4, 9);
  ASSERT_TRUE(SetFileTime(path("t"), when));
  FileInfo info;
  ASSERT_TRUE(info.getSystem(path("t")));
  EXPECT_EQ(info.modify_time.compare(when, 0), 0) << Str8(info.modify_time.toText(true)).text();
}

TEST_F(FileSystem, RootIsADrive) {
  FileInfo info;
  ASSERT_TRUE(info.getSystem(u"/"));
  EXPECT_EQ(info.type, FSTD_DRIVE);
  Memc<Drive> drives;
  GetDrives(drives);
  ASSERT_GT(drives.elms(), 0);
  EXPECT_EQ(Compare(drives[0].path.text(), u"/", true), 0);
  // Each drive path ends with a slash, so a name can be appended to it as it is.
  for (const Drive& d : drives) EXPECT_EQ(d.path.last(), u'/');
}

// --- Listing ---

TEST_F(FileSystem, FindFiltersByExtensionCaseInsensitively) {
  for (const char* name : {"x.PAK", "y.pak", "x.pak2", "z.txt"}) ov_test::WriteDisk(dir / name, {});
  mkdir((dir / "sub.pak").c_str(), 0755);
  std::set<std::string> seen;
  for (FileFind find(path(""), u"pak"); find.step();) seen.insert(Str8(find.name).text());
  EXPECT_EQ(seen, (std::set<std::string>{"x.PAK", "y.pak", "sub.pak"}));

  seen.clear();
  for (FileFind find(OSName(dir.path())); find.step();) seen.insert(Str8(find.name).text());
  EXPECT_EQ(seen.size(), 5u) << "every entry but . and ..";
}

// A name that is no UTF-8 is listed whole and reaches the same file again.
TEST_F(FileSystem, NamesThatAreNoUTF8AreListedAndOpenedWhole) {
  // E9 is é in Latin-1, but alone it is no valid UTF-8. Decoding such a name has to keep enough to
  // give back the very same bytes, or the file could be listed but never opened.
  ASSERT_EQ(mkdir((dir / "caf\xE9").c_str(), 0755), 0);
  ov_test::WriteDisk(dir / "caf\xE9/d\xE9j\xE0", {4, 5, 6});
  FileFind find(path("caf\xE9"));
  ASSERT_TRUE(find.step());
  EXPECT_STREQ(EncodeOSName(find.storedName()).text(), "d\xE9j\xE0");
  EXPECT_EQ(find.info.size, 3) << "the entry is found on disk by its listed name";
  File f;
  // The path for opening is built from storedName(), which leads back to the bytes on the disk.
  ASSERT_TRUE(f.openRead(find.path + find.storedName()));
  EXPECT_EQ(f.size(), 3);
  f.close();
  EXPECT_FALSE(find.step());
  // Deletion lists the folder again and has to reach the inner file by the same odd bytes before
  // the folder can go.
  EXPECT_TRUE(DeleteDirAll(DecodeOSName((dir / "caf\xE9").c_str())));
  EXPECT_FALSE(Exists(dir / "caf\xE9"));
}

TEST_F(FileSystem, FindReturnsDecomposedNamesPrecomposed) {
  ov_test::WriteDisk(dir / "e\xCC\x81.txt", {1, 2});  // e + combining acute, as some disks store it
  FileFind find(OSName(dir.path()));
  ASSERT_TRUE(find.step());
  EXPECT_EQ(Compare(find.name.text(), u"\u00E9.txt", true), 0);
  EXPECT_EQ(find.info.type, FSTD_FILE) << "the entry is still found on disk";
  EXPECT_EQ(find.info.size, 2);
  EXPECT_STREQ(EncodeUTF8(find.storedName()).text(), "e\xCC\x81.txt") << "the spelling the OS knows";
  EXPECT_FALSE(find.step());
}

TEST_F(FileSystem, FindOfAMissingFolderFinishesAtOnce) {
  FileFind find(path("nope"));
  // listing() shows that the folder could not be opened; step() simply returns false, so a loop
  // over it runs zero times.
  EXPECT_FALSE(find.listing());
  EXPECT_FALSE(find.step());
}

// --- Creation and deletion ---

TEST_F(FileSystem, CreateDirsMakesEveryMissingFolder) {
  EXPECT_TRUE(CreateDirs(path("a/b/c/")));
  EXPECT_TRUE(IsDir(dir / "a/b/c"));
  // Backslashes separate folders too, and only x and y are new here because a exists already.
  EXPECT_TRUE(CreateDirs(path("a\\x\\y")));
  EXPECT_TRUE(IsDir(dir / "a/x/y"));
  // A folder that is already there counts as success, so callers needn't check first.
  EXPECT_TRUE(CreateDirs(path("a/b")));
  ov_test::WriteDisk(dir / "file", {});
  // A file in the way is a failure, whether it stands at the end of the path or in the middle.
  EXPECT_FALSE(CreateDirs(path("file")));
  EXPECT_FALSE(CreateDirs(path("file/sub")));
  // An empty path asks for nothing and succeeds. DeleteDirAll below treats the same input as an
  // error.
  EXPECT_TRUE(CreateDirs(Str()));
}

TEST_F(FileSystem, DeleteDirAllRemovesALinkNotWhatItPointsTo) {
  CreateDirs(path("keep/inner"));
  ov_test::WriteDisk(dir / "keep/inner/data", {1});
  CreateDirs(path("gone/sub"));
  ov_test::WriteDisk(dir / "gone/sub/f", {1});
  // The link sits inside the tree to be deleted. Walking into it as a folder would empty keep,
  // which lies outside the tree.
  ASSERT_TRUE(CreateSymLink(path("gone/link"), path("keep")));
  EXPECT_TRUE(DeleteDirAll(path("gone")));
  EXPECT_FALSE(Exists(dir / "gone"));
  EXPECT_TRUE(Exists(dir / "keep/inner/data"));
  // An empty name must never turn into deleting some default folder. The next call fails because
  // the tree has already gone.
  EXPECT_FALSE(DeleteDirAll(Str()));
  EXPECT_FALSE(DeleteDirAll(path("gone")));
}

// Given a link itself, deletion removes the link and leaves the linked folder whole.
TEST_F(FileSystem, DeletingThroughALinkKeepsTheLinkedFolder) {
  CreateDirs(path("keep/inner"));
  ov_test::WriteDisk(dir / "keep/inner/data", {1});
  ASSERT_TRUE(CreateSymLink(path("link"), path("keep")));
  // The contents belong to the folder behind the link, so this call refuses and changes nothing.
  // DeleteDirAll can succeed on the same name, because removing the link itself is enough.
  EXPECT_FALSE(DeleteDirContents(path("link")));
  EXPECT_TRUE(Exists(dir / "link"));
  EXPECT_TRUE(DeleteDirAll(path("link")));
  EXPECT_FALSE(Exists(dir / "link"));
  EXPECT_TRUE(Exists(dir / "keep/inner/data"));
}

// Entries are deleted by the names the disk stores, not by their precomposed form.
TEST_F(FileSystem, DeleteDirAllRemovesDecomposedNames) {
  mkdir((dir / "tree").c_str(), 0755);
  mkdir((dir / "tree/cafe\xCC\x81").c_str(), 0755);
  ov_test::WriteDisk(dir / "tree/cafe\xCC\x81/e\xCC\x81.txt", {1});
  ov_test::WriteDisk(dir / "tree/\xC3\xA9.txt", {2});  // the precomposed spelling, a file of its own
  // Makes sure the decomposed entry really exists, as the deletion would otherwise prove nothing.
  // A folder can be removed only when it is empty, so a single entry missed through its spelling
  // leaves the tree standing.
  ASSERT_TRUE(Exists(dir / "tree/cafe\xCC\x81/e\xCC\x81.txt"));
  EXPECT_TRUE(DeleteDirAll(path("tree")));
  EXPECT_FALSE(Exists(dir / "tree"));
}

TEST_F(FileSystem, ExistenceAndTheDataPath) {
  ov_test::WriteDisk(dir / "here", {});
  symlink("missing", (dir / "dangling").c_str());
  EXPECT_TRUE(SystemPathExists(path("here")));
  EXPECT_TRUE(SystemPathExists(path("dangling"))) << "a link is not followed";
  EXPECT_FALSE(FileExists(u"here"));
  SetDataPath(OSName(dir.path()));
  EXPECT_TRUE(FileExists(u"here"));
  EXPECT_FALSE(SystemPathExists(u"here"));
  FileInfo info;
  EXPECT_TRUE(info.get(u"here"));
  SetDataPath(Str());
  EXPECT_TRUE(DeleteFile(path("here")));
  EXPECT_FALSE(FileExists(path("here")));
}

TEST(FileSystemPaths, DataPathIsFullNormalisedAndEndsWithASlash) {
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
  // A relative path is completed with the current folder and its .. is resolved: data/../assets
  // becomes assets under cwd. The closing slash lets names be appended directly.
  SetDataPath(u"data/../assets");
  Str expected = DecodeUTF8(cwd);
  expected += u"/assets/";
  EXPECT_EQ(Compare(DataPath().text(), expected.text(), true), 0) << Str8(DataPath()).text();
  SetDataPath(u"/abs/dir");
  EXPECT_EQ(Compare(DataPath().text(), u"/abs/dir/", true), 0);
  EXPECT_EQ(Compare(MakeFullPath(u"x", 1).text(), u"/abs/dir/x", true), 0);
  // A path that is full already is left alone, whatever the data path says.
  EXPECT_EQ(Compare(MakeFullPath(u"/y", 0).text(), u"/y", true), 0);
  // Empty stays empty; it doesn't become the data path itself.
  EXPECT_EQ(Compare(MakeFullPath(u"", 0, true).text(), u"", true), 0);
  SetDataPath(Str());
  // Clearing gives an empty path, not the current folder.
  EXPECT_FALSE(DataPath().is());
}

// --- Moving ---

TEST_F(FileSystem, RenameByCaseAndOntoItself) {
  ov_test::WriteDisk(dir / "A.txt", {1});
  // The two names differ only in case, yet this is a real rename: the new spelling must exist and
  // the old one must be gone.
  EXPECT_TRUE(RenameFile(path("A.txt"), path("a.txt")));
  EXPECT_TRUE(Exists(dir / "a.txt"));
  EXPECT_FALSE(Exists(dir / "A.txt"));
  // Moving a file onto itself succeeds and must not delete it, as clearing the target first would.
  EXPECT_TRUE(RenameFile(path("a.txt"), path("a.txt")));
  EXPECT_TRUE(Exists(dir / "a.txt"));
  EXPECT_FALSE(RenameFile(path("missing"), path("b")));

  // Folders that differ only in case are two folders: the file really moves.
  mkdir((dir / "Dir").c_str(), 0755);
  mkdir((dir / "dir").c_str(), 0755);
  ov_test::WriteDisk(dir / "Dir/f", {2});
  // A check for the same name that ignored case would take these two paths for one file, report
  // success and leave f in Dir.
  EXPECT_TRUE(RenameFile(path("Dir/f"), path("dir/f")));
  EXPECT_EQ(ov_test::ReadDisk(dir / "dir/f"), (Bytes{2}));
  EXPECT_FALSE(Exists(dir / "Dir/f"));
}

// A second volume: /dev/shm is memory-backed and usually apart from the temporary folder.
class FileSystemCrossVolume : public ::testing::Test {
 protected:
  // The OS can't rename from one device to another, and only that case makes RenameFile copy and
  // delete. With equal st_dev the tests would take the plain rename, so they are skipped.
  void SetUp() override {
    struct stat a, b;
    if (!here.ok() || !there.ok() || stat(here.path().c_str(), &a) != 0 || stat(there.path().c_str(), &b) != 0 ||
        a.st_dev == b.st_dev)
      GTEST_SKIP() << "no second volume here";
  }
  ov_test::TempFolder here;
  ov_test::TempFolder there{"/dev/shm"};
};

TEST_F(FileSystemCrossVolume, MovesFilesAndFolderTrees) {
  ov_test::WriteDisk(here / "f", {1, 2, 3});
  EXPECT_TRUE(RenameFile(OSName(here / "f"), OSName(there / "f")));
  EXPECT_FALSE(Exists(here / "f"));
  EXPECT_EQ(ov_test::ReadDisk(there / "f"), (Bytes{1, 2, 3}));

  CreateDirs(OSName(here / "tree/sub"));
  ov_test::WriteDisk(here / "tree/sub/g", {4});
  symlink("sub/g", (here / "tree/link").c_str());
  EXPECT_TRUE(RenameFile(OSName(here / "tree"), OSName(there / "tree")));
  EXPECT_FALSE(Exists(here / "tree"));
  EXPECT_EQ(ov_test::ReadDisk(there / "tree/sub/g"), (Bytes{4}));
  char target[64] = {};
  EXPECT_GT(readlink((there / "tree/link").c_str(), target, sizeof(target) - 1), 0);
  EXPECT_STREQ(target, "sub/g");

  // Decomposed names move as they are spelt, next to a precomposed twin.
  CreateDirs(OSName(here / "names"));
  ov_test::WriteDisk(here / "names/e\xCC\x81", {5});
  ov_test::WriteDisk(here / "names/\xC3\xA9", {6});
  EXPECT_TRUE(RenameFile(OSName(here / "names"), OSName(there / "names")));
  EXPECT_FALSE(Exists(here / "names"));
  EXPECT_EQ(ov_test::ReadDisk(there / "names/e\xCC\x81"), (Bytes{5}));
  EXPECT_EQ(ov_test::ReadDisk(there / "names/\xC3\xA9"), (Bytes{6}));
}

TEST_F(FileSystemCrossVolume, AFailedCopyKeepsTheSource) {
  ov_test::WriteDisk(here / "f", {1, 2, 3});
  mkdir((there / "occupied").c_str(), 0755);  // a file can't be written where a folder is
  EXPECT_FALSE(RenameFile(OSName(here / "f"), OSName(there / "occupied")));
  EXPECT_EQ(ov_test::ReadDisk(here / "f"), (Bytes{1, 2, 3}));

  CreateDirs(OSName(here / "tree"));
  ov_test::WriteDisk(here / "tree/g", {4});
  ov_test::WriteDisk(there / "plainfile", {5});  // a folder can't be made where a file is
  EXPECT_FALSE(RenameFile(OSName(here / "tree"), OSName(there / "plainfile")));
  EXPECT_EQ(ov_test::ReadDisk(here / "tree/g"), (Bytes{4}));
}

// A copy cut short (here by a file-size limit, as a full disk would) leaves
// the source and no partial file under the new name.
TEST_F(FileSystemCrossVolume, ACopyCutShortLeavesNothingBehind) {
  Bytes data = ov_test::Pattern(300000);
  ov_test::WriteDisk(here / "f", data);
  CreateDirs(OSName(here / "tree"));
  ov_test::WriteDisk(here / "tree/g", data);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit cut = saved;
  cut.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
  bool file_moved = RenameFile(OSName(here / "f"), OSName(there / "f"));
  bool tree_moved = RenameFile(OSName(here / "tree"), OSName(there / "tree"));
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(file_moved);
  EXPECT_EQ(ov_test::ReadDisk(here / "f"), data);
  EXPECT_FALSE(Exists(there / "f"));
  EXPECT_FALSE(tree_moved);
  EXPECT_EQ(ov_test::ReadDisk(here / "tree/g"), data);
  EXPECT_FALSE(Exists(there / "tree"));
}

// --- Copying ---

TEST_F(FileSystem, CopyPolicies) {
  ov_test::WriteDisk(dir / "src", {1, 2, 3});
  ov_test::WriteDisk(dir / "dest", {9});
  // An existing target makes this policy return false, so the caller can tell that nothing was
  // copied.
  EXPECT_FALSE(CopyFile(path("src"), path("dest"), COPY_NEVER_OVERWRITE));
  EXPECT_EQ(ov_test::ReadDisk(dir / "dest"), (Bytes{9}));
  EXPECT_TRUE(CopyFile(path("src"), path("dest"), COPY_OVERWRITE));
  EXPECT_EQ(ov_test::ReadDisk(dir / "dest"), (Bytes{1, 2, 3}));
  EXPECT_FALSE(CopyFile(path("missing"), path("dest2")));
  EXPECT_TRUE(CopyFile(path("src"), path("src"))) << "same name, same ciphers: nothing to do";
  ov_test::PositionCipher cipher;
  // With a cipher the result would differ from the source, so this is no longer a no-op. Writing a
  // file while reading it would destroy it, so the call is refused.
  EXPECT_FALSE(CopyFile(path("src"), path("src"), COPY_OVERWRITE, &cipher, nullptr));
}

// Another spelling of the source's own name must not empty it: the copy is a no-op.
TEST_F(FileSystem, CopyOntoTheSameFileByAnotherNameKeepsIt) {
  mkdir((dir / "real").c_str(), 0755);
  symlink("real", (dir / "alias").c_str());
  // Four ways to reach real/x: a dot folder, a doubled slash, a linked folder and a hard link.
  // Comparing names finds none of them, and for the hard link even resolving the path doesn't
  // help; the files themselves have to be compared.
  const char* const targets[] = {"real/./x", "real//x", "alias/x", "hard"};
  ov_test::PositionCipher cipher;
  for (const char* to : targets) {
    // Runs both ways of writing: straight to the target, and through a temporary name with the
    // suffix.
    for (const char16_t* suffix : {u"", u"@new"}) {
      // link() fails when the name exists, so the hard link of the last round is removed before a
      // new one is made.
      unlink((dir / "hard").c_str());
      ov_test::WriteDisk(dir / "real/x", {1, 2, 3});
      ASSERT_EQ(link((dir / "real/x").c_str(), (dir / "hard").c_str()), 0);
      EXPECT_TRUE(CopyFile(path("real/x"), path(to), COPY_OVERWRITE, nullptr, nullptr, Str(suffix))) << to;
      EXPECT_FALSE(CopyFile(path("real/x"), path(to), COPY_OVERWRITE, &cipher, nullptr, Str(suffix))) << to;
      EXPECT_EQ(ov_test::ReadDisk(dir / "real/x"), (Bytes{1, 2, 3})) << to;
    }
  }
}

// A link copied onto the file it points to would replace that file by a link to itself.
TEST_F(FileSystem, CopyOfALinkOntoItsTargetKeepsTheTarget) {
  ov_test::WriteDisk(dir / "x", {1, 2, 3});
  symlink("x", (dir / "to_x").c_str());
  // The source has to be judged by the file it leads to, although links are otherwise copied as
  // links. Success here means that nothing was done.
  EXPECT_TRUE(CopyFile(path("to_x"), path("x")));
  EXPECT_EQ(ov_test::ReadDisk(dir / "x"), (Bytes{1, 2, 3}));
  struct stat st;
  // lstat doesn't follow, so it would show x as a link if it had been replaced by one.
  ASSERT_EQ(lstat((dir / "x").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(FileSystem, CopyWhenDifferentComparesSizeAndTimeWithinASecond) {
  DateTime t = Date(2026, 1, 2, 3, 4, 10);
  struct Case {
    int dest_second;
    bool copied;
  };
  // The source stands at second 10. One second either way, 9 or 11, still counts as the same time;
  // two seconds, 8 or 12, count as different, whichever file is newer.
  const Case cases[] = {{10, false}, {11, false}, {9, false}, {12, true}, {8, true}};
  for (const Case& c : cases) {
    // Both files are written anew in each round, as an earlier copy would have changed the target
    // and its time.
    ov_test::WriteDisk(dir / "src", {1, 2, 3});
    ov_test::WriteDisk(dir / "dest", {7, 7, 7});  // same size, other bytes: shows whether a copy happened
    SetFileTime(path("src"), t);
    SetFileTime(path("dest"), Date(2026, 1, 2, 3, 4, c.dest_second));
    // The call returns true whether it copied or not, so only the first byte tells: 1 comes from
    // the source, 7 is the old target.
    EXPECT_TRUE(CopyFile(path("src"), path("dest"), COPY_WHEN_DIFFERENT));
    EXPECT_EQ(ov_test::ReadDisk(dir / "dest")[0] == 1, c.copied) << c.dest_second;
  }
}

TEST_F(FileSystem, CopyKeepsTimeAndAttributesAndCopiesLinksAsLinks) {
  ov_test::WriteDisk(dir / "src", {1, 2});
  DateTime t = Date(2020, 6, 7, 8, 9, 10);
  SetFileTime(path("src"), t);
  SetFileAttributes(path("src"), FATTRIB_READ_ONLY);
  ASSERT_TRUE(CopyFile(path("src"), path("copy")));
  FileInfo info;
  info.getSystem(path("copy"));
  EXPECT_EQ(info.modify_time.compare(t, 0), 0);
  EXPECT_EQ(info.attributes & FATTRIB_READ_ONLY, FATTRIB_READ_ONLY);

  // The target doesn't exist, so a copy that followed the link would have nothing to open.
  symlink("somewhere/else", (dir / "link").c_str());
  ASSERT_TRUE(CopyFile(path("link"), path("link2")));
  char target[64] = {};
  ASSERT_GT(readlink((dir / "link2").c_str(), target, sizeof(target) - 1), 0);
  EXPECT_STREQ(target, "somewhere/else");
}

TEST_F(FileSystem, CopyWithSuffixLeavesNoTemporary) {
  ov_test::WriteDisk(dir / "src", ov_test::Pattern(1000));
  ASSERT_TRUE(CopyFile(path("src"), path("dest"), COPY_OVERWRITE, nullptr, nullptr, u"@new"));
  EXPECT_EQ(ov_test::ReadDisk(dir / "dest"), ov_test::Pattern(1000));
  // The data goes to dest@new first and then takes the name dest, so nothing may remain under the
  // temporary name.
  EXPECT_FALSE(Exists(dir / "dest@new"));
}

// --- Safe save ---

TEST_F(FileSystem, SafeSaveReplacesOnlyWhenComplete) {
  ov_test::WriteDisk(dir / "save", {'o', 'l', 'd'});
  Bytes data = ov_test::Pattern(200000);
  File src(data.data(), int(data.size()));
  // The new content is written beside the old file as save@new and replaces it only when complete.
  ASSERT_TRUE(src.copyToFile(path("save"), nullptr, nullptr, u"@new"));
  EXPECT_EQ(ov_test::ReadDisk(dir / "save"), data);
  EXPECT_FALSE(Exists(dir / "save@new"));

  // A target that can't be written leaves the old file as it was.
  mkdir((dir / "save2@new").c_str(), 0755);
  ov_test::WriteDisk(dir / "save2", {'o', 'l', 'd'});
  // The copy starts at the File's current position, and the first save left it at the end.
  src.pos(0);
  EXPECT_FALSE(src.copyToFile(path("save2"), nullptr, nullptr, u"@new"));
  EXPECT_EQ(ov_test::ReadDisk(dir / "save2"), (Bytes{'o', 'l', 'd'}));
  EXPECT_FALSE(src.copyToFile(Str()));
}

TEST_F(FileSystem, SafeSaveOverAReadOnlyFileKeepsItReadOnly) {
  ov_test::WriteDisk(dir / "ro", {'o', 'l', 'd'});
  SetFileAttributes(path("ro"), FATTRIB_READ_ONLY);
  const uint8_t data[3] = {'n', 'e', 'w'};
  File src(data, 3);
  DateTime t = Date(2021, 1, 1, 0, 0, 0);
  // The old file can't be opened for writing, but it can be replaced by another. The new file
  // starts with its own attributes, so read-only has to be carried over, and the given time set as
  // well.
  ASSERT_TRUE(src.copyToFile(path("ro"), &t, nullptr, u"@new"));
  EXPECT_EQ(ov_test::ReadDisk(dir / "ro"), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(GetFileAttributes(path("ro")) & FATTRIB_READ_ONLY, FATTRIB_READ_ONLY);
  FileInfo info;
  info.getSystem(path("ro"));
  EXPECT_EQ(info.modify_time.compare(t, 0), 0);
}

TEST_F(FileSystem, SafeSaveReleasesTheLockOnEveryPath) {
  ReadWriteLock lock;
  const uint8_t data[2] = {1, 2};
  File src(data, 2);
  // A folder under the temporary name makes the third case below fail while saving.
  mkdir((dir / "blocked@new").c_str(), 0755);
  struct Case {
    const char* name;
    const char16_t* suffix;
    bool saved;
  };
  // One case for each way out: a direct save, a save through the temporary name, and a failed one.
  const Case cases[] = {{"a", u"", true}, {"b", u"@new", true}, {"blocked", u"@new", false}};
  for (const Case& c : cases) {
    src.pos(0);
    EXPECT_EQ(src.copyToFile(path(c.name), nullptr, nullptr, Str(c.suffix), &lock), c.saved) << c.name;
    bool taken = false;
    // A second thread takes the lock, since it can get in only if copyToFile has let go. Were the
    // lock still held, join would not return.
    std::thread other([&] {
      lock.enterWrite();
      taken = true;
      lock.leaveWrite();
    });
    other.join();
    // taken needs no protection, because it is read only after join.
    EXPECT_TRUE(taken) << c.name;
  }
}

}  // namespace
