/*
 * Gives textures stable slot numbers and mirrors the slots into Vulkan descriptor sets. A lookup
 * finds or assigns a slot; retiring drops the texture from the index but leaves its slot occupied,
 * and the later release empties it. Assigning and emptying move a generation number, which
 * MetalMaterialTableSet compares with that of the frame slot's last set to decide whether a new
 * one must be written. The slot bookkeeping works without the GPU objects, which are created
 * separately.
 */
#include "engine/gpu/metal_material_table.h"

#include <unordered_map>
#include <vector>

#include "engine/base/exit.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_bind.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_residency.h"
#include "engine/gpu/metal_zero_texture.h"
#include "engine/image/image.h"
#include "engine/memory/memc.h"

namespace OV {

namespace {

// What the stages may bind of their own beside the table.
constexpr uint32_t StageSampledImages = 64;
// Sizes a pool's descriptors as well as its set count, since each set takes the full
// MetalMaterialSlots images.
constexpr uint32_t SetsPerPool = 16;

// The set is reusable only while serial matches the open frame slot and generation matches the
// table.
struct FrameCopies {  // one frame slot's descriptor sets of the table
  uint64_t serial = 0;
  std::vector<VkDescriptorPool> pools;
  size_t pool = 0;
  VkDescriptorSet set = VK_NULL_HANDLE;
  uint64_t generation = 0;
};

struct Table {
  // Texture pointers by slot number. Slot 0 stays null, because 0 is the answer for no texture; a
  // null in a later slot marks it free.
  Memc<const void*> slots;
  // Both map a texture to its slot: index for lookups, retiring for slots waiting to be emptied.
  std::unordered_map<const void*, uint32_t> index, retiring;
  MetalMaterialStats stats;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  FrameCopies copies[MetalSlotCount];
  Table() {
    index.max_load_factor(1.0f);
    retiring.max_load_factor(1.0f);
  }
};

Table& T() {
  static Table* t = new Table();
  return *t;
}

// The layout handle doubles as the flag that the GPU side exists.
bool Gpu() { return T().layout != VK_NULL_HANDLE; }

void NoteSlotWrite() {
  if (Gpu()) T().stats.writes++;
}

VkDescriptorPool NewPool() {
  VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, MetalMaterialSlots * SetsPerPool};
  VkDescriptorPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  info.maxSets = SetsPerPool;
  info.poolSizeCount = 1;
  info.pPoolSizes = &size;
  VkDescriptorPool pool;
  MetalCheck(vkCreateDescriptorPool(MetalGpu.device, &info, nullptr, &pool));
  return pool;
}

VkDescriptorSet Allocate(FrameCopies& c) { return MetalAllocateFromPools(c.pools, c.pool, T().layout, NewPool); }

void DestroyGpu(Table& t) {
  for (FrameCopies& c : t.copies) {
    // Destroying a pool frees its sets too, so none is freed singly.
    for (VkDescriptorPool p : c.pools) vkDestroyDescriptorPool(MetalGpu.device, p, nullptr);
    c = FrameCopies();
  }
  if (t.layout) vkDestroyDescriptorSetLayout(MetalGpu.device, t.layout, nullptr);
  t.layout = VK_NULL_HANDLE;
}

// Slot n emptied: the texture leaves it only now, once no frame can read it.
void EmptySlot(Table& t, uint32_t slot) {
  t.slots[int(slot)] = nullptr;
  NoteSlotWrite();  // the array's entry becomes the 2D zero texture
  // Makes each frame slot's cached set out of date, so the next request writes one without this
  // texture.
  t.stats.generation++;
}

}  // namespace

