// Streamed texture loads: the reduced first creation, the swap, newest first,
// cancelling, waiting, failures, shutdown and the "[TexLoad]" log.
#include "engine/image/image_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/file/display_lock.h"
#include "engine/file/log.h"
#include "stream_fixture.h"

using namespace OV;
using ov_test::Cached;
using ov_test::WaitFor;

namespace {

// Starts the device for each test and drains the streams after it. TearDown runs before the
// members are destroyed, so pending loads end while the device and the folder still exist.
class Streaming : public ::testing::Test {
 protected:
  void SetUp() override { gpu_.start(); }
  void TearDown() override {
    // The hold has to go first: a held queue does not drain and the wait would run out. Results
    // that finished meanwhile are then applied, so none reach the next test.
    ImageStreamsHold(false);
    WaitFor(ov_test::StreamsIdle);
    ApplyStreamSets();
  }
  std::string path(const char* name) { return dir_ / name; }

  ov_test::GpuDouble gpu_;
  ov_test::TempFolder dir_;
};

// For RGBA8 512 the 128 x 128 mip alone takes 65536 bytes, too much beside the header. The 64 x 64
// mip and everything below it take 21844, so the first texture is 64 wide with 7 mips.
struct BigCase {
  const char* name;
  int size, type, mips;
  int reduced, loaded;  // the first texture's size and mips
};

// The file's read buffer holds 64 KiB less the header: the mips that fit come first.
const BigCase BigCases[] = {
    {"F32_4 2048", 2048, IMAGE_F32_4, 12, 32, 6},
    {"RGBA8 512", 512, IMAGE_R8G8B8A8, 10, 64, 7},
    {"BC1 1000", 1000, IMAGE_BC1, 10, 250, 8},
    {"BC1 1026: the loaded mips move to the full image's padding", 1026, IMAGE_BC1, 11, 256, 9},
};

TEST_F(Streaming, ComesUpReducedAndSwapsInTheFullImageAtTheNextFrame) {
  for (const BigCase& c : BigCases) {
    SCOPED_TRACE(c.name);
    std::string file = path("big.img");
    Image src = ov_test::WriteTexture(file, c.size, c.size, c.type, c.mips);
    ImageStreamsHold(true);  // the swap is checked before the thread runs
    Image* img = Cached(file);
    ASSERT_NE(img, nullptr);
    // The device saw the reduced size, while the image object below already reports the full one.
    EXPECT_EQ(gpu_.lastSize, VecI(c.reduced, c.reduced, 1));
    EXPECT_EQ(gpu_.lastMips, c.loaded);
    EXPECT_EQ(img->size, VecI(c.size, c.size, 1));  // the record is the full picture
    EXPECT_EQ(img->mips, c.mips);
    EXPECT_EQ(img->flags, IMAGE_STREAM_QUEUED | IMAGE_STREAM_MISSING);
    EXPECT_FALSE(img->lockRead());  // its texture is not that size yet
    ImageStreamsHold(false);
    // Finished means read but not yet applied; the thread does not touch the image's texture.
    ASSERT_TRUE(WaitFor([] { return ImageStreamsFinished() == 1; }));
    EXPECT_EQ(img->flags, 3);  // until a frame applies it
    // Stands for the start of the next frame, where the full texture replaces the reduced one and
    // both flags are cleared.
    ApplyStreamSets();
    EXPECT_EQ(img->flags, 0);
    EXPECT_EQ(gpu_.lastSize, VecI(c.size, c.size, 1));
    EXPECT_TRUE(ov_test::SameMips(*img, src));
    // Every round writes the same file name. Without the release the cache would hand out this
    // image again instead of loading the next case.
    ImageCache().release(img);
  }
}

TEST_F(Streaming, WhatFitsOrCannotStreamLoadsWhole) {
  std::string small = path("small.img"), big = path("big.img");
  Image small_src = ov_test::WriteTexture(small, 64, 64, IMAGE_R8G8B8A8, 7);
  Image big_src = ov_test::WriteTexture(big, 512, 512, IMAGE_R8G8B8A8, 10);
  // 64 x 64 RGBA with its mips is 21844 bytes, below the size of the read buffer, so nothing is
  // left to stream.
  Image* cached = Cached(small);  // all of it was in the read buffer
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->flags, 0);
  EXPECT_TRUE(ov_test::SameMips(*cached, small_src));
  ImageCache().release(cached);
  Image plain;  // not the cache's, nor a reload's
  ASSERT_TRUE(plain.load(Str(big.c_str())));
  EXPECT_EQ(plain.flags, 0);
  EXPECT_TRUE(ov_test::SameMips(plain, big_src));
  std::vector<char> bytes = ov_test::FileBytes(big);
  // A load from a File in memory takes the whole image at once, though the same bytes would stream
  // through the cache.
  File mem(bytes.data(), int(bytes.size()));
  Image from_memory;
  ASSERT_TRUE(from_memory.load(mem));
  EXPECT_EQ(from_memory.flags, 0);
  EXPECT_EQ(ImageStreamsQueued(), 0);
}

