// Reads the few instructions the checks need: names, decorations, types,
// constants, variables and entry points. Everything else is skipped.
#include "tools/shaders/spirv_reflect.h"

#include <map>
#include <optional>

namespace OV {

namespace {

// The values in these enums are the numbers the SPIR-V binary format fixes, so they must match the
// specification and can't be renumbered.
enum Op : uint16_t {
  OpName = 5, OpMemberName = 6, OpEntryPoint = 15, OpTypeBool = 20, OpTypeInt = 21, OpTypeFloat = 22,
  OpTypeVector = 23, OpTypeMatrix = 24, OpTypeImage = 25, OpTypeSampler = 26, OpTypeSampledImage = 27,
  OpTypeArray = 28, OpTypeRuntimeArray = 29, OpTypeStruct = 30, OpTypePointer = 32, OpConstant = 43,
  OpSpecConstantTrue = 48, OpSpecConstantFalse = 49, OpSpecConstant = 50, OpVariable = 59, OpDecorate = 71,
  OpMemberDecorate = 72,
};
enum Decoration : uint32_t {
  SpecId = 1, Block = 2, BufferBlock = 3, RowMajor = 4, ArrayStride = 6, MatrixStride = 7, BuiltIn = 11,
  Location = 30, Binding = 33, DescriptorSet = 34, Offset = 35,
};
enum StorageClass : uint32_t { UniformConstant = 0, Input = 1, Uniform = 2, PushConstant = 9, StorageBuffer = 12 };
enum Dim : uint32_t { Dim3D = 2, DimCube = 3 };

// Operands after the result id that the reader looks at.
size_t OperandsNeeded(uint16_t op) {
  // read() rejects a type with fewer operands than this, which lets the later code index operands
  // without bounds tests. Images ask for 7 because operand 1 (dimension) and operand 5 (sampled)
  // are read from them.
  switch (op) {
    case OpTypeFloat: case OpTypeSampledImage: case OpTypeRuntimeArray: return 1;
    case OpTypeInt: case OpTypeVector: case OpTypeMatrix: case OpTypeArray: case OpTypePointer: return 2;
    case OpTypeImage: return 7;
    default: return 0;
  }
}

// What an operand means depends on op: for a vector they are component type and count, for an
// array element type and length id, for a pointer storage class and pointee.
struct Type {
  uint16_t op = 0;
  std::vector<uint32_t> operands;  // after the result id
};

struct Member {
  std::string name;
  // Optional because 0 is a valid offset: an unset one marks a member that had no Offset
  // decoration.
  std::optional<uint32_t> offset;
  uint32_t matrix_stride = 0;
  bool row_major = false;
};

class Reader {
 public:
  bool read(std::span<const uint32_t> words, SpirvModule& module, std::string& error);

 private:
  // Unpacks four characters a word, lowest byte first, and stops at the zero byte. That stop
  // matters for OpEntryPoint, where the words after the name are interface ids and not text.
  static std::string literal(std::span<const uint32_t> w) {
    std::string s;
    for (uint32_t word : w)
      for (int b = 0; b < 4; b++) {
        char c = char(word >> (b * 8));
        if (!c) return s;
        s += c;
      }
    return s;
  }
  uint64_t sizeOf(uint32_t type, uint32_t matrix_stride, bool row_major) const;
  uint32_t locations(uint32_t type) const;
  // Yields 0 for an id that isn't a recorded OpConstant, so an array of such a length gets size 0.
  uint32_t constant(uint32_t id) const {
    auto it = constants_.find(id);
    return it == constants_.end() ? 0 : it->second;
  }
  std::string nameOf(uint32_t id) const {
    auto it = names_.find(id);
    return it == names_.end() ? std::string() : it->second;
  }
  bool has(uint32_t id, uint32_t decoration) const { return decorations_.count({id, decoration}) > 0; }
  // Gives 0 both for a missing decoration and for one whose literal is 0. Callers that must tell
  // them apart, as with Location and SpecId, ask has() first.
  uint32_t decoration(uint32_t id, uint32_t decoration) const {
    auto it = decorations_.find({id, decoration});
    return it == decorations_.end() ? 0 : it->second;
  }

