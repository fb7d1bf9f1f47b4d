/*
 * Opens and ends rendering on the bound targets as late as it can, so that clears and repeated
 * binds cost few passes. Binding stores the targets and requests an end; MetalBeginPass then
 * either records clears in Pending, continues the open pass when the targets turn out unchanged,
 * or has BeginNewPass open another. BeginNewPass turns pending clears of its own targets into load
 * operations and flushes the rest first. The state is kept in file-level variables without a lock,
 * and a request to end a pass insists on the render thread.
 */
#include "engine/gpu/metal_pass.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/base/number_text.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_bind.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_drawable.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_pipeline.h"
#include "engine/gpu/metal_stack.h"

namespace OV {

// Besides statistics, passes serves as the identity of a pass: the pipeline code compares it to
// tell whether a draw repeats the last one in the same pass.
MetalPassCounters MetalPassCount;

namespace {

// The targets bound now, which may already differ from those of the open pass. Entry 0 stays null
// while the drawable is bound.
MetalTexture* Colour[4] = {};
MetalTexture* Depth = nullptr;
// Pending colour clears are kept under this level; depth clears are kept under level 0.
int Level = 0;
// The drawable is asked for at each use instead of being stored in Colour.
bool ColourIsDrawable = false;
bool DepthReadOnly = false;      // the next pass keeps depth read-only (a draw samples it)
bool PassDepthReadOnly = false;  // the open pass's

bool PassOpen = false;
bool DepthWritten = false;
// Set when a bind wants the pass over. The pass stays open in the command buffer until
// MetalBeginPass has compared the targets.
uint8_t PassEndRequest = 0;
// The targets the last pass was opened with, for that comparison.
MetalTexture* LastColour[4] = {};
MetalTexture* LastDepth = nullptr;
int LastLevel = 0;
VecI2 Area;  // the open pass's render area, from (0, 0)
// At most one entry per texture and level. It is empty while a pass is open: recording a clear
// ends the pass, and BeginNewPass takes or flushes what is left.
Memc<MetalPendingClear> Pending;

// Unset gives -1, which equals no frame number.
int TraceFrame() {
  static int frame = [] {
    const char* v = EnvGet("OV_METAL_TRACE_PASSES");
    return v ? TextToInt(v) : -1;
  }();
  return frame;
}

// When on, a bind ends the open pass at once, so no pass is continued across binds.
bool EagerPassEnd() {
  static bool on = [] {
    const char* v = EnvGet("OV_METAL_EAGER_PASS_END");
    return v && TextToInt(v) != 0;
  }();
  return on;
}

// The result for entry 0 can be null when the drawable is bound but none is available.
void BoundTextures(MetalTexture* out[4]) {
  for (int i = 0; i < 4; i++) out[i] = Colour[i];
  if (ColourIsDrawable) out[0] = MetalDrawableTexture();
}

int FindPending(const MetalTexture* texture, int level) {
  for (int i = Pending.elms() - 1; i >= 0; i--)
    if (Pending[i].texture == texture && Pending[i].level == level) return i;
  return -1;
}

// Removes the entry as it copies it, so the same clear cannot run a second time in a flush.
bool TakePending(const MetalTexture* texture, int level, MetalPendingClear& out) {
  int i = FindPending(texture, level);
  if (i < 0) return false;
  out = Pending[i];
  Pending.remove(i, true);
  return true;
}

// A new entry asks for nothing yet (clear 0, stencil -1) and the caller fills in its part. A depth
// clear followed by a stencil clear to 1 thus ends as one entry with clear 1 and stencil 1. The
// reference points into Pending, so use it before the list changes.
MetalPendingClear& PendingFor(MetalTexture* texture, int level, bool depth) {
  int i = FindPending(texture, level);
  if (i >= 0) {
    MetalPassCount.merged_clears++;
    return Pending[i];
  }
  MetalPendingClear& e = Pending.New();
  e = MetalPendingClear{texture, level, uint8_t(depth), 0, 0, 0, -1, {0, 0, 0, 0}};
  return e;
}

// Must run before the pass is counted, as it prints the counter as the index of this pass.
void TraceOpen(const VkRenderingInfo& info, MetalTexture* const colour[4], MetalTexture* depth) {
  if (int64_t(MetalFrameNumber()) != TraceFrame()) return;
  Str line = "METAL_PASS frame=";
  line += MetalFrameNumber();
  line += " index=";
  line += MetalPassCount.passes;
  line += " mode=0";
  for (int i = 3; i >= 0; i--) {
    if (!colour[i]) continue;
    line += " c";
    line += int32_t(i);
    line += "=";
    line += int32_t(colour[i]->width);
    line += "x";
    line += int32_t(colour[i]->height);
    line += "/";
    line += int32_t(colour[i]->format);
    line += info.pColorAttachments[i].loadOp == VK_ATTACHMENT_LOAD_OP_LOAD ? ":load" : ":clear";
  }
  if (depth) {
    line += " d=";
    line += int32_t(depth->width);
    line += "x";
    line += int32_t(depth->height);
    line += info.pDepthAttachment->loadOp == VK_ATTACHMENT_LOAD_OP_LOAD ? ":load" : ":clear";
  }
  LogLine(line);
}

void TraceEnd() {
  if (int64_t(MetalFrameNumber()) != TraceFrame()) return;
  void* frames[6];
  const int n = MetalCaptureStack(frames, 6);
  const std::vector<Str> symbols = MetalStackSymbols(frames, n);
  Str line = "METAL_PASS   ended by:";
  for (size_t i = 1; i < symbols.size(); i++) {  // from the caller of this trace on
    line += " < ";
    line += symbols[i];
  }
  LogLine(line);
}

// Shared by real passes and clear-only ones. It leaves PassOpen alone: BeginNewPass sets it, while
// the flush ends its rendering itself.
void Open(VkRenderingAttachmentInfo colour_att[4], MetalTexture* const colour[4], MetalTexture* depth,
          VkRenderingAttachmentInfo* depth_att, VkRenderingAttachmentInfo* stencil_att) {
  VkCommandBuffer cmd = MetalCommandBuffer();
  int count = 0;
  for (int i = 0; i < 4; i++)
    if (colour[i]) {
      // The attachments have to be in their layouts before rendering begins, so the transitions
      // come first.
      MetalTransition(cmd, *colour[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
      // Ends as the highest used slot plus one, so slots keep their numbers: colours 0 and 2 give
      // a count of 3, with an empty entry at 1.
      count = i + 1;
    }
  if (depth) MetalTransition(cmd, *depth, depth_att->imageLayout);
  Area = MetalAttachmentsArea(colour, depth);
  VkRenderingInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  info.renderArea = {{0, 0}, {uint32_t(Area.x), uint32_t(Area.y)}};
  info.layerCount = 1;
  info.colorAttachmentCount = uint32_t(count);
  info.pColorAttachments = colour_att;
  info.pDepthAttachment = depth ? depth_att : nullptr;
  info.pStencilAttachment = depth && ImageTI(depth->type).stencil ? stencil_att : nullptr;
  TraceOpen(info, colour, depth);
  vkCmdBeginRendering(cmd, &info);
  MetalPassCount.passes++;
}

VkRenderingAttachmentInfo Attachment(MetalTexture* t, VkImageLayout layout, bool clear) {
  VkRenderingAttachmentInfo a{};
  a.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  a.imageView = t ? t->view : VK_NULL_HANDLE;
  a.imageLayout = layout;
  a.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
  a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  return a;
}

// The order matters: remember the targets, take their own clears out of Pending, flush the
// remaining ones, then open. Flushing first would spend a separate pass on clears that the load
// operations can do.
void BeginNewPass(MetalTexture* colour[4]) {
  for (int i = 0; i < 4; i++) LastColour[i] = colour[i];
  LastDepth = Depth;
  LastLevel = Level;
  MetalPendingClear taken[4];
  bool has[4] = {};
  for (int i = 3; i >= 0; i--)
    if (colour[i]) has[i] = TakePending(colour[i], Level, taken[i]);
  // A read-only pass cannot clear depth: a pending depth clear runs before it.
  MetalPendingClear depth_taken;
  bool depth_has = Depth && !DepthReadOnly && TakePending(Depth, 0, depth_taken);
  // These clears open and end rendering of their own, which cannot be nested, so they run before
  // this pass begins.
  MetalFlushPendingClears();
  VkRenderingAttachmentInfo c[4];
  for (int i = 3; i >= 0; i--) {
    // A target marked discard has contents nobody needs. Without a pending clear it starts from
    // the zeroed clear value instead of being loaded.
    bool clear = colour[i] && (has[i] || colour[i]->discard);
    c[i] = Attachment(colour[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, clear);
    if (!colour[i]) {
      c[i].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
      c[i].storeOp = VK_ATTACHMENT_STORE_OP_NONE;
      continue;
    }
    if (has[i]) memcpy(c[i].clearValue.color.float32, taken[i].colour, sizeof(taken[i].colour));
    colour[i]->discard = 0;
    (clear ? MetalPassCount.colour_clears : MetalPassCount.colour_loads)++;
  }
  VkRenderingAttachmentInfo d{}, s{};
  PassDepthReadOnly = DepthReadOnly && Depth;
  if (PassDepthReadOnly) {
    d = Attachment(Depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, false);
    // The pass writes neither depth nor stencil, so there is nothing to store.
    d.storeOp = VK_ATTACHMENT_STORE_OP_NONE;
    s = d;
    MetalPassCount.depth_loads++;
  } else if (Depth) {
    // Depth and stencil choose their load operation separately: an entry with clear 0 and stencil
    // 1 loads the depth and clears the stencil to 1.
    bool clear = depth_has && depth_taken.clear ? true : Depth->discard != 0;
    if (!clear) MetalPassCount.depth_loads++;
    d = Attachment(Depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, clear);
    // Depth clears to 0, the lowest value, so a greater comparison passes for anything above it.
    d.clearValue.depthStencil.depth = 0.0f;
    bool stencil_clear = depth_has && depth_taken.stencil != -1 ? true : Depth->discard != 0;
    s = Attachment(Depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, stencil_clear);
    s.clearValue.depthStencil.stencil = uint32_t(depth_has && depth_taken.stencil > 0 ? depth_taken.stencil : 0);
    Depth->discard = 0;
  }
  Open(c, colour, Depth, &d, &s);
  PassOpen = true;
}

}  // namespace

// The end is requested while the old targets are still bound. The read-only flag falls back to
// writable here, but the open pass keeps its own in PassDepthReadOnly.
void MetalBindTargets(MetalTexture* const colour[4], MetalTexture* depth, int level) {
  MetalRequestPassEnd();
  for (int i = 0; i < 4; i++) Colour[i] = colour ? colour[i] : nullptr;
  Depth = depth;
  Level = level;
  ColourIsDrawable = false;
  DepthReadOnly = false;
}

void MetalBindDrawable(MetalTexture* depth, MetalTexture* const colour[4]) {
  MetalTexture* bound[4] = {};
  // Starts at 1 because slot 0 belongs to the drawable; an entry 0 in the caller's array is
  // ignored.
  for (int i = 1; colour && i < 4; i++) bound[i] = colour[i];
  MetalBindTargets(bound, depth, 0);
  // Has to follow MetalBindTargets, which resets the flag.
  ColourIsDrawable = true;
}

// Attachments of unequal sizes (a drawable that outgrew the display's depth
// target) share only the smallest one's area: nothing is drawn past any of them.
VecI2 MetalAttachmentsArea(MetalTexture* const colour[4], const MetalTexture* depth) {
  VecI2 area(INT32_MAX, INT32_MAX);
  auto fit = [&](const MetalTexture* t) {
    if (!t) return;
    // Width and height shrink separately: 1920x1080 with 1280x1200 gives 1280x1080.
    area.x = std::min(area.x, int(t->width));
    area.y = std::min(area.y, int(t->height));
  };
  for (int i = 0; i < 4; i++) fit(colour[i]);
  fit(depth);
  // An untouched start value means there was no attachment at all.
  return area.x == INT32_MAX ? VecI2(0, 0) : area;
}

bool MetalPassOpen() { return PassOpen; }
bool MetalPassContinues() { return PassOpen && !PassEndRequest; }
VecI2 MetalPassArea() { return PassOpen ? Area : VecI2(0, 0); }
MetalTexture* MetalBoundColor(int index) {
  if (index == 0 && ColourIsDrawable) return MetalDrawableTexture();
  return index >= 0 && index < 4 ? Colour[index] : nullptr;
}
MetalTexture* MetalBoundDepth() { return Depth; }
bool MetalDrawableBound() { return ColourIsDrawable; }

void MetalDepthReadOnly(bool on) {
  if (DepthReadOnly == on) return;
  DepthReadOnly = on;
  // The attachment's layout is fixed when a pass opens, so a change of kind needs a new pass; the
  // next MetalBeginPass opens it.
  if (PassOpen && Depth && PassDepthReadOnly != on) MetalEndPass();
}
bool MetalPassDepthReadOnly() { return PassOpen && PassDepthReadOnly; }
void MetalMarkDepthWritten() { DepthWritten = true; }
bool MetalPassDepthWritten() { return DepthWritten; }
const Memc<MetalPendingClear>& MetalPendingClears() { return Pending; }

// Does one of two jobs. With any clear requested it only records and returns with no pass open;
// without one it makes sure a pass on the bound targets is open.
void MetalBeginPass(bool colour_clear, const Vec4* colour, bool depth_clear, int colour_index, int stencil) {
  MetalFrameBegin();
  MetalTexture* bound[4];
  BoundTextures(bound);
  if (colour_clear || depth_clear || stencil >= 0) {
    // Clears are carried out as load operations, which exist only at the start of a pass, so the
    // open one must end.
    if (PassOpen) MetalEndPass();
    for (int i = 3; i >= 0; i--) {
      if (!bound[i]) continue;
      bool requested = colour_clear && i == colour_index;
      // Other bound colour targets marked discard are recorded too, with a zero colour, and lose
      // the mark because the clear now stands for it.
      if (!requested && !bound[i]->discard) continue;
      MetalPendingClear& e = PendingFor(bound[i], Level, false);
      e.clear = 1;
      if (requested && colour) {
        e.colour[0] = colour->x, e.colour[1] = colour->y, e.colour[2] = colour->z, e.colour[3] = colour->w;
      }
      bound[i]->discard = 0;
    }
    if (Depth && (depth_clear || stencil >= 0 || Depth->discard)) {
      MetalPendingClear& e = PendingFor(Depth, 0, true);
      e.has_stencil = ImageTI(Depth->type).stencil != 0;
      if (depth_clear || Depth->discard) e.clear = 1;
      // A discarded target without a stencil request (-1) gets 0, a request of 5 gets 5, and a
      // plain depth clear leaves the stencil entry as it was.
      if (e.has_stencil && (stencil >= 0 || Depth->discard)) e.stencil = stencil > 0 ? stencil : 0;
      Depth->discard = 0;
    }
    return;
  }
  if (!PassOpen) {
    BeginNewPass(bound);
  } else if (PassEndRequest) {
    // Binding B and then A again without drawing in between finds A's pass still open and goes on
    // with it. A discard mark rules that out, as it needs a new load operation.
    bool same = Depth == LastDepth && Level == LastLevel && !(Depth && Depth->discard) &&
                PassDepthReadOnly == (DepthReadOnly && Depth);
    for (int i = 0; i < 4; i++) same = same && bound[i] == LastColour[i] && !(bound[i] && bound[i]->discard);
    if (same) {
      MetalPassCount.continued++;
    } else {
      MetalEndPass();
      BeginNewPass(bound);
    }
  }
  PassEndRequest = 0;
}

// Searches for the slot the target is bound to, since MetalBeginPass works by slot; an unbound
// target is fatal.
void MetalClearColor(MetalTexture* target, const Vec4* colour) {
  MetalTexture* bound[4];
  BoundTextures(bound);
  for (int i = 3; i >= 0; i--)
    if (bound[i] && bound[i] == target) return MetalBeginPass(true, colour, false, i, -1);
  Exit("Metal clear target is not attached.");
}

void MetalClearDepth(int stencil) {
  if (Depth) MetalBeginPass(false, nullptr, true, 0, stencil);
}

void MetalRequestPassEnd() {
  MetalRequireRenderThread();
  if (EagerPassEnd()) {
    if (PassOpen) MetalEndPass();
  } else {
    PassEndRequest = 1;
  }
}

// With a pass open this ends it; without one it runs the clears still waiting, so none is lost.
void MetalEndPass() {
  if (PassOpen) {
    TraceEnd();
    vkCmdEndRendering(MetalCommandBuffer());
    PassOpen = false;
    DepthWritten = false;
    // The encoder cache holds for one pass, so the next one has to set every value again.
    MetalDrawStateEndPass();
    MetalBindEndPass();
  } else {
    MetalFlushPendingClears();
  }
}

// Call it with no pass open, since each entry begins and ends its own rendering. Later entries run
// first.
void MetalFlushPendingClears() {
  while (Pending.elms()) {
    MetalPendingClear e = Pending.last();
    Pending.removeLast();
    MetalTexture* colour[4] = {};
    VkRenderingAttachmentInfo c[4], d{}, s{};
    if (!e.depth) {
      colour[0] = e.texture;
      c[0] = Attachment(e.texture, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, true);
      memcpy(c[0].clearValue.color.float32, e.colour, sizeof(e.colour));
      MetalPassCount.colour_clears++;
      Open(c, colour, nullptr, &d, &s);
    } else {
      // An entry that asked only for a stencil clear has to load the depth to keep it.
      if (!e.clear) MetalPassCount.depth_loads++;
      d = Attachment(e.texture, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, e.clear);
      s = Attachment(e.texture, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, e.stencil > -1);
      s.clearValue.depthStencil.stencil = uint32_t(e.stencil > 0 ? e.stencil : 0);
      Open(c, colour, e.texture, &d, &s);
    }
    MetalPassCount.clear_only++;
    // Nothing is drawn: the load operation has already done the clear.
    vkCmdEndRendering(MetalCommandBuffer());
  }
}

// Drops every pointer kept here, including those of the last pass, so that a new texture at the
// same address is not taken for the old one.
void MetalForgetTarget(const MetalTexture* texture) {
  for (int i = Pending.elms() - 1; i >= 0; i--)
    if (Pending[i].texture == texture) Pending.remove(i, true);
  for (MetalTexture*& c : Colour)
    if (c == texture) c = nullptr;
  if (Depth == texture) Depth = nullptr;
  for (MetalTexture*& c : LastColour)
    if (c == texture) c = nullptr;
  if (LastDepth == texture) LastDepth = nullptr;
}

}  // namespace OV
