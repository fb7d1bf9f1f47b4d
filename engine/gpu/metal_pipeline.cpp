/*
 * Turns the draw state, the bound targets and a program's stages into a bound Vulkan pipeline
 * ahead of a draw. MetalDrawStages takes the pipeline of an identical previous draw, finds one in
 * the program's list by key, or has Build create it; it then readies the sampled images, makes
 * sure a pass is open, and lets EncodeState send the values that changed. The caches behind this
 * describe a single pass, and MetalDrawStateEndPass has to run when that pass ends. Programs
 * register themselves in a list and retire their Vulkan objects in release.
 */
#include "engine/gpu/metal_pipeline.h"

#include <cstring>

#include "engine/base/exit.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_bind.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_material_table.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_profile.h"
#include "engine/gpu/metal_stage_file.h"

namespace OV {

MetalPipelineCounters MetalPipelineCount;

namespace {

// A local static exists as soon as the first program's constructor asks for it, even if that
// program is itself a global.
std::vector<MetalProgramStages*>& Programs() {
  static std::vector<MetalProgramStages*> list;
  return list;
}

// Points into a program, so release clears it before the name can go away.
const Str* CurrentTechnique = nullptr;  // the name of the last draw's program
VkPipelineLayout LastLayout = VK_NULL_HANDLE;

// --- Blend table: RGB source, RGB destination, alpha source, alpha destination ---
constexpr VkBlendFactor ZERO = VK_BLEND_FACTOR_ZERO, ONE = VK_BLEND_FACTOR_ONE,
                        SA = VK_BLEND_FACTOR_SRC_ALPHA, ISA = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                        ISC = VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, DC = VK_BLEND_FACTOR_DST_COLOR,
                        IDC = VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, DA = VK_BLEND_FACTOR_DST_ALPHA,
                        IDA = VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, KC = VK_BLEND_FACTOR_CONSTANT_COLOR,
                        IKC = VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR, KA = VK_BLEND_FACTOR_CONSTANT_ALPHA,
                        IKA = VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA;
// clang-format off
constexpr MetalBlendAttachment BlendTable[18] = {
    {VK_FALSE, ONE, ZERO, ONE, ZERO},
    {VK_TRUE, SA,   ISA,  IDA,  ONE},
    {VK_TRUE, ONE,  ISA,  IDA,  ONE},
    {VK_TRUE, ONE,  ONE,  ONE,  ONE},
    {VK_TRUE, DC,   ZERO, DA,   ZERO},
    {VK_TRUE, ONE,  ONE,  ZERO, ONE},
    {VK_TRUE, SA,   ONE,  ZERO, ONE},
    {VK_TRUE, SA,   ISA,  ZERO, ISA},
    {VK_TRUE, SA,   ISA,  KA,   ISA},
    {VK_TRUE, ONE,  ISA,  ZERO, ISA},
    {VK_TRUE, SA,   ONE,  KA,   ISA},
    {VK_TRUE, SA,   ISA,  KA,   ISA},
    {VK_TRUE, SA,   ISA,  ZERO, ONE},
    {VK_TRUE, KC,   IKC,  KA,   IKA},
    {VK_TRUE, KC,   ISC,  ONE,  ISA},
    {VK_TRUE, KC,   ISC,  ZERO, ISA},
    {VK_TRUE, ZERO, ONE,  ONE,  ZERO},
    {VK_TRUE, IDC,  ZERO, IDA,  ZERO},
};
// clang-format on
constexpr MetalBlendAttachment SecondTargetAccumulates = {VK_TRUE, IDC, ONE, IDA, ONE};

// --- Depth-stencil records ---
struct StencilRow {
  VkCompareOp compare;  // NEVER: no stencil test
  // read masks the comparison, write masks the bits that may change.
  uint32_t read, write;
  // Applied when stencil and depth both pass; EncodeState keeps the value in the other cases.
  VkStencilOp pass;
};
// Indexed by the stencil mode. The modes from 2 on work on single bits: mode 2 writes bit 1 of the
// mask and mode 3 draws where that bit equals the reference's, and so on for 2, 8 and 16. Mode 6
// tests bit 4, which only mode 1 can write, as it replaces the whole byte.
constexpr StencilRow StencilTable[11] = {
    {VK_COMPARE_OP_NEVER, 0, 0, VK_STENCIL_OP_KEEP},       {VK_COMPARE_OP_ALWAYS, 255, 255, VK_STENCIL_OP_REPLACE},
    {VK_COMPARE_OP_ALWAYS, 1, 1, VK_STENCIL_OP_REPLACE},   {VK_COMPARE_OP_EQUAL, 1, 0, VK_STENCIL_OP_KEEP},
    {VK_COMPARE_OP_ALWAYS, 2, 2, VK_STENCIL_OP_REPLACE},   {VK_COMPARE_OP_EQUAL, 2, 0, VK_STENCIL_OP_KEEP},
    {VK_COMPARE_OP_EQUAL, 4, 0, VK_STENCIL_OP_KEEP},       {VK_COMPARE_OP_ALWAYS, 8, 8, VK_STENCIL_OP_REPLACE},
    {VK_COMPARE_OP_EQUAL, 8, 0, VK_STENCIL_OP_KEEP},       {VK_COMPARE_OP_ALWAYS, 16, 16, VK_STENCIL_OP_REPLACE},
    {VK_COMPARE_OP_EQUAL, 16, 0, VK_STENCIL_OP_KEEP},
};
// Indexed by the draw state's comparison. Entry 0 also serves draws without a depth test.
constexpr VkCompareOp DepthCompareOps[5] = {VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_EQUAL, VK_COMPARE_OP_GREATER,
                                            VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_LESS};
// One record for each of the 5 * 2 * 11 = 110 combinations. Their addresses stay fixed, so the
// encoder cache can compare pointers instead of contents.
MetalDepthStencil DepthStencil[5][2][11];
bool DepthStencilBuilt[5][2][11] = {};

// --- Encoder state cache: valid flag and last value of each, per pass ---
struct Floats2 {
  float v[2];
};
struct Floats4 {
  float v[4];
};
// What the command buffer was last told in this pass. A value counts only while its flag is set; a
// cleared flag forces the next draw to send it.
struct Encoder {
  bool viewport_valid = false, scissor_valid = false, pipeline_valid = false, ds_valid = false, ref_valid = false,
       cull_valid = false, front_valid = false, bias_valid = false, blend_valid = false, topology_valid = false;
  VkViewport viewport{};
  VkRect2D scissor{};
  VkPipeline pipeline = VK_NULL_HANDLE;
  const MetalDepthStencil* ds = nullptr;
  uint32_t ref = 0;
  VkCullModeFlags cull = 0;
  VkFrontFace front = VK_FRONT_FACE_CLOCKWISE;
  Floats2 bias{};
  Floats4 blend{};
  VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
};
Encoder Enc;
// Must equal the number of Differs calls in EncodeState, because a fully reused draw adds it to
// the statistics in one step.
constexpr uint32_t EncoderValues = 10;  // the values EncodeState compares
// Valid only after EncodeState has run to its end, so a match means that every value is in place.
struct LastDraw {
  bool valid = false;
  MetalDrawState state;
  const MetalTexture* depth = nullptr;
};
LastDraw Last;  // the state the encoder values were set from, in this pass
// The last draw's program, vertex layout and pipeline, in the pass it drew in:
// a draw repeating them (same targets, state and bias constants) takes the
// pipeline without making its key.
struct RepeatDraw {
  const MetalProgramStages* program = nullptr;  // null: none
  const MetalVertexLayout* layout = nullptr;
  // An index rather than a pointer, since the vector may move its elements when a pipeline is
  // added.
  size_t pipeline = 0;  // index in program->pipelines
  uint64_t pass = 0;    // MetalPassCount.passes when it drew
  int clip = 0;
  MetalPrimitive primitive = METAL_TRIANGLES;
  float bias[4] = {};
  // Colour target 0, or the depth target when there is no colour 0.
  MetalTexture* reference = nullptr;
  MetalTexture* depth = nullptr;
  bool stencil_bits = false;
};
RepeatDraw Repeat;
MetalProfileFrame* Profile = nullptr;  // the frame's record during a draw step

// Counts towards the running totals and, during a draw step with a profile record, towards that
// frame as well.
void CountState(bool reused) {
  MetalProfileFrame* f = Profile;
  if (reused) {
    MetalPipelineCount.state_reuses++;
    if (f) f->state_reuses++;
  } else {
    MetalPipelineCount.state_sets++;
    if (f) f->state_sets++;
  }
}

// True when value must be set (and is now the cached one).
template <typename T>
bool Differs(bool& valid, T& last, const T& value) {
  // Compares bytes, so 0.0 and -0.0 count as different, which costs at most a redundant call. With
  // state reuse switched off every value is sent for every draw.
  if (MetalSwitch.state_reuse && valid && !memcmp(&last, &value, sizeof(T))) {
    CountState(true);
    return false;
  }
  valid = true;
  last = value;
  CountState(false);
  return true;
}

// The key holds bias constants as raw bits, which makes equality exact; Build copies them back
// into floats.
uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

// k holds every key field but the attributes, which come from layout.
bool SameKey(const MetalPipeline& p, const MetalPipeline& k, const MetalVertexLayout& layout) {
  const size_t n = size_t(layout.attributes.elms());
  // The count is compared first because the memcmp below reads n entries from both sides.
  if (p.stride != k.stride || p.instanced != k.instanced || p.attributes.size() != n) return false;
  if (n && memcmp(p.attributes.data(), layout.attributes.data(), n * sizeof(MetalVertexAttribute))) return false;
  return p.blend == k.blend && p.clip == k.clip && !memcmp(p.bias, k.bias, sizeof(p.bias)) &&
         !memcmp(p.formats, k.formats, sizeof(p.formats)) && p.wire == k.wire && p.depth_clamp == k.depth_clamp &&
         p.primitive_class == k.primitive_class;
}

// Repeats needs this although it has compared the layout's address: the object there may have been
// changed since the last draw.
bool SameLayout(const MetalPipeline& p, const MetalVertexLayout& layout) {
  const size_t n = size_t(layout.attributes.elms());
  return p.stride == layout.stride && p.instanced == layout.instanced && p.attributes.size() == n &&
         (!n || !memcmp(p.attributes.data(), layout.attributes.data(), n * sizeof(MetalVertexAttribute)));
}

// Whether this draw repeats the last one's pipeline in the same, still open pass.
bool Repeats(const MetalProgramStages& p, const MetalVertexLayout& layout, MetalPrimitive primitive, int clip,
             const float bias[4], const MetalDrawState& st) {
  const RepeatDraw& r = Repeat;
  // The cheap comparisons come first, as this runs for every draw.
  if (r.program != &p || r.layout != &layout || r.clip != clip || r.primitive != primitive) return false;
  // A requested pass end means the targets may have changed, so the remembered reference and depth
  // could be stale. The pass number rules out a different pass that opened in between.
  if (!MetalSwitch.state_reuse || !Last.valid || !MetalPassContinues() || MetalPassCount.passes != r.pass) return false;
  if (memcmp(r.bias, bias, sizeof(r.bias)) || memcmp(&Last.state, &st, sizeof(st))) return false;
  // The index is checked against the list before it is used.
  return r.pipeline < p.pipelines.size() && SameLayout(p.pipelines[r.pipeline], layout);
}

// Lists and strips of one class share a pipeline, because the exact topology is set dynamically.
uint8_t PrimitiveClass(MetalPrimitive p) { return p == METAL_LINES || p == METAL_LINE_STRIP ? 1 : 0; }

VkPrimitiveTopology Topology(MetalPrimitive p) {
  switch (p) {
    case METAL_TRIANGLE_STRIP: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    case METAL_LINES: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case METAL_LINE_STRIP: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  }
}

bool UsesTable(const MetalStage& s) {
  for (const MetalBinding& b : s.bindings)
    if (b.kind == METAL_BIND_MATERIAL_TABLE) return true;
  return false;
}

// Made on first use and kept for each clip variant until release.
VkPipelineLayout LayoutFor(MetalProgramStages& p, int clip) {
  if (p.layout[clip]) return p.layout[clip];
  MetalStage& vs = p.vertex[clip];
  MetalStage* ps = p.has_pixel ? &p.pixel[clip] : nullptr;
  // Set 0 is the vertex stage and set 1 the pixel stage. Without a pixel stage an empty layout
  // fills set 1, so the material table stays at set 2.
  VkDescriptorSetLayout sets[3] = {MetalStageSetLayout(vs), ps ? MetalStageSetLayout(*ps) : MetalEmptySetLayout(),
                                   VK_NULL_HANDLE};
  uint32_t count = 2;
  // The third set is declared only if one of the stages binds the table; otherwise count remains
  // 2.
  if (UsesTable(vs) || (ps && UsesTable(*ps))) sets[count++] = MetalMaterialTableLayout();
  VkPipelineLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  info.setLayoutCount = count;
  info.pSetLayouts = sets;
  MetalCheck(vkCreatePipelineLayout(MetalGpu.device, &info, nullptr, &p.layout[clip]));
  return p.layout[clip];
}

void Trace(const MetalProgramStages& p, const MetalPipeline& k) {
  Str line = "METAL_PIPELINE frame=";
  line += MetalFrameNumber();
  line += " key=";
  line += p.name;
  line += " vs=";
  line += p.vertex_key[k.clip];
  if (p.has_pixel) {
    line += " ps=";
    line += p.pixel_key[k.clip];
  }
  line += " stride=";
  line += k.stride;
  line += " rate=";
  line += k.instanced;
  line += " alpha=";
  line += uint32_t(k.blend);
  line += " clip=";
  line += uint32_t(k.clip ? 1 : 0);
  line += " formats=";
  // The depth format comes first, then colours 3 down to 0.
  for (int i : {4, 3, 2, 1, 0}) {
    line += k.formats[i];
    line += ",";
  }
  line += " bias=";
  for (int i = 3; i >= 0; i--) {
    // Printed as raw bits: a bias of 0.5 shows as 1056964608.
    line += k.bias[i];
    line += ",";
  }
  line += " attrs=";
  for (const MetalVertexAttribute& a : k.attributes) {
    line += a.location;
    line += ":";
    line += a.binding;
    line += ":";
    line += a.format;
    line += ":";
    line += a.offset;
    line += ",";
  }
  LogLine(line);
}

[[noreturn]] void Fail(const char* text, const Str& name) {
  Str s = text;
  s += name;
  Exit(s);
}

// Creates the pipeline for key k and returns it; a failure ends the program, so the caller gets no
// null handle. Whatever EncodeState sets per draw is left at zero here and declared dynamic.
VkPipeline Build(MetalProgramStages& p, const MetalPipeline& k, const MetalVertexLayout& layout,
                 VkPipelineLayout pipeline_layout, bool stencil) {
  MetalStage& vs = p.vertex[k.clip];
  MetalStage* ps = p.has_pixel ? &p.pixel[k.clip] : nullptr;
  float c[4];
  for (int i = 0; i < 4; i++) memcpy(&c[i], &k.bias[i], 4);
  // The stage records point into these two, so they must live until vkCreateGraphicsPipelines has
  // returned.
  MetalSpecialization vspec, pspec;
  MetalSpecialize(vs, c[0], c[1], c[2], c[3], vspec);
  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vs.function;
  stages[0].pName = "main";  // each library function is a module of its own
  stages[0].pSpecializationInfo = &vspec.info;
  uint32_t stage_count = 1;
  if (ps) {
    MetalSpecialize(*ps, c[0], c[1], c[2], c[3], pspec);
    // Copies the structure type and the entry name; stage, module and specialization are then
    // replaced.
    stages[1] = stages[0];
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = ps->function;
    stages[1].pSpecializationInfo = &pspec.info;
    stage_count = 2;
  }

  // Vertex inputs: the attributes the function reads, from the last to the first.
  VkVertexInputAttributeDescription attributes[32];
  uint32_t attribute_count = 0, found = 0;
  // Walking backwards while found skips repeats means that the later of two attributes with the
  // same location wins.
  for (size_t i = layout.attributes.elms(); i-- > 0;) {
    const MetalVertexAttribute& a = layout.attributes[int(i)];
    // The range test comes first because shifting a 32-bit mask by 32 or more is undefined. A mask
    // of 5 picks locations 0 and 2.
    if (a.location >= 32 || !(vs.vertex_input_mask >> a.location & 1) || (found >> a.location & 1)) continue;
    attributes[attribute_count++] = {a.location, 0, MetalVertexFormat(a.format), a.offset};
    found |= 1u << a.location;
  }
  // A mesh may offer more attributes than the shader reads, but not fewer.
  if (found != vs.vertex_input_mask) Fail("Metal shader vertex inputs do not match mesh: ", p.name);
  VkVertexInputBindingDescription binding{0, uint32_t(layout.stride),
                                          layout.instanced == 1 ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX};
  VkPipelineVertexInputStateCreateInfo input{};
  input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  // A stride of 0 declares no vertex buffer at all.
  input.vertexBindingDescriptionCount = layout.stride > 0 ? 1 : 0;
  input.pVertexBindingDescriptions = &binding;
  input.vertexAttributeDescriptionCount = attribute_count;
  input.pVertexAttributeDescriptions = attributes;

  VkPipelineInputAssemblyStateCreateInfo assembly{};
  assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  // With dynamic topology the pipeline fixes just the class; EncodeState picks list or strip, and
  // its choice has to be of this class.
  assembly.topology = k.primitive_class ? VK_PRIMITIVE_TOPOLOGY_LINE_LIST : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo viewport{};
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  // Only the counts are fixed here, the rectangles being dynamic.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{};
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  // Enabling the clamp also turns off clipping against the near and far planes, hence the inverted
  // depthClip in the key.
  raster.depthClampEnable = k.depth_clamp;
  raster.polygonMode = k.wire ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
  raster.lineWidth = 1;
  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineDepthStencilStateCreateInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;

  // Colour attachments 3, 2, 1, 0.
  VkPipelineColorBlendAttachmentState blend[4]{};
  VkFormat colour_formats[4] = {};
  uint32_t colour_count = 0;
  for (int i = 3; i >= 0; i--) {
    colour_formats[i] = VkFormat(k.formats[i]);
    blend[i].colorWriteMask = 0xF;
    if (!k.formats[i]) continue;
    // The first format met from the top sets the count: formats in slots 0 and 2 give 3, and slot
    // 1 stays undefined with blending off.
    if (!colour_count) colour_count = uint32_t(i) + 1;
    MetalBlendAttachment b = MetalBlendFor(k.blend, i);
    blend[i].blendEnable = b.enable;
    blend[i].srcColorBlendFactor = b.src_color;
    blend[i].dstColorBlendFactor = b.dst_color;
    blend[i].srcAlphaBlendFactor = b.src_alpha;
    blend[i].dstAlphaBlendFactor = b.dst_alpha;
  }
  VkPipelineColorBlendStateCreateInfo colour{};
  colour.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  colour.attachmentCount = colour_count;
  colour.pAttachments = blend;

  // EncodeState has to set each state in this list before the first draw of a pass. Whoever adds
  // one here must add its command there, or the draw uses an undefined value.
  const VkDynamicState dynamic[] = {
      VK_DYNAMIC_STATE_VIEWPORT,           VK_DYNAMIC_STATE_SCISSOR,          VK_DYNAMIC_STATE_DEPTH_BIAS,
      VK_DYNAMIC_STATE_BLEND_CONSTANTS,    VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK, VK_DYNAMIC_STATE_STENCIL_WRITE_MASK,
      VK_DYNAMIC_STATE_STENCIL_REFERENCE,  VK_DYNAMIC_STATE_CULL_MODE,        VK_DYNAMIC_STATE_FRONT_FACE,
      VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY, VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE, VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE,
      VK_DYNAMIC_STATE_DEPTH_COMPARE_OP,   VK_DYNAMIC_STATE_DEPTH_BIAS_ENABLE, VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE,
      VK_DYNAMIC_STATE_STENCIL_OP,
  };
  VkPipelineDynamicStateCreateInfo dynamic_info{};
  dynamic_info.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic_info.dynamicStateCount = uint32_t(sizeof(dynamic) / sizeof(dynamic[0]));
  dynamic_info.pDynamicStates = dynamic;

  // Dynamic rendering has no render pass object, so the formats are given here and must match the
  // attachments of the pass drawn in.
  VkPipelineRenderingCreateInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rendering.colorAttachmentCount = colour_count;
  rendering.pColorAttachmentFormats = colour_formats;
  rendering.depthAttachmentFormat = VkFormat(k.formats[4]);
  // Stencil shares the image of the depth target, so its format is the same one when the target
  // has stencil bits.
  rendering.stencilAttachmentFormat = stencil ? VkFormat(k.formats[4]) : VK_FORMAT_UNDEFINED;

  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.pNext = &rendering;
  info.stageCount = stage_count;
  info.pStages = stages;
  info.pVertexInputState = &input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth;
  info.pColorBlendState = &colour;
  info.pDynamicState = &dynamic_info;
  info.layout = pipeline_layout;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkResult r = vkCreateGraphicsPipelines(MetalGpu.device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
  if (r != VK_SUCCESS) {
    Str s = "Metal shader pipeline ";
    s += p.name;
    s += ": ";
    s += MetalResultName(r);
    Exit(s);
  }
  return pipeline;
}

// Steps from the viewport to the blend colour; false when the scissor is empty.
bool EncodeState(VkCommandBuffer cmd, const MetalDrawState& st, const MetalTexture* reference,
                 const MetalTexture* depth, bool stencil_bits, const MetalPipeline* pipeline,
                 MetalPrimitive primitive) {
  const RectI& v = st.viewport;
  VkViewport viewport{float(v.min.x), float(v.min.y), float(v.max.x - v.min.x), float(v.max.y - v.min.y), 0, 1};
  if (Differs(Enc.viewport_valid, Enc.viewport, viewport)) vkCmdSetViewport(cmd, 0, 1, &viewport);

  // With the scissor off the viewport rectangle takes its place, so nothing lands outside the
  // viewport.
  const RectI& r = st.scissor ? st.scissorRect : st.viewport;
  // Within the pass's area, which a drawable larger than the depth target exceeds.
  const VecI2 area = MetalPassOpen() ? MetalPassArea() : VecI2(reference->width, reference->height);
  const int w = area.x, h = area.y;
  // Clamps a span to 0..size and makes an inverted one empty. With size 400, -10..500 becomes
  // 0..400, 450..500 becomes 400..400, and 100..50 becomes 100..100.
  auto span = [](int lo, int hi, int size, int& a, int& b) {
    a = lo < 0 ? 0 : lo >= size ? size : lo;
    b = hi >= size ? size : hi <= a ? a : hi;
  };
  int x0, x1, y0, y1;
  span(r.min.x, r.max.x, w, x0, x1);
  span(r.min.y, r.max.y, h, y0, y1);
  // Nothing could be drawn, so the caller skips the draw. The viewport may already be set, which
  // the cache has recorded correctly.
  if (x1 == x0 || y1 == y0) return false;
  VkRect2D scissor{{x0, y0}, {uint32_t(x1 - x0), uint32_t(y1 - y0)}};
  if (Differs(Enc.scissor_valid, Enc.scissor, scissor)) vkCmdSetScissor(cmd, 0, 1, &scissor);

  if (Differs(Enc.pipeline_valid, Enc.pipeline, pipeline->pipeline))
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->pipeline);
  const VkPrimitiveTopology topology = Topology(primitive);
  if (Differs(Enc.topology_valid, Enc.topology, topology)) vkCmdSetPrimitiveTopology(cmd, topology);

  // Depth and stencil.
  const bool tested = st.depthTest && depth;
  const int func = tested ? st.depthCompare : 0;
  // The stencil mode has no effect on a target without stencil bits.
  const int stencil = stencil_bits ? st.stencil : 0;
  const bool write = tested ? st.depthWrite : false;
  const MetalDepthStencil* ds = &MetalDepthStencilState(func, write, stencil);
  // Mode 6 compares bit 4 for equality, so the reference is forced to 4: it draws where that bit
  // is set, whatever the state's reference says.
  const uint32_t ref = stencil == 6 ? 4 : st.stencilRef;
  if (Differs(Enc.ref_valid, Enc.ref, ref)) vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, ref);
  // One pointer stands for all the depth and stencil settings below, so they are sent together or
  // not at all.
  if (Differs(Enc.ds_valid, Enc.ds, ds)) {
    vkCmdSetDepthTestEnable(cmd, depth ? VK_TRUE : VK_FALSE);  // Always when off: writes need the test
    vkCmdSetDepthWriteEnable(cmd, ds->write);
    vkCmdSetDepthCompareOp(cmd, ds->compare);
    vkCmdSetStencilTestEnable(cmd, ds->stencil);
    vkCmdSetStencilOp(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, VK_STENCIL_OP_KEEP, ds->stencil_pass, VK_STENCIL_OP_KEEP,
                      ds->stencil_compare);
    vkCmdSetStencilCompareMask(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, ds->read_mask);
    vkCmdSetStencilWriteMask(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, ds->write_mask);
  }
  if (st.depthWrite && depth) MetalMarkDepthWritten();

