// Opening files by name: the global PakSet before the disk, then the data
// path; one File reading entry after entry of an archive on one descriptor;
// compressed entries in memory or as streams; the archive's and the caller's
// cipher layered over an entry.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/file/compress.h"
#include "engine/file/file.h"
#include "engine/file/pak.h"
#include "engine/file/pak_set.h"
#include "tests/engine/file/pak_fixture.h"

namespace {

using namespace ov_test;

// What a reader sees through a cipher starting at offset 0 of plain data.
Bytes Deciphered(const Bytes& plain, OV::Cipher& cipher) {
  Bytes out(plain.size());
  // The final 0 is the position of the first byte, so this is the expected text of a read that
  // starts at the entry's first byte, not at its place in the archive.
  cipher.decrypt(out.data(), plain.data(), int(plain.size()), 0);
  return out;
}

using PakOpenByName = PakFolderTest;

TEST_F(PakOpenByName, TheArchiveComesBeforeTheDisk) {
  WriteDisk(dir / "both.txt", Bytes{'d', 'i', 's', 'k'});
  WriteDisk(dir / "disk_only.txt", Bytes{'D'});
  OV::Paks.addRequired(writePak("a.pak", {FileEntry(u"both.txt", "pak")}));

  // Relative names are looked up in the set; the disk gets what it lacks.
  enterFolder();
  // One File serves every open below; each successful open replaces what the previous one left,
  // and a failed one leaves it empty.
  OV::File f;
  ASSERT_TRUE(f.openRead(u"both.txt"));
  EXPECT_EQ(ReadRest(f), "pak");
  EXPECT_EQ(f.pak(), &OV::Paks.source(0)->pak);
  ASSERT_TRUE(f.openRead(u"BOTH.TXT"));
  EXPECT_EQ(ReadRest(f), "pak");
  // path() gives the full name inside the test folder, which the set does not hold, so the disk's
  // copy is read although the archive has a both.txt.
  ASSERT_TRUE(f.openRead(path("both.txt")));
  EXPECT_EQ(ReadRest(f), "disk");
  ASSERT_TRUE(f.openRead(u"disk_only.txt"));
  EXPECT_EQ(ReadRest(f), "D");
  EXPECT_FALSE(f.openRead(u"nowhere.txt"));
  EXPECT_FALSE(f.is());

  // Starts as true so that the false below can only come from openReadEx writing it.
  bool processed = true;
  ASSERT_TRUE(f.openReadEx(u"disk_only.txt", nullptr, processed, true));
  EXPECT_FALSE(processed);
  ASSERT_TRUE(f.openReadEx(u"both.txt", nullptr, processed, true));
  EXPECT_FALSE(processed) << "a stored entry is read in place";
  EXPECT_EQ(ReadRest(f), "pak");
}

TEST_F(PakOpenByName, NamesTheSetLacksAreRetriedUnderTheDataPath) {
  WriteDisk(dir / "data.txt", Bytes{'d', 'a', 't', 'a'});
  OV::SetDataPath(Wide(dir.path()));
  OV::File f;
  // enterFolder() is not called in this test, so the relative name is reachable only through the
  // data path.
  ASSERT_TRUE(f.openRead(u"data.txt"));
  EXPECT_EQ(ReadRest(f), "data");
}

TEST_F(PakOpenByName, OpenPakSetFindsOnlyInThatSet) {
  OV::PakSet own;
  ASSERT_TRUE(own.add(writePak("own.pak", {FileEntry(u"x", "own")})));
  WriteDisk(dir / "x", Bytes{'d'});
  enterFolder();
  OV::File f;
  bool processed = true;
  ASSERT_TRUE(f.openPakSet(u"x", own, nullptr, &processed));
  EXPECT_FALSE(processed);
  EXPECT_EQ(ReadRest(f), "own");
  EXPECT_FALSE(f.openPakSet(u"y", own, nullptr, &processed));
  EXPECT_FALSE(f.is());
  // An x lies in the current folder and the global set was given no archive here, so a fallback to
  // the disk would open it and fail this line.
  EXPECT_FALSE(f.openPakSet(u"x", OV::Paks)) << "never falls back to the disk";
}

TEST_F(PakOpenByName, EntriesOfOneArchiveShareTheDescriptor) {
  // 200000 bytes is above 64 KiB (65536), so the buffer size checked below is the cap and not the
  // entry's size.
  Bytes big = Pattern(200000);
  OV::Str name = writePak("a.pak", {FileEntry(u"one", "first"), FileEntry(u"two", "second"), FileEntry(u"big", big)});
  OV::Paks.addRequired(name);
  OV::File f;
  ASSERT_TRUE(f.openRead(u"one"));
  EXPECT_EQ(ReadRest(f), "first");
  // With the archive gone from the disk only a File that keeps its descriptor
  // can still read it.
  ASSERT_EQ(unlink(Narrow(name).c_str()), 0);
  ASSERT_TRUE(f.openRead(u"two"));
  EXPECT_EQ(ReadRest(f), "second");
  ASSERT_TRUE(f.openRead(u"big"));
  EXPECT_EQ(f.bufferSize(), OV::File::OSBufferSize) << "the buffer grows to the entry, up to 64 KiB";
  EXPECT_TRUE(ReadRestBytes(f) == big);
  ASSERT_TRUE(f.openRead(u"one"));
  EXPECT_EQ(ReadRest(f), "first");
  // A File without that descriptor has to open the archive by name, and unlink has taken the name
  // away.
  OV::File fresh;
  EXPECT_FALSE(fresh.openRead(u"two"));
}

TEST_F(PakOpenByName, RemovedEntriesDoNotOpen) {
  OV::Pak pak;
  Bytes bytes = pak_tool::WritePak({Removed(u"gone")}, 6);
  ASSERT_EQ(pak.loadMem(bytes.data(), int(bytes.size())), OV::PAK_LOAD_OK);
  OV::File f;
  // The File holds memory before the call, so is() being false afterwards shows that the refused
  // open dropped it.
  f.openMem("x", 1);
  EXPECT_FALSE(f.openPakEntry(*pak.find(u"gone", true), pak));
  EXPECT_FALSE(f.is());
}

TEST_F(PakOpenByName, CompressedEntriesInMemoryOrAsStreams) {
  const Bytes small = Compressible(1000), large = Compressible(300000);
  OV::Paks.addRequired(writePak("c.pak", {FileEntry(u"lz4", large, OV::COMPRESS_LZ4),
                                          FileEntry(u"zstd", large, OV::COMPRESS_ZSTD),
                                          FileEntry(u"zlib", large, OV::COMPRESS_ZLIB),
                                          FileEntry(u"small", small, OV::COMPRESS_ZSTD)}));
  struct Case {
    const char16_t* name;
    bool allow_stream;
    uint8_t kind;
  };
  // A stream needs allow_stream plus a fitting codec and size: LZ4 and Zstandard stream at 300000
  // bytes, while zlib at that size and Zstandard at 1000 bytes are unpacked into memory. With
  // allow_stream false the two large entries go to memory as well.
  const Case cases[] = {
      {u"lz4", true, OV::FILE_STREAM}, {u"zstd", true, OV::FILE_STREAM}, {u"zlib", true, OV::FILE_MEM},
      {u"small", true, OV::FILE_MEM},  {u"lz4", false, OV::FILE_MEM},    {u"zstd", false, OV::FILE_MEM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << Narrow(OV::Str(c.name)) << " " << c.allow_stream);
    OV::File f;
    bool processed = false;
    ASSERT_TRUE(f.openReadEx(c.name, nullptr, processed, c.allow_stream));
    EXPECT_TRUE(processed);
    EXPECT_EQ(f.kind(), c.kind);
    const Bytes& expect = c.name == std::u16string(u"small") ? small : large;
    // size() is the unpacked length for memory and stream alike, 300000 for the large entries
    // whatever they take up in the archive.
    EXPECT_EQ(f.size(), int64_t(expect.size()));
    EXPECT_TRUE(ReadRestBytes(f) == expect);
    EXPECT_TRUE(f.ok);
  }
  OV::File f;
  ASSERT_TRUE(f.openRead(u"lz4"));
  EXPECT_EQ(f.kind(), OV::FILE_MEM) << "openRead never streams";
  EXPECT_EQ(f.size(), int64_t(large.size()));
}

// Archive cipher, caller's cipher, both and neither, over every way an entry
// reaches the reader: what comes out is always the plain entry deciphered by
// the caller's cipher from the entry's first byte.
TEST_F(PakOpenByName, CipherLayers) {
  PositionCipher archive_cipher(0x21), caller_cipher(0x77);
  const Bytes plain = Compressible(150000);
  const Bytes text = {'s', 'e', 'c', 'r', 'e', 't'};
  // The pad entry comes first so that the others do not start at the archive's first data byte; a
  // cipher counting from the wrong start would then give other bytes.
  const std::vector<Entry> roots = {FileEntry(u"pad", "padding before the entries"),
                                    FileEntry(u"stored", text), FileEntry(u"zstd", plain, OV::COMPRESS_ZSTD),
                                    FileEntry(u"lz4", plain, OV::COMPRESS_LZ4)};
  struct Case {
    const char* what;
    int version;
    bool ciphered_archive;
    bool memory_source;
    bool allow_stream;
  };
  const Case cases[] = {
      {"v6 disk", 6, true, false, false},          {"v6 disk, streams", 6, true, false, true},
      {"v6 memory", 6, true, true, false},         {"v6 memory, streams", 6, true, true, true},
      {"v2 by position, disk", 2, true, false, false}, {"v2 by position, memory", 2, true, true, true},
      {"v6 plain archive", 6, false, false, true},  {"v4 plain archive in memory", 4, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OV::Cipher* cipher = c.ciphered_archive ? &archive_cipher : nullptr;
    Bytes bytes = pak_tool::WritePak(roots, c.version, nullptr, {.cipher = cipher});
    WriteDisk(dir / "ciphered.pak", bytes);
    OV::Pak pak;
    if (c.memory_source) ASSERT_EQ(pak.loadMem(bytes.data(), int(bytes.size()), cipher), OV::PAK_LOAD_OK);
    else ASSERT_EQ(pak.open(path("ciphered.pak"), cipher), OV::PAK_LOAD_OK);

    for (const char16_t* name : {u"stored", u"zstd", u"lz4"}) {
      SCOPED_TRACE(Narrow(OV::Str(name)));
      const Bytes& data = name == std::u16string(u"stored") ? text : plain;
      OV::File f;
      bool processed = false;
      ASSERT_TRUE(f.openPakEntryDecompressed(*pak.find(name), pak, nullptr, &processed, c.allow_stream));
      EXPECT_TRUE(ReadRestBytes(f) == data) << "the archive's cipher alone";
      ASSERT_TRUE(f.openPakEntryDecompressed(*pak.find(name), pak, &caller_cipher, &processed, c.allow_stream));
      bool compressed = name != std::u16string(u"stored");
      // processed tells whether the archive's own packing or cipher had to be undone. A stored
      // entry in "v6 plain archive" gives false || false, so false even though a caller's cipher
      // is passed; the same entry in "v6 disk" gives false || true.
      EXPECT_EQ(processed, compressed || c.ciphered_archive);
      EXPECT_TRUE(ReadRestBytes(f) == Deciphered(data, caller_cipher)) << "both layers";
      // Seeking keeps the caller's cipher by entry position.
      if (f.pos(3)) {
        uint8_t b = 0;
        f.get(b);
        // For the stored entry this is index 3 of "secret", the 'r', deciphered at position 3; a
        // cipher restarted at the seek would treat it as position 0.
        EXPECT_EQ(b, Deciphered(data, caller_cipher)[3]);
      }
    }
  }
}

TEST_F(PakOpenByName, AnEncipheredSetEntryOpensByName) {
  PositionCipher archive_cipher(0x33), caller_cipher(0x44);
  const Bytes data = Compressible(5000);
  // a is stored and z is compressed, so the set's cipher is met both with and without unpacking.
  // The cipher given to addRequired must match the one the archive was written with.
  OV::Paks.addRequired(writePak("e.pak", {FileEntry(u"a", data), FileEntry(u"z", data, OV::COMPRESS_LZMA)}, 6,
                                {.cipher = &archive_cipher}),
                       &archive_cipher);
  for (const char16_t* name : {u"a", u"z"}) {
    OV::File f;
    ASSERT_TRUE(f.openRead(name));
    EXPECT_TRUE(ReadRestBytes(f) == data);
    ASSERT_TRUE(f.openRead(name, &caller_cipher));
    EXPECT_TRUE(ReadRestBytes(f) == Deciphered(data, caller_cipher));
  }
}

}  // namespace
