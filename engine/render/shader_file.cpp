// Reading shader files ("SHDR"): the header, then in order the constant
// buffers with their parameters (merged into the global maps), the image and
// storage-image names, the three link-list sections, the five stage-code
// lists, the techniques and the compute shaders.
//
// Every count read from the file is checked against the bytes left before
// anything is sized by it, so a short or damaged file fails the load instead
// of allocating or reading past its end.
//
// Map: header | buffers and parameters | names | links | code |
//      techniques and compute shaders | load, del, failure line | the cache
#include <cstdlib>
#include <cstring>

#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/file/display_lock.h"
#include "engine/file/file.h"
#include "engine/file/log.h"
#include "engine/file/pak_set.h"
#include "engine/render/metal_program.h"
#include "engine/render/shader.h"

namespace OV {

Str ShaderFolder = "Shader/Vulkan/";

namespace {

constexpr uint8_t ShaderApi = 2;
// No constant buffer comes near this; a larger size is damage, not data.
constexpr uint32_t MaxShaderBufferSize = 16 << 20;
constexpr uint32_t NoCode = 0xFFFFFFFFu;

using Translation = ShaderParam::Translation;

// The text of a failed source check, as the fatal exit formats it: the
// engine-relative source of the check and its line. The technique and compute
// records are read by the Metal backend's source at fixed lines; the link
// lists by the shader source, whose lines are this file's.
constexpr const char* ShaderSource = "Engine/Source/Graphics/Shader";
constexpr const char* MetalSource = "Engine/Source/Graphics/Metal";

Str SourceCheck(const Str& text, const char* source, int line) {
  Str message = text;
  message += "\nFile: \"";
  message += source;
  message += "\"\nLine: ";
  message += int32_t(line);
  return message;
}

// The Metal source's lines of the record checks.
struct RecordCheckLines {
  int buffer_links, image_links, rw_image_links, buffers;
};
constexpr RecordCheckLines TechniqueLines{1499, 1500, 0, 1504};
constexpr RecordCheckLines ComputeLines{1518, 1519, 1520, 1523};

class ShaderReader {
 public:
  ShaderReader(File& f, ShaderFile& file, const Str& name, Str& fatal) : f_(f), file_(file), name_(name), fatal_(fatal) {}

  bool read() {
    if (!header()) return false;
    if (!buffers()) return false;
    if (!names()) return false;
    if (!links()) return false;
    if (!code()) return false;
    if (!techniques()) return false;
    if (!computes()) return false;
    return f_.ok;
  }

 private:
  // --- Helpers ---
  bool failed() {
    f_.ok = 0;
    return false;
  }
  bool fatal(const Str& message) {
    if (!fatal_.is()) fatal_ = message;
    return failed();
  }
  bool mismatch(const Str8& what) {
    return fatal(Str("Shader Param \"") + what + "\"\nfrom Shader File \"" + name_ +
                 "\"\nAlready exists in Shader Constants Map but with different parameters.\n"
                 "This means that some of your shaders were compiled with different headers.\n"
                 "Please recompile your shaders.");
  }
  // count elements of at least min_bytes each can still be in the file.
  bool fits(uint64_t count, int min_bytes) {
    if (!f_.ok || count * uint64_t(min_bytes) > uint64_t(f_.left())) return failed();
    return true;
  }
  uint32_t count(int min_bytes) {
    uint32_t n = f_.getVarUInt();
    return fits(n, min_bytes) ? n : 0;
  }
  Str8 name() {
    Str8 s;
    f_.getStr(s);
    return s;
  }
  template <typename T> T get() { return f_.getT<T>(); }

  // --- Header ---
  bool header() {
    char magic[4] = {};
    f_.get(magic, 4);
    if (!f_.ok || memcmp(magic, "SHDR", 4)) return failed();
    if (get<uint8_t>() != ShaderApi || !f_.ok) return failed();
    uint8_t version = uint8_t(f_.getVarUInt());
    if (!f_.ok || version > 1) return failed();
    file_.version = version;
    return true;
  }

  // --- Buffers and parameters ---
  bool buffers() {
    RecursiveLockGuard hold_buffers(ShaderBuffers.lock());
    RecursiveLockGuard hold_params(ShaderParams.lock());
    uint32_t n = count(4);
    if (!f_.ok) return false;
    buffers_.setNumDiscard(int(n));
    for (uint32_t i = 0; i < n; i++)
      if (!buffer(buffers_[int(i)])) return false;
    return f_.ok;
  }

