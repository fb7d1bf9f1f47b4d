// Shader files: arbitrary bytes read as one, then every technique looked up
// and every parameter written through, so whatever a damaged file declares
// is used as the engine would use it. Contradictions come back as messages
// here instead of ending the program.
#include <cstdint>

#include "engine/file/file.h"
#include "engine/render/shader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::File f(data, int(size));
  OV::ShaderFile file;
  OV::Str fatal;
  if (file.read(f, "Fuzz", fatal)) {
    for (const OV::Shader& t : file.techniques) file.findShader(t.name);
    for (int i = 0; i < OV::ShaderParams.elms(); i++) {
      OV::ShaderParam& p = OV::ShaderParams[i];
      if (!p.cpu_size) continue;
      uint8_t value[256] = {};
      p.set(value, int(sizeof(value)));
      p.set(OV::Vec4(1, 2, 3, 4));
      p.set(OV::Matrix4{});
      OV::Str8 element = OV::ShaderParams.key(i);
      element += "[1]";
      OV::FindShaderParam(element.text());
    }
  }
  file.del();
  OV::ShaderMapsDel();
  return 0;
}