TEST_F(Streaming, TheNewestRequestIsServedFirst) {
  std::string a_file = path("a.img"), b_file = path("b.img");
  ov_test::WriteTexture(a_file, 512, 512, IMAGE_R8G8B8A8, 10, 1);
  ov_test::WriteTexture(b_file, 512, 512, IMAGE_R8G8B8A8, 10, 2);
  // Keeps the thread from taking a before b has been queued, which would settle the order by
  // chance.
  ImageStreamsHold(true);
  Image* a = Cached(a_file);
  Image* b = Cached(b_file);
  ASSERT_EQ(ImageStreamsQueued(), 2);
  a->stamp();
  b->stamp();
  ImageStreamsHold(false);
  ASSERT_TRUE(WaitFor([] { return ImageStreamsFinished() == 2; }));
  ApplyStreamSets();  // applies the last finished first, so its stamp is the older
  // The trace: b was asked for last, so it is read first; a finishes last, is applied first and
  // gets the lower stamp.
  EXPECT_LT(a->stamp(), b->stamp());
  ImageCache().release(a);
  ImageCache().release(b);
}

TEST_F(Streaming, DeletingTheImageDropsItsRequestOrItsResult) {
  std::string file = path("big.img");
  // The largest case, with 64 MiB in mip 0 alone, so that the read lasts long enough to be caught
  // under way.
  ov_test::WriteTexture(file, 2048, 2048, IMAGE_F32_4, 12);
  ImageStreamsHold(true);
  Image* queued = Cached(file);
  ASSERT_EQ(ImageStreamsQueued(), 1);
  // This was the last reference, so the image is deleted and takes its waiting request with it.
  ImageCache().release(queued);
  EXPECT_EQ(ImageStreamsQueued(), 0);
  ImageStreamsHold(false);

  Image* read = Cached(file);  // deleted while (or after) the thread reads it
  // Waits until the thread has taken the request. Finished counts as well, because a quick read
  // may be over before the busy state is seen.
  WaitFor([] { return ImageStreamsBusy() || ImageStreamsFinished() > 0; });
  ImageCache().release(read);
  ASSERT_TRUE(WaitFor(ov_test::StreamsIdle));
  // The result for the deleted image has been thrown away, so no later frame can write to freed
  // memory.
  EXPECT_EQ(ImageStreamsFinished(), 0);
}

TEST_F(Streaming, ALoadFollowsItsImageToAnotherRecord) {
  std::string file = path("big.img");
  Image src = ov_test::WriteTexture(file, 512, 512, IMAGE_R8G8B8A8, 10);
  ImageStreamsHold(true);
  Image* img = Cached(file);
  // The move takes the flags and the pending request along. Deleting the emptied record next must
  // not cancel the load.
  Image moved(std::move(*img));
  ImageCache().release(img);  // the old address is gone before the load ends
  ImageStreamsHold(false);
  EXPECT_EQ(moved.flags, 3);
  // Waits for the thread and applies the result itself, without a call to ApplyStreamSets.
  ASSERT_TRUE(moved.waitStream());
  EXPECT_TRUE(ov_test::SameMips(moved, src));
}

TEST_F(Streaming, SavingWaitsForTheSwapAndWritesTheFullImage) {
  std::string file = path("big.img");
  ov_test::WriteTexture(file, 512, 512, IMAGE_R8G8B8A8, 10);
  Image* img = Cached(file);
  ASSERT_EQ(img->flags, 3);
  File out;
  out.openWriteMemBlocks(65536);
  // These are the magic bytes "IMG" and zero, low byte first. saveIMG leaves them to its caller,
  // and they are needed for comparing the output with the whole file.
  out.put(uint32_t(0x00474D49));
  ASSERT_TRUE(img->saveIMG(out));
  // The save applied the full texture before writing; no frame ran in between.
  EXPECT_EQ(img->flags, 0);
  std::vector<char> want = ov_test::FileBytes(file), got(size_t(out.size()));
  out.pos(0);
  out.get(got.data(), int(got.size()));
  // Equal to the last byte, so none of the reduced texture went into the file.
  EXPECT_EQ(got, want);
  ImageCache().release(img);
}

