// Map: the technique table | techniques | save and load
#include "engine/render/decal.h"

#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/memory/memc.h"
#include "engine/misc/lock.h"
#include "engine/render/shader.h"
#include "engine/render/shader_param.h"

namespace OV {

ShaderParam *DecalParams = nullptr, *DecalAnim = nullptr, *DecalAngle = nullptr;

// --- The technique table ---
namespace {

struct DecalTechnique {
  Str8 name;
  Shader* shader;
};
// Every combination is looked up once; the entries point into "Effects 3D".
Memc<DecalTechnique> Table;
RecursiveLock TableLock;

// The digits form the name, so (0, 1, 2, 1, 0) gives "Decal01210". The lock spans both search and
// add, so two threads cannot enter the same name twice.
Shader* Technique(int m, int a, int b, int n, int t) {
  Str8 name("Decal");
  for (int digit : {m, a, b, n, t}) name += int32_t(digit);
  RecursiveLockGuard hold(TableLock);
  for (const DecalTechnique& e : Table)
    if (Compare(e.name.text(), name.text(), true) == 0) return e.shader;
  ShaderFile* file = ShaderFileCache().require(u"Effects 3D", nullptr, false);
  Shader* shader = file->getShader(name);
  Table.add(DecalTechnique{name, shader});
  DecalParams = GetShaderParam("DecalParams");
  DecalAnim = GetShaderParam("DecalAnim");
  DecalAngle = GetShaderParam("DecalAngle");
  return shader;
}

}  // namespace

int DecalTechniqueCount() {
  RecursiveLockGuard hold(TableLock);
  return Table.elms();
}

// Decals keep their own technique pointers, which this does not clear; setShader has to run again
// before they are used after the shader files go.
void ClearDecalTechniques() {
  RecursiveLockGuard hold(TableLock);
  Table.del();
  DecalParams = DecalAnim = DecalAngle = nullptr;
}

// --- Techniques ---

void Decal::setShader() {
  for (auto& group : techniques)
    for (Shader*& slot : group) slot = nullptr;
  const Material* mat = material();
  if (!mat || !mat->colorMap) return;
  for (int m : {2, 1, 0}) {
    // Normal and extra maps matter only in mode 0, and t is 1 only in mode 1. In modes 0 and 2,
    // slot 3 therefore equals slot 2 and slot 1 equals slot 0.
    const int n = m == 0 && mat->normalMap, x = m == 0 && mat->extraMap, t = m == 1;
    Shader** g = techniques[m];
    g[3] = Technique(m, 1, x + 1, n, t);
    g[2] = Technique(m, 1, x + 1, n, 0);
    g[1] = Technique(m, 0, x + 1, n, t);
    g[0] = Technique(m, 0, x + 1, n, 0);
  }
}

// --- Save and load ---

Decal& Decal::reset() {
  material.clear();
  *this = Decal();
  return *this;
}

bool Decal::save(File& f) const {
  f.putVarUInt(0);
  f.put(mode);
  f.put(color);
  f.put(&matrix, 48);
  // Without a material a default UID is written, so the record keeps the same layout.
  f.putUID(material ? MaterialCache().id(material()) : UID());
  return f.ok;
}

// Fields are read into locals and assigned only once the whole record has arrived, so a short one
// never leaves a mixed decal. The material comes before setShader, which picks techniques from its
// maps. Members outside the record keep their values on success.
bool Decal::load(File& f) {
  const uint32_t version = f.getVarUInt();
  if (f.ok && version == 0) {
    uint8_t m = 0;
    Vec4 c;
    Matrix x;
    f.get(m);
    f.get(c);
    f.get(&x, 48);
    const UID id = f.getUID();
    if (f.ok) {
      mode = m, color = c, matrix = x;
      material.get(id);
      setShader();
      return true;
    }
  }
  reset();
  return false;
}

}  // namespace OV
