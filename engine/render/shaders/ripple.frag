#version 450
// A picture through a circular wave: each pixel reads the texel its
// coordinates point at once moved along the direction from the centre by
// amplitude x sin(2 pi r / wavelength - phase), r the distance from the
// centre; the texel is read as it is (no filtering), alpha scaled.
layout(set = 1, binding = 11) uniform Ripple {
  vec4 Rppl0;  // centre u, v; amplitude; wavelength
  vec4 Rppl1;  // phase; alpha; spare, spare
  vec2 Rppl2;  // spare, spare
};
layout(set = 1, binding = 32) uniform texture2D Img;
layout(set = 1, binding = 160) uniform sampler SamplerLinearClamp;
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 Out;
void main() {
  vec2 d = vUV - Rppl0.xy;
  float r = length(d);
  float wave = Rppl0.z * sin(6.2831853 * r / max(Rppl0.w, 1e-6) - Rppl1.x);
  vec2 uv = r > 0.0 ? vUV + d * (wave / r) : vUV;
  ivec2 size = textureSize(sampler2D(Img, SamplerLinearClamp), 0);
  ivec2 at = clamp(ivec2(floor(uv * vec2(size))), ivec2(0), size - 1);
  vec4 c = texelFetch(sampler2D(Img, SamplerLinearClamp), at, 0);
  Out = vec4(c.rgb, c.a * Rppl1.y);
}
