// ElementGeometry: what one element draws, compiled once and drawn again every
// frame until the element's style, layout or font changes: its background and
// border, its image decorator, and the meshes of its text.
#pragma once

#include "rml/render_manager.h"

namespace Rml {

class Element;

class ElementGeometry {
public:
  // Builds the geometry again from the element's layout and style, at the
  // opacity of the element and its ancestors.
  void Generate(Element& element, RenderManager& render_manager, float opacity);
  // Draws with the element's border box at translation.
  void Render(Vector2f translation) const;
  // True when the font engine has rebuilt the text's glyphs since generation.
  bool IsTextStale() const;
  void Release();

private:
  void GenerateDecorator(Element& element, RenderManager& render_manager, float opacity);
  void GenerateText(Element& element, RenderManager& render_manager, float opacity);

  Geometry background_;
  Geometry decorator_;
  Texture decorator_texture_;
  RenderManager* decorator_manager_ = nullptr;
  String decorator_source_;
  struct TextMesh {
    Geometry geometry;
    Texture texture;
  };
  Vector<TextMesh> text_;
  FontFaceHandle font_face_ = 0;
  int font_version_ = 0;
};

}  // namespace Rml
