// From a checked description and its compiled modules to the files the engine
// reads: the SHDR file, one ".stage" file per stage key, the library container
// and its SHA-256.
//
// Map: module checks (descriptors against the description) | SHDR | stage
//      files and library | writing (temporary names, then renamed) | the whole run
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/gpu/metal_stage_file.h"
#include "tools/shaders/glsl_compile.h"
#include "tools/shaders/shader_description.h"

namespace OV {

// Binding scheme shared with the draw path.
constexpr uint32_t ShaderSetVertex = 0, ShaderSetPixel = 1, ShaderSetCompute = 0, ShaderSetMaterial = 2;
constexpr uint32_t ShaderBindingBuffer = 0, ShaderBindingImage = 32, ShaderBindingStorage = 64,
                   ShaderBindingStorageBuffer = 96, ShaderBindingSampler = 160, ShaderBindingMaterial = 0;
constexpr uint32_t ShaderBiasConstant = 1024;  // float specialization constants 1024..1027

struct ShaderModuleBuild {
  std::vector<uint32_t> spirv;
  uint32_t vertex_input_mask = 0, constant_mask = 0;
  std::vector<MetalStageBindingRecord> bindings;  // in the description's order
};

struct ShaderAssets {
  std::vector<uint8_t> shdr;
  std::map<std::string, std::vector<uint8_t>> stages;  // by key
  std::vector<uint8_t> library;
  std::array<uint8_t, 32> library_sha256{};
};

// Checks a compiled module against its description; error is "FILE:LINE: what".
bool CheckShaderModule(const ShaderDescription& desc, int module, std::vector<uint32_t> spirv,
                       ShaderModuleBuild& build, std::string& error);
ShaderAssets BuildShaderAssets(const ShaderDescription& desc, const std::vector<ShaderModuleBuild>& modules);
// Under root: "Shader/Vulkan/<name>" and "Shader/Metal/" with the stages and the library.
bool WriteShaderAssets(const std::string& root, const ShaderDescription& desc, const ShaderAssets& assets,
                       std::string& error);

// Compiles, checks, builds and writes; a one-line summary on success.
bool MakeShaderAssets(const ShaderDescription& desc, const GlslTools& tools, const std::string& root,
                      std::string& summary, std::string& error);

}  // namespace OV
