// The text description the shader asset tool reads: constant buffers with
// their parameters, translations and defaults, images, GLSL modules with the
// resources they bind, techniques and compute shaders. One statement a line;
// "#" starts a comment; names with blanks go in double quotes.
//
//   shader NAME                 the SHDR file (and the library, unless "library" names one)
//   version 0|1                 SHDR version (1 by default; binding pairs need 1)
//   library NAME
//   buffer NAME SIZE SLOT       constant buffer; SLOT -1 for none, else below 16
//     param NAME OFFSET CPU [GPU]                    a plain value at OFFSET in the buffer
//     param NAME OFFSET CPU GPU ELEMENTS GSTRIDE CSTRIDE   an array
//       map CPU_OFFSET GPU_OFFSET SIZE               a translation record (arrays: element 0);
//                                                    without one: {0, OFFSET, CPU or CSTRIDE}
//       default float|int|hex VALUES...              exactly GPU bytes of defaults
//   image NAME
//   rwimage NAME
//   module NAME vertex|pixel|compute FILE [NAME=VALUE...]   GLSL, compiled with these defines
//     cbuffer SLOT BUFFER       binding SLOT (below 16)
//     texture SLOT IMAGE        binding 32 + SLOT (below 32)
//     sampler SLOT SAMPLER      binding 160 + SLOT (below 32), a fixed sampler name
//     storage SLOT RWIMAGE      binding 64 + SLOT (below 32), compute modules only
//     storagebuffer SLOT NAME   binding 96 + SLOT (below 32), compute modules only; the
//                               dispatch supplies the buffer
//     material NAME             the material texture table: set 2, binding 0
//   technique NAME
//     vertex MODULE | pixel MODULE
//     pairs A B [A B...]        binding pairs: A unsigned, B signed
//   techniques BASE [DIGITS...] techniques without stage code, one for every
//                               combination: BASE followed by one choice of each
//                               DIGITS (b = 0|1, A..B, A|B|..., or digits as written)
//   compute NAME
//     kernel MODULE
//     pairs A B [A B...]
//     unsupported REASON...     its stage file says unsupported, with this reason
// Vertex modules bind in set 0, pixel modules in set 1, compute modules in set 0.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace OV {

struct ShaderTranslation {
  int32_t cpu_offset = 0, gpu_offset = 0, size = 0;
  bool operator==(const ShaderTranslation&) const = default;
};

struct ShaderParamDesc {
  std::string name;
  int line = 0;
  int32_t offset = 0;
  int32_t cpu_size = 0, gpu_size = -1;  // -1: from the translation
  int32_t elements = 0;
  int32_t gpu_stride = 0, cpu_stride = 0;
  std::vector<ShaderTranslation> records;  // as in the file: arrays give element 0
  std::vector<uint8_t> defaults;
  bool has_defaults = false;
};

struct ShaderBufferDesc {
  std::string name;
  int line = 0;
  int32_t size = 0;
  int32_t slot = -1;
  std::vector<ShaderParamDesc> params;
};

enum class ShaderUse { Buffer, Texture, Sampler, Storage, Material, StorageBuffer };

struct ShaderUseDesc {
  ShaderUse kind = ShaderUse::Buffer;
  int slot = 0;
  std::string name;
  int line = 0;
  int index = -1;  // into the buffers, images or storage images; the sampler's index
};

struct ShaderModuleDesc {
  std::string name;
  int line = 0;
  uint8_t stage = 0;  // METAL_STAGE_VERTEX, _PIXEL or _COMPUTE
  std::string file;   // as written; resolved against the description's folder
  std::vector<std::string> defines;
  std::vector<ShaderUseDesc> uses;
};

struct ShaderTechniqueDesc {
  std::string name;
  int line = 0;
  int vertex = -1, pixel = -1;  // module indexes; a compute shader uses vertex for its kernel
  std::vector<std::pair<uint32_t, int32_t>> pairs;
  bool compute = false;
  bool stageless = false;  // declared by "techniques": no module, no stage files
  std::string unsupported;  // compute shaders: the reason their stage is marked unsupported
};

struct ShaderDescription {
  std::string path;  // the description file
  std::string name, library;
  int version = 1;
  std::vector<ShaderBufferDesc> buffers;
  std::vector<std::string> images, rwimages;
  std::vector<ShaderModuleDesc> modules;
  std::vector<ShaderTechniqueDesc> techniques;  // graphics and compute, in description order

  std::string modulePath(const ShaderModuleDesc& module) const;
};

// Parses and checks the description; on failure error is "FILE:LINE: what".
bool ParseShaderDescription(const std::string& path, const std::string& text, ShaderDescription& desc,
                            std::string& error);
bool ReadShaderDescription(const std::string& path, ShaderDescription& desc, std::string& error);

// The full translation of a parameter: arrays expanded to every element.
std::vector<ShaderTranslation> ShaderFullTranslation(const ShaderParamDesc& param);

}  // namespace OV
