// Pieces the simple readers share.
#pragma once

#include "engine/image/image.h"

namespace OV {

class File;

// A bitmap's info header, palette and rows, the File at the info header; an
// icon's bitmap is half as tall (its mask is not read) and palette index 0
// is transparent. pixel_offset: where the rows start in the File (0: right
// after the header, masks and palette). False leaves the image empty.
bool ReadBitmapBody(Image& img, File& f, bool icon, const ImageSizeCap& cap, int64_t pixel_offset);

}  // namespace OV
