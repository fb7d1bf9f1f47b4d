// ImagePtr: a counted reference to an element of the "Image" cache. A copy
// adds a reference, an assignment moves it over (Cache::reassign), clear and
// destruction give it back.
#pragma once
#include "engine/file/cache.h"
#include "engine/image/image.h"

namespace OV {

class ImagePtr {
 public:
  ImagePtr() = default;
  ImagePtr(const ImagePtr& other) : image_(other.image_) {
    if (image_) ImageCache().addRef(image_);
  }
  ImagePtr(ImagePtr&& other) noexcept : image_(other.image_) { other.image_ = nullptr; }
  ~ImagePtr() { clear(); }
  ImagePtr& operator=(const ImagePtr& other) {
    if (image_ != other.image_) {
      ImageCache().reassign(other.image_, image_);
      image_ = other.image_;
    }
    return *this;
  }
  ImagePtr& operator=(ImagePtr&& other) noexcept {
    if (this != &other) {
      clear();
      image_ = other.image_;
      other.image_ = nullptr;
    }
    return *this;
  }

  // A counted reference to the named image, loaded on first use; null when it fails.
  bool get(const Str& name) {
    Image* image = name.is() ? ImageCache().get(name.text()) : nullptr;
    clear();
    image_ = image;
    return image_ != nullptr;
  }
  // Takes over a counted reference the cache handed out, then gives back the old one.
  ImagePtr& adopt(Image* counted) {
    Image* old = image_;
    image_ = counted;
    if (old) ImageCache().release(old);
    return *this;
  }
  // Drops the reference (nothing when null).
  ImagePtr& clear() {
    if (image_) ImageCache().release(image_);
    image_ = nullptr;
    return *this;
  }

  Image* operator()() const { return image_; }
  Image* operator->() const { return image_; }
  Image& operator*() const { return *image_; }
  explicit operator bool() const { return image_ != nullptr; }
  bool operator==(const ImagePtr& other) const { return image_ == other.image_; }

 private:
  Image* image_ = nullptr;
};

}  // namespace OV
