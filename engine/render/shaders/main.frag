#version 450
// The 2D pixel stages. MODE picks what the technique writes:
//   0 Color[0]; 1 the vertex colour; 2 the image; 3 the image x Color[0] + Color[1];
//   4 the image x the vertex colour; 5 a font glyph (alpha in the image) in FontColor;
//   6 the image with its alpha times Color[0].x;
//   7 the screen fade: Img (the fade image) over Img1 (the frame) at opacity
//     Color[0].x, mixed in sRGB-encoded space. FADE_IMG, FADE_COPY and
//     FADE_TARGET are 1 where that image is read or written through its linear
//     view (so holds encoded values), 0 where the view converts (linear values).
layout(set = 1, binding = 7) uniform Color { vec4 Color0; vec4 Color1; };
#if MODE >= 2
layout(set = 1, binding = 32) uniform texture2D Img;
layout(set = 1, binding = 160) uniform sampler SamplerLinearClamp;  // the 2D sampler the batcher selects
layout(location = 0) in vec2 vUV;
#endif
#if MODE == 1 || MODE == 4
layout(location = 1) in vec4 vCol;
#endif
#if MODE == 7
layout(set = 1, binding = 33) uniform texture2D Img1;
vec3 ToSRGB(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
vec3 ToLinear(vec3 c) { return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c)); }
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
#elif MODE == 5
  Out = vec4(FontColor.rgb, FontColor.a * tex.a);
#elif MODE == 6
  Out = vec4(tex.rgb, tex.a * Color0.x);
#else
  vec4 frame = texture(sampler2D(Img1, SamplerLinearClamp), vUV);
#if !FADE_IMG
  tex.rgb = ToSRGB(tex.rgb);
#endif
#if !FADE_COPY
  frame.rgb = ToSRGB(frame.rgb);
#endif
  Out = mix(frame, tex, Color0.x);
#if !FADE_TARGET
  Out.rgb = ToLinear(Out.rgb);
#endif
#endif
#endif
}
