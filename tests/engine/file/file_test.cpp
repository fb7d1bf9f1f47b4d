// File over memory, block memory and OS files: the sticky flag, seeking,
// windows, ciphers, buffering across kinds, locking and links.
#include "engine/file/file.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "engine/file/file_system.h"
#include "engine/file/sha256.h"
#include "tests/engine/file/file_bytes.h"
#include "tests/engine/file/str_from.h"
#include "tests/engine/file/temp_folder.h"

namespace {

using namespace OV;
using ov_test::Bytes;

using ov_test::S;

// --- Memory ---

TEST(FileMem, OpenMemOfZeroBytesIsOpenAndNegativeStaysClosed) {
  File f;
  uint8_t byte = 1;
  // The length alone decides the outcome. Zero bytes make an open, empty file, while -1 is refused
  // and also drops the block opened before it, so the kind goes from FILE_MEM to FILE_NONE.
  EXPECT_TRUE(f.openMem(&byte, 0));
  EXPECT_EQ(f.kind(), FILE_MEM);
  EXPECT_EQ(f.size(), 0);
  EXPECT_FALSE(f.openMem(&byte, -1));
  EXPECT_EQ(f.kind(), FILE_NONE);
}

TEST(FileMem, ShortGetZeroFillsAndOkStaysCleared) {
  const uint8_t data[3] = {1, 2, 3};
  File f(data, 3);
  // The nines make the fill visible: three bytes come from the data and the last two must be
  // overwritten with zeros, although the call reports failure.
  uint8_t out[5] = {9, 9, 9, 9, 9};
  EXPECT_FALSE(f.get(out, 5));
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{1, 2, 3, 0, 0}));
  EXPECT_FALSE(f.ok);
  // Neither the seek nor the successful read after it brings ok back, so a caller can do many
  // reads and check ok once at the end.
  f.pos(0);
  EXPECT_TRUE(f.get(out, 1));
  EXPECT_FALSE(f.ok) << "ok is sticky until the next open";
  f.openMem(data, 3);
  EXPECT_TRUE(f.ok);
}

TEST(FileMem, GetNoZeroLeavesTheRestUntouched) {
  const uint8_t data[2] = {1, 2};
  File f(data, 2);
  // Same short read as get, but the two bytes past the data must still be 9, so the caller has to
  // know that the tail of its buffer was not filled.
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_FALSE(f.getNoZero(out, 4));
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{1, 2, 9, 9}));
  EXPECT_FALSE(f.ok);
}

TEST(FileMem, SeekPastEndThenReadGivesNothing) {
  const uint8_t data[4] = {1, 2, 3, 4};
  File f(data, 4);
  // Seeking beyond the end is allowed, and it is the next read that comes back empty. Only a
  // negative position is refused.
  EXPECT_TRUE(f.pos(10));
  uint8_t b;
  EXPECT_EQ(f.getSome(&b, 1), 0);
  EXPECT_FALSE(f.pos(-1));
}

TEST(FileMem, FixedBlockNeverGrowsByWriting) {
  File f;
  ASSERT_TRUE(f.openWriteMemFixed(4));
  const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  // Six bytes are offered to a block of four. putSome stores what fits and returns 4, while put
  // demands the whole amount, so even one more byte makes it fail and leaves ok false.
  EXPECT_EQ(f.putSome(data, 6), 4);
  EXPECT_EQ(f.size(), 4);
  EXPECT_FALSE(f.put(data, 1));
  EXPECT_FALSE(f.ok);
  // Reopening the same size reuses the block and keeps its contents.
  ASSERT_TRUE(f.openWriteMemFixed(4));
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(ov_test::AllBytes(f), (Bytes{1, 2, 3, 4}));
}

TEST(FileMem, BorrowedBlockIsReadOnly) {
  uint8_t data[2] = {1, 2};
  File f(data, 2);
  // A block passed to the constructor still belongs to the caller, so the write stores nothing and
  // the byte at position 0 keeps its value.
  EXPECT_EQ(f.putSome("x", 1), 0);
  EXPECT_EQ(data[0], 1);
  EXPECT_FALSE(f.size(3)) << "a borrowed block can't be viewed longer than it is";
  // Shrinking only narrows the view of the borrowed bytes, which needs no memory, so it is allowed
  // where growing is not.
  EXPECT_TRUE(f.size(1));
}

