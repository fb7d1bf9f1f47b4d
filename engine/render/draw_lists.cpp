/*
 * Defines the global draw lists with their reservation and release, and makes highlight groups on
 * demand. HighlightGroup asks the map, whose callback fills a new group with one change of the
 * renderer's highlight parameter. LinkShaderParamChanges points both link pointers at a list the
 * caller keeps; DelDrawLists compares them, then clears them and drops the groups.
 */
#include "engine/render/draw_lists.h"

#include "engine/base/exit.h"
#include "engine/math/srgb.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_param.h"

namespace OV {

namespace {

// The parameter pointer is copied when the group is made, so Renderer.highlight must be set before
// a colour is first asked for.
bool CreateHighlight(void* data, const void* key, void*) {
  Memc<ShaderParamChange>& changes = *static_cast<Memc<ShaderParamChange>*>(data);
  ShaderParamChange& c = changes.New();
  c.param = Renderer.highlight;
  c.value = ShaderColor(*static_cast<const Color*>(key));
  return true;
}

// Compares instead of subtracting: the difference of 0xFF000000 and 0 would turn negative as an
// int and break the map's order.
int CompareColors(const void* a, const void* b) {
  const uint32_t x = static_cast<const Color*>(a)->value(), y = static_cast<const Color*>(b)->value();
  return x < y ? -1 : x > y;
}

}  // namespace

Map<Color, Memc<ShaderParamChange>> HighlightGroups(&CreateHighlight, nullptr, &CompareColors);
Memc<ShaderParamRestore> ShaderParamRestores;
Memc<DrawListRecord> SmallDrawLists[5];
Memc<OpaqueShaderMaterialMeshInstance> OpaqueMeshInstances;
Memc<ShadowShaderMaterialMeshInstance> ShadowMeshInstances;
Memc<EmissiveInstance> EmissiveInstances;
Memc<OpaqueFadeInstance> OpaqueFadeInstances;
Memc<ShadowFadeInstance> ShadowFadeInstances;
Memc<DrawListRecord> FurtherDrawLists[11];
Memc<GhostPart> GhostParts;
Memc<GhostGroup> GhostGroups;
Memc<BlendInstance> BlendInstances;
Memc<DrawListRecord> LaterDrawLists[2 + 3 + 4];
Memc<GroupMatrix> GroupMatrices[3];
Memc<BlendGroupMatrix> BlendGroupMatrices;
Memc<VsmMeshBound> VsmMeshBounds;
Memc<ShaderParamChange>* LinkedShaderParamChanges = nullptr;
Memc<ShaderParamChange>* RendererLinkedChanges = nullptr;
int64_t InstanceFrame = -1;

Memc<ShaderParamChange>& HighlightGroup(Color color) { return *HighlightGroups.get(color); }

void LinkShaderParamChanges(Memc<ShaderParamChange>& changes) {
  LinkedShaderParamChanges = RendererLinkedChanges = &changes;
}

void ReserveDrawLists() {
  // List 0 gets no storage in advance, nor do the last two of FurtherDrawLists below.
  for (int i : {1, 3, 4}) SmallDrawLists[i].reserve(16);
  SmallDrawLists[2].reserve(4);
  OpaqueMeshInstances.reserve(16);
  ShadowMeshInstances.reserve(16);
  for (int i = 0; i < 9; i++) FurtherDrawLists[i].reserve(16);
  BlendInstances.reserve(16);
}

void DelDrawLists() {
  // The restore list and the last further list keep their storage to exit.
  for (Memc<DrawListRecord>& list : SmallDrawLists) list.del();
  OpaqueMeshInstances.del();
  ShadowMeshInstances.del();
  EmissiveInstances.del();
  OpaqueFadeInstances.del();
  ShadowFadeInstances.del();
  for (int i = 0; i < 10; i++) FurtherDrawLists[i].del();
  GhostParts.del();
  GhostGroups.del();
  BlendInstances.del();
  for (Memc<DrawListRecord>& list : LaterDrawLists) list.del();
  for (Memc<GroupMatrix>& list : GroupMatrices) list.del();
  BlendGroupMatrices.del();
  VsmMeshBounds.del();
  // A null link skips the test, so deletion also works when nothing was linked.
  if (LinkedShaderParamChanges && LinkedShaderParamChanges != RendererLinkedChanges)
    Exit("Trying to 'UnlinkShaderParamChanges' that weren't linked.");
  LinkedShaderParamChanges = RendererLinkedChanges = nullptr;
  HighlightGroups.del();
}

// Frame 0 gives -1, the starting value.
void SetInstanceFrame(int64_t frame) { InstanceFrame = frame - 1; }

}  // namespace OV
