// The faces of one family (lower-case name), in order of addition, each with
// the font bytes it reads from when the family owns them.
#pragma once

#include "launcher/ui/font/font_face.h"

namespace Rml {

class FontFamily {
public:
  explicit FontFamily(String name) : name_(std::move(name)) {}
  ~FontFamily();

  // The added face, which takes face_memory, or null with already_present set
  // when a face of that style and weight is in the family (nothing then changes).
  FontFace* AddFace(FontFaceHandleFreetype face, Style::FontStyle style, Style::FontWeight weight,
                    UniquePtr<byte[]>& face_memory, bool& already_present);
  // The face of the style closest in weight (the first added of equally close
  // ones), at the size with the default glyphs.
  FontFaceHandleDefault* GetFaceHandle(Style::FontStyle style, Style::FontWeight weight, int size);
  void ReleaseFontResources();
  // Closes every face but keeps the font bytes: faces of other families may
  // read bytes this family owns, so all faces close before any bytes go.
  void DestroyFaces();
  const String& GetName() const { return name_; }

private:
  struct Entry {
    UniquePtr<FontFace> face;
    UniquePtr<byte[]> face_memory;  // destroyed after the face that reads it
  };
  String name_;
  Vector<Entry> faces_;
};

}  // namespace Rml
