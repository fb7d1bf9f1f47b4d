/*
 * Writes and reads the stage record as a plain run of fields with no tags or lengths per field.
 * Writer and reader must therefore go through the same fields in the same order and widths, and a
 * change to either needs the other changed and Version raised. The reader rejects a record at the
 * first check it fails, and its result tells the loader which message to end with.
 */
#include "engine/gpu/metal_stage_file.h"

#include "engine/base/text.h"
#include "engine/file/file.h"

namespace OV {

// The order gives each sampler's index.
static constexpr const char* MetalSamplerNames[] = {
    "SamplerRender", "SamplerPoint", "SamplerLinearClamp", "SamplerLinearWrap",
    "SamplerShadowMap", "SamplerFont", "SamplerLinearCWW",
};

// Compare gives 0 for equal names. The table's order is the index, so moving a name changes what
// stored indices mean.
int MetalSamplerIndex(const char* name) {
  for (int i = 0; i < int(std::size(MetalSamplerNames)); i++)
    if (!Compare(name, MetalSamplerNames[i], false)) return i;
  return -1;
}

// --- Writing ---

bool MetalWriteStageFile(File& f, const MetalStageFile& stage) {
  f.put(MetalStageFile::Version);
  f.put(uint8_t(stage.supported ? 1 : 0));
  // An unsupported record ends after its reason; the reader stops at the same point.
  if (!stage.supported) {
    f.putStr(stage.reason);
    return f.ok;
  }
  f.putStr(stage.library);
  f.putStr(stage.function.text());
  f.put(stage.vertex_input_mask);
  f.put(stage.constant_mask);
  f.put(stage.value_a);
  f.put(stage.value_b);
  f.put(stage.value_c);
  f.put(int32_t(stage.bindings.size()));
  for (const MetalStageBindingRecord& b : stage.bindings) {
    f.put(b.kind);
    f.putStr(b.name.text());
    f.put(b.slot);
    f.put(b.size);
    f.put(b.cube);
    f.put(b.integer);
    f.put(b.volume);
  }
  f.put(stage.variant);
  f.put(stage.value_d);
  f.put(stage.tessellation_flags);
  return f.ok;
}

// --- Reading ---

MetalStageRead MetalReadStageFile(File& f, uint8_t variant, MetalStageFile& stage) {
  // Drops what an earlier read left behind, so fields not reached hold their defaults.
  stage = MetalStageFile();
  int32_t version = 0;
  if (!f.get(version) || version != MetalStageFile::Version) return MetalStageRead::Incompatible;
  uint8_t supported = 0;
  f.get(supported);
  stage.supported = supported & 1;
  if (!stage.supported) {
    f.getStr(stage.reason);
    return MetalStageRead::Unsupported;
  }
  f.getStr(stage.library);
  f.getStr(stage.function);
  f.get(stage.vertex_input_mask);
  f.get(stage.constant_mask);
  f.get(stage.value_a);
  f.get(stage.value_b);
  f.get(stage.value_c);
  int32_t count = 0;
  f.get(count);
  // The reads since the version go unchecked one by one; this test of f.ok stands for them before
  // count is used.
  if (!f.ok) return MetalStageRead::Incomplete;
  // The cast lets one comparison cover negative counts: -1 becomes 4294967295 and is rejected like
  // 129, while 128 passes. It has to come before the resize.
  if (uint32_t(count) > uint32_t(MetalStageFile::MaxBindings)) return MetalStageRead::BadBindingCount;
  stage.bindings.resize(size_t(count));
  for (MetalStageBindingRecord& b : stage.bindings) {
    f.get(b.kind);
    f.getStr(b.name);
    f.get(b.slot);
    f.get(b.size);
    f.get(b.cube);
    f.get(b.integer);
    f.get(b.volume);
    // Tested before the kind, so a record that ends early is reported as short and not as having a
    // bad kind.
    if (!f.ok) return MetalStageRead::Incomplete;
    if (b.kind > METAL_BIND_STORAGE_BUFFER) return MetalStageRead::BadBindingKind;
  }
  f.get(stage.variant);
  f.get(stage.value_d);
  f.get(stage.tessellation_flags);
  // Bytes left over after the last field are an error too, as is a record made for another
  // variant.
  if (!f.ok || !f.end() || stage.variant != variant) return MetalStageRead::Incomplete;
  return MetalStageRead::Ok;
}

}  // namespace OV
