// Mip-data copies between two layouts (pitch, rows of blocks, slice stride,
// depth): one piece when the layouts match; otherwise per slice and row the
// common part, zero-filling what the destination has beyond the source and
// stepping over what the source has beyond the destination.
#pragma once
#include <cstdint>

namespace OV {

class File;
class Image;

struct MipLayout {
  int pitch, rows;
  int64_t slice;  // bytes from one depth slice to the next
  int depth;
  bool operator==(const MipLayout&) const = default;
};

void CopyImageData(const uint8_t* src, const MipLayout& src_layout, uint8_t* dest, const MipLayout& dest_layout);
// n faces, each face_bytes apart in its own layout (face stride = slice * depth).
void CopyImageDataFaces(const uint8_t* src, const MipLayout& src_layout, uint8_t* dest,
                        const MipLayout& dest_layout, int faces);
// From the File's position; the File's ok flag tells whether the bytes were there.
bool SkipImageData(File& f, int64_t n);  // a short File clears ok
bool ReadImageData(File& f, const MipLayout& file_layout, uint8_t* dest, const MipLayout& dest_layout);

// The layout of mip m of a locked image, and of mip m of a file of the given size and type.
MipLayout LockedLayout(const Image& image);
MipLayout TypeLayout(int w, int h, int d, int m, int type);

}  // namespace OV
