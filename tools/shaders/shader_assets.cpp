/*
 * Turns a parsed description into the files the engine loads. MakeShaderAssets drives the run:
 * each module is compiled, then CheckShaderModule compares its reflected descriptors with the
 * declared uses and fills a ShaderModuleBuild. BuildShaderAssets makes the contents of the files
 * in memory from these builds, and WriteShaderAssets puts them on disk, so nothing appears under
 * the output root before every module has passed. Techniques, builds and code lists refer to
 * modules by their position in desc.modules, so the vector of builds must match it one for one.
 */
#include "tools/shaders/shader_assets.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/file/file_system.h"
#include "engine/file/sha256.h"
#include "engine/gpu/metal_library_file.h"
#include "engine/gpu/metal_stage_file.h"
#include "engine/gpu/metal_stage_key.h"
#include "tools/shaders/spirv_reflect.h"

namespace OV {

namespace {

std::string At(const ShaderDescription& desc, int line) { return desc.path + ":" + std::to_string(line) + ": "; }

// The description's own keyword for a kind, so that a message reads like the line it points at.
const char* UseWord(ShaderUse kind) {
  switch (kind) {
    case ShaderUse::Buffer: return "cbuffer";
    case ShaderUse::Texture: return "texture";
    case ShaderUse::Sampler: return "sampler";
    case ShaderUse::Storage: return "storage";
    case ShaderUse::Material: return "material";
    case ShaderUse::StorageBuffer: return "storagebuffer";
  }
  return "";
}

// --- Module checks ---

uint32_t SetOf(uint8_t stage) {
  // Vertex and compute modules both use set 0; they do not meet, as a compute shader has a kernel
  // and no graphics stages.
  return stage == METAL_STAGE_VERTEX ? ShaderSetVertex : stage == METAL_STAGE_PIXEL ? ShaderSetPixel : ShaderSetCompute;
}

// The set follows from the module's stage, the binding from a base for the kind plus the slot:
// texture slot 3 of a pixel module is set 1, binding 32 + 3 = 35. The parser limits constant
// buffers to 16 slots and the other slotted kinds to 32, which keeps the ranges apart: 0..15,
// 32..63, 64..95, 96..127 and 160..191.
void Place(const ShaderModuleDesc& m, const ShaderUseDesc& u, uint32_t& set, uint32_t& binding) {
  set = SetOf(m.stage);
  switch (u.kind) {
    case ShaderUse::Buffer: binding = ShaderBindingBuffer + uint32_t(u.slot); return;
    case ShaderUse::Texture: binding = ShaderBindingImage + uint32_t(u.slot); return;
    case ShaderUse::Storage: binding = ShaderBindingStorage + uint32_t(u.slot); return;
    case ShaderUse::Sampler: binding = ShaderBindingSampler + uint32_t(u.slot); return;
    // The material table has no slot and a set of its own, which replaces the stage's set chosen
    // above.
    case ShaderUse::Material: set = ShaderSetMaterial, binding = ShaderBindingMaterial; return;
    case ShaderUse::StorageBuffer: binding = ShaderBindingStorageBuffer + uint32_t(u.slot); return;
  }
}

// Empty when the module's descriptor fits the use, else what differs.
std::string Disagreement(const ShaderDescription& desc, const ShaderUseDesc& u, const SpirvDescriptor& d) {
  // Indexed by the value of SpirvResource, so the texts must stay in the order of that enum.
  static constexpr const char* Kinds[] = {"a uniform block", "a texture", "a sampler", "a storage image",
                                          "a combined image sampler", "a storage buffer", "another kind of resource"};
  const char* found = Kinds[int(d.kind)];
  auto expect = [&](SpirvResource kind, const char* what) {
    return d.kind == kind ? std::string() : std::string("the module declares ") + found + ", the description " + what;
  };
  std::string wrong;
  switch (u.kind) {
    case ShaderUse::Buffer: wrong = expect(SpirvResource::UniformBlock, "a constant buffer"); break;
    case ShaderUse::Texture: wrong = expect(SpirvResource::SampledImage, "a texture"); break;
    case ShaderUse::Sampler: wrong = expect(SpirvResource::Sampler, "a sampler"); break;
    case ShaderUse::Storage: wrong = expect(SpirvResource::StorageImage, "a storage image"); break;
    case ShaderUse::StorageBuffer: wrong = expect(SpirvResource::StorageBuffer, "a storage buffer"); break;
    // A table and a single texture reflect as the same kind; the array checks below tell them
    // apart.
    case ShaderUse::Material: wrong = expect(SpirvResource::SampledImage, "the material table (an array of textures)"); break;
  }
  if (!wrong.empty()) return wrong;
  if (d.name != u.name) return "the module names it '" + d.name + "', the description '" + u.name + "'";
  // The element count becomes the size in the stage's binding record, so an array without a
  // positive count cannot serve.
  if (u.kind == ShaderUse::Material) return d.array && d.count > 0 ? "" : "the material table is a fixed-size array";
  if (d.array) return "arrays are bound only as the material table";
  if (u.kind != ShaderUse::Buffer) return "";
  const ShaderBufferDesc& buffer = desc.buffers[size_t(u.index)];
  // The block may be shorter than the buffer but not longer: 64 bytes declared against a buffer of
  // 256 pass, 256 against 64 do not.
  if (int64_t(d.size) > buffer.size)
    return "the module's block is " + std::to_string(d.size) + " bytes, buffer " + buffer.name + " " +
           std::to_string(buffer.size);
  // Offsets are compared for names present on both sides. A member that has moved would make the
  // shader read another param's bytes.
  for (const auto& [member, offset] : d.members)
    for (const ShaderParamDesc& p : buffer.params)
      if (p.name == member && uint32_t(p.offset) != offset)
        return "member " + member + " is at offset " + std::to_string(offset) + " in the module, " +
               std::to_string(p.offset) + " in the description";
  return "";
}

}  // namespace

// The check runs both ways: each use must find a fitting descriptor, and each descriptor must be
// claimed by a use. The module words come by value and move into build as the last step, so after
// a failure build may be half filled and must not be used.
bool CheckShaderModule(const ShaderDescription& desc, int index, std::vector<uint32_t> spirv,
                       ShaderModuleBuild& build, std::string& error) {
  const ShaderModuleDesc& m = desc.modules[size_t(index)];
  const std::string where = At(desc, m.line) + "module " + m.name + " (" + m.file + "): ";
  SpirvModule module;
  if (!ReflectSpirv(spirv, module, error)) {
    // ReflectSpirv leaves its reason in error; the description's line and the module are put in
    // front of it.
    error = where + error;
    return false;
  }
  if (std::find(module.entry_points.begin(), module.entry_points.end(), "main") == module.entry_points.end()) {
    error = where + "no entry point main";
    return false;
  }
  if (module.push_constants) {
    error = where + "push constants are not in the binding scheme";
    return false;
  }
  build = ShaderModuleBuild();
  // Ids 1024..1027 become bits 0..3 of the mask: id 1026 sets bit 2, which is the value 4.
  for (const SpirvSpecConstant& c : module.spec_constants) {
    if (c.id < ShaderBiasConstant || c.id > ShaderBiasConstant + 3 || !c.is_float32) {
      error = where + "specialization constant " + std::to_string(c.id) + " is not a float bias constant 1024..1027";
      return false;
    }
    build.constant_mask |= 1u << (c.id - ShaderBiasConstant);
  }
  // For the other stages the mask stays 0, since their inputs do not come from vertex buffers.
  if (m.stage == METAL_STAGE_VERTEX) build.vertex_input_mask = module.input_locations;

  // One flag per descriptor, set when a use claims it; the loop after this one reports those left
  // over.
  std::vector<bool> matched(module.descriptors.size());
  for (const ShaderUseDesc& u : m.uses) {
    uint32_t set = 0, binding = 0;
    Place(m, u, set, binding);
    const SpirvDescriptor* d = nullptr;
    for (size_t i = 0; i < module.descriptors.size(); i++)
      if (module.descriptors[i].set == set && module.descriptors[i].binding == binding) {
        d = &module.descriptors[i];
        matched[i] = true;
      }
    const std::string at = At(desc, u.line) + "module " + m.name + ": " + UseWord(u.kind) + " " + u.name +
                           " (set " + std::to_string(set) + ", binding " + std::to_string(binding) + "): ";
    if (!d) {
      error = at + "not declared in " + m.file;
      return false;
    }
    std::string wrong = Disagreement(desc, u, *d);
    if (!wrong.empty()) {
      error = at + wrong;
      return false;
    }
    MetalStageBindingRecord b;
    b.kind = u.kind == ShaderUse::Buffer    ? METAL_BIND_BUFFER
           : u.kind == ShaderUse::Texture   ? METAL_BIND_IMAGE
           : u.kind == ShaderUse::Sampler   ? METAL_BIND_SAMPLER
           : u.kind == ShaderUse::Storage   ? METAL_BIND_STORAGE_IMAGE
           : u.kind == ShaderUse::StorageBuffer ? METAL_BIND_STORAGE_BUFFER
                                            : METAL_BIND_MATERIAL_TABLE;
    b.name = u.name.c_str();
    // Place ignores the slot of a material table, so its record carries a plain 0.
    b.slot = u.kind == ShaderUse::Material ? 0 : u.slot;
    // Constant buffers: their bytes; the material table: its array length, which the engine checks.
    b.size = u.kind == ShaderUse::Buffer ? int32_t(d->size) : u.kind == ShaderUse::Material ? int32_t(d->count) : 0;
    b.cube = d->cube, b.integer = d->integer, b.volume = d->volume;
    build.bindings.push_back(std::move(b));
  }
  // The reverse direction: a resource that the module declares but no use names would get no
  // binding record, so the module is refused.
  for (size_t i = 0; i < module.descriptors.size(); i++) {
    if (matched[i]) continue;
    const SpirvDescriptor& d = module.descriptors[i];
    error = where + "'" + d.name + "' at set " + std::to_string(d.set) + ", binding " + std::to_string(d.binding) +
            " is not in the description";
    return false;
  }
  build.spirv = std::move(spirv);
  return true;
}

// --- SHDR ---

namespace {

using LinkList = std::vector<std::pair<int, int>>;  // slot, index

// Link lists of one kind; list 0 is the empty one, for stages that are absent.
struct LinkLists {
  // A module without uses of the kind also gets 0, because add finds the empty list already there.
  std::vector<LinkList> lists{LinkList()};
  // Returns the index of an equal list, or appends a new one. Sorting by slot first makes the
  // order of declaration irrelevant: (2,5),(0,1) and (0,1),(2,5) share one entry.
  int add(LinkList list) {
    std::sort(list.begin(), list.end());
    auto it = std::find(lists.begin(), lists.end(), list);
    if (it != lists.end()) return int(it - lists.begin());
    lists.push_back(std::move(list));
    return int(lists.size() - 1);
  }
  void write(File& f) const {
    f.putVarUInt(uint32_t(lists.size()));
    for (const LinkList& list : lists) {
      f.putVarUInt(uint32_t(list.size()));
      for (auto [slot, index] : list) {
        f.put(uint8_t(slot));
        f.put(uint16_t(index));
      }
    }
  }
};

struct ModuleLinks {
  // Indexes into the three LinkLists, not counts. They start at 0, the empty list.
  int buffers = 0, images = 0, storage = 0;
  int code = 0;  // in its stage's code list
};

// Copies out all that was written to a memory file. Writing leaves the position at the end, so it
// goes back to 0 before the read.
std::vector<uint8_t> Bytes(File& f) {
  f.pos(0);
  Mems<uint8_t> m;
  f.readAll(m);
  return std::vector<uint8_t>(m.data(), m.data() + m.elms());
}

// Two layouts: an array stores both strides and a 16-bit record count, a plain param just a
// variable-length count. A reader must know the element count to choose, and WriteBuffers puts it
// directly before this. The records describe one element; the strides give the others.
void WriteTranslation(File& f, const ShaderParamDesc& p) {
  if (p.elements >= 2) {
    f.put(uint16_t(p.gpu_stride));
    f.put(uint16_t(p.cpu_stride));
    f.put(uint16_t(p.records.size()));
  } else {
    f.putVarUInt(uint32_t(p.records.size()));
  }
  for (const ShaderTranslation& r : p.records) {
    f.put(r.cpu_offset);
    f.put(r.gpu_offset);
    f.put(r.size);
  }
}

void WriteBuffers(File& f, const ShaderDescription& desc) {
  f.putVarUInt(uint32_t(desc.buffers.size()));
  for (const ShaderBufferDesc& b : desc.buffers) {
    f.putStr(b.name.c_str());
    f.putVarUInt(uint32_t(b.size));
    // Signed, because the parser accepts -1 besides 0..15.
    f.put(int8_t(b.slot));
    f.putVarUInt(uint32_t(b.params.size()));
    for (const ShaderParamDesc& p : b.params) {
      f.putStr(p.name.c_str());
      f.put(p.cpu_size);
      f.put(p.gpu_size);
      f.put(p.elements);
      WriteTranslation(f, p);
      f.put(uint8_t(p.has_defaults));
      // No length is written: the parser has made sure that the defaults are exactly gpu_size
      // bytes, a number already in the file.
      if (p.has_defaults) f.put(p.defaults.data(), int(p.defaults.size()));
    }
  }
}

// The order must stay that of the description, since the link lists refer to images by their
// position in it.
void WriteNames(File& f, const std::vector<std::string>& names) {
  f.putVarUInt(uint32_t(names.size()));
  for (const std::string& n : names) f.putStr(n.c_str());
}

void WritePairs(File& f, const ShaderDescription& desc, const ShaderTechniqueDesc& t) {
  // A version 0 file has no pair list at all, not even a zero count. The parser refuses pairs in
  // such a description, so none are dropped here.
  if (desc.version < 1) return;
  f.putVarUInt(uint32_t(t.pairs.size()));
  for (auto [a, b] : t.pairs) {
    f.putVarUInt(a);
    f.putVarInt(b);
  }
}

// The buffers a technique's modules read, in order of first use.
std::vector<int> UsedBuffers(const ShaderDescription& desc, std::initializer_list<int> modules) {
  // A buffer read by several modules is listed once: uses 2, 0 in the vertex module and 0, 3 in
  // the pixel module give 2, 0, 3.
  std::vector<int> used;
  for (int m : modules) {
    // A negative index stands for an absent stage.
    if (m < 0) continue;
    for (const ShaderUseDesc& u : desc.modules[size_t(m)].uses)
      if (u.kind == ShaderUse::Buffer && std::find(used.begin(), used.end(), u.index) == used.end())
        used.push_back(u.index);
  }
  return used;
}

// The pointers go into desc.techniques, so they hold only while that vector is left unchanged.
std::vector<const ShaderTechniqueDesc*> Sorted(const ShaderDescription& desc, bool compute) {
  std::vector<const ShaderTechniqueDesc*> list;
  for (const ShaderTechniqueDesc& t : desc.techniques)
    if (t.compute == compute) list.push_back(&t);
  // The engine finds them by binary search with its case-sensitive comparison.
  std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return Compare(a->name.c_str(), b->name.c_str(), true) < 0; });
  return list;
}

