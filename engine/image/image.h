// Image: the engine's one image class, a CPU-only ("soft") image or a GPU
// texture of any type and mode, with its mips, cube faces and depth slices.
//
// Map: record | creation | locking | sizes | stamps | pixel access (pixel.cpp)
//      | sampling (sample.cpp, area.cpp) | copy and mips (image_copy.cpp,
//      image_mips.cpp, image_transform.cpp) | files (image_file.cpp, image_gfx.cpp)
#pragma once
#include <cstdint>

#include "engine/image/image_type.h"
#include "engine/math/color.h"
#include "engine/math/rect.h"
#include "engine/math/vec.h"
#include "engine/math/vec2.h"
#include "engine/math/vec4.h"
#include "engine/math/vec_int.h"

namespace OV {

class File;
class Str;

// The largest picture an imported file may make. Every reader checks its
// header against it before allocating anything; a caller's cap can only lower
// the built-in one (16384 per axis, 2^28 pixels).
struct ImageSizeCap {
  int maxX = 16384, maxY = 16384;
  uint64_t maxPixels = uint64_t(1) << 28;
  bool allows(int64_t x, int64_t y) const;
};

enum ImageFilter : uint8_t {
  FILTER_NEAREST = 0,
  FILTER_LINEAR = 1,
  FILTER_CUBIC_FAST = 2,
  FILTER_CUBIC_FAST_SMOOTH = 3,
  FILTER_CUBIC_FAST_MEDIUM = 4,
  FILTER_CUBIC_FAST_SHARP = 5,
  FILTER_CUBIC_PLUS = 6,
  FILTER_CUBIC_PLUS_SHARP = 7,
  FILTER_BEST = 10,        // general purpose: resamples like CubicPlus
  FILTER_NO_STRETCH = 11,  // copy without stretching
};

// Called by every image's destructor, so whatever points at the image (the
// shader image slots) can let go of it first.
extern void (*ImageDestroyedHook)(const Image* image);

class Image {
 public:
  // --- Record ---
  uint8_t type = 0;    // ImageType asked for
  uint8_t hwType = 0;  // ImageType the pixels are stored in
  uint8_t mode = 0;    // ImageMode
  uint8_t lockMode = 0, lockFace = 0, mips = 0, samples = 0, lockMip = 0;
  uint8_t bytesPerPixel = 0;
  uint8_t flags = 0;  // streaming flags
  bool partial = false, discard = false;
  int32_t lockCount = 0;
  uint32_t pitch = 0, pitch2 = 0;
  VecI size{0}, hwSize{0}, lockSize{0};
  Vec partialUV{0, 0, 0};
  uint8_t* lockData = nullptr;
  uint8_t* data = nullptr;
  void* texture = nullptr;

  Image() = default;
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  // Images move by exchanging whole records, never by copying one.
  Image(Image&& other) noexcept { swap(other); }
  Image& operator=(Image&& other) noexcept {
    if (this != &other) {
      del();
      swap(other);
    }
    return *this;
  }
  // A pending stream load follows its image's record to the other address.
  void swap(Image& other);
  void swapRecords(Image& other);  // the bytes alone, streams untouched

  bool is() const { return type != IMAGE_NONE; }
  bool soft() const { return IsSoft(mode); }
  bool cube() const { return IsCube(mode); }
  int w() const { return size.x; }
  int h() const { return size.y; }
  int d() const { return size.z; }
  int lw() const { return lockSize.x; }
  int lh() const { return lockSize.y; }
  int ld() const { return lockSize.z; }
  bool compressed() const { return ImageTI(hwType).compressed; }
  const char* typeName() const { return ImageTI(type).name; }

  // --- Creation ---
  Image& del();
  bool createEx(int x, int y, int z, int type, int mode, int mips, int samples, const void* const* mip_data);
  // A soft image whose every byte the caller writes next: the block is not
  // cleared first (an image of that form already there is kept as it is).
  bool createToFill(int x, int y, int z, int type, int mode, int mips);
  bool create(int x, int y, int z, int type, int mode, int mips = 0, bool allow_fallback = true);
  void createOrExit(int x, int y, int z, int type, int mode, int mips = 0, bool allow_fallback = true);
  bool createSoft(int x, int y, int z, int type, int mips = 1) { return create(x, y, z, type, IMAGE_SOFT, mips); }
  Image& setDescription(int x, int y, int z, int type, int mode, int samples);
  Image& setType(int t) { type = uint8_t(t); return *this; }
  Image& setInfo();
  Image& setPartial();
  bool createHWfromSoft(Image& src, int type, int mode, uint32_t copy_flags = 0);

