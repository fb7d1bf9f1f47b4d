// Compute shaders: their prepared stages found at the first lookup, stages
// prepared as unsupported, the failures that end the program, and the
// backend's compute counters following real dispatches on the device.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_compute.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_stage_key.h"
#include "engine/misc/time.h"
#include "engine/render/metal_program.h"
#include "engine/render/shader.h"
#include "tests/support/log_capture.h"
#include "tools/shaders/glsl_compile.h"
#include "tools/shaders/shader_assets.h"
#include "tools/shaders/shader_description.h"

using namespace OV;

namespace {

// Each invocation writes its index.
const char* const IndexKernel = R"(#version 450
layout(local_size_x = 64) in;
layout(set = 0, binding = 96) buffer Out { uint v[]; };
void main() { v[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x; }
)";

// Returns a pointer into file.computes, or null when no name matches. Unlike findComputeShader it
// needs no device and prepares nothing, so the tests can reach a shader whose lookup is refused.
ComputeShader* Named(ShaderFile& file, const char* name) {
  for (ComputeShader& c : file.computes)
    if (std::string(c.name.text()) == name) return &c;
  return nullptr;
}

// "Compute" made by the shader tool in a temporary data folder, the working
// folder while the test runs. "Index" is prepared, "Unsupported" marked so,
// "Gone" loses its stage file.
class ComputeTest : public ::testing::Test {
 protected:
  // Runs again in the child of each death test, which therefore works in a temporary folder of its
  // own. No device is made here, because one test needs there to be none and the others create it
  // where they need it.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the driver runs threads
    char tmpl[] = "/tmp/ov_compute_XXXXXX";
    root_ = mkdtemp(tmpl);
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    std::ofstream("index.comp") << IndexKernel;
    // All three shaders share one kernel, and the stage key is built from code and binding pairs.
    // The differing pairs lines keep the keys apart; with equal pairs, removing the stage file of
    // Gone would also take away that of Index.
    std::ofstream("compute.txt") << "shader Compute\n"
                                    "module index compute index.comp\n  storagebuffer 0 Out\n"
                                    "compute Index\n  kernel index\n"
                                    "compute Unsupported\n  kernel index\n  pairs 1 0\n"
                                    "  unsupported needs subgroup operations\n"
                                    "compute Gone\n  kernel index\n  pairs 2 0\n";
    ShaderDescription desc;
    std::string error, summary;
    ASSERT_TRUE(ReadShaderDescription("compute.txt", desc, error)) << error;
    ASSERT_TRUE(MakeShaderAssets(desc, GlslTools(), root_, summary, error)) << error;
    ASSERT_TRUE(file_.load("Compute"));
    // Removed only after the load, so the shader file still lists Gone and its lookup gets as far
    // as the missing stage file.
    std::filesystem::remove("Shader/Metal/" + key("Gone") + ".stage");
  }
  void TearDown() override {
    file_.del();
    ShaderMapsDel();
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(root_);
  }
  // Rebuilds the name of a shader's stage file from the loaded code bytes and binding pairs, so it
  // works only after file_.load. An unknown name gives an empty string.
  std::string key(const char* name) {
    ComputeShader* c = Named(file_, name);
    if (!c) return "";
    const Mems<uint8_t>& code = file_.code[ST_CS][c->code].code;
    const Mems<int32_t>& pairs = c->state->binding_pairs;
    return Str8(MetalStageKey({code.data(), size_t(code.elms())},
                              {reinterpret_cast<const uint32_t*>(pairs.data()), size_t(pairs.elms())}, 0, 0))
        .text();
  }
  // Called inside the death statements as well, so that there the device exists only in the child
  // process.
  static void device() {
    MetalCreateOptions o;
    o.width = 32, o.height = 32;
    o.validation = true;
    MetalCreate(o);
  }

  std::string root_;
  std::filesystem::path saved_;
  ShaderFile file_;
};

// Depends on no earlier test in the process leaving a device behind, hence the assertion first.
// The lookup gives only null, while the prepare call also reports why.
TEST_F(ComputeTest, BeforeTheDeviceThereIsNoneAndTheReasonSaysSo) {
  ASSERT_FALSE(MetalAvailable());
  EXPECT_EQ(file_.findComputeShader(Str8("Index")), nullptr);
  Str error;
  EXPECT_FALSE(MetalComputePrepare(*Named(file_, "Index"), file_, &error));
  EXPECT_STREQ(Str8(error).text(), "Metal compute module or device is unavailable.");
}

