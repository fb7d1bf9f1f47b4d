// Technique lookup: binary search of a file's sorted lists by the
// case-sensitive name order, and the Metal record a hit gets attached.
#include <cstring>

#include "engine/base/exit.h"
#include "engine/render/metal_program.h"
#include "engine/render/shader.h"

namespace OV {

namespace {

// The case-sensitive order of the lists: bytes as unsigned numbers, a prefix
// first. The same as Compare(a, b, true) for names, without the walk to the
// terminator.
inline int CompareNames(const Str8& a, const Str8& b) {
  int n = a.length() < b.length() ? a.length() : b.length();
  int r = memcmp(a.text(), b.text(), size_t(n));
  if (r) return r;
  return a.length() - b.length();
}

template <typename T>
T* Search(Mems<T>& list, const Str8& name) {
  if (!name.is()) return nullptr;
  uint32_t lo = 0, hi = uint32_t(list.elms());
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    int r = CompareNames(name, list[int(mid)].name);
    if (r == 0) return &list[int(mid)];
    if (r < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return nullptr;
}

}  // namespace

Shader* ShaderFile::findShader(const Str8& name) {
  Shader* t = Search(techniques, name);
  if (t) MetalPrepareTechnique(*t, *this);
  return t;
}

Shader* ShaderFile::getShader(const Str8& name) {
  if (!name.is()) return nullptr;
  if (Shader* t = findShader(name)) return t;
  Str file_name = ShaderFileCache().contains(this) ? ShaderFileCache().name(this) : EmptyStr;
  Exit(Str("Metal required shader technique missing: ") + file_name + " / " + name +
       " (Technique not found in shader.)");
}

ComputeShader* ShaderFile::findComputeShader(const Str8& name) {
  ComputeShader* c = Search(computes, name);
  if (!c || !MetalComputePrepare(*c, *this)) return nullptr;
  return c;
}

}  // namespace OV
