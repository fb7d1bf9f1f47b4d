// The plain-Vulkan baseline of the draw benchmarks: one pipeline of the
// tool-made "Main"'s "vs2DTexCol"/"psTexCol" (premultiplied blending), push
// descriptors, a ring of three offscreen B8G8R8A8_SRGB frames, each cleared
// and then drawn into: draws of the given vertices (20 bytes each: position,
// UV, RGBA8), the scissor and the image changing every `group` draws.
#pragma once
#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/gpu/metal_library_file.h"
#include "plain_vulkan.h"

// Measures the CPU cost of recording many small draws straight through Vulkan. The caller
// describes the scene in the struct, and RunPlainDraws reads the shader library, builds the
// device, ring, buffers, textures and pipeline, records three warm-up frames, and then records one
// frame per benchmark iteration. Thread CPU time is sampled around the draw loop alone and
// reported per draw as encode_ns. The `vertices` array must hold draws * vertices_per_draw * 20
// bytes, and `group` and `images` must be above zero because they are used as divisors.
struct PlainDraws {
  const char* shader_data;  // the folder holding Shader/Metal/Main.metallib
  int width, height;
  // One scissor and texture serve `group` consecutive draws, and the groups cycle through `images`
  // textures.
  int draws, vertices_per_draw, group, images;
  const void* vertices;
  size_t vertex_bytes;
  // Called with the group's number, not the draw's: with group = 4, draws 4 to 7 ask for
  // scissor(1).
  VkRect2D (*scissor)(int group);
  float clear[4];
};

// CPU time of this thread, so a loaded machine's waits do not count.
inline double PlainThreadNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Looks up a SPIR-V entry by name and ends the process if it is absent. The caller destroys the
// module.
inline VkShaderModule PlainModule(VkDevice dev, const OV::MetalLibraryFile& lib, const char* name) {
  const OV::MetalLibraryEntry* e = lib.find(name);
  if (!e) {
    fprintf(stderr, "%s is not in Main.metallib\n", name);
    exit(1);
  }
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // codeSize counts bytes, while the entry stores 32-bit words.
  info.codeSize = e->words.size() * 4;
  info.pCode = e->words.data();
  VkShaderModule m;
  Check(vkCreateShaderModule(dev, &info, nullptr, &m));
  return m;
}

