// Capture dumps: the planes of a texture read back and written as files
// beside each other in OV_METAL_DUMP_DIR (format in metal_dump.h).
#include "engine/gpu/metal_dump.h"

#include <vector>

#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/file/file.h"
#include "engine/file/file_system.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_diagnostics.h"
#include "engine/gpu/metal_texture.h"
#include "engine/image/image_type.h"

namespace OV {

namespace {

// Reads the plane before touching the disk, so a failed read creates no file. Creating the
// folders, opening, writing and flushing then share one ok flag, and a false at any step ends in
// the failure line and a false return.
bool WritePlane(MetalTexture& t, VkImageAspectFlagBits plane, const Str& dir, const char* name) {
  const bool stencil = plane == VK_IMAGE_ASPECT_STENCIL_BIT;
  const Str path = dir + "/" + name + (stencil ? ".ovsi" : ".ovfi");
  std::vector<uint8_t> bytes;
  int texel_size = 0;
  bool ok = MetalReadTexturePlane(t, plane, bytes, texel_size);
  if (ok) {
    File f;
    ok = CreateDirs(dir) && f.openWrite(path);
    if (ok) {
      // Six 32-bit words, 24 bytes, go ahead of the texels: a packed 4 by 2 plane with 4-byte
      // texels gives 24 + 32 = 56, the byte count logged on success.
      const uint32_t header[6] = {stencil ? MetalDumpStencilMagic : MetalDumpMagic, MetalDumpVersion, uint32_t(t.width),
                                  uint32_t(t.height), uint32_t(t.type), uint32_t(texel_size)};
      f.put(header, int(sizeof(header)));
      f.put(bytes.data(), int(bytes.size()));
      ok = f.ok && f.flush();
    }
  }
  if (!ok) {
    LogLine(Str("Metal image dump failed: ") + path);
    return false;
  }
  LogLine(Str("METAL_IMAGE_WRITTEN name=") + name + " path=" + path + " bytes=" +
          int64_t(sizeof(uint32_t) * 6 + bytes.size()));
  return true;
}

}  // namespace

bool MetalDumpImage(MetalTexture* t, const char* name) {
  if (!t || !name || !*name || !MetalCaptureActive()) return false;
  const char* dir = EnvGet("OV_METAL_DUMP_DIR");
  if (!dir) return false;
  if (!*dir) Exit(Str("OV_METAL_DUMP_DIR cannot be empty."));
  const char* type = ImageTI(t->type).name;
  LogLine(Str("METAL_IMAGE name=") + name + " size=" + int32_t(t->width) + "x" + int32_t(t->height) +
          " type=" + (type ? type : "?"));
  // A depth texture has no colour plane to read, so the aspect picks the first plane. Stencil goes
  // out as a second file, and a failure on the first plane skips it.
  const bool depth = t->aspect & VK_IMAGE_ASPECT_DEPTH_BIT;
  if (!WritePlane(*t, depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT, Str(dir), name)) return false;
  if (!(t->aspect & VK_IMAGE_ASPECT_STENCIL_BIT)) return true;
  return WritePlane(*t, VK_IMAGE_ASPECT_STENCIL_BIT, Str(dir), name);
}

}  // namespace OV