  // --- Locking (m mip, f face) ---
  bool lock(int lock_mode, int m = 0, int f = 0);
  bool lockRead(int m = 0, int f = 0) { return lock(LOCK_READ, m, f); }
  Image& unlock();
  Image& unlockRead() { return unlock(); }
  void updateLockInfo();

  // --- 2D drawing in screen space (engine/render, through its batcher) ---
  void draw(const Rect& rect) const;
  void draw(const Color& color, const Color& colorAdd, const Rect& rect) const;
  void draw(const Vec4& color, const Vec4& colorAdd, const Rect& rect) const;
  void drawVertical(const Color& color, const Color& colorAdd, const Rect& rect) const;  // turned a quarter
  void drawPart(const Rect& screen, const Rect& tex) const;  // tex in 0..1 of the image
  void drawPart(const Color& color, const Color& colorAdd, const Rect& screen, const Rect& tex) const;
  void drawPart(const Vec4& color, const Vec4& colorAdd, const Rect& screen, const Rect& tex) const;
  void drawTile(const Color& color, const Color& colorAdd, const Rect& rect, float scale) const;
  // A band of the given width around the outside of rect, the texture repeated along it.
  void drawBorder(const Color& color, const Color& colorAdd, const Rect& rect, bool strip, float width,
                  float uScale, float uOffset) const;
  // Alpha ramps up from x0 to x1 and down from x2 to x3.
  void drawFadeH(const Color& color, const Rect& rect, float x0, float x1, float x2, float x3) const;
  void drawFadeX(const Color& color, const Rect& rect, float x0, float x1, float x2, float x3) const {
    drawFadeH(color, rect, x0, x1, x2, x3);
  }

  // --- GPU copies into a render target (engine/render, drawn through its batcher) ---
  // The part of this image under a screen rectangle into the same part of dest.
  void copyGpu(Image& dest, bool restoreTargets, const Rect& screenRect) const;
  // Pixel rectangle srcRect (whole image when null) over destRect of dest (whole target when null),
  // blending off; nothing when dest is this image.
  void copyGpuDraw(Image& dest, bool restoreTargets, const RectI* srcRect = nullptr,
                   const RectI* destRect = nullptr) const;

  // --- Sizes ---
  int faces() const { return type ? ImageFaces(mode) : 0; }
  int softPitch(int m) const { return ImagePitch(hwSize.x, hwSize.y, m, hwType); }
  int softBlocksY(int m) const { return ImageBlocksY(hwSize.x, hwSize.y, m, hwType); }
  int slicePitch(int m) const { return softPitch(m) * softBlocksY(m); }
  int faceSize(int m) const;
  uint8_t* mipData(int m, int f = 0) const;
  uint32_t memUsage() const;
  uint32_t gpuMemUsage() const;
  VecI textureSize() const;  // what the GPU texture is created with
  VecI mipSize(int m) const;  // max(1, size >> m) per axis

  // --- Content stamps ---
  uint64_t stamp();
  void bumpStamp();

  // --- Streamed loads (image_stream.cpp) ---
  // Waits until a queued stream load of the image is applied (only applies
  // what finished when the caller holds the display lock); false while mips
  // are still missing.
  bool waitStream();

  // --- Pixel access (the locked mip and face; outside reads zero, writes nothing) ---
  Color getColor(int x, int y) const;
  Color getColor3D(int x, int y, int z) const;
  void setColor(int x, int y, const Color& c);
  void setColor3D(int x, int y, int z, const Color& c);
  float getColorF(int x, int y) const;
  float getColorF3D(int x, int y, int z) const;
  void setColorF(int x, int y, float v);
  void setColorF3D(int x, int y, int z, float v);
  void setColorFLinear(int x, int y, float v);
  Vec4 colorF(int x, int y) const;
  Vec4 colorF3D(int x, int y, int z) const;
  Vec4 colorFLinear(int x, int y) const;
  void setColorVec(int x, int y, const Vec4& c);
  void setColorVec3D(int x, int y, int z, const Vec4& c);
  void setColorVecLinear(int x, int y, const Vec4& c);
  uint32_t getPixelBits(int x, int y) const { return getPixelBits3D(x, y, 0); }
  uint32_t getPixelBits3D(int x, int y, int z) const;
  void setPixelBits(int x, int y, uint32_t bits) { setPixelBits3D(x, y, 0, bits); }
  void setPixelBits3D(int x, int y, int z, uint32_t bits);
  // Names other libraries call these by.
  void setPixelF(int x, int y, float v) { setColorF(x, y, v); }
  void setPixel(int x, int y, uint32_t bits) { setPixelBits(x, y, bits); }

