// Map: tokens and numbers | statements | checks after the last line
#include "tools/shaders/shader_description.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "engine/gpu/metal_library_file.h"
#include "engine/gpu/metal_stage_file.h"

namespace OV {

namespace {

// --- Tokens and numbers ---

bool Tokenize(const std::string& line, std::vector<std::string>& tokens, std::string& error) {
  // The caller reuses one vector for all lines, so the words of the line before must go first.
  tokens.clear();
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // Treating the carriage return as a blank lets files with CR LF line ends parse like the
    // others.
    if (c == ' ' || c == '\t' || c == '\r') {
      i++;
      continue;
    }
    // The rest of the line is a comment. The word loop below stops at '#' too, so "a#b" gives just
    // "a".
    if (c == '#') break;
    // Quotes let a name hold blanks or '#', and "" gives an empty token. There is no escape: the
    // next quote ends the name. A quote inside a word, as in a"b, is an ordinary character.
    if (c == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) {
        error = "unterminated quoted name";
        return false;
      }
      tokens.push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' && line[end] != '#') end++;
    tokens.push_back(line.substr(i, end - i));
    i = end;
  }
  return true;
}

// Accepts text only if all of it is a number that fits T. "12x", "+5", an empty text and 300 for
// an 8-bit T all fail, and so does a minus sign for an unsigned T.
template <typename T>
bool Number(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

bool IsIdentifier(const std::string& s) {
  // The cast to uint8_t matters: the ctype functions are undefined for negative values, which a
  // plain char above 127 can have.
  if (s.empty() || !(isalpha(uint8_t(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(isalnum(uint8_t(c)) || c == '_')) return false;
  return true;
}

// Reads one statement per line into desc_. A statement such as buffer, module or technique appends
// an element and sets context_; the lines after it then change the last element of that list.
// Buffer, image and sampler names are looked up in finish, so buffers and images may be declared
// after the module that uses them, while a module must stand before the technique that names it.
// Each error goes through fail, and the first one ends the parse.
class Parser {
 public:
  // Holds desc by reference: it must outlive the parser and is filled while the parse runs.
  Parser(const std::string& path, ShaderDescription& desc) : path_(path), desc_(desc) {}

  bool run(const std::string& text);
  const std::string& error() const { return error_; }

 private:
  // Returns false so that callers can write "return fail(...)". The new text is complete before it
  // is assigned, so what may be error_ itself, as in run.
  bool fail(int line, const std::string& what) {
    error_ = path_ + ":" + std::to_string(line) + ": " + what;
    return false;
  }
  bool statement(const std::vector<std::string>& t);
  bool param(const std::vector<std::string>& t);
  bool defaults(const std::vector<std::string>& t);
  bool module(const std::vector<std::string>& t);
  bool use(const std::vector<std::string>& t);
  bool stageOf(const std::vector<std::string>& t);
  bool family(const std::vector<std::string>& t);
  bool unsupported(const std::vector<std::string>& t);
  bool pairs(const std::vector<std::string>& t);
  bool checkParam(const ShaderBufferDesc& buffer, ShaderParamDesc& p);
  bool finish();
  int moduleIndex(const std::string& name) const;
  template <typename T>
  bool num(const std::string& text, T& value, const char* what) {
    if (Number(text, value)) return true;
    return fail(line_, std::string("bad ") + what + " '" + text + "'");
  }

  std::string path_;
  ShaderDescription& desc_;
  std::string error_;
  // Counts from 1. After the last line it keeps that line's number, which finish uses for errors
  // that belong to no single statement.
  int line_ = 0;
  enum class Context { None, Buffer, Module, Technique } context_ = Context::None;
  // True once the current buffer has a param. A new buffer clears it, so map and default cannot
  // reach into an empty param list.
  bool in_param_ = false;
};

bool Parser::run(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> tokens;
  while (std::getline(in, line)) {
    line_++;
    if (!Tokenize(line, tokens, error_)) return fail(line_, error_);
    if (tokens.empty()) continue;
    if (!statement(tokens)) return false;
  }
  // Also runs for an empty text, which then fails for want of a shader statement.
  return finish();
}

// --- Statements ---

bool Parser::statement(const std::vector<std::string>& t) {
  const std::string& word = t[0];
  const size_t n = t.size();
  if (word == "shader" || word == "library") {
    if (n != 2) return fail(line_, word + " takes one name");
    (word == "shader" ? desc_.name : desc_.library) = t[1];
    context_ = Context::None;
    return true;
  }
  // Leaves context_ alone, so it may stand between a buffer and its params without ending the
  // buffer.
  if (word == "version") {
    if (n != 2 || !Number(t[1], desc_.version) || (desc_.version != 0 && desc_.version != 1))
      return fail(line_, "version is 0 or 1");
    return true;
  }
  if (word == "buffer") {
    ShaderBufferDesc b;
    b.line = line_;
    if (n != 4) return fail(line_, "buffer NAME SIZE SLOT");
    b.name = t[1];
    if (!num(t[2], b.size, "buffer size") || !num(t[3], b.slot, "buffer slot")) return false;
    if (b.size <= 0) return fail(line_, "buffer " + b.name + " has no size");
    if (b.slot < -1 || b.slot >= 16) return fail(line_, "buffer slot " + t[3] + " is not -1 or 0..15");
    desc_.buffers.push_back(std::move(b));
    context_ = Context::Buffer;
    in_param_ = false;
    return true;
  }
  if (word == "param") return param(t);
  // Adds a copy record to the latest param. GPU offsets count from the start of the buffer, CPU
  // offsets from the start of the param: the first record of a param at offset 64 has GPU offset
  // 64.
  if (word == "map") {
    if (context_ != Context::Buffer || !in_param_) return fail(line_, "map follows a param");
    if (n != 4) return fail(line_, "map CPU_OFFSET GPU_OFFSET SIZE");
    ShaderTranslation r;
    if (!num(t[1], r.cpu_offset, "cpu offset") || !num(t[2], r.gpu_offset, "gpu offset") ||
        !num(t[3], r.size, "size"))
      return false;
    desc_.buffers.back().params.back().records.push_back(r);
    return true;
  }
  if (word == "default") return defaults(t);
  if (word == "image" || word == "rwimage") {
    if (n != 2) return fail(line_, word + " takes one name");
    (word == "image" ? desc_.images : desc_.rwimages).push_back(t[1]);
    context_ = Context::None;
    return true;
  }
  if (word == "module") return module(t);
  if (word == "cbuffer" || word == "texture" || word == "sampler" || word == "storage" || word == "material" ||
      word == "storagebuffer")
    return use(t);
  if (word == "technique" || word == "compute") {
    if (n != 2) return fail(line_, word + " takes one name");
    ShaderTechniqueDesc tech;
    // Nothing is checked here about stages; finish refuses a technique that is still without a
    // module at the end.
    tech.name = t[1];
    tech.line = line_;
    tech.compute = word == "compute";
    desc_.techniques.push_back(std::move(tech));
    context_ = Context::Technique;
    return true;
  }
  if (word == "techniques") return family(t);
  if (word == "vertex" || word == "pixel" || word == "kernel") return stageOf(t);
  if (word == "pairs") return pairs(t);
  if (word == "unsupported") return unsupported(t);
  return fail(line_, "unknown statement '" + word + "'");
}

// The number of words selects the form: 4 leave the GPU size to be worked out by checkParam, 5
// give it, 8 describe an array with its strides. Other counts, such as 6, are refused, so a
// half-given array cannot pass.
bool Parser::param(const std::vector<std::string>& t) {
  if (context_ != Context::Buffer) return fail(line_, "param follows a buffer");
  if (t.size() != 4 && t.size() != 5 && t.size() != 8)
    return fail(line_, "param NAME OFFSET CPU [GPU] or param NAME OFFSET CPU GPU ELEMENTS GSTRIDE CSTRIDE");
  ShaderParamDesc p;
  p.line = line_;
  p.name = t[1];
  if (!num(t[2], p.offset, "offset") || !num(t[3], p.cpu_size, "cpu size")) return false;
  if (t.size() >= 5 && !num(t[4], p.gpu_size, "gpu size")) return false;
  if (t.size() == 8) {
    if (!num(t[5], p.elements, "element count") || !num(t[6], p.gpu_stride, "gpu stride") ||
        !num(t[7], p.cpu_stride, "cpu stride"))
      return false;
    if (p.elements < 2 || p.elements > 65535) return fail(line_, "an array has 2..65535 elements");
    // The SHDR file stores the strides in 16 bits; larger values would be cut there.
    if (p.gpu_stride < 0 || p.gpu_stride > 65535 || p.cpu_stride < 0 || p.cpu_stride > 65535)
      return fail(line_, "array strides are 0..65535");
  }
  if (p.cpu_size <= 0) return fail(line_, "param " + p.name + " has no cpu size");
  // Added only when all its numbers are good. Whether it fits the buffer is tested in finish, as
  // map lines may still follow.
  desc_.buffers.back().params.push_back(std::move(p));
  in_param_ = true;
  return true;
}

bool Parser::defaults(const std::vector<std::string>& t) {
  if (context_ != Context::Buffer || !in_param_) return fail(line_, "default follows a param");
  if (t.size() < 3) return fail(line_, "default float|int|hex VALUES...");
  ShaderParamDesc& p = desc_.buffers.back().params.back();
  // One default statement per param; the values of a long one must all stand on its line.
  if (p.has_defaults) return fail(line_, "param " + p.name + " already has defaults");
  p.has_defaults = true;
  for (size_t i = 2; i < t.size(); i++) {
    if (t[1] == "float" || t[1] == "int") {
      uint32_t bits = 0;
      if (t[1] == "float") {
        char* end = nullptr;
        float f = std::strtof(t[i].c_str(), &end);
        // strtof stops at the first character it cannot use, so its end must be the end of the
        // word: "1.5x" is refused.
        if (end != t[i].c_str() + t[i].size()) return fail(line_, "bad float '" + t[i] + "'");
        std::memcpy(&bits, &f, 4);
      } else {
        int32_t v = 0;
        if (!num(t[i], v, "int")) return false;
        bits = uint32_t(v);
      }
      // Lowest byte first, whatever the host's byte order: float 1 has the bits 0x3F800000 and
      // gives 00 00 80 3F, int -1 gives FF four times.
      for (int b = 0; b < 4; b++) p.defaults.push_back(uint8_t(bits >> (b * 8)));
      continue;
    }
    if (t[1] != "hex") return fail(line_, "default values are float, int or hex");
    // A hex word may hold several bytes, two digits each: "0a1b" gives 0A, then 1B. An odd number
    // of digits would leave half a byte.
    if (t[i].size() % 2) return fail(line_, "bad hex '" + t[i] + "'");
    for (size_t c = 0; c < t[i].size(); c += 2) {
      uint8_t byte = 0;
      auto [ptr, ec] = std::from_chars(t[i].data() + c, t[i].data() + c + 2, byte, 16);
      // The pointer test catches a pair like "1g", where the conversion succeeds after a single
      // digit.
      if (ec != std::errc() || ptr != t[i].data() + c + 2) return fail(line_, "bad hex '" + t[i] + "'");
      p.defaults.push_back(byte);
    }
  }
  return true;
}

bool Parser::module(const std::vector<std::string>& t) {
  if (t.size() < 4) return fail(line_, "module NAME vertex|pixel|compute FILE [NAME=VALUE...]");
  ShaderModuleDesc m;
  m.line = line_;
  m.name = t[1];
  // The name goes into the stage file and the library as a function name, hence the strict form.
  if (!IsIdentifier(m.name)) return fail(line_, "module name '" + m.name + "' is not an identifier");
  if (t[2] == "vertex") m.stage = METAL_STAGE_VERTEX;
  else if (t[2] == "pixel") m.stage = METAL_STAGE_PIXEL;
  else if (t[2] == "compute") m.stage = METAL_STAGE_COMPUTE;
  else return fail(line_, "unknown stage '" + t[2] + "'");
  m.file = t[3];
  for (size_t i = 4; i < t.size(); i++) {
    size_t eq = t[i].find('=');
    // Only the part before '=' must be an identifier; the value is free. "A=1" is tested as "A", a
    // bare "A" as a whole, and "=1" has no name. CompileGlsl later puts "-D" in front.
    if (eq == 0 || !IsIdentifier(t[i].substr(0, eq == std::string::npos ? t[i].size() : eq)))
      return fail(line_, "bad define '" + t[i] + "'");
    m.defines.push_back(t[i]);
  }
  desc_.modules.push_back(std::move(m));
  context_ = Context::Module;
  return true;
}

// Records which resource a module binds at which slot. The name is kept as text here; finish turns
// it into an index.
bool Parser::use(const std::vector<std::string>& t) {
  if (context_ != Context::Module) return fail(line_, t[0] + " follows a module");
  ShaderUseDesc u;
  u.line = line_;
  if (t[0] == "material") {
    if (t.size() != 2) return fail(line_, "material NAME");
    u.kind = ShaderUse::Material;
    u.name = t[1];
  } else {
    if (t.size() != 3) return fail(line_, t[0] + " SLOT NAME");
    // statement passes only the six use words and material is handled above, so the last branch
    // can only be storagebuffer.
    u.kind = t[0] == "cbuffer" ? ShaderUse::Buffer
           : t[0] == "texture" ? ShaderUse::Texture
           : t[0] == "sampler" ? ShaderUse::Sampler
           : t[0] == "storage" ? ShaderUse::Storage
                               : ShaderUse::StorageBuffer;
    if (!num(t[1], u.slot, "slot")) return false;
    // These limits keep a slot inside the binding range of its kind in shader_assets.h, where the
    // bases lie at least 32 apart.
    const int limit = u.kind == ShaderUse::Buffer ? 16 : 32;
    if (u.slot < 0 || u.slot >= limit)
      return fail(line_, "slot " + t[1] + " is not 0.." + std::to_string(limit - 1));
    u.name = t[2];
  }
  desc_.modules.back().uses.push_back(std::move(u));
  return true;
}

bool Parser::stageOf(const std::vector<std::string>& t) {
  if (context_ != Context::Technique) return fail(line_, t[0] + " follows a technique or compute shader");
  if (t.size() != 2) return fail(line_, t[0] + " MODULE");
  ShaderTechniqueDesc& tech = desc_.techniques.back();
  // Both sides must agree: kernel with a compute shader, vertex or pixel with a technique. A
  // mismatch either way is refused.
  if ((t[0] == "kernel") != tech.compute)
    return fail(line_, tech.compute ? "a compute shader takes a kernel" : "a technique takes vertex and pixel");
  // A compute shader has a single module, and it is kept in the vertex field. The SHDR and stage
  // writers read it from there.
  int& slot = t[0] == "pixel" ? tech.pixel : tech.vertex;
  if (slot >= 0) return fail(line_, "technique " + tech.name + " already has a " + t[0] + " module");
  // Looked up at once, so the module must already be declared. The index stays right because
  // modules are only appended.
  int index = moduleIndex(t[1]);
  if (index < 0) return fail(line_, "unknown module '" + t[1] + "'");
  const uint8_t want = t[0] == "vertex" ? METAL_STAGE_VERTEX : t[0] == "pixel" ? METAL_STAGE_PIXEL : METAL_STAGE_COMPUTE;
  if (desc_.modules[size_t(index)].stage != want) return fail(line_, "module " + t[1] + " is not a " + t[0] + " module");
  slot = index;
  return true;
}

bool Parser::unsupported(const std::vector<std::string>& t) {
  if (context_ != Context::Technique || !desc_.techniques.back().compute)
    return fail(line_, "unsupported follows a compute shader");
  if (t.size() < 2) return fail(line_, "unsupported REASON...");
  // The words are joined with single blanks, so wider gaps in the line are lost unless the reason
  // is quoted.
  std::string reason = t[1];
  for (size_t i = 2; i < t.size(); i++) reason += " " + t[i];
  desc_.techniques.back().unsupported = reason;
  return true;
}

bool Parser::pairs(const std::vector<std::string>& t) {
  if (context_ != Context::Technique) return fail(line_, "pairs follow a technique or compute shader");
  // The keyword counts as a word, so whole pairs make an odd total: "pairs 1 2" has 3 words.
  // Further pairs lines add to the same list.
  if (t.size() < 3 || t.size() % 2 == 0) return fail(line_, "pairs A B [A B...]");
  ShaderTechniqueDesc& tech = desc_.techniques.back();
  for (size_t i = 1; i + 1 < t.size(); i += 2) {
    uint32_t a = 0;
    int32_t b = 0;
    if (!num(t[i], a, "pair value") || !num(t[i + 1], b, "pair value")) return false;
    tech.pairs.emplace_back(a, b);
  }
  return true;
}

// "b" is 0 or 1, "A..B" a range, "A|B|..." a choice, anything else digits as written.
bool DigitChoices(const std::string& choices, std::vector<std::string>& out) {
  out.clear();
  if (choices == "b") {
    out = {"0", "1"};
    return true;
  }
  auto digits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  // Range ends are read as numbers and printed afresh, so leading zeros vanish: "08..10" gives 8,
  // 9, 10. To keep a zero, the choice form "08|09" copies the digits as they stand.
  size_t dots = choices.find("..");
  if (dots != std::string::npos) {
    int lo = 0, hi = 0;
    if (!Number(choices.substr(0, dots), lo) || !Number(choices.substr(dots + 2), hi) || lo < 0 || hi < lo) return false;
    for (int v = lo; v <= hi; v++) out.push_back(std::to_string(v));
    return true;
  }
  std::istringstream in(choices);
  std::string part;
  while (std::getline(in, part, '|')) {
    if (!digits(part)) return false;
    out.push_back(part);
  }
  // An empty text yields no part at all and is refused, since a family without choices would have
  // no names.
  return !out.empty();
}

bool Parser::family(const std::vector<std::string>& t) {
  if (t.size() < 2) return fail(line_, "techniques BASE [DIGITS...]");
  // Builds the product of all the choices, one word at a time: each name so far is extended by
  // each choice, and the last word varies fastest. "techniques T b 0..2" gives T00, T01, T02, T10,
  // T11, T12; a base without digits gives itself.
  std::vector<std::string> names{t[1]}, next, choices;
  for (size_t i = 2; i < t.size(); i++) {
    if (!DigitChoices(t[i], choices)) return fail(line_, "bad digits '" + t[i] + "' (b, A..B, A|B or digits)");
    next.clear();
    for (const std::string& name : names)
      for (const std::string& c : choices) next.push_back(name + c);
    names.swap(next);
  }
  for (std::string& name : names) {
    ShaderTechniqueDesc tech;
    tech.name = std::move(name);
    tech.line = line_;
    // Lets the technique through the test for modules in finish; it is written with its stages
    // absent.
    tech.stageless = true;
    desc_.techniques.push_back(std::move(tech));
  }
  // A family takes no vertex, pixel or pairs lines; with the context closed they are refused and
  // not applied to its last name.
  context_ = Context::None;
  return true;
}

int Parser::moduleIndex(const std::string& name) const {
  for (size_t i = 0; i < desc_.modules.size(); i++)
    if (desc_.modules[i].name == name) return int(i);
  return -1;
}

// --- Checks after the last line ---

bool Parser::checkParam(const ShaderBufferDesc& buffer, ShaderParamDesc& p) {
  const bool array = p.elements >= 2;
  // Without map lines one record copies the whole element: from CPU offset 0 to the param's own
  // offset, one CPU stride long for an array and the full CPU size otherwise.
  if (p.records.empty()) p.records.push_back({0, p.offset, array ? p.cpu_stride : p.cpu_size});
  if (p.records[0].gpu_offset != p.offset)
    return fail(p.line, "param " + p.name + ": the first map record must start at its offset");
  // Bounds the start of the last element in 64 bits before the records are expanded.
  // ShaderFullTranslation multiplies index and stride in 32 bits, and 65534 * 65535 would not fit.
  const int64_t last = array ? int64_t(p.elements - 1) : 0;
  if (last * p.gpu_stride > buffer.size || last * p.cpu_stride > p.cpu_size)
    return fail(p.line, "param " + p.name + ": its elements leave the buffer or the cpu size");
  const std::vector<ShaderTranslation> full = ShaderFullTranslation(p);
  int64_t gpu_end = p.offset;
  // Each record of each element must stay inside the CPU data and inside the buffer, while gpu_end
  // follows the furthest byte written.
  for (const ShaderTranslation& r : full) {
    if (r.size <= 0 || r.cpu_offset < 0 || int64_t(r.cpu_offset) + r.size > p.cpu_size)
      return fail(p.line, "param " + p.name + ": a record leaves its cpu size");
    if (r.gpu_offset < p.offset || int64_t(r.gpu_offset) + r.size > buffer.size)
      return fail(p.line, "param " + p.name + ": a record leaves buffer " + buffer.name);
    gpu_end = std::max(gpu_end, int64_t(r.gpu_offset) + r.size);
  }
  // A negative size means it was not given and is taken from the records. An array at offset 64
  // with 4 elements, GPU stride 16 and 12-byte records ends at 64 + 48 + 12 = 124, so its size is
  // 60, without padding after the last element.
  if (p.gpu_size < 0) p.gpu_size = int32_t(gpu_end - p.offset);
  // A given size may exceed what the records cover, to include padding, but may not be smaller or
  // run past the buffer.
  if (p.gpu_size < gpu_end - p.offset || int64_t(p.offset) + p.gpu_size > buffer.size)
    return fail(p.line, "param " + p.name + ": gpu size does not fit its records and buffer " + buffer.name);
  if (p.has_defaults && int32_t(p.defaults.size()) != p.gpu_size)
    return fail(p.line, "param " + p.name + ": defaults are " + std::to_string(p.defaults.size()) +
                            " bytes, not its gpu size " + std::to_string(p.gpu_size));
  return true;
}

// Reports the first element whose name came before. A missing map entry starts at 0, so the
// counter is nonzero from the second meeting on.
template <typename List, typename Name>
bool Unique(const List& list, Name name, std::string& repeated) {
  std::map<std::string, int> seen;
  for (const auto& e : list)
    if (seen[name(e)]++) {
      repeated = name(e);
      return false;
    }
  return true;
}

// Completes and cross-checks the description once all of it is known: fills in sizes and the
// library name, refuses repeated names and resolves each use to an index. The builders in
// shader_assets.cpp index with these values without testing them again.
bool Parser::finish() {
  if (desc_.name.empty()) return fail(line_, "no shader statement names the file");
  if (desc_.library.empty()) desc_.library = desc_.name;
  // Declared outside the buffer loop on purpose: param names must be unique across all the
  // buffers, not just within one.
  std::map<std::string, int> params;
  for (ShaderBufferDesc& b : desc_.buffers) {
    for (ShaderParamDesc& p : b.params) {
      if (!checkParam(b, p)) return false;
      if (params[p.name]++) return fail(p.line, "param " + p.name + " is declared twice");
    }
  }
  std::string repeated;
  if (!Unique(desc_.buffers, [](auto& b) { return b.name; }, repeated))
    return fail(line_, "buffer " + repeated + " is declared twice");
  if (!Unique(desc_.images, [](auto& s) { return s; }, repeated)) return fail(line_, "image " + repeated + " is declared twice");
  if (!Unique(desc_.rwimages, [](auto& s) { return s; }, repeated))
    return fail(line_, "rwimage " + repeated + " is declared twice");
  if (!Unique(desc_.modules, [](auto& m) { return m.name; }, repeated))
    return fail(line_, "module " + repeated + " is declared twice");
  // Counted apart because they end up in separate lists of the SHDR file, so a technique and a
  // compute shader may share a name.
  std::map<std::string, int> techniques, computes;
  for (const ShaderTechniqueDesc& t : desc_.techniques) {
    if ((t.compute ? computes : techniques)[t.name]++) return fail(t.line, "technique " + t.name + " is declared twice");
    if (t.vertex < 0 && t.pixel < 0 && !t.stageless) return fail(t.line, t.name + " has no module");
    if (desc_.version == 0 && !t.pairs.empty()) return fail(t.line, "binding pairs need version 1");
  }
  auto find = [](const auto& list, const std::string& name, auto key) {
    for (size_t i = 0; i < list.size(); i++)
      if (key(list[i]) == name) return int(i);
    return -1;
  };
  for (ShaderModuleDesc& m : desc_.modules) {
    // Keyed by kind and slot, and new for each module: texture 0 and sampler 0 can stand together,
    // two textures at 0 cannot.
    std::map<std::pair<int, int>, int> slots;
    int materials = 0;
    for (ShaderUseDesc& u : m.uses) {
      // The meaning of index depends on the kind: a position in the description's own list for
      // buffers and images, the result of MetalSamplerIndex for samplers. The last two kinds have
      // no table to search and take 0, which passes the test below.
      switch (u.kind) {
        case ShaderUse::Buffer: u.index = find(desc_.buffers, u.name, [](auto& b) { return b.name; }); break;
        case ShaderUse::Texture: u.index = find(desc_.images, u.name, [](auto& s) { return s; }); break;
        case ShaderUse::Storage: u.index = find(desc_.rwimages, u.name, [](auto& s) { return s; }); break;
        case ShaderUse::Sampler: u.index = MetalSamplerIndex(u.name.c_str()); break;
        case ShaderUse::Material: u.index = 0; break;
        case ShaderUse::StorageBuffer: u.index = 0; break;
      }
      if (u.index < 0) return fail(u.line, "unknown name '" + u.name + "'");
      if (u.kind == ShaderUse::Storage && m.stage != METAL_STAGE_COMPUTE)
        return fail(u.line, "storage images are bound by compute modules only");
      if (u.kind == ShaderUse::StorageBuffer && m.stage != METAL_STAGE_COMPUTE)
        return fail(u.line, "storage buffers are bound by compute modules only");
      // The count rises within the condition: the first table of a graphics module sees 0 and
      // passes, a second sees 1 and is refused.
      if (u.kind == ShaderUse::Material && (m.stage == METAL_STAGE_COMPUTE || materials++))
        return fail(u.line, "one material table per graphics module");
      if (u.kind != ShaderUse::Material && slots[{int(u.kind), u.slot}]++)
        return fail(u.line, "slot " + std::to_string(u.slot) + " is bound twice");
    }
  }
  return true;
}

}  // namespace

std::string ShaderDescription::modulePath(const ShaderModuleDesc& module) const {
  // An absolute path is used as written; others start at the description's folder, not the working
  // directory: "a/d.txt" with "x.vert" gives "a/x.vert".
  if (!module.file.empty() && module.file[0] == '/') return module.file;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? module.file : path.substr(0, slash + 1) + module.file;
}

// Expands the records of an array to all its elements by moving them one stride further each time.
// With CPU stride 12 and GPU stride 16, the record 0, 64, 12 becomes 24, 96, 12 for element 2.
std::vector<ShaderTranslation> ShaderFullTranslation(const ShaderParamDesc& param) {
  if (param.elements < 2) return param.records;
  std::vector<ShaderTranslation> full;
  for (int32_t j = 0; j < param.elements; j++)
    for (ShaderTranslation r : param.records) {
      r.cpu_offset += j * param.cpu_stride;
      r.gpu_offset += j * param.gpu_stride;
      full.push_back(r);
    }
  return full;
}

bool ParseShaderDescription(const std::string& path, const std::string& text, ShaderDescription& desc,
                            std::string& error) {
  // Clears what an earlier parse left, since the parser only appends. After a failure desc holds
  // the part read so far and should not be used.
  desc = ShaderDescription();
  desc.path = path;
  Parser parser(path, desc);
  if (parser.run(text)) return true;
  error = parser.error();
  return false;
}

bool ReadShaderDescription(const std::string& path, ShaderDescription& desc, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseShaderDescription(path, text.str(), desc, error);
}

}  // namespace OV
