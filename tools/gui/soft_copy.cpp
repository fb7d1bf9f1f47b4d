// Pictures stored for the GPU read without a device: an IMG file of a 2D, 3D
// or cube mode lays out its texels as the soft mode of the same shape, so a
// copy marked soft reads the same bytes through the engine's own loader. The
// tool checks and dumps device pictures this way.
#include <cstring>

#include "engine/image/image_type.h"
#include "tools/gui/gui_writer.h"

namespace ov_gui_writer {

using namespace OV;

Bytes SoftImageCopy(const Bytes& file, size_t at) {
  Bytes copy = file;
  // "IMG\0", a one-byte version (0 to 2), then x, y, z, type and the mode.
  constexpr size_t ModeAt = 4 + 1 + 13;
  if (at > copy.size() || copy.size() - at <= ModeAt) return copy;
  uint8_t* img = copy.data() + at;
  if (std::memcmp(img, "IMG\0", 4) != 0 || img[4] > 2) return copy;
  uint8_t& mode = img[ModeAt];
  if (mode == IMAGE_2D || mode == IMAGE_3D || mode == IMAGE_CUBE) mode = AsSoft(mode);
  return copy;
}

}  // namespace ov_gui_writer