  void gatherValue(float* out, const int* xs, int nx, const int* ys, int ny) const;
  void gatherValueLinear(float* out, const int* xs, int nx, const int* ys, int ny) const;
  void gatherValue3D(float* out, const int* xs, int nx, const int* ys, int ny, const int* zs, int nz) const;
  void gatherColorF(Vec4* out, const int* xs, int nx, const int* ys, int ny) const;
  void gatherColorF3D(Vec4* out, const int* xs, int nx, const int* ys, int ny, const int* zs, int nz) const;
  void gatherColorFLinear(Vec4* out, const int* xs, int nx, const int* ys, int ny) const;
  void gatherColor(Color* out, const int* xs, int nx, const int* ys, int ny) const;
  void gatherColor3D(Color* out, const int* xs, int nx, const int* ys, int ny, const int* zs, int nz) const;

  float valueLinearLight(bool clamp, float x, float y) const;
  float sampleLinear(bool clamp, float x, float y) const { return valueLinearLight(clamp, x, y); }
  Vec4 colorLinearFloat4(bool clamp, float x, float y) const;

  // --- Filtered sampling (sample.cpp): 4 kinds x 8 filters ---
  float valueNearest(float x, float y, bool clamp) const;
  float valueLinear(float x, float y, bool clamp) const;
  float valueCubicFast(float x, float y, bool clamp) const;
  float valueCubicFastSmooth(float x, float y, bool clamp) const;
  float valueCubicFastMedium(float x, float y, bool clamp) const;
  float valueCubicFastSharp(float x, float y, bool clamp) const;
  float valueCubicPlus(float x, float y, bool clamp) const;
  float valueCubicPlusSharp(float x, float y, bool clamp) const;
  float value3DNearest(float x, float y, float z, bool clamp) const;
  float value3DLinear(float x, float y, float z, bool clamp) const;
  float value3DCubicFast(float x, float y, float z, bool clamp) const;
  float value3DCubicFastSmooth(float x, float y, float z, bool clamp) const;
  float value3DCubicFastMedium(float x, float y, float z, bool clamp) const;
  float value3DCubicFastSharp(float x, float y, float z, bool clamp) const;
  float value3DCubicPlus(float x, float y, float z, bool clamp) const;
  float value3DCubicPlusSharp(float x, float y, float z, bool clamp) const;
  Vec4 colorNearest(float x, float y, bool clamp, bool alpha_weight) const;
  Vec4 colorLinear(float x, float y, bool clamp, bool alpha_weight) const;
  Vec4 colorCubicFast(float x, float y, bool clamp, bool alpha_weight) const;
  Vec4 colorCubicFastSmooth(float x, float y, bool clamp, bool alpha_weight) const;
  Vec4 colorCubicFastMedium(float x, float y, bool clamp, bool alpha_weight) const;
  Vec4 colorCubicFastSharp(float x, float y, bool clamp, bool alpha_weight) const;
  Vec4 colorCubicPlus(float x, float y, bool clamp, bool alpha_weight) const;
  Vec4 colorCubicPlusSharp(float x, float y, bool clamp, bool alpha_weight) const;
  Vec4 color3DNearest(float x, float y, float z, bool clamp, bool alpha_weight) const;
  Vec4 color3DLinear(float x, float y, float z, bool clamp, bool alpha_weight) const;
  Vec4 color3DCubicFast(float x, float y, float z, bool clamp, bool alpha_weight) const;
  Vec4 color3DCubicFastSmooth(float x, float y, float z, bool clamp, bool alpha_weight) const;
  Vec4 color3DCubicFastMedium(float x, float y, float z, bool clamp, bool alpha_weight) const;
  Vec4 color3DCubicFastSharp(float x, float y, float z, bool clamp, bool alpha_weight) const;
  Vec4 color3DCubicPlus(float x, float y, float z, bool clamp, bool alpha_weight) const;
  Vec4 color3DCubicPlusSharp(float x, float y, float z, bool clamp, bool alpha_weight) const;

  // --- Area averages (area.cpp) ---
  Vec4 areaColorLinear(const Vec2& pos, const Vec2& footprint, bool clamp, bool alpha_weight) const;
  Vec4 areaColorCubicFast(const Vec2& pos, const Vec2& footprint, bool clamp, bool alpha_weight) const;
  Vec4 areaColorCubicFastSmooth(const Vec2& pos, const Vec2& footprint, bool clamp, bool alpha_weight) const;
  Vec4 areaColorCubicFastMedium(const Vec2& pos, const Vec2& footprint, bool clamp, bool alpha_weight) const;
  Vec4 areaColorCubicFastSharp(const Vec2& pos, const Vec2& footprint, bool clamp, bool alpha_weight) const;
  Vec4 areaColorCubicPlus(const Vec2& pos, const Vec2& footprint, bool clamp, bool alpha_weight) const;
  Vec4 areaColorCubicPlusSharp(const Vec2& pos, const Vec2& footprint, bool clamp, bool alpha_weight) const;

