// ov_shaders: the shader asset tool. Compiles the GLSL modules a description
// names and writes the SHDR file, the prepared-stage files and the library.
//   ov_shaders DESCRIPTION OUT_ROOT
// writes OUT_ROOT/Shader/Vulkan/<shader> and OUT_ROOT/Shader/Metal/.
#include <cstdio>
#include <string>

#include "engine/base/usage.h"
#include "tools/shaders/shader_assets.h"

namespace {

constexpr char Usage[] =
    "usage: ov_shaders DESCRIPTION OUT_ROOT\n"
    "  Compiles the GLSL modules the description names and writes the SHDR file and the prepared\n"
    "  stages under OUT_ROOT/Shader/Vulkan/<shader>, the library under OUT_ROOT/Shader/Metal/.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace OV;
  if (HelpAsked(argc, argv)) return PrintHelp(Usage);
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-') return RefuseArguments("ov_shaders", (std::string("unknown option ") + argv[i]).c_str(), Usage);
  if (argc != 3) return RefuseArguments("ov_shaders", "a description and an output folder are needed", Usage);
  ShaderDescription desc;
  std::string error, summary;
  if (!ReadShaderDescription(argv[1], desc, error) || !MakeShaderAssets(desc, GlslTools(), argv[2], summary, error)) {
    std::fprintf(stderr, "ov_shaders: %s\n", error.c_str());
    return 1;
  }
  std::printf("ov_shaders: wrote %s under %s\n", summary.c_str(), argv[2]);
  return 0;
}