// Works in two passes. The first gives each module its link lists and its place among the codes of
// its stage; the second writes the tables and then the techniques, whose records are indexes into
// those tables. The sequence of writes is the file layout, so a step cannot move without a
// matching change in the reader.
std::vector<uint8_t> BuildShdr(const ShaderDescription& desc, const std::vector<ShaderModuleBuild>& modules) {
  LinkLists buffer_lists, image_lists, storage_lists;
  std::vector<ModuleLinks> links(desc.modules.size());
  // The stage value is the index, so it must be below 5. Lists that stay empty are still written,
  // as a zero count.
  std::vector<std::vector<int>> codes(5);  // module indexes per stage kind
  for (size_t i = 0; i < desc.modules.size(); i++) {
    LinkList b, img, rw;
    for (const ShaderUseDesc& u : desc.modules[i].uses) {
      if (u.kind == ShaderUse::Buffer) b.emplace_back(u.slot, u.index);
      if (u.kind == ShaderUse::Texture) img.emplace_back(u.slot, u.index);
      if (u.kind == ShaderUse::Storage) rw.emplace_back(u.slot, u.index);
    }
    links[i] = {buffer_lists.add(b), image_lists.add(img), storage_lists.add(rw), 0};
    std::vector<int>& list = codes[desc.modules[i].stage];
    // Position within the stage, not within desc.modules: with modules vertex, pixel, pixel the
    // last one gets 1.
    links[i].code = int(list.size());
    list.push_back(int(i));
  }

  File f;
  f.openWriteMemBlocks(65536);
  f.put("SHDR", 4);
  f.put(uint8_t(2));  // API
  f.putVarUInt(uint32_t(desc.version));
  WriteBuffers(f, desc);
  WriteNames(f, desc.images);
  WriteNames(f, desc.rwimages);
  buffer_lists.write(f);
  image_lists.write(f);
  storage_lists.write(f);
  for (const std::vector<int>& list : codes) {
    f.putVarUInt(uint32_t(list.size()));
    for (int m : list) {
      const std::vector<uint32_t>& words = modules[size_t(m)].spirv;
      f.putVarUInt(uint32_t(words.size() * 4));
      f.put(words.data(), int(words.size() * 4));
    }
  }
  // Writes the buffer list that closes a technique's stage data, with 16-bit indexes into the
  // buffer table.
  auto cbuffers = [&](std::initializer_list<int> used_by) {
    std::vector<int> used = UsedBuffers(desc, used_by);
    f.putVarUInt(uint32_t(used.size()));
    for (int b : used) f.put(uint16_t(b));
  };
  const std::vector<const ShaderTechniqueDesc*> graphics = Sorted(desc, false), compute = Sorted(desc, true);
  f.putVarUInt(uint32_t(graphics.size()));
  for (const ShaderTechniqueDesc* t : graphics) {
    f.putStr(t->name.c_str());
    // Four stage places are written for a graphics technique. The middle two have no module here
    // and, like any missing stage, get code UINT32_MAX and the empty list 0. A stageless technique
    // thus has four absent places and no buffers.
    for (int m : {t->vertex, -1, -1, t->pixel}) {
      f.put(m < 0 ? UINT32_MAX : uint32_t(links[size_t(m)].code));
      f.put(uint16_t(m < 0 ? 0 : links[size_t(m)].buffers));
      f.put(uint16_t(m < 0 ? 0 : links[size_t(m)].images));
    }
    cbuffers({t->vertex, t->pixel});
    WritePairs(f, desc, *t);
  }
  f.putVarUInt(uint32_t(compute.size()));
  for (const ShaderTechniqueDesc* t : compute) {
    // The parser keeps a compute shader's kernel in the vertex field and refuses a compute shader
    // without one, so this index is not negative.
    const ModuleLinks& l = links[size_t(t->vertex)];
    f.putStr(t->name.c_str());
    f.put(uint32_t(l.code));
    f.put(uint16_t(l.buffers));
    f.put(uint16_t(l.images));
    f.put(uint16_t(l.storage));
    cbuffers({t->vertex});
    WritePairs(f, desc, *t);
  }
  return Bytes(f);
}