  // --- Copy and conversion (image_copy.cpp); arguments below range keep the source's ---
  bool copy(Image& dest, int w = -1, int h = -1, int d = -1, int type = -1, int mode = -1, int mips = -1,
            ImageFilter filter = FILTER_BEST, uint32_t copy_flags = 0, ImageFilter mip_filter = FILTER_BEST) const;
  void copyOrExit(Image& dest, int w = -1, int h = -1, int d = -1, int type = -1, int mode = -1, int mips = -1,
                  ImageFilter filter = FILTER_BEST, uint32_t copy_flags = 0,
                  ImageFilter mip_filter = FILTER_BEST) const;
  bool updateMipMaps(ImageFilter filter = FILTER_BEST, uint32_t copy_flags = 0, int mip_start = 0);
  bool updateMipMapsFrom(const Image& src, int src_mip, ImageFilter filter, uint32_t copy_flags, int mip_start);

  // --- Mips and transforms (image_mips.cpp, image_transform.cpp) ---
  bool extractMipMap(Image& dest, int type, int mip, int face = 0, ImageFilter filter = FILTER_BEST,
                     uint32_t copy_flags = 0) const;
  bool injectMipMap(const Image& src, int mip, int face = 0, ImageFilter filter = FILTER_BEST,
                    uint32_t copy_flags = 0);
  bool clear();
  bool downSample(ImageFilter filter = FILTER_BEST, uint32_t copy_flags = 0);
  bool crop(Image& dest, int x, int y, int w, int h, const Color* fill = nullptr) const;
  bool crop3D(Image& dest, int x, int y, int z, int w, int h, int d, const Color* fill = nullptr) const;
  bool mirrorX();
  bool mirrorY();
  bool rotate180();
  bool rotateLeft();
  bool rotateRight();
  bool fillTransparent(bool clamp = true, float amount = 1);
  bool blurCubeMips();

  // --- Files (image_file.cpp, image_gfx.cpp) ---
  bool save(File& f) const;
  bool save(const Str& name) const;  // through a temporary renamed over name
  bool saveIMG(File& f) const;
  bool load(File& f);
  bool load(const Str& name);
  bool loadIMG(File& f, const Str* name = nullptr, bool allow_stream = false);
  bool loadGFX(File& f);

  // --- Picture files (image_import.cpp and one file per format) ---
  // Import finds the format by content (TGA only by a "tga" extension) and
  // converts to the wished type, mode and mip count. On failure the image is empty.
  bool import(File& f, int type, int mode, int mips, const ImageSizeCap& cap = {});
  bool import(const Str& name, int type, int mode, int mips, const ImageSizeCap& cap = {});
  bool importPNG(File& f, const ImageSizeCap& cap = {});
  bool importPNG(const Str& name, const ImageSizeCap& cap = {});
  bool exportPNG(File& f, float compression = -1) const;  // 0 fastest, 1 smallest, < 0 default
  bool exportPNG(const Str& name, float compression = -1) const;  // a failed write removes the file
  bool importJPG(File& f, const ImageSizeCap& cap = {});
  bool importBMP(File& f, const ImageSizeCap& cap = {});
  bool importICO(File& f, const ImageSizeCap& cap = {});
  bool importHDR(File& f, const ImageSizeCap& cap = {});
  // mode: 0 the 2D mode, any other the soft one; type <= 0 and mips < 0 as the file has them.
  bool importTGA(File& f, int type, int mode, int mips, const ImageSizeCap& cap = {});
  bool importWEBP(File& f, const ImageSizeCap& cap = {});
  bool importTIF(File& f, const ImageSizeCap& cap = {});
  bool importPSD(File& f, const ImageSizeCap& cap = {});
  // mode: below 0 soft, 0 the 2D mode, the soft mode; any other refused with the image untouched.
  // type <= 0 and mips < 0 as the file has them (one mip).
  bool importDDS(File& f, int type, int mode, int mips, const ImageSizeCap& cap = {});

 private:
  bool createBlock(int x, int y, int z, int type, int mode, int mips, int samples, const void* const* mip_data,
                   bool clear);
  bool lockedInside(int x, int y) const { return unsigned(x) < unsigned(lockSize.x) && unsigned(y) < unsigned(lockSize.y); }
  bool lockedInside3D(int x, int y, int z) const {
    return lockedInside(x, y) && unsigned(z) < unsigned(lockSize.z);
  }
  bool loadOldData(File& f, int x, int y, int z, int type, int mode, int mips);
  bool transform(int op);
};

template <typename T> class Cache;
Cache<Image>& ImageCache();  // the "Image" cache, loading by file name

// The fatal exit's message for a failed createOrExit (in the application's language).
Str ImageCreateFailureText(int x, int y, int z, int type, int mode);

}  // namespace OV
