#version 450
// The under-water view: the colour seen from below (the material block's
// first three floats, set to it by the under-water pass) at the opacity of
// how far the effect has progressed.
layout(set = 1, binding = 10) uniform Water {
  vec4 WaterMaterial[4];
  vec4 WaterUnderStep;
};
layout(location = 0) out vec4 Out;
void main() { Out = vec4(WaterMaterial[0].rgb, clamp(WaterUnderStep.x, 0.0, 1.0)); }