  const VkCullModeFlags cull = st.cull ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE;
  if (Differs(Enc.cull_valid, Enc.cull, cull)) vkCmdSetCullMode(cmd, cull);
  const VkFrontFace front = st.frontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
  if (Differs(Enc.front_valid, Enc.front, front)) vkCmdSetFrontFace(cmd, front);
  // The mask keeps the index within 0..3.
  const MetalDepthBiasValues& bias_mode = MetalDepthBias[st.depthBias & 3];
  const Floats2 bias{{bias_mode.constant, bias_mode.slope}};
  if (Differs(Enc.bias_valid, Enc.bias, bias)) {
    // When both parts are zero the bias is switched off altogether.
    vkCmdSetDepthBiasEnable(cmd, bias.v[0] != 0 || bias.v[1] != 0);
    // The middle argument is the clamp; 0 means the bias is not limited.
    vkCmdSetDepthBias(cmd, bias.v[0], 0, bias.v[1]);
  }
  const Floats4 blend{{st.blendColorLinear.x, st.blendColorLinear.y, st.blendColorLinear.z, st.blendColorLinear.w}};
  if (Differs(Enc.blend_valid, Enc.blend, blend)) vkCmdSetBlendConstants(cmd, blend.v);

  return true;
}

// This and DestroyLayout have the signature MetalRetire expects for its callback.
void DestroyPipeline(void* p) { vkDestroyPipeline(MetalGpu.device, VkPipeline(p), nullptr); }
void DestroyLayout(void* p) { vkDestroyPipelineLayout(MetalGpu.device, VkPipelineLayout(p), nullptr); }

}  // namespace

