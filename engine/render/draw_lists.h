// The renderer's draw-instance lists: one per pass or kind of object, which
// the drawing passes fill and consume each frame, and the highlight groups
// with the parameter changes each colour needs. The renderer reserves them at
// creation and releases them at deletion.
#pragma once
#include <cstdint>

#include "engine/math/color.h"
#include "engine/math/vec4.h"
#include "engine/memory/map.h"
#include "engine/memory/memc.h"
#include "engine/render/shader_param.h"

namespace OV {

struct Shader;
class Material;

// --- Elements ---
struct ShaderParamRestore {
  ShaderParam* param = nullptr;
  Vec4 value{0, 0, 0, 0};
};
// A part drawn with a technique and a material, and where its matrix is.
struct DrawInstance {
  Shader* shader = nullptr;
  const Material* material = nullptr;
  const void* part = nullptr;
  int32_t matrix = -1, next = -1;
};
struct OpaqueShaderMaterialMeshInstance : DrawInstance {};
struct ShadowShaderMaterialMeshInstance : DrawInstance {};
struct EmissiveInstance : DrawInstance {};
struct OpaqueFadeInstance : DrawInstance {
  float fade = 0;
};
struct ShadowFadeInstance : DrawInstance {
  float fade = 0;
};
struct BlendInstance {
  DrawInstance instance;
  float depth = 0;
  Memc<ShaderParamChange>* changes = nullptr;  // not owned
  ~BlendInstance() { changes = nullptr; }
};
struct GhostPart : DrawInstance {};
struct GhostGroup {
  int32_t first = -1, count = 0;
};
struct GroupMatrix {
  int32_t matrix = -1, first = -1;
};
struct BlendGroupMatrix : GroupMatrix {};
struct VsmMeshBound {
  Vec4 ball{0, 0, 0, 0};
};
struct DrawListRecord {  // the plain lists' small records
  const void* object = nullptr;
  int32_t a = 0, b = 0;
};

// --- Lists, in declaration order ---
// Ordered by the colour as an unsigned 32-bit value: alpha, then blue, green, red.
extern Map<Color, Memc<ShaderParamChange>> HighlightGroups;
extern Memc<ShaderParamRestore> ShaderParamRestores;
extern Memc<DrawListRecord> SmallDrawLists[5];  // 1..5 at 0..4
extern Memc<OpaqueShaderMaterialMeshInstance> OpaqueMeshInstances;
extern Memc<ShadowShaderMaterialMeshInstance> ShadowMeshInstances;
extern Memc<EmissiveInstance> EmissiveInstances;
extern Memc<OpaqueFadeInstance> OpaqueFadeInstances;
extern Memc<ShadowFadeInstance> ShadowFadeInstances;
extern Memc<DrawListRecord> FurtherDrawLists[11];
extern Memc<GhostPart> GhostParts;
extern Memc<GhostGroup> GhostGroups;
extern Memc<BlendInstance> BlendInstances;
extern Memc<DrawListRecord> LaterDrawLists[2 + 3 + 4];
extern Memc<GroupMatrix> GroupMatrices[3];
extern Memc<BlendGroupMatrix> BlendGroupMatrices;
extern Memc<VsmMeshBound> VsmMeshBounds;

// The highlight changes of a colour, made with its "Highlight" change.
Memc<ShaderParamChange>& HighlightGroup(Color color);

// --- Linked parameter changes ---
// The list linked into the draw lists, and the one the renderer holds as linked.
extern Memc<ShaderParamChange>* LinkedShaderParamChanges;
extern Memc<ShaderParamChange>* RendererLinkedChanges;
void LinkShaderParamChanges(Memc<ShaderParamChange>& changes);

// --- Life ---
void ReserveDrawLists();
// Ends the program when the linked list is not the renderer's.
void DelDrawLists();
extern int64_t InstanceFrame;
void SetInstanceFrame(int64_t frame);  // stores frame - 1

}  // namespace OV
