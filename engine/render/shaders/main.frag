#version 450
// The 2D pixel stages. MODE picks what the technique writes:
//   0 Color[0]; 1 the vertex colour; 2 the image; 3 the image x Color[0] + Color[1];
//   4 the image x the vertex colour; 5 a font glyph (below);
//   6 the image with its alpha times Color[0].x;
//   7 the screen fade: Img (the fade image) over Img1 (the frame) at opacity
//     Color[0].x, mixed in sRGB-encoded space. FADE_IMG, FADE_COPY and
//     FADE_TARGET are 1 where that image is read or written through its linear
//     view (so holds encoded values), 0 where the view converts (linear values);
//   8 a Gaussian blur of Img along AXIS (0 x, 1 y) over RADIUS texels each side,
//     texel for texel (the target is the image's size), clamped at its edges;
//   9 a blurred backdrop: (the image + Color[0]) x Color[1], opaque before the tint.
// A font page holds the glyph's coverage in red and its shadow mask in green:
// the glyph is drawn in FontColor over a shadow of that colour darkened by
// FontShade, at FontShadow's strength, scaled by FontLum (dark text casts less).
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
#if MODE == 8
const float Sigma = float(RADIUS) / 2.0;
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
#elif MODE == 8
  ivec2 size = textureSize(sampler2D(Img, SamplerLinearClamp), 0);
  ivec2 at = ivec2(gl_FragCoord.xy);
  ivec2 dir = AXIS == 0 ? ivec2(1, 0) : ivec2(0, 1);
  vec4 sum = vec4(0.0);
  float weights = 0.0;
  for (int i = -RADIUS; i <= RADIUS; i++) {
    float w = exp(-float(i * i) / (2.0 * Sigma * Sigma));
    sum += w * texelFetch(sampler2D(Img, SamplerLinearClamp), clamp(at + i * dir, ivec2(0), size - 1), 0);
    weights += w;
  }
  Out = sum / weights;
#else
  vec4 tex = texture(sampler2D(Img, SamplerLinearClamp), vUV);
#if MODE == 2
  Out = tex;
#elif MODE == 3
  Out = tex * Color0 + Color1;
#elif MODE == 4
  Out = tex * vCol;
#elif MODE == 5
  float glyph = tex.r;
  float shadow = tex.g * FontShadow.x * FontLum.x;
  float cover = glyph + shadow * (1.0 - glyph);
  vec3 shade = FontColor.rgb * (1.0 - FontShade.x);
  vec3 rgb = cover > 0.0 ? (FontColor.rgb * glyph + shade * shadow * (1.0 - glyph)) / cover : FontColor.rgb;
  Out = vec4(rgb, FontColor.a * cover);
#elif MODE == 6
  Out = vec4(tex.rgb, tex.a * Color0.x);
#elif MODE == 9
  Out = vec4(tex.rgb + Color0.rgb, 1.0) * Color1;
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