  bool buffer(ShaderBuffer*& out) {
    // The whole declaration is read before the map changes, so a short file
    // leaves no half-declared buffer behind.
    Str8 buffer_name = name();
    uint32_t size = f_.getVarUInt();
    int8_t slot = get<int8_t>();
    if (!f_.ok || size > MaxShaderBufferSize) return failed();
    ShaderBuffer* b = ShaderBuffers.require(buffer_name);
    out = b;
    if (!b->size) {
      b->create(int32_t(size));
      b->slot = slot;
      if (slot >= 0 && DisplayLock) {
        DisplayLock->lock();  // waits for a frame that may be drawing with the maps
        DisplayLock->unlock();
      }
    } else {
      if (uint32_t(b->size) != size) return mismatch(buffer_name);
      if (slot != b->slot) {
        Str message("ShaderBuffer was expected to be bound at slot ");
        message += int32_t(slot);
        return fatal(message);
      }
    }
    uint32_t params = count(14);
    for (uint32_t i = 0; i < params && f_.ok; i++)
      if (!param(*b)) return false;
    return f_.ok;
  }

  bool param(ShaderBuffer& b) {
    Str8 param_name = name();
    int32_t numbers[3];
    f_.get(numbers, 12);
    const int32_t cpu_size = numbers[0], gpu_size = numbers[1], elements = numbers[2];
    Mems<Translation> full;
    if (!f_.ok || !translation(elements, b, full)) return failed();
    // Records become relative to the parameter, which starts at the first one.
    const int32_t base = full[0].gpu_offset;
    if (!inside(full, base, gpu_size, b)) return failed();
    for (Translation& t : full) t.gpu_offset -= base;
    uint8_t has_defaults = get<uint8_t>();
    if (!f_.ok) return false;

    ShaderParam* p = ShaderParams.require(param_name);
    if (p->cpu_size) return sameParam(*p, b, param_name, numbers, full, has_defaults == 1);
    p->data = b.cpu + base;
    p->changed = &b.changed;
    p->gpu_size = gpu_size;
    p->elements = elements;
    p->full_translation.setNumDiscard(full.elms());
    memcpy(p->full_translation.data(), full.data(), sizeof(Translation) * size_t(full.elms()));
    OptimizeTranslation(p->full_translation, p->optimized_translation);
    if (has_defaults == 1 && gpu_size > 0) f_.get(p->data, gpu_size);
    if (!f_.ok) return false;
    p->cpu_size = cpu_size;  // last: a parameter half read stays undeclared
    return true;
  }

  // A redeclaration must match the entry exactly; the entry is left as it is.
  bool sameParam(const ShaderParam& p, const ShaderBuffer& b, const Str8& param_name, const int32_t* numbers,
                 const Mems<Translation>& full, bool has_defaults) {
    if (has_defaults) {
      if (!fits(uint64_t(numbers[1] > 0 ? numbers[1] : 0), 1)) return false;
      f_.pos(f_.pos() + (numbers[1] > 0 ? numbers[1] : 0));
    }
    bool same = p.changed == &b.changed && p.cpu_size == numbers[0] && p.gpu_size == numbers[1] &&
                p.elements == numbers[2] && p.full_translation.elms() == full.elms();
    for (int i = 0; same && i < full.elms(); i++) {
      const Translation &a = p.full_translation[i], &c = full[i];
      same = a.cpu_offset == c.cpu_offset && a.gpu_offset == c.gpu_offset && a.size == c.size;
    }
    return same ? bool(f_.ok) : mismatch(param_name);
  }

  // The full list: plain values list their records, arrays give element 0's
  // records and the strides of the others.
  bool translation(int32_t elements, const ShaderBuffer& b, Mems<Translation>& full) {
    if (elements < 0) return failed();
    if (elements <= 1) {
      uint32_t n = count(12);
      if (!n) return failed();  // the first record fixes where the parameter starts
      full.setNumDiscard(int(n));
      f_.get(full.data(), int(n) * 12);
      return f_.ok;
    }
    uint16_t gpu_stride = get<uint16_t>(), cpu_stride = get<uint16_t>(), per = get<uint16_t>();
    if (!per || !fits(per, 12)) return failed();
    // Records of a real array cover distinct bytes of the buffer.
    uint64_t total = uint64_t(elements) * per;
    if (total > uint64_t(b.size)) return failed();
    full.setNumDiscard(int(total));
    f_.get(full.data(), int(per) * 12);
    if (!f_.ok) return false;
    for (int j = 1; j < elements; j++)
      for (int r = 0; r < per; r++) {
        const Translation& t = full[r];
        int64_t cpu = int64_t(t.cpu_offset) + int64_t(j) * cpu_stride;
        int64_t gpu = int64_t(t.gpu_offset) + int64_t(j) * gpu_stride;
        if (cpu > INT32_MAX || gpu > INT32_MAX) return failed();
        full[j * per + r] = Translation{int32_t(cpu), int32_t(gpu), t.size};
      }
    return true;
  }

