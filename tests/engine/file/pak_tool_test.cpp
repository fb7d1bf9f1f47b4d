// The ovpak program: a folder of files, folders and links becomes an archive
// of the chosen version that the engine reads back by name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/file/compress.h"
#include "tests/engine/file/pak_fixture.h"

namespace {

using namespace ov_test;
using PakTool = PakFolderTest;

int RunTool(const std::string& arguments) {
  int status = system((std::string(OVPAK_PROGRAM) + " " + arguments + " 2>/dev/null").c_str());
  // The status is that of the shell, which passes on the program's exit code; -1 stands for a
  // shell that did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PakTool, FoldersBecomeArchivesOfEveryVersion) {
  const Bytes big = Compressible(90000);
  ASSERT_EQ(mkdir((dir / "in").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "in/Sub").c_str(), 0777), 0);
  WriteDisk(dir / "in/a.txt", Bytes{'h', 'i'});
  WriteDisk(dir / "in/Sub/big.bin", big);
  ASSERT_EQ(symlink("a.txt", (dir / "in/ln").c_str()), 0);

  for (int version = 0; version <= 6; version++) {
    // Type 0 asks for no compression. Seven versions with three types make 21 archives of the same
    // folder.
    for (int type : {0, int(OV::COMPRESS_ZLIB), int(OV::COMPRESS_ZSTD)}) {
      SCOPED_TRACE(testing::Message() << "version " << version << " type " << type);
      std::string out = dir / ("out" + std::to_string(version) + "_" + std::to_string(type) + ".pak");
      ASSERT_EQ(RunTool("-v " + std::to_string(version) + " -c " + std::to_string(type) + " " + dir / "in" + " " + out),
                0);
      // Without this the set would also hold the archives of earlier rounds, which have the same
      // names.
      OV::Paks.del();
      ASSERT_TRUE(OV::Paks.add(Wide(out)));
      OV::File f;
      ASSERT_TRUE(f.openRead(u"A.TXT"));
      EXPECT_EQ(ReadRest(f), "hi");
      ASSERT_TRUE(f.openRead(u"sub\\big.bin"));
      EXPECT_TRUE(ReadRestBytes(f) == big);
      const OV::PaksFile* link = OV::Paks.find(u"ln");
      ASSERT_NE(link, nullptr);
      EXPECT_EQ(link->file->link(), version > 0) << "version 0 has no flags";
      EXPECT_TRUE(OV::Paks.find(u"Sub")->file->dir());
      // Below version 2 the -c choice is accepted but the entry stays stored: version 1 with zlib
      // records 0, version 2 with zlib records the zlib type.
      bool compressed = type && version >= 2;
      EXPECT_EQ(OV::Paks.find(u"Sub/big.bin")->file->compression, compressed ? type : 0);
    }
  }
}

TEST_F(PakTool, BadArgumentsFail) {
  EXPECT_EQ(RunTool(""), 2);
  // Versions end at 6. Arguments that make no sense give 2, while a folder that does not exist
  // gives 1.
  EXPECT_EQ(RunTool("-v 7 " + dir.path() + " " + dir / "x.pak"), 2);
  EXPECT_EQ(RunTool(dir / "missing" + " " + dir / "x.pak"), 1);
}

}  // namespace
