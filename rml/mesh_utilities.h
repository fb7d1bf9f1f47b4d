// Builders of the meshes elements draw: quads, backgrounds and borders.
#pragma once

#include "rml/box.h"
#include "rml/font_engine_interface.h"

namespace Rml {
namespace MeshUtilities {

// Appends a quad of two triangles: 4 vertices and 6 indices.
void GenerateQuad(Mesh& mesh, Vector2f origin, Vector2f dimensions, ColourbPremultiplied colour,
                  Vector2f top_left_texcoord = {0, 0}, Vector2f bottom_right_texcoord = {1, 1});
// The padding box filled with background and the four border edges as quads,
// from offset (the border box's top-left). Transparent parts add nothing.
void GenerateBackgroundBorder(Mesh& mesh, const Box& box, Vector2f offset, ColourbPremultiplied background,
                              const ColourbPremultiplied border_colours[4]);

}  // namespace MeshUtilities
}  // namespace Rml