  // The parameter and every record lie inside the buffer, so no setter or
  // default can write past its CPU copy.
  static bool inside(const Mems<Translation>& full, int32_t base, int32_t gpu_size, const ShaderBuffer& b) {
    if (base < 0 || gpu_size < 0 || int64_t(base) + gpu_size > b.size) return false;
    for (const Translation& t : full)
      if (t.gpu_offset < base || t.size < 0 || t.cpu_offset < 0 || int64_t(t.gpu_offset) + t.size > b.size)
        return false;
    return true;
  }

  // --- Names ---
  bool names() {
    uint32_t n = count(1);
    images_.setNumDiscard(int(n));
    for (uint32_t i = 0; i < n && f_.ok; i++) {
      Str8 image_name = name();
      if (f_.ok) images_[int(i)] = ShaderImages.require(image_name);
    }
    if (!f_.ok) return false;
    n = count(1);
    rw_images_.setNumDiscard(int(n));
    for (uint32_t i = 0; i < n && f_.ok; i++) {
      Str8 image_name = name();
      if (f_.ok) rw_images_[int(i)] = ShaderRWImages.require(image_name);
    }
    return f_.ok;
  }

  // --- Links ---
  template <typename LINK, typename TARGET>
  bool linkLists(Mems<Mems<LINK>>& lists, const Mems<TARGET*>& targets, int slots, const char* slot_text,
                 const char* index_text) {
    uint32_t n = count(1);
    lists.setNumDiscard(int(n));
    for (uint32_t i = 0; i < n && f_.ok; i++) {
      Mems<LINK>& list = lists[int(i)];
      uint32_t links = count(3);
      list.setNumDiscard(int(links));
      for (uint32_t k = 0; k < links && f_.ok; k++) {
        uint8_t slot = get<uint8_t>();
        uint16_t index = get<uint16_t>();
        if (!f_.ok) return false;
        if (slot >= slots) {
          Str text(slot_text);
          text += int32_t(slot);
          text += ", is too big";
          return fatal(SourceCheck(text, ShaderSource, __LINE__));
        }
        if (index >= targets.elms()) return fatal(SourceCheck(index_text, ShaderSource, __LINE__));
        list[int(k)] = LINK{slot, targets[index]};
      }
    }
    return f_.ok;
  }

  bool links() {
    return linkLists(file_.buffer_links, buffers_, 16, "Buffer index: ", "Invalid ShaderBuffer index") &&
           linkLists(file_.image_links, images_, 32, "Image index: ", "Invalid ShaderImage index") &&
           linkLists(file_.rw_image_links, rw_images_, 32, "RW Image index: ", "Invalid ShaderRWImage index");
  }

  // --- Code ---
  bool code() {
    for (Mems<ShaderData>& list : file_.code) {
      uint32_t n = count(1);
      list.setNumDiscard(int(n));
      for (uint32_t i = 0; i < n && f_.ok; i++) {
        uint32_t bytes = count(1);
        list[int(i)].code.setNumDiscard(int(bytes));
        if (bytes) f_.get(list[int(i)].code.data(), int(bytes));
      }
      if (!f_.ok) return false;
    }
    return true;
  }

  // --- Techniques and compute shaders ---
  template <typename LINK>
  bool linkView(const Mems<Mems<LINK>>& lists, LinkList<LINK>& view, const char* range_text, int line) {
    uint16_t index = get<uint16_t>();
    if (!f_.ok) return false;
    if (index >= lists.elms()) return fatal(SourceCheck(range_text, MetalSource, line));
    view.data = lists[index].data();
    view.elms = lists[index].elms();
    return true;
  }

  bool usedBuffers(Mems<ShaderBuffer*>& out, int line) {
    uint32_t n = count(2);
    out.setNumDiscard(int(n));
    for (uint32_t i = 0; i < n && f_.ok; i++) {
      uint16_t index = get<uint16_t>();
      if (!f_.ok) return false;
      if (index >= buffers_.elms()) return fatal(SourceCheck("Shader buffer index out of range", MetalSource, line));
      out[int(i)] = buffers_[index];
    }
    return f_.ok;
  }

  bool bindingPairs(Mems<int32_t>& out) {
    if (file_.version < 1) return true;
    uint32_t n = count(2);
    out.setNumDiscard(int(n) * 2);
    for (uint32_t i = 0; i < n && f_.ok; i++) {
      out[int(2 * i)] = int32_t(f_.getVarUInt());
      out[int(2 * i + 1)] = f_.getVarInt();
    }
    return f_.ok;
  }

