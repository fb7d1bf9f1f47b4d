// The frame profile: one record per frame number for frames 1..10000, filled
// by the application loop, the frame ring and the draw path, written as CSV
// at shutdown; and the GPU timer switch. GPU times of a command buffer are a
// timestamp pair written at its first and last command.
#pragma once
#include <vulkan/vulkan.h>

#include <cstdint>

#include "engine/base/str.h"

namespace OV {

struct MetalProfileFrame {
  uint8_t complete, submitted, stage_timing;
  double interval_ms, app_ms, thread_ms, process_ms;
  double iteration_ms, iteration_thread_ms, iteration_process_ms;
  double drawable_ms, drawable_offset_ms, slot_wait_ms, explicit_wait_ms, submit_ms, gpu_command_ms;
  double gpu_start, gpu_end;  // seconds; gpu_start 0 = none yet
  double renderer_span_ms, phase[6];
  uint32_t commands, material_binds, residency_batches, uniform_uploads, uniform_reuses, buffer_binds,
      buffer_bind_reuses, draws, state_sets, state_reuses;
  uint64_t uniform_bytes;
};

constexpr int MetalProfileRecordCount = 10001;
enum MetalClock { METAL_CLOCK_WALL, METAL_CLOCK_THREAD, METAL_CLOCK_PROCESS };

extern const char MetalProfileHeader[];

void MetalProfileStart(const Str& path);  // from MetalCreate; an empty path is fatal
bool MetalProfiling();
bool MetalTimestamps();  // command buffers carry a timestamp pair
MetalProfileFrame* MetalProfileRecord(uint64_t frame);  // null for frame 0, beyond the table or when off
double MetalProfileClock(MetalClock clock);  // milliseconds
void MetalProfileFrameBegin();
void MetalProfileFrameEnd();
void MetalProfileIterationBegin();
void MetalProfileIterationEnd();
// One command buffer's interval (ticks of the device's timestamp clock).
void MetalProfileCommand(uint64_t frame, uint64_t start_ticks, uint64_t end_ticks);
Str MetalProfileLine(int index, const MetalProfileFrame& f);
void MetalWriteProfile();
void MetalProfileShutdown();  // writes the profile; the timer is set up again by the next device

void MetalSetGpuTimer(bool on);
void MetalGpuTimerSetup();  // with the switch on and a device: checks timestamp support

}  // namespace OV
