/*
 * Holds the values that shaders read: setters copy them into the CPU side of a constant buffer and
 * raise that buffer's changed flag. A parameter owns no storage, as its data and changed pointers
 * lead into a ShaderBuffer, so buffers have to outlive the parameters that use them. Buffers,
 * images and parameters live in global maps keyed by name, and array elements become parameters of
 * their own when first looked up. Image entries hold plain pointers, which a hook clears when an
 * image is destroyed.
 */
#include "engine/render/shader_param.h"

#include <algorithm>
#include <cstring>

#include "engine/base/alloc.h"
#include "engine/base/exit.h"
#include "engine/base/number_text.h"
#include "engine/base/text.h"
#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_device.h"
#include "engine/image/image.h"
#include "engine/math/srgb.h"
#include "engine/render/display_state.h"

namespace OV {

// --- Translations ---

void OptimizeTranslation(const Mems<ShaderParam::Translation>& full, Mems<ShaderParam::Translation>& out) {
  out.setNumDiscard(full.elms());
  if (full.elms()) memcpy(out.data(), full.data(), sizeof(ShaderParam::Translation) * size_t(full.elms()));
  int n = out.elms();
  // Walks backwards, joining a record with its successor when both offsets continue without a gap.
  // As (cpu, gpu, size), the records (0,0,4), (4,4,4), (8,16,4) become (0,0,8), (8,16,4): the last
  // one stays apart because its GPU offset jumps.
  for (int i = n - 2; i >= 0; i--) {
    ShaderParam::Translation& a = out[i];
    const ShaderParam::Translation& b = out[i + 1];
    if (a.cpu_offset + a.size != b.cpu_offset || a.gpu_offset + a.size != b.gpu_offset) continue;
    a.size += b.size;
    memmove(&out[i + 1], &out[i + 2], sizeof(ShaderParam::Translation) * size_t(n - i - 2));
    n--;
  }
  out.setNum(n);
}

// --- Setters ---

void ShaderParam::write(const void* value, int size) {
  // Clamped to the parameter, so a Vec4 set on a 12-byte parameter drops its w instead of running
  // into the next one.
  int n = std::min(size, gpu_size);
  if (n > 0) memcpy(data, value, size_t(n));
  *changed = true;
}

void ShaderParam::set(float v) { write(&v, 4); }
void ShaderParam::set(double v) { set(float(v)); }
void ShaderParam::set(const Vec2& v) { write(&v, 8); }
void ShaderParam::set(const Vec& v) { write(&v, 12); }
void ShaderParam::set(const Vec4& v) { write(&v, 16); }
void ShaderParam::set(const Rect& r) { write(&r, 16); }
void ShaderParam::set(const Color& c) { set(ShaderColor(c)); }
void ShaderParam::set(const Vec& v, float w) { set(Vec4(v.x, v.y, v.z, w)); }

void ShaderParam::set(const Vec4* v, int n) {
  if (n < 0) n = 0;
  // The product is taken in 64 bits, since 200 million vectors would already overflow an int, and
  // is cut to gpu_size before it is narrowed.
  write(v, int(std::min<int64_t>(gpu_size, int64_t(n) * 16)));
}

void ShaderParam::set(const Matrix3& m) {
  // Three rows at a 16-byte stride, the last without padding: 32 + 12 = 44 bytes. A smaller
  // parameter is left alone, and its buffer is not marked changed.
  if (gpu_size < 44) return;
  const float rows[3][3] = {{m.x.x, m.y.x, m.z.x}, {m.x.y, m.y.y, m.z.y}, {m.x.z, m.y.z, m.z.z}};
  for (int i = 0; i < 3; i++) memcpy(data + 16 * i, rows[i], 12);
  *changed = true;
}

void ShaderParam::set(const MatrixDPos& m) {
  if (gpu_size < 48) return;
  MatrixRows rows = Rows(m);
  memcpy(data, &rows, 48);
  *changed = true;
}

void ShaderParam::set(const MatrixDPos& a, const MatrixDPos& b) {
  if (gpu_size < 48) return;
  MatrixRows rows = MulToRows(a, b);
  memcpy(data, &rows, 48);
  *changed = true;
}

void ShaderParam::set(const VecD& pos, const MatrixDPos& m) {
  // Goes through the Vec4 setter, so w is stored as 0 and a 12-byte parameter receives just the
  // three coordinates.
  Vec d = DivNormalized(pos, m);
  set(Vec4(d.x, d.y, d.z, 0));
}

void ShaderParam::set(const Matrix4& m) {
  if (gpu_size < 64) return;
  // Transposed on the way in: row i gathers component i of the four vectors, so m.w.x lands at
  // byte 12, not 48.
  const float rows[4][4] = {{m.x.x, m.y.x, m.z.x, m.w.x},
                            {m.x.y, m.y.y, m.z.y, m.w.y},
                            {m.x.z, m.y.z, m.z.z, m.w.z},
                            {m.x.w, m.y.w, m.z.w, m.w.w}};
  memcpy(data, rows, 64);
  *changed = true;
}

void ShaderParam::set(const void* value, int size) {
  const uint8_t* src = static_cast<const uint8_t*>(value);
  for (const Translation& t : optimized_translation) {
    // Limited by the record, by what the caller's value still holds and by the room in the
    // parameter. With size 8, a 12-byte record at CPU offset 4 copies at most 4 bytes, and a
    // record starting at 8 or later is skipped.
    int n = std::min(t.size, std::min(size - t.cpu_offset, gpu_size - t.gpu_offset));
    if (n <= 0 || t.cpu_offset < 0 || t.gpu_offset < 0) continue;
    memcpy(data + t.gpu_offset, src + t.cpu_offset, size_t(n));
  }
  *changed = true;
}

// --- Conditional setters ---

bool ShaderParam::differs(const float* v, int n) const {
  // Compares just the floats that write would store. As this is a float comparison, -0 equals 0
  // and causes no write, while a NaN differs every time.
  int covered = std::min(n, gpu_size / 4);
  for (int i = 0; i < covered; i++) {
    float held;
    memcpy(&held, data + 4 * i, 4);
    if (held != v[i]) return true;
  }
  return false;
}

void ShaderParam::setConditional(float v) {
  // Compares bytes, unlike differs, so -0 over a stored 0 does count as a change.
  int n = std::min(4, gpu_size);
  if (n <= 0 || memcmp(data, &v, size_t(n)) != 0) set(v);
}
void ShaderParam::setConditional(const Vec2& v) {
  if (differs(&v.x, 2)) set(v);
}
void ShaderParam::setConditional(const Vec& v) {
  if (differs(&v.x, 3)) set(v);
}
void ShaderParam::setConditional(const Vec4& v) {
  if (differs(&v.x, 4)) set(v);
}
void ShaderParam::setConditional(const Color& c) { setConditional(ShaderColor(c)); }

ShaderParamChange::ShaderParamChange(ShaderParam* p, const Color& c) : param(p), value(ShaderColor(c)) {}

// --- Array elements ---

void ShaderParam::initAsElement(const ShaderParam& array, int index) {
  OV_CHECK(index >= 0 && index < array.elements, "Element out of range");
  // The element shares the array's storage and changed flag, so setting either one alters the same
  // buffer.
  data = array.data;
  changed = array.changed;
  cpu_size = array.elements ? array.cpu_size / array.elements : 0;
  elements = 0;
  int count = array.full_translation.elms();
  if (count % array.elements) Exit("ShaderParam.Translation mod");
  // Records are stored element after element. With 6 records for 3 elements, per is 2 and element
  // 2 takes records 4 and 5.
  int per = count / array.elements;
  full_translation.setNumDiscard(per);
  for (int i = 0; i < per; i++) full_translation[i] = array.full_translation[index * per + i];
  if (per) {
    // Has to be a copy: the loop below zeroes the offsets of record 0 first, and a reference would
    // then subtract 0 from the rest.
    Translation first = full_translation[0];
    data += first.gpu_offset;
    for (Translation& t : full_translation) {
      t.gpu_offset -= first.gpu_offset;
      t.cpu_offset -= first.cpu_offset;
    }
  }
  OptimizeTranslation(full_translation, optimized_translation);
  gpu_size = 0;
  // Ends at the furthest record, so padding up to the next element is left out: a 12-byte vector
  // at a 16-byte stride gives 12.
  for (const Translation& t : optimized_translation) gpu_size = std::max(gpu_size, t.gpu_offset + t.size);
}

// --- Buffers ---

void ShaderBuffer::create(int32_t bytes) {
  del();
  // Without Metal, gpu stays null from del and the setters still work on the CPU copy.
  if (MetalAvailable()) gpu = MetalNewBuffer(uint64_t(bytes));
  cpu = static_cast<uint8_t*>(AllocZero(int64_t(bytes) + 16));
  size = bytes;
  uploadMin = bytes;
  changed = true;
}

void ShaderBuffer::del() {
  MetalRetireBuffer(gpu);
  gpu = nullptr;
  Free(cpu);
  cpu = nullptr;
  // Size 0 also means undeclared to the shader file reader, which then creates the buffer again.
  size = 0;
}

// --- Images ---

void ShaderImage::set(const Image* img) {
  for (int i = 0; i < DisplayStateContextCount; i++) image[i] = img;
}
void ShaderRWImage::set(const Image* img) {
  for (int i = 0; i < DisplayStateContextCount; i++) image[i] = img;
}

// --- Maps ---

int CompareCS(const Str8& a, const Str8& b) { return Compare(a.text(), b.text(), true); }
int ShaderNameCompare(const void* a, const void* b) {
  return CompareCS(*static_cast<const Str8*>(a), *static_cast<const Str8*>(b));
}

ShaderImageMap ShaderImages(nullptr, nullptr, &ShaderNameCompare);
ShaderRWImageMap ShaderRWImages(nullptr, nullptr, &ShaderNameCompare);
ShaderBufferMap ShaderBuffers(nullptr, nullptr, &ShaderNameCompare);
ShaderParamMap ShaderParams(nullptr, nullptr, &ShaderNameCompare);

namespace {

// Images destroyed after the maps (at exit) must not reach them.
struct ImageHookInstall {
  // Must stay below the maps: objects in one source file are destroyed in reverse order, so the
  // hook is cleared while the maps still exist.
  ImageHookInstall() { ImageDestroyedHook = &ShaderImagesForget; }
  ~ImageHookInstall() { ImageDestroyedHook = nullptr; }
} InstallImageHook;

template <typename MAP>
void ForgetIn(MAP& map, const Image* image) {
  RecursiveLockGuard hold(map.lock());
  for (int i = 0; i < map.elms(); i++)
    for (const Image*& slot : map[i].image)
      if (slot == image) slot = nullptr;
}

}  // namespace

void ShaderImagesForget(const Image* image) {
  // Null would match just the slots that are already empty.
  if (!image) return;
  ForgetIn(ShaderImages, image);
  ForgetIn(ShaderRWImages, image);
}

namespace {
constexpr int MapsDelListenersMax = 8;
void (*MapsDelListeners[MapsDelListenersMax])() = {};
}  // namespace

void ShaderMapsOnDel(void (*forget)()) {
  // Slots fill from the front, so the first empty one ends the search. Registering the same
  // function twice has no effect, and a ninth different one ends the program.
  for (auto& l : MapsDelListeners) {
    if (l == forget) return;
    if (!l) {
      l = forget;
      return;
    }
  }
  Exit("Too many listeners of the shader maps' deletion.");
}

void ShaderMapsDel() {
  for (auto* forget : MapsDelListeners)
    if (forget) forget();  // before the entries go, so no pointer outlives them
  ShaderImages.del();
  ShaderRWImages.del();
  // Parameters go before buffers because they point into the buffers' memory.
  ShaderParams.del();
  ShaderBuffers.del();
}

// --- Lookups ---

ShaderImage* FindShaderImage(const char* name) { return ShaderImages.find(Str8(name)); }
ShaderImage* GetShaderImage(const char* name) {
  if (ShaderImage* i = FindShaderImage(name)) return i;
  Exit(Str("Shader Image \"") + name + "\" not found.");
}
ShaderRWImage* FindShaderRWImage(const char* name) { return ShaderRWImages.find(Str8(name)); }
ShaderBuffer* FindShaderBuffer(const char* name) { return ShaderBuffers.find(Str8(name)); }
ShaderBuffer* GetShaderBuffer(const char* name) {
  if (ShaderBuffer* b = FindShaderBuffer(name)) return b;
  Exit(Str("Shader Buffer \"") + name + "\" not found.");
}

namespace {

constexpr int ElementBracketLimit = 1024;

// Element i of an array parameter, made on first use as an entry of its own.
ShaderParam* FindElement(const char* name) {
  const char* bracket = FindChar(name, '[');
  if (!bracket || bracket - name >= ElementBracketLimit) return nullptr;
  Str8 base;
  for (const char* c = name; c < bracket; c++) base += *c;
  ShaderParam* array = ShaderParams.find(base);
  if (!array) return nullptr;
  CalcValue value;
  const char* end = TextToNumber(bracket + 1, value, 1, 10);
  // The number must be followed by the closing bracket and the end of the text, so "Light[3]"
  // passes and "Light[3]x" does not.
  if (!value.type || !end || end[0] != ']' || end[1] != 0) return nullptr;
  // As unsigned, -1 becomes 4294967295, so the single comparison below also rejects negative
  // indexes.
  uint32_t index = uint32_t(value.asInt());
  if (index >= uint32_t(array->elements)) return nullptr;
  RecursiveLockGuard hold(ShaderParams.lock());
  ShaderParam* element = ShaderParams.require(Str8(name));
  // A nonzero cpu_size marks an element that is already set up. The lock spans creation and setup,
  // so a second thread asking for it here finds it finished.
  if (!element->cpu_size) element->initAsElement(*array, int(index));
  return element;
}

}  // namespace

ShaderParam* FindShaderParam(const char* name) {
  // Elements made earlier are found here under their full name, brackets included.
  if (ShaderParam* p = ShaderParams.find(Str8(name))) return p;
  return FindElement(name);
}
ShaderParam* GetShaderParam(const char* name) {
  if (ShaderParam* p = FindShaderParam(name)) return p;
  Exit(Str("Shader Param \"") + name + "\" not found.");
}

}  // namespace OV
