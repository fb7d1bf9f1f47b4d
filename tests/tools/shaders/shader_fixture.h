// A folder of GLSL modules and a description made by the test, the tool run
// in process, and a reader of the SHDR bytes it wrote.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "tools/shaders/shader_assets.h"

namespace ov_test {

// Supplies the shader tests with a small working set of GLSL modules and the description that
// matches them, a fixture that runs the tool on them in a temporary folder, and a reader for the
// resulting file. A test passes a description to make, which writes it beside the modules and puts
// the results in out; read then returns a file's bytes and ReadShdr turns them into plain structs.
// The modules and ColorDescription have to agree on names, sizes and bindings, so a change to one
// usually needs a change to the other.
inline const char* const ColorVert = R"(#version 450
layout(set = 0, binding = 0) uniform Frame { mat4 ViewProj; vec4 Time; };
layout(location = 0) in vec3 Pos;
layout(location = 2) in vec2 UV;
layout(location = 0) out vec2 vUV;
void main() { vUV = UV + Time.xy; gl_Position = ViewProj * vec4(Pos, 1.0); }
)";

// The bindings follow from the slots in ColorDescription: cbuffer slot 7 is binding 7, texture
// slots 0 and 1 are 32 and 33, and sampler slot 1 is 161. Material textures have set 2 to
// themselves.
inline const char* const ColorFrag = R"(#version 450
layout(set = 1, binding = 7) uniform Color { vec4 ColorMul; vec4 ColorAdd; };
layout(set = 1, binding = 32) uniform textureCube Sky;
layout(set = 1, binding = 33) uniform utexture3D Volume;
layout(set = 1, binding = 161) uniform sampler SamplerPoint;
layout(set = 2, binding = 0) uniform texture2D MaterialTextures[16];
layout(constant_id = 1024) const float Bias0 = 0.0;
layout(constant_id = 1026) const float Bias2 = 0.0;
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 Out;
void main() {
  vec4 sky = texture(samplerCube(Sky, SamplerPoint), vec3(vUV, 1.0));
  vec4 mat = texture(sampler2D(MaterialTextures[3], SamplerPoint), vUV);
  float v = float(texelFetch(usampler3D(Volume, SamplerPoint), ivec3(0), 0).r);
  Out = sky * ColorMul + ColorAdd + mat + vec4(Bias0 + Bias2 + v);
}
)";

// Storage slot 0 is binding 64, in set 0 together with the constant buffer.
inline const char* const BlurComp = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform Frame { mat4 ViewProj; vec4 Time; };
layout(set = 0, binding = 64, rgba8) uniform writeonly image2D Target;
void main() { imageStore(Target, ivec2(gl_GlobalInvocationID.xy), Time); }
)";

// Frame: a 4x4 matrix and a vector; Color: two vectors, one with defaults;
// Lights: an array of 4 floats, each 16 bytes apart in the buffer.
inline const char* const ColorDescription = R"(shader Main
version 1
buffer Frame 80 0
  param ViewProj 0 64
  param Time 64 16
buffer Color 32 7
  param ColorMul 0 16
    default float 1 1 1 1
  param ColorAdd 16 16
buffer Lights 64 -1
  param Light 0 16 52 4 16 4
image Sky
image Volume
rwimage Target
module color_vs vertex color.vert
  cbuffer 0 Frame
module color_ps pixel color.frag
  cbuffer 7 Color
  texture 0 Sky
  texture 1 Volume
  sampler 1 SamplerPoint
  material MaterialTextures
module blur_cs compute blur.comp
  cbuffer 0 Frame
  storage 0 Target
technique "Set Color"
  vertex color_vs
  pixel color_ps
  pairs 1 -2 3 4
technique Draw
  vertex color_vs
  pixel color_ps
compute Blur
  kernel blur_cs
  pairs 7 -7
)";