// --- Tables ---

MetalBlendAttachment MetalBlendFor(uint8_t mode, int attachment) {
  // The table has 18 rows, so a larger mode would read past its end.
  if (mode >= 18) {
    Str s = "Metal: unsupported blend mode ";
    s += uint32_t(mode);
    Exit(s);
  }
  // In these three modes the second target adds the source scaled by one minus what is there: 0.5
  // onto 0.5 gives 0.5 * 0.5 + 0.5 = 0.75. Values within 0..1 therefore never exceed 1.
  if (attachment == 1 && (mode == 7 || mode == 8 || mode == 10)) return SecondTargetAccumulates;
  return BlendTable[mode];
}

VkFormat MetalVertexFormat(uint32_t code) {
  // The codes already are VkFormat numbers and pass through unchanged; the list only limits which
  // ones are accepted.
  switch (code) {
    case 37: case 38: case 41: case 77: case 83: case 92: case 97: case 100: case 103: case 106: case 109:
      return VkFormat(code);
  }
  Str s = "Metal vertex format is not implemented: ";
  s += code;
  Exit(s);
}

// Fills the record on first request and returns the same address for the same arguments from then
// on, which the pointer comparison in EncodeState depends on. Arguments out of range are fatal, as
// they index the tables.
const MetalDepthStencil& MetalDepthStencilState(int compare, bool write, int stencil) {
  if (compare < 0 || compare >= 5) Exit("Metal: invalid depth comparison.");
  if (stencil < 0 || stencil >= 11) Exit("Metal: invalid stencil mode.");
  MetalDepthStencil& e = DepthStencil[compare][write][stencil];
  if (!DepthStencilBuilt[compare][write][stencil]) {
    const StencilRow& s = StencilTable[stencil];
    // Mode 0 turns the stencil test off and stores ALWAYS in place of the table's NEVER.
    // Comparison 3 with write on and mode 0 gives GREATER_OR_EQUAL, writing, no stencil.
    e = {DepthCompareOps[compare], write ? VK_TRUE : VK_FALSE, stencil > 0 ? VK_TRUE : VK_FALSE,
         stencil > 0 ? s.compare : VK_COMPARE_OP_ALWAYS, s.pass, s.read, s.write};
    DepthStencilBuilt[compare][write][stencil] = true;
  }
  return e;
}

