/*
 * Turns a prepared shader record into a stage that pipelines can be made from. The loader hashes
 * its inputs into a key, reads the record of that name, copies its fields, resolves the binding
 * names through MetalShaderMaps, checks the device limits and only then takes the shader module
 * from the library. Each failure on that path ends the program, so a stage that comes back from
 * MetalLoadStage is complete. MetalSpecialize works on such a loaded stage and supplies the
 * constants for one pipeline.
 */
#include "engine/gpu/metal_program.h"

#include "engine/base/exit.h"
#include "engine/file/file.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_library.h"
#include "engine/gpu/metal_material_table.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_stage_file.h"
#include "engine/gpu/metal_stage_key.h"

namespace OV {

ShaderMapsSeam MetalShaderMaps;
// Both change only at the end of a successful load and are printed in the preparation line at
// shutdown.
uint64_t MetalStagesLoaded = 0, MetalLastStageFrame = 0;

namespace {

[[noreturn]] void Fail(const char* text, const Str8& name) {
  Str s = text;
  s += name;
  Exit(s);
}

// Tells two failures apart: no map bound at all, which is a matter of start-up order, and a bound
// map that doesn't know the name. The result is never null.
void* Resolve(void* (*map)(const Str8&), const Str8& name, const char* missing) {
  if (!map) Exit("Shader maps are not built yet: prepared stages cannot resolve their bindings.");
  void* found = map(name);
  if (!found) Fail(missing, name);
  return found;
}

// The device's per-stage limit for each kind of binding, checked before any
// pipeline is made from the stage.
void CheckLimits(const MetalStage& stage, const Str& technique) {
  const VkPhysicalDeviceLimits& l = MetalGpu.properties.limits;
  // One counter per binding kind, indexed by the kind itself. The index stays in range because
  // MetalReadStageFile rejects kinds above METAL_BIND_STORAGE_BUFFER; a new kind at the end of the
  // enum needs a larger array here.
  uint32_t count[METAL_BIND_STORAGE_BUFFER + 1] = {};
  for (const MetalBinding& b : stage.bindings) count[b.kind]++;
  struct Limit {
    uint32_t used, limit;
    const char* what;
  };
  // A material table is one binding but occupies MetalMaterialSlots sampled images: a stage with 3
  // images and a table is charged 3 + MetalMaterialSlots against the image limit.
  const Limit limits[] = {
      {count[METAL_BIND_BUFFER], l.maxPerStageDescriptorUniformBuffers, " uniform buffers (maxPerStageDescriptorUniformBuffers)"},
      {count[METAL_BIND_IMAGE] + (count[METAL_BIND_MATERIAL_TABLE] ? MetalMaterialSlots : 0),
       l.maxPerStageDescriptorSampledImages, " sampled images (maxPerStageDescriptorSampledImages)"},
      {count[METAL_BIND_SAMPLER], l.maxPerStageDescriptorSamplers, " samplers (maxPerStageDescriptorSamplers)"},
      {count[METAL_BIND_STORAGE_IMAGE], l.maxPerStageDescriptorStorageImages, " storage images (maxPerStageDescriptorStorageImages)"},
      {count[METAL_BIND_STORAGE_BUFFER], l.maxPerStageDescriptorStorageBuffers, " storage buffers (maxPerStageDescriptorStorageBuffers)"},
  };
  for (const Limit& x : limits) {
    if (x.used <= x.limit) continue;
    Str s = "Metal shader pipeline ";
    s += technique;
    s += ": ";
    s += x.used;
    s += " of ";
    s += x.limit;
    s += x.what;
    Exit(s);
  }
}

}  // namespace

// Entry i maps constant 1024 + i to four bytes at offset i * 4, so constant 1026 reads values[2]
// at byte 8. The pointers lead into this very object: a copy's info still points at the source's
// arrays until get() is called on the copy.
const VkSpecializationInfo* MetalSpecialization::get() {
  for (uint32_t i = 0; i < 4; i++) entries[i] = {1024 + i, i * 4, 4};
  info.mapEntryCount = 4;
  info.pMapEntries = entries;
  info.dataSize = sizeof(values);
  info.pData = values;
  return &info;
}

// The library pointer serves as the loaded mark, since MetalLoadStage sets it last but for the
// function. On false, out is left as it was. On true, out must stay alive and in place until the
// pipeline has been created from its info.
bool MetalSpecialize(const MetalStage& stage, float c0, float c1, float c2, float c3, MetalSpecialization& out) {
  if (!stage.library) return false;
  out.values[0] = c0, out.values[1] = c1, out.values[2] = c2, out.values[3] = c3;
  out.get();
  return true;
}

void MetalLoadStage(MetalStage& stage, std::span<const uint8_t> code, std::span<const uint32_t> binding_words,
                    const Str& technique, uint8_t clip, uint8_t variant, const std::span<const uint8_t>* extra) {
  MetalRequireRenderThread();
  Str key = MetalStageKey(code, binding_words, clip, variant, extra);
  File f;
  MetalStageFile file;
  // A file that can't be opened counts as Incompatible, so a missing record and one of another
  // version give the same message with the key in it.
  MetalStageRead read = f.openRead(Str("Shader/Metal/") + key + ".stage") ? MetalReadStageFile(f, variant, file)
                                                                          : MetalStageRead::Incompatible;
  switch (read) {
    case MetalStageRead::Ok: break;
    case MetalStageRead::Incompatible: {
      Str s = "Metal prepared shader missing or incompatible: ";
      s += technique;
      s += " key=";
      s += key;
      s += ". Rebuild packaged assets.";
      Exit(s);
    }
    case MetalStageRead::Unsupported: {
      Str s = "Metal shader unsupported: ";
      s += technique;
      s += " / ";
      s += file.reason;
      Exit(s);
    }
    case MetalStageRead::BadBindingCount: Exit("Metal shader binding metadata is invalid.");
    case MetalStageRead::BadBindingKind: Exit("Metal shader binding kind is invalid.");
    case MetalStageRead::Incomplete: Exit("Metal shader metadata is incomplete.");
  }
  stage.function_name = file.function;
  stage.vertex_input_mask = file.vertex_input_mask;
  stage.constant_mask = file.constant_mask;
  stage.value_a = file.value_a, stage.value_b = file.value_b, stage.value_c = file.value_c;
  stage.value_d = file.value_d;
  stage.variant = file.variant;
  stage.tessellation_flags = file.tessellation_flags;
  // Loading into a stage that was used before must not keep its old bindings.
  stage.bindings.clear();
  bool table = false;
  for (const MetalStageBindingRecord& r : file.bindings) {
    // The reference is good only until the next emplace_back, which may move the elements.
    MetalBinding& b = stage.bindings.emplace_back();
    b.kind = r.kind;
    b.name = r.name;
    b.slot = r.slot;
    b.size = r.size;
    b.cube = r.cube, b.integer = r.integer, b.volume = r.volume;
    switch (r.kind) {
      case METAL_BIND_BUFFER: b.buffer = Resolve(MetalShaderMaps.buffer, b.name, "Metal shader buffer missing: "); break;
      case METAL_BIND_IMAGE: b.image = Resolve(MetalShaderMaps.image, b.name, "Metal shader image missing: "); break;
      case METAL_BIND_SAMPLER:
        b.sampler = MetalSamplerIndex(b.name.text());
        // Index 0 is a valid sampler, so only a negative index means an unknown name.
        if (b.sampler < 0) Fail("Metal shader sampler is not implemented: ", b.name);
        break;
      case METAL_BIND_MATERIAL_TABLE: table = true; break;
      case METAL_BIND_STORAGE_IMAGE:
        b.storage_image = Resolve(MetalShaderMaps.storage_image, b.name, "Metal shader storage image missing: ");
        break;
      case METAL_BIND_STORAGE_BUFFER: break;  // the dispatch supplies it
    }
  }
  CheckLimits(stage, technique);

  // The stage keeps the address of this library and a module owned by it, so the library has to
  // outlive the stage.
  const MetalLibrary& library = MetalLoadLibrary(file.library);
  const MetalLibraryFunction* function = library.find(stage.function_name);
  if (!function) {
    Str s = "Metal shader specialization failed: ";
    s += stage.function_name;
    s += " is not in ";
    s += file.library;
    Exit(s);
  }
  stage.library = &library;
  stage.function = function->module;
  stage.stage_kind = function->stage;

  // The material table: one array size for every stage and the engine.
  if (table) {
    for (size_t i = stage.bindings.size(); i-- > 0;) {
      const MetalBinding& b = stage.bindings[i];
      if (b.kind != METAL_BIND_MATERIAL_TABLE) continue;
      // For this kind the size field is compared as a number of slots, not bytes.
      if (uint32_t(b.size) != MetalMaterialSlots) Fail("Metal material table layout differs between shader stages: ", stage.function_name);
    }
    // Runs for each loaded stage that has a table, so it has to bear repeated calls.
    MetalMaterialTableCreateGpu();
  }

  MetalStagesLoaded++;
  MetalLastStageFrame = MetalFrameNumber();
  Str line = "Metal loaded prepared shader: ";
  line += technique;
  line += " key=";
  line += key;
  line += " library=";
  line += file.library;
  line += " frame=";
  line += MetalLastStageFrame;
  LogLine(line);
}

}  // namespace OV
