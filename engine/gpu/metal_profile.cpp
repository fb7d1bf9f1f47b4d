/*
 * Collects per-frame CPU and GPU timings in a fixed table and writes them out as one CSV file.
 * Starting allocates the table, and its presence is the on switch for the recording calls. Frame
 * begin and end fill a record from three clocks, while GPU command intervals are added by frame
 * number and so may come in after that frame's CPU side has ended. Writing turns each used record
 * into a line, then frees the table, which switches profiling off again.
 */
#include "engine/gpu/metal_profile.h"

#include <ctime>
#include <memory>
#include <string>

#include "engine/base/exit.h"
#include "engine/file/file_system.h"
#include "engine/file/file_text.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_memory.h"

namespace OV {

// Column order must match the order of values in MetalProfileLine, since nothing ties the two
// together; a new column needs a change in both.
const char MetalProfileHeader[] =
    "frame,complete,submitted,stage_timing,interval_ms,app_ms,thread_ms,process_ms,drawable_ms,drawable_offset_ms,"
    "slot_wait_ms,explicit_wait_ms,submit_ms,gpu_command_ms,gpu_envelope_ms,gpu_submission_gap_ms,renderer_span_ms,"
    "commands,material_binds,residency_batches,uniform_uploads,uniform_reuses,uniform_bytes,buffer_binds,"
    "buffer_bind_reuses,draws,state_sets,state_reuses,iteration_ms,iteration_thread_ms,iteration_process_ms,"
    "phase0,phase1,phase2,phase3,phase4,phase5";

namespace {

Str Path;
std::unique_ptr<MetalProfileFrame[]> Records;
bool Stopped = false;  // past the last record: nothing more is recorded
int FrameIndex = 0;
// Both arrays hold wall, thread and process time in milliseconds, in the order Starts writes them.
double FrameStart[3], IterationStart[3];
bool GpuTimer = false;
bool TimerReady = false;

void Starts(double out[3]) {
  out[0] = MetalProfileClock(METAL_CLOCK_WALL);
  out[1] = MetalProfileClock(METAL_CLOCK_THREAD);
  out[2] = MetalProfileClock(METAL_CLOCK_PROCESS);
}

void Add(Str& line, double v) {
  line += ",";
  line += RealToStr(v, 6);
}
// Counters are cast to uint64_t by the callers because a narrower integer would be ambiguous
// between this overload and the double one.
void Add(Str& line, uint64_t v) {
  line += ",";
  line += v;
}

}  // namespace

void MetalProfileStart(const Str& path) {
  if (!path.is()) Exit("OV_METAL_PROFILE requires an output path.");
  Path = path;
  // The trailing parentheses value-initialise the records; the GPU sums and the complete flag rely
  // on starting from zero.
  Records.reset(new MetalProfileFrame[MetalProfileRecordCount]());
  Stopped = false;
}

bool MetalProfiling() { return Records != nullptr; }
bool MetalTimestamps() { return (MetalProfiling() || GpuTimer) && MetalGpu.timestamp_bits; }

// Null means there is nothing to record: profiling is off or stopped, or the frame is 0 or past
// the table. Slot 0 is therefore never filled.
MetalProfileFrame* MetalProfileRecord(uint64_t frame) {
  if (!Records || Stopped || frame == 0 || frame >= uint64_t(MetalProfileRecordCount)) return nullptr;
  return &Records[frame];
}

double MetalProfileClock(MetalClock clock) {
  clockid_t id = clock == METAL_CLOCK_WALL     ? CLOCK_MONOTONIC
                 : clock == METAL_CLOCK_THREAD ? CLOCK_THREAD_CPUTIME_ID
                                               : CLOCK_PROCESS_CPUTIME_ID;
  timespec t;
  if (clock_gettime(id, &t) != 0) Exit("Metal CPU profiling clock failed.");
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

void MetalProfileFrameBegin() {
  if (!MetalProfiling() || Stopped) return;
  uint32_t frame = MetalFrameNumber();
  if (frame >= uint32_t(MetalProfileRecordCount)) {
    // The table is full: keep what it holds for the file instead of ending the program.
    Stopped = true;
    LogLine("Metal profiling exceeded its 10000-frame bound.");
    return;
  }
  double now[3];
  Starts(now);
  // The interval runs from start to start, so it is known only when the next frame begins: starts
  // at 100 and 116 ms give the earlier frame 16 ms. At first FrameIndex is 0, which has no record.
  if (MetalProfileFrame* prev = MetalProfileRecord(FrameIndex)) prev->interval_ms = now[0] - FrameStart[0];
  FrameIndex = int(frame);
  for (int i = 0; i < 3; i++) FrameStart[i] = now[i];
}

void MetalProfileFrameEnd() {
  MetalProfileFrame* f = MetalProfileRecord(FrameIndex);
  if (!f) return;
  double now[3];
  Starts(now);
  f->app_ms = now[0] - FrameStart[0];
  f->thread_ms = now[1] - FrameStart[1];
  f->process_ms = now[2] - FrameStart[2];
  f->complete = 1;
}

void MetalProfileIterationBegin() {
  if (MetalProfiling()) Starts(IterationStart);
}

void MetalProfileIterationEnd() {
  // The iteration is charged to the frame number current at its end, which can differ from the one
  // at its beginning.
  MetalProfileFrame* f = MetalProfileRecord(MetalFrameNumber());
  if (!f) return;
  double now[3];
  Starts(now);
  f->iteration_ms = now[0] - IterationStart[0];
  f->iteration_thread_ms = now[1] - IterationStart[1];
  f->iteration_process_ms = now[2] - IterationStart[2];
}

void MetalProfileCommand(uint64_t frame, uint64_t start_ticks, uint64_t end_ticks) {
  MetalProfileFrame* f = MetalProfileRecord(frame);
  if (!f) return;
  // An empty command buffer writes both timestamps at once: a zero interval.
  if (end_ticks < start_ticks) end_ticks = start_ticks;
  double period = MetalGpu.properties.limits.timestampPeriod;  // ns per tick
  // Ticks become seconds here: with a period of 1 ns, ticks 2000000 to 5000000 are 0.002 to 0.005
  // s, adding 3 ms.
  double start = double(start_ticks) * period / 1e9, end = double(end_ticks) * period / 1e9;
  f->gpu_command_ms += (end - start) * 1000.0;
  f->commands++;
  // Zero marks a start not yet set; after that the earliest start and latest end are kept, so
  // commands may arrive in any order.
  if (f->gpu_start == 0 || start < f->gpu_start) f->gpu_start = start;
  if (end > f->gpu_end) f->gpu_end = end;
}

Str MetalProfileLine(int index, const MetalProfileFrame& f) {
  Str line;
  line += int32_t(index);
  Add(line, uint64_t(f.complete));
  Add(line, uint64_t(f.submitted));
  Add(line, uint64_t(f.stage_timing));
  for (double v : {f.interval_ms, f.app_ms, f.thread_ms, f.process_ms, f.drawable_ms, f.drawable_offset_ms,
                   f.slot_wait_ms, f.explicit_wait_ms, f.submit_ms, f.gpu_command_ms})
    Add(line, v);
  double envelope = (f.gpu_end - f.gpu_start) * 1000.0;
  Add(line, envelope);
  // The gap is envelope time not covered by commands: commands at 10-12 and 15-16 ms give an
  // envelope of 6, a sum of 3 and a gap of 3. Overlapping commands can sum to more than the
  // envelope, hence the floor at zero.
  Add(line, envelope - f.gpu_command_ms > 0 ? envelope - f.gpu_command_ms : 0.0);
  Add(line, f.renderer_span_ms);
  for (uint64_t v : {uint64_t(f.commands), uint64_t(f.material_binds), uint64_t(f.residency_batches),
                     uint64_t(f.uniform_uploads), uint64_t(f.uniform_reuses), f.uniform_bytes,
                     uint64_t(f.buffer_binds), uint64_t(f.buffer_bind_reuses), uint64_t(f.draws),
                     uint64_t(f.state_sets), uint64_t(f.state_reuses)})
    Add(line, v);
  for (double v : {f.iteration_ms, f.iteration_thread_ms, f.iteration_process_ms}) Add(line, v);
  for (double v : f.phase) Add(line, v);
  return line;
}

void MetalWriteProfile() {
  if (!MetalProfiling()) return;
  std::string path = Str8(Path).text();
  size_t slash = path.rfind('/');
  // A bare file name or one directly under the root has no directory to create.
  if (slash != std::string::npos && slash > 0) CreateDirs(Str(path.substr(0, slash).c_str()));
  FileText f;
  if (!f.openWrite(Path, TEXT_UTF8_NO_BOM)) Exit("Metal profiling output could not be opened.");
  f.putLine(MetalProfileHeader);
  for (int i = 0; i < MetalProfileRecordCount; i++)
    if (Records[i].complete || Records[i].commands) f.putLine(MetalProfileLine(i, Records[i]));
  if (!f.file.flush()) Exit("Metal profiling output write failed.");
  f.close();
  LogLine(Str("METAL_PROFILE complete: ") + Path);
  // Dropping the table makes a second call return at once.
  Records.reset();
  Path.clear();
  Stopped = false;
}

void MetalSetGpuTimer(bool on) {
  GpuTimer = on;
  if (on) MetalGpuTimerSetup();
}

void MetalGpuTimerSetup() {
  // Before the device is available this only leaves the request standing, so it has to be called
  // again afterwards; TimerReady keeps repeats from logging twice.
  if (!GpuTimer || !MetalAvailable() || TimerReady) return;
  if (!MetalGpu.timestamp_bits || MetalGpu.properties.limits.timestampPeriod <= 0)
    Exit("Metal GPU timing requires stage-boundary timestamp support.");
  TimerReady = true;
  LogLine("Metal GPU timing: calibrated stage-boundary timestamps enabled");
}

void MetalProfileShutdown() {
  MetalWriteProfile();
  TimerReady = false;
}

}  // namespace OV
