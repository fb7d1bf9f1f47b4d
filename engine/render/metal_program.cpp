/*
 * Ties shader techniques and compute shaders to their Metal stages. A lookup attaches an empty
 * program, and the first draw loads the stages for the current clip variant from the owning file's
 * code; compute shaders load theirs at lookup through MetalComputePrepare. Draw calls go through
 * MetalLoadTechniqueStages, so a technique must have been looked up before it is drawn. Programs
 * and states keep the address of their shader file, which has to outlive their use. Most failures
 * end the program, while an unsupported compute shader is reported to the caller.
 */
#include "engine/render/metal_program.h"

#include <atomic>
#include <cstring>
#include <span>

#include "engine/base/exit.h"
#include "engine/file/file.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_stage_file.h"
#include "engine/gpu/metal_stage_key.h"
#include "engine/render/ind_buf.h"
#include "engine/render/ind_buf_quads.h"
#include "engine/render/shader.h"

namespace OV {

namespace {

// The backend sees shader maps only as untyped pointers. What the lookups hand out comes back to
// BufferView and ImageSet, which cast it, so the types on both sides must agree.
void* BufferByName(const Str8& name) { return FindShaderBuffer(name.text()); }
void* ImageByName(const Str8& name) { return FindShaderImage(name.text()); }
void* RWImageByName(const Str8& name) { return FindShaderRWImage(name.text()); }
// The view copies the fields as they are now; it has to be taken again after the buffer changes.
MetalShaderBufferView BufferView(void* buffer) {
  const ShaderBuffer* b = static_cast<const ShaderBuffer*>(buffer);
  return {b->cpu, b->size, b->uploadMin};
}
const Image* ImageSet(void* image) { return static_cast<const ShaderImage*>(image)->get(); }

[[noreturn]] void Fail(const char* text, const Str8& name) {
  Str s = text;
  s += name;
  Exit(s);
}

// Borrows the bytes from the file without copying. An index of -1 means the technique lacks the
// stage, so callers test for it first; here it would end the program like any other bad index.
std::span<const uint8_t> Code(const ShaderFile& file, int stage, int32_t index, const Str8& technique) {
  if (index < 0 || index >= file.code[stage].elms()) Fail("Metal shader code index is out of range: ", technique);
  const Mems<uint8_t>& code = file.code[stage][index].code;
  return {code.data(), size_t(code.elms())};
}

// A view of the technique's own pairs as unsigned words, valid only while that list is unchanged.
std::span<const uint32_t> Words(const Shader& t) {
  return {reinterpret_cast<const uint32_t*>(t.binding_pairs.data()), size_t(t.binding_pairs.elms())};
}

}  // namespace

void MetalBindShaderMaps() {
  MetalShaderMaps = {BufferByName, ImageByName, RWImageByName, BufferView, ImageSet};
}

// Looking a technique up again keeps the program it has, with its loaded stages and first owner.
// Only the stage name and the pixel flag are filled in here, as they need no stage file.
bool MetalPrepareTechnique(Shader& technique, const ShaderFile& file) {
  if (!MetalShaderMaps.buffer) MetalBindShaderMaps();
  if (!technique.program) {
    technique.program = new MetalProgram;
    technique.program->owner = &file;
    technique.program->stages.name = Str(technique.name);
    technique.program->stages.has_pixel = technique.code[ST_PS] != -1;
  }
  return true;
}

void MetalDeleteProgram(MetalProgram* program) { delete program; }

// Each clip variant is loaded separately, so switching the display's clip loads a second set the
// first time and reuses it later. The technique's code indices use -1 for an absent stage.
MetalProgramStages& MetalLoadTechniqueStages(Shader& t) {
  if (!t.program) Fail("Metal shader technique was not looked up: ", t.name);
  MetalProgramStages& p = t.program->stages;
  const ShaderFile& file = *t.program->owner;
  const int clip = MetalDisplay.clip ? 1 : 0;
  const bool hull = t.code[ST_HS] != -1, domain = t.code[ST_DS] != -1;
  if (hull != domain) Fail("Metal tessellation needs both hull and domain stages: ", t.name);
  // The vertex function marks the whole variant as loaded. That holds because a stage that fails
  // to load ends the program, so no half-loaded variant returns here.
  if (p.vertex[clip].function) return p;
  if (t.code[ST_VS] == -1) Fail("Metal vertex shader missing: ", t.name);
  const Str name(t.name);
  const std::span<const uint32_t> words = Words(t);
  const std::span<const uint8_t> vs = Code(file, ST_VS, t.code[ST_VS], t.name);
  // The key always comes from the vertex shader's code, even for a tessellated technique, whose
  // vertex slot receives the domain stage below.
  p.vertex_key[clip] = MetalStageKey(vs, words, uint8_t(clip), 0);
  if (!hull) {
    MetalLoadStage(p.vertex[clip], vs, words, name, uint8_t(clip), 0);
  } else {
    // Loaded so a missing file fails here; the backend draws no patches.
    const std::span<const uint8_t> hs = Code(file, ST_HS, t.code[ST_HS], t.name);
    const std::span<const uint8_t> ds = Code(file, ST_DS, t.code[ST_DS], t.name);
    MetalTessProgram* tess = new MetalTessProgram;
    // The vertex code is loaded twice in different variants. The hull stage is also given the
    // vertex code, and the domain stage the hull code, so each is loaded against the stage feeding
    // it.
    MetalLoadStage(tess->stages[0], vs, words, name, uint8_t(clip), 2);
    MetalLoadStage(tess->stages[1], vs, words, name, uint8_t(clip), 1);
    MetalLoadStage(tess->stages[2], hs, words, name, uint8_t(clip), 3, &vs);
    // Drops a set left from before, if there is one; deleting null does nothing.
    delete p.tess[clip];
    p.tess[clip] = tess;
    MetalLoadStage(p.vertex[clip], ds, words, name, uint8_t(clip), 4, &hs);
    p.tessellated = true;
  }
  if (t.code[ST_PS] != -1) {
    const std::span<const uint8_t> ps = Code(file, ST_PS, t.code[ST_PS], t.name);
    // Without a pixel stage this is skipped and the variant has only its vertex side.
    p.pixel_key[clip] = MetalStageKey(ps, words, uint8_t(clip), 0);
    MetalLoadStage(p.pixel[clip], ps, words, name, uint8_t(clip), 0);
  }
  return p;
}

bool MetalDraw(Shader& technique, const MetalVertexLayout& layout, MetalPrimitive primitive) {
  return MetalDrawStages(MetalLoadTechniqueStages(technique), layout, primitive);
}

void MetalDrawImmediate(MetalBuffer* vertices, int32_t offset, int32_t count, int32_t stride, uint8_t flags,
                        Shader* technique, const IndBuf* indices, int32_t index_count) {
  MetalProgramStages* stages = technique ? &MetalLoadTechniqueStages(*technique) : nullptr;
  // Both quad kinds draw through the shared quad indices, which must exist and be set before the
  // draw. They are made once and reused; failing to make them ends the program.
  if (flags & (METAL_PRIM_QUADS | METAL_PRIM_INSTANCED_QUADS)) {
    if (!IndBufQuads.buffer && !CreateIndBufQuads()) Exit("Can't create Vertex/Index Buffer");
    MetalSetQuadIndices({IndBufQuads.buffer, IndBufQuads.indNum, IndBufQuads.bit16});
  }
  MetalIndexBuffer gpu;
  // A view on the stack over the caller's index buffer, passed on only when there are indices.
  if (indices) gpu = {indices->buffer, indices->indNum, indices->bit16};
  // Chooses the backend's overload by the type of stages, so this is not a recursive call.
  MetalDrawImmediate(vertices, offset, count, stride, flags, stages, indices ? &gpu : nullptr, index_count);
}

MetalComputeState* MetalNewComputeState(const Str8& name, const Mems<int32_t>& binding_pairs) {
  MetalComputeState* s = new MetalComputeState;
  s->name = name;
  // The pairs are copied, so the state does not depend on the caller's list. An empty list skips
  // the copy, as its data pointer may be null.
  s->binding_pairs.setNumDiscard(binding_pairs.elms());
  if (binding_pairs.elms()) memcpy(s->binding_pairs.data(), binding_pairs.data(), sizeof(int32_t) * size_t(binding_pairs.elms()));
  return s;
}

namespace {
// Relaxed order suffices because the counter guards no other data; readers only compare its value.
std::atomic<uint64_t> MaterialChanges{0};
}

void MetalMaterialChanged() { MaterialChanges.fetch_add(1, std::memory_order_relaxed); }
uint64_t MetalMaterialChanges() { return MaterialChanges.load(std::memory_order_relaxed); }

void MetalDeleteComputeState(MetalComputeState* state) {
  // The pipeline is released while the state holding it still exists. Null is accepted.
  if (state) MetalReleaseComputePipeline(state->pipeline);
  delete state;
}

// --- Compute preparation ---

bool MetalComputePrepare(ComputeShader& c, const ShaderFile& file, Str* error) {
  // Before the device there is no rendering thread yet, only the answer below.
  if (MetalAvailable()) MetalRequireRenderThread();
  MetalComputeState* s = c.state;
  // These cases are answered with false rather than an exit, so a caller can go on without the
  // shader.
  if (!MetalAvailable() || !s || c.code < 0 || c.code >= file.code[ST_CS].elms()) {
    if (error) *error = "Metal compute module or device is unavailable.";
    return false;
  }
  // Repeated lookups stop here without opening the stage file again.
  if (s->stage.function) return true;
  const Mems<uint8_t>& bytes = file.code[ST_CS][c.code].code;
  const std::span<const uint8_t> code(bytes.data(), size_t(bytes.elms()));
  const std::span<const uint32_t> words(reinterpret_cast<const uint32_t*>(s->binding_pairs.data()),
                                        size_t(s->binding_pairs.elms()));
  // The key is formed from the code and the binding words and names the file, so a change to
  // either looks for a different file. Compute has no clip variant, hence the zeros.
  const Str key = MetalStageKey(code, words, 0, 0);
  File f;
  int32_t version = 0;
  if (!f.openRead(Str("Shader/Metal/") + key + ".stage") || !f.get(version) || version != MetalStageFile::Version)
    Exit(Str("Metal prepared compute shader missing or incompatible: ") + s->name + " key=" + key +
         ". Rebuild packaged assets.");
  uint8_t supported = 0;
  f.get(supported);
  // Bit 0 tells whether the stage could be prepared; when it is clear, a reason text follows in
  // the file. The state is then left without a stage, so the next lookup reads the file again.
  if (supported & 1) {
    s->owner = &file;
    s->code = c.code;
    MetalLoadStage(s->stage, code, words, Str(s->name), 0, 0);
    return true;
  }
  Str reason;
  f.getStr(reason);
  const Str message = Str("Metal compute shader unsupported: ") + s->name + " / " + reason;
  if (error) *error = message;
  LogLine(message);
  return false;
}

#if OV_TEST_HOOKS
// Does not prepare anything itself: MetalComputePrepare must have succeeded first.
void MetalTestDispatchCompute(ComputeShader& c, std::span<MetalBuffer* const> storage, uint32_t groups_x) {
  MetalComputeState* s = c.state;
  if (!s || !s->stage.function) Fail("Metal compute shader is not prepared: ", c.name);
  MetalDispatch(s->stage, MetalComputePipelineOf(s->stage, s->pipeline), storage, groups_x);
}
#endif

}  // namespace OV
