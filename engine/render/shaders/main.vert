#version 450
// The 2D vertex stage: screen positions through the viewport's Coords
// (x, y scale; z, w offset), or clip-space positions as given (CLIP), with
// texture coordinates and vertex colours when the technique's vertex type
// has them, and the depth of depth-tested text (DEPTH). Screen and clip y
// point up; Vulkan's clip y points down, so the stage turns y over last.
#ifndef CLIP
layout(set = 0, binding = 6) uniform Viewport { vec4 Coords; vec4 ViewportValues[5]; vec4 AspectRatio; };
#endif
layout(location = 0) in vec2 Pos;
#ifdef TEX
layout(location = 4) in vec2 UV;
layout(location = 0) out vec2 vUV;
#endif
#ifdef DEPTH
// Depth-tested text (the "Font" techniques whose first digit is 1): every
// vertex at the depth FontDepth gives in x.
layout(set = 0, binding = 9) uniform Font { vec4 FontColor; vec4 FontLum; vec4 FontShadow; vec4 FontShade; vec4 FontDepth; };
#endif
#ifdef COL
layout(location = 12) in vec4 Col;
layout(location = 1) out vec4 vCol;
#endif
void main() {
#ifdef CLIP
  vec2 p = Pos;
#else
  vec2 p = Pos * Coords.xy + Coords.zw;
#endif
#ifdef DEPTH
  gl_Position = vec4(p.x, -p.y, FontDepth.x, 1.0);
#else
  gl_Position = vec4(p.x, -p.y, 0.0, 1.0);
#endif
#ifdef TEX
  vUV = UV;
#endif
#ifdef COL
  vCol = Col;
#endif
}