// --- Stage files and library ---

std::vector<uint32_t> BindingWords(const ShaderTechniqueDesc& t) {
  // Flattens the pairs to a, b, a, b for the stage key. The signed half keeps its bits: -1 becomes
  // 0xFFFFFFFF.
  std::vector<uint32_t> words;
  for (auto [a, b] : t.pairs) {
    words.push_back(a);
    words.push_back(uint32_t(b));
  }
  return words;
}

// Adds the stage files of one technique to assets, keyed by module code, pairs and clip variant. A
// technique without modules adds none. Techniques that share a module and have equal pairs arrive
// at the same key and so at one file.
void AddStages(const ShaderDescription& desc, const std::vector<ShaderModuleBuild>& modules,
               const ShaderTechniqueDesc& t, ShaderAssets& assets) {
  const std::vector<uint32_t> words = BindingWords(t);
  for (int m : {t.vertex, t.pixel}) {
    if (m < 0) continue;
    const ShaderModuleBuild& build = modules[size_t(m)];
    MetalStageFile stage;
    stage.library = desc.library.c_str();
    stage.function = desc.modules[size_t(m)].name.c_str();
    stage.vertex_input_mask = build.vertex_input_mask;
    stage.constant_mask = build.constant_mask;
    stage.bindings = build.bindings;
    // The file is still written under its key, so that a lookup finds the reason and not a missing
    // file.
    if (!t.unsupported.empty()) {
      stage.supported = false;
      stage.reason = t.unsupported.c_str();
    }
    File f;
    f.openWriteMemBlocks(4096);
    MetalWriteStageFile(f, stage);
    const std::vector<uint8_t> bytes = Bytes(f);
    // The same bytes that BuildShdr stores as the module's code, so a key can be worked out from
    // the code in the SHDR file.
    const std::span<const uint8_t> code(reinterpret_cast<const uint8_t*>(build.spirv.data()), build.spirv.size() * 4);
    // Both clip variants run the same function; the draw path asks for each.
    for (uint8_t clip = 0; clip <= (t.compute ? 0 : 1); clip++)
      assets.stages[Str8(MetalStageKey(code, words, clip, 0)).text()] = bytes;
  }
}

}  // namespace