  bool techniques() {
    uint32_t n = count(1 + 32 + 1);
    file_.techniques.setNumDiscard(int(n));
    for (uint32_t i = 0; i < n && f_.ok; i++) {
      Shader& t = file_.techniques[int(i)];
      t.name = name();
      for (int s = 0; s < ST_GRAPHICS; s++) {
        uint32_t code = get<uint32_t>();
        t.code[s] = code == NoCode ? -1 : int32_t(code);
        if (!linkView(file_.buffer_links, t.buffer_links[s], "Buffer Bind Index out of range",
                      TechniqueLines.buffer_links) ||
            !linkView(file_.image_links, t.image_links[s], "Image Bind Index out of range", TechniqueLines.image_links))
          return false;
      }
      if (!usedBuffers(t.buffers, TechniqueLines.buffers) || !bindingPairs(t.binding_pairs)) return false;
    }
    return f_.ok;
  }

  bool computes() {
    uint32_t n = count(1 + 10 + 1);
    file_.computes.setNumDiscard(int(n));
    for (uint32_t i = 0; i < n && f_.ok; i++) {
      ComputeShader& c = file_.computes[int(i)];
      c.name = name();
      uint32_t code = get<uint32_t>();
      c.code = code == NoCode ? -1 : int32_t(code);
      if (!linkView(file_.buffer_links, c.buffer_links, "Buffer Bind Index out of range", ComputeLines.buffer_links) ||
          !linkView(file_.image_links, c.image_links, "Image Bind Index out of range", ComputeLines.image_links) ||
          !linkView(file_.rw_image_links, c.rw_image_links, "RW Image Bind Index out of range",
                    ComputeLines.rw_image_links))
        return false;
      Mems<int32_t> pairs;
      if (!usedBuffers(c.buffers, ComputeLines.buffers) || !bindingPairs(pairs)) return false;
      c.state = MetalNewComputeState(c.name, pairs);
    }
    return f_.ok;
  }

  File& f_;
  ShaderFile& file_;
  const Str& name_;
  Str& fatal_;
  Mems<ShaderBuffer*> buffers_;  // file order: what the uint16 buffer indexes name
  Mems<ShaderImage*> images_;
  Mems<ShaderRWImage*> rw_images_;
};

// "ShaderFile.load("path") failed: opened=..." with what a fresh look finds.
Str FailureLine(const Str& path) {
  Str line = Str("ShaderFile.load(\"") + path + "\") failed: opened=";
  File f;
  bool opened = f.openRead(path);
  line += opened ? "1" : "0";
  if (opened) {
    line += " size=";
    line += int64_t(f.size());
    line += " ok=";
    line += f.ok ? "1" : "0";
  }
  const PaksFile* entry = Paks.find(path.text());
  line += " in_paks=";
  line += entry ? "1" : "0";
  if (!entry) return line;
  const Str* pak_name = &EmptyStr;
  for (int i = 0; i < Paks.sources(); i++)
    if (&Paks.source(i)->pak == entry->pak) pak_name = &Paks.source(i)->name;
  line += Str(" pak=\"") + *pak_name + "\" data_size=";
  line += int64_t(entry->file ? entry->file->stored_size : 0);
  File archive;
  line += " reopen=";
  line += archive.openReadOS(*pak_name) ? "1" : "0";
  return line;
}

}  // namespace

// --- Techniques ---

Shader::~Shader() { MetalDeleteProgram(program); }
ComputeShader::~ComputeShader() { MetalDeleteComputeState(state); }

// --- ShaderFile ---

bool ShaderFile::read(File& f, const Str& name, Str& fatal) {
  del();
  ShaderReader reader(f, *this, name, fatal);
  if (reader.read()) return true;
  del();
  return false;
}

bool ShaderFile::load(const Str& name) {
  del();
  Str path = ShaderFolder + name;
  File f;
  Str fatal;
  bool loaded = f.openRead(path) && read(f, name, fatal);
  if (fatal.is()) Exit(fatal);
  if (loaded) return true;
  if (EnvGet("OV_LOG_INIT")) LogLine(FailureLine(path));
  return false;
}

void ShaderFile::del() {
  // Techniques and compute shaders first: they point into the lists below.
  for (int i = techniques.elms() - 1; i >= 0; i--) {
    MetalDeleteProgram(techniques[i].program);
    techniques[i].program = nullptr;
  }
  techniques.del();
  for (int i = computes.elms() - 1; i >= 0; i--) {
    MetalDeleteComputeState(computes[i].state);
    computes[i].state = nullptr;
  }
  computes.del();
  for (Mems<ShaderData>& list : code) list.del();
  buffer_links.del();
  image_links.del();
  rw_image_links.del();
  version = 0;
}

// --- The cache ---

template <>
bool ClassFunc<ShaderFile>::LoadName(void* data, const Str& name) {
  return static_cast<ShaderFile*>(data)->load(name);
}

Cache<ShaderFile>& ShaderFileCache() {
  static Cache<ShaderFile> cache("Shader", 64);
  return cache;
}

}  // namespace OV