// --- Block memory ---

TEST(FileBlocks, WritesAcrossBlocksAndPastTheEnd) {
  File f;
  ASSERT_TRUE(f.openWriteMemBlocks(5));  // rounded up to 8-byte blocks
  Bytes data = ov_test::Pattern(37);
  // With 8-byte blocks, 37 bytes fill four blocks and put five bytes in a fifth, so a single put
  // has to cross several block borders.
  ASSERT_TRUE(f.put(data.data(), int(data.size())));
  EXPECT_EQ(ov_test::AllBytes(f), data);

  // Position 50 lies past the 37 bytes written. Reading there gives nothing, but writing two bytes
  // extends the file to 52. What the gap from 37 to 49 holds is not checked.
  EXPECT_TRUE(f.pos(50));
  uint8_t b;
  EXPECT_EQ(f.getSome(&b, 1), 0);
  ASSERT_TRUE(f.put("xy", 2));
  EXPECT_EQ(f.size(), 52);
  Bytes all = ov_test::AllBytes(f);
  EXPECT_EQ(all[50], 'x');
  EXPECT_EQ(all[51], 'y');

  // reset empties the file and rewinds it but leaves it open as block memory, ready for new
  // writes.
  f.reset();
  EXPECT_EQ(f.size(), 0);
  EXPECT_EQ(f.pos(), 0);
  EXPECT_EQ(f.kind(), FILE_MEM_BLOCKS);
}

TEST(FileBlocks, ReadAllCopiesTheRest) {
  File f;
  f.openWriteMemBlocks(16);
  Bytes data = ov_test::Pattern(100);
  f.put(data.data(), 100);
  // readAll starts at the current position, so 90 of the 100 bytes are expected and the first ten
  // are skipped.
  f.pos(10);
  Mems<uint8_t> out;
  ASSERT_TRUE(f.readAll(out));
  ASSERT_EQ(out.elms(), 90);
  EXPECT_EQ(Bytes(out.data(), out.data() + 90), Bytes(data.begin() + 10, data.end()));
}

// An owned memory block read from its start changes hands instead of being
// copied; anything else is copied.
TEST(FileMemory, ReadAllHandsOverAnOwnedBlock) {
  Bytes data = ov_test::Pattern(100);
  File f;
  ASSERT_TRUE(f.openWriteMemFixed(100));
  f.put(data.data(), 100);
  // The put left the position at 100. Without this rewind the block would not be read from its
  // start and could not change hands.
  f.pos(0);
  const uint8_t* block = f.memData();
  Mems<uint8_t> out;
  // Giving the array seven elements of its own makes the exchange visible from both sides: the
  // array ends up with the file's block, and the file with these seven bytes.
  out.setNum(7);
  const uint8_t* old = out.data();
  ASSERT_TRUE(f.readAll(out));
  EXPECT_EQ(out.data(), block);
  ASSERT_EQ(out.elms(), 100);
  EXPECT_EQ(Bytes(out.data(), out.data() + 100), data);
  // The File now owns the array's old block.
  EXPECT_EQ(f.memData(), old);
  EXPECT_EQ(f.size(), 7);
  EXPECT_EQ(f.pos(), 0);
  EXPECT_TRUE(f.ok);

  // Not from the start, or not owned: a copy.
  struct Case {
    const char* what;
    bool owned;
    int64_t from;
  };
  const Case cases[] = {{"owned, from 10", true, 10}, {"borrowed", false, 0}};
  for (const Case& c : cases) {
    File g;
    if (c.owned) {
      ASSERT_TRUE(g.openWriteMemFixed(100));
      g.put(data.data(), 100);
    } else {
      g.openMem(data.data(), 100);
    }
    g.pos(c.from);
    Mems<uint8_t> copy;
    ASSERT_TRUE(g.readAll(copy)) << c.what;
    // Different addresses prove that a copy was made, so the file still has its own block and the
    // array can be changed without touching it.
    EXPECT_NE(copy.data(), g.memData()) << c.what;
    EXPECT_EQ(Bytes(copy.data(), copy.data() + copy.elms()), Bytes(data.begin() + c.from, data.end())) << c.what;
  }
}

// --- Windows and ciphers ---