// The full setup and teardown happen on each call, outside the timed loop.
inline void RunPlainDraws(benchmark::State& state, const PlainDraws& p) {
  const int W = p.width, H = p.height, Draws = p.draws, Images = p.images;
  std::ifstream in(std::string(p.shader_data) + "/Shader/Metal/Main.metallib", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  OV::MetalLibraryFile lib;
  // Nothing has been created in Vulkan yet, so this early return has nothing to release.
  if (!OV::MetalReadLibraryFile(bytes, lib)) return state.SkipWithError("cannot read Main.metallib");

  const char* extensions[] = {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME};
  PlainDevice device = CreatePlainDevice(extensions, 1);
  VkDevice dev = device.dev;
  VkQueue queue = device.queue;
  const VkPhysicalDeviceMemoryProperties& mem = device.mem;
  // The command belongs to an extension, so its address is asked of the device, which was created
  // with that extension enabled.
  auto push = reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(vkGetDeviceProcAddr(dev, "vkCmdPushDescriptorSetKHR"));

  // Creates a buffer in host-visible memory and fills it once. The memory is also coherent, so the
  // copy needs no explicit flush before the GPU reads it. The caller owns both the buffer and the
  // memory.
  auto buffer = [&](VkDeviceSize size, VkBufferUsageFlags usage, const void* data, VkBuffer& b, VkDeviceMemory& m) {
    VkBufferCreateInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bi.size = size;
    bi.usage = usage;
    Check(vkCreateBuffer(dev, &bi, nullptr, &b));
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(dev, b, &req);
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = PlainMemoryType(mem, req.memoryTypeBits,
                                    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    Check(vkAllocateMemory(dev, &ai, nullptr, &m));
    Check(vkBindBufferMemory(dev, b, m, 0));
    void* p;
    Check(vkMapMemory(dev, m, 0, size, 0, &p));
    memcpy(p, data, size);
    vkUnmapMemory(dev, m);
  };

  PlainFrameRing ring;
  ring.create(device, uint32_t(W), uint32_t(H), VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
  std::vector<VkImage> tex(static_cast<size_t>(Images));
  std::vector<VkImageView> tex_view(static_cast<size_t>(Images));
  std::vector<VkDeviceMemory> tex_memory(static_cast<size_t>(Images));
  for (int i = 0; i < Images; i++)
    CreatePlainImage(device, VK_FORMAT_R8G8B8A8_UNORM, 16, 16, VK_IMAGE_USAGE_SAMPLED_BIT, tex[size_t(i)],
                     tex_view[size_t(i)], tex_memory[size_t(i)]);
  VkBuffer vb, ub;
  VkDeviceMemory vb_memory, ub_memory;
  buffer(p.vertex_bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, p.vertices, vb, vb_memory);
  // Taken as a scale and an offset, these map 0..W and 0..H to -1..1: x = W gives W * 2 / W - 1 =
  // 1. The other 60 floats are zero, and the 256 bytes cover both ranges bound below, 112 and 32.
  float uniforms[64] = {2.0f / W, 2.0f / H, -1, -1};
  buffer(sizeof(uniforms), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, uniforms, ub, ub_memory);
  VkSamplerCreateInfo si{};
  si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  si.magFilter = si.minFilter = VK_FILTER_LINEAR;
  VkSampler sampler;
  Check(vkCreateSampler(dev, &si, nullptr, &sampler));

  // Set 0: the vertex stage's constants, written once; set 1: pushed.
  VkDescriptorSetLayoutBinding b0{6, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr};
  // The binding numbers here must agree with the shaders and with the dstBinding values pushed in
  // the draw loop.
  VkDescriptorSetLayoutBinding b1[3] = {
      {7, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {32, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {160, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
  VkDescriptorSetLayoutCreateInfo li{};
  li.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  li.bindingCount = 1;
  li.pBindings = &b0;
  VkDescriptorSetLayout set_layouts[2];
  Check(vkCreateDescriptorSetLayout(dev, &li, nullptr, &set_layouts[0]));
  // The create info is reused, and the push flag is set only now so that it applies to set 1 and
  // not to set 0. A push set is written straight into the command buffer and is not allocated from
  // a pool.
  li.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
  li.bindingCount = 3;
  li.pBindings = b1;
  Check(vkCreateDescriptorSetLayout(dev, &li, nullptr, &set_layouts[1]));
  VkPipelineLayoutCreateInfo pli{};
  pli.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  pli.setLayoutCount = 2;
  pli.pSetLayouts = set_layouts;
  VkPipelineLayout layout;
  Check(vkCreatePipelineLayout(dev, &pli, nullptr, &layout));
  // Room for one uniform buffer in one set is enough, since set 0 is the only set allocated.
  VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1};
  VkDescriptorPoolCreateInfo dpi{};
  dpi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  dpi.maxSets = 1;
  dpi.poolSizeCount = 1;
  dpi.pPoolSizes = &ps;
  VkDescriptorPool dpool;
  Check(vkCreateDescriptorPool(dev, &dpi, nullptr, &dpool));
  VkDescriptorSetAllocateInfo dai{};
  dai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  dai.descriptorPool = dpool;
  dai.descriptorSetCount = 1;
  dai.pSetLayouts = &set_layouts[0];
  VkDescriptorSet set0;
  Check(vkAllocateDescriptorSets(dev, &dai, &set0));
  VkDescriptorBufferInfo vinfo{ub, 0, 112};
  VkWriteDescriptorSet w0{};
  w0.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  w0.dstSet = set0;
  w0.dstBinding = 6;
  w0.descriptorCount = 1;
  w0.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  w0.pBufferInfo = &vinfo;
  // Done before any recording and not repeated, so the set can be shared by the three frames in
  // flight.
  vkUpdateDescriptorSets(dev, 1, &w0, 0, nullptr);

  VkShaderModule vs = PlainModule(dev, lib, "vs2DTexCol"), fs = PlainModule(dev, lib, "psTexCol");
  VkPipelineShaderStageCreateInfo stages[2]{};
  for (int i = 0; i < 2; i++) {
    stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[i].stage = i ? VK_SHADER_STAGE_FRAGMENT_BIT : VK_SHADER_STAGE_VERTEX_BIT;
    stages[i].module = i ? fs : vs;
    stages[i].pName = "main";
  }
  // Each vertex takes 20 bytes: two floats of position at 0, two floats of UV at 8 and four colour
  // bytes at 16. The draw loop's offset uses the same stride.
  VkVertexInputBindingDescription vbind{0, 20, VK_VERTEX_INPUT_RATE_VERTEX};
  VkVertexInputAttributeDescription attrs[3] = {
      {0, 0, VK_FORMAT_R32G32_SFLOAT, 0}, {4, 0, VK_FORMAT_R32G32_SFLOAT, 8}, {12, 0, VK_FORMAT_R8G8B8A8_UNORM, 16}};
  VkPipelineVertexInputStateCreateInfo input{};
  input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  input.vertexBindingDescriptionCount = 1;
  input.pVertexBindingDescriptions = &vbind;
  input.vertexAttributeDescriptionCount = 3;
  input.pVertexAttributeDescriptions = attrs;
  VkPipelineInputAssemblyStateCreateInfo ia{};
  ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  // Only the counts are given; the rectangles are dynamic state and are set while recording.
  VkPipelineViewportStateCreateInfo vps{};
  vps.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  vps.viewportCount = vps.scissorCount = 1;
  // The fields left at zero mean filled polygons and no culling, so the winding of the triangles
  // does not matter.
  VkPipelineRasterizationStateCreateInfo rs{};
  rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  rs.lineWidth = 1;
  VkPipelineMultisampleStateCreateInfo ms{};
  ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  // Colour is src + dst * (1 - src alpha): a premultiplied 0.25 with alpha 0.5 over 0.8 gives 0.25
  // + 0.4 = 0.65. Alpha is src * (1 - dst) + dst: 0.5 over 0.5 gives 0.75.
  VkPipelineColorBlendAttachmentState blend{VK_TRUE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                            VK_BLEND_OP_ADD, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ONE,
                                            VK_BLEND_OP_ADD, 0xF};
  VkPipelineColorBlendStateCreateInfo cb{};
  cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  cb.attachmentCount = 1;
  cb.pAttachments = &blend;
  VkDynamicState dyn[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo ds{};
  ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  ds.dynamicStateCount = 2;
  ds.pDynamicStates = dyn;
  // Must equal the format of the ring's images, because the pipeline is made for that attachment
  // format.
  VkFormat format = VK_FORMAT_B8G8R8A8_SRGB;
  VkPipelineRenderingCreateInfo ri{};
  ri.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  ri.colorAttachmentCount = 1;
  ri.pColorAttachmentFormats = &format;
  VkGraphicsPipelineCreateInfo gpi{};
  gpi.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  // With dynamic rendering the attachment format is chained in here in place of a render pass.
  gpi.pNext = &ri;
  gpi.stageCount = 2;
  gpi.pStages = stages;
  gpi.pVertexInputState = &input;
  gpi.pInputAssemblyState = &ia;
  gpi.pViewportState = &vps;
  gpi.pRasterizationState = &rs;
  gpi.pMultisampleState = &ms;
  gpi.pColorBlendState = &cb;
  gpi.pDynamicState = &ds;
  gpi.layout = layout;
  VkPipeline pipeline;
  Check(vkCreateGraphicsPipelines(dev, VK_NULL_HANDLE, 1, &gpi, nullptr, &pipeline));


  // True until the first warm-up frame has recorded the textures' layout change.
  bool first = true;
  double encode_ns = 0;
  // Sets the counter encode_ns: CPU time of the encoding per draw.
  auto frame = [&](bool counted) {
    PlainFrameRing::Frame& f = ring.next();
    PlainFrameRing::begin(f);
    // The textures go to the layout the descriptors name. This happens once, and before rendering
    // begins, since such a barrier may not be recorded inside it.
    if (first)
      for (VkImage t : tex)
        PlainBarrier(f.cmd, t, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT,
                     VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
    first = false;
    PlainFrameRing::beginClearedRendering(f, uint32_t(W), uint32_t(H), p.clear);
    // The clock starts after the fence wait, the command buffer's start and the clear setup, so
    // those are left out of encode_ns.
    const double start = PlainThreadNs();
    vkCmdBindPipeline(f.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    VkViewport viewport{0, 0, float(W), float(H), 0, 1};
    vkCmdSetViewport(f.cmd, 0, 1, &viewport);
    vkCmdBindDescriptorSets(f.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set0, 0, nullptr);
    // The fragment stage's constants are the first 32 bytes of the same uniform buffer.
    VkDescriptorBufferInfo color{ub, 0, 32};
    // Image and sampler are separate descriptors, so this one carries just the sampler and `img`
    // below just the view.
    VkDescriptorImageInfo sample{sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    for (int i = 0; i < Draws; i++) {
      // Runs on the first draw of each group. With group = 4 and 3 images, draw 12 starts group 3,
      // which wraps round to texture 0.
      if (i % p.group == 0) {
        VkRect2D s = p.scissor(i / p.group);
        vkCmdSetScissor(f.cmd, 0, 1, &s);
        VkDescriptorImageInfo img{VK_NULL_HANDLE, tex_view[size_t((i / p.group) % Images)],
                                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        // dstSet stays null because a push names its set in the call: set 1, with three writes.
        VkWriteDescriptorSet w[3]{};
        for (VkWriteDescriptorSet& x : w) x.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, x.descriptorCount = 1;
        w[0].dstBinding = 7, w[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, w[0].pBufferInfo = &color;
        w[1].dstBinding = 32, w[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, w[1].pImageInfo = &img;
        w[2].dstBinding = 160, w[2].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER, w[2].pImageInfo = &sample;
        push(f.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 1, 3, w);
      }
      // Each draw starts at its own vertices through the binding offset, with firstVertex left at
      // 0: draw 2 of 6 vertices begins at 2 * 6 * 20 = 240. Widening `i` first keeps the product
      // in 64 bits.
      VkDeviceSize offset = VkDeviceSize(i) * uint32_t(p.vertices_per_draw) * 20;
      vkCmdBindVertexBuffers(f.cmd, 0, 1, &vb, &offset);
      vkCmdDraw(f.cmd, uint32_t(p.vertices_per_draw), 1, 0, 0);
    }
    // Read before rendering ends and the frame is submitted, so the submission is not counted.
    if (counted) encode_ns += PlainThreadNs() - start;
    vkCmdEndRendering(f.cmd);
    PlainFrameRing::submit(f, queue);
  };
  // Three frames use each ring slot once, so every counted frame goes through the same wait and
  // reset, and the textures' layout change is already behind.
  for (int i = 0; i < 3; i++) frame(false);
  for (auto _ : state) frame(true);
  // The last frames may still be running, and the objects below must not be destroyed while in
  // use.
  vkDeviceWaitIdle(dev);
  // Averaged over iterations and draws: 5,000,000 ns over 100 frames of 1000 draws gives 50.
  state.counters["encode_ns"] = encode_ns / (double(state.iterations()) * Draws);

  vkDestroyPipeline(dev, pipeline, nullptr);
  vkDestroyShaderModule(dev, vs, nullptr);
  vkDestroyShaderModule(dev, fs, nullptr);
  // Destroying the pool also frees set 0.
  vkDestroyDescriptorPool(dev, dpool, nullptr);
  vkDestroyPipelineLayout(dev, layout, nullptr);
  for (VkDescriptorSetLayout l : set_layouts) vkDestroyDescriptorSetLayout(dev, l, nullptr);
  vkDestroySampler(dev, sampler, nullptr);
  vkDestroyBuffer(dev, vb, nullptr);
  vkDestroyBuffer(dev, ub, nullptr);
  vkFreeMemory(dev, vb_memory, nullptr);
  vkFreeMemory(dev, ub_memory, nullptr);
  for (size_t i = 0; i < size_t(Images); i++) {
    vkDestroyImageView(dev, tex_view[i], nullptr);
    vkDestroyImage(dev, tex[i], nullptr);
    vkFreeMemory(dev, tex_memory[i], nullptr);
  }
  // The ring's objects belong to the device, so they go before it.
  ring.destroy();
  DestroyPlainDevice(device);
}