TEST_F(Streaming, UnderTheDisplayLockAWaitOnlyAppliesWhatFinished) {
  RecursiveLock display;
  // The global pointer refers to a local lock and has to be cleared before this function returns.
  DisplayLock = &display;
  std::string file = path("big.img");
  ov_test::WriteTexture(file, 512, 512, IMAGE_R8G8B8A8, 10);
  ImageStreamsHold(true);
  Image* img = Cached(file);
  {
    RecursiveLockGuard guard(display);
    EXPECT_FALSE(img->waitStream());  // would block the frame: refused at once
    EXPECT_EQ(img->flags, 3);
  }
  ImageStreamsHold(false);
  ASSERT_TRUE(WaitFor([] { return ImageStreamsFinished() == 1; }));
  {
    RecursiveLockGuard guard(display);
    // The read is already finished, so the wait has nothing to block on and just applies it, even
    // under the lock.
    EXPECT_TRUE(img->waitStream());
  }
  EXPECT_EQ(img->flags, 0);
  ImageCache().release(img);
  DisplayLock = nullptr;
}

TEST_F(Streaming, AFailedReadKeepsTheReducedImageMarkedMissing) {
  std::string file = path("big.img");
  ov_test::WriteTexture(file, 512, 512, IMAGE_R8G8B8A8, 10);
  ImageStreamsHold(true);
  Image* img = Cached(file);
  // The reduced texture was made from bytes already read, so cutting the file hurts just the part
  // still queued.
  ASSERT_EQ(truncate(file.c_str(), 4096), 0);  // the deferred mips are gone
  ImageStreamsHold(false);
  ASSERT_TRUE(WaitFor(ov_test::StreamsIdle));
  // The queued flag is gone because no request is left; the missing flag stays because the full
  // image did not arrive.
  EXPECT_EQ(img->flags, IMAGE_STREAM_MISSING);
  EXPECT_EQ(ImageStreamsFinished(), 0);
  // With no request left, a wait has to return false at once instead of waiting for a result that
  // cannot come.
  EXPECT_FALSE(img->waitStream());
  File out;
  out.openWriteMemBlocks(4096);
  EXPECT_FALSE(img->saveIMG(out));
  EXPECT_EQ(out.size(), 0);  // refused before anything is written
  EXPECT_FALSE(img->lockRead());
  // Reading and clearing are refused because the texture is smaller than the size the image
  // reports.
  EXPECT_FALSE(img->clear());
  EXPECT_NE(img->texture, nullptr);  // still drawable at its reduced size
  ImageCache().release(img);
}

TEST_F(Streaming, ShutdownLeavesPendingImagesMissingAndALaterLoadStartsAgain) {
  std::string file = path("big.img");
  Image src = ov_test::WriteTexture(file, 512, 512, IMAGE_R8G8B8A8, 10);
  ImageStreamsHold(true);
  Image* img = Cached(file);
  // The request is dropped while it is still held, so the image stays at its reduced size.
  ShutImageStreams();
  EXPECT_EQ(img->flags, IMAGE_STREAM_MISSING);
  EXPECT_EQ(ImageStreamsQueued(), 0);
  ImageStreamsHold(false);
  ImageCache().release(img);

  // The earlier image was released, so this is a new load, and it has to queue and finish as if no
  // shutdown had happened.
  Image* again = Cached(file);
  ASSERT_EQ(again->flags, 3);
  EXPECT_TRUE(again->waitStream());
  EXPECT_TRUE(ov_test::SameMips(*again, src));
  ImageCache().release(again);
}

// --- The load log ---
std::vector<std::string>* Lines = nullptr;

// Catches log lines in a vector. The callback is a plain function pointer and its lambda cannot
// capture, so it reaches the vector through the global Lines.
class TexLoadLogging : public ::testing::Test {
 protected:
  void SetUp() override {
    Lines = &lines_;
    saved_ = LogCallback;
    LogCallback = [](const Str& line) { Lines->push_back(Str8(line).text()); };
  }
  void TearDown() override {
    // The old callback returns before Lines is cleared; otherwise a late log line would go through
    // a null pointer.
    LogCallback = saved_;
    TexLoadLogRestart();
    Lines = nullptr;
  }
  // The switch at `level`, read afresh with the counts at zero.
  void level(const char* value) {
    // The variable is set just for this scope, so the restart has to read it before the function
    // ends.
    ScopedEnv env("OV_TEX_LOAD_LOG", value);
    TexLoadLogRestart();
  }
  std::vector<std::string> lines_;
  void (*saved_)(const Str&) = nullptr;
};