TEST(FileWindow, LimitShowsAPartWithUnchangedCiphering) {
  ov_test::TempFolder dir;
  Bytes plain = ov_test::Pattern(300);
  ov_test::PositionCipher cipher;
  {
    // The inner scope ends the writer's life before the same file is opened for reading, since
    // nothing here flushes or closes it by hand.
    File w;
    ASSERT_TRUE(w.openWrite(S(dir / "c.bin"), &cipher));
    ASSERT_TRUE(w.put(plain.data(), 300));
  }
  File f;
  ASSERT_TRUE(f.openReadOS(S(dir / "c.bin"), &cipher));
  ASSERT_TRUE(f.pos(100));
  int64_t saved_size, saved_pos;
  // The window starts at the current position, so its 0 is byte 100 of the file. The bytes read
  // through it must equal plain bytes 100 to 109, so deciphering can't restart at the window's own
  // zero.
  f.limit(saved_size, saved_pos, 10);
  EXPECT_EQ(f.pos(), 0);
  EXPECT_EQ(f.size(), 10);
  uint8_t out[12] = {};
  // Twelve bytes are asked for and the file has more, but the window ends the read after ten.
  EXPECT_EQ(f.getSome(out, 12), 10);
  EXPECT_EQ(Bytes(out, out + 10), Bytes(plain.begin() + 100, plain.begin() + 110));
  EXPECT_FALSE(f.size(5)) << "a window's size can't change";
  // Leaving the window keeps the progress made inside it: start 100 plus the ten bytes read gives
  // position 110. saved_pos is 0 rather than 100, so it must not be taken for the position where
  // limit was called.
  f.unlimit(saved_size, saved_pos);
  EXPECT_EQ(saved_pos, 0);
  EXPECT_EQ(f.pos(), 110);
  EXPECT_EQ(f.size(), 300);
}

TEST(FileWindow, NestedWindowsOnBlockMemory) {
  File f;
  f.openWriteMemBlocks(64);
  Bytes data = ov_test::Pattern(50);
  f.put(data.data(), 50);
  f.pos(10);
  // Each limit needs its own pair of saved values, and the windows must be undone in reverse
  // order. The outer one starts at byte 10 and the inner one at 10 + 5 = 15, so four bytes give 15
  // to 18. Undoing the inner gives 5 + 4 = 9, and undoing the outer gives 10 + 9 = 19.
  int64_t s1, p1, s2, p2;
  f.limit(s1, p1, 30);
  f.pos(5);
  f.limit(s2, p2, 4);
  uint8_t out[4];
  ASSERT_TRUE(f.get(out, 4));
  EXPECT_EQ(Bytes(out, out + 4), Bytes(data.begin() + 15, data.begin() + 19));
  f.unlimit(s2, p2);
  EXPECT_EQ(f.pos(), 9);
  f.unlimit(s1, p1);
  EXPECT_EQ(f.pos(), 19);
}

TEST(FileCipher, ChangeWithReadAheadMatchesOpeningWithTheNewCipher) {
  ov_test::TempFolder dir;
  Bytes raw = ov_test::Pattern(1000);
  ov_test::WriteDisk(dir / "r.bin", raw);
  ov_test::PositionCipher a(0x11), b(0x77);

  // This file never sees cipher a. It supplies the reference bytes from position 40, where f will
  // also stand after its first read.
  File expected;
  ASSERT_TRUE(expected.openReadOS(S(dir / "r.bin"), &b));
  expected.pos(40);
  expected.cipherOffset(3);
  uint8_t want[500];
  ASSERT_TRUE(expected.get(want, 500));

  File f;
  ASSERT_TRUE(f.openReadOS(S(dir / "r.bin"), &a));
  uint8_t first[40];
  ASSERT_TRUE(f.get(first, 40));  // fills the read-ahead buffer with the whole file
  // The bytes from 40 onward were read ahead while cipher a was in force, yet they must come out
  // as b deciphers them. Serving them from the buffer as if nothing had changed would break the
  // comparison.
  f.cipher(&b);
  f.cipherOffset(3);
  uint8_t got[500];
  ASSERT_TRUE(f.get(got, 500));
  EXPECT_EQ(Bytes(got, got + 500), Bytes(want, want + 500));
}

// --- OS files ---

class FileOS : public ::testing::Test {
 protected:
  // The test framework builds a new fixture object for each test, so each has its own folder and
  // file names can be reused between tests.
  ov_test::TempFolder dir;
  Str path(const std::string& name) { return S(dir / name); }
};

