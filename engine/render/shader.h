// Shader files and their techniques. A file holds the compiled code of its
// stages, the link lists that tie stage slots to the global buffers and
// images, its graphics techniques and its compute shaders, both sorted by
// name. Files load by name through ShaderFileCache from ShaderFolder.
//
// Map: links | Shader, ComputeShader | ShaderFile | the cache
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/math/rect.h"
#include "engine/memory/mems.h"
#include "engine/render/shader_param.h"

namespace OV {

class File;
struct MetalProgram;
struct MetalComputeState;

// --- Links: a stage slot and what is bound there ---
struct BufferLink {
  int32_t slot;
  ShaderBuffer* buffer;
};
struct ImageLink {
  int32_t slot;
  ShaderImage* image;
};
struct RWImageLink {
  int32_t slot;
  ShaderRWImage* image;
};

// A view of one of the file's link lists (not owned).
template <typename LINK>
struct LinkList {
  const LINK* data = nullptr;
  int32_t elms = 0;
};

struct ShaderData {
  Mems<uint8_t> code;
};

enum ShaderStage : uint8_t { ST_VS = 0, ST_HS = 1, ST_DS = 2, ST_PS = 3, ST_GRAPHICS = 4, ST_CS = 4, ST_ALL = 5 };

// --- Techniques ---
struct Shader {
  int32_t reserved = -1;
  MetalProgram* program = nullptr;  // attached by the first lookup
  Mems<ShaderBuffer*> buffers;      // the constant buffers it uses
  LinkList<BufferLink> buffer_links[ST_GRAPHICS];
  LinkList<ImageLink> image_links[ST_GRAPHICS];
  int32_t code[ST_GRAPHICS] = {-1, -1, -1, -1};  // per stage into the file's code lists
  Mems<int32_t> binding_pairs;  // two words per pair (version 1 files)
  Str8 name;

  // --- Drawing over the current render target, through the batcher ---
  // Positions are clip space (y up), texture coordinates v down.
  void drawFullUV();                 // one triangle over the viewport
  void drawPixel(const RectI& rect);  // positions only
  void drawUVPixel(const RectI& rect);
  void drawUV(const Rect& screen);
  void drawUV(const Rect* screen = nullptr);  // none: drawFullUV
  void draw(const Rect* screen = nullptr);    // none: one full-screen triangle

  Shader() = default;
  ~Shader();
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;
};

struct ComputeShader {
  MetalComputeState* state = nullptr;  // made while the file loads
  Mems<ShaderBuffer*> buffers;
  LinkList<BufferLink> buffer_links;
  LinkList<ImageLink> image_links;
  LinkList<RWImageLink> rw_image_links;
  int32_t code = -1;
  Str8 name;

  ComputeShader() = default;
  ~ComputeShader();
  ComputeShader(const ComputeShader&) = delete;
  ComputeShader& operator=(const ComputeShader&) = delete;
};

// --- Shader files ---
class ShaderFile {
 public:
  uint8_t version = 0;
  Mems<ShaderData> code[ST_ALL];  // vertex, hull, domain, pixel, compute
  Mems<Mems<BufferLink>> buffer_links;
  Mems<Mems<ImageLink>> image_links;
  Mems<Mems<RWImageLink>> rw_image_links;
  Mems<Shader> techniques;       // sorted by name, as stored
  Mems<ComputeShader> computes;  // sorted by name, as stored

  ShaderFile() = default;
  ~ShaderFile() { del(); }
  ShaderFile(const ShaderFile&) = delete;
  ShaderFile& operator=(const ShaderFile&) = delete;

  // Replaces the contents with ShaderFolder + name. A file that is not a shader
  // file fails (logged with OV_LOG_INIT); a declaration that contradicts the
  // global maps, or a slot or index out of its range, ends the program.
  bool load(const Str& name);
  // The same from an open file. A contradiction or bad index fails the read
  // with its message in fatal instead of ending the program.
  bool read(File& f, const Str& name, Str& fatal);
  void del();

  // --- Technique lookup (case-sensitive, binary search) ---
  Shader* getShader(const Str8& name);   // null for an empty name; a miss is fatal
  Shader* findShader(const Str8& name);  // null on a miss
  ComputeShader* findComputeShader(const Str8& name);
};

// The folder every shader file is read from.
extern Str ShaderFolder;  // "Shader/Vulkan/"

// "Shader": load mode 0, so a file that cannot be loaded ends the program.
Cache<ShaderFile>& ShaderFileCache();

}  // namespace OV
