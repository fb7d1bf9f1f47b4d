/*
 * Turns the memory accounting into log lines, on request or at a fixed interval of presented
 * frames. MetalMemoryReport writes the parts in order and passes MetalDescribeResource and TopLine
 * on as callbacks, one to word a resource and one to log it. The two environment settings are read
 * at first use and kept in statics, so later changes to them have no effect.
 */
#include "engine/gpu/metal_memory_report.h"

#include <cstdlib>

#include "engine/base/env.h"
#include "engine/base/number_text.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_texture.h"

namespace OV {

namespace {

// An unset variable counts as 0, which turns the periodic report off.
int EnvInt(const char* name) {
  const char* v = EnvGet(name);
  return v ? TextToInt(v) : 0;
}

void TopLine(const Str& text) { LogLine(Str("METAL_MEMORY_TOP ") + text); }

}  // namespace

Str MetalDescribeResource(const MetalAccountEntry& e) {
  Str s = MetalCategoryName(e.category);
  s += " bytes=";
  s += e.bytes;
  if (e.texture) {
    // The entry's object pointer is untyped; the texture flag alone decides which cast is right.
    const MetalTexture* t = static_cast<const MetalTexture*>(e.object);
    s += " size=";
    s += int32_t(t->width);
    s += "x";
    s += int32_t(t->height);
    s += "x1 format=";
    s += int32_t(t->format);
    s += " type=";
    s += int32_t(VK_IMAGE_TYPE_2D);
    s += " levels=1 usage=";
    s += uint32_t(ImageTI(t->type).usage);
  } else {
    s += " length=";
    s += static_cast<const MetalBuffer*>(e.object)->length;
  }
  return s;
}

Str MetalUploadPagesLine() {
  Str line = "METAL_UPLOAD_PAGES";
  for (int i = 0; i < MetalSlotCount; i++) {
    // size adds up what the pages occupy, used what has been filled in them.
    uint64_t size = 0, used = 0;
    for (const MetalUploadPage& p : MetalSlots[i].upload_pages) {
      size += p.buffer->block.allocated;
      used += p.used;
    }
    line += " | slot";
    line += int32_t(i);
    line += " pages=";
    line += int32_t(MetalSlots[i].upload_pages.elms());
    line += " mb=";
    line += MetalMb(size);
    line += " used_mb=";
    line += MetalMb(used);
  }
  line += " | allocations=";
  line += MetalUploadPageAllocations();
  return line;
}

void MetalMemoryReport(const char* reason) {
  static int top = EnvInt("OV_METAL_MEMORY_TOP");
  MetalMemoryBreakdown(MetalAccountingNow(), reason);
  // The page lists are read without a lock, so other threads leave this line out.
  if (MetalOnRenderThread()) LogLine(MetalUploadPagesLine());
  MetalLargestResources(top, &MetalDescribeResource, &TopLine);
}

void MetalMemoryReportOnPresent(uint32_t presented) {
  static int every = EnvInt("OV_METAL_MEMORY_BREAKDOWN");
  // Testing every first keeps the modulo from dividing by zero. With 60, frames 0, 60 and 120
  // report.
  if (every > 0 && presented % uint32_t(every) == 0) MetalMemoryReport("frame");
}

}  // namespace OV
