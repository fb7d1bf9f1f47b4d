/*
 * Keeps a family's faces in the order they were added and picks one for a requested style and
 * weight. Style must match exactly, while weight goes to the nearest face; entries emptied by
 * DestroyFaces are skipped.
 */
#include "launcher/ui/font/font_family.h"

#include <cstdlib>

namespace Rml {

FontFamily::~FontFamily() { DestroyFaces(); }

void FontFamily::DestroyFaces() {
  for (Entry& entry : faces_) entry.face.reset();
}

FontFace* FontFamily::AddFace(FontFaceHandleFreetype face, Style::FontStyle style, Style::FontWeight weight,
                              UniquePtr<byte[]>& face_memory, bool& already_present) {
  already_present = false;
  for (const Entry& entry : faces_)
    if (entry.face && entry.face->GetStyle() == style && entry.face->GetWeight() == weight) {
      already_present = true;
      return nullptr;
    }
  // When one load adds several faces, the first takes face_memory and later entries hold null.
  faces_.push_back({std::make_unique<FontFace>(face, style, weight), std::move(face_memory)});
  return faces_.back().face.get();
}

FontFaceHandleDefault* FontFamily::GetFaceHandle(Style::FontStyle style, Style::FontWeight weight, int size) {
  FontFace* best = nullptr;
  int best_distance = 0;
  for (const Entry& entry : faces_) {
    if (!entry.face || entry.face->GetStyle() != style) continue;
    const int distance = std::abs(int(entry.face->GetWeight()) - int(weight));
    // Asked for 600 with faces at 400 and 700, the distances 200 and 100 select 700.
    if (best && distance >= best_distance) continue;
    best = entry.face.get();
    best_distance = distance;
    if (distance == 0) break;
  }
  return best ? best->GetHandle(size, true) : nullptr;
}

void FontFamily::ReleaseFontResources() {
  for (Entry& entry : faces_)
    if (entry.face) entry.face->ReleaseFontResources();
}

}  // namespace Rml
