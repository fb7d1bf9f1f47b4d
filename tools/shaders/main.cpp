// ov_shaders: the shader asset tool. Compiles the GLSL modules a description
// names and writes the SHDR file, the prepared-stage files and the library.
//   ov_shaders DESCRIPTION OUT_ROOT
// writes OUT_ROOT/Shader/Vulkan/<shader> and OUT_ROOT/Shader/Metal/.
#include <cstdio>

#include "tools/shaders/shader_assets.h"

int main(int argc, char** argv) {
  using namespace OV;
  if (argc != 3) {
    std::fprintf(stderr, "usage: ov_shaders DESCRIPTION OUT_ROOT\n");
    return 2;
  }
  ShaderDescription desc;
  std::string error, summary;
  if (!ReadShaderDescription(argv[1], desc, error) || !MakeShaderAssets(desc, GlslTools(), argv[2], summary, error)) {
    std::fprintf(stderr, "ov_shaders: %s\n", error.c_str());
    return 1;
  }
  std::printf("ov_shaders: wrote %s under %s\n", summary.c_str(), argv[2]);
  return 0;
}
