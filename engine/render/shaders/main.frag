#version 450
// The 2D pixel stages. MODE picks what the technique writes:
//   0 Color[0]; 1 the vertex colour; 2 the image; 3 the image x Color[0] + Color[1];
//   4 the image x the vertex colour; 5 a font glyph (alpha in the image) in FontColor.
layout(set = 1, binding = 7) uniform Color { vec4 Color0; vec4 Color1; };
#if MODE >= 2
layout(set = 1, binding = 32) uniform texture2D Img;
layout(set = 1, binding = 160) uniform sampler SamplerLinearClamp;  // the 2D sampler the batcher selects
layout(location = 0) in vec2 vUV;
#endif
#if MODE == 1 || MODE == 4
layout(location = 1) in vec4 vCol;
#endif
#if MODE == 5
layout(set = 1, binding = 9) uniform Font { vec4 FontColor; vec4 FontLum; vec4 FontShadow; vec4 FontShade; vec4 FontDepth; };
#endif
layout(location = 0) out vec4 Out;
void main() {
#if MODE == 0
  Out = Color0;
#elif MODE == 1
  Out = vCol;
#else
  vec4 tex = texture(sampler2D(Img, SamplerLinearClamp), vUV);
#if MODE == 2
  Out = tex;
#elif MODE == 3
  Out = tex * Color0 + Color1;
#elif MODE == 4
  Out = tex * vCol;
#else
  Out = vec4(FontColor.rgb, FontColor.a * tex.a);
#endif
#endif
}