uint32_t MetalMaterialTextureIndex(Image* image, float need) {
  MetalRequireRenderThread();
  if (!image || !image->texture) return 0;
  Table& t = T();
  const void* texture = image->texture;
  uint32_t n = 0;
  bool found = false;
  if (MetalSwitch.texture_index_cache) {
    auto it = t.index.find(texture);
    if (it != t.index.end()) {
      n = it->second;
      // A mismatch means the index and the slots have drifted apart; going on would make a
      // material sample some other texture.
      if (n >= uint32_t(t.slots.elms()) || t.slots[int(n)] != texture) Exit("Metal material texture index is stale.");
      t.stats.hits++;
      found = true;
    }
  } else {
    for (int i = 0; i < t.slots.elms(); i++) {
      if (t.slots[i] != texture) continue;
      // Counts the slots looked at: a match in slot 5 costs 6 comparisons, a miss costs the whole
      // table.
      t.stats.comparisons += uint64_t(i) + 1;
      n = uint32_t(i);
      found = true;
      break;
    }
    if (!found) t.stats.comparisons += uint64_t(t.slots.elms());
  }
  if (!found) {
    if (!t.slots.elms()) {
      // Reserves slot 0 before the first texture is placed, so real textures start at 1.
      t.slots.add(nullptr);
      t.index.reserve(MetalMaterialSlots);
    }
    n = 0;
    // Takes the lowest hole before growing. With slots 1 and 3 in use and 2 empty, the next
    // texture gets 2. A retiring slot still holds its pointer and so is not taken for free.
    for (int i = 1; i < t.slots.elms() && !n; i++)
      if (!t.slots[i]) n = uint32_t(i);
    if (!n) {
      if (uint32_t(t.slots.elms()) >= MetalMaterialSlots) Exit("Metal material texture table is full.");
      n = uint32_t(t.slots.elms());
      t.slots.add(nullptr);
    }
    if (!t.index.emplace(texture, n).second) Exit("Metal material texture was registered twice.");
    t.slots[int(n)] = texture;
    t.stats.generation++;
    NoteSlotWrite();
    t.stats.inserts++;
    t.stats.last_insert_frame = MetalFrameNumber();
  }
  // Reported on hits as well as on inserts, so each successful lookup passes on the need.
  MetalNoteTextureUse(image, need);
  return n;
}

bool MetalMaterialSlotHolds(uint32_t slot, const Image* image) {
  MetalRequireRenderThread();
  Table& t = T();
  // Slot 0 holds null and the image's texture is not null here, so slot 0 never matches.
  return image && image->texture && slot < uint32_t(t.slots.elms()) && t.slots[int(slot)] == image->texture;
}

void MetalMaterialRetireNow(const void* texture) {
  Table& t = T();
  auto it = t.index.find(texture);
  // A texture that no material asked for has no slot, and retiring it does nothing.
  if (it == t.index.end()) return;
  uint32_t slot = it->second;
  if (slot >= uint32_t(t.slots.elms()) || t.slots[int(slot)] != texture)
    Exit("Metal retiring texture has an inconsistent material slot.");
  t.index.erase(it);
  // The slot keeps its pointer and the generation stays put, so the number is not handed out again
  // and sets still show the texture until MetalMaterialReleaseRetired.
  t.retiring[texture] = slot;
  t.stats.erases++;
}

void MetalMaterialReleaseRetired(const void* texture) {
  Table& t = T();
  // Retired from another thread, it reaches the table only here.
  if (t.index.count(texture)) MetalMaterialRetireNow(texture);
  auto it = t.retiring.find(texture);
  if (it == t.retiring.end()) return;
  uint32_t slot = it->second;
  if (slot >= uint32_t(t.slots.elms()) || t.slots[int(slot)] != texture)
    Exit("Metal retired texture has an inconsistent material slot.");
  t.retiring.erase(it);
  EmptySlot(t, slot);
}

MetalMaterialStats MetalMaterialTableStats() {
  Table& t = T();
  MetalMaterialStats s = t.stats;
  s.slots = uint32_t(t.slots.elms());
  s.entries = 0;
  // Retiring textures are counted as entries too, since their slots are not null yet.
  for (const void* p : t.slots) s.entries += p != nullptr;
  s.retiring = uint32_t(t.retiring.size());
  return s;
}

void MetalMaterialTableCreateGpu() {
  Table& t = T();
  if (t.layout || !MetalAvailable()) return;
  VkDescriptorSetLayoutBinding b{};
  b.binding = 0;
  b.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  b.descriptorCount = MetalMaterialSlots;
  b.stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
  VkDescriptorSetLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  info.bindingCount = 1;
  info.pBindings = &b;
  MetalCheck(vkCreateDescriptorSetLayout(MetalGpu.device, &info, nullptr, &t.layout));
  // The address of the layout member serves as the registry key. The table is never destroyed, so
  // it stays the same until shutdown forgets it.
  MetalAccount(&t.layout, METAL_MATERIAL_TABLE, false, uint64_t(MetalMaterialSlots) * 8, uint64_t(MetalMaterialSlots) * 8);
}

VkDescriptorSetLayout MetalMaterialTableLayout() { return T().layout; }

