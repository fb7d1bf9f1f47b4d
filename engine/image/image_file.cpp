// The engine's image file "IMG": magic, a var-uint version, a 15-byte header
// and the raw mip data in the image's own format. Version 2 is written (mips
// smallest first, padded sizes); versions 0 and 1 are read too (mip 0 first,
// sizes as stored). Every size read is checked against the bytes the File
// still holds before anything is created.
//
// Map: shared | writing | loading by File and name | version 2 | versions 0 and 1
#include <cstring>

#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/image/image_data.h"
#include "engine/image/image_file.h"
#include "engine/image/image_gpu.h"
#include "engine/image/image_stream.h"
#include "engine/image/tex_budget.h"
#include "engine/memory/mems.h"

namespace OV {

// --- Shared ---
namespace {

// Version 0 numbered its types in an older order.
constexpr ImageType OldTypesV0[48] = {
    IMAGE_NONE, IMAGE_R8G8B8A8, IMAGE_R8G8B8A8_SRGB, IMAGE_R8G8B8, IMAGE_R8G8B8_SRGB, IMAGE_R8G8, IMAGE_R8,
    IMAGE_A8, IMAGE_L8, IMAGE_L8_SRGB, IMAGE_L8A8, IMAGE_L8A8_SRGB, IMAGE_R10G10B10A2, IMAGE_I8, IMAGE_I16,
    IMAGE_I24, IMAGE_I32, IMAGE_F16, IMAGE_F32, IMAGE_F16_2, IMAGE_F32_2, IMAGE_F16_3, IMAGE_F32_3, IMAGE_F16_4,
    IMAGE_F32_4, IMAGE_F32_3_SRGB, IMAGE_F32_4_SRGB, IMAGE_BC1, IMAGE_BC1_SRGB, IMAGE_BC2, IMAGE_BC2_SRGB,
    IMAGE_BC3, IMAGE_BC3_SRGB, IMAGE_BC4, IMAGE_BC5, IMAGE_BC6, IMAGE_BC7, IMAGE_BC7_SRGB, IMAGE_ETC2_RGB,
    IMAGE_ETC2_RGB_SRGB, IMAGE_ETC2_RGBA1, IMAGE_ETC2_RGBA1_SRGB, IMAGE_ETC2_RGBA, IMAGE_ETC2_RGBA_SRGB,
    IMAGE_PVRTC1_2, IMAGE_PVRTC1_2_SRGB, IMAGE_PVRTC1_4, IMAGE_PVRTC1_4_SRGB,
};

int Max1(int v) { return v < 1 ? 1 : v; }
// Axis v at mip m, never below 1: 5 gives 2 at mip 1 and 1 from mip 2 on. After 31 or more
// halvings nothing of an int is left, so that case is answered without a shift, which would be
// undefined from 32 on.
int Shr(int v, int m) { return m >= 31 ? 1 : Max1(v >> m); }

}  // namespace

// The cast turns a negative number into a huge one, so a single comparison guards both ends of the
// table.
ImageType ImageTypeFromV0(int old_type) { return unsigned(old_type) < 48 ? OldTypesV0[old_type] : IMAGE_NONE; }

bool ImageTypeKnown(int type) { return unsigned(type) < IMAGE_TYPE_NUM && ImageTypes[type].name; }

uint64_t StoredMipBytes(int x, int y, int z, int m, int type, int faces) {
  // In 128 bits: header sizes up to 2^31 on each axis overflow 64.
  unsigned __int128 v = (unsigned __int128)(uint32_t(ImagePitch(x, y, m, type))) * uint32_t(ImageBlocksY(x, y, m, type)) *
                        uint32_t(Shr(z, m)) * uint32_t(faces);
  // Saturating lets callers add sizes up and still notice an overflow: alone, the top value
  // exceeds what a file can hold, and added to an earlier sum it wraps, which both loaders test
  // for.
  return v > ~uint64_t(0) ? ~uint64_t(0) : uint64_t(v);
}

// --- Writing ---
namespace {

// For these types saveIMG writes the type the data is held in (hwType) and does not convert to the
// nominal one. An image of type BC7 held as a fallback type is thus saved as that fallback.
bool NoEncoderFamily(int type) {
  return IsASTC(type) || IsETC(type) || IsPVRTC(type) || type == IMAGE_BC6 || type == IMAGE_BC7 ||
         type == IMAGE_BC7_SRGB;
}

// Writes pieces of at most 4096 bytes: 10000 becomes 4096, 4096 and 1808. Zero or a negative n
// writes nothing, so PutLocked can pass differences without testing them.
void PutZeros(File& f, int64_t n) {
  static const uint8_t zeros[4096] = {};
  while (n > 0) {
    int k = n > 4096 ? 4096 : int(n);
    f.put(zeros, k);
    n -= k;
  }
}

// One mip and face from a locked image into the file's layout.
void PutLocked(File& f, const Image& img, const MipLayout& file) {
  MipLayout mem = LockedLayout(img);
  // Equal layouts go out in one write, provided the byte count fits an int.
  if (mem == file && file.slice * file.depth <= INT32_MAX) {
    f.put(img.lockData, int(file.slice * file.depth));
    return;
  }
  // Only the part both layouts share is copied, and zeros fill up each row, slice and the volume.
  // With a file pitch of 16 and a memory pitch of 12, a row is 12 bytes and 4 zeros. The output
  // has the size the file layout states, which loading depends on: it works out mip offsets from
  // sizes, as none are stored.
  int depth = file.depth < mem.depth ? file.depth : mem.depth;
  int rows = file.rows < mem.rows ? file.rows : mem.rows;
  int n = file.pitch < mem.pitch ? file.pitch : mem.pitch;
  for (int z = 0; z < depth; z++) {
    for (int r = 0; r < rows; r++) {
      f.put(img.lockData + size_t(z) * mem.slice + size_t(r) * mem.pitch, n);
      PutZeros(f, file.pitch - n);
    }
    PutZeros(f, int64_t(file.rows - rows) * file.pitch);
  }
  PutZeros(f, int64_t(file.depth - depth) * file.slice);
}

}  // namespace

// The magic goes first and saveIMG adds the rest, just as load reads the magic before it hands
// over to loadIMG.
bool Image::save(File& f) const {
  f.put(uint32_t(ImageFileMagic));
  return saveIMG(f);
}

bool Image::saveIMG(File& f) const {
  if (flags && !const_cast<Image&>(*this).waitStream()) return false;  // nothing written
  // T is the type the file will state. Where it differs from hwType, the loop below converts one
  // mip and face at a time.
  int T = NoEncoderFamily(type) ? hwType : type;
  if (T > 72 || mode > IMAGE_SOFT_CUBE) return false;
  // After the version come the 15 bytes that ReadImageHeader takes apart: three axes of 4 bytes,
  // then type, mode and mip count in one byte each.
  f.putVarUInt(2);
  f.put(int32_t(size.x));
  f.put(int32_t(size.y));
  f.put(int32_t(size.z));
  f.put(uint8_t(T));
  f.put(uint8_t(mode));
  f.put(uint8_t(mips));
  // An image without a type is a header and nothing more; ImageLoader::load turns it back into an
  // empty image and reports success.
  if (!type) return f.ok;
  int W = PaddedWidth(size.x, size.y, 0, T), H = PaddedHeight(size.x, size.y, 0, T), D = size.z;
  int nfaces = faces();
  // A soft image whose memory already has the padded sizes is written as one block. Any other case
  // goes mip by mip through PutLocked.
  if (T == hwType && IsSoft(mode)) {
    if (hwSize == VecI(W, H, D)) {
      f.put(data, int(memUsage()));
      return f.ok;
    }
  }
  Image& self = const_cast<Image&>(*this);  // locking changes only the lock state
  // With the smallest mip first, a reader can take small mips from the start of the data and fetch
  // the larger ones later, as streamedMips does.
  for (int m = mips - 1; m >= 0; m--) {
    MipLayout file = TypeLayout(W, H, D, m, T);
    for (int face = 0; face < nfaces; face++) {
      Image temp;
      Image* locked = &self;
      // A conversion needs a temporary image for this mip and face; otherwise the image itself is
      // locked. A failure here leaves the output incomplete, which is harmless to a save by name
      // because that output is still in memory.
      if (T != hwType) {
        if (!extractMipMap(temp, T, m, face, FILTER_BEST, IC_CONVERT_GAMMA) || !temp.lockRead()) return false;
        locked = &temp;
      } else if (!self.lockRead(m, face)) {
        return false;
      }
      PutLocked(f, *locked, file);
      locked->unlock();
    }
  }
  return f.ok;
}

bool Image::save(const Str& name) const {
  File mem;
  mem.openWriteMemBlocks(65536);
  // The memory file stands at its end after writing, so it is rewound before the copy. A failed
  // save returns here, before the named file is touched.
  if (!save(mem) || !mem.pos(0)) return false;
  // Written beside the file and renamed over it, so a failed save keeps the old one.
  return mem.copyToFile(name, nullptr, nullptr, u"@new");
}

// --- Loading by File and by name ---
bool Image::load(File& f) {
  uint32_t magic = 0;
  // The comma form empties the image and then returns false, so a failed load leaves no earlier
  // picture behind.
  if (!f.get(magic)) return del(), false;
  // No name and no streaming: the File belongs to the caller, who may read on after the image, so
  // the load has to finish with it before returning.
  if (magic == ImageFileMagic) return loadIMG(f, nullptr, false);
  if (magic == GfxFileMagic) return loadGFX(f);
  del();
  return false;
}

bool Image::load(const Str& name) {
  File f;
  bool processed = false;
  if (!f.openReadEx(name, nullptr, processed, true)) return del(), false;
  uint32_t magic = 0;
  if (!f.get(magic)) return del(), false;
  if (magic == ImageFileMagic) {
    // This File is local, so streaming is allowed and its position after the load does not matter.
    // The budget's hook is told of failures as well.
    bool ok = loadIMG(f, &name, true);
    if (ImageBudget.loaded) ImageBudget.loaded(*this, name, ok);
    return ok;
  }
  if (magic == GfxFileMagic) return loadGFX(f);
  del();
  return false;
}

bool Image::loadIMG(File& f, const Str* name, bool allow_stream) {
  uint32_t version = f.getVarUInt();
  ImageHeader h;
  if (!f.ok || version > 2 || !ReadImageHeader(f, h)) return del(), false;
  // A number outside the old table becomes IMAGE_NONE. loadOldData refuses that, whereas version 2
  // takes it for a valid empty image.
  if (version == 0) h.type = ImageTypeFromV0(h.type);
  bool ok = version == 2 ? ImageLoader(*this, f, h, name, allow_stream).load()
                         : loadOldData(f, h.x, h.y, h.z, h.type, h.mode, h.mips);
  // Either loader can fail with the image partly built, so it is emptied here for both.
  if (!ok) del();
  return ok;
}

bool LoadIMGData(Image& image, File& f) {
  // The start is kept because version and header are read here just to choose a path: loadIMG
  // reads them again and needs f back at the version.
  const int64_t start = f.pos();
  const uint32_t version = f.getVarUInt();
  ImageHeader h;
  if (!f.ok || !ReadImageHeader(f, h)) return image.del(), false;
  if (version != 2 || h.mode != IMAGE_2D || ImageGpuCreated()) return f.pos(start) && image.loadIMG(f);
  // As a soft image it avoids the texture size limit and streaming, both of which ImageLoader
  // applies to GPU modes only.
  h.mode = IMAGE_SOFT;
  if (ImageLoader(image, f, h, nullptr, false).load()) return true;
  image.del();
  return false;
}

// The fields are copied one by one because the file's order (type, mode, mips) differs from the
// struct's. Ranges are left to the loaders, and after a short read h is unchanged.
bool ReadImageHeader(File& f, ImageHeader& h) {
  uint8_t b[15];
  if (!f.get(b, 15)) return false;
  memcpy(&h.x, b, 4);
  memcpy(&h.y, b + 4, 4);
  memcpy(&h.z, b + 8, 4);
  h.type = b[12];
  h.mode = b[13];
  h.mips = b[14];
  return true;
}

// --- Version 2 ---
ImageLoader::ImageLoader(Image& image, File& f, const ImageHeader& h, const Str* name, bool allow_stream)
    : image(image), f(f), header(h), name(name), allowStream(allow_stream) {}

bool ImageLoader::load() {
  const ImageHeader& h = header;
  // This comes before the validity checks, so an empty image loads as empty even if its other
  // fields would be refused.
  if (h.x < 1 || h.y < 1 || h.z < 1 || h.mips < 1 || h.type == IMAGE_NONE) {
    image.del();
    return true;
  }
  // The limit of 32 mips also protects mipBytes, offset and the local arrays of load, which have
  // 32 entries.
  if (!ImageTypeKnown(h.type) || h.mode > IMAGE_NO_GPU || h.mips > 32 || !ImageFileAxesFit(h.x, h.y, h.z))
    return false;
  if (IsCube(h.mode) && h.x != h.y) return false;  // cube faces are square
  facesFile = ImageFaces(h.mode);
  W = PaddedWidth(h.x, h.y, 0, h.type);
  H = PaddedHeight(h.x, h.y, 0, h.type);
  uint64_t total = 0;
  // offset[m] is the sum of all smaller mips, since those lie before m in the file. Mips of 64, 16
  // and 4 bytes get the offsets 20, 4 and 0, with a total of 84.
  for (int m = h.mips - 1; m >= 0; m--) {
    offset[m] = total;
    mipBytes[m] = StoredMipBytes(W, H, h.z, m, h.type, facesFile);
    total += mipBytes[m];
    if (total < mipBytes[m]) return false;  // wrapped
  }
  dataStart = f.pos();
  if (!f.ok || uint64_t(f.left()) < total) return false;
  dataEnd = dataStart + int64_t(total);

  // The wanted size: the device's largest texture limits GPU images.
  int x = h.x, y = h.y, z = h.z, mips = h.mips;
  int c = (name && ImageBudget.reduction) ? ImageBudget.reduction(image, *name, h) : 0;
  // Each step halves the axes and drops one mip, but at least one mip remains: 1024x512 with 10
  // mips and c = 2 becomes 256x128 with 8.
  if (c >= 1) {
    x = Shr(x, c);
    y = Shr(y, c);
    z = Shr(z, c);
    mips = mips - c > 1 ? mips - c : 1;
  }
  if (IsHW(h.mode) && ImageGpu.maxTextureSize >= 1) {
    // Halves until the longest axis fits, and the mip count follows down to 1: a width of 16384
    // with 3 mips under a limit of 4096 ends as 4096 with 1 mip.
    while ((x > y ? (x > z ? x : z) : (y > z ? y : z)) > ImageGpu.maxTextureSize) {
      x = Max1(x / 2);
      y = Max1(y / 2);
      z = Max1(z / 2);
      mips = (mips > 2 ? mips : 2) - 1;
    }
  }
  int device = ImageTypeForMode(h.type, h.mode);
  if (device == IMAGE_NONE) return false;
  int faces_dest = ImageFaces(h.mode);
  if (IsHW(h.mode)) TexLoadLog(h.type, device, x, y, mips, name);

  // Leading stored mips larger than wanted are passed over.
  int skip = 0;
  for (int sx = h.x, sy = h.y, sz = h.z; skip < h.mips - 1; skip++) {
    // An axis agrees to a skip when it is at least twice the wanted one or cannot shrink further,
    // and all three must agree. With 1024 stored and 256 wanted, 1024 and 512 are skipped (512 >=
    // 2 * 256) and 256 is kept. The last stored mip is never skipped.
    auto over = [](int s, int want) { return s < 2 || s >= 2 * want; };
    if (!(over(sx, x) && over(sy, y) && over(sz, z)) || (sx == 1 && sy == 1 && sz == 1)) break;
    sx = Max1(sx / 2);
    sy = Max1(sy / 2);
    sz = Max1(sz / 2);
  }
  VecI stored(Shr(h.x, skip), Shr(h.y, skip), Shr(h.z, skip));
  // No stored mip has the wanted size, as with a lone 1024 mip when 256 is wanted. The one the
  // loop stopped at is read alone and scaled by copy.
  if (stored != VecI(x, y, z)) {
    Image temp;
    if (!f.pos(dataStart + int64_t(offset[skip])) || !readFileMip(temp, skip)) return false;
    f.pos(dataEnd);
    return temp.copy(image, x, y, z, h.type, h.mode, mips, FILTER_BEST, IC_CONVERT_GAMMA, FILTER_BEST);
  }

  bool direct = device == h.type && faces_dest == facesFile;
  // j counts the stored mips to use: 10 stored, 2 skipped and 8 wanted gives 8. Starting at the
  // smallest of them lets all j be read in one forward pass.
  int j = h.mips - skip < mips ? h.mips - skip : mips;
  if (!f.pos(dataStart + int64_t(offset[skip + j - 1]))) return false;
  // Fewer than j means that n mips come now and the larger ones later. If StreamImageLoad returns
  // false, all j are read below.
  if (int n = streamedMips(j, skip); n < j) {
    int full_mips = TotalMipMaps(x, y, z);
    if (mips < full_mips) full_mips = mips;
    if (StreamImageLoad(*this, VecI(x, y, z), full_mips, device, faces_dest, direct, skip, j, n)) return true;
  }

  // The mips in the image's layout, smallest first.
  int Wd = PaddedWidth(x, y, 0, device), Hd = PaddedHeight(x, y, 0, device);
  uint64_t image_bytes = 0;
  uint64_t at[32];
  for (int m = j - 1; m >= 0; m--) {
    at[m] = image_bytes;
    image_bytes += StoredMipBytes(Wd, Hd, z, m, device, faces_dest);
  }
  // The buffer size and the reads below are passed as int.
  if (image_bytes >= (uint64_t(1) << 31)) return false;
  bool same_layout = direct && Wd == W && Hd == H;
  // One mip with another layout rules out the block read, because it would shift the bytes that
  // follow it.
  for (int m = 0; m < j && same_layout; m++)
    same_layout = TypeLayout(W, H, h.z, skip + m, h.type) == TypeLayout(Wd, Hd, z, m, device);
  // A soft image in the file's layout with every mip stored: read straight in.
  int all_mips = TotalMipMaps(x, y, z);
  if (mips > 0 && mips < all_mips) all_mips = mips;
  // If the new image has another mip count or byte size than expected, its memory does not match
  // the data, and the general path below creates it again.
  if (same_layout && IsSoft(h.mode) && j == all_mips && image.createToFill(x, y, z, device, h.mode, mips) &&
      image.mips == j && image.memUsage() == image_bytes) {
    if (!f.get(image.data, int(image_bytes))) return false;
    image.setType(h.type);
    return allowStream || f.pos(dataEnd);
  }
  Mems<uint8_t> buffer;
  buffer.setNum(int(image_bytes));
  if (same_layout) {
    if (!f.get(buffer.data(), int(image_bytes))) return false;
  } else {
    // From the smallest to the largest is the file's order, so readMip needs no seeking.
    for (int m = j - 1; m >= 0; m--)
      if (!readMip(skip + m, device, TypeLayout(Wd, Hd, z, m, device), faces_dest, buffer.data() + at[m])) return false;
  }

  // Entries from j on stay null: the image may have more mips than were read, and those are built
  // after creation.
  const void* mip_data[32] = {};
  for (int m = 0; m < j; m++) mip_data[m] = buffer.data() + at[m];
  bool created = image.createEx(x, y, z, device, h.mode, mips, 1, mip_data);
  // While ImageUsageKnown is false, a type that could not be created gives way to the next one
  // from ImageTypeOnFail. Each round converts from the first device data and not from the last
  // attempt, so losses do not add up. A failed conversion goes on to the next type. The converted
  // pointers lead into soft, which has to live until createEx returns.
  for (int t = device; !created && !ImageUsageKnown;) {
    t = ImageTypeOnFail(t);
    if (t == IMAGE_NONE) break;
    Image soft;
    if (!soft.createEx(x, y, z, device, AsSoft(h.mode), j, 1, mip_data)) break;
    if (!soft.copy(soft, -1, -1, -1, t, -1, -1, FILTER_BEST, IC_EXACT_TYPE | IC_CONVERT_GAMMA, FILTER_BEST)) continue;
    const void* converted[32] = {};
    for (int m = 0; m < soft.mips; m++) converted[m] = soft.mipData(m);
    created = image.createEx(x, y, z, t, h.mode, mips, 1, converted);
  }
  if (!created) return false;
  // Creation used the device or a fallback type, so the file's type is set afterwards.
  image.setType(h.type);
  // With 1 mip read and 10 in the image, mips 1 to 9 are made from mip 0.
  if (j < image.mips) image.updateMipMaps(FILTER_BEST, IC_CONVERT_GAMMA, j - 1);
  if (allowStream) return true;
  // Skipped larger mips may still lie ahead, so the caller's File is moved past them.
  return f.pos(dataEnd);
}

// Returning j means that everything is read now. That is the answer for soft images, Files in
// memory, loads that may not stream and data already wholly in the read buffer. The caller has
// placed f at the smallest wanted mip.
int ImageLoader::streamedMips(int j, int skip) {
  if (!IsHW(header.mode) || !allowStream || f.kind() == FILE_MEM || f.kind() == FILE_MEM_BLOCKS) return j;
  if (f.left() <= f.buffered()) return j;
  // The mips already in the read buffer come now, smallest first, at least one.
  uint64_t room = uint64_t(f.buffered()), sum = 0;
  int n = 0;
  // With mips of 4, 16, 64 and 256 bytes and 100 bytes buffered, the first three fit (84) and the
  // fourth does not (340), so n is 3.
  for (int m = skip + j - 1; m >= skip; m--) {
    sum += mipBytes[m];
    if (sum > room) break;
    n++;
  }
  if (n < 1) n = 1;
  if (n >= j) return j;
  if (!TexBudgetIsReloadTarget(&image) && !ImageCache().contains(&image)) return j;
  return n;
}

// Reads from the current position, so the caller seeks first or goes through the mips in file
// order. All faces of mip m end up in a soft image of one mip.
bool ImageLoader::readFileMip(Image& temp, int m) {
  const ImageHeader& h = header;
  if (!temp.createEx(Shr(h.x, m), Shr(h.y, m), Shr(h.z, m), h.type, AsSoft(h.mode), 1, 1, nullptr)) return false;
  // The file's layout is mip m of the padded base size, the memory's is mip 0 of temp's own size.
  // The two can differ in pitch or rows, so ReadImageData gets both.
  MipLayout file = TypeLayout(W, H, h.z, m, h.type);
  MipLayout mem = TypeLayout(temp.hwSize.x, temp.hwSize.y, temp.hwSize.z, 0, temp.hwType);
  for (int face = 0; face < facesFile; face++)
    if (!ReadImageData(f, file, temp.mipData(0, face), mem)) return false;
  return f.ok;
}

bool ImageLoader::readMip(int m, int device, const MipLayout& dest, int faces_dest, uint8_t* out) {
  const ImageHeader& h = header;
  MipLayout file = TypeLayout(W, H, h.z, m, h.type);
  int64_t face_bytes = dest.slice * dest.depth;
  // Texels already in the device's type need no temporary image and go straight to out, with faces
  // face_bytes apart.
  if (device == h.type && faces_dest == facesFile) {
    for (int face = 0; face < facesFile; face++)
      if (!ReadImageData(f, file, out + size_t(face) * face_bytes, dest)) return false;
    return f.ok;
  }
  Image temp;
  if (!readFileMip(temp, m)) return false;
  if (!temp.copy(temp, -1, -1, -1, device, -1, -1, FILTER_BEST, IC_EXACT_TYPE | IC_CONVERT_GAMMA, FILTER_BEST))
    return false;
  for (int face = 0; face < faces_dest; face++) {
    // Worked out after the conversion, because copy has changed temp's type and with it the pitch
    // and rows.
    MipLayout mem = TypeLayout(temp.hwSize.x, temp.hwSize.y, temp.hwSize.z, 0, temp.hwType);
    CopyImageData(temp.mipData(0, face < temp.faces() ? face : 0), mem, out + size_t(face) * face_bytes, dest);
  }
  return true;
}

// --- Versions 0 and 1 (and GFX 3 and 4): mip 0 first, header sizes ---
bool Image::loadOldData(File& f, int x, int y, int z, int t, int m, int mip_count) {
  if (!ImageFileAxesFit(x, y, z) || mip_count < 1 || mip_count > 32 || !ImageTypeKnown(t) || t == IMAGE_NONE ||
      m > IMAGE_NO_GPU || (IsCube(m) && x != y))
    return false;
  int stored_faces = ImageFaces(m);
  uint64_t total = 0;
  for (int i = 0; i < mip_count; i++) {
    uint64_t b = StoredMipBytes(x, y, z, i, t, stored_faces);
    total += b;
    if (total < b) return false;
  }
  if (!f.ok || uint64_t(f.left()) < total) return false;

  int ix = x, iy = y, iz = z, imips = mip_count;
  if (IsHW(m) && ImageGpu.maxTextureSize >= 1) {
    while ((ix > iy ? (ix > iz ? ix : iz) : (iy > iz ? iy : iz)) > ImageGpu.maxTextureSize) {
      ix = Max1(ix / 2);
      iy = Max1(iy / 2);
      iz = Max1(iz / 2);
      imips = (imips > 2 ? imips : 2) - 1;
    }
  }
  // Even for a GPU mode the mips are gathered in a soft image first; the copy at the end makes the
  // GPU image from it.
  if (!create(ix, iy, iz, t, AsSoft(m), imips, true)) return false;

  // True when s is small enough to serve ref: some axis of 2 or more is below twice ref's, or s is
  // 1x1x1. For an image of 256, stored mips of 1024 and 512 fail and 256 passes. It is the reverse
  // of the skip test in ImageLoader::load.
  auto below_twice = [](VecI s, VecI ref) {
    return (s.x >= 2 && s.x < 2 * ref.x) || (s.y >= 2 && s.y < 2 * ref.y) || (s.z >= 2 && s.z < 2 * ref.z) ||
           (s.x == 1 && s.y == 1 && s.z == 1);
  };
  // c is the next image mip to fill, while i runs over the stored ones; they drift apart when
  // large mips are left out.
  int c = 0;
  for (int i = 0; i < mip_count; i++) {
    VecI s(Shr(x, i), Shr(y, i), Shr(z, i));
    MipLayout file = TypeLayout(x, y, z, i, t);
    int64_t face_bytes = file.slice * file.depth;
    bool use = c < mips && (i == mip_count - 1 || below_twice(s, size));
    if (!use) {
      // Data that is not used must still be passed over, since the next mip begins right after it.
      if (!SkipImageData(f, face_bytes * stored_faces)) return false;
      continue;
    }
    if (mipSize(c) == s && hwType == t) {
      for (int face = 0; face < stored_faces; face++) {
        if (!lock(LOCK_WRITE, c, face)) return false;
        // The result is not tested here; f.ok is checked once after the loop.
        ReadImageData(f, file, lockData, LockedLayout(*this));
        unlock();
      }
      c++;
      continue;
    }
    int filled = 1;
    for (int face = 0; face < stored_faces; face++) {
      Image temp;
      if (!temp.createEx(s.x, s.y, s.z, t, IMAGE_SOFT, 1, 1, nullptr)) return false;
      ReadImageData(f, file, temp.data, TypeLayout(temp.hwSize.x, temp.hwSize.y, temp.hwSize.z, 0, t));
      injectMipMap(temp, c, face, FILTER_BEST, 0);
      if (c == 0) {
        // The count restarts for each face, so all faces fill the same mips. The first stored mip
        // used also fills the following image mips while it is below twice their size, and the
        // next stored one continues after them.
        filled = 1;
        while (c + filled < mips && below_twice(s, mipSize(c + filled))) {
          injectMipMap(temp, c + filled, face, FILTER_BEST, 0);
          filled++;
        }
      }
    }
    c += filled;
  }
  // Mips the file did not supply are made from the last one filled, c - 1.
  if (c > 0) updateMipMaps(FILTER_BEST, 0, c - 1);
  else clear();
  if (!f.ok) return false;
  if (!IsSoft(m)) return copy(*this, -1, -1, -1, t, m, -1, FILTER_BEST, 0, FILTER_BEST);
  return true;
}

}  // namespace OV
