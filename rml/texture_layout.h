// TextureLayout: packs rectangles (glyph images) into as few textures as it
// can, each at most a given side, in shelves of the tallest rectangles first,
// with one empty pixel to the right of and below each rectangle.
#pragma once

#include "rml/types.h"

namespace Rml {

class TextureLayoutRectangle {
public:
  TextureLayoutRectangle(int id, Vector2i dimensions) : id_(id), dimensions_(dimensions) {}
  int GetId() const { return id_; }
  Vector2i GetDimensions() const { return dimensions_; }
  Vector2i GetPosition() const { return position_; }
  // -1 until placed.
  int GetTextureIndex() const { return texture_index_; }
  bool IsPlaced() const { return texture_index_ >= 0; }
  // The rectangle's first pixel in its texture's buffer, once allocated.
  byte* GetTextureData() const { return texture_data_; }
  int GetTextureStride() const { return texture_stride_; }

  void Place(int texture_index, Vector2i position) {
    texture_index_ = texture_index;
    position_ = position;
  }
  void SetTextureData(byte* data, int stride) {
    texture_data_ = data;
    texture_stride_ = stride;
  }

private:
  int id_;
  Vector2i dimensions_;
  Vector2i position_;
  int texture_index_ = -1;
  byte* texture_data_ = nullptr;
  int texture_stride_ = 0;
};

class TextureLayoutTexture {
public:
  explicit TextureLayoutTexture(Vector2i dimensions) : dimensions_(dimensions) {}
  Vector2i GetDimensions() const { return dimensions_; }
  // A zeroed RGBA8 buffer of the texture; every rectangle placed in it points
  // into it afterwards.
  UniquePtr<byte[]> AllocateTexture(Vector<TextureLayoutRectangle>& rectangles, int texture_index) const;
  int GetStride() const { return dimensions_.x * 4; }

private:
  Vector2i dimensions_;
};

class TextureLayout {
public:
  void AddRectangle(int id, Vector2i dimensions) { rectangles_.emplace_back(id, dimensions); }
  int GetNumRectangles() const { return int(rectangles_.size()); }
  TextureLayoutRectangle& GetRectangle(int index) { return rectangles_[size_t(index)]; }
  Vector<TextureLayoutRectangle>& GetRectangles() { return rectangles_; }
  int GetNumTextures() const { return int(textures_.size()); }
  TextureLayoutTexture& GetTexture(int index) { return textures_[size_t(index)]; }
  // False when a rectangle is larger than max_texture_dimensions; nothing is
  // placed then.
  bool GenerateLayout(int max_texture_dimensions);

private:
  Vector<TextureLayoutRectangle> rectangles_;
  Vector<TextureLayoutTexture> textures_;
};

}  // namespace Rml
