// A "Main" shader file made by the shader asset tool itself: two small
// modules and any number of techniques over them ("Tech00000", ...), built
// in a temporary folder that is removed again. Empty when the tool fails
// (the reason is on standard error).
#pragma once
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/shaders/shader_assets.h"

namespace ovtest {

inline const char* const ToolMainVert = R"(#version 450
layout(set = 0, binding = 0) uniform Frame { mat4 ViewProj; };
layout(location = 0) in vec3 Pos;
void main() { gl_Position = ViewProj * vec4(Pos, 1.0); }
)";
inline const char* const ToolMainFrag = R"(#version 450
layout(set = 1, binding = 7) uniform Color { vec4 ColorMul; };
layout(location = 0) out vec4 Out;
void main() { Out = ColorMul; }
)";

inline std::vector<uint8_t> ToolMadeMain(int techniques) {
  char tmpl[] = "/tmp/ov_tool_shader_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string description =
      "shader Main\nbuffer Frame 64 0\n  param ViewProj 0 64\nbuffer Color 16 7\n  param ColorMul 0 16\n"
      "module vs vertex main.vert\n  cbuffer 0 Frame\nmodule ps pixel main.frag\n  cbuffer 7 Color\n";
  for (int i = 0; i < techniques; i++) {
    char name[32];
    snprintf(name, sizeof(name), "Tech%05d", i);
    description += std::string("technique ") + name + "\n  vertex vs\n  pixel ps\n";
  }
  std::ofstream(dir + "/main.vert") << ToolMainVert;
  std::ofstream(dir + "/main.frag") << ToolMainFrag;
  std::ofstream(dir + "/shaders.txt") << description;
  OV::ShaderDescription desc;
  std::string summary, error;
  std::vector<uint8_t> bytes;
  if (OV::ReadShaderDescription(dir + "/shaders.txt", desc, error) &&
      OV::MakeShaderAssets(desc, OV::GlslTools(), dir + "/out", summary, error)) {
    std::ifstream in(dir + "/out/Shader/Vulkan/Main", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    fprintf(stderr, "shader tool failed: %s\n", error.c_str());
  }
  std::filesystem::remove_all(dir);
  return bytes;
}

}  // namespace ovtest
