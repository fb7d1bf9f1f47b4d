// JPEG through libjpeg-turbo: grey pictures into L8 and colour pictures straight
// into RGBA soft 2D images, the EXIF orientation applied after decoding. The
// File is read in 4096-byte blocks and the bytes read ahead are given back at
// the end. A file that runs out of data fails at once: a few kilobytes that
// claim 16384 x 16384 pixels must not cost the decoder's whole picture.
//
// Map: source | EXIF orientation | reading
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "engine/base/str.h"
#include "engine/file/file.h"
#include "engine/file/log.h"
#include "engine/image/image.h"

namespace OV {

// --- Source ---
namespace {

constexpr int JpegBlock = 4096;
// A progressive file with more scans than this is refused (each scan runs
// over the whole picture, so a flood of tiny scans only burns time).
constexpr int MaxJpegScans = 1000;
// What libjpeg may hold beyond the coefficients the file can fill.
constexpr int64_t JpegWorkingMemory = int64_t(64) << 20;

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

struct JpegFileSource {
  jpeg_source_mgr pub;
  File* file;
  JOCTET buffer[JpegBlock];
  bool startOfFile;
  bool truncated;  // the data ran out before the end-of-image marker
  int32_t orientation;
  int64_t startPos;
};

JpegFileSource& SourceOf(j_decompress_ptr cinfo) { return *reinterpret_cast<JpegFileSource*>(cinfo->src); }

void InitSource(j_decompress_ptr cinfo) { SourceOf(cinfo).startOfFile = true; }

boolean FillInput(j_decompress_ptr cinfo) {
  JpegFileSource& s = SourceOf(cinfo);
  int n = s.file->getSome(s.buffer, JpegBlock);
  if (n <= 0) {
    if (s.startOfFile) return FALSE;  // nothing at all: suspend, the header read fails
    // Out of data: an end-of-image marker stands in for the rest, as the
    // library's own file source does. Data the decoder still needs then
    // warns of a marker in the entropy data and fails the import there;
    // whether a file that ended early was whole is judged after decoding.
    s.truncated = true;
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s.buffer[0] = 0xFF;
    s.buffer[1] = JPEG_EOI;
    n = 2;
  }
  s.pub.next_input_byte = s.buffer;
  s.pub.bytes_in_buffer = size_t(n);
  s.startOfFile = false;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long n) {
  JpegFileSource& s = SourceOf(cinfo);
  if (n <= 0) return;
  while (size_t(n) > s.pub.bytes_in_buffer) {
    n -= long(s.pub.bytes_in_buffer);
    if (!FillInput(cinfo)) return;
  }
  s.pub.next_input_byte += n;
  s.pub.bytes_in_buffer -= size_t(n);
}

void TermSource(j_decompress_ptr) {}

// Warnings go to the log. Entropy data that runs into a marker (the data
// ended, or a marker sits where data should be) fails the import there,
// instead of after the library has made up the missing rows; so does a
// restart marker lost with the data. Trace messages are dropped.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  char text[JMSG_LENGTH_MAX];
  cinfo->err->format_message(cinfo, text);
  cinfo->err->num_warnings++;
  LogLine(Str("JPEG: ") + text);
  const int code = cinfo->err->msg_code;
  if (code == JWRN_HIT_MARKER || (code == JWRN_MUST_RESYNC && SourceOf(reinterpret_cast<j_decompress_ptr>(cinfo)).truncated))
    cinfo->err->error_exit(cinfo);
}

void ErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

void Progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > MaxJpegScans) cinfo->err->error_exit(cinfo);
}

bool NextByte(j_decompress_ptr cinfo, uint8_t& b) {
  JpegFileSource& s = SourceOf(cinfo);
  if (s.pub.bytes_in_buffer == 0 && !FillInput(cinfo)) return false;
  b = *s.pub.next_input_byte++;
  s.pub.bytes_in_buffer--;
  return true;
}

}  // namespace

