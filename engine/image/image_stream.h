// Streamed loading of large textures. A texture loaded by name through the
// image cache comes up at once from the small mips already in the file's read
// buffer, at a reduced size; one background thread, "OV.StreamLoad", reads the
// deferred large mips, builds a complete replacement and hands it back, and the
// frame swaps finished replacements in under the display lock.
//
// An image's `flags`: IMAGE_STREAM_QUEUED while its load is pending,
// IMAGE_STREAM_MISSING while it lacks mips a load was to bring. A streamed
// image starts at 3; a swap clears both; a failed or abandoned load leaves 2.
#pragma once
#include <cstdint>

#include "engine/file/file.h"
#include "engine/image/image_file.h"
#include "engine/math/vec_int.h"
#include "engine/memory/mems.h"

namespace OV {

class Str;

inline constexpr uint8_t IMAGE_STREAM_QUEUED = 1, IMAGE_STREAM_MISSING = 2;

// The flags as another thread may be changing them.
uint8_t ImageStreamFlags(const Image& image);

// One request: what the loader worked out, the mips it read and its open File.
struct StreamLoad {
  Image* target = nullptr;  // null once abandoned
  ImageHeader header;
  int facesFile = 1, W = 0, H = 0;  // stored faces and padded stored size
  int64_t dataStart = 0;
  uint64_t offset[32] = {};
  uint8_t device = 0, mode = 0, storedType = 0;
  bool direct = false;  // the device type is the stored one, with the same faces
  int facesDest = 1;
  int skip = 0;         // stored mips before the full image's mip 0
  int deferred = 0;     // top mips left to the thread
  int loaded = 0;       // mips read at load time, the smallest ones
  int taken = 0;        // mips the file gives (loaded + deferred)
  int fullMips = 0;
  VecI full, reduced;
  Mems<uint8_t> buffer;  // the loaded mips at the reduced layout, smallest first; room for all
  File file;

  enum Result { Done, Failed, Cancelled };
  // Reads the deferred mips and builds the full image into `out`. Between
  // mips it gives up once `stillWanted` answers false.
  Result loadRest(Image& out, bool (*stillWanted)());
};

// The hand-off of ImageLoader::load: reads the `loaded` smallest of the `taken`
// mips now, creates the image reduced by `deferred` levels, marks it 3 and
// queues the rest. False (nothing queued, the File where it was) when the
// reduced image cannot be created.
bool StreamImageLoad(ImageLoader& loader, VecI full, int full_mips, int device, int faces_dest, bool direct,
                     int skip, int taken, int loaded);

// Main thread, display lock held: the budget pass, then the finished loads
// swapped into their images, newest first.
void ApplyStreamSets();
// Every frame: takes the display lock and applies when a load finished or the
// budget's pass is due.
void UpdateImageStreams();
// Forgets every load of the image; its flags become 0.
void CancelImageStream(Image& image);
// The loads of each image now belong to the other (their records are being exchanged).
void SwapImageStreams(Image& a, Image& b);
// At shutdown: marks every pending image 2, drops the requests and results,
// stops the thread and waits for it.
void ShutImageStreams();
inline void ImageStreamLoaderStop() { ShutImageStreams(); }

// --- For tests and diagnostics ---
int ImageStreamsQueued();    // requests the thread has not taken yet
int ImageStreamsFinished();  // loads done and waiting for the frame's swap
bool ImageStreamsBusy();     // the thread is working on a request
// While held the thread takes no new request (so a test can queue several).
void ImageStreamsHold(bool hold);

// The "[TexLoad]" log of loads by name into GPU modes (OV_TEX_LOAD_LOG: 1 the
// first 64 conversions and the summaries, 2 every load).
void TexLoadLog(int stored_type, int device_type, int x, int y, int mips, const Str* name);
// Reads the switch again and starts the counts afresh.
void TexLoadLogRestart();

}  // namespace OV
