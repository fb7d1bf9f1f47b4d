// One FreeType face with its style and weight, and its face handles, one per
// pixel size (or the record that a size failed).
#pragma once

#include "launcher/ui/font/free_type_interface.h"

namespace Rml {

class FontFaceHandleDefault;

class FontFace {
public:
  FontFace(FontFaceHandleFreetype face, Style::FontStyle style, Style::FontWeight weight);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  Style::FontStyle GetStyle() const { return style_; }
  Style::FontWeight GetWeight() const { return weight_; }
  FontFaceHandleFreetype GetFreeTypeFace() const { return face_; }

  // The handle for the size, made on first request; null for a size that
  // failed, which is not tried again until ReleaseFontResources.
  FontFaceHandleDefault* GetHandle(int size, bool load_default_glyphs);
  void ReleaseFontResources();

private:
  Style::FontStyle style_;
  Style::FontWeight weight_;
  UnorderedMap<int, UniquePtr<FontFaceHandleDefault>> handles_;
  FontFaceHandleFreetype face_;
};

}  // namespace Rml
