/*
 * Formats the backend's counters into key=value lines for the log at shutdown. The functions that
 * return a Str leave the logging to their caller, while the MetalLog ones write their lines
 * themselves. MetalReleaseResourceQueues is the exception among the formatters: it empties the
 * queues first and reports what it found there.
 */
#include "engine/gpu/metal_shutdown_report.h"

#include "engine/file/log.h"
#include "engine/gpu/metal_compute.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/gpu/metal_library.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_memory_report.h"
#include "engine/gpu/metal_pipeline.h"
#include "engine/gpu/metal_program.h"
#include "engine/gpu/metal_static_buffer.h"

namespace OV {

Str MetalShutdownFramesLine(const MetalFrameCounters& c, uint32_t upload_allocations) {
  Str line = "METAL_FRAMES slots=";
  line += int32_t(MetalSlotCount);
  line += " max_pending=";
  line += c.max_pending;
  line += " submissions=";
  line += c.submissions;
  line += " slot_waits=";
  line += c.slot_waits;
  line += " explicit_waits=";
  line += c.explicit_waits;
  line += " deferred_objects=";
  line += c.deferred_objects;
  line += " upload_allocations=";
  line += upload_allocations;
  return line;
}

Str MetalReleaseResourceQueues() {
  // The operands of + have no fixed order, so neither upload shutdown may rely on the other having
  // run. Both are finished before the releases are drained, so a release queued by either of them
  // is still caught by the next call.
  const uint64_t pending_uploads = MetalInitialUploadShutdown() + MetalStaticUploadShutdown();
  const uint64_t pending_releases = MetalReleaseQueuedNow();
  Str line = "METAL_RESOURCE_QUEUE initial_uploads=";
  // These totals are loaded after the queues were emptied, unlike the two pending counts, which
  // are the results of the emptying calls.
  line += uint64_t(MetalInitialUploads.load());
  line += " upload_bytes=";
  line += uint64_t(MetalInitialUploadBytes.load());
  line += " worker_releases=";
  line += uint64_t(MetalWorkerReleases.load());
  line += " pending_uploads=";
  line += pending_uploads;
  line += " pending_releases=";
  line += pending_releases;
  return line;
}

Str MetalPreparationLine() {
  Str line = "METAL_PREPARATION libraries=";
  line += int32_t(MetalLibraryCount());
  line += " stages=";
  line += MetalStagesLoaded;
  line += " pipelines=";
  line += MetalPipelineCount.created;
  line += " reused_pipelines=";
  line += MetalPipelineCount.reused;
  line += " last_stage_frame=";
  line += MetalLastStageFrame;
  line += " last_pipeline_frame=";
  line += MetalPipelineCount.last_frame;
  // A constant, not a counter: stages take their functions from prepared libraries.
  line += " runtime_source_compiles=0";
  return line;
}

// The keys are spelled color while the counter fields are spelled colour; a search of the log
// needs the first spelling.
Str MetalPassesLine(const MetalPassCounters& c, uint32_t frames) {
  Str line = "METAL_PASSES passes=";
  line += c.passes;
  line += " clear_only=";
  line += c.clear_only;
  line += " clears_merged=";
  line += c.merged_clears;
  line += " color_loads=";
  line += c.colour_loads;
  line += " color_clears=";
  line += c.colour_clears;
  line += " depth_loads=";
  line += c.depth_loads;
  line += " continued=";
  line += c.continued;
  line += " frames=";
  line += frames;
  return line;
}

// Fixed text that reads no counter.
void MetalLogEnvReadback() { LogLine("METAL_ENV_READBACK records=0 reads=0 busy=0"); }

// Only the first and last lines are fixed text. The preparation and compute lines are built by
// their own functions and stand here to keep their place in the report.
void MetalLogUnfedFeatures() {
  LogLine("METAL_TESSELLATION draws=0 patches=0 kernels=0");
  LogLine(MetalPreparationLine());
  LogLine(MetalComputeLine());
  LogLine("METAL_MOTION_DILATE ring=0 raster=0 short_range=0 small_range=0 partial_view=0 format=0");
}

void MetalLogLiveResources() {
  LogLine(Str("Metal resources: live=") + MetalLiveResources.load() + " allocations=" + MetalAllocations.load());
  // With nothing alive the summary line is the whole report.
  if (!MetalLiveResources.load()) return;
  // The first callback turns an entry into its line, the second writes each text, stack lines
  // included. The result is used as the full number of live resources, not the number listed.
  const int live = MetalLiveResourceList(
      MetalLiveListed, [](const MetalAccountEntry& e) { return Str("METAL_RESOURCE_LIVE ") + MetalDescribeResource(e); },
      [](const Str& text) {
        // Stack lines come with three blanks; under a live entry they take four.
        LogLine(text.text()[0] == ' ' ? Str("METAL_RESOURCE_LIVE ") + text : text);
      });
  // With 40 alive and 32 listed this writes "... 8 more"; with exactly 32 it writes nothing.
  if (live > MetalLiveListed) LogLine(Str("METAL_RESOURCE_LIVE ... ") + int32_t(live - MetalLiveListed) + " more");
}

}  // namespace OV