// Reads and writes in mixed sizes (some below half the buffer, some above a
// whole one) must give back exactly what went in, with and without a cipher.
TEST_F(FileOS, MixedSizeWritesReadBackExactly) {
  // One round of the nine sizes adds up to 499392 bytes, so 600000 bytes need a second round,
  // whose fifth write is cut from 32768 to the remaining 30597.
  const int sizes[] = {1, 7, 70000, 3, 32768, 65536, 200000, 5, 131072};
  Bytes data = ov_test::Pattern(600000);
  ov_test::PositionCipher cipher;
  // The casts give both list entries the same type, without which the loop's list would not
  // compile.
  for (Cipher* c : {static_cast<Cipher*>(nullptr), static_cast<Cipher*>(&cipher)}) {
    File w;
    ASSERT_TRUE(w.openWrite(path("mix.bin"), c));
    size_t at = 0;
    for (int i = 0; at < data.size(); i++) {
      int n = int(std::min(data.size() - at, size_t(sizes[i % 9])));
      ASSERT_TRUE(w.put(data.data() + at, n));
      at += size_t(n);
    }
    // Flushing before the close gives a result to check, as nothing is learned here from close
    // itself.
    ASSERT_TRUE(w.flush());
    w.close();
    // With a cipher the disk holds enciphered bytes, so there only the round trip can be compared
    // with the data.
    if (!c) {
      EXPECT_EQ(ov_test::ReadDisk(dir / "mix.bin"), data);
    }

    File r;
    ASSERT_TRUE(r.openReadOS(path("mix.bin"), c));
    EXPECT_EQ(r.size(), int64_t(data.size()));
    Bytes back(data.size());
    at = 0;
    // Reading starts at the fourth size, so the read borders differ from the write borders and
    // errors in one can't hide those in the other.
    for (int i = 3; at < back.size(); i++) {
      int n = int(std::min(back.size() - at, size_t(sizes[i % 9])));
      ASSERT_TRUE(r.get(back.data() + at, n));
      at += size_t(n);
    }
    EXPECT_EQ(back, data) << (c ? "with cipher" : "plain");
  }
}

TEST_F(FileOS, SmallFileGetsASmallBuffer) {
  ov_test::WriteDisk(dir / "s.txt", {1, 2, 3});
  File f;
  ASSERT_TRUE(f.openReadOS(path("s.txt")));
  // The file's three bytes limit the buffer here, whereas the larger file below gets exactly the
  // 1000 bytes it asks for.
  EXPECT_EQ(f.bufferSize(), 3);
  File g;
  ov_test::WriteDisk(dir / "l.bin", ov_test::Pattern(100000));
  ASSERT_TRUE(g.openReadOS(path("l.bin"), nullptr, 1000));
  EXPECT_EQ(g.bufferSize(), 1000);
}

TEST_F(FileOS, SeekBackAfterWriteReadsTheWrittenBytes) {
  File f;
  ASSERT_TRUE(f.openWrite(path("rw.bin")));
  ASSERT_TRUE(f.put("hello world", 11));
  // The text has not been flushed by hand, so the seek and the read after it must account for
  // bytes still waiting to be written. Byte 6 is the "w".
  ASSERT_TRUE(f.pos(6));
  char out[5];
  ASSERT_TRUE(f.get(out, 5));
  EXPECT_EQ(std::string(out, 5), "world");
  // And writing again after reading lands at the logical position.
  ASSERT_TRUE(f.pos(0));
  ASSERT_TRUE(f.put("J", 1));
  f.close();
  Bytes disk = ov_test::ReadDisk(dir / "rw.bin");
  EXPECT_EQ(std::string(disk.begin(), disk.end()), "Jello world");
}

TEST_F(FileOS, SeekWithinReadAheadAndBeyond) {
  Bytes data = ov_test::Pattern(200000);
  ov_test::WriteDisk(dir / "big.bin", data);
  File f;
  ASSERT_TRUE(f.openReadOS(path("big.bin")));
  uint8_t b;
  // The order matters: short steps back, a far jump to 150000, one byte back from there, the last
  // byte of the file, and then the start again.
  const int64_t targets[] = {100, 50, 65000, 10, 150000, 149999, 199999, 0};
  for (int64_t t : targets) {
    ASSERT_TRUE(f.pos(t));
    ASSERT_TRUE(f.get(&b, 1));
    EXPECT_EQ(b, data[size_t(t)]) << t;
  }
}

