// The file-system calls that see the archives: FileInfo::get and FileExists
// look in the global PakSet first, and CopyFile copies an archive entry out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/file/compress.h"
#include "engine/file/file_system.h"
#include "tests/engine/file/pak_fixture.h"

namespace {

using namespace ov_test;

// The working folder holds fs.pak itself, and the same archive is in the global set, so a relative
// name can be found in either place. PakFolderTest's TearDown empties the set and restores the
// folder.
class PakFileSystem : public PakFolderTest {
 protected:
  void SetUp() override {
    enterFolder();
    const Bytes big = Compressible(5000);
    // The tree has a compressed file in a directory, a plain file of 3 bytes and a link, whose
    // data is the path it points to.
    OV::Paks.addRequired(writePak(
        "fs.pak", {DirEntry(u"Gui", {FileEntry(u"shadow.img", big, OV::COMPRESS_ZSTD)}), FileEntry(u"plain.txt", "pak"),
                   FileEntry(u"link", "Gui/shadow.img", 0, OV::PF_STD_LINK)}));
  }
};

TEST_F(PakFileSystem, FileInfoOfArchiveEntries) {
  struct Case {
    const char16_t* name;
    uint8_t type;
    int64_t size;
  };
  // Case is ignored in lookups. The link is reported as itself and not followed: its size 14 is
  // the length of "Gui/shadow.img", not the 5000 bytes of the target.
  const Case cases[] = {
      {u"Gui", OV::FSTD_DIR, 0},
      {u"gui/SHADOW.IMG", OV::FSTD_FILE, 5000},
      {u"plain.txt", OV::FSTD_FILE, 3},
      {u"link", OV::FSTD_LINK, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(OV::Str(c.name)));
    OV::FileInfo info;
    ASSERT_TRUE(info.get(c.name));
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(info.size, c.size) << "the decoded size";
    EXPECT_EQ(info.attributes, 0);
    EXPECT_EQ(info.modify_time.compare(SampleTime(), 0), 0);
  }
  OV::FileInfo info;
  EXPECT_FALSE(info.getSystem(u"plain.txt")) << "the OS alone does not see the archive";
}

TEST_F(PakFileSystem, ArchiveEntriesComeBeforeTheDisk) {
  // The disk file has 10 bytes and the entry 3, so the size shows which of them answered.
  WriteDisk(dir / "plain.txt", Bytes(10, 'd'));
  OV::FileInfo info;
  ASSERT_TRUE(info.get(u"plain.txt"));
  EXPECT_EQ(info.size, 3);
  ASSERT_TRUE(info.get(u"fs.pak")) << "names the set lacks come from the disk";
  EXPECT_GT(info.size, 0);
}

TEST_F(PakFileSystem, FileExistsForRelativeArchiveNames) {
  EXPECT_TRUE(OV::FileExists(u"plain.txt"));
  // Archive lookups take backslashes and any case, whatever the disk's own rules are.
  EXPECT_TRUE(OV::FileExists(u"GUI\\shadow.img"));
  EXPECT_TRUE(OV::FileExists(u"Gui"));
  EXPECT_FALSE(OV::FileExists(u"missing.txt"));
  EXPECT_FALSE(OV::FileExists(u"/plain.txt")) << "an absolute name is only the disk's";
  EXPECT_TRUE(OV::FileExists(u"fs.pak"));
}

TEST_F(PakFileSystem, CopyFileCopiesAnEntryOut) {
  // The source is a relative name found in the set; the target is a full name on the disk.
  ASSERT_TRUE(OV::CopyFile(u"Gui/shadow.img", path("out.img")));
  EXPECT_TRUE(ReadDisk(dir / "out.img") == Compressible(5000)) << "decoded";
  OV::FileInfo info;
  ASSERT_TRUE(info.getSystem(path("out.img")));
  // The copy takes over the entry's time, which the COPY_WHEN_DIFFERENT check below relies on.
  EXPECT_EQ(info.modify_time.compare(SampleTime(), 0), 0);
  EXPECT_FALSE(info.attributes & OV::FATTRIB_READ_ONLY);

  // Same size and time: nothing to do.
  WriteDisk(dir / "out.img", Bytes(5000, 'x'));
  // Set after the write, which stamps the current time. The x bytes then show whether the copy
  // touched the file.
  OV::SetFileTime(path("out.img"), SampleTime());
  // A skipped copy still counts as success here, whereas COPY_NEVER_OVERWRITE fails when the
  // target exists.
  ASSERT_TRUE(OV::CopyFile(u"Gui/shadow.img", path("out.img"), OV::COPY_WHEN_DIFFERENT));
  EXPECT_TRUE(ReadDisk(dir / "out.img") == Bytes(5000, 'x'));
  EXPECT_FALSE(OV::CopyFile(u"plain.txt", path("out.img"), OV::COPY_NEVER_OVERWRITE));

  // With a safe save and a cipher on the copy.
  PositionCipher cipher;
  // The last argument is the suffix of the temporary file used by the safe save; safe.txt@new must
  // be gone afterwards.
  ASSERT_TRUE(OV::CopyFile(u"plain.txt", path("safe.txt"), OV::COPY_OVERWRITE, nullptr, &cipher, u"@new"));
  Bytes stored = ReadDisk(dir / "safe.txt");
  ASSERT_EQ(stored.size(), 3u);
  Bytes plain(3);
  // Decrypting from position 0 gives the text back, so the copy is ciphered from its own start and
  // not from the entry's place in the archive.
  cipher.decrypt(plain.data(), stored.data(), 3, 0);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "pak");
  EXPECT_FALSE(OV::SystemPathExists(path("safe.txt@new")));
}

TEST_F(PakFileSystem, CopyFileMakesALinkFromALinkEntry) {
  ASSERT_TRUE(OV::CopyFile(u"link", path("copied_link")));
  OV::FileInfo info;
  ASSERT_TRUE(info.getSystem(path("copied_link")));
  EXPECT_EQ(info.type, OV::FSTD_LINK);
  char target[64] = {};
  // readlink does not write a terminator. The zeroed buffer and the byte held back for it make
  // target a valid string for the comparison below.
  ASSERT_EQ(readlink((dir / "copied_link").c_str(), target, sizeof(target) - 1), 14);
  EXPECT_STREQ(target, "Gui/shadow.img");
}

}  // namespace