TEST_F(TexLoadLogging, TheFirst64ConversionsAndSummariesAtPowersOfTwoThenEvery32) {
  level("1");
  Str name = "a.img";
  for (int i = 0; i < 130; i++) TexLoadLog(IMAGE_BC1, IMAGE_R8G8B8A8, 8, 4, 3, &name);
  std::vector<std::string> decompress, summaries;
  // Summary lines are told apart by their prefix, since both kinds arrive in one stream.
  for (const std::string& l : lines_) (l.rfind("[TexLoad] loads=", 0) == 0 ? summaries : decompress).push_back(l);
  ASSERT_EQ(decompress.size(), 64u);
  EXPECT_EQ(decompress[0], "[TexLoad] DECOMPRESS BC1 -> R8G8B8A8 8x4 mips=3 \"a.img\"\n");
  std::vector<std::string> counts;
  // The prefix "[TexLoad] loads=" is 16 characters long, so the count runs from there to the next
  // space.
  for (const std::string& s : summaries) counts.push_back(s.substr(16, s.find(' ', 16) - 16));
  // Powers of two up to 64, then 96 and 128. The loads 129 and 130 add no line.
  EXPECT_EQ(counts, (std::vector<std::string>{"1", "2", "4", "8", "16", "32", "64", "96", "128"}));
  EXPECT_EQ(summaries[0], "[TexLoad] loads=1 decompressed=1 converted=0 file: BC1=1 | created: R8G8B8A8=1\n");
}

TEST_F(TexLoadLogging, LevelTwoLogsEveryLoadAndConversions) {
  level("2");
  Str name = "b.img";
  TexLoadLog(IMAGE_R8G8B8A8, IMAGE_R8G8B8A8, 16, 16, 5, &name);
  TexLoadLog(IMAGE_R8G8B8, IMAGE_R8G8B8A8, 2, 2, 1, &name);
  // Two lines per load: the load itself and a summary, because 1 and 2 are both powers of two. The
  // first summary is at index 1.
  ASSERT_EQ(lines_.size(), 4u);
  EXPECT_EQ(lines_[0], "[TexLoad] load R8G8B8A8 16x16 mips=5 \"b.img\"\n");
  EXPECT_EQ(lines_[2], "[TexLoad] convert R8G8B8 -> R8G8B8A8 2x2 mips=1 \"b.img\"\n");
  EXPECT_EQ(lines_[3],
            "[TexLoad] loads=2 decompressed=0 converted=1 file: R8G8B8A8=1 R8G8B8=1 | created: R8G8B8A8=2\n");
}

TEST_F(TexLoadLogging, ATextureTypeTheDeviceLacksIsDecompressedAtLoad) {
  ov_test::GpuDouble gpu;
  gpu.start({IMAGE_ETC2_RGB});
  ov_test::TempFolder dir;
  std::string file = dir / "etc.img";
  ov_test::WriteTexture(file, 8, 8, IMAGE_ETC2_RGB, 1);
  // Set after the texture is written, so the counts start at zero for the load itself.
  level("1");
  Image img;
  ASSERT_TRUE(img.load(Str(file.c_str())));
  EXPECT_NE(img.hwType, IMAGE_ETC2_RGB);
  ASSERT_FALSE(lines_.empty());
  // The type after the arrow is left open, as it depends on the fallback the device offers.
  EXPECT_EQ(lines_[0].rfind("[TexLoad] DECOMPRESS ETC2_RGB -> ", 0), 0u) << lines_[0];
}

TEST_F(TexLoadLogging, OffLogsNothing) {
  // No value, zero, a negative number and text that is no number all leave the log off. The cast
  // gives the list one element type, which a bare nullptr would prevent.
  for (const char* value : {static_cast<const char*>(nullptr), "0", "-3", "x"}) {
    level(value);
    Str name = "c.img";
    TexLoadLog(IMAGE_BC1, IMAGE_R8G8B8A8, 8, 4, 3, &name);
  }
  EXPECT_TRUE(lines_.empty());
}

}  // namespace
