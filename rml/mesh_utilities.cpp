/*
 * Appends coloured quads to a mesh, leaving what it already holds in place, so that one mesh can
 * gather several boxes; the background and border builder makes each of its parts through the quad
 * builder.
 */
#include "rml/mesh_utilities.h"

namespace Rml {
namespace MeshUtilities {

void GenerateQuad(Mesh& mesh, Vector2f origin, Vector2f dimensions, ColourbPremultiplied colour,
                  Vector2f top_left_texcoord, Vector2f bottom_right_texcoord) {
  // Indices count from the vertices already present: after one earlier quad base is 4, and the new
  // indices are 4 5 6 and 4 6 7.
  const int base = int(mesh.vertices.size());
  const Vector2f& t0 = top_left_texcoord;
  const Vector2f& t1 = bottom_right_texcoord;
  mesh.vertices.push_back({origin, colour, t0});
  mesh.vertices.push_back({{origin.x + dimensions.x, origin.y}, colour, {t1.x, t0.y}});
  mesh.vertices.push_back({origin + dimensions, colour, t1});
  mesh.vertices.push_back({{origin.x, origin.y + dimensions.y}, colour, {t0.x, t1.y}});
  for (int i : {0, 1, 2, 0, 2, 3}) mesh.indices.push_back(base + i);
}

void GenerateBackgroundBorder(Mesh& mesh, const Box& box, Vector2f offset, ColourbPremultiplied background,
                              const ColourbPremultiplied border_colours[4]) {
  const Vector2f border_size = box.GetSize(BoxArea::Border);
  const float top = box.GetEdge(BoxArea::Border, BoxEdge::Top), right = box.GetEdge(BoxArea::Border, BoxEdge::Right);
  const float bottom = box.GetEdge(BoxArea::Border, BoxEdge::Bottom), left = box.GetEdge(BoxArea::Border, BoxEdge::Left);
  // The background starts inside the left and top borders and is added first, so its indices
  // precede those of the edges.
  if (background.alpha > 0)
    GenerateQuad(mesh, offset + Vector2f{left, top}, box.GetSize(BoxArea::Padding), background);
  struct Edge {
    Vector2f origin, size;
  };
  // Top and bottom take the corners; left and right fit between them.
  const Edge edges[4] = {
      {{0, 0}, {border_size.x, top}},
      {{border_size.x - right, top}, {right, border_size.y - top - bottom}},
      {{0, border_size.y - bottom}, {border_size.x, bottom}},
      {{0, top}, {left, border_size.y - top - bottom}},
  };
  // The order of edges must match that of border_colours: top, right, bottom, left. An edge
  // without extent is skipped.
  for (int i = 0; i < 4; ++i)
    if (border_colours[i].alpha > 0 && edges[i].size.x > 0 && edges[i].size.y > 0)
      GenerateQuad(mesh, offset + edges[i].origin, edges[i].size, border_colours[i]);
}

}  // namespace MeshUtilities
}  // namespace Rml
