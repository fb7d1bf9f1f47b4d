// Pak archives of every version made by the writer: loading from memory and
// from disk, lookups by path, the per-version record details, compressed
// entries and the older compression headers, and damaged or hostile tables.
#include <gtest/gtest.h>

#include "engine/file/compress.h"
#include "engine/file/file.h"
#include "engine/file/pak.h"
#include "tests/engine/file/pak_fixture.h"

namespace {

using namespace ov_test;
using OV::Pak;
using OV::PakFile;

// Five entries, three of them roots: a directory with two files, a plain file and a removed one.
// Other tests depend on this exact shape through their totals, their record numbers and the order
// of the data, so a change here has to be carried through to them.
std::vector<Entry> Sample() {
  return {DirEntry(u"Gui", {FileEntry(u"shadow.img", "SHADOW"), FileEntry(u"button.img", "BTN")}),
          FileEntry(u"readme.txt", "hello"), Removed(u"gone.txt")};
}

// A failed open comes back as text no sample entry contains, so the caller's EXPECT_EQ reports it
// like any wrong content.
std::string ReadEntry(const PakFile& e, const Pak& pak, OV::Cipher* cipher = nullptr) {
  OV::File f;
  if (!f.openPakEntryDecompressed(e, pak, cipher)) return "<failed>";
  return ReadRest(f);
}

// --- Loading and finding ---

TEST(PakLoad, EveryVersionLoadsAndFindsByPath) {
  for (int version = 0; version <= 6; version++) {
    SCOPED_TRACE(version);
    Bytes bytes = pak_tool::WritePak(Sample(), version);
    Pak pak;
    ASSERT_EQ(pak.loadMem(bytes.data(), int(bytes.size())), OV::PAK_LOAD_OK);
    // The removed entry still counts: three roots and the two files in Gui make five.
    EXPECT_EQ(pak.roots(), 3);
    EXPECT_EQ(pak.totalFiles(), 5);
    const PakFile* a = pak.find(u"Gui/shadow.img");
    ASSERT_NE(a, nullptr);
    // The pointers are compared, so each spelling must lead to the very same record, not just to
    // an equal one.
    EXPECT_EQ(pak.find(u"GUI\\SHADOW.IMG"), a);
    EXPECT_EQ(pak.find(u"gui/Shadow.img"), a);
    EXPECT_EQ(a->modify_time.year, 2024);
    EXPECT_EQ(a->modify_time.second, 9);
    EXPECT_TRUE(pak.find(u"Gui")->dir());
    EXPECT_EQ(ReadEntry(*a, pak), "SHADOW");
    EXPECT_EQ(ReadEntry(*pak.find(u"readme.txt"), pak), "hello");
    EXPECT_EQ(pak.find(u"Gui/missing"), nullptr);
    // A path that goes on below a plain file finds nothing, and an empty or null path gives null
    // instead of a root.
    EXPECT_EQ(pak.find(u"readme.txt/below"), nullptr);
    EXPECT_EQ(pak.find(u""), nullptr);
    EXPECT_EQ(pak.find(nullptr), nullptr);
    // Version 0 has no flags, so it cannot mark an entry removed.
    if (version >= 1) {
      EXPECT_EQ(pak.find(u"gone.txt"), nullptr);
      // Passing true as the second argument also returns removed entries, which a plain lookup
      // hides.
      ASSERT_NE(pak.find(u"gone.txt", true), nullptr);
      EXPECT_TRUE(pak.find(u"gone.txt", true)->removed());
    }
  }
}

TEST(PakLoad, PathComponentsShorterThan1024Units) {
  std::u16string longest(1023, u'n'), too_long(1024, u'n');
  Bytes bytes = pak_tool::WritePak({FileEntry(longest.c_str(), "L"), FileEntry(too_long.c_str(), "T")}, 6);
  Pak pak;
  ASSERT_EQ(pak.loadMem(bytes.data(), int(bytes.size())), OV::PAK_LOAD_OK);
  // Both names load without error; the limit applies to the lookup. A component of 1023 units is
  // found, one of 1024 is not.
  EXPECT_NE(pak.find(longest.c_str()), nullptr);
  EXPECT_EQ(pak.find(too_long.c_str()), nullptr);
}

TEST(PakLoad, MagicAndVersion) {
  Bytes bytes = pak_tool::WritePak(Sample(), 4, nullptr, {.magic1 = true});
  Pak pak;
  EXPECT_EQ(pak.loadMem(bytes.data(), int(bytes.size())), OV::PAK_LOAD_OK);
  for (uint8_t fourth : {2, 3}) {
    bytes[3] = fourth;
    EXPECT_EQ(pak.loadMem(bytes.data(), int(bytes.size())), OV::PAK_LOAD_NOT_PAK) << int(fourth);
    // The same Pak held a loaded archive before, so a failed load must also drop the old entries.
    EXPECT_EQ(pak.totalFiles(), 0);
  }
  // With 0 back as the fourth byte the magic is accepted again, so the version byte after it
  // decides. 7 is above the highest known version and gives unsupported, not "not a pak".
  bytes[3] = 0;
  bytes[4] = 7;
  EXPECT_EQ(pak.loadMem(bytes.data(), int(bytes.size())), OV::PAK_LOAD_UNSUPPORTED);
  // Two bytes cannot hold the four-byte magic.
  EXPECT_EQ(pak.loadMem(bytes.data(), 2), OV::PAK_LOAD_NOT_PAK);
}

// --- Per-version details ---

TEST(PakLoad, OldFlagBitsMapToCurrentOnes) {
  struct Case {
    uint8_t old_bits;
    uint8_t flags;
  };
  // 0x14 sets two old bits at once, 0x10 and 0x04, which must become the directory and link flags.
  // 0x01 and 0x08 have no current meaning and are dropped, and 0x02 becomes the removed flag.
  const Case cases[] = {{0x14, OV::PF_STD_DIR | OV::PF_STD_LINK}, {0x01, 0}, {0x08, 0}, {0x02, OV::PF_REMOVED}};
  for (int version = 1; version <= 3; version++) {
    pak_tool::Layout layout;
    Bytes good = pak_tool::WritePak({FileEntry(u"a", "x")}, version, &layout);
    for (const Case& c : cases) {
      Bytes bytes = good;
      // The flags are the first byte of a record in versions 1 to 3, so record 0 is changed
      // without an extra offset.
      bytes[size_t(layout.records)] = c.old_bits;
      Pak pak;
      ASSERT_EQ(pak.loadMem(bytes.data(), int(bytes.size())), OV::PAK_LOAD_OK);
      EXPECT_EQ(pak.file(0).flags, c.flags) << version << " " << int(c.old_bits);
    }
  }
}

TEST(PakLoad, Version0DirectoriesAreEntriesWithChildren) {
  Bytes bytes = pak_tool::WritePak(Sample(), 0);
  Pak pak;
  ASSERT_EQ(pak.loadMem(bytes.data(), int(bytes.size())), OV::PAK_LOAD_OK);
  // Version 0 stores no flags, so the directory flag is derived from the two children of Gui;
  // readme.txt has none and stays a plain file.
  EXPECT_EQ(pak.find(u"Gui")->flags, OV::PF_STD_DIR);
  EXPECT_EQ(pak.find(u"readme.txt")->flags, 0);
}

TEST(PakLoad, Versions5And6CountOffsetsFromTheMagic) {
  // No entry data at all: T is 0 and the tables follow it at once.
  pak_tool::Layout layout;
  Bytes empty_data = pak_tool::WritePak({FileEntry(u"a", ""), FileEntry(u"b", "")}, 5, &layout);
  // T starts at byte 5, after the four magic bytes and the version byte.
  EXPECT_EQ(empty_data[5], 0) << "T is 0";
  Pak pak;
  ASSERT_EQ(pak.loadMem(empty_data.data(), int(empty_data.size())), OV::PAK_LOAD_OK);
  EXPECT_EQ(pak.totalFiles(), 2);
  EXPECT_EQ(pak.dataBase(), 0);

  for (int version : {5, 6}) {
    Bytes bytes = pak_tool::WritePak(Sample(), version, &layout);
    ASSERT_EQ(pak.loadMem(bytes.data(), int(bytes.size())), OV::PAK_LOAD_OK);
    EXPECT_EQ(pak.dataBase(), 0);
    // Compare versions 2 and 3, where offsets count from the start of the data and not from the
    // magic.
    EXPECT_EQ(pak.find(u"readme.txt")->offset, layout.data) << "the first data byte, counted from the magic";
    EXPECT_EQ(ReadEntry(*pak.find(u"readme.txt"), pak), "hello");
  }
}

TEST(PakLoad, Version6ReadsTheDataHash) {
  for (int version : {5, 6}) {
    pak_tool::Layout layout;
    Bytes bytes = pak_tool::WritePak({FileEntry(u"a", "x")}, version, &layout);
    // Byte 34 of a version 6 record is the low byte of the data hash. Version 5 has no hash, so
    // the same change must leave data_hash at 0.
    bytes[size_t(layout.records + 34)] = 0xAB;
    Pak pak;
    ASSERT_EQ(pak.loadMem(bytes.data(), int(bytes.size())), OV::PAK_LOAD_OK);
    EXPECT_EQ(pak.file(0).data_hash, version == 6 ? 0xABu : 0u);
  }
}

// --- Compressed entries ---

TEST(PakLoad, CompressedEntriesOfEveryVersionAndCodec) {
  const Bytes data = Compressible(70000);
  for (int version = 2; version <= 6; version++) {
    for (uint8_t type : {OV::COMPRESS_ZLIB, OV::COMPRESS_LZMA, OV::COMPRESS_LZ4, OV::COMPRESS_ZSTD}) {
      SCOPED_TRACE(testing::Message() << "version " << version << " type " << int(type));
      pak_tool::Layout layout;
      Bytes bytes = pak_tool::WritePak({FileEntry(u"big", data, type), FileEntry(u"small", "plain")}, version, &layout);
      // Makes sure the writer really used the codec; with an entry stored plain, the checks below
      // would say nothing about decoding.
      ASSERT_EQ(layout.compression[0], type);
      Pak pak;
      ASSERT_EQ(pak.loadMem(bytes.data(), int(bytes.size())), OV::PAK_LOAD_OK);
      const PakFile& e = *pak.find(u"big");
      EXPECT_EQ(e.compression, type);
      // size is the decoded length and stored_size the bytes taken in the archive; the opened file
      // reports the decoded one.
      EXPECT_EQ(e.size, data.size());
      EXPECT_LT(e.stored_size, data.size());
      OV::File f;
      ASSERT_TRUE(f.openPakEntryDecompressed(e, pak));
      EXPECT_EQ(f.size(), int64_t(data.size()));
      EXPECT_TRUE(ReadRestBytes(f) == data);
      EXPECT_EQ(ReadEntry(*pak.find(u"small"), pak), "plain");
    }
  }
}

TEST(PakLoad, OldHeaderIsReadAndSkippedAtLoad) {
  // A length of 100 is below 128 and so fits in one var-uint byte, as the compressed size does.
  // That keeps the header at three bytes, which the checks below count on.
  const Bytes data = Compressible(100);
  for (int version : {2, 3}) {
    pak_tool::Layout layout;
    Bytes bytes = pak_tool::WritePak({FileEntry(u"a", data, OV::COMPRESS_ZLIB)}, version, &layout);
    ASSERT_EQ(layout.compression[0], OV::COMPRESS_ZLIB);
    Pak pak;
    ASSERT_EQ(pak.loadMem(bytes.data(), int(bytes.size())), OV::PAK_LOAD_OK);
    const PakFile& e = pak.file(0);
    // The header is var-uint 2 (type 1 + 1), var-uint 100 and a one-byte compressed size.
    EXPECT_EQ(e.offset, 3) << version;
    EXPECT_EQ(e.compression, OV::COMPRESS_ZLIB);
    EXPECT_EQ(e.size, 100u);
    // The third header byte is the compressed size. The loader moves the offset past the header,
    // so the stored size covers the packed data alone.
    EXPECT_EQ(e.stored_size, bytes[size_t(layout.data + 2)]);
    // Header and packed data together fill the archive from the start of the data to its end.
    EXPECT_EQ(int64_t(e.stored_size) + 3, int64_t(bytes.size()) - layout.data);

    // A header that cannot be read makes the archive unsupported.
    Bytes bad = bytes;
    // Keeps only the first header byte, so the type is there but both sizes are cut off.
    bad.resize(size_t(layout.data + 1));
    EXPECT_EQ(pak.loadMem(bad.data(), int(bad.size())), OV::PAK_LOAD_UNSUPPORTED);
  }
}

// The old header is read before the table rules run, so its offset is checked first.
TEST(PakLoad, OldHeaderAtAHostileOffsetIsRefused) {
  // Where the offset field starts in a record, indexed by version: 20 for version 2 and 17 for
  // version 3. The first two elements only fill the places of versions 0 and 1.
  const int offset_field[] = {0, 0, 20, 17};
  // Little-endian 64-bit values: 2^63 - 16, where adding more than 15 overflows a signed offset;
  // 0x41 in the top byte, which is above 2^62; and -1.
  const Bytes offsets[] = {{0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, {0, 0, 0, 0, 0, 0, 0, 0x41},
                           {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  for (int version : {2, 3}) {
    pak_tool::Layout layout;
    const Bytes good = pak_tool::WritePak({FileEntry(u"a", Compressible(100), OV::COMPRESS_ZLIB)}, version, &layout);
    for (const Bytes& offset : offsets) {
      Bytes bytes = good;
      std::copy(offset.begin(), offset.end(), bytes.begin() + long(layout.records + offset_field[version]));
      Pak pak;
      // Which error is returned is left open; the load has to fail and leave no entries.
      EXPECT_NE(pak.loadMem(bytes.data(), int(bytes.size())), OV::PAK_LOAD_OK) << version;
      EXPECT_EQ(pak.totalFiles(), 0) << version;
    }
  }
}

TEST(PakLoad, OldHeaderUnderPerFileCipherIsUnsupported) {
  PositionCipher cipher;
  const std::vector<Entry> roots = {FileEntry(u"a", Compressible(500), OV::COMPRESS_ZLIB)};
  // Version 3 ciphers each file on its own, and the loader does not read the old header under such
  // a cipher. Since the sizes stand in that header, the whole archive is refused.
  Bytes v3 = pak_tool::WritePak(roots, 3, nullptr, {.cipher = &cipher});
  Pak pak;
  EXPECT_EQ(pak.loadMem(v3.data(), int(v3.size()), &cipher), OV::PAK_LOAD_UNSUPPORTED);
  // Version 2 ciphers by archive position, so its headers stay readable.
  Bytes v2 = pak_tool::WritePak(roots, 2, nullptr, {.cipher = &cipher});
  ASSERT_EQ(pak.loadMem(v2.data(), int(v2.size()), &cipher), OV::PAK_LOAD_OK);
  EXPECT_FALSE(pak.perFileCipher());
  OV::File f;
  // No cipher is passed here: the Pak remembers the one given to loadMem.
  ASSERT_TRUE(f.openPakEntryDecompressed(pak.file(0), pak));
  EXPECT_TRUE(ReadRestBytes(f) == roots[0].data);
}

// --- Damaged and hostile tables ---

TEST(PakLoad, DamagedTablesAreRefused) {
  pak_tool::Layout layout;
  const Bytes good = pak_tool::WritePak(Sample(), 4, &layout);
  // Record order: gone.txt, Gui, readme.txt, button.img, shadow.img.
  auto field = [&](int record, int at) { return size_t(layout.records + record * layout.record_size + at); };
  struct Case {
    const char* what;
    size_t at;
    Bytes bytes;
    OV::PakLoadResult result;
  };
  // Each row breaks one rule. Button.img is record 3, so parent 4 is not lower than itself; Gui is
  // record 1, so first child 1 is itself; readme.txt claims record 3, which belongs to Gui. Field
  // 25 is the top byte of the offset, so 0x41 there exceeds 2^62. Byte 5 is the root count, and 6
  // is more than the five records. Data past the end is only incomplete, because the tables
  // themselves are sound.
  const Case cases[] = {
      {"compression 10", field(2, 1), {10}, OV::PAK_LOAD_CORRUPTED},
      {"compression 9 is a known number", field(2, 1), {9}, OV::PAK_LOAD_OK},
      {"parent not lower", field(3, 6), {4, 0, 0, 0}, OV::PAK_LOAD_CORRUPTED},
      {"root with a parent", field(1, 6), {0, 0, 0, 0}, OV::PAK_LOAD_CORRUPTED},
      {"parent below -1", field(3, 6), {0xFE, 0xFF, 0xFF, 0xFF}, OV::PAK_LOAD_CORRUPTED},
      {"name index past table", field(0, 2), {0xFF, 0xFF, 0, 0}, OV::PAK_LOAD_CORRUPTED},
      {"negative name index", field(0, 2), {0xFF, 0xFF, 0xFF, 0xFF}, OV::PAK_LOAD_CORRUPTED},
      {"children past the end", field(1, 14), {0x40, 0, 0, 0}, OV::PAK_LOAD_CORRUPTED},
      {"negative children", field(0, 14), {0xFF, 0xFF, 0xFF, 0xFF}, OV::PAK_LOAD_CORRUPTED},
      {"first child not after itself", field(1, 10), {1, 0, 0, 0}, OV::PAK_LOAD_CORRUPTED},
      {"children of another directory", field(2, 10), {3, 0, 0, 0, 1, 0, 0, 0}, OV::PAK_LOAD_CORRUPTED},
      {"offset past 2^62", field(2, 25), {0x41}, OV::PAK_LOAD_CORRUPTED},
      {"name table not ending in 0", size_t(layout.records - 2), {'x', 0}, OV::PAK_LOAD_CORRUPTED},
      {"data past the end", field(2, 30), {0xFF, 0xFF, 0, 0}, OV::PAK_LOAD_INCOMPLETE},
      {"name is ..", size_t(layout.names), {'.', 0, '.', 0, 0, 0}, OV::PAK_LOAD_CORRUPTED},
      {"name is .", size_t(layout.names), {'.', 0, 0, 0}, OV::PAK_LOAD_CORRUPTED},
      {"name with a separator", size_t(layout.names), {'a', 0, '/', 0, 'b', 0}, OV::PAK_LOAD_CORRUPTED},
      {"name with a backslash", size_t(layout.names), {'a', 0, '\\', 0, 'b', 0}, OV::PAK_LOAD_CORRUPTED},
      {"roots above the count", 5, {6}, OV::PAK_LOAD_CORRUPTED},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + long(c.at));
    Pak pak;
    EXPECT_EQ(pak.loadMem(bytes.data(), int(bytes.size())), c.result) << c.what;
    // A corrupted archive keeps no entries, while an incomplete one keeps its tables so that
    // entries lying inside the source can still be opened.
    if (c.result == OV::PAK_LOAD_CORRUPTED) {
      EXPECT_EQ(pak.totalFiles(), 0) << c.what;
    }
  }
}

// The counts are checked against the source size, which is 11, 17 and 13 bytes here. The first
// count is a var-uint of seven bits per byte: four times 0xFF gives 28 set bits and 0x07 three
// more, so 2^31 - 1. Reserving memory for it first would ask for about 4 GB of 16-bit units.
TEST(PakLoad, CountsBeyondTheSourceAreRefusedBeforeAllocating) {
  // Version 4, 1 root, then a name-table count of 2^31 - 1 units.
  const Bytes names = {'P', 'A', 'K', 0, 4, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x07};
  // Version 2: u32 roots 0, an empty name table, then 0x7FFFFFFF records.
  const Bytes records = {'P', 'A', 'K', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  // Version 5 with a table offset past the end.
  const Bytes table = {'P', 'A', 'K', 0, 5, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  for (const Bytes* b : {&names, &records, &table}) {
    Pak pak;
    EXPECT_EQ(pak.loadMem(b->data(), int(b->size())), OV::PAK_LOAD_CORRUPTED);
  }
}

TEST(PakLoad, TruncatedAtEveryLengthNeverReadsOutside) {
  for (int version = 0; version <= 6; version++) {
    Bytes bytes = pak_tool::WritePak(Sample(), version);
    // Starts at 0, so an empty source is covered, and stops one byte short of the full archive, so
    // no cut may load as OK.
    for (size_t n = 0; n < bytes.size(); n++) {
      // A block of its own, so a read past the cut is caught by the sanitizers.
      Bytes cut(bytes.begin(), bytes.begin() + long(n));
      Pak pak;
      OV::PakLoadResult r = pak.loadMem(cut.data(), int(cut.size()));
      EXPECT_NE(r, OV::PAK_LOAD_OK) << version << " " << n;
      // The other results leave no entries to open; only an incomplete archive has usable tables.
      if (r != OV::PAK_LOAD_INCOMPLETE) continue;
      // Entries past the cut are refused, never read past the block.
      int64_t data_end = 0;
      pak.loadMem(cut.data(), int(cut.size()), nullptr, &data_end);
      for (int i = 0; i < pak.totalFiles(); i++) {
        const PakFile& e = pak.file(i);
        OV::File f;
        // An entry may open only if it is not removed and its last stored byte lies before the
        // cut. With base 0, offset 100 and 6 stored bytes it needs n of at least 106.
        bool inside = !e.removed() && pak.dataBase() + e.offset + e.stored_size <= int64_t(n);
        EXPECT_EQ(f.openPakEntry(e, pak), inside) << version << " " << n << " " << i;
      }
    }
  }
}

TEST(PakLoad, OptionalOutputsDescribeTheSource) {
  for (int version : {4, 6}) {
    Bytes bytes = pak_tool::WritePak(Sample(), version);
    bytes.push_back(0);  // one byte beyond the archive
    Pak pak;
    int64_t data_end = 0, source_size = 0;
    OV::Memc<OV::PakRange> used;
    ASSERT_EQ(pak.loadMem(bytes.data(), int(bytes.size()), nullptr, &data_end, &source_size, &used), OV::PAK_LOAD_OK);
    EXPECT_EQ(source_size, int64_t(bytes.size()));
    // Ranges that touch are merged into one. Its end is exclusive and one less than the source
    // size, so the extra byte is not counted as used.
    EXPECT_EQ(used.elms(), 1) << "header, tables and data touch";
    EXPECT_EQ(used[0].start, 0);
    EXPECT_EQ(used[0].end, int64_t(bytes.size()) - 1);
    // In version 4 the data comes last, so its end is the archive's end. In version 6 the tables
    // follow the data, so the same equality is not expected.
    if (version == 4) {
      EXPECT_EQ(data_end, int64_t(bytes.size()) - 1);
    }
  }
}

// --- Opening archives by name ---

using PakOpen = PakFolderTest;

TEST_F(PakOpen, FromDiskAtAnOffsetWithACipher) {
  PositionCipher cipher;
  // The archive is ciphered on its own before being placed at byte 100, so cipher positions must
  // count from its magic and not from the start of the disk file.
  Bytes archive = pak_tool::WritePak(Sample(), 6, nullptr, {.cipher = &cipher});
  Bytes file(100 + archive.size(), 0xEE);
  std::copy(archive.begin(), archive.end(), file.begin() + 100);
  WriteDisk(dir / "inner.bin", file);

  Pak pak;
  ASSERT_EQ(pak.open(path("inner.bin"), &cipher, 100), OV::PAK_LOAD_OK);
  EXPECT_EQ(pak.sourceKind(), OV::FILE_OS_READ);
  // Offsets in version 6 count from the magic, which lies at byte 100 here, so reads add that
  // base.
  EXPECT_EQ(pak.dataBase(), 100);
  EXPECT_EQ(Narrow(pak.name()), dir / "inner.bin");
  EXPECT_EQ(ReadEntry(*pak.find(u"Gui/shadow.img"), pak), "SHADOW");
  // Byte 0 holds the 0xEE filler and not a magic. A file that exists but is no archive is told
  // apart from one that is missing.
  EXPECT_EQ(pak.open(path("inner.bin"), &cipher, 0), OV::PAK_LOAD_NOT_PAK);
  EXPECT_EQ(pak.open(path("missing.pak")), OV::PAK_LOAD_NOT_FOUND);
}

TEST_F(PakOpen, RelativeNamesResolveUnderTheDataPath) {
  writePak("rel.pak", Sample());
  // This test does not enter its folder, so the relative name can be found only through the data
  // path. TearDown resets it.
  OV::SetDataPath(Wide(dir.path()));
  Pak pak;
  ASSERT_EQ(pak.open(u"rel.pak"), OV::PAK_LOAD_OK);
  EXPECT_EQ(Narrow(pak.name()), dir / "rel.pak");
  EXPECT_EQ(ReadEntry(*pak.find(u"readme.txt"), pak), "hello");
}

TEST_F(PakOpen, AnArchiveInsideAnotherArchive) {
  const Bytes inner = pak_tool::WritePak(Sample(), 6);
  for (uint8_t compression : {uint8_t(0), uint8_t(OV::COMPRESS_ZSTD)}) {
    SCOPED_TRACE(int(compression));
    // The zz entry puts more data after the inner archive, so the outer file does not end where
    // the inner one does.
    writePak("outer.pak", {FileEntry(u"inner.pak", inner, compression), FileEntry(u"zz", "after")});
    // The name inner.pak exists only inside outer.pak, so opening it below has to go through the
    // global set.
    ASSERT_TRUE(OV::Paks.add(path("outer.pak")));
    Pak pak;
    ASSERT_EQ(pak.open(u"inner.pak"), OV::PAK_LOAD_OK);
    // Stored: read in place through the outer file. Compressed: decoded and owned.
    EXPECT_EQ(pak.sourceKind(), compression ? OV::FILE_MEM : OV::FILE_OS_READ);
    if (!compression) {
      // Reads go to the outer file directly, so that file is the one named as the source.
      EXPECT_EQ(Narrow(pak.name()), dir / "outer.pak");
    }
    EXPECT_EQ(ReadEntry(*pak.find(u"Gui/shadow.img"), pak), "SHADOW");
    EXPECT_EQ(ReadEntry(*pak.find(u"readme.txt"), pak), "hello");
    // The next pass writes outer.pak again, so the set must not keep the entries of this one.
    OV::Paks.del();
  }
}

TEST(PakLoad, AnArchiveInsideAMemoryArchiveStaysInItsEntry) {
  Bytes inner = pak_tool::WritePak(Sample(), 4);
  // Version 4 keeps its data at the end and shadow.img is last, so four of the six bytes of SHADOW
  // remain.
  inner.resize(inner.size() - 2);  // the last entry's data now runs past the inner archive
  const Bytes outer_bytes = pak_tool::WritePak({FileEntry(u"inner.pak", inner), FileEntry(u"zz", "after")}, 6);
  Pak outer;
  ASSERT_EQ(outer.loadMem(outer_bytes.data(), int(outer_bytes.size())), OV::PAK_LOAD_OK);
  OV::File f;
  ASSERT_TRUE(f.openPakEntry(*outer.find(u"inner.pak"), outer));
  // The inner archive is loaded through f, which is limited to the entry; this limit makes the
  // load incomplete although the outer block has more bytes.
  Pak pak;
  ASSERT_EQ(pak.load(f), OV::PAK_LOAD_INCOMPLETE);
  EXPECT_EQ(ReadEntry(*pak.find(u"Gui/button.img"), pak), "BTN");
  // The outer block goes on after the inner archive, but the cut entry is refused.
  OV::File g;
  EXPECT_FALSE(g.openPakEntry(*pak.find(u"Gui/shadow.img"), pak));
}

}  // namespace
