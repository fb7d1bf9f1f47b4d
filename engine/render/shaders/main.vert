#version 450
// The 2D vertex stage: screen positions through the viewport's Coords
// (x, y scale; z, w offset), with texture coordinates and vertex colours
// when the technique's vertex type has them.
layout(set = 0, binding = 6) uniform Viewport { vec4 Coords; vec4 ViewportValues[5]; vec4 AspectRatio; };
layout(location = 0) in vec2 Pos;
#ifdef TEX
layout(location = 4) in vec2 UV;
layout(location = 0) out vec2 vUV;
#endif
#ifdef COL
layout(location = 12) in vec4 Col;
layout(location = 1) out vec4 vCol;
#endif
void main() {
  gl_Position = vec4(Pos * Coords.xy + Coords.zw, 0.0, 1.0);
#ifdef TEX
  vUV = UV;
#endif
#ifdef COL
  vCol = Col;
#endif
}