bool MetalDepthStencilBuilt(int compare, bool write, int stencil) {
  // The ranges are tested before the array is indexed, so a bad argument simply gives false.
  return compare >= 0 && compare < 5 && stencil >= 0 && stencil < 11 && DepthStencilBuilt[compare][write][stencil];
}

// --- Programs ---

MetalProgramStages::MetalProgramStages() { Programs().push_back(this); }

// release runs first, while the members it reads still exist. The last list entry then moves into
// the gap, so the list keeps no order.
MetalProgramStages::~MetalProgramStages() {
  release();
  std::vector<MetalProgramStages*>& list = Programs();
  for (size_t i = 0; i < list.size(); i++)
    if (list[i] == this) {
      list[i] = list.back();
      list.pop_back();
      break;
    }
}

// Leaves the program empty and may run again, as everything it hands over is reset. The Vulkan
// objects are retired, not destroyed on the spot.
void MetalProgramStages::release() {
  if (CurrentTechnique == &name) CurrentTechnique = nullptr;
  // The remembered index refers to the list cleared below.
  if (Repeat.program == this) Repeat = RepeatDraw();
  // Without a device there is nothing to destroy the handles with, so they are just forgotten.
  const bool device = MetalAvailable();
  for (MetalPipeline& x : pipelines)
    if (device && x.pipeline) MetalRetire(DestroyPipeline, x.pipeline);
  pipelines.clear();
  for (int clip = 0; clip < 2; clip++) {
    if (device && layout[clip]) MetalRetire(DestroyLayout, layout[clip]);
    layout[clip] = VK_NULL_HANDLE;
    for (MetalStage* s : {&vertex[clip], &pixel[clip]}) {
      // Has to come before the assignment that wipes the stage and its layout with it.
      if (device) MetalReleaseStageLayout(*s);
      *s = MetalStage();
    }
    // The program owns these objects; deleting null does nothing.
    delete tess[clip];
    tess[clip] = nullptr;
  }
}

