// Map: kinds and candidates | ImageRT | the pool | references
#include "engine/image/image_rt.h"

#include "engine/base/exit.h"
#include "engine/image/image_gpu.h"

namespace OV {

// --- Kinds and candidates ---

namespace {

// Lends render targets out of a shared pool. A request names a size, mips, samples and a kind;
// ImageRTRef::find goes through that kind's candidate types in order, looks each one up in the
// sorted pool, and takes a free match or creates a target at the place where the search ended.
// Types that cannot be created drop out of the working lists, which static initialisation fills
// from the constant table. The reference count on a target decides whether the pool may hand it
// out again. View changes and pass ends go through ImageGpu hooks, which may be unset.
struct KindRow {
  const char* name;
  uint8_t candidates[ImageRTCandidateSlots];
};

constexpr KindRow kKinds[IMAGERT_NUM] = {
    {"SRGBA", {IMAGE_R8G8B8A8_SRGB}},
    {"SRGB", {IMAGE_R8G8B8_SRGB, IMAGE_R8G8B8A8_SRGB}},
    {"SRGB_P", {IMAGE_F16_3, IMAGE_F16_4, IMAGE_R8G8B8_SRGB, IMAGE_R8G8B8A8_SRGB}},
    {"SRGBA_H", {IMAGE_F16_4, IMAGE_R8G8B8A8_SRGB}},
    {"SRGB_H", {IMAGE_F16_3, IMAGE_F16_4, IMAGE_R8G8B8_SRGB, IMAGE_R8G8B8A8_SRGB}},
    {"SRGBA_F", {IMAGE_F32_4, IMAGE_F16_4, IMAGE_R8G8B8A8_SRGB}},
    {"SRGB_F", {IMAGE_F32_3, IMAGE_F32_4, IMAGE_F16_3, IMAGE_F16_4, IMAGE_R8G8B8_SRGB, IMAGE_R8G8B8A8_SRGB}},
    {"RGBA", {IMAGE_R8G8B8A8}},
    {"RGB", {IMAGE_R8G8B8, IMAGE_R10G10B10A2, IMAGE_R8G8B8A8}},
    {"RGB_P", {IMAGE_R10G10B10A2, IMAGE_F16_3, IMAGE_F16_4, IMAGE_R8G8B8, IMAGE_R8G8B8A8}},
    {"RGBA_H", {IMAGE_F16_4, IMAGE_R8G8B8A8}},
    {"RGB_H", {IMAGE_F16_3, IMAGE_F16_4, IMAGE_R10G10B10A2, IMAGE_R8G8B8, IMAGE_R8G8B8A8}},
    {"RGBA_F", {IMAGE_F32_4, IMAGE_F16_4, IMAGE_R8G8B8A8}},
    {"RGB_F", {IMAGE_F32_3, IMAGE_F32_4, IMAGE_F16_3, IMAGE_F16_4, IMAGE_R10G10B10A2, IMAGE_R8G8B8, IMAGE_R8G8B8A8}},
    {"RGBA_S", {IMAGE_R8G8B8A8_SIGN, IMAGE_F16_4}},
    {"F32", {IMAGE_F32, IMAGE_F16}},
    {"F16", {IMAGE_F16, IMAGE_F32}},
    {"ONE", {IMAGE_R8, IMAGE_F16, IMAGE_R8G8, IMAGE_F32, IMAGE_R8G8B8A8}},
    {"ONE_S", {IMAGE_R8_SIGN, IMAGE_F16, IMAGE_R8G8_SIGN, IMAGE_F32, IMAGE_R8G8B8A8_SIGN}},
    {"TWO", {IMAGE_R8G8, IMAGE_F16_2, IMAGE_R8G8B8A8}},
    {"TWO_S", {IMAGE_R8G8_SIGN, IMAGE_F16_2, IMAGE_R8G8B8A8_SIGN}},
    {"TWO_H", {IMAGE_F16_2, IMAGE_F32_2}},
    {"TWO_F", {IMAGE_F32_2, IMAGE_F16_2}},
    {"DS", {IMAGE_D32S8X24}},
    {"DS_S", {IMAGE_D32S8X24}},
};

ImageRTCandidateTable Working[2];  // single-sample, multi-sample

struct CandidatesReset {
  CandidatesReset() { ResetImageRTCandidates(); }
} InitialCandidates;

// The pool holds the linear member of the two sRGB pairs and serves the sRGB
// form by switching the target's view.
int LogicalType(int type) {
  // Only these two pairs fold together: IMAGE_R8G8B8A8_SRGB becomes its linear type, while
  // IMAGE_R8G8B8_SRGB stays as it is and is pooled under its own type.
  if (type == IMAGE_R8G8B8A8_SRGB || type == IMAGE_B8G8R8A8_SRGB) return ImageTypeExcludeSRGB(type);
  return type;
}

// Orders by width, height, logical type, mips, then samples; a negative result puts the target
// before the key. The binary search and the insertion place in find both rest on this order.
// Toggling hwType in take does not disturb it, since both forms have the same logical type.
int CompareKey(const ImageRTC& t, const ImageRTKey& k) {
  const int a[5] = {t.size.x, t.size.y, LogicalType(t.hwType), t.mips, t.samples};
  const int b[5] = {k.x, k.y, k.type, k.mips, k.samples};
  for (int i = 0; i < 5; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

void RequestPassEnd() {
  if (ImageGpu.requestPassEnd) ImageGpu.requestPassEnd();
}

}  // namespace

const char* ImageRTKindName(int kind) { return unsigned(kind) < IMAGERT_NUM ? kKinds[kind].name : "?"; }

ImageRTKind ImageRTKindFor(int type) {
  const ImageTypeDesc& d = ImageTI(type);
  const bool alpha = d.a >= 8;
  switch (d.precision) {
    case 0: return alpha ? IMAGERT_SRGBA : IMAGERT_SRGB;
    case 1: return alpha ? IMAGERT_SRGBA_H : IMAGERT_SRGB_P;
    case 2: return alpha ? IMAGERT_SRGBA_H : IMAGERT_SRGB_H;
    default: return alpha ? IMAGERT_SRGBA_F : IMAGERT_SRGB_F;
  }
}

ImageRTCandidateTable& ImageRTCandidates(bool multi_sample) { return Working[multi_sample ? 1 : 0]; }

void ResetImageRTCandidates() {
  for (ImageRTCandidateTable& table : Working)
    for (int k = 0; k < IMAGERT_NUM; ++k)
      for (int i = 0; i < ImageRTCandidateSlots; ++i) table[k][i] = kKinds[k].candidates[i];
}

// --- ImageRT ---

void (*ImageRTUnbindHook)(const ImageRT& target) = nullptr;

ImageRT::~ImageRT() { del(); }

ImageRT& ImageRT::del() {
  if (is()) RequestPassEnd();
  if (ImageRTUnbindHook) ImageRTUnbindHook(*this);
  Image::del();
  return *this;
}

bool ImageRT::hasTwin() const { return texture && ImageGpu.hasTwinView && ImageGpu.hasTwinView(*this); }

bool ImageRT::create(int x, int y, int type, int mode, int mips, int samples) {
  if (is() && size.x == x && size.y == y && LogicalType(hwType) == LogicalType(type) && this->mode == mode &&
      this->mips == mips && this->samples == samples)
    return true;
  del();
  if (createEx(x, y, 1, type, mode, mips, samples, nullptr) &&
      (!ImageGpu.createTwinView || ImageGpu.createTwinView(*this)))
    return true;
  del();
  return false;
}

// Checked, unlike the form it stands for: a main target that could not be made
// is reported instead of drawn into.
bool ImageRT::createMain(int x, int y, int drawable_type) {
  del();
  return create(x, y, drawable_type, IMAGE_RT, 1, 1);
}

void ImageRT::swapView() {
  if (ImageGpu.swapTwinView) ImageGpu.swapTwinView(*this);
}

void ImageRT::toggleView() {
  // The open pass may be drawing through the view that is about to change, so its end is requested
  // before the exchange.
  RequestPassEnd();
  swapView();
}

// --- The pool ---

ImageRTPoolState ImageRTPool;

void ImageRTPoolClear() {
  // References have to be released before this: they hold plain pointers to pooled targets and
  // lower the count through them. currentDepth may point into the pool as well, hence its reset.
  ImageRTPool.pool.clear();
  ImageRTPool.mainDepth.del();
  ImageRTPool.currentDepth = nullptr;
}

// --- References ---

ImageRTRef::ImageRTRef(ImageRTC* target) { hold(target); }

void ImageRTRef::hold(ImageRTC* target) {
  target_ = target;
  if (target_) target_->refs++;
}

void ImageRTRef::clear() {
  if (!target_) return;
  // The last release leaves the texture in the pool for a later find and marks only its contents
  // as disposable.
  if (--target_->refs == 0) target_->discard = true;
  target_ = nullptr;
}

ImageRTRef& ImageRTRef::operator=(const ImageRTRef& other) {
  // The early return matters when this is the only reference: clear would take the count to 0 and
  // mark the contents disposable before hold raised it again.
  if (target_ == other.target_) return *this;
  clear();
  hold(other.target_);
  index_ = other.index_;
  return *this;
}

ImageRTRef& ImageRTRef::operator=(ImageRTC* target) {
  if (target_ == target) return *this;
  clear();
  hold(target);
  return *this;
}

void ImageRTRef::take(ImageRTC& t, int candidate) {
  // hwType tells which view is in front. A pooled IMAGE_R8G8B8A8 wanted as IMAGE_R8G8B8A8_SRGB has
  // its views exchanged and hwType toggled, so the next take compares against the current state.
  // Without a twin the program ends.
  if (candidate != t.hwType) {
    if (!t.hasTwin()) Exit("Can't swap RT sRGB\nFile: \"Graphics/Image RT\"\nLine: 538");
    t.toggleView();
    t.hwType = uint8_t(ImageTypeToggleSRGB(t.hwType));
  }
  hold(&t);
  t.discard = true;
}

bool ImageRTRef::find(ImageRTKey key) {
  clear();
  uint8_t* list = ImageRTCandidates(key.samples >= 2)[key.kind < IMAGERT_NUM ? key.kind : 0];
  Memx<ImageRTC>& pool = ImageRTPool.pool;
  for (;;) {
    const int candidate = list[0];
    key.type = uint8_t(LogicalType(candidate));
    int at = 0;
    bool found = false;
    // The slot used last time is tried first. Insertions and clears can shift the pool, so the
    // index is only a hint and must pass the range and key checks.
    if (index_ >= 0 && index_ < pool.elms() && !CompareKey(pool[index_], key)) {
      at = index_, found = true;
    } else {
      int lo = 0, hi = pool.elms();
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int c = CompareKey(pool[mid], key);
        if (!c) {
          lo = mid, found = true;
          break;
        }
        if (c < 0) lo = mid + 1;
        else hi = mid;
      }
      // Without a match, lo is where a new target keeps the pool sorted. If equal targets exist
      // but are all in use, the new one is inserted at the matching slot, which keeps the order
      // too.
      at = lo;
    }
    if (found) {
      // A free one among the equal neighbours, nearest first, below then above.
      int free_at = pool[at].refs ? -1 : at;
      for (int i = at - 1; free_at < 0 && i >= 0 && !CompareKey(pool[i], key); --i)
        if (!pool[i].refs) free_at = i;
      for (int i = at + 1; free_at < 0 && i < pool.elms() && !CompareKey(pool[i], key); ++i)
        if (!pool[i].refs) free_at = i;
      if (free_at >= 0) {
        index_ = free_at;
        take(pool[free_at], candidate);
        return true;
      }
    }
    if (!key.type) return false;
    const int mode = ImageTI(key.type).depth ? IMAGE_DS : IMAGE_RT;
    ImageRTC made;
    if (made.create(key.x, key.y, key.type, mode, key.mips, key.samples)) {
      ImageRTC& placed = pool.NewAt(at);
      static_cast<Image&>(placed).swap(made);
      index_ = at;
      take(placed, candidate);
      return true;
    }
    // The failed type leaves the shared list. For IMAGERT_SRGB, {IMAGE_R8G8B8_SRGB,
    // IMAGE_R8G8B8A8_SRGB, 0, ...} becomes {IMAGE_R8G8B8A8_SRGB, 0, ...} and the loop searches
    // again; a second failure brings 0 to the front and ends it.
    for (int i = 0; i + 1 < ImageRTCandidateSlots; ++i) list[i] = list[i + 1];
    list[ImageRTCandidateSlots - 1] = 0;
    if (!list[0]) return false;
  }
}

void ImageRTRef::get(const ImageRTKey& key) {
  if (find(key)) return;
  Exit(Str("Can't create Render Target ") + key.x + "x" + key.y + " " + ImageRTKindName(key.kind) +
       ", mip_maps:" + int32_t(key.mips) + ", samples:" + int32_t(key.samples));
}

void ImageRTRef::getDS(int x, int y, int mips, int samples, bool reuse) {
  clear();
  if (reuse) {
    auto matches = [&](const ImageRTC& t) {
      return t.is() && t.size.x == x && t.size.y == y && t.mips == mips && t.samples == samples;
    };
    if (matches(ImageRTPool.mainDepth)) return hold(&ImageRTPool.mainDepth);
    ImageRTC* current = ImageRTPool.currentDepth;
    // mainDepth has already been turned down here, so only a different bound target is tested.
    // Holding it shares it with its present users.
    if (current && current != &ImageRTPool.mainDepth && matches(*current)) return hold(current);
  }
  ImageRTKey key;
  key.x = x;
  key.y = y;
  key.mips = uint8_t(mips);
  key.samples = uint8_t(samples);
  key.kind = IMAGERT_DS;
  get(key);
}

}  // namespace OV
