// Render targets: ImageRT, an image the GPU draws into, with a twin view of
// the same texture in the other sRGB form; the pool of reference-counted
// targets (ImageRTC) that passes borrow through ImageRTRef by size, mips,
// samples and kind; the kinds' candidate types, in order of preference.
#pragma once
#include <cstdint>

#include "engine/image/image.h"
#include "engine/math/vec4.h"
#include "engine/memory/memx.h"

namespace OV {

enum ImageRTKind : uint8_t {
  IMAGERT_SRGBA, IMAGERT_SRGB, IMAGERT_SRGB_P, IMAGERT_SRGBA_H, IMAGERT_SRGB_H, IMAGERT_SRGBA_F, IMAGERT_SRGB_F,
  IMAGERT_RGBA, IMAGERT_RGB, IMAGERT_RGB_P, IMAGERT_RGBA_H, IMAGERT_RGB_H, IMAGERT_RGBA_F, IMAGERT_RGB_F,
  IMAGERT_RGBA_S, IMAGERT_F32, IMAGERT_F16, IMAGERT_ONE, IMAGERT_ONE_S, IMAGERT_TWO, IMAGERT_TWO_S, IMAGERT_TWO_H,
  IMAGERT_TWO_F, IMAGERT_DS, IMAGERT_DS_S, IMAGERT_NUM
};
const char* ImageRTKindName(int kind);
ImageRTKind ImageRTKindFor(int type);  // from the type's precision and alpha

inline constexpr int ImageRTCandidateSlots = 7;
using ImageRTCandidateTable = uint8_t[IMAGERT_NUM][ImageRTCandidateSlots];
// The working candidate lists (single- or multi-sample); a type that fails to
// create leaves the front of its list until the next reset.
ImageRTCandidateTable& ImageRTCandidates(bool multi_sample);
void ResetImageRTCandidates();

class ImageRT : public Image {
 public:
  ImageRT() = default;
  ~ImageRT();
  ImageRT(ImageRT&& other) noexcept : Image(std::move(other)) {}

  ImageRT& del();
  bool create(int x, int y, int type, int mode, int mips = 1, int samples = 1);
  bool createMain(int x, int y, int drawable_type);  // the display's resolution and drawable type
  bool hasTwin() const;
  void swapView();    // the texture's view and its twin exchange places
  void toggleView();  // ends the open pass, then swapView
  void discardContent() { discard = true; }
  // Clears to a linear colour; through the renderer's targets, the previously
  // bound ones come back when restore is set (both in engine/render).
  void clearCol(const Vec4& colour);
  void clearViaTargets(const Vec4& colour, bool restore);
};

// The renderer forgets a target that goes away from its bound targets; unset: nothing.
extern void (*ImageRTUnbindHook)(const ImageRT& target);

// A pooled target and the number of references holding it.
struct ImageRTC : ImageRT {
  int32_t refs = 0;
  ImageRTC() = default;
  ImageRTC(ImageRTC&& other) noexcept : ImageRT(std::move(other)), refs(other.refs) {}
};

struct ImageRTKey {
  int32_t x = 0, y = 0;
  uint8_t mips = 1, samples = 1, kind = 0, type = 0;
};

// The renderer's targets: the pool (kept sorted by size, logical type, mips and
// samples), its main depth target and the depth target currently bound.
struct ImageRTPoolState {
  Memx<ImageRTC> pool;
  ImageRTC mainDepth;
  ImageRTC* currentDepth = nullptr;
};
extern ImageRTPoolState ImageRTPool;
void ImageRTPoolClear();

class ImageRTRef {
 public:
  ImageRTRef() = default;
  explicit ImageRTRef(ImageRTC* target);
  ImageRTRef(const ImageRTRef& other) : ImageRTRef(other.target_) { index_ = other.index_; }
  ~ImageRTRef() { clear(); }
  ImageRTRef& operator=(const ImageRTRef& other);
  ImageRTRef& operator=(ImageRTC* target);

  void clear();
  bool find(ImageRTKey key);
  void get(const ImageRTKey& key);  // the program ends when no candidate can be created
  void getDS(int x, int y, int mips, int samples, bool reuse);

  ImageRTC* operator->() const { return target_; }
  ImageRTC* target() const { return target_; }
  explicit operator bool() const { return target_ != nullptr; }

 private:
  void hold(ImageRTC* target);
  void take(ImageRTC& target, int candidate);
  ImageRTC* target_ = nullptr;
  int32_t index_ = -1;
};

}  // namespace OV
