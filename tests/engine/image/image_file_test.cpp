// The IMG and GFX files: version 2 round trips of every savable type and mode,
// fixtures of the older versions and of GFX built byte by byte, the File left
// after the image, refusals, truncation at every byte and byte flips.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "engine/base/str.h"
#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/image/image_file.h"
#include "gpu_double.h"
#include "temp_folder.h"

using namespace OV;

namespace {

using Bytes = std::vector<uint8_t>;

// Chained calls append fields in file order, so a whole fixture reads as one expression and its
// bytes are taken from b at the end. Nothing is checked or aligned, which lets the same builder
// write broken files.
struct Builder {
  Bytes b;
  Builder& u8(int v) { b.push_back(uint8_t(v)); return *this; }
  // Writes the low byte first: 0x12345678 becomes 78 56 34 12. The cast to unsigned keeps the
  // shifts plain for negative values.
  Builder& i32(int32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return *this;
  }
  // n counts bytes, not characters. With "IMG" and 4 the terminating zero goes in too, and the
  // magic takes four bytes.
  Builder& str(const char* s, int n) { b.insert(b.end(), s, s + n); return *this; }
  // Counts up from start, so a byte's value tells where in the data it came from: fill(4, 100)
  // gives 100, 101, 102, 103. Past 255 the values wrap to 0.
  Builder& fill(int n, int start = 0) {
    for (int i = 0; i < n; i++) b.push_back(uint8_t(start + i));
    return *this;
  }
  // Takes 15 bytes: three sizes of 4 and three single bytes. After the 4 magic bytes and the
  // version byte this makes a 20 byte header, with the type at offset 4 + 1 + 12 = 17.
  Builder& header(int x, int y, int z, int type, int mode, int mips) {
    return i32(x).i32(y).i32(z).u8(type).u8(mode).u8(mips);
  }
};

// Saves into a memory file and reads it back from the start. The rewind matters because saving
// leaves the position at the end. A failed save is reported but the bytes written so far are still
// returned, since ASSERT macros cannot be used in a function that returns a value.
Bytes Saved(const Image& img) {
  File f;
  f.openWriteMemBlocks(4096);
  EXPECT_TRUE(img.save(f));
  f.pos(0);
  Mems<uint8_t> all;
  f.readAll(all);
  return Bytes(all.data(), all.data() + all.elms());
}

// Passes the result on without judging it, so tests of refused files can use it as well.
bool Load(Image& img, const Bytes& bytes) {
  File f(bytes.data(), int(bytes.size()));
  return img.load(f);
}

// Writes straight into img.data over the whole memUsage(), so the image must be a soft one: a GPU
// image holds no CPU data between locks. The generator's sequence is fixed by the standard, so a
// seed gives the same pixels on every platform.
void Randomise(Image& img, uint32_t seed) {
  std::mt19937 rng(seed);
  for (uint32_t i = 0; i < img.memUsage(); i++) img.data[i] = uint8_t(rng());
}

// Goes through a lock, so it works for soft and GPU images alike. pitch2 covers one depth slice
// with its padding, and lockSize.z multiplies it for 3D images.
Bytes MipBytes(Image& img, int m, int f) {
  img.lockRead(m, f);
  Bytes b(img.lockData, img.lockData + size_t(img.pitch2) * img.lockSize.z);
  img.unlock();
  return b;
}

}  // namespace

