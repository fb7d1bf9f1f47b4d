#include "engine/gpu/metal_device.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/base/number_text.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_bind.h"
#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_drawable.h"
#include "engine/gpu/metal_format.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/gpu/metal_immediate.h"
#include "engine/gpu/metal_library.h"
#include "engine/gpu/metal_material_table.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_memory_pool.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_pipeline.h"
#include "engine/gpu/metal_profile.h"
#include "engine/gpu/metal_residency.h"
#include "engine/gpu/metal_shutdown_report.h"
#include "engine/gpu/metal_zero_texture.h"
#include "engine/image/tex_budget.h"
#include "engine/image/tex_budget_gpu.h"
#include "engine/misc/lock.h"
#include "platform/gpu_surface.h"

namespace OV {

MetalDeviceState MetalGpu;
MetalSwitches MetalSwitch;
// Atomic because the validation layer calls back on whichever thread made the Vulkan call.
// MetalShutdown does not reset it, so it counts across devices.
std::atomic<uint32_t> MetalValidationErrors{0};

namespace {

// Zero means no thread has been named yet. MetalCreate then takes its caller's, and MetalShutdown
// sets it back to zero.
uint64_t RenderThread = 0;

// The messenger also asks for warnings, but they are dropped here: the count and the log take
// errors only.
VKAPI_ATTR VkBool32 VKAPI_CALL OnValidation(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                            VkDebugUtilsMessageTypeFlagsEXT,
                                            const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
  if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
    MetalValidationErrors++;
    LogLine(Str("Vulkan validation: ") + (data && data->pMessage ? data->pMessage : ""));
  }
  // VK_FALSE lets the Vulkan call that raised the message carry on; VK_TRUE would abort it.
  return VK_FALSE;
}

// A set switch read as an integer: non-zero 1, zero 0; unset keeps the value.
void ReadSwitch(const char* name, uint8_t& value) {
  if (const char* v = EnvGet(name)) value = TextToInt(v) != 0;
}

// Lower is better. Types not listed, such as virtual GPUs, rank 3 and so come after even the CPU
// device.
int DeviceRank(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 2;
    default: return 3;
  }
}

// Asks twice, as Vulkan lists work: the first call gives the count that sizes the array, the
// second fills it.
bool HasExtension(VkPhysicalDevice device, const char* name) {
  uint32_t n = 0;
  vkEnumerateDeviceExtensionProperties(device, nullptr, &n, nullptr);
  std::vector<VkExtensionProperties> ext(n);
  vkEnumerateDeviceExtensionProperties(device, nullptr, &n, ext.data());
  for (auto& e : ext)
    if (!strcmp(e.extensionName, name)) return true;
  return false;
}

// The window surface's extensions, and the debug messenger's under validation.
void CreateInstance(bool validation, bool windowed) {
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "Orvane";
  app.pEngineName = "Orvane";
  // Version 1.3 is the floor throughout: PickPhysicalDevice skips older devices, and CreateDevice
  // turns on 1.3 core features.
  app.apiVersion = VK_API_VERSION_1_3;
  const char* layers[] = {"VK_LAYER_KHRONOS_validation"};
  std::vector<const char*> extensions;
  if (windowed && !platform::GpuSurfaceExtensions(extensions))
    Exit("Metal window surface could not be created.");
  if (validation) {
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);  // the layer's own
  }
  // Filled in either way, but used only under validation: once through the instance's pNext chain
  // and once to create the lasting messenger.
  VkDebugUtilsMessengerCreateInfoEXT messenger{};
  messenger.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
  messenger.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
  messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                          VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  messenger.pfnUserCallback = OnValidation;
  // Layouts alone are not enough: a barrier with empty stage or access masks
  // is a hazard only synchronisation validation sees.
  const VkValidationFeatureEnableEXT enables[] = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
  VkValidationFeaturesEXT features{};
  features.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT;
  // Chaining the messenger here lets it report problems inside vkCreateInstance and
  // vkDestroyInstance, when the messenger object created below does not exist.
  features.pNext = &messenger;
  features.enabledValidationFeatureCount = 1;
  features.pEnabledValidationFeatures = enables;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  if (validation) {
    info.pNext = &features;
    info.enabledLayerCount = 1;
    info.ppEnabledLayerNames = layers;
  }
  info.enabledExtensionCount = uint32_t(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  if (vkCreateInstance(&info, nullptr, &MetalGpu.instance) != VK_SUCCESS) {
    MetalGpu.instance = VK_NULL_HANDLE;
    Exit("No Metal device available.");
  }
  if (validation) {
    // An extension's function has to be looked up through the instance. If the lookup gives null,
    // the messenger handle stays null and MetalShutdown skips its destruction.
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(MetalGpu.instance, "vkCreateDebugUtilsMessengerEXT"));
    if (create) create(MetalGpu.instance, &messenger, nullptr, &MetalGpu.messenger);
  }
}

