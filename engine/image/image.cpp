// The image object: creation with the device check and fallback types,
// locking with read-back and upload, sizes, content stamps and the cache.
//
// Map: emptying | creation | locking | sizes | stamps | soft to GPU | cache
#include "engine/image/image.h"

#include <atomic>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "engine/base/alloc.h"
#include "engine/base/exit.h"
#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/image/image_data.h"
#include "engine/image/image_gpu.h"
#include "engine/image/image_stream.h"
#include "engine/misc/language.h"
#include "engine/misc/lock.h"

namespace OV {

// Runs the life of an image record whose pixels sit either in CPU memory or in a GPU texture
// reached through the ImageGpu function pointers. The creation calls end in createBlock, which
// reuses a matching image or empties the record and builds it anew; the fallback paths retry it
// with other types. A lock on a GPU image borrows a CPU buffer, fills it from the texture when old
// pixels matter, and the last unlock uploads it. Emptying, creating and written unlocks also bump
// a content stamp, kept outside the record in a table by image address.
ImageGpuBackend ImageGpu;

void Image::swap(Image& o) {
  if (flags || o.flags) SwapImageStreams(*this, o);
  swapRecords(o);
}

// Raw bytes can trade places because no field points into the record itself: lockData points into
// the separate data block, so it stays valid at the new address. A field that refers to its own
// image would break this.
void Image::swapRecords(Image& o) {
  Image tmp;
  memcpy(static_cast<void*>(&tmp), static_cast<const void*>(this), sizeof(Image));
  memcpy(static_cast<void*>(this), static_cast<const void*>(&o), sizeof(Image));
  memcpy(static_cast<void*>(&o), static_cast<const void*>(&tmp), sizeof(Image));
  memset(static_cast<void*>(&tmp), 0, sizeof(Image));  // owns nothing now
}

// --- Emptying ---
void (*ImageDestroyedHook)(const Image* image) = nullptr;

// The hook runs after del(), so it sees an empty record and can use only the address.
Image::~Image() {
  del();
  if (ImageDestroyedHook) ImageDestroyedHook(this);
}

// The texture is untracked and retired while the record still describes it, so clearing must come
// last. All zero bytes equal a default-constructed image, which makes a second del() harmless.
Image& Image::del() {
  CancelImageStream(*this);
  bumpStamp();
  if (texture) {
    if (ImageGpu.untrack) ImageGpu.untrack(*this);
    if (ImageGpu.retire) ImageGpu.retire(*this);
  }
  Free(data);
  memset(static_cast<void*>(this), 0, sizeof(Image));
  return *this;
}

// --- Creation ---
VecI Image::textureSize() const {
  // Block-compressed textures other than PVRTC are made with the visible size, the rest with the
  // padded storage size. Soft images report hwSize too.
  const ImageTypeDesc& d = ImageTI(hwType);
  if (IsHW(mode) && (d.blockWidth > 1 || d.blockHeight > 1) && !IsPVRTC(hwType)) return size;
  return hwSize;
}

// Works out what share of the texture the visible picture covers. For example, a 100x60x1 size in
// a 128x64x1 texture gives partialUV (0.78125, 0.9375, 1); a zero texture axis gives 0 instead of
// dividing by it.
Image& Image::setPartial() {
  VecI t = textureSize();
  partial = size.x != t.x || size.y != t.y || size.z != t.z;
  if (!partial) {
    partialUV = Vec(1, 1, 1);
  } else {
    partialUV = Vec(t.x ? float(size.x) / t.x : 0, t.y ? float(size.y) / t.y : 0, t.z ? float(size.z) / t.z : 0);
  }
  return *this;
}

Image& Image::setInfo() {
  bytesPerPixel = ImageTI(hwType).bytesPerPixel;
  return setPartial();
}

// Fills in the record only: no pixels or texture are made, and hwSize takes the given size without
// padding.
Image& Image::setDescription(int x, int y, int z, int t, int m, int s) {
  size = hwSize = VecI(x, y, z);
  type = hwType = uint8_t(t);
  mode = uint8_t(m);
  mips = 1;
  samples = uint8_t(s);
  return setInfo();
}

bool Image::createEx(int x, int y, int z, int t, int m, int mip_count, int s, const void* const* mip_data) {
  return createBlock(x, y, z, t, m, mip_count, s, mip_data, true);
}

bool Image::createToFill(int x, int y, int z, int t, int m, int mip_count) {
  return IsSoft(m) && createBlock(x, y, z, t, m, mip_count, 1, nullptr, false);
}

// Asking for 0x0x0 is a valid way to empty the image and returns true; other sizes below 1, or
// IMAGE_NONE with a real size, empty it and return false. Each later failure also leaves the image
// empty.
bool Image::createBlock(int x, int y, int z, int t, int m, int mip_count, int s, const void* const* mip_data,
                        bool clear) {
  bumpStamp();
  if (x < 1 || y < 1 || z < 1 || t == IMAGE_NONE) {
    del();
    return x == 0 && y == 0 && z == 0;
  }
  // Cube faces are square: the blur and the face lookups walk them as N x N.
  if ((z != 1 && m != IMAGE_3D && m != IMAGE_SOFT) || (IsCube(m) && x != y) || t < 0 || t >= IMAGE_TYPE_NUM ||
      s != 1) {
    del();
    return false;
  }
  // A mip_count of 0 or less means the full chain, and a larger one is cut to it: with a chain of
  // 4, asking for 0 or 9 gives 4, and asking for 2 gives 2.
  int n = TotalMipMaps(x, y, z);
  if (mip_count > 0 && mip_count < n) n = mip_count;

  // An image of the same form keeps its block or texture, and pixels not given keep their old
  // values. A GPU image with mip_data is rebuilt instead, as this path can only copy into CPU
  // memory.
  if (size == VecI(x, y, z) && type == t && mode == m && mips == n && samples == 1 &&
      (!mip_data || IsSoft(m)) && flags == 0) {
    unlock();
    if (mip_data) {
      for (int i = 0; i < n; i++) {
        if (!mip_data[i]) continue;
        MipLayout l = TypeLayout(hwSize.x, hwSize.y, hwSize.z, i, hwType);
        CopyImageDataFaces(static_cast<const uint8_t*>(mip_data[i]), l, mipData(i), l, faces());
      }
    }
    return true;
  }

  if (IsHW(m)) {
    if (!ImageGpuCreated()) {
      del();
      return false;
    }
    uint8_t need = ImageModeUsage(m);
    // Every usage bit the mode needs must be present in the type, but this can be judged only once
    // the device's type usage is known.
    if (ImageUsageKnown && m != IMAGE_NO_GPU && (ImageTypes[t].usage & need) != need) {
      del();
      return false;
    }
  }

  del();
  size = VecI(x, y, z);
  hwSize = VecI(PaddedWidth(x, y, 0, t), PaddedHeight(x, y, 0, t), z);
  type = hwType = uint8_t(t);
  mode = uint8_t(m);
  mips = uint8_t(n);
  samples = 1;
  // Sizes are 32-bit elsewhere, as in memUsage(), so the total is computed in 64 bits and refused
  // from 4 GiB up before anything is allocated.
  if (ImageSize64(hwSize.x, hwSize.y, hwSize.z, t, m, n, 1) >= (uint64_t(1) << 32)) {
    del();
    return false;
  }

  if (IsSoft(m)) {
    setInfo();
    // Pixels not given read as zero; a block that the given mips fill whole
    // is not cleared first.
    uint64_t given = 0;
    // With mips of 64 and 16 bytes and only the first given, given is 64 against 80, so the block
    // is cleared and the second mip reads as zero.
    for (int i = 0; mip_data && i < n; i++) given += mip_data[i] ? uint64_t(faceSize(i)) * faces() : 0;
    data = static_cast<uint8_t*>(!clear || given == memUsage() ? Alloc(int64_t(memUsage())) : AllocZero(memUsage()));
    updateLockInfo();
    if (mip_data) {
      for (int i = 0; i < n; i++)
        if (mip_data[i]) memcpy(mipData(i), mip_data[i], size_t(faceSize(i)) * faces());
    }
    return true;
  }
  if (!ImageGpu.createTexture || !ImageGpu.createTexture(*this, mip_data)) {
    del();
    return false;
  }
  setInfo();
  return true;
}

// Walks the chain of substitute types until one can be created. On success type still says what
// was asked for while hwType holds the substitute, so repeating the same request matches the
// existing image and reuses it.
bool Image::create(int x, int y, int z, int t, int m, int mip_count, bool allow_fallback) {
  if (createEx(x, y, z, t, m, mip_count, 1, nullptr)) return true;
  if (x <= 0 || y <= 0 || z <= 0 || !allow_fallback) return false;
  for (int f = ImageTypeOnFail(t); f != IMAGE_NONE; f = ImageTypeOnFail(f)) {
    if (createEx(x, y, z, f, m, mip_count, 1, nullptr)) {
      type = uint8_t(t);
      return true;
    }
  }
  return false;
}

Str ImageCreateFailureText(int x, int y, int z, int t, int m) {
  bool polish = ExitConfig.language == LANG_POLISH;
  // The unsigned cast turns a negative type into a huge number, so one test covers both ends of
  // the table.
  const char* name = (unsigned(t) < IMAGE_TYPE_NUM && ImageTypes[t].name) ? ImageTypes[t].name : "";
  Str s = polish ? u"Nie można utworzyć obrazka " : u"Can't create Image ";
  s += int32_t(x);
  s += u"x";
  s += int32_t(y);
  s += u"x";
  s += int32_t(z);
  s += polish ? u", typ " : u", type ";
  s += name;
  s += polish ? u", tryb " : u", mode ";
  s += int32_t(m);
  s += u".";
  return s;
}

void Image::createOrExit(int x, int y, int z, int t, int m, int mip_count, bool allow_fallback) {
  if (!create(x, y, z, t, m, mip_count, allow_fallback)) Exit(ImageCreateFailureText(x, y, z, t, m));
}

// --- Locking ---
void Image::updateLockInfo() {
  pitch = uint32_t(ImagePitch(hwSize.x, hwSize.y, lockMip, hwType));
  pitch2 = pitch * uint32_t(ImageBlocksY(hwSize.x, hwSize.y, lockMip, hwType));
  lockSize = mipSize(lockMip);
  lockData = mipData(lockMip, lockFace);
}

bool Image::lock(int lock_mode, int m, int f) {
  // A streamed image's record is the full picture while its texture is still the reduced one.
  if (flags & IMAGE_STREAM_MISSING) return false;
  if (m >= mips || m < 0 || type == IMAGE_NONE || lock_mode == LOCK_NONE || f >= faces() || f < 0) return false;
  // Nested locks must name the same mip and face with a compatible mode. The first lock's mode
  // stays in force and decides whether the last unlock uploads.
  if (lockCount > 0) {
    if (m != lockMip || f != lockFace || !LockModeCompatible(lockMode, lock_mode)) return false;
    lockCount++;
    return lockData != nullptr;
  }
  bool gpu = IsHW(mode);
  // The buffer has room for the whole image, since mipData() finds the locked mip by its offset in
  // the full layout.
  if (gpu && !data) data = static_cast<uint8_t*>(Alloc(memUsage()));
  lockMip = uint8_t(m);
  lockFace = uint8_t(f);
  lockMode = uint8_t(lock_mode);
  lockCount = 1;
  updateLockInfo();
  if (gpu && lock_mode != LOCK_WRITE && lock_mode != LOCK_APPEND) {
    if (!ImageGpu.readTexture || !ImageGpu.readTexture(*this)) {
      // The lock is undone by hand because unlock() would upload the unread buffer for a mode that
      // writes.
      lockMode = 0;
      lockData = nullptr;
      lockCount = 0;
      pitch = pitch2 = 0;
      lockSize = VecI(0);
      lockMip = lockFace = 0;
      Free(data);
      return false;
    }
  }
  return lockData != nullptr;
}

Image& Image::unlock() {
  if (lockCount <= 0) return *this;
  if (--lockCount > 0) return *this;
  // The upload must come before the lock fields are reset and the buffer is freed, since the
  // backend gets only the image to work from.
  if (lockMode > LOCK_READ) {
    if (IsHW(mode)) {
      OV_CHECK(ImageGpu.updateTexture, "a GPU image was locked without a GPU backend");
      ImageGpu.updateTexture(*this);
    }
    bumpStamp();
  }
  lockMode = lockFace = lockMip = 0;
  // Soft images go back to describing mip 0 of face 0, so their pitch and lockData stay usable
  // without a lock.
  if (IsSoft(mode)) {
    updateLockInfo();
    return *this;
  }
  lockData = nullptr;
  pitch = pitch2 = 0;
  lockSize = VecI(0);
  Free(data);
  return *this;
}

// --- Sizes ---
VecI Image::mipSize(int m) const {
  // Shifting an int by its full width or more is undefined, hence the cut at 31. A side of 5 gives
  // 2 at mip 1 and 1 at mip 3.
  auto dim = [m](int v) { return m >= 31 ? 1 : ((v >> m) < 1 ? 1 : (v >> m)); };
  return {dim(size.x), dim(size.y), dim(size.z)};
}

// Covers all depth slices of one face: a depth of 8 has 2 slices at mip 2 and never fewer than 1.
int Image::faceSize(int m) const {
  int z = m >= 31 ? 1 : hwSize.z >> m;
  return slicePitch(m) * (z < 1 ? 1 : z);
}

// Faces of one mip lie next to each other, so a single copy of faceSize(m) * faces() bytes from
// face 0 fills the mip.
uint8_t* Image::mipData(int m, int f) const {
  if (!data) return nullptr;
  return data + ImageMipOffset(hwSize.x, hwSize.y, hwSize.z, hwType, mode, mips, m) + size_t(f) * faceSize(m);
}

uint32_t Image::memUsage() const { return ImageSize(hwSize.x, hwSize.y, hwSize.z, hwType, mode, mips, samples); }

uint32_t Image::gpuMemUsage() const {
  if (IsSoft(mode) || !type) return 0;
  VecI t = textureSize();
  return ImageSize(t.x, t.y, t.z, hwType, mode, mips, samples);
}

// --- Content stamps ---
namespace {

struct Stamps {
  RecursiveLock lock;
  std::unordered_map<const Image*, uint64_t> map;
};
std::atomic<bool> StampsOn{false};
std::atomic<uint64_t> StampCounter{1};

Stamps& TheStamps() {
  static Stamps* stamps = new Stamps;  // lives to the end: images may be emptied at exit
  return *stamps;
}

}  // namespace

// The first call for an image enters it in the table. Values come from one shared counter, so no
// two images get the same one. Entries outlive their images, but del() has raised the value by
// then, so a new image at that address does not show the old stamp.
uint64_t Image::stamp() {
  StampsOn = true;
  Stamps& s = TheStamps();
  RecursiveLockGuard locker(s.lock);
  auto it = s.map.find(this);
  if (it != s.map.end()) return it->second;
  uint64_t v = ++StampCounter;
  s.map.emplace(this, v);
  return v;
}

// Costs one atomic read until someone first asks for a stamp, and images nobody asked about are
// not added.
void Image::bumpStamp() {
  if (!StampsOn) return;
  Stamps& s = TheStamps();
  RecursiveLockGuard locker(s.lock);
  auto it = s.map.find(this);
  if (it != s.map.end()) it->second = ++StampCounter;
}

// --- Soft to GPU in one creation ---
bool Image::createHWfromSoft(Image& src, int t, int m, uint32_t copy_flags) {
  // createEx works out the padded size from the visible one, so a source stored with other
  // dimensions would have its mips read in the wrong layout. The limit of 32 matches the mip_data
  // array below.
  if (!IsSoft(src.mode) || src.mips > 32 || src.hwSize.x != PaddedWidth(src.size.x, src.size.y, 0, src.hwType) ||
      src.hwSize.y != PaddedHeight(src.size.x, src.size.y, 0, src.hwType))
    return false;
  Image temp;
  // When converting in place, the result is built aside so the source pixels survive the attempts
  // and a failure leaves the image as it was. A separate destination is left empty if every
  // attempt fails.
  Image& dest = (this == &src) ? temp : *this;
  auto create_from = [&](const Image& s) {
    const void* mip_data[32];
    for (int i = 0; i < s.mips; i++) mip_data[i] = s.mipData(i, 0);
    return dest.createEx(s.size.x, s.size.y, s.size.z, s.hwType, m, s.mips, s.samples, mip_data);
  };
  bool done = create_from(src);
  if (!done && !(copy_flags & IC_EXACT_TYPE)) {
    Image converted;
    const Image* from = &src;
    for (int c = ImageTypeOnFail(from->hwType); c != IMAGE_NONE && !done; c = ImageTypeOnFail(c)) {
      if (IsHW(m) && ImageUsageKnown) {
        uint8_t need = ImageModeUsage(m) | (src.samples > 1 ? IMAGE_USAGE_MS : 0);
        // Skips types the device can't use in this mode before paying for a conversion.
        if ((ImageTypes[c].usage & need) != need) continue;
      }
      Image next;
      uint32_t flags = (copy_flags & ~uint32_t(IC_EXACT_TYPE | IC_CONVERT_GAMMA | IC_IGNORE_GAMMA | IC_BLUR_CUBE_MIPS)) |
                       IC_CONVERT_GAMMA;
      if (!from->copy(next, -1, -1, -1, c, from->mode, from->mips, FILTER_BEST, flags, FILTER_BEST)) continue;
      if (next.mips <= 32) done = create_from(next);
      // Each later conversion starts from the last converted image, which must be swapped out of
      // next before next is destroyed.
      converted.swap(next);
      from = &converted;
    }
  }
  if (!done) return false;
  if (&dest == &temp) swap(temp);
  type = uint8_t(t);
  return true;
}

// --- The "Image" cache ---
template <>
bool ClassFunc<Image>::LoadName(void* data, const Str& name) {
  return static_cast<Image*>(data)->load(name);
}

Cache<Image>& ImageCache() {
  static Cache<Image> cache("Image", 64);
  return cache;
}

}  // namespace OV
