/*
 * Binds the uniform buffers, images and samplers of shader stages as Vulkan descriptor sets, and
 * avoids repeating work between draws. For each stage MetalPrepareStageImages has to run before
 * MetalBindStage, because it may end the pass to change image layouts. Binding uploads the
 * uniforms, describes the resources by serial, looks for a recently written set with the same
 * contents and writes a new one otherwise. Pools, snapshots and sets belong to one opening of a
 * frame slot, told by its serial, while the record of what is bound lasts for one pass.
 */
#include "engine/gpu/metal_bind.h"

#include <cstring>
#include <vector>

#include "engine/base/exit.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_draw_state.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/gpu/metal_library_file.h"
#include "engine/gpu/metal_material_table.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_pipeline.h"
#include "engine/gpu/metal_profile.h"
#include "engine/gpu/metal_stage_file.h"
#include "engine/gpu/metal_zero_texture.h"
#include "engine/image/image.h"

namespace OV {

MetalBindCounters MetalBindCount;

// Tries the pool at next and moves on when it is full, creating a pool once the list is used up.
// next belongs to the caller and stays at the pool that served, so full pools aren't tried again
// until the caller rewinds it. A set must fit into a fresh pool, since a full pool leads to
// another attempt with the next one.
VkDescriptorSet MetalAllocateFromPools(std::vector<VkDescriptorPool>& pools, size_t& next,
                                       VkDescriptorSetLayout layout, VkDescriptorPool (*make)()) {
  VkDescriptorSetAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  info.descriptorSetCount = 1;
  info.pSetLayouts = &layout;
  for (;; next++) {
    if (next == pools.size()) pools.push_back(make());
    info.descriptorPool = pools[next];
    VkDescriptorSet set;
    VkResult r = vkAllocateDescriptorSets(MetalGpu.device, &info, &set);
    if (r == VK_SUCCESS) return set;
    if (r != VK_ERROR_OUT_OF_POOL_MEMORY && r != VK_ERROR_FRAGMENTED_POOL) MetalCheck(r);
  }
}


namespace {

// --- Descriptor pools of each frame slot ---
struct SlotPools {
  // The slot serial the pools were last reset for; a different one means that their sets are out
  // of date.
  uint64_t serial = 0;
  std::vector<VkDescriptorPool> pools;
  // The pool to try first; those before it have run out since the last reset.
  size_t pool = 0;
};
SlotPools Pools[MetalSlotCount];

// The descriptors are shared by all sets of a pool: 1024 sets can average two uniform buffers, two
// images and one sampler. Whichever limit is reached first sends the allocation to the next pool.
// Without the flag for freeing single sets, they are given back by resetting the whole pool.
VkDescriptorPool NewPool() {
  const VkDescriptorPoolSize sizes[] = {
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2048},
      {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 2048},
      {VK_DESCRIPTOR_TYPE_SAMPLER, 1024},
  };
  VkDescriptorPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  info.maxSets = 1024;
  info.poolSizeCount = 3;
  info.pPoolSizes = sizes;
  VkDescriptorPool pool;
  MetalCheck(vkCreateDescriptorPool(MetalGpu.device, &info, nullptr, &pool));
  return pool;
}

VkDescriptorSet AllocateSet(VkDescriptorSetLayout layout) {
  MetalFrameSlot& slot = MetalCurrentSlot();
  SlotPools& c = Pools[MetalSlotIndex(slot)];
  if (c.serial != slot.serial) {  // recycled: the GPU is done with every earlier set
    for (VkDescriptorPool p : c.pools) MetalCheck(vkResetDescriptorPool(MetalGpu.device, p, 0));
    c.serial = slot.serial;
    // After the reset every pool is empty, so allocation starts over and reuses them before
    // creating more.
    c.pool = 0;
  }
  return MetalAllocateFromPools(c.pools, c.pool, layout, NewPool);
}

// Shared by all stages without bindings of their own, so releasing a stage must leave it alone.
VkDescriptorSetLayout EmptyLayout = VK_NULL_HANDLE;
std::vector<VkDescriptorSetLayout> StageLayouts;  // destroyed at shutdown

// --- What each stage's set holds, so an unchanged set is bound once ---
// Resources are named by serial: a handle value freed by a mid-frame release
// comes back for a new object, and a set written for the old one must not match.
struct Entry {
  // A buffer fills in all three. An image or sampler puts a small code into offset instead: 1 for
  // a sampled image, 3 for the attached depth, 2 for a sampler. Three 64-bit fields leave no
  // padding, which lets entries be compared with memcmp.
  uint64_t serial, offset, range;
};
// Sizes the arrays for entries, sources and descriptor writes; a stage's resources have to fit.
constexpr int MaxEntries = 130;
// Contents and handle of one written set. Only the first count entries mean anything, and a null
// set marks an unused place.
struct StageSet {
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  uint64_t serial = 0;
  int count = 0;
  Entry entries[MaxEntries];
  VkDescriptorSet set = VK_NULL_HANDLE;
};
// A binding's descriptor, as a write names it.
struct Resolved {
  VkDescriptorType type;
  uint32_t binding;
  VkDescriptorBufferInfo buffer;
  VkDescriptorImageInfo image;
};
// --- What each stage number's last full bind read, while its set stays bound ---
// A draw of the same stage whose bindings read the same sources (the same
// constant bytes, textures and samplers) finds its set still bound, and skips
// the preparation, the set's lookup and the bind.
struct Source {
  const uint8_t* cpu;   // buffer: the CPU copy read
  const uint8_t* copy;  // buffer: its snapshot, which the set names
  uint32_t bytes;
  const MetalTexture* texture;  // image
  VkImageLayout layout;         // image: the texture's when bound
  uint64_t serial;              // image: the texture's; sampler: the sampler's
};
struct StageMemo {
  const MetalStage* stage = nullptr;  // null: nothing to compare with
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  // The frame slot's serial at the bind; the snapshots that sources point to are valid for that
  // opening only.
  uint64_t slot = 0;
  // Uniform buffers in the set, so that a skipped bind can still be counted as reuse.
  uint32_t uniforms = 0;
  bool confirmed = false;  // this draw's preparation found the sources unchanged
  Source sources[MaxEntries];
};
StageMemo Memo[2];  // by stage number & 1

constexpr int RecentSets = 8;          // the last sets written for each stage number, reused on a match
StageSet Recent[2][RecentSets];
// The place the next written set takes. It runs round the ring, so the set written longest ago is
// replaced.
int RecentNext[2] = {};
int RecentHit[2] = {};                 // the one each stage number found or wrote last
VkDescriptorSet Bound[3] = {};         // in the open pass, by set index
VkPipelineLayout BoundLayout[3] = {};  // the layout each was bound with
uint64_t MaterialGeneration = 0;       // declared in the open pass
MetalBuffer* BoundVertices = nullptr;  // vertex buffer 0 in the open pass
uint64_t BoundVertexOffset = 0;

// --- Uniform snapshots of each frame slot ---
struct Snapshot {
  // Identifies the source buffer; the list holds one snapshot per key, that of its latest
  // contents.
  const void* key;
  uint32_t count;
  MetalBuffer* buffer;
  uint64_t offset;
  // The uploaded bytes as the CPU sees them, read again to compare with new contents.
  uint8_t* cpu;
};
struct SlotSnapshots {
  uint64_t serial = 0;
  std::vector<Snapshot> list;
};
SlotSnapshots Snapshots[MetalSlotCount];

// --- Samplers ---
VkSampler Fixed[7] = {};
VkSampler Variants[6] = {};
uint64_t FixedSerial[7] = {}, VariantSerial[6] = {};  // each sampler's, for the sets naming it
int Current2D = METAL_SAMPLER2D_NONE;

MetalProfileFrame* Profile() { return MetalProfileRecord(MetalFrameNumber()); }
MetalBuffer* Upload(const void* key, const uint8_t* bytes, uint32_t count, uint64_t& offset, const uint8_t** copy);

struct SamplerDesc {
  VkFilter min, mag;
  VkSamplerMipmapMode mip;
  VkSamplerAddressMode u, v;
  float anisotropy = 1;
  bool compare = false;
  float min_lod = 0;
};

VkSampler MakeSampler(const SamplerDesc& d) {
  VkSamplerCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.minFilter = d.min;
  info.magFilter = d.mag;
  info.mipmapMode = d.mip;
  info.addressModeU = d.u;
  info.addressModeV = d.v;
  info.addressModeW = d.v;
  // Vulkan wants a value from 1 up to the device limit: 16 on a device that allows 8 becomes 8,
  // and 0 becomes 1, which leaves anisotropy off.
  float aniso = d.anisotropy < 1 ? 1 : d.anisotropy;
  if (aniso > MetalGpu.properties.limits.maxSamplerAnisotropy) aniso = MetalGpu.properties.limits.maxSamplerAnisotropy;
  info.anisotropyEnable = aniso > 1 && MetalGpu.features.samplerAnisotropy;
  info.maxAnisotropy = info.anisotropyEnable ? aniso : 1;
  info.compareEnable = d.compare;
  // The comparison passes where the reference depth is at or above the stored one.
  info.compareOp = d.compare ? VK_COMPARE_OP_GREATER_OR_EQUAL : VK_COMPARE_OP_NEVER;
  info.minLod = d.min_lod;
  info.maxLod = VK_LOD_CLAMP_NONE;
  VkSampler s = VK_NULL_HANDLE;
  if (vkCreateSampler(MetalGpu.device, &info, nullptr, &s) != VK_SUCCESS) return VK_NULL_HANDLE;
  MetalBindCount.samplers++;
  return s;
}

constexpr VkFilter L = VK_FILTER_LINEAR, N = VK_FILTER_NEAREST;
constexpr VkSamplerMipmapMode ML = VK_SAMPLER_MIPMAP_MODE_LINEAR, MN = VK_SAMPLER_MIPMAP_MODE_NEAREST;
constexpr VkSamplerAddressMode CLAMP = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, WRAP = VK_SAMPLER_ADDRESS_MODE_REPEAT;

// Returns the sampler for the mode chosen for slot 2, creating it at first use. No mode chosen
// means the same sampler as linear clamp. The anisotropy limit is read at creation and then kept
// with the sampler.
VkSampler Sampler2D(uint64_t* serial) {
  int t = Current2D;
  SamplerDesc d{L, L, ML, CLAMP, CLAMP};
  int variant;
  switch (t) {
    case METAL_SAMPLER2D_NONE:
    case METAL_SAMPLER2D_LINEAR_CLAMP: variant = 0; break;
    case METAL_SAMPLER2D_POINT: variant = 1, d = {N, N, MN, CLAMP, CLAMP}; break;
    case METAL_SAMPLER2D_LINEAR_WRAP: variant = 2, d.u = d.v = WRAP; break;
    case METAL_SAMPLER2D_WRAP_U: variant = 3, d.u = WRAP; break;
    case METAL_SAMPLER2D_WRAP_V: variant = 4, d.v = WRAP; break;
    case METAL_SAMPLER2D_ANISO_CLAMP: variant = 5, d.anisotropy = MetalDisplay.maxAnisotropy; break;
    default: Exit("Metal: unsupported 2D sampler.");
  }
  if (!Variants[variant]) {
    Variants[variant] = MakeSampler(d);
    if (!Variants[variant]) Exit("Metal: sampler allocation failed.");
    VariantSerial[variant] = MetalNewSerial();
  }
  if (serial) *serial = VariantSerial[variant];
  return Variants[variant];
}

[[noreturn]] void Fail(const char* text, const Str8& name) {
  Str s = text;
  s += name;
  Exit(s);
}

// The texture a kind-1 binding samples: the image set in its slot, else the
// zero texture of its kind.
MetalTexture* BindingTexture(MetalBinding& b, bool& unbound) {
  const Image* image = MetalShaderMaps.image_get ? MetalShaderMaps.image_get(b.image) : nullptr;
  unbound = !image;
  if (!image) return MetalZeroTexture(b.cube, b.integer, b.volume);
  MetalTexture* t = MetalTargetTexture(*image);
  // The shader declares a cube, a volume or a flat texture, and the image must be of the same
  // kind, since a view of another kind can't stand in for it.
  if (!t || image->cube() != (b.cube != 0) || (image->mode == IMAGE_3D) != (b.volume != 0))
    Fail("Metal shader texture has incompatible storage: ", b.name);
  return t;
}

// Adds to the running totals and, when the frame is being profiled, to its record; f may be null.
void CountBuffers(bool reused, uint32_t n, MetalProfileFrame* f) {
  if (reused) {
    MetalBindCount.buffer_bind_reuses += n;
    if (f) f->buffer_bind_reuses += n;
  } else {
    MetalBindCount.buffer_binds += n;
    if (f) f->buffer_binds += n;
  }
}

void BindSet(uint32_t index, VkDescriptorSet set, VkPipelineLayout layout) {
  // The layout has to match too: the same set under another pipeline layout is bound again,
  // without working out whether Vulkan would count the two as compatible.
  if (Bound[index] == set && BoundLayout[index] == layout) return;
  vkCmdBindDescriptorSets(MetalCommandBuffer(), VK_PIPELINE_BIND_POINT_GRAPHICS, layout, index, 1, &set, 0, nullptr);
  Bound[index] = set;
  BoundLayout[index] = layout;
}

void BindMaterialTable(VkPipelineLayout layout) {
  MetalProfileFrame* f = Profile();
  if (f) f->material_binds++;
  uint64_t generation = MetalMaterialTableStats().generation;
  if (generation != MaterialGeneration) {  // once per pass and table generation
    MaterialGeneration = generation;
    if (f) f->residency_batches++;
  }
  VkDescriptorSet set = MetalMaterialTableSet();
  bool reused = MetalSwitch.buffer_reuse && Bound[MetalMaterialSet] == set && BoundLayout[MetalMaterialSet] == layout;
  CountBuffers(reused, 1, f);
  if (!reused) {
    // BindSet skips a set it believes to be bound, so the record is cleared to force the call when
    // reuse is switched off.
    Bound[MetalMaterialSet] = VK_NULL_HANDLE;
    BindSet(MetalMaterialSet, set, layout);
  }
}

// Whether the stage's bindings read what m recorded and m's set is still bound.
bool SameSources(const MetalStage& stage, const StageMemo& m) {
  if (m.stage != &stage || !MetalSwitch.buffer_reuse || !MetalSwitch.uniform_reuse) return false;
  // The memo's place in the array tells which stage number it belongs to, and so which set index
  // to look at.
  const uint32_t set_index = &m == &Memo[1] ? MetalSetVertex : MetalSetPixel;
  // A new pass clears Bound, and a new slot opening makes the snapshots stale; either one ends the
  // comparison before a source is read.
  if (Bound[set_index] != m.set || BoundLayout[set_index] != m.layout || m.slot != MetalCurrentSlot().serial)
    return false;
  int k = 0;
  // Runs backwards, as MetalBindStage does when it records the sources. k pairs each binding with
  // its source by position alone, so both loops must keep the same order.
  for (size_t i = stage.bindings.size(); i-- > 0; k++) {
    const MetalBinding& b = stage.bindings[i];
    const Source& x = m.sources[k];
    switch (b.kind) {
      case METAL_BIND_BUFFER: {
        const MetalShaderBufferView view = MetalShaderMaps.buffer_view(b.buffer);
        const uint32_t bytes = uint32_t(b.size) > uint32_t(view.upload_min) ? uint32_t(b.size) : uint32_t(view.upload_min);
        // The size is tested before memcmp so that the comparison stays inside the buffer. A
        // buffer that is too small counts as changed, and the full bind then reports it.
        if (view.cpu != x.cpu || bytes != x.bytes || bytes > uint32_t(view.size) || memcmp(x.copy, view.cpu, bytes))
          return false;
        break;
      }
      case METAL_BIND_IMAGE: {
        bool unbound;
        const MetalTexture* t = BindingTexture(const_cast<MetalBinding&>(b), unbound);
        // The layout is compared as well, because a texture that has been rendered to since needs
        // a transition even though it is the same object.
        if (t != x.texture || t->serial != x.serial || t->layout != x.layout) return false;
        break;
      }
      case METAL_BIND_SAMPLER: {
        uint64_t serial = 0;
        // Choosing another mode for slot 2 or rebuilding a sampler gives a different serial.
        MetalSampler(b.sampler, &serial);
        if (serial != x.serial) return false;
        break;
      }
      // A material table or storage image has no source to compare, so such a stage takes the full
      // path.
      default: return false;
    }
  }
  return true;
}

StageMemo* MemoOf(const MetalStage& stage) {
  for (StageMemo& m : Memo)
    if (m.stage == &stage) return &m;
  return nullptr;
}

// A set written earlier in this frame slot with the same contents, looked
// for from the one that served last (a run of draws with the same resources
// finds it at once).
const StageSet* FindRecent(int n, const StageSet& want) {
  for (int k = 0; k < RecentSets; k++) {
    // Starts at the last hit and wraps round: from 6 the order is 6, 7, 0, 1 and so on.
    const int r = (RecentHit[n] + k) % RecentSets;
    const StageSet& x = Recent[n][r];
    // The serial rules out sets from an earlier slot opening, whose pools may have been reset
    // since.
    if (!x.set || x.layout != want.layout || x.serial != want.serial || x.count != want.count) continue;
    if (memcmp(x.entries, want.entries, sizeof(Entry) * size_t(want.count))) continue;
    RecentHit[n] = r;
    return &x;
  }
  return nullptr;
}

// Fills a newly allocated set rather than changing an old one, because draws already recorded may
// still read theirs. The writes point into resolved, which must therefore stay alive until the
// update call. The result refers to a place in the ring and holds until that place is written
// again.
const StageSet& WriteSet(int n, const StageSet& want, const Resolved* resolved) {
  VkWriteDescriptorSet writes[MaxEntries];
  const VkDescriptorSet set = AllocateSet(want.layout);
  for (int i = 0; i < want.count; i++) {
    const Resolved& r = resolved[i];
    VkWriteDescriptorSet& w = writes[i];
    w = VkWriteDescriptorSet{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.dstBinding = r.binding;
    w.descriptorCount = 1;
    w.descriptorType = r.type;
    if (r.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)
      w.pBufferInfo = &r.buffer;
    else
      w.pImageInfo = &r.image;
  }
  vkUpdateDescriptorSets(MetalGpu.device, uint32_t(want.count), writes, 0, nullptr);
  MetalBindCount.sets++;
  const int r = RecentNext[n];
  RecentNext[n] = (r + 1) % RecentSets;
  RecentHit[n] = r;
  // Replacing an entry only forgets the older set; its descriptors stay in the pool for the draws
  // that use them.
  StageSet& slot = Recent[n][r];
  slot.layout = want.layout, slot.serial = want.serial, slot.count = want.count, slot.set = set;
  memcpy(slot.entries, want.entries, sizeof(Entry) * size_t(want.count));
  return slot;
}

}  // namespace

VkDescriptorSetLayout MetalEmptySetLayout() {
  if (!EmptyLayout) {
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    MetalCheck(vkCreateDescriptorSetLayout(MetalGpu.device, &info, nullptr, &EmptyLayout));
  }
  return EmptyLayout;
}

void MetalReleaseStageLayout(MetalStage& stage) {
  if (StageMemo* m = MemoOf(stage)) *m = StageMemo();  // the address may hold another stage next
  VkDescriptorSetLayout l = stage.set_layout;
  stage.set_layout = VK_NULL_HANDLE;
  // The empty layout is shared with other stages and is destroyed at shutdown.
  if (!l || l == EmptyLayout) return;
  for (size_t i = 0; i < StageLayouts.size(); i++)
    if (StageLayouts[i] == l) {
      // Order doesn't matter here, so the last element fills the gap. Taking the handle off the
      // list keeps shutdown from destroying it a second time.
      StageLayouts[i] = StageLayouts.back();
      StageLayouts.pop_back();
      break;
    }
  // Handed over for later destruction instead of being destroyed here, as recorded work may still
  // refer to it.
  MetalRetire([](void* p) { vkDestroyDescriptorSetLayout(MetalGpu.device, VkDescriptorSetLayout(p), nullptr); }, (void*)l);
}

// Builds the layout at first use and keeps it in the stage. Images and samplers have their slots
// shifted by a base for each kind, so buffer 0, image 0 and sampler 0 get different binding
// numbers. MetalBindStage must use the same numbers when it writes the set.
VkDescriptorSetLayout MetalStageSetLayout(MetalStage& stage) {
  if (stage.set_layout) return stage.set_layout;
  std::vector<VkDescriptorSetLayoutBinding> list;
  const VkShaderStageFlags flags =
      stage.stage_kind == METAL_STAGE_PIXEL ? VK_SHADER_STAGE_FRAGMENT_BIT : VK_SHADER_STAGE_VERTEX_BIT;
  for (const MetalBinding& b : stage.bindings) {
    VkDescriptorSetLayoutBinding x{};
    x.descriptorCount = 1;
    x.stageFlags = flags;
    switch (b.kind) {
      case METAL_BIND_BUFFER: x.binding = uint32_t(b.slot), x.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER; break;
      case METAL_BIND_IMAGE: x.binding = MetalBindingImage + uint32_t(b.slot), x.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE; break;
      case METAL_BIND_SAMPLER: x.binding = MetalBindingSampler + uint32_t(b.slot), x.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER; break;
      default: continue;  // the material table has its own set; storage images are refused at bind
    }
    list.push_back(x);
  }
  if (list.empty()) return stage.set_layout = MetalEmptySetLayout();
  VkDescriptorSetLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  info.bindingCount = uint32_t(list.size());
  info.pBindings = list.data();
  MetalCheck(vkCreateDescriptorSetLayout(MetalGpu.device, &info, nullptr, &stage.set_layout));
  StageLayouts.push_back(stage.set_layout);
  return stage.set_layout;
}

// Brings every image the stage samples into a readable layout and refuses those that can't be read
// while attached. It also decides whether the coming bind can be skipped, leaving the answer in
// the memo's confirmed flag for MetalBindStage.
void MetalPrepareStageImages(MetalStage& stage) {
  if (StageMemo* m = MemoOf(stage)) {
    // The pass goes on with the same targets, so the same sources need nothing.
    m->confirmed = MetalPassContinues() && SameSources(stage, *m);
    if (m->confirmed) return;
  }
  const MetalDrawState* state = MetalState;
  MetalTexture* colour[4] = {};
  MetalTexture* depth = nullptr;
  bool targets_read = false;  // the bound targets, read at the first bound image
  for (size_t i = stage.bindings.size(); i-- > 0;) {
    MetalBinding& b = stage.bindings[i];
    if (b.kind == METAL_BIND_STORAGE_IMAGE) Exit("Metal graphics storage image binding is not implemented.");
    if (b.kind == METAL_BIND_MATERIAL_TABLE) MetalMaterialTableSet();  // its zero texture uploads outside the pass
    if (b.kind != METAL_BIND_IMAGE) continue;
    bool unbound;
    MetalTexture* t = BindingTexture(b, unbound);
    if (unbound) {
      // One log line for each binding, not one for each draw.
      if (!b.warned) {
        b.warned = 1;
        const Str& technique = MetalCurrentTechnique();
        Str line = "Metal unbound shader image samples zero: ";
        line += b.name;
        line += " (shader ";
        line += technique.is() ? technique : Str("?");
        line += ")";
        LogLine(line);
      }
      continue;
    }
    if (!targets_read) {
      for (int c = 0; c < 4; c++) colour[c] = MetalBoundColor(c);
      depth = MetalBoundDepth();
      targets_read = true;
    }
    // Reading a colour target while drawing into it would be a feedback loop, so it ends the
    // program instead.
    for (int c = 3; c >= 0; c--)
      if (colour[c] == t) Fail("Metal shader cannot sample an attached color target: ", b.name);
    // Depth is written only with both the test and the write enabled. With either one off, the
    // attached depth can be sampled through a read-only pass.
    if (depth == t && state && state->depthTest && state->depthWrite)
      Fail("Metal shader cannot sample writable depth: ", b.name);
    if (depth == t) MetalDepthReadOnly(true);
    // Attached depth is left out because the pass itself holds it in its read-only layout; the
    // other images are moved to the shader's layout once.
    if (t->layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL && depth != t) {
      if (MetalPassOpen()) MetalEndPass();  // layouts change outside a pass
      MetalTransition(MetalCommandBuffer(), *t, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
  }
}

void MetalBindStage(MetalStage& stage, int stage_number, VkPipelineLayout layout) {
  const uint32_t set_index = stage_number == 1 ? MetalSetVertex : MetalSetPixel;
  StageMemo& memo = Memo[stage_number & 1];
  // What preparation confirmed is checked again against the current pass and pipeline layout,
  // since a bind or a pass change in between would have replaced the set.
  if (memo.confirmed && memo.stage == &stage && memo.layout == layout && Bound[set_index] == memo.set &&
      BoundLayout[set_index] == layout) {
    // The confirmation serves one bind; the next draw has to earn its own.
    memo.confirmed = false;
    MetalProfileFrame* f = Profile();
    MetalBindCount.uniform_reuses += memo.uniforms;
    if (f) f->uniform_reuses += memo.uniforms;
    CountBuffers(true, memo.uniforms, f);
    return;
  }
  // Cleared before anything is replaced, so a stage that turns out not to be comparable leaves no
  // old memo behind.
  memo.stage = nullptr;
  memo.confirmed = false;
  VkDescriptorSetLayout set_layout = MetalStageSetLayout(stage);
  // What each binding names: its entry decides the set's reuse, its write is
  // made only for a set that has to be written.
  Resolved resolved[MaxEntries];
  Source source[MaxEntries];
  StageSet next;
  next.layout = set_layout;
  next.serial = MetalCurrentSlot().serial;
  uint32_t uniform_count = 0;
  bool table = false;
  for (size_t i = stage.bindings.size(); i-- > 0;) {
    MetalBinding& b = stage.bindings[i];
    Resolved& r = resolved[next.count];
    Entry& e = next.entries[next.count];
    switch (b.kind) {
      case METAL_BIND_BUFFER: {
        MetalShaderBufferView view = MetalShaderMaps.buffer_view(b.buffer);
        // The larger of the shader's size and the buffer's own minimum: 20 bytes with a minimum of
        // 64 uploads 64.
        uint32_t bytes = uint32_t(b.size) > uint32_t(view.upload_min) ? uint32_t(b.size) : uint32_t(view.upload_min);
        if (bytes > uint32_t(view.size)) Fail("Metal shader buffer too small: ", b.name);
        uint64_t offset;
        const uint8_t* copy = nullptr;
        MetalBuffer* buffer = Upload(b.buffer, view.cpu, bytes, offset, &copy);
        // Rounded up to 16 bytes as in Upload, which allocates and clears that much: 20 becomes
        // 32.
        const uint64_t range = (bytes + 15) / 16 * 16;
        source[next.count] = {view.cpu, copy, bytes, nullptr, VK_IMAGE_LAYOUT_UNDEFINED, 0};
        r.type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        r.binding = uint32_t(b.slot);
        r.buffer = {buffer->buffer, offset, range};
        e = {buffer->serial, offset, range};
        uniform_count++;
        break;
      }
      case METAL_BIND_IMAGE: {
        bool unbound;
        MetalTexture* t = BindingTexture(b, unbound);
        // The descriptor must name the layout the image has during the draw, and attached depth
        // differs from other images there.
        const bool depth = t == MetalBoundDepth();  // sampled through the read-only pass
        r.type = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        r.binding = MetalBindingImage + uint32_t(b.slot);
        r.image = {VK_NULL_HANDLE, t->view,
                   depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        // The code keeps a set written for attached depth from matching the same texture sampled
        // as an ordinary image.
        e = {t->serial, depth ? 3u : 1u, 0};
        source[next.count] = {nullptr, nullptr, 0, t, t->layout, t->serial};
        break;
      }
      case METAL_BIND_SAMPLER: {
        uint64_t serial = 0;
        VkSampler s = MetalSampler(b.sampler, &serial);
        r.type = VK_DESCRIPTOR_TYPE_SAMPLER;
        r.binding = MetalBindingSampler + uint32_t(b.slot);
        r.image = {s, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
        e = {serial, 2, 0};
        source[next.count] = {nullptr, nullptr, 0, nullptr, VK_IMAGE_LAYOUT_UNDEFINED, serial};
        break;
      }
      // Skips the count below, so the next binding takes this place and the entries stay without
      // gaps.
      case METAL_BIND_MATERIAL_TABLE: table = true; continue;
      default: Exit("Metal graphics storage image binding is not implemented.");
    }
    next.count++;
  }
  if (next.count) {
    const int n = stage_number & 1;
    // With reuse switched off each bind writes a new set, even for equal contents.
    const StageSet* found = MetalSwitch.buffer_reuse ? FindRecent(n, next) : nullptr;
    if (!found) found = &WriteSet(n, next, resolved);
    const bool bound = Bound[set_index] == found->set && BoundLayout[set_index] == layout;
    CountBuffers(bound, uniform_count, Profile());
    BindSet(set_index, found->set, layout);
    // Every binding has its source (a snapshot for each buffer): the next draw can compare.
    bool comparable = !table && size_t(next.count) == stage.bindings.size();
    // A buffer without a snapshot can't be compared later. That is the case when uniform reuse is
    // off, and the stage then keeps no memo.
    for (int i = 0; comparable && i < next.count; i++) comparable = resolved[i].type != VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER || source[i].copy;
    if (comparable) {
      memo.stage = &stage, memo.layout = layout, memo.set = found->set, memo.slot = next.serial;
      memo.uniforms = uniform_count;
      memcpy(memo.sources, source, sizeof(Source) * size_t(next.count));
    }
  }
  if (table) BindMaterialTable(layout);
}

// Uploads count bytes for callers outside stage binding; the returned buffer and offset say where
// they lie.
MetalBuffer* MetalUploadUniforms(const void* key, const uint8_t* bytes, uint32_t count, uint64_t& offset) {
  return Upload(key, bytes, count, offset, nullptr);
}

namespace {

// copy: the snapshot that holds the bytes, when uniform reuse keeps one.
MetalBuffer* Upload(const void* key, const uint8_t* bytes, uint32_t count, uint64_t& offset, const uint8_t** copy) {
  MetalFrameSlot& slot = MetalCurrentSlot();
  SlotSnapshots& s = Snapshots[MetalSlotIndex(slot)];
  if (s.serial != slot.serial) {  // a snapshot lives for one frame slot's opening
    s.serial = slot.serial;
    s.list.clear();
  }
  MetalProfileFrame* f = Profile();
  Snapshot* snap = nullptr;
  if (MetalSwitch.uniform_reuse) {
    for (Snapshot& x : s.list)
      if (x.key == key) {
        snap = &x;
        break;
      }
    // Equal bytes under the same key share the earlier upload. A key remembers its latest contents
    // only, so binding A, B and then A again uploads three times.
    if (snap && snap->count == count && !memcmp(snap->cpu, bytes, count)) {
      MetalBindCount.uniform_reuses++;
      if (f) f->uniform_reuses++;
      offset = snap->offset;
      if (copy) *copy = snap->cpu;
      return snap->buffer;
    }
    // The pointer into the list stays valid because nothing is added before the snapshot is filled
    // in below.
    if (!snap) snap = &s.list.emplace_back(Snapshot{key, 0, nullptr, 0, nullptr});
  }
  const uint64_t rounded = (uint64_t(count) + 15) / 16 * 16;
  void* cpu;
  // Changed contents get new memory, since draws recorded earlier in the frame still read the old
  // bytes.
  MetalBuffer* buffer = MetalUploadAlloc(rounded, offset, &cpu);
  // Clears the padding too: 20 bytes take up 32, and the shader may see the last 12.
  memset(cpu, 0, rounded);
  memcpy(cpu, bytes, count);
  if (snap) *snap = Snapshot{key, count, buffer, offset, static_cast<uint8_t*>(cpu)};
  if (copy) *copy = snap ? snap->cpu : nullptr;
  MetalBindCount.uniform_uploads++;
  MetalBindCount.uniform_bytes += count;
  if (f) {
    f->uniform_uploads++;
    f->uniform_bytes += count;
  }
  return buffer;
}

}  // namespace

// Returns the sampler of a fixed index from 0 to 6, made at first use; index 2 goes to the mode
// set by MetalSetSampler. The serial it reports lets sets be compared without relying on the
// handle, which Vulkan may hand out again.
VkSampler MetalSampler(int index, uint64_t* serial) {
  if (index == 2) return Sampler2D(serial);
  if (index < 0 || index > 6) Exit("Metal: sampler allocation failed.");
  if (!Fixed[index]) {
    // Linear filtering with clamping is the starting point; each case changes what differs, and
    // index 5 takes it unchanged.
    SamplerDesc d{L, L, ML, CLAMP, CLAMP};
    switch (index) {
      case 0:
        d = {L, MetalDisplay.anisotropy > 0 ? L : N, MetalDisplay.mipFilter ? ML : MN, WRAP, WRAP};
        d.anisotropy = MetalDisplay.anisotropy;
        d.min_lod = MetalDisplay.minMip;
        break;
      case 1: d = {N, N, MN, CLAMP, CLAMP}; break;
      case 3: d.u = d.v = WRAP; break;
      case 4: d.mip = MN, d.compare = true; break;
      case 5: break;
      case 6: d.v = WRAP; break;
    }
    Fixed[index] = MakeSampler(d);
    if (!Fixed[index]) Exit("Metal: sampler allocation failed.");
    // A sampler that is built again gets a new serial, so sets written for its predecessor no
    // longer match.
    FixedSerial[index] = MetalNewSerial();
  }
  if (serial) *serial = FixedSerial[index];
  return Fixed[index];
}

void MetalSetSampler(int token, int slot) {
  // Takes effect at the next bind, when the serial of the other sampler shows the change; other
  // slots have fixed samplers and are ignored.
  if (slot == 2) Current2D = token;
}
int MetalCurrentSampler2D() { return Current2D; }

void MetalResetSampler(int index) {
  // Of the fixed samplers only index 0 is built from the display's filter settings, so it is the
  // one to rebuild when they change. The next request creates it.
  if (index != 0 || !Fixed[0]) return;
  VkSampler s = Fixed[0];
  Fixed[0] = VK_NULL_HANDLE;
  MetalRetire([](void* p) { vkDestroySampler(MetalGpu.device, VkSampler(p), nullptr); }, (void*)s);
}

void MetalBindVertexBuffer(MetalBuffer* buffer, uint64_t offset) {
  const bool reused = MetalSwitch.buffer_reuse && BoundVertices == buffer && BoundVertexOffset == offset;
  CountBuffers(reused, 1, Profile());
  if (reused) return;
  vkCmdBindVertexBuffers(MetalCommandBuffer(), 0, 1, &buffer->buffer, &offset);
  BoundVertices = buffer;
  BoundVertexOffset = offset;
}

// Forgets everything recorded as bound, so that the next pass binds it again. A stage's memo then
// fails its comparison as well, because its set is no longer found in Bound.
void MetalBindEndPass() {
  BoundVertices = nullptr;
  BoundVertexOffset = 0;
  for (int i = 0; i < 3; i++) Bound[i] = VK_NULL_HANDLE, BoundLayout[i] = VK_NULL_HANDLE;
  MaterialGeneration = 0;
}

// Destroys the Vulkan objects and returns all caches to their starting state. The GPU must have
// finished with them, as they are destroyed at once and not retired.
void MetalBindShutdown() {
  VkDevice d = MetalGpu.device;
  for (VkSampler& s : Fixed)
    if (s) vkDestroySampler(d, s, nullptr), s = VK_NULL_HANDLE;
  for (VkSampler& s : Variants)
    if (s) vkDestroySampler(d, s, nullptr), s = VK_NULL_HANDLE;
  for (SlotPools& p : Pools) {
    // Destroying a pool frees its sets, so the handles in Recent and Memo just need clearing
    // below.
    for (VkDescriptorPool x : p.pools) vkDestroyDescriptorPool(d, x, nullptr);
    p = SlotPools();
  }
  for (SlotSnapshots& s : Snapshots) s = SlotSnapshots();
  for (VkDescriptorSetLayout l : StageLayouts) vkDestroyDescriptorSetLayout(d, l, nullptr);
  StageLayouts.clear();
  if (EmptyLayout) vkDestroyDescriptorSetLayout(d, EmptyLayout, nullptr);
  EmptyLayout = VK_NULL_HANDLE;
  for (auto& list : Recent)
    for (StageSet& x : list) x = StageSet();
  RecentNext[0] = RecentNext[1] = 0;
  RecentHit[0] = RecentHit[1] = 0;
  for (StageMemo& m : Memo) m = StageMemo();
  MetalBindEndPass();
  Current2D = METAL_SAMPLER2D_NONE;
  MetalBindCount = MetalBindCounters();
}

}  // namespace OV
