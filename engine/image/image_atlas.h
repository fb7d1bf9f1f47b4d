// ImageAtlas: the parts of many small pictures packed into a few images, read
// from "IMGA" files (versions 0 to 2); loaded by name through the
// "ImageAtlas" cache.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/image/image.h"
#include "engine/memory/mems.h"

namespace OV {

class File;

class ImageAtlas {
 public:
  // One packed picture, kept bit for bit as stored: the drawing code gives
  // the numbers their meaning.
  struct Part {
    uint8_t first = 0, second = 0;  // second is 0 in version 0 files
    uint32_t values[4] = {};
    uint32_t fields[4][2] = {};
    Str name;
  };

  Mems<Image> images;
  Mems<Part> parts;

  ImageAtlas& del();
  // Reads from the File's position; on failure the atlas is empty.
  bool load(File& f);
  bool load(const Str& name);
};

template <typename T> class Cache;
Cache<ImageAtlas>& ImageAtlasCache();  // the "ImageAtlas" cache

}  // namespace OV