const Str& MetalCurrentTechnique() {
  static const Str none;
  return CurrentTechnique ? *CurrentTechnique : none;
}
VkPipelineLayout MetalBoundLayout() { return LastLayout; }

// --- The draw step ---

bool MetalDrawStages(MetalProgramStages& p, const MetalVertexLayout& layout, MetalPrimitive primitive) {
  // False tells the caller to skip the draw: there is no drawable or the scissor is empty. On true
  // the pass is open with pipeline, state and both stages bound. A missing vertex shader, a
  // missing target or a tessellated program is fatal.
  MetalRequireRenderThread();
  const MetalDrawState& st = *MetalState;
  // Selects one of the two variants of each stage, and with it the layout.
  const int clip = MetalDisplay.clip ? 1 : 0;
  if (p.tessellated) Fail("Metal tessellated drawing is not implemented: ", p.name);
  MetalStage& vs = p.vertex[clip];
  MetalStage* ps = p.has_pixel ? &p.pixel[clip] : nullptr;
  if (!vs.function) Fail("Metal vertex shader missing: ", p.name);

  // Bias constants.
  const uint32_t mask = vs.constant_mask | (ps ? ps->constant_mask : 0);
  const int token = MetalCurrentSampler2D();
  // Besides the stage's own mask, the second constant depends on the current sampler being one of
  // these four.
  const bool second = token == METAL_SAMPLER2D_NONE || token == METAL_SAMPLER2D_LINEAR_CLAMP ||
                      token == METAL_SAMPLER2D_LINEAR_WRAP || token == METAL_SAMPLER2D_ANISO_CLAMP;
  // A constant that no stage reads is zeroed, so changing it does not produce another pipeline. A
  // mask of 5 gives {mipBias, 0, bias2, 0}.
  const float c[4] = {mask & 1 ? MetalDisplay.mipBias : 0.0f, mask & 2 && second ? MetalDisplay.bias2 : 0.0f,
                      mask & 4 ? MetalDisplay.bias2 : 0.0f, mask & 8 ? MetalDisplay.bias3 : 0.0f};

  MetalPipeline* pipeline = nullptr;
  VkPipelineLayout pipeline_layout;
  MetalTexture* reference;
  MetalTexture* depth;
  bool stencil_bits;
  const bool repeated = Repeats(p, layout, primitive, clip, c, st);
  if (repeated) {
    pipeline = &p.pipelines[Repeat.pipeline];
    MetalPipelineCount.reused++;
    // Exists already, because the draw being repeated went through LayoutFor.
    pipeline_layout = p.layout[clip];
    reference = Repeat.reference;
    depth = Repeat.depth;
    stencil_bits = Repeat.stencil_bits;
  } else {
    // Forgotten before any early return, so a draw that gets no further cannot be repeated.
    Repeat.program = nullptr;
    // Targets and their formats.
    MetalTexture* colour[4];
    for (int i = 0; i < 4; i++) colour[i] = MetalBoundColor(i);
    depth = MetalBoundDepth();
    // Colours 1 to 3 alone do not count as a target here.
    reference = colour[0] ? colour[0] : depth;
    if (!reference && MetalDrawableBound()) return false;  // the window is minimised: no drawable to draw into
    if (!reference) Exit("Metal draw has no render target.");
    stencil_bits = depth && ImageTI(depth->type).stencil;

    MetalPipeline key;
    key.stride = layout.stride;
    key.instanced = layout.instanced;
    // Format 0 marks an empty slot, for the search as well as for Build.
    for (int i = 0; i < 4; i++) key.formats[i] = colour[i] ? uint32_t(colour[i]->format) : 0;
    key.formats[4] = depth ? uint32_t(depth->format) : 0;
    key.blend = st.blend;
    key.clip = uint8_t(clip);
    for (int i = 0; i < 4; i++) key.bias[i] = Bits(c[i]);
    key.wire = st.wire;
    key.depth_clamp = !st.depthClip;
    key.primitive_class = PrimitiveClass(primitive);

    // Newest first. The attributes are compared straight from the layout, so a hit copies nothing.
    for (size_t i = p.pipelines.size(); i-- > 0;)
      if (SameKey(p.pipelines[i], key, layout)) {
        pipeline = &p.pipelines[i];
        MetalPipelineCount.reused++;
        break;
      }
    // Needed for a found pipeline as well, since the stages are bound with it further down.
    pipeline_layout = LayoutFor(p, clip);
    if (!pipeline) {
      if (key.blend >= 18) MetalBlendFor(key.blend, 0);  // fatal
      // The stored key needs a copy of its own, as the caller's layout may change or go away.
      key.attributes.assign(layout.attributes.data(), layout.attributes.data() + layout.attributes.elms());
      key.pipeline = Build(p, key, layout, pipeline_layout, stencil_bits);
      p.pipelines.push_back(std::move(key));
      // Taken only after push_back, which may move all the elements.
      pipeline = &p.pipelines.back();
      MetalPipelineCount.created++;
      MetalPipelineCount.last_frame = MetalFrameNumber();
      if (MetalSwitch.trace_preparation) Trace(p, *pipeline);
    }
  }

  // Images the stages sample get ready before the pass opens.
  MetalFrameBegin();
  Profile = MetalProfileRecord(MetalFrameNumber());
  // Asked for before the pass opens; if an open pass keeps depth read-only, this ends it.
  if (depth && st.depthTest && st.depthWrite) MetalDepthReadOnly(false);  // sampling it instead is refused below
  CurrentTechnique = &p.name;  // the notices of the preparation name this draw
  MetalPrepareStageImages(vs);
  if (ps) MetalPrepareStageImages(*ps);
  // A pass going on with the same targets needs nothing of MetalBeginPass.
  if (!MetalPassContinues()) MetalBeginPass(false, nullptr, false, 0, -1);
  VkCommandBuffer cmd = MetalCommandBuffer();
  // The same state as the previous draw of this pass with the same pipeline:
  // every encoder value is already set (a repeated draw compared it already).
  if (MetalSwitch.state_reuse && Last.valid &&
      (repeated || (Enc.pipeline == pipeline->pipeline && Enc.topology == Topology(primitive) && Last.depth == depth &&
                    !memcmp(&Last.state, &st, sizeof(st))))) {
    // Counted as if each value had been compared and found equal, which keeps the statistics
    // consistent with the slow path.
    MetalPipelineCount.state_reuses += EncoderValues;
    if (Profile) Profile->state_reuses += EncoderValues;
    // The flag belongs to the pass and EncodeState is skipped here, so this path has to raise it
    // too.
    if (st.depthWrite && depth) MetalMarkDepthWritten();
  } else {
    // Stays false if EncodeState gives up halfway, which makes the next draw compare every value
    // again and also keeps Repeats from matching.
    Last.valid = false;
    if (!EncodeState(cmd, st, reference, depth, stencil_bits, pipeline, primitive)) return false;
    Last = {true, st, depth};
  }
  // For a repeated draw only the pass number can have changed. Otherwise the whole record is
  // written, with the pipeline turned into its index in the list.
  if (repeated)
    Repeat.pass = MetalPassCount.passes;  // the preparation may have opened another pass
  else
    Repeat = {&p, &layout, size_t(pipeline - p.pipelines.data()), MetalPassCount.passes, clip, primitive,
              {c[0], c[1], c[2], c[3]}, reference, depth, stencil_bits};

  LastLayout = pipeline_layout;
  // The second argument tells the stages apart: 1 for vertex, 0 for pixel.
  MetalBindStage(vs, 1, pipeline_layout);
  if (ps) MetalBindStage(*ps, 0, pipeline_layout);
  return true;
}

// Called by MetalEndPass. A fresh Encoder has all its flags cleared, so the first draw of the next
// pass sends all ten values.
void MetalDrawStateEndPass() {
  Enc = Encoder();
  Last.valid = false;
}

// The programs stay registered and keep their place in the list; only their contents go.
void MetalReleasePrograms() {
  for (MetalProgramStages* p : Programs()) p->release();  // retired: the frame shutdown releases them
}

// Puts the file's state back to its starting values. It does not touch the programs, whose
// pipelines go through MetalReleasePrograms.
void MetalPipelineShutdown() {
  MetalDrawStateEndPass();
  Repeat = RepeatDraw();
  CurrentTechnique = nullptr;
  LastLayout = VK_NULL_HANDLE;
  // Clearing the flags is enough, since each record is filled again on its next request.
  for (auto& a : DepthStencilBuilt)
    for (auto& b : a)
      for (bool& x : b) x = false;
  MetalPipelineCount = MetalPipelineCounters();
  MetalStagesLoaded = 0;
  MetalLastStageFrame = 0;
}

}  // namespace OV
