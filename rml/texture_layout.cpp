/*
 * Places rectangles on shelves in one or more textures, then hands out the pixel memory for each
 * texture. GenerateLayout has to run first: it sets the texture index and position from which
 * AllocateTexture works out each rectangle's pointer.
 */
#include "rml/texture_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace Rml {

UniquePtr<byte[]> TextureLayoutTexture::AllocateTexture(Vector<TextureLayoutRectangle>& rectangles,
                                                        int texture_index) const {
  // Widened before multiplying, so large sides do not overflow int.
  const size_t size = size_t(dimensions_.x) * size_t(dimensions_.y) * 4;
  UniquePtr<byte[]> data(new byte[size]);
  std::memset(data.get(), 0, size);
  for (TextureLayoutRectangle& r : rectangles) {
    if (r.GetTextureIndex() != texture_index) continue;
    const Vector2i p = r.GetPosition();
    // At width 64, position (3, 2) starts at byte (2 * 64 + 3) * 4 = 524. The pointer is valid
    // only while the returned buffer lives.
    r.SetTextureData(data.get() + (size_t(p.y) * size_t(dimensions_.x) + size_t(p.x)) * 4, GetStride());
  }
  return data;
}

namespace {

int NextPowerOfTwo(int v) {
  int p = 1;
  while (p < v) p *= 2;
  return p;
}

}  // namespace

bool TextureLayout::GenerateLayout(int max_texture_dimensions) {
  textures_.clear();
  if (max_texture_dimensions <= 0) return false;
  long long area = 0;
  int widest = 0;
  for (const TextureLayoutRectangle& r : rectangles_) {
    const Vector2i d = r.GetDimensions();
    // The empty pixel counts too: with a limit of 256, a side of 255 fits and 256 does not.
    if (d.x < 0 || d.y < 0 || d.x + 1 > max_texture_dimensions || d.y + 1 > max_texture_dimensions) return false;
    // A hundred rectangles of 9 by 9 count as 10000, whose root 100 gives a width of 128.
    area += (long long)(d.x + 1) * (d.y + 1);
    widest = std::max(widest, d.x + 1);
  }
  Vector<size_t> order(rectangles_.size());
  std::iota(order.begin(), order.end(), size_t(0));
  // Sorts indices, so the rectangles keep the order in which they were added.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return rectangles_[a].GetDimensions().y > rectangles_[b].GetDimensions().y;
  });
  // Square-ish textures: the side that would hold everything, within the limit.
  const int width = std::min(max_texture_dimensions,
                             std::max(NextPowerOfTwo(widest), NextPowerOfTwo(int(std::ceil(std::sqrt(double(area)))))));
  size_t next = 0;
  while (next < order.size()) {
    const int texture_index = int(textures_.size());
    int x = 0, y = 0, row_height = 0;
    for (; next < order.size(); ++next) {
      TextureLayoutRectangle& r = rectangles_[order[next]];
      const Vector2i d{r.GetDimensions().x + 1, r.GetDimensions().y + 1};
      if (x + d.x > width) {
        y += row_height;
        x = 0;
        row_height = 0;
      }
      // next stays on this rectangle, which then opens the following texture at (0, 0). It fits
      // there because of the size check above, so the outer loop always advances.
      if (y + d.y > max_texture_dimensions) break;
      r.Place(texture_index, {x, y});
      x += d.x;
      row_height = std::max(row_height, d.y);
    }
    textures_.emplace_back(Vector2i{width, NextPowerOfTwo(std::max(1, y + row_height))});
  }
  return true;
}

}  // namespace Rml