TEST_F(ComputeTest, PreparedStageIsFoundOnceAndUnsupportedOnesLogAtEveryLookup) {
  device();
  ASSERT_TRUE(MetalAvailable());
  // Taken as a baseline because the count belongs to the process; only errors added by this test
  // matter.
  const uint32_t errors = MetalValidationErrors.load();
  {
    ovtest::LogCapture log;
    ComputeShader* c = file_.findComputeShader(Str8("Index"));
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->state->stage.function, VK_NULL_HANDLE);
    // A second lookup reads no file.
    std::filesystem::rename("Shader/Metal/" + key("Index") + ".stage", "away.stage");
    // With the stage file renamed away, reading it again would fail as it does for Gone, so the
    // same pointer shows that the first result was kept.
    EXPECT_EQ(file_.findComputeShader(Str8("Index")), c);
    EXPECT_EQ(file_.findComputeShader(Str8("Unsupported")), nullptr);
    EXPECT_EQ(file_.findComputeShader(Str8("Unsupported")), nullptr);
    // One line for each of the two lookups: a refusal is reported again, not remembered silently.
    // The count is taken before the direct prepare call below, so that call cannot affect it.
    EXPECT_EQ(log.count("Metal compute shader unsupported: Unsupported / needs subgroup operations"), 2u);
    Str error;
    EXPECT_FALSE(MetalComputePrepare(*Named(file_, "Unsupported"), file_, &error));
    EXPECT_STREQ(Str8(error).text(), "Metal compute shader unsupported: Unsupported / needs subgroup operations");
  }
  // An ordinary frame builds and dispatches nothing.
  MetalFrameBegin();
  MetalFlush();
  // Looking a shader up prepares its stage but builds no pipeline; that waits for a dispatch.
  EXPECT_EQ(MetalComputeCount.pipelines, 0u);
  EXPECT_EQ(MetalComputeCount.vk_create_compute_pipelines, 0u);
  EXPECT_EQ(MetalComputeCount.vk_cmd_dispatch, 0u);
  // The stage prepared on the device is let go before the device itself. TearDown calls del again,
  // on a file already emptied.
  file_.del();
  MetalShutdown();
  EXPECT_EQ(MetalValidationErrors.load(), errors);
}

TEST_F(ComputeTest, AMissingStageFileEndsTheProgram) {
  EXPECT_DEATH(
      {
        device();
        file_.findComputeShader(Str8("Gone"));
      },
      "Metal prepared compute shader missing or incompatible: Gone key=[0-9A-F]+\\. Rebuild packaged assets\\.");
}

// The device is created on the child's main thread and the lookup made from a second one, so only
// the thread differs from a lookup that succeeds.
TEST_F(ComputeTest, ALookupOffTheRenderingThreadEndsTheProgram) {
  EXPECT_DEATH(
      {
        device();
        std::thread([this] { file_.findComputeShader(Str8("Index")); }).join();
      },
      "Metal command encoding requires the application rendering thread\\.");
}

// In a fresh process: n dispatches of 256 invocations, the buffer read back,
// then the shutdown report's line beside the counted Vulkan calls.
void Dispatch(ShaderFile& file, int n) {
  // Capturing starts before the device exists and is read after shutdown, since the report line is
  // only written there.
  ovtest::LogCapture log;
  MetalCreateOptions o;
  o.width = 32, o.height = 32;
  o.validation = true;
  MetalCreate(o);
  ComputeShader* c = file.findComputeShader(Str8("Index"));
  // A status other than 0 fails the ExitedWithCode(0) check in the parent.
  if (!c) exit(3);
  MetalBuffer* out = MetalNewBuffer(256 * 4);
  // Unwritten elements then read 4294967295, which equals no index from 0 to 255.
  memset(MetalBufferContents(out), 0xFF, 256 * 4);
  Time.frame = 7;  // the application's frame, which the build records
  MetalFrameBegin();
  uint32_t build_frame = 0;
  for (int i = 0; i < n; i++) {
    if (i == 0) build_frame = MetalFrameNumber();
    MetalBuffer* const storage[1] = {out};
    // Four groups of the kernel's 64 invocations make 256, one for each element of the buffer.
    MetalTestDispatchCompute(*c, storage, 4);
  }
  // The dispatches must have finished before the CPU reads the buffer.
  MetalFlush();
  bool written = true;
  const uint32_t* v = static_cast<const uint32_t*>(MetalBufferContents(out));
  for (uint32_t i = 0; i < 256; i++) written &= v[i] == i;
  MetalReleaseBuffer(out);
  file.del();
  // Copied before shutdown, to be printed beside the report that shutdown writes.
  const MetalComputeCounters counts = MetalComputeCount;
  MetalShutdown();
  std::string line;
  for (const std::string& l : log.taken()) {
    if (l.rfind("METAL_COMPUTE ", 0) == 0) line = l;
    // The missing first letter lets both Validation and validation match.
    if (l.find("alidation") != std::string::npos) fprintf(stderr, "%s\n", l.c_str());
  }
  // Goes to stderr because that is the stream EXPECT_EXIT matches its pattern against.
  fprintf(stderr, "%s calls=%llu/%llu frame_ok=%d buffer_ok=%d validation=%u\n", line.c_str(),
          (unsigned long long)counts.vk_create_compute_pipelines, (unsigned long long)counts.vk_cmd_dispatch,
          int(counts.last_pipeline_frame == build_frame), int(written), MetalValidationErrors.load());
  exit(0);
}

TEST_F(ComputeTest, CountersFollowTheDispatchesOfAFreshProcess) {
  // Each count runs in its own child, so the counters start from zero. For n = 5 one pipeline is
  // built and reused 4 times, giving calls=1/5.
  for (int n : {2, 5}) {
    SCOPED_TRACE(n);
    const std::string want = "METAL_COMPUTE pipelines=1 reused_pipelines=" + std::to_string(n - 1) +
                             " dispatches=" + std::to_string(n) + " last_pipeline_frame=7 calls=1/" +
                             std::to_string(n) + " frame_ok=1 buffer_ok=1 validation=0";
    EXPECT_EXIT(Dispatch(file_, n), ::testing::ExitedWithCode(0), want);
  }
}

}  // namespace