// 9 x 9 is not a multiple of four, so block types have to carry their padding through the file
// too.
TEST(ImageFile, EverySavableTypeAndSoftModeRoundTrips) {
  for (int t = 1; t <= 72; t++) {
    // The range has numbers without a known type; they are passed over, not treated as failures.
    if (!ImageTypeKnown(t)) continue;
    for (int mode : {int(IMAGE_SOFT), int(IMAGE_SOFT_CUBE)}) {
      SCOPED_TRACE(testing::Message() << ImageTypes[t].name << " mode " << mode);
      Image img;
      // Mips 0 asks for the full chain, here 9, 4, 2, 1. The last false forbids a fallback type,
      // without which hwType could differ from t and the check below would mean nothing.
      ASSERT_TRUE(img.create(9, 9, 1, t, mode, 0, false));
      // The seed mixes type and mode, so pixels left over from another round would not pass for
      // the right ones.
      Randomise(img, uint32_t(t * 31 + mode));
      Bytes file = Saved(img);
      Image back;
      ASSERT_TRUE(Load(back, file));
      EXPECT_EQ(back.type, t);
      EXPECT_EQ(back.hwType, t);
      EXPECT_EQ(back.mode, mode);
      EXPECT_EQ(back.size, img.size);
      // Must stop the test on a mismatch, because the memcmp below reads img.memUsage() bytes from
      // both images.
      ASSERT_EQ(back.memUsage(), img.memUsage());
      EXPECT_EQ(memcmp(back.data, img.data, img.memUsage()), 0);
    }
  }
  // The loop above has depth 1 throughout; this soft image has four slices and sides that are no
  // powers of two.
  Image deep;
  ASSERT_TRUE(deep.create(5, 3, 4, IMAGE_F16_2, IMAGE_SOFT, 0));
  Randomise(deep, 7);
  Image back;
  ASSERT_TRUE(Load(back, Saved(deep)));
  EXPECT_EQ(back.size, VecI(5, 3, 4));
  EXPECT_EQ(memcmp(back.data, deep.data, deep.memUsage()), 0);
}

TEST(ImageFile, GpuModesRoundTrip) {
  ov_test::GpuDouble gpu;
  gpu.start();
  for (int t : {int(IMAGE_R8G8B8A8), int(IMAGE_BC1), int(IMAGE_F32_4), int(IMAGE_R10G10B10A2)}) {
    for (int mode : {int(IMAGE_2D), int(IMAGE_CUBE), int(IMAGE_3D)}) {
      if (mode == IMAGE_3D && ImageTypes[t].compressed) continue;  // no 3D block textures
      SCOPED_TRACE(testing::Message() << ImageTypes[t].name << " mode " << mode);
      int depth = mode == IMAGE_3D ? 4 : 1;
      Image soft;
      // The pixels are made in a soft image of the matching layout, because Randomise needs CPU
      // memory, and are then uploaded by createHWfromSoft.
      ASSERT_TRUE(soft.create(8, 8, depth, t, AsSoft(mode), 0, false));
      Randomise(soft, uint32_t(t));
      Image hw;
      ASSERT_TRUE(hw.createHWfromSoft(soft, t, mode));
      Image back;
      ASSERT_TRUE(Load(back, Saved(hw)));
      EXPECT_EQ(back.mode, mode);
      // GPU images have no data pointer to compare, so both sides are read back through locks, one
      // mip and face at a time.
      for (int m = 0; m < hw.mips; m++)
        for (int f = 0; f < hw.faces(); f++) ASSERT_EQ(MipBytes(back, m, f), MipBytes(hw, m, f)) << m << " " << f;
    }
  }
}

TEST(ImageFile, PaddedBlocksSmallestMipFirst) {
  Image img;
  ASSERT_TRUE(img.create(9, 9, 1, IMAGE_BC1, IMAGE_SOFT, 0));
  Randomise(img, 1);
  Bytes file = Saved(img);
  // 20 header bytes; mips of the 12 x 12 padded size: 8 + 8 + 2 x 16 + 3 x 24 bytes.
  ASSERT_EQ(file.size(), 20u + 8 + 8 + 32 + 72);
  // Going up from the smallest mip, the offsets are: mip 3 at 20 to 28, mip 2 at 28 to 36, mip 1
  // at 36 to 68 and mip 0 at 68 to 140.
  EXPECT_EQ(Bytes(file.begin() + 36, file.begin() + 68), MipBytes(img, 1, 0));  // 2 block rows of 16 bytes
  EXPECT_EQ(Bytes(file.begin() + 20, file.begin() + 28), MipBytes(img, 3, 0));
}

