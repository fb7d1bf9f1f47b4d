// "IMGA" atlas files: magic, var-uint version, the part records, then the
// image count and the embedded images. Counts are checked against the bytes
// left before anything is made, so a short file cannot ask for a huge atlas.
#include "engine/image/image_atlas.h"

#include <cstring>

#include "engine/file/cache.h"
#include "engine/file/file.h"

namespace OV {

namespace {

// The fewest bytes a part record and an image can take in each version:
// the fixed fields plus an empty name (one var-uint byte, or a 32-bit
// length), and an image's 4-byte magic.
int64_t MinPartBytes(uint32_t version) { return version == 0 ? 49 + 4 : 50 + 1; }
constexpr int64_t MinImageBytes = 4;

bool ReadPart(File& f, uint32_t version, ImageAtlas::Part& p) {
  uint8_t raw[50];
  int fixed = version == 0 ? 49 : 50;
  if (!f.get(raw, fixed)) return false;
  const uint8_t* at = raw;
  p.first = *at++;
  p.second = version == 0 ? 0 : *at++;
  std::memcpy(p.values, at, 16);
  std::memcpy(p.fields, at + 16, 32);
  if (version == 2) f.getStr(p.name);
  else if (version == 1) f.getStrPrev(p.name);
  else f.getStr32(p.name);
  return f.ok;
}

}  // namespace

ImageAtlas& ImageAtlas::del() {
  parts.del();
  images.del();
  return *this;
}

bool ImageAtlas::load(File& f) {
  del();
  char magic[4];
  uint32_t version = 0, count = 0;
  bool ok = f.get(magic, 4) && !std::memcmp(magic, "IMGA", 4);
  if (ok) f.getVarUInt(version);
  ok = ok && f.ok && version <= 2;
  if (ok) f.getVarUInt(count);
  ok = ok && f.ok && int64_t(count) <= f.left() / MinPartBytes(version);
  if (ok) {
    parts.setNum(int(count));
    for (int i = 0; i < parts.elms() && ok; i++) ok = ReadPart(f, version, parts[i]);
  }
  if (ok) {
    if (version == 0) {
      int32_t n = -1;
      f.get(n);
      count = n < 0 ? UINT32_MAX : uint32_t(n);
    } else {
      f.getVarUInt(count);
    }
    ok = f.ok && int64_t(count) <= f.left() / MinImageBytes;
  }
  if (ok) {
    images.setNum(int(count));
    for (int i = 0; i < images.elms() && ok; i++) ok = images[i].load(f);
  }
  ok = ok && f.ok;
  if (!ok) del();
  return ok;
}

bool ImageAtlas::load(const Str& name) {
  File f;
  if (!f.openRead(name)) {
    del();
    return false;
  }
  return load(f);
}

template <>
bool ClassFunc<ImageAtlas>::LoadName(void* data, const Str& name) {
  return static_cast<ImageAtlas*>(data)->load(name);
}

Cache<ImageAtlas>& ImageAtlasCache() {
  static Cache<ImageAtlas> cache("ImageAtlas");
  return cache;
}

}  // namespace OV