// Discrete or integrated GPU first, else the CPU device; each with a graphics
// queue that can also present to the window's surface when there is one.
void PickPhysicalDevice() {
  uint32_t n = 0;
  vkEnumeratePhysicalDevices(MetalGpu.instance, &n, nullptr);
  std::vector<VkPhysicalDevice> devices(n);
  vkEnumeratePhysicalDevices(MetalGpu.instance, &n, devices.data());
  // Above every value DeviceRank returns, so the first device that fits is taken whatever its
  // type.
  int best_rank = 99;
  for (VkPhysicalDevice d : devices) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(d, &p);
    if (p.apiVersion < VK_API_VERSION_1_3) continue;
    uint32_t qn = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(d, &qn, nullptr);
    std::vector<VkQueueFamilyProperties> q(qn);
    vkGetPhysicalDeviceQueueFamilyProperties(d, &qn, q.data());
    for (uint32_t i = 0; i < qn; i++) {
      if (!(q[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
      // Starts true so that a headless run, which has no surface to ask about, accepts the first
      // graphics family.
      VkBool32 presents = VK_TRUE;
      if (MetalGpu.surface) vkGetPhysicalDeviceSurfaceSupportKHR(d, i, MetalGpu.surface, &presents);
      if (!presents) continue;
      int rank = DeviceRank(p.deviceType);
      // Strictly less, so among equal ranks the device listed first wins: ranks 1, 0, 0 end with
      // the second device.
      if (rank < best_rank) {
        best_rank = rank;
        MetalGpu.physical = d;
        MetalGpu.queue_family = i;
        // Kept with the family because timestamp support differs between families; zero valid bits
        // means it has none.
        MetalGpu.timestamp_bits = q[i].timestampValidBits;
      }
      // Ends the family loop at the first family that fits and goes on to the next device. Unfit
      // families never get here, as they continue above.
      break;
    }
  }
  if (!MetalGpu.physical) Exit("No Metal device available.");
  // Read once for the chosen device. CreateDevice needs the features, and MetalVertexLayoutFits
  // reads the limits from these properties.
  vkGetPhysicalDeviceProperties(MetalGpu.physical, &MetalGpu.properties);
  vkGetPhysicalDeviceMemoryProperties(MetalGpu.physical, &MetalGpu.memory);
  vkGetPhysicalDeviceFeatures(MetalGpu.physical, &MetalGpu.features);
}

// Relies on PickPhysicalDevice having set the physical device, queue family and features, and on
// the surface already being there when windowed.
void CreateDevice() {
  float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{};
  queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue.queueFamilyIndex = MetalGpu.queue_family;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkPhysicalDeviceVulkan13Features v13{};
  v13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  // These three are requested without a query because every Vulkan 1.3 device must support them.
  v13.dynamicRendering = VK_TRUE;
  v13.synchronization2 = VK_TRUE;
  v13.maintenance4 = VK_TRUE;  // compute stages compiled for 1.3 give their work size by id (LocalSizeId)
  VkPhysicalDeviceFeatures2 features{};
  features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  // With the features given through this chain, the create info's pEnabledFeatures has to stay
  // null.
  features.pNext = &v13;
  const VkPhysicalDeviceFeatures& has = MetalGpu.features;
  // Optional features are copied from what the device has, since requesting a missing one makes
  // vkCreateDevice fail. Only those listed here are enabled: MetalGpu.features keeps the device's
  // full set, so a feature reported there may still be off. Add a line here before using another.
  features.features.textureCompressionBC = has.textureCompressionBC;
  features.features.textureCompressionETC2 = has.textureCompressionETC2;
  features.features.textureCompressionASTC_LDR = has.textureCompressionASTC_LDR;
  features.features.samplerAnisotropy = has.samplerAnisotropy;
  features.features.independentBlend = has.independentBlend;
  features.features.fillModeNonSolid = has.fillModeNonSolid;  // wireframe
  features.features.depthClamp = has.depthClamp;
  std::vector<const char*> extensions;
  // The flag records that the extension was really enabled, so other code can test it before
  // querying the budget.
  MetalGpu.memory_budget = HasExtension(MetalGpu.physical, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
  if (MetalGpu.memory_budget) extensions.push_back(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
  if (MetalGpu.surface) extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.pNext = &features;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = uint32_t(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  if (vkCreateDevice(MetalGpu.physical, &info, nullptr, &MetalGpu.device) != VK_SUCCESS) {
    // MetalAvailable tests this handle, so it has to be null after a failed create.
    MetalGpu.device = VK_NULL_HANDLE;
    Exit("No Metal device available.");
  }
  // Index 0 is the only valid one, as a single queue was requested above.
  vkGetDeviceQueue(MetalGpu.device, MetalGpu.queue_family, 0, &MetalGpu.queue);
  if (!MetalGpu.queue) Exit("Cannot create Metal command queue.");
}

}  // namespace

// The macro turns each enumerator into a case that returns its own spelling. The results are
// string literals, so callers may keep the pointer.
const char* MetalResultName(VkResult r) {
  switch (r) {
#define OV_RESULT(x) case x: return #x;
    OV_RESULT(VK_SUCCESS) OV_RESULT(VK_NOT_READY) OV_RESULT(VK_TIMEOUT) OV_RESULT(VK_EVENT_SET)
    OV_RESULT(VK_EVENT_RESET) OV_RESULT(VK_INCOMPLETE) OV_RESULT(VK_ERROR_OUT_OF_HOST_MEMORY)
    OV_RESULT(VK_ERROR_OUT_OF_DEVICE_MEMORY) OV_RESULT(VK_ERROR_INITIALIZATION_FAILED)
    OV_RESULT(VK_ERROR_DEVICE_LOST) OV_RESULT(VK_ERROR_MEMORY_MAP_FAILED) OV_RESULT(VK_ERROR_LAYER_NOT_PRESENT)
    OV_RESULT(VK_ERROR_EXTENSION_NOT_PRESENT) OV_RESULT(VK_ERROR_FEATURE_NOT_PRESENT)
    OV_RESULT(VK_ERROR_INCOMPATIBLE_DRIVER) OV_RESULT(VK_ERROR_TOO_MANY_OBJECTS)
    OV_RESULT(VK_ERROR_FORMAT_NOT_SUPPORTED) OV_RESULT(VK_ERROR_FRAGMENTED_POOL) OV_RESULT(VK_ERROR_UNKNOWN)
    OV_RESULT(VK_ERROR_OUT_OF_POOL_MEMORY) OV_RESULT(VK_ERROR_SURFACE_LOST_KHR)
    OV_RESULT(VK_SUBOPTIMAL_KHR) OV_RESULT(VK_ERROR_OUT_OF_DATE_KHR)
#undef OV_RESULT
    default: return "VK_RESULT_UNKNOWN";
  }
}

// Anything but VK_SUCCESS is fatal, including codes that are not errors, such as VK_SUBOPTIMAL_KHR
// or VK_INCOMPLETE. A caller that can meet those has to handle them before calling this.
void MetalCheck(VkResult result) {
  if (result != VK_SUCCESS) Exit(Str("Metal GPU command failed: ") + MetalResultName(result));
}

// An id set before MetalCreate is kept, because that fills in its caller's thread only when none
// is set.
void MetalSetRenderThread(uint64_t thread_id) { RenderThread = thread_id; }

void MetalRequireRenderThread() {
  if (CurrentThreadId() != RenderThread) Exit("Metal command encoding requires the application rendering thread.");
}

bool MetalOnRenderThread() { return CurrentThreadId() == RenderThread; }

// The device handle stands for the whole backend: CreateDevice sets it and the state reset in
// MetalShutdown clears it.
bool MetalAvailable() { return MetalGpu.device != VK_NULL_HANDLE; }
ImageType MetalDrawableType() { return IMAGE_B8G8R8A8_SRGB; }
Str MetalApiName() { return "Vulkan"; }

void MetalSetVsync(bool on) {
  if (!MetalAvailable()) return;
  // The stored value is what the drawables report back, which can differ from the one asked for;
  // the log line shows the stored one.
  MetalGpu.vsync = MetalDrawablesVsync(on);  // as the swapchain has it
  Str line = "METAL_PRESENT vsync=";
  line += uint32_t(MetalGpu.vsync ? 1 : 0);
  line += " drawables=";
  line += MetalGpu.drawable_count;
  LogLine(line);
}

void MetalCreate(const MetalCreateOptions& options) {
  // A second call while a device exists does nothing, and its options are ignored.
  if (MetalAvailable()) return;
  if (!RenderThread) RenderThread = CurrentThreadId();
  uint8_t resource_trace = 0;  // before the first resource, the drawables
  ReadSwitch("OV_METAL_RESOURCE_TRACE", resource_trace);
  MetalSetResourceTracing(resource_trace);
  const bool windowed = !options.headless;
  CreateInstance(options.validation, windowed);
  // The surface needs the instance and has to precede PickPhysicalDevice, which tests whether a
  // queue family can present to it.
  if (windowed) {
    MetalGpu.window = options.window;
    MetalGpu.surface = platform::GpuSurfaceCreate(options.window, MetalGpu.instance);
    if (!MetalGpu.surface) Exit("Metal window surface could not be created.");
  }
  MetalGpu.high_dpi = options.high_dpi;
  PickPhysicalDevice();
  CreateDevice();
  MetalMaterialTableCheckDevice();
  // Gives the texture budget its way into this backend, in place before TexBudgetReset runs below.
  // MetalShutdown takes the functions out again by assigning an empty backend.
  TexBudgetGpu.allocatedSize = MetalCurrentAllocatedSize;
  TexBudgetGpu.recommendedWorkingSet = MetalRecommendedMaxWorkingSetSize;
  TexBudgetGpu.residencyReset = MetalResidencyReset;
  TexBudgetGpu.residencyCollect = MetalResidencyCollect;
  TexBudgetGpu.bindlessCount = MetalBindlessCount;
  // Size and vsync go into the shared state before the drawables are created.
  MetalGpu.width = options.width;
  MetalGpu.height = options.height;
  MetalGpu.vsync = options.vsync;
  MetalCreateDrawables(MetalGpu.window);
  MetalBindImageBackend();
  TexBudgetReset();
  // Comes after MetalCreateDrawables so that the METAL_PRESENT line can give the drawable count.
  MetalSetVsync(options.vsync);
  LogLine(Str("Metal device: ") + MetalGpu.properties.deviceName);
  LogLine("METAL_CAPS stencil=1 mesh_stencil=1 depth_stencil=D32S8X24");
  // The reuse switches start at 1, so the variables serve to turn them off:
  // OV_METAL_BUFFER_REUSE=0 logs buffers=0.
  ReadSwitch("OV_METAL_UNIFORM_REUSE", MetalSwitch.uniform_reuse);
  ReadSwitch("OV_METAL_BUFFER_REUSE", MetalSwitch.buffer_reuse);
  ReadSwitch("OV_METAL_STATE_REUSE", MetalSwitch.state_reuse);
  ReadSwitch("OV_METAL_TEXTURE_INDEX_CACHE", MetalSwitch.texture_index_cache);
  Str reuse = "METAL_REUSE uniforms=";
  reuse += MetalSwitch.uniform_reuse;
  reuse += " buffers=";
  reuse += MetalSwitch.buffer_reuse;
  reuse += " states=";
  reuse += MetalSwitch.state_reuse;
  LogLine(reuse);
  ReadSwitch("OV_METAL_TRACE_FRAME_LABELS", MetalSwitch.trace_frame_labels);
  if (MetalSwitch.trace_frame_labels) LogLine("METAL_TRACE_FRAME_LABELS=1");
  // Being set is enough here: unlike the switches read through ReadSwitch, a value of 0 turns this
  // one on too.
  MetalSwitch.trace_preparation = EnvGet("OV_METAL_TRACE_PREPARATION") != nullptr;
  MetalSwitch.trace_water = 0;
  ReadSwitch("OV_METAL_TRACE_WATER", MetalSwitch.trace_water);
  MetalSwitch.trace_atmo = 0;
  ReadSwitch("OV_METAL_TRACE_ATMO", MetalSwitch.trace_atmo);
  if (const char* path = EnvGet("OV_METAL_PROFILE")) {
    MetalSwitch.profile_path = path;
    MetalProfileStart(MetalSwitch.profile_path);
  }
  // The timer is requested before MetalGpuTimerSetup runs at the end.
  if (const char* timer = EnvGet("OV_TEST_GPU_TIMER"))
    if (TextToInt(timer) != 0) MetalSetGpuTimer(true);
  MetalGpuTimerSetup();
}

// The report's order: finish the GPU work, log each area's summary while its
// state still exists, release the caches, then the device, then list leaks.
void MetalShutdown() {
  if (!MetalAvailable()) return;
  TexBudgetShut();  // its pending reloads' images go before the resources are counted
  MetalFlush();
  MetalReleasePrograms();  // the techniques' pipelines and layouts, released with the frames
  MetalLogEnvReadback();
  LogLine(Str("Metal shutdown: submitted ") + MetalFrameCount.presented + " frames, displayed " +
          MetalFrameCount.displayed);
  const MetalFrameCounters frames = MetalFrameShutdown();
  LogLine(MetalShutdownFramesLine(frames, MetalUploadPageAllocations()));
  MetalBindShutdown();
  MetalImmediateShutdown();
  LogLine(MetalReleaseResourceQueues());
  MetalCapsForget();
  MetalProfileShutdown();
  MetalLogUnfedFeatures();
  MetalPipelineShutdown();
  MetalLibraryShutdown();
  LogLine(MetalPassesLine(MetalPassCount, frames.presented));
  MetalMaterialTableShutdown();
  MetalZeroTextureShutdown();
  MetalDeleteDrawables();
  MetalMemoryBreakdown(MetalAccountingPeak(), "peak");
  MetalBufferShutdown();
  MetalPassCount = MetalPassCounters();
  MetalPoolShutdown();
  vkDestroyDevice(MetalGpu.device, nullptr);
  if (MetalGpu.surface) vkDestroySurfaceKHR(MetalGpu.instance, MetalGpu.surface, nullptr);
  if (MetalGpu.messenger) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(MetalGpu.instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy) destroy(MetalGpu.instance, MetalGpu.messenger, nullptr);
  }
  vkDestroyInstance(MetalGpu.instance, nullptr);
  platform::GpuSurfaceRelease();
  TexBudgetGpu = TexBudgetGpuBackend();
  MetalGpu = MetalDeviceState();
  MetalSwitch = MetalSwitches();
  RenderThread = 0;
  MetalLogLiveResources();
}

}  // namespace OV
