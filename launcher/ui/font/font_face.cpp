/*
 * Creates face handles on first request per pixel size and keeps them until release or
 * destruction.
 */
#include "launcher/ui/font/font_face.h"

#include "launcher/ui/font/font_face_handle_default.h"

namespace Rml {

FontFace::FontFace(FontFaceHandleFreetype face, Style::FontStyle style, Style::FontWeight weight)
    : style_(style), weight_(weight), face_(face) {}

FontFace::~FontFace() {
  // Handles hold face_, so they go before the face is released.
  handles_.clear();
  if (face_) FreeType::ReleaseFace(face_);
}

FontFaceHandleDefault* FontFace::GetHandle(int size, bool load_default_glyphs) {
  if (auto it = handles_.find(size); it != handles_.end()) return it->second.get();
  auto handle = std::make_unique<FontFaceHandleDefault>();
  if (!handle->Initialize(face_, size, load_default_glyphs)) {
    // The null entry makes later requests stop at the lookup above.
    handles_[size] = nullptr;
    return nullptr;
  }
  return (handles_[size] = std::move(handle)).get();
}

void FontFace::ReleaseFontResources() { handles_.clear(); }

}  // namespace Rml
