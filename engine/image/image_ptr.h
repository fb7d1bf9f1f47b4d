// ImagePtr: a counted reference to an element of the "Image" cache.
#pragma once
#include "engine/file/cache_ref.h"
#include "engine/image/image.h"

namespace OV {

using ImagePtr = CacheRef<Image, ImageCache>;

}  // namespace OV