// Expects modules to be the results of CheckShaderModule in the order of desc.modules; a shorter
// vector would be read past its end.
ShaderAssets BuildShaderAssets(const ShaderDescription& desc, const std::vector<ShaderModuleBuild>& modules) {
  ShaderAssets assets;
  assets.shdr = BuildShdr(desc, modules);
  for (const ShaderTechniqueDesc& t : desc.techniques) AddStages(desc, modules, t, assets);
  MetalLibraryFile library;
  for (size_t i = 0; i < desc.modules.size(); i++)
    library.entries.push_back({desc.modules[i].name.c_str(), desc.modules[i].stage, modules[i].spirv});
  File f;
  f.openWriteMemBlocks(65536);
  MetalWriteLibraryFile(f, library);
  assets.library = Bytes(f);
  // Taken over the finished container, exactly the bytes that WriteShaderAssets puts into the
  // .metallib file.
  assets.library_sha256 = SHA256Mem(assets.library.data(), int(assets.library.size()));
  return assets;
}

// --- Writing ---

namespace {

bool WriteBytes(const std::string& path, const void* data, size_t size, std::string& error) {
  File f(data, int(size));
  if (f.copyToFile(Str(path.c_str()), nullptr, nullptr, Str("~new"))) return true;
  error = path + ": cannot be written";
  return false;
}

// The library a stage file names; empty when it names none (another
// version, an unsupported record, unreadable).
Str StageLibrary(const std::filesystem::path& file) {
  File f;
  if (!f.openReadOS(Str(file.string().c_str()))) return Str();
  int32_t version = 0;
  uint8_t supported = 0;
  Str library;
  // The version is tested before anything behind it is read, since another version may lay out the
  // rest differently. Bit 0 of the next byte tells whether the record is supported.
  if (!f.get(version) || version != MetalStageFile::Version || !f.get(supported) || !(supported & 1)) return Str();
  f.getStr(library);
  // A file that ends inside the name clears ok and counts as naming no library.
  return f.ok ? library : Str();
}

// Stage files of this library whose keys the new set does not name: left
// behind by earlier builds, they would be packed with the live ones.
void RemoveStaleStages(const std::string& metal, const std::string& library, const ShaderAssets& assets) {
  std::error_code ec;
  // Paths are gathered first and removed after the loop, because what a directory iterator shows
  // of entries deleted meanwhile is unspecified.
  std::vector<std::filesystem::path> stale;
  for (const auto& e : std::filesystem::directory_iterator(metal, ec)) {
    const std::filesystem::path& p = e.path();
    // The file name without its extension is the key, the same text that indexes assets.stages.
    if (p.extension() != ".stage" || assets.stages.count(p.stem().string())) continue;
    // Several libraries can share the folder; stage files that name another one stay.
    if (!std::strcmp(Str8(StageLibrary(p)).text(), library.c_str())) stale.push_back(p);
  }
  for (const std::filesystem::path& p : stale) std::filesystem::remove(p, ec);
}

}  // namespace