// --- EXIF orientation ---
namespace {

uint32_t Read16(const uint8_t* p, bool le) { return le ? p[0] | p[1] << 8 : p[0] << 8 | p[1]; }
uint32_t Read32(const uint8_t* p, bool le) {
  return le ? p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24 : uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The Orientation of IFD0 in an APP1 segment's data, 0 when there is none.
// Every offset and count is checked against the segment; only IFD0 is read,
// so no chain of IFD links is followed.
int OrientationInExif(const uint8_t* data, uint32_t n) {
  if (n < 32 || std::memcmp(data, "Exif\0\0", 6)) return -1;  // not an Exif segment: unchanged
  for (uint32_t at = 0; at <= 15; at++) {
    bool le = !std::memcmp(data + at, "II*\0", 4);
    if (!le && std::memcmp(data + at, "MM\0*", 4)) continue;
    uint64_t ifd = uint64_t(at) + Read32(data + at + 4, le);
    if (ifd + 2 > n) return 0;
    uint32_t count = Read16(data + ifd, le);
    if (count == 0 || ifd + 2 + uint64_t(count) * 12 > n) return 0;
    for (uint32_t i = 0; i < count; i++) {
      const uint8_t* e = data + ifd + 2 + uint64_t(i) * 12;
      if (Read16(e, le) != 274) continue;
      if (Read16(e + 2, le) != 3 || Read32(e + 4, le) != 1) return 0;
      uint32_t v = Read16(e + 8, le);
      return v <= 8 ? int(v) : 0;
    }
    return 0;
  }
  return 0;
}

boolean ExifOrientation(j_decompress_ptr cinfo) {
  uint8_t hi, lo;
  if (!NextByte(cinfo, hi) || !NextByte(cinfo, lo)) return FALSE;
  uint32_t length = uint32_t(hi) << 8 | lo;
  if (length < 2) return FALSE;
  uint32_t n = length - 2;
  if (n == 0) return TRUE;
  uint8_t data[65533];
  for (uint32_t i = 0; i < n; i++)
    if (!NextByte(cinfo, data[i])) return FALSE;
  int o = OrientationInExif(data, n);
  if (o >= 0) SourceOf(cinfo).orientation = o;
  return TRUE;
}

}  // namespace

// --- Reading ---
namespace {

uint64_t Blocks(const jpeg_component_info& c) { return uint64_t(c.width_in_blocks) * c.height_in_blocks; }

// Each Huffman-coded block of a scan that starts at the DC coefficient takes
// at least one bit, so the first scan's blocks cannot outnumber eight per byte
// of the file. Refused before the image or the coefficient buffers exist.
// Arithmetic coding spends less than a bit on a flat block: no bound here.
bool FirstScanFits(const jpeg_decompress_struct& cinfo, int64_t bytes) {
  if (cinfo.arith_code || cinfo.Ss != 0) return true;
  uint64_t blocks = 0;
  for (int i = 0; i < cinfo.comps_in_scan; i++) blocks += Blocks(*cinfo.cur_comp_info[i]);
  return blocks <= uint64_t(bytes) * 8;
}

// The coefficient buffers of a multi-scan file, bounded the same way: a bit
// per block at least, 128 bytes of coefficients each. Past the budget libjpeg
// would need backing store, which it does not have: the import fails.
void BoundMemory(jpeg_decompress_struct& cinfo, int64_t bytes) {
  if (cinfo.arith_code) return;
  int64_t budget = JpegWorkingMemory + (bytes < (int64_t(1) << 40) ? bytes * 8 * 128 : int64_t(1) << 50);
  cinfo.mem->max_memory_to_use = long(budget);
}

// Whether a file whose data ended early (before its end-of-image marker) held
// the whole picture: a single scan decoded to its last row without running out
// (checked as it decodes), or a progressive file whose scans reached the last
// bit of every coefficient. Several sequential scans cannot tell: refused.
bool WholeAtEnd(jpeg_decompress_struct& cinfo) {
  if (!cinfo.progressive_mode) return !jpeg_has_multiple_scans(&cinfo);
  for (int c = 0; c < cinfo.num_components; c++)
    for (int k = 0; k < DCTSIZE2; k++)
      if (cinfo.coef_bits[c][k] != 0) return false;
  return true;
}

// Everything after the error jump is armed; no objects with destructors here.
// bytes: what the File holds from the picture's start.
bool JpegDecode(jpeg_decompress_struct& cinfo, Image& img, const ImageSizeCap& cap, int64_t bytes) {
  jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 1, ExifOrientation);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (!cap.allows(cinfo.image_width, cinfo.image_height) || !FirstScanFits(cinfo, bytes)) return false;
  BoundMemory(cinfo, bytes);
  // Colour goes straight to RGBA, the layout every texture ends in.
  if (cinfo.out_color_space == JCS_RGB) cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  int type = IMAGE_NONE;
  if (cinfo.output_components == 1 && cinfo.out_color_space == JCS_GRAYSCALE) type = IMAGE_L8_SRGB;
  if (cinfo.output_components == 4 && cinfo.out_color_space == JCS_EXT_RGBA) type = IMAGE_R8G8B8A8_SRGB;
  if (type == IMAGE_NONE) return false;
  if (!img.create(int(cinfo.output_width), int(cinfo.output_height), 1, type, IMAGE_SOFT, 1, false)) return false;
  JSAMPROW rows[16];
  while (cinfo.output_scanline < cinfo.output_height) {
    JDIMENSION n = cinfo.output_height - cinfo.output_scanline;
    if (n > 16) n = 16;
    for (JDIMENSION i = 0; i < n; i++) rows[i] = img.lockData + int64_t(cinfo.output_scanline + i) * img.pitch;
    if (jpeg_read_scanlines(&cinfo, rows, n) == 0) return false;
  }
  if (SourceOf(&cinfo).truncated && !WholeAtEnd(cinfo)) return false;
  jpeg_finish_decompress(&cinfo);
  return true;
}

bool JpegDecodeGuarded(jpeg_decompress_struct& cinfo, JpegError& error, JpegFileSource& source,
                       jpeg_progress_mgr& progress, Image& img, const ImageSizeCap& cap, int64_t bytes) {
  if (setjmp(error.jump)) return false;
  // jpeg_create_decompress clears the record; the source and progress records go in after.
  jpeg_create_decompress(&cinfo);
  cinfo.src = &source.pub;
  cinfo.progress = &progress;
  return JpegDecode(cinfo, img, cap, bytes);
}

void Orient(Image& img, int orientation) {
  switch (orientation) {
    case 2: img.mirrorX(); break;
    case 3: img.rotate180(); break;
    case 4: img.mirrorY(); break;
    case 5: if (img.rotateRight()) img.mirrorX(); break;
    case 6: img.rotateRight(); break;
    case 7: if (img.rotateLeft()) img.mirrorX(); break;
    case 8: img.rotateLeft(); break;
    default: break;
  }
}

}  // namespace

bool Image::importJPG(File& f, const ImageSizeCap& cap) {
  del();
  JpegFileSource source{};
  source.pub.init_source = InitSource;
  source.pub.fill_input_buffer = FillInput;
  source.pub.skip_input_data = SkipInput;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = TermSource;
  source.file = &f;
  source.startPos = f.pos();

  JpegError error;
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof(cinfo));
  cinfo.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = ErrorExit;
  error.mgr.emit_message = EmitMessage;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = Progress;

  bool decoded = JpegDecodeGuarded(cinfo, error, source, progress, *this, cap, f.left());
  jpeg_destroy_decompress(&cinfo);
  int64_t back = f.pos() - int64_t(source.pub.bytes_in_buffer);
  if (source.truncated) back = f.pos();
  f.pos(back > source.startPos ? back : source.startPos);
  if (!decoded) {
    del();
    return false;
  }
  Orient(*this, source.orientation);
  return true;
}

}  // namespace OV
