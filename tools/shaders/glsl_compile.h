// Compiling one GLSL module to SPIR-V with glslangValidator (Vulkan 1.3) and
// checking the result with spirv-val. Both run from an argument vector, never
// through a shell.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace OV {

struct GlslTools {
  std::string glslang = OV_GLSLANG_PROGRAM;
  std::string spirv_val = OV_SPIRV_VAL_PROGRAM;
};

// stage: "vert", "frag" or "comp". work_dir holds the intermediate file.
// On failure error holds the tool's own output.
bool CompileGlsl(const GlslTools& tools, const std::string& source, const char* stage,
                 const std::vector<std::string>& defines, const std::string& include_dir,
                 const std::string& work_dir, std::vector<uint32_t>& spirv, std::string& error);

}  // namespace OV
