// The process-wide shader inputs: named constant buffers (a CPU copy in the
// GPU layout and its GPU buffer), the parameters that are views into them,
// and the named image and storage-image slots. Shader files merge what they
// declare into the four maps by name, so every file that declares "Color"
// shares one value and one buffer.
//
// Map: ShaderParam (translations, setters) | ShaderBuffer | ShaderImage |
//      the maps and their lookups
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/math/color.h"
#include "engine/math/matrix.h"
#include "engine/math/rect.h"
#include "engine/math/vec2.h"
#include "engine/math/vec4.h"
#include "engine/math/vec_d.h"
#include "engine/memory/mems.h"
#include "engine/misc/thread_safe_map.h"

namespace OV {

class Image;
struct MetalBuffer;

// --- Parameters ---
struct ShaderParam {
  // CPU value bytes [cpu_offset, +size) go to buffer bytes [gpu_offset, +size).
  struct Translation {
    int32_t cpu_offset, gpu_offset, size;
  };

  uint8_t* data = nullptr;  // first byte inside the buffer's CPU copy
  bool* changed = nullptr;  // the owning buffer's flag
  int32_t cpu_size = 0;     // 0: not declared by any file yet
  int32_t gpu_size = 0;     // bytes covered from data
  int32_t elements = 0;     // array length, 0 for a plain value
  Mems<Translation> full_translation;       // relative to the parameter
  Mems<Translation> optimized_translation;  // contiguous neighbours merged

  // Fixed-size values: at most gpu_size bytes are written, so a value larger
  // than the parameter never reaches its neighbour.
  void set(float v);
  void set(double v);
  void set(const Vec2& v);
  void set(const Vec& v);
  void set(const Vec4& v);
  void set(const Rect& r);
  void set(const Color& c);  // ShaderColor of c
  void set(const Vec& v, float w);
  void set(const Vec4* v, int n);  // the smaller of gpu_size and 16 x n, one block
  // Matrices: nothing is written when the parameter is smaller than the rows.
  void set(const Matrix3& m);     // three 16-byte rows, fourth floats kept; 44 bytes
  void set(const MatrixDPos& m);  // three rows with the position; 48 bytes
  void set(const MatrixDPos& a, const MatrixDPos& b);  // a x b; 48 bytes
  void set(const VecD& pos, const MatrixDPos& m);      // (pos - m.pos) in m's axes
  void set(const Matrix4& m);     // transposed; 64 bytes
  // Through the optimised translation: each record copies at most what lies
  // inside the given size and inside the parameter.
  void set(const void* value, int size);

  // Write only when the value differs from what the buffer holds.
  void setConditional(float v);  // raw bit patterns: 0.0 and -0.0 differ
  void setConditional(const Vec2& v);
  void setConditional(const Vec& v);
  void setConditional(const Vec4& v);
  void setConditional(const Color& c);

  // This entry becomes element index of array (an array parameter).
  void initAsElement(const ShaderParam& array, int index);

 private:
  void write(const void* value, int size);
  bool differs(const float* v, int n) const;
};

// A per-instance override of a parameter (the renderer's draw lists).
struct ShaderParamChange {
  ShaderParam* param = nullptr;
  Vec4 value{0, 0, 0, 0};
  int32_t elements = 0;
  ShaderParamChange() = default;
  ShaderParamChange(ShaderParam* p, const Vec4& v, int32_t n = 0) : param(p), value(v), elements(n) {}
  ShaderParamChange(ShaderParam* p, const Color& c);  // ShaderColor of c
};

// Merges each record into its predecessor when both sides continue it exactly.
void OptimizeTranslation(const Mems<ShaderParam::Translation>& full, Mems<ShaderParam::Translation>& out);

// --- Constant buffers ---
struct ShaderBuffer {
  MetalBuffer* gpu = nullptr;  // null while no device exists
  int32_t uploadMin = 0;       // bytes every bind uploads at least
  uint8_t* cpu = nullptr;      // size + 16 bytes, in the GPU layout
  bool changed = false;
  int8_t slot = -1;            // bind slot, fixed by the first file that declared it
  int32_t size = 0;            // 0: not declared by any file yet
  int32_t reserved = -1;

  ShaderBuffer() = default;
  ~ShaderBuffer() { del(); }
  ShaderBuffer(const ShaderBuffer&) = delete;
  ShaderBuffer& operator=(const ShaderBuffer&) = delete;

  // A zeroed CPU copy of size bytes, and its GPU buffer when the device exists.
  void create(int32_t size);
  void del();  // the GPU buffer retired, the CPU copy freed
  void bindSlot(int slot) const { (void)slot; }  // the draw path binds from the stage tables
};

// --- Images: one slot per display-state context ---
constexpr int ShaderImageSlots = 16;  // one per display-state context; set() fills those in use

struct ShaderImage {
  const Image* image[ShaderImageSlots] = {};
  void set(const Image* image);
  const Image* get() const { return image[0]; }
};
struct ShaderRWImage {
  const Image* image[ShaderImageSlots] = {};
  void set(const Image* image);
  const Image* get() const { return image[0]; }
};

// --- The maps (names compared case-sensitively) ---
int CompareCS(const Str8& a, const Str8& b);
int ShaderNameCompare(const void* a, const void* b);  // the maps' order

using ShaderImageMap = ThreadSafeMap<Str8, ShaderImage>;
using ShaderRWImageMap = ThreadSafeMap<Str8, ShaderRWImage>;
using ShaderBufferMap = ThreadSafeMap<Str8, ShaderBuffer>;
using ShaderParamMap = ThreadSafeMap<Str8, ShaderParam>;
extern ShaderImageMap ShaderImages;
extern ShaderRWImageMap ShaderRWImages;
extern ShaderBufferMap ShaderBuffers;
extern ShaderParamMap ShaderParams;

// Empties the four maps (the display's deletion); entries held elsewhere dangle
// unless their holder forgets them through a listener.
void ShaderMapsDel();
// forget runs at every ShaderMapsDel, first; a listener is added once.
void ShaderMapsOnDel(void (*forget)());
// Clears every image slot that holds image (an image being destroyed).
void ShaderImagesForget(const Image* image);

ShaderImage* FindShaderImage(const char* name);
ShaderImage* GetShaderImage(const char* name);  // fatal on a miss
ShaderRWImage* FindShaderRWImage(const char* name);
ShaderBuffer* FindShaderBuffer(const char* name);
ShaderBuffer* GetShaderBuffer(const char* name);  // fatal on a miss
// "Name[i]" resolves to element i of the array parameter "Name".
ShaderParam* FindShaderParam(const char* name);
ShaderParam* GetShaderParam(const char* name);  // fatal on a miss

}  // namespace OV