  std::map<uint32_t, std::string> names_;
  // Struct type id, then member index. Being ordered by index, it lists members in declaration
  // order.
  std::map<uint32_t, std::map<uint32_t, Member>> members_;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> decorations_;  // (id, decoration) -> first literal
  std::map<uint32_t, Type> types_;
  std::map<uint32_t, uint32_t> constants_;
  struct Variable {
    uint32_t id, pointer, storage;
  };
  std::vector<Variable> variables_;
  std::vector<std::pair<uint32_t, uint32_t>> spec_constants_;  // id, type
};

// Size in bytes, found by recursion. SPIR-V puts matrix stride and row order on the struct member,
// not on the matrix type, so they are passed down, through arrays too, until a matrix uses them.
// Types without a known size, runtime arrays among them, count as 0.
uint64_t Reader::sizeOf(uint32_t id, uint32_t matrix_stride, bool row_major) const {
  auto it = types_.find(id);
  if (it == types_.end()) return 0;
  const Type& t = it->second;
  switch (t.op) {
    case OpTypeBool: return 4;
    case OpTypeInt:
    case OpTypeFloat: return t.operands[0] / 8;
    case OpTypeVector: return t.operands[1] * sizeOf(t.operands[0], 0, false);
    case OpTypeMatrix: {
      if (!matrix_stride) return t.operands[1] * sizeOf(t.operands[0], 0, false);
      // Column-major stores one stride per column, row-major one per row. Four columns of three
      // floats with stride 16 take 4 * 16 = 64 bytes column-major, but 3 * 16 = 48 row-major.
      if (!row_major) return uint64_t(t.operands[1]) * matrix_stride;
      auto column = types_.find(t.operands[0]);
      return column == types_.end() ? 0 : uint64_t(column->second.operands[1]) * matrix_stride;
    }
    case OpTypeArray: {
      // A decorated stride includes the padding between elements: three floats with stride 16 give
      // 48 bytes, not 12.
      uint64_t stride = decoration(id, ArrayStride);
      if (!stride) stride = sizeOf(t.operands[0], matrix_stride, row_major);
      return stride * constant(t.operands[1]);
    }
    case OpTypeStruct: {
      uint64_t end = 0;
      auto m = members_.find(id);
      for (size_t i = 0; i < t.operands.size(); i++) {
        const Member* member = nullptr;
        if (m != members_.end()) {
          auto found = m->second.find(uint32_t(i));
          if (found != m->second.end()) member = &found->second;
        }
        uint64_t offset = member && member->offset ? *member->offset : end;
        // The furthest end of any member counts, since offsets may leave gaps or be out of order.
        // A three-float vector at 0 and a float at 12 give max(12, 16) = 16. No padding is added
        // after the last member.
        end = std::max(end, offset + sizeOf(t.operands[i], member ? member->matrix_stride : 0,
                                            member && member->row_major));
      }
      return end;
    }
    default: return 0;
  }
}

// Input locations a type occupies: one per matrix column, multiplied by the length for arrays, and
// one for anything else. An array of two 3-column matrices takes 2 * 3 = 6.
uint32_t Reader::locations(uint32_t id) const {
  auto it = types_.find(id);
  if (it == types_.end()) return 1;
  const Type& t = it->second;
  if (t.op == OpTypeMatrix) return t.operands[1];
  if (t.op == OpTypeArray) return constant(t.operands[1]) * locations(t.operands[0]);
  return 1;
}

// Works in two passes: the loop only fills the tables, and the module's resources are resolved
// afterwards, when every name, decoration and type is known. On failure the module may already
// hold some entry points.
bool Reader::read(std::span<const uint32_t> words, SpirvModule& module, std::string& error) {
  module = SpirvModule();
  if (words.size() < 5 || words[0] != 0x07230203) {
    error = "not a SPIR-V module";
    return false;
  }
  // Instructions start after the five header words. Each one's first word holds its length in the
  // high half, counting itself, and its opcode in the low half.
  for (size_t at = 5; at < words.size();) {
    const uint16_t op = uint16_t(words[at] & 0xFFFF);
    const uint32_t count = words[at] >> 16;
    // A zero length must be refused here, or the loop would never advance.
    if (count == 0 || at + count > words.size()) {
      error = "a SPIR-V instruction runs past the module's end";
      return false;
    }
    std::span<const uint32_t> w = words.subspan(at + 1, count - 1);
    at += count;
    auto need = [&](size_t n) { return w.size() >= n; };
    switch (op) {
      case OpName:
        if (need(1)) names_[w[0]] = literal(w.subspan(1));
        break;
      case OpMemberName:
        if (need(2)) members_[w[0]][w[1]].name = literal(w.subspan(2));
        break;
      case OpEntryPoint:
        if (need(2)) module.entry_points.push_back(literal(w.subspan(2)));
        break;
      case OpDecorate:
        // Decorations without a literal, such as Block, are stored as 1.
        if (need(2)) decorations_[{w[0], w[1]}] = w.size() > 2 ? w[2] : 1;
        break;
      case OpMemberDecorate:
        // The operands are struct, member and decoration, then the value. RowMajor has no value,
        // so three are enough for it.
        if (!need(3)) break;
        if (w[2] == Offset && need(4)) members_[w[0]][w[1]].offset = w[3];
        if (w[2] == MatrixStride && need(4)) members_[w[0]][w[1]].matrix_stride = w[3];
        if (w[2] == RowMajor) members_[w[0]][w[1]].row_major = true;
        break;
      case OpTypeBool: case OpTypeInt: case OpTypeFloat: case OpTypeVector: case OpTypeMatrix:
      case OpTypeImage: case OpTypeSampler: case OpTypeSampledImage: case OpTypeArray:
      case OpTypeRuntimeArray: case OpTypeStruct: case OpTypePointer: {
        if (!need(1)) break;
        Type t{op, std::vector<uint32_t>(w.begin() + 1, w.end())};
        if (t.operands.size() < OperandsNeeded(op)) {
          error = "a SPIR-V type has too few operands";
          return false;
        }
        types_[w[0]] = std::move(t);
        break;
      }
      case OpConstant:
        // Constants and variables put their result type first and their id second, unlike types,
        // whose id comes first.
        if (need(3)) constants_[w[1]] = w[2];
        break;
      case OpSpecConstant: case OpSpecConstantTrue: case OpSpecConstantFalse:
        if (need(2)) spec_constants_.emplace_back(w[1], w[0]);
        break;
      case OpVariable:
        if (need(3)) variables_.push_back({w[1], w[0], w[2]});
        break;
      default: break;
    }
  }

  for (auto [id, type] : spec_constants_) {
    // Without a SpecId there is no number by which the constant could be set from outside.
    if (!has(id, SpecId)) continue;
    auto t = types_.find(type);
    module.spec_constants.push_back(
        {decoration(id, SpecId), t != types_.end() && t->second.op == OpTypeFloat && t->second.operands[0] == 32});
  }
  for (const Variable& v : variables_) {
    auto pointer = types_.find(v.pointer);
    if (pointer == types_.end() || pointer->second.op != OpTypePointer) continue;
    uint32_t pointee = pointer->second.operands[1];
    if (v.storage == Input) {
      if (has(v.id, BuiltIn) || !has(v.id, Location)) continue;
      uint32_t first = decoration(v.id, Location);
      // Sets one bit per location: a 4-column matrix at location 2 sets bits 2 to 5, 0x3C. The
      // limit of 32 keeps the shift within the mask.
      for (uint32_t i = 0; i < locations(pointee) && first + i < 32; i++) module.input_locations |= 1u << (first + i);
      continue;
    }
    if (v.storage == PushConstant) {
      module.push_constants = true;
      continue;
    }
    if (v.storage != UniformConstant && v.storage != Uniform && v.storage != StorageBuffer) continue;
    SpirvDescriptor d;
    d.set = decoration(v.id, DescriptorSet);
    d.binding = decoration(v.id, Binding);
    d.name = nameOf(v.id);
    uint32_t element = pointee;
    auto t = types_.find(element);
    // One array level is peeled off so that the element decides the kind. A runtime array reports
    // count 0.
    if (t != types_.end() && (t->second.op == OpTypeArray || t->second.op == OpTypeRuntimeArray)) {
      d.array = true;
      d.count = t->second.op == OpTypeArray ? constant(t->second.operands[1]) : 0;
      element = t->second.operands[0];
      t = types_.find(element);
    }
    if (t == types_.end()) continue;
    switch (t->second.op) {
      case OpTypeStruct:
        // SPIR-V has two forms of storage buffer: the StorageBuffer class, and the older Uniform
        // class with a BufferBlock struct.
        if (v.storage == StorageBuffer || has(element, BufferBlock)) {
          d.kind = SpirvResource::StorageBuffer;
        } else {
          d.kind = SpirvResource::UniformBlock;
          d.size = uint32_t(sizeOf(element, 0, false));
          for (auto& [index, member] : members_[element])
            if (member.offset) d.members.emplace_back(member.name, *member.offset);
        }
        // Blocks are reported under their type's name, replacing the variable's name set above.
        d.name = nameOf(element);
        break;
      case OpTypeImage: {
        const std::vector<uint32_t>& o = t->second.operands;
        // A sampled operand of 2 means the image is read or written without a sampler.
        d.kind = o[5] == 2 ? SpirvResource::StorageImage : SpirvResource::SampledImage;
        d.cube = o[1] == DimCube;
        d.volume = o[1] == Dim3D;
        auto sampled = types_.find(o[0]);
        d.integer = sampled != types_.end() && sampled->second.op == OpTypeInt;
        break;
      }
      case OpTypeSampler: d.kind = SpirvResource::Sampler; break;
      case OpTypeSampledImage: d.kind = SpirvResource::Combined; break;
      default: d.kind = SpirvResource::Other; break;
    }
    module.descriptors.push_back(std::move(d));
  }
  return true;
}

}  // namespace

bool ReflectSpirv(std::span<const uint32_t> words, SpirvModule& module, std::string& error) {
  // A new reader for each call, so that ids from one module can't mix with those of another.
  Reader reader;
  return reader.read(words, module, error);
}

}  // namespace OV
