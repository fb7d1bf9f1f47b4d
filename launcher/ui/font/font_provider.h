// The registry of every face the interface draws with: families by lower-case
// name, the ordered fallback faces, face choice by style and weight, and the
// FreeType library's start and stop. One process-wide instance.
#pragma once

#include "launcher/ui/font/font_family.h"

namespace Rml {

class FontProvider {
public:
  static bool Initialise();
  static void Shutdown();
  static bool IsInitialised();

  // Family may be empty (then it and the style come from the face); weight Auto
  // loads every weight of a variable font, or takes the face's own.
  static bool LoadFontFace(const String& file_name, int face_index, const String& family, Style::FontStyle style,
                           Style::FontWeight weight, bool fallback_face);
  // The caller keeps the bytes alive while the faces exist.
  static bool LoadFontFace(Span<const byte> data, int face_index, const String& family, Style::FontStyle style,
                           Style::FontWeight weight, bool fallback_face);

  // family already lower case.
  static FontFaceHandleDefault* GetFontFaceHandle(const String& family, Style::FontStyle style,
                                                  Style::FontWeight weight, int size);
  static int CountFallbackFontFaces();
  // Made without the default glyphs; null outside the list.
  static FontFaceHandleDefault* GetFallbackFontFace(int index, int font_size);
  static void ReleaseFontResources();

private:
  FontProvider() = default;
  ~FontProvider();

  static bool LoadFontFace(Span<const byte> data, int face_index, UniquePtr<byte[]> face_memory,
                           const String& source, String family, Style::FontStyle style, Style::FontWeight weight,
                           bool fallback_face);
  enum class AddResult { Added, AlreadyPresent, Failed };
  AddResult AddFace(FontFaceHandleFreetype face, const String& family, Style::FontStyle style,
                    Style::FontWeight weight, bool fallback_face, UniquePtr<byte[]>& face_memory);

  UnorderedMap<String, UniquePtr<FontFamily>> families_;
  Vector<FontFace*> fallback_font_faces_;
};

// "'family' [italic, bold]", "'family' [regular]": how messages name a face.
String FontFaceDescription(const String& family, Style::FontStyle style, Style::FontWeight weight);

}  // namespace Rml