TEST_F(FileOS, SizeTruncatesAndExtends) {
  File f;
  ASSERT_TRUE(f.openWrite(path("t.bin")));
  f.put("abcdef", 6);
  // The position is 6 at this point, beyond the new end. Extending to 5 afterwards must give
  // zeros, not the "d" and "e" that were cut off, even if those were still buffered.
  ASSERT_TRUE(f.size(3));
  EXPECT_EQ(f.size(), 3);
  ASSERT_TRUE(f.size(5));
  f.close();
  EXPECT_EQ(ov_test::ReadDisk(dir / "t.bin"), (Bytes{'a', 'b', 'c', 0, 0}));
}

TEST_F(FileOS, AppendStartsAtTheEnd) {
  ov_test::WriteDisk(dir / "a.txt", {'a', 'b'});
  File f;
  ASSERT_TRUE(f.openAppend(path("a.txt")));
  EXPECT_EQ(f.pos(), 2);
  EXPECT_EQ(f.size(), 2);
  f.put("c", 1);
  f.close();
  EXPECT_EQ(ov_test::ReadDisk(dir / "a.txt"), (Bytes{'a', 'b', 'c'}));
}

TEST_F(FileOS, NewFilesGetNoExecuteBits) {
  // A fixed mask makes the result independent of the environment: 0666 without 022 is 0644,
  // whereas a file created with execute bits would show 0755. The mask belongs to the whole
  // process, so the old one is put back.
  mode_t old = umask(022);
  File f;
  ASSERT_TRUE(f.openWrite(path("m.bin")));
  f.close();
  umask(old);
  struct stat st;
  ASSERT_EQ(stat((dir / "m.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(FileOS, LockedFileIsNeitherOpenedNorEmptied) {
  File holder;
  ASSERT_TRUE(holder.openWrite(path("l.bin")));
  holder.put("keep", 4);
  // The four bytes must be on disk before the second open, or its refusal could not be told apart
  // from one that emptied the file first.
  ASSERT_TRUE(holder.flush());
  File other;
  EXPECT_FALSE(other.openWrite(path("l.bin")));
  EXPECT_FALSE(other.openAppend(path("l.bin")));
  EXPECT_EQ(ov_test::ReadDisk(dir / "l.bin").size(), 4u) << "the failed open must not truncate";
  holder.close();
  EXPECT_TRUE(other.openWrite(path("l.bin")));
}

TEST_F(FileOS, SymbolicLinkReadsItsTargetsBytes) {
  ov_test::WriteDisk(dir / "target.txt", {'d', 'a', 't', 'a'});
  ASSERT_EQ(symlink((dir / "target.txt").c_str(), (dir / "link").c_str()), 0);
  File f;
  ASSERT_TRUE(f.openReadOS(path("link")));
  // The size is that of the target's four bytes, not the length of the path stored in the link.
  EXPECT_EQ(f.size(), 4);
  char out[4];
  ASSERT_TRUE(f.get(out, 4));
  EXPECT_EQ(std::string(out, 4), "data");

  ASSERT_EQ(symlink((dir / "missing").c_str(), (dir / "dangling").c_str()), 0);
  // f is still open on the first link here, and the failed open must leave it closed instead of on
  // the old file.
  EXPECT_FALSE(f.openReadOS(path("dangling")));
  EXPECT_EQ(f.kind(), FILE_NONE);
}

TEST_F(FileOS, WriteDoesNotFollowALink) {
  ov_test::WriteDisk(dir / "target.txt", {'x'});
  ASSERT_EQ(symlink((dir / "target.txt").c_str(), (dir / "link").c_str()), 0);
  File f;
  EXPECT_FALSE(f.openWrite(path("link")));
  EXPECT_EQ(ov_test::ReadDisk(dir / "target.txt").size(), 1u);
}

TEST_F(FileOS, OpenFailures) {
  File f;
  EXPECT_FALSE(f.openReadOS(Str()));
  EXPECT_FALSE(f.openWrite(Str()));
  EXPECT_FALSE(f.openReadOS(path("nope")));
  // The system itself lets a folder be opened for reading, so this has to be refused by a separate
  // check.
  EXPECT_FALSE(f.openReadOS(S(dir.path()))) << "a folder is not a file";
  EXPECT_EQ(f.kind(), FILE_NONE);
}

TEST_F(FileOS, RelativeNameIsRetriedUnderTheDataPath) {
  ov_test::WriteDisk(dir / "only_here.txt", {'z'});
  File f;
  EXPECT_FALSE(f.openReadOS(u"only_here.txt"));
  SetDataPath(S(dir.path()));
  EXPECT_TRUE(f.openReadOS(u"only_here.txt"));
  // The data path does hold a file with this last name, but an absolute name must not be looked up
  // there.
  EXPECT_FALSE(f.openReadOS(S("/nonexistent/only_here.txt")));
  // The data path outlives this File, so it is cleared for later tests. The checks above don't
  // stop the test when they fail, so this line is still reached.
  SetDataPath(Str());
}

TEST_F(FileOS, WritesToAReadOnlyFileDoNothing) {
  ov_test::WriteDisk(dir / "ro.bin", {1, 2});
  File f;
  ASSERT_TRUE(f.openReadOS(path("ro.bin")));
  EXPECT_EQ(f.putSome("x", 1), 0);
  EXPECT_FALSE(f.put("x", 1));
  f.close();
  EXPECT_EQ(ov_test::ReadDisk(dir / "ro.bin"), (Bytes{1, 2}));
}

// A device that refuses every byte: failures must be reported, never taken for success.
TEST(FileOSFull, WriteFailuresAreReported) {
  File f;
  ASSERT_TRUE(f.openWrite(u"/dev/full"));
  EXPECT_TRUE(f.put("0123456789", 10)) << "buffered, not written yet";
  // A failed flush reports through its result alone. The bytes stay pending and ok stays true
  // until the seek has to give them up.
  EXPECT_FALSE(f.flush());
  EXPECT_TRUE(f.ok);
  f.pos(0);
  EXPECT_FALSE(f.ok) << "a seek drops the unwritten bytes and clears ok";

  ASSERT_TRUE(f.openWrite(u"/dev/full"));
  // Twice the buffer size can't be held back for later, so the error shows in put itself. The
  // reopening set ok again, so its being false at the end comes from this write.
  Bytes big(size_t(File::OSBufferSize) * 2);
  EXPECT_FALSE(f.put(big.data(), int(big.size()))) << "a write straight to the OS fails at once";
  EXPECT_FALSE(f.ok);

}

TEST(FileOSNull, DevicesOpenForWritingWithoutTruncation) {
  File f;
  ASSERT_TRUE(f.openWrite(u"/dev/null"));
  EXPECT_TRUE(f.put("abc", 3));
  EXPECT_TRUE(f.flush());
}

// --- Copying ---

TEST(FileCopy, CopyToHashedSeesEveryByte) {
  Bytes data = ov_test::Pattern(300000);
  File src(data.data(), int(data.size()));
  File dest;
  dest.openWriteMemBlocks(4096);
  SHA256 h;
  ASSERT_TRUE(src.copyToHashed(dest, h));
  EXPECT_EQ(ov_test::AllBytes(dest), data);
  auto whole = SHA256Mem(data.data(), int(data.size()));
  // finalize is called twice to form the range, which relies on both calls returning the same 32
  // bytes at the same address.
  EXPECT_EQ(Bytes(h.finalize(), h.finalize() + 32), Bytes(whole.begin(), whole.end()));
}

TEST(FileCopy, ShortSourceFailsAndClearsItsOk) {
  Bytes data = ov_test::Pattern(10);
  File src(data.data(), 10);
  File dest;
  dest.openWriteMemBlocks(64);
  // The side that falls short gets the blame: the source has 10 of the 20 bytes, so its ok is
  // cleared and the destination's stays true.
  EXPECT_FALSE(src.copyTo(dest, 20));
  EXPECT_FALSE(src.ok);
  EXPECT_TRUE(dest.ok);

  File small;
  small.openWriteMemFixed(4);
  File again(data.data(), 10);
  EXPECT_FALSE(again.copyTo(small));
  EXPECT_FALSE(small.ok);
  // Copying zero bytes succeeds even though the destination is full and its ok is already false.
  EXPECT_TRUE(again.copyTo(small, 0));
}

}  // namespace