VkDescriptorSet MetalMaterialTableSet() {
  MetalRequireRenderThread();
  Table& t = T();
  if (!t.layout) return VK_NULL_HANDLE;
  MetalFrameSlot& slot = MetalCurrentSlot();
  FrameCopies& c = t.copies[MetalSlotIndex(slot)];
  if (c.serial != slot.serial) {  // the slot was recycled: its earlier copies are done with
    // Resetting returns all sets of a pool at once, which is why the set handle is dropped below
    // and allocation restarts at the first pool.
    for (VkDescriptorPool p : c.pools) MetalCheck(vkResetDescriptorPool(MetalGpu.device, p, 0));
    c.serial = slot.serial;
    c.pool = 0;
    c.set = VK_NULL_HANDLE;
  }
  // Several changes between two calls cost one new set: three inserts move the generation by 3,
  // but only the next call writes.
  if (c.set && c.generation == t.stats.generation) return c.set;
  VkImageView zero = MetalZeroTexture()->view;
  std::vector<VkDescriptorImageInfo> images(MetalMaterialSlots);
  // The whole array is written, with the zero texture in empty slots and past the end of the
  // table, so every descriptor is valid whatever number a shader reads.
  for (uint32_t i = 0; i < MetalMaterialSlots; i++) {
    const MetalTexture* texture = i < uint32_t(t.slots.elms()) ? static_cast<const MetalTexture*>(t.slots[int(i)]) : nullptr;
    images[i] = {VK_NULL_HANDLE, texture ? texture->view : zero, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  }
  c.set = Allocate(c);
  VkWriteDescriptorSet w{};
  w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  w.dstSet = c.set;
  w.descriptorCount = MetalMaterialSlots;
  w.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  w.pImageInfo = images.data();
  vkUpdateDescriptorSets(MetalGpu.device, 1, &w, 0, nullptr);
  c.generation = t.stats.generation;
  return c.set;
}

void MetalMaterialTableCheckDevice() {
  uint32_t limit = MetalGpu.properties.limits.maxPerStageDescriptorSampledImages;
  // Compared first because the subtraction is unsigned: a limit of 128 leaves 64, and a limit of
  // 64 or less leaves 0 instead of wrapping.
  uint32_t room = limit > StageSampledImages ? limit - StageSampledImages : 0;
  if (room > 4096) room = 4096;
  if (MetalMaterialSlots > room) {
    Str text = "Metal material texture table needs ";
    text += MetalMaterialSlots;
    text += " sampled images beside the stages' 64; the device has ";
    text += limit;
    text += ".";
    Exit(text);
  }
}

void MetalMaterialTableShutdown() {
  Table& t = T();
  uint32_t entries = 0;
  for (int i = 0; i < t.slots.elms(); i++) {
    if (!t.slots[i]) continue;
    entries++;
    auto it = t.index.find(t.slots[i]);
    // Each occupied slot must be indexed under its own number. A texture still retiring has left
    // the index and stops here too.
    if (it == t.index.end() || it->second != uint32_t(i)) Exit("Metal material texture registry is inconsistent at shutdown.");
  }
  Str line = "METAL_TEXTURE_INDEX cache=";
  line += uint32_t(MetalSwitch.texture_index_cache);
  line += " hits=";
  line += t.stats.hits;
  line += " inserts=";
  line += t.stats.inserts;
  line += " erases=";
  line += t.stats.erases;
  line += " comparisons=";
  line += t.stats.comparisons;
  line += " last_insert_frame=";
  line += t.stats.last_insert_frame;
  line += " entries=";
  line += entries;
  LogLine(line);
  // The loop proved that each occupied slot has an index entry; equal counts then prove that the
  // index has no others.
  if (entries != t.index.size()) Exit("Metal material texture registry has stale entries at shutdown.");
  if (!t.retiring.empty()) Exit("Metal material texture slots are still retiring at shutdown.");
  line = "METAL_MATERIAL_TABLE shared=1 slot_writes=";
  line += t.stats.writes;
  line += " bytes=";
  line += Gpu() ? uint64_t(MetalMaterialSlots) * 8 : uint64_t(0);
  LogLine(line);
  // Must come before DestroyGpu, which clears the layout that Gpu() tests.
  if (Gpu()) MetalForgetResource(&t.layout);
  DestroyGpu(t);
  t.slots.clear();
  t.index.clear();
  t.retiring.clear();
  t.stats = MetalMaterialStats();
}

}  // namespace OV