bool WriteShaderAssets(const std::string& root, const ShaderDescription& desc, const ShaderAssets& assets,
                       std::string& error) {
  const std::string vulkan = root + "/Shader/Vulkan/", metal = root + "/Shader/Metal/";
  for (const std::string& dir : {vulkan, metal})
    if (!CreateDirs(Str(dir.c_str()))) {
      error = dir + ": cannot be made";
      return false;
    }
  // The library before the stages that name it, the shader file last.
  if (!WriteBytes(metal + desc.library + ".metallib", assets.library.data(), assets.library.size(), error) ||
      !WriteBytes(metal + desc.library + ".sha256", assets.library_sha256.data(), 32, error))
    return false;
  for (const auto& [key, bytes] : assets.stages)
    if (!WriteBytes(metal + key + ".stage", bytes.data(), bytes.size(), error)) return false;
  // Runs once all the new stages are on disk, so a failed write returns with the older files still
  // there.
  RemoveStaleStages(metal, desc.library, assets);
  return WriteBytes(vulkan + desc.name, assets.shdr.data(), assets.shdr.size(), error);
}

// --- The whole run ---

bool MakeShaderAssets(const ShaderDescription& desc, const GlslTools& tools, const std::string& root,
                      std::string& summary, std::string& error) {
  // mkdtemp replaces the X letters in place, hence a writable array. Each run gets its own folder,
  // so the fixed file names in CompileGlsl do not collide between runs.
  char work[] = "/tmp/ov_shaders.XXXXXX";
  if (!mkdtemp(work)) {
    error = "cannot make a temporary folder";
    return false;
  }
  // The folder of the description serves as include path: "a/b/x.txt" gives "a/b", a bare name
  // gives ".".
  const std::string dir = desc.path.rfind('/') == std::string::npos ? "." : desc.path.substr(0, desc.path.rfind('/'));
  std::vector<ShaderModuleBuild> modules(desc.modules.size());
  bool ok = true;
  // The first module that fails ends the loop, so error describes that one alone.
  for (size_t i = 0; i < desc.modules.size() && ok; i++) {
    const ShaderModuleDesc& m = desc.modules[i];
    const char* stage = m.stage == METAL_STAGE_VERTEX ? "vert" : m.stage == METAL_STAGE_PIXEL ? "frag" : "comp";
    std::vector<uint32_t> spirv;
    std::string why;
    if (!CompileGlsl(tools, desc.modulePath(m), stage, m.defines, dir, work, spirv, why)) {
      error = At(desc, m.line) + "module " + m.name + " (" + m.file + ") does not compile:\n" + why;
      ok = false;
      break;
    }
    ok = CheckShaderModule(desc, int(i), std::move(spirv), modules[i], error);
  }
  std::error_code ignored;
  // Done before the test of ok, so the folder goes after a failure too. A failed cleanup does not
  // change the result.
  std::filesystem::remove_all(work, ignored);
  if (!ok) return false;
  const ShaderAssets assets = BuildShaderAssets(desc, modules);
  if (!WriteShaderAssets(root, desc, assets, error)) return false;
  // Stageless techniques are counted here as well, since only compute shaders are left out.
  int graphics = 0;
  for (const ShaderTechniqueDesc& t : desc.techniques) graphics += !t.compute;
  summary = desc.name + ": " + std::to_string(graphics) + " technique(s), " +
            std::to_string(desc.techniques.size() - graphics) + " compute shader(s), " +
            std::to_string(desc.modules.size()) + " module(s), " + std::to_string(assets.stages.size()) +
            " stage file(s), library " + desc.library + " (" + std::to_string(assets.library.size()) + " bytes)";
  return true;
}

}  // namespace OV