// An image that was never created is saved as a header of zeros with no pixel data.
TEST(ImageFile, EmptyImage) {
  Image empty;
  Bytes file = Saved(empty);
  Bytes expected = Builder().str("IMG", 4).u8(2).header(0, 0, 0, 0, 0, 0).b;
  EXPECT_EQ(file, expected);
  Image back;
  // The target holds an image beforehand, so the test shows that loading an empty file succeeds
  // and also drops the old content.
  ASSERT_TRUE(back.create(2, 2, 1, IMAGE_R8, IMAGE_SOFT, 1));
  EXPECT_TRUE(Load(back, file));
  EXPECT_FALSE(back.is());
}

TEST(ImageFile, StoredTypeAndRefusals) {
  Image img;
  ASSERT_TRUE(img.create(2, 2, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  img.setType(IMAGE_BC7);  // declared BC7, stored as R8G8B8A8
  // Offset 17 is the type byte of the header. It must name the format the pixels are really in, or
  // a reader would decode RGBA bytes as BC7 blocks.
  EXPECT_EQ(Saved(img)[17], IMAGE_R8G8B8A8);
  Image bgra;
  ASSERT_TRUE(bgra.create(2, 2, 1, IMAGE_B8G8R8A8_SRGB, IMAGE_SOFT, 1));
  // The same file takes both refused saves. Its size has to stay 0 after each, so the type and
  // mode are checked before the first byte goes out.
  File f;
  f.openWriteMemBlocks(256);
  EXPECT_FALSE(bgra.saveIMG(f));
  EXPECT_EQ(f.size(), 0);  // nothing written
  ov_test::GpuDouble gpu;
  gpu.start();
  Image rt;
  // A render target can be created on this device, so the refusal below comes from saving and not
  // from a missing image.
  ASSERT_TRUE(rt.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_RT, 1));
  EXPECT_FALSE(rt.saveIMG(f));
  EXPECT_EQ(f.size(), 0);
}

TEST(ImageFile, OldVersionsFromFixtures) {
  // Version 0: old type 1 (R8G8B8A8), mip 0 first at the header's size.
  Bytes v0 = Builder().str("IMG", 4).u8(0).header(2, 2, 1, 1, IMAGE_SOFT, 2).fill(16, 1).fill(4, 100).b;
  Image img;
  ASSERT_TRUE(Load(img, v0));
  EXPECT_EQ(img.type, IMAGE_R8G8B8A8);
  EXPECT_EQ(img.mips, 2);
  img.lockRead(0);
  // Pixel (1, 1) of a 2 x 2 RGBA mip starts at byte 12, and fill started at 1, which gives 13 to
  // 16. Mip 1 is the single pixel of 100 to 103 that follows.
  EXPECT_EQ(img.getColor(1, 1), Color(13, 14, 15, 16));
  img.unlock();
  img.lockRead(1);
  EXPECT_EQ(img.getColor(0, 0), Color(100, 101, 102, 103));
  img.unlock();

  // Version 1: current type numbers; a 9 x 9 BC1 keeps its mip 1 as one block row of 8 bytes.
  Bytes v1 = Builder().str("IMG", 4).u8(1).header(9, 9, 1, IMAGE_BC1, IMAGE_SOFT, 2).fill(72, 0).fill(8, 200).b;
  ASSERT_TRUE(Load(img, v1));
  EXPECT_EQ(img.hwType, IMAGE_BC1);
  Bytes mip1 = MipBytes(img, 1, 0);  // the image pads mip 1 to 2 x 2 blocks
  // The padded 12 x 12 size halves to 6 x 6, which needs 2 x 2 blocks of 8 bytes. The file has one
  // block, since 9 halves to 4.
  ASSERT_EQ(mip1.size(), 32u);
  // The stored block lands in the top left corner and the three blocks without data in the file
  // read as zero.
  EXPECT_EQ(Bytes(mip1.begin(), mip1.begin() + 8), Builder().fill(8, 200).b);
  EXPECT_EQ(Bytes(mip1.begin() + 8, mip1.end()), Bytes(24, 0));
  Bytes mip0 = MipBytes(img, 0, 0);
  // Mip 0 is 3 x 3 blocks in the file and in memory alike, 72 bytes, so its first block is the
  // first 8 bytes of the fill.
  EXPECT_EQ(Bytes(mip0.begin(), mip0.begin() + 8), Builder().fill(8, 0).b);

  struct TypeCase { int old_type; bool loads; int type; };
  // Old type numbers go through a table of their own: 47 still maps to a type and 48 right after
  // it is refused. Type 0 is what a refused load leaves behind.
  const TypeCase types[] = {{35, true, IMAGE_BC6}, {47, true, IMAGE_PVRTC1_4_SRGB}, {48, false, 0}, {200, false, 0}};
  for (const TypeCase& c : types) {
    // Entries with no block size of their own get 16. The four blocks written below leave bytes to
    // spare, so a refusal comes from the type and not from short data.
    int block = ImageTypes[c.type].blockBytes ? ImageTypes[c.type].blockBytes : 16;
    Bytes file = Builder().str("IMG", 4).u8(0).header(4, 4, 1, c.old_type, IMAGE_SOFT, 1).fill(block * 4, 0).b;
    Image t;
    EXPECT_EQ(Load(t, file), c.loads) << c.old_type;
    EXPECT_EQ(t.type, c.type) << c.old_type;
  }
}

// An image may sit in the middle of a larger file, so a load has to stop exactly at its end. The
// marker after it is read correctly from no other position.
TEST(ImageFile, LoadLeavesTheFileAfterTheImage) {
  Image img;
  ASSERT_TRUE(img.create(9, 9, 1, IMAGE_BC1, IMAGE_SOFT, 0));
  Bytes with_marker = Saved(img);
  Builder marker;
  marker.i32(0x12345678);
  // Two mips of RGBA: 2 x 2 x 4 + 4 = 20 bytes, all of which must be consumed.
  Bytes v0 = Builder().str("IMG", 4).u8(0).header(2, 2, 1, 1, IMAGE_SOFT, 2).fill(20).b;
  // One zero side makes the image empty even though the header lists a mip: no pixels follow and
  // the marker comes right after the header. The load still counts as a success.
  Bytes empty = Builder().str("IMG", 4).u8(2).header(0, 5, 1, IMAGE_R8, IMAGE_SOFT, 1).b;
  Bytes gfx = Builder().str("GFX", 4).u8(4).header(2, 1, 1, 5, IMAGE_SOFT, 1).fill(2).b;
  // Taken by value because the marker is appended to each.
  for (Bytes b : {with_marker, v0, empty, gfx}) {
    b.insert(b.end(), marker.b.begin(), marker.b.end());
    File f(b.data(), int(b.size()));
    Image back;
    ASSERT_TRUE(back.load(f));
    uint32_t m = 0;
    f.get(m);
    EXPECT_EQ(m, 0x12345678u);
  }
}

TEST(ImageFile, GfxFixtures) {
  // Version 0: old mode 1 reads as soft 2D; an R8G8B8 soft image is stored blue first.
  Bytes v0 = Builder().str("GFX", 4).u8(0).u8(0).i32(2).i32(1).u8(0).u8(3).u8(1).u8(1).fill(6, 1).b;
  Image img;
  ASSERT_TRUE(Load(img, v0));
  EXPECT_EQ(img.mode, IMAGE_SOFT);
  EXPECT_EQ(img.type, IMAGE_R8G8B8_SRGB);
  img.lockRead();
  // The first pixel's bytes are 1, 2, 3 with blue first, so red is 3 and blue 1. The format has no
  // alpha, which reads as 255.
  EXPECT_EQ(img.getColor(0, 0), Color(3, 2, 1, 255));
  EXPECT_EQ(img.getColor(1, 0), Color(6, 5, 4, 255));
  img.unlock();

  // A palette (old type 6) is skipped and maps to no type.
  Bytes palette = Builder().str("GFX", 4).u8(1).u8(0).i32(1).i32(1).i32(1).u8(0).u8(6).u8(3).u8(1).fill(1024).fill(1).b;
  EXPECT_FALSE(Load(img, palette));

  // Versions 3 and 4: the old header with table B or C.
  struct Case { int version, type_byte; bool loads; int type; };
  // Versions 3 and 4 number their types separately. In version 4, 31 still maps and 32 is refused;
  // version 5 is refused with a type byte that version 3 accepts.
  const Case cases[] = {{4, 9, true, IMAGE_BC1_SRGB}, {4, 31, true, IMAGE_R10G10B10A2}, {4, 32, false, 0},
                        {3, 25, true, IMAGE_ETC1}, {3, 5, true, IMAGE_R8}, {5, 5, false, 0}};
  for (const Case& c : cases) {
    // 64 bytes hold 4 x 4 pixels of 4 bytes, the largest need among these types, so no case fails
    // for lack of data.
    Bytes b = Builder().str("GFX", 4).u8(c.version).header(4, 4, 1, c.type_byte, IMAGE_SOFT, 1).fill(64).b;
    Image t;
    EXPECT_EQ(Load(t, b), c.loads) << c.version << " " << c.type_byte;
    EXPECT_EQ(t.type, c.type) << c.version << " " << c.type_byte;
  }

  // The fixtures above are soft images. From here on the modes are cube and 2D textures, which
  // cannot be created before a device is started.
  ov_test::GpuDouble gpu;
  gpu.start();
  // Versions 1 and 2: a cube of depth 6 is a cube of depth 1; mode 0 keeps the stored byte order.
  Bytes cube = Builder().str("GFX", 4).u8(1).u8(0).i32(1).i32(1).i32(6).u8(0).u8(9).u8(IMAGE_CUBE).u8(1).fill(6).b;
  ASSERT_TRUE(Load(img, cube));
  EXPECT_EQ(img.size, VecI(1, 1, 1));
  EXPECT_EQ(img.mode, IMAGE_CUBE);
  img.lockRead(0, 5);
  // Six faces of one byte each, filled 0 to 5, so face 5 holds 5. Taking the 6 as real depth would
  // break this order.
  EXPECT_EQ(img.lockData[0], 5);
  img.unlock();
  Bytes hw = Builder().str("GFX", 4).u8(2).u8(0).i32(1).i32(1).i32(1).u8(0).u8(3).u8(IMAGE_2D).u8(1).fill(3, 1).b;
  ASSERT_TRUE(Load(img, hw));
  img.lockRead();
  // The same type byte as in the version 0 fixture, but here red comes first: bytes 1, 2, 3 are
  // read as they stand.
  EXPECT_EQ(img.getColor(0, 0), Color(1, 2, 3, 255));
  img.unlock();
}

TEST(ImageFile, BadInputFailsCleanly) {
  // Where the sizes are huge the data is short on purpose: these headers must be refused without
  // trusting the product of their sides, which goes beyond 32 bits.
  const Bytes cases[] = {
      Builder().str("IMG", 4).u8(3).header(1, 1, 1, 1, 3, 1).fill(4).b,                          // version 3
      Builder().str("IMG", 4).u8(0xFF).u8(0xFF).u8(0xFF).u8(0xFF).u8(0x0F).header(1, 1, 1, 1, 3, 1).b,  // 5-byte version
      Builder().str("IMG", 4).u8(2).header(1, 1, 1, 1, 3, 33).fill(200).b,                       // 33 mips
      Builder().str("IMG", 4).u8(2).header(65535, 65535, 65535, 1, 3, 1).fill(64).b,             // 65535^3
      Builder().str("IMG", 4).u8(1).header(65535, 65535, 65535, 27, 3, 1).fill(64).b,
      Builder().str("IMG", 4).u8(0).header(INT32_MAX, INT32_MAX, 1, 24, 3, 32).fill(64).b,
      Builder().str("GFX", 4).u8(0).u8(0).i32(65535).i32(65535).u8(0).u8(26).u8(1).u8(3).fill(64).b,
      Builder().str("GFX", 4).u8(2).u8(0).i32(65535).i32(65535).i32(65535).u8(0).u8(26).u8(3).u8(1).b,
      Builder().str("IMG", 4).u8(2).header(2, 2, 1, 89, 3, 1).fill(64).b,                        // unknown types
      Builder().str("IMG", 4).u8(2).header(2, 2, 1, 73, 3, 1).fill(64).b,
      Builder().str("IMG", 4).u8(2).header(2, 2, 1, 1, 200, 1).fill(64).b,                       // unknown mode
      Builder().str("PNG", 4).fill(40).b,                                                        // other magic
      // Cubes whose faces are not square.
      Builder().str("IMG", 4).u8(2).header(8, 2, 1, IMAGE_R8, IMAGE_SOFT_CUBE, 1).fill(96).b,
      Builder().str("IMG", 4).u8(1).header(8, 2, 1, IMAGE_R8, IMAGE_SOFT_CUBE, 1).fill(96).b,
      Builder().str("GFX", 4).u8(4).header(2, 1, 1, 5, IMAGE_SOFT_CUBE, 1).fill(12).b,
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    Image img;
    // The object holds an image before each load, so the check below proves that a failed load
    // empties it.
    ASSERT_TRUE(img.create(2, 2, 1, IMAGE_R8, IMAGE_SOFT, 1));
    EXPECT_FALSE(Load(img, cases[i])) << i;
    EXPECT_FALSE(img.is()) << i;
  }
  Bytes good = Builder().str("IMG", 4).u8(2).header(1, 1, 1, IMAGE_R8, 3, 1).fill(1).b;
  File f(good.data(), int(good.size()));
  // The bytes make a complete one pixel image; what is wrong is the state of the File, which load
  // has to respect before it reads.
  f.ok = 0;
  Image img;
  EXPECT_FALSE(img.load(f));
}

TEST(ImageFile, TruncatedAtEveryByte) {
  Image rgba, bc;
  ASSERT_TRUE(rgba.create(3, 3, 1, IMAGE_R8G8B8A8, IMAGE_SOFT_CUBE, 0));
  ASSERT_TRUE(bc.create(9, 9, 1, IMAGE_BC1, IMAGE_SOFT, 0));
  // Each fixture is exactly as long as its image needs, for example 12 + 3 = 15 bytes for two RGB
  // mips of 2 x 2. A spare byte would let the longest cuts load and break the test.
  const Bytes fixtures[] = {
      Saved(rgba),
      Saved(bc),
      Builder().str("IMG", 4).u8(0).header(2, 2, 1, 1, IMAGE_SOFT, 2).fill(20).b,
      Builder().str("IMG", 4).u8(1).header(9, 9, 1, IMAGE_BC1, IMAGE_SOFT, 2).fill(80).b,
      Builder().str("GFX", 4).u8(0).u8(0).i32(2).i32(2).u8(0).u8(3).u8(2).u8(1).fill(15).b,
      Builder().str("GFX", 4).u8(2).u8(0).i32(2).i32(2).i32(1).u8(0).u8(25).u8(3).u8(1).fill(32).b,
      Builder().str("GFX", 4).u8(3).header(2, 2, 1, 2, IMAGE_SOFT, 2).fill(20).b,
  };
  for (size_t k = 0; k < std::size(fixtures); k++) {
    const Bytes& full = fixtures[k];
    Image whole;
    // The full fixture has to load first; otherwise its cuts would fail for some other reason and
    // prove nothing.
    ASSERT_TRUE(Load(whole, full)) << k;
    // Runs from the empty file to one byte short of the whole, so cuts fall inside the magic, the
    // header and the pixel data.
    for (size_t n = 0; n < full.size(); n++) {
      Bytes part(full.begin(), full.begin() + long(n));
      Image img;
      EXPECT_FALSE(Load(img, part)) << "fixture " << k << " cut at " << n;
      EXPECT_FALSE(img.is());
    }
  }
}

TEST(ImageFile, SeededByteFlips) {
  Image rgba, bc;
  ASSERT_TRUE(rgba.create(5, 3, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 0));
  ASSERT_TRUE(bc.create(9, 9, 1, IMAGE_BC1, IMAGE_SOFT_CUBE, 0));
  const Bytes fixtures[] = {
      Saved(rgba), Saved(bc),
      Builder().str("IMG", 4).u8(0).header(2, 2, 1, 1, IMAGE_SOFT, 2).fill(20).b,
      Builder().str("GFX", 4).u8(1).u8(0).i32(2).i32(2).i32(1).u8(0).u8(3).u8(3).u8(2).fill(15).b,
      Builder().str("GFX", 4).u8(4).header(2, 2, 1, 9, IMAGE_SOFT, 1).fill(8).b,
  };
  // A fixed seed repeats the same 3000 files on every run, so a failure can be reproduced.
  std::mt19937 rng(24);
  int loaded = 0;
  for (int run = 0; run < 3000; run++) {
    Bytes b = fixtures[rng() % std::size(fixtures)];
    int flips = 1 + int(rng() % 3);
    // The mask is 1 to 255 and not 0, so a flip does change its byte. Two flips may still meet on
    // one byte.
    for (int i = 0; i < flips; i++) b[rng() % b.size()] ^= uint8_t(1 + rng() % 255);
    Image img;
    // Either outcome is accepted, since a flip in the pixels leaves a valid file. The rule is that
    // a failed load leaves no half built image.
    if (Load(img, b)) loaded++;
    else EXPECT_FALSE(img.is());
  }
  EXPECT_GT(loaded, 0);  // flips in pixel data still load
}

TEST(ImageFile, SaveByNameReplacesOnlyWhenComplete) {
  ov_test::TempFolder dir;
  Str name = Str((dir / "a.img").c_str());
  Image one, two;
  ASSERT_TRUE(one.create(2, 2, 1, IMAGE_R8, IMAGE_SOFT, 1));
  // The two sizes differ, so the size loaded back tells which save is on the disk.
  ASSERT_TRUE(two.create(4, 4, 1, IMAGE_R8, IMAGE_SOFT, 1));
  ASSERT_TRUE(one.save(name));
  // The temporary cannot be written: the save fails and the old file stays.
  ASSERT_EQ(mkdir((dir / "a.img@new").c_str(), 0700), 0);
  // A directory holds the name the save writes to first, so that file cannot be opened. Since
  // a.img is replaced at the end of a save, it is untouched here.
  EXPECT_FALSE(two.save(name));
  Image back;
  ASSERT_TRUE(back.load(name));
  EXPECT_EQ(back.size, VecI(2, 2, 1));
  // The name has to be free again before the second save can succeed.
  rmdir((dir / "a.img@new").c_str());
  ASSERT_TRUE(two.save(name));
  ASSERT_TRUE(back.load(name));
  EXPECT_EQ(back.size, VecI(4, 4, 1));
  struct stat st;
  // A completed save leaves no temporary behind.
  EXPECT_NE(stat((dir / "a.img@new").c_str(), &st), 0);
  EXPECT_FALSE(back.load(Str((dir / "missing.img").c_str())));
}

TEST(ImageFile, DeviceTypeAndSizeLimits) {
  ov_test::GpuDouble gpu;
  // The list names the types this device cannot create.
  gpu.start({IMAGE_R8G8B8});
  // An R8G8B8 texture lives as R8G8B8A8 here; the file keeps R8G8B8 and loads back through the conversion.
  Image soft;
  ASSERT_TRUE(soft.create(4, 4, 1, IMAGE_R8G8B8, IMAGE_SOFT, 0));
  soft.lock(LOCK_WRITE);
  soft.setColor(3, 2, Color(7, 8, 9));
  soft.unlock();
  // Rebuilds the smaller mips from the changed one before the whole chain is copied.
  soft.updateMipMaps();
  Image hw;
  ASSERT_TRUE(soft.copy(hw, -1, -1, -1, -1, IMAGE_2D));
  EXPECT_EQ(hw.hwType, IMAGE_R8G8B8A8);
  Bytes file = Saved(hw);
  // The type byte is the declared R8G8B8 here, although the texture is stored as R8G8B8A8.
  EXPECT_EQ(file[17], IMAGE_R8G8B8);
  Image back;
  ASSERT_TRUE(Load(back, file));
  EXPECT_EQ(back.type, IMAGE_R8G8B8);
  EXPECT_EQ(back.hwType, IMAGE_R8G8B8A8);
  back.lockRead();
  EXPECT_EQ(back.getColor(3, 2), Color(7, 8, 9, 255));
  back.unlock();

  // The device's largest texture: stored mips above it are passed over, in version 2 and version 1 data.
  ImageGpu.maxTextureSize = 2;
  Image big;
  ASSERT_TRUE(big.create(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 0));
  // Each mip is painted with its own number in red, so a pixel read later tells which stored mip
  // it came from.
  for (int m = 0; m < big.mips; m++) {
    big.lock(LOCK_WRITE, m);
    for (int y = 0; y < big.lockSize.y; y++)
      for (int x = 0; x < big.lockSize.x; x++) big.setColor(x, y, Color(uint8_t(m), 0, 0, 255));
    big.unlock();
  }
  Image hw_big;
  // 0 lifts the limit while the 8 x 8 texture is made and saved. It goes back to 2 before the
  // load, which is the step under test.
  ImageGpu.maxTextureSize = 0;
  ASSERT_TRUE(big.copy(hw_big, -1, -1, -1, -1, IMAGE_2D, -1, FILTER_BEST, 0, FILTER_LINEAR));
  Bytes v2 = Saved(hw_big);
  ImageGpu.maxTextureSize = 2;
  ASSERT_TRUE(Load(back, v2));
  // Mips of 8 and 4 are over the limit of 2. The stored mips 2 and 3 remain and become mips 0 and
  // 1.
  EXPECT_EQ(back.size, VecI(2, 2, 1));
  EXPECT_EQ(back.mips, 2);
  back.lockRead();
  EXPECT_EQ(back.getColor(1, 1).r, 2);  // stored mip 2
  back.unlock();

  // Version 1 has the largest mip first: 64 bytes of 10 for 4 x 4, 16 of 20 for 2 x 2 and 4 of 30
  // for the last pixel. The load must step over the 64 bytes to reach its new mip 0.
  Builder v1;
  v1.str("IMG", 4).u8(1).header(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_2D, 3);
  v1.b.insert(v1.b.end(), 64, 10);
  v1.b.insert(v1.b.end(), 16, 20);
  v1.b.insert(v1.b.end(), 4, 30);
  ASSERT_TRUE(Load(back, v1.b));
  EXPECT_EQ(back.size, VecI(2, 2, 1));
  EXPECT_EQ(back.mips, 2);
  back.lockRead(0);
  EXPECT_EQ(back.getColor(0, 0), Color(20, 20, 20, 20));
  back.unlock();
  back.lockRead(1);
  EXPECT_EQ(back.getColor(0, 0), Color(30, 30, 30, 30));
  back.unlock();
  // The limit is global and would shrink the textures of later tests.
  ImageGpu.maxTextureSize = 0;
}

TEST(ImageFile, TheBudgetCanAskForFewerMips) {
  ov_test::TempFolder dir;
  Str name = Str((dir / "big.img").c_str());
  Image img;
  ASSERT_TRUE(img.create(16, 8, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 0));
  ASSERT_TRUE(img.save(name));
  // Static, so the hook below can count without a capture and stay a plain function.
  static int told = 0;
  // The hooks are global; the ones bound before are put back at the end.
  ImageBudgetHooks bound = ImageBudget;
  // Asks to drop the two largest mips: 16 x 8 becomes 4 x 2 and the chain goes from 5 mips to 3.
  ImageBudget.reduction = [](const Image&, const Str&, const ImageHeader&) { return 2; };
  ImageBudget.loaded = [](Image& loaded, const Str&, bool ok) { told += ok && loaded.is(); };
  Image back;
  ASSERT_TRUE(back.load(name));
  EXPECT_EQ(back.size, VecI(4, 2, 1));
  EXPECT_EQ(back.mips, 3);
  EXPECT_EQ(told, 1);
  Bytes bytes = Saved(img);
  ASSERT_TRUE(Load(back, bytes));  // loads from a File are not the budget's
  EXPECT_EQ(back.size, VecI(16, 8, 1));
  ImageBudget = bound;
}