class ShaderFolder : public ::testing::Test {
 protected:
  // Writes the modules but no description, which make adds. mkdtemp replaces the X characters in
  // place, so the name has to be a writable array.
  void SetUp() override {
    char name[] = "/tmp/ov_shader_test.XXXXXX";
    ASSERT_TRUE(mkdtemp(name));
    dir_ = name;
    write("color.vert", ColorVert);
    write("color.frag", ColorFrag);
    write("blur.comp", BlurComp);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Replaces a file that already exists. The temporary stream closes at the end of the statement,
  // so the text is on disk before the tool reads it.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Gives an empty vector when the file cannot be opened.
  std::vector<uint8_t> read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Writes the description and runs the tool into dir/out.
  bool make(const std::string& description, std::string& error) {
    // This file name appears in the tool's messages, and the expected errors such as
    // shaders.txt:15 rely on it.
    write("shaders.txt", description);
    OV::ShaderDescription desc;
    std::string summary;
    // Assets are made only when the description was read, so error holds the message of the step
    // that failed.
    return OV::ReadShaderDescription(path("shaders.txt"), desc, error) &&
           OV::MakeShaderAssets(desc, OV::GlslTools(), path("out"), summary, error);
  }

  std::string dir_;
};

// --- What the engine's loader would read back ---

struct ShdrTranslation {
  int32_t cpu, gpu, size;
  bool operator==(const ShdrTranslation&) const = default;
};
struct ShdrParam {
  std::string name;
  int32_t cpu_size, gpu_size, elements;
  // Stored only for arrays of two or more elements, and 0 otherwise.
  uint16_t gpu_stride = 0, cpu_stride = 0;
  std::vector<ShdrTranslation> records;
  // Empty when the file stores no defaults, otherwise exactly gpu_size bytes.
  std::vector<uint8_t> defaults;
};
struct ShdrBuffer {
  std::string name;
  uint32_t size;
  // Signed because a buffer without a fixed slot has -1, as Lights does.
  int8_t slot;
  std::vector<ShdrParam> params;
};
struct ShdrStageRecord {
  uint32_t code;
  uint16_t buffers, images;
};
struct ShdrTechnique {
  std::string name;
  ShdrStageRecord stages[4];  // vertex, hull, domain, pixel; compute uses [0] and storage
  // Read for compute shaders only; it stays 0 for techniques.
  uint16_t storage = 0;
  std::vector<uint16_t> cbuffers;
  std::vector<uint32_t> words;  // binding pairs as two words each
};
struct Shdr {
  uint8_t api;
  uint32_t version;
  std::vector<ShdrBuffer> buffers;
  std::vector<std::string> images, rwimages;
  // Three tables of lists, each list holding slot and index pairs.
  std::vector<std::vector<std::pair<uint8_t, uint16_t>>> links[3];
  std::vector<std::vector<uint8_t>> codes[5];
  std::vector<ShdrTechnique> techniques, computes;
};

inline std::string ReadName(OV::File& f) {
  OV::Str8 s;
  f.getStr(s);
  return s.text();
}

// Reads the fields strictly in file order, since nothing in the file gives the position of a later
// part. On false, s may be partly filled.
inline bool ReadShdr(const std::vector<uint8_t>& bytes, Shdr& s) {
  OV::File f(bytes.data(), int(bytes.size()));
  char magic[4];
  f.get(magic, 4);
  if (std::string(magic, 4) != "SHDR") return false;
  f.get(s.api);
  s.version = f.getVarUInt();
  s.buffers.resize(f.getVarUInt());
  for (ShdrBuffer& b : s.buffers) {
    b.name = ReadName(f);
    b.size = f.getVarUInt();
    f.get(b.slot);
    b.params.resize(f.getVarUInt());
    for (ShdrParam& p : b.params) {
      p.name = ReadName(f);
      f.get(p.cpu_size);
      f.get(p.gpu_size);
      f.get(p.elements);
      uint32_t n = 0;
      // Arrays store both strides and a 16-bit record count, while single values store only a
      // variable-length count. Taking the wrong branch would shift every later read.
      if (p.elements >= 2) {
        uint16_t per = 0;
        f.get(p.gpu_stride);
        f.get(p.cpu_stride);
        f.get(per);
        n = per;
      } else {
        n = f.getVarUInt();
      }
      p.records.resize(n);
      for (ShdrTranslation& r : p.records) {
        f.get(r.cpu);
        f.get(r.gpu);
        f.get(r.size);
      }
      // One byte tells whether default bytes follow. For ColorMul they are the 16 bytes of its
      // four floats.
      if (f.getT<uint8_t>()) {
        p.defaults.resize(size_t(p.gpu_size));
        f.get(p.defaults.data(), p.gpu_size);
      }
    }
  }
  for (auto* names : {&s.images, &s.rwimages}) {
    names->resize(f.getVarUInt());
    for (std::string& n : *names) n = ReadName(f);
  }
  for (auto& lists : s.links) {
    lists.resize(f.getVarUInt());
    for (auto& list : lists) {
      list.resize(f.getVarUInt());
      for (auto& [slot, index] : list) {
        f.get(slot);
        f.get(index);
      }
    }
  }
  for (auto& codes : s.codes) {
    codes.resize(f.getVarUInt());
    for (auto& code : codes) {
      code.resize(f.getVarUInt());
      f.get(code.data(), int(code.size()));
    }
  }
  // The end that techniques and compute shaders share. Version 0 has no pairs, so reading must
  // stop after the buffers or the next entry would be taken for a pair count.
  auto tail = [&](ShdrTechnique& t) {
    t.cbuffers.resize(f.getVarUInt());
    for (uint16_t& b : t.cbuffers) f.get(b);
    if (s.version < 1) return;
    uint32_t pairs = f.getVarUInt();
    for (uint32_t i = 0; i < pairs; i++) {
      t.words.push_back(f.getVarUInt());
      // The second number of a pair is signed and kept as its 32-bit pattern: the pairs 1 -2 3 4
      // become the words 1, 0xFFFFFFFE, 3, 4.
      t.words.push_back(uint32_t(f.getVarInt()));
    }
  };
  s.techniques.resize(f.getVarUInt());
  for (ShdrTechnique& t : s.techniques) {
    t.name = ReadName(f);
    for (ShdrStageRecord& r : t.stages) {
      f.get(r.code);
      f.get(r.buffers);
      f.get(r.images);
    }
    tail(t);
  }
  s.computes.resize(f.getVarUInt());
  for (ShdrTechnique& t : s.computes) {
    t.name = ReadName(f);
    f.get(t.stages[0].code);
    f.get(t.stages[0].buffers);
    f.get(t.stages[0].images);
    f.get(t.storage);
    tail(t);
  }
  // Bytes left over count as a failure too, which catches a writer that stores more than this
  // reader knows.
  return f.ok && f.end();
}

}  // namespace ov_test
