/*
 * Creates the Vulkan image and view behind an Image and moves its pixels both ways through buffers
 * whose rows are padded to 256 bytes. Creation packs the pixels into a staging buffer at once and
 * queues the copy in Pending; MetalEncodeInitialUploads later records the queued copies, so it has
 * to run before commands that sample those textures. Updates and read-backs of a locked mip end
 * the open pass and record on the frame's command buffer directly. Release goes through the frame
 * ring and also drops a queued upload that still points to the texture. MetalBindImageBackend
 * hooks these functions into ImageGpu.
 */
#include "engine/gpu/metal_image_texture.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/file/log.h"
#include "engine/file/xxh3.h"
#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_drawable.h"
#include "engine/gpu/metal_format.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_material_table.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_residency.h"
#include "engine/image/image.h"
#include "engine/image/image_gpu.h"

namespace OV {

std::atomic<uint64_t> MetalInitialUploads{0}, MetalInitialUploadBytes{0};

namespace {

// One texture's queued first upload. The texture is only pointed to, so its release has to remove
// the entry; the staging buffer belongs to the entry until the copies are recorded. The offsets in
// copies count from the start of staging.
struct PendingUpload {
  MetalTexture* texture;
  MetalBuffer* staging;
  std::vector<VkBufferImageCopy> copies;
};

// Guards Pending. UploadPending is changed under this lock too, but read without it, so the check
// for queued work costs no lock.
std::mutex PendingLock;
std::vector<PendingUpload> Pending;
std::atomic<uint8_t> UploadPending{0};

// How a buffer row holds an image row: whole, or one plane of the 8-byte
// D32S8X24 texel (4 depth bytes, the stencil byte, three zero bytes).
enum Plane : uint8_t { PLANE_WHOLE, PLANE_DEPTH, PLANE_STENCIL };

// Rounds up to a multiple of 256: 300 gives 512, 256 stays 256 and 0 stays 0.
uint64_t Pad256(uint64_t n) { return (n + 255) / 256 * 256; }
// A mip never gets smaller than one texel: 5 at mip 3 shifts to 0 and gives 1.
int MipExtent(int v, int m) { return (v >> m) < 1 ? 1 : v >> m; }
bool BlockType(int type) { return ImageTI(type).blockWidth > 1 || ImageTI(type).blockHeight > 1; }
bool Tracing() { return EnvGet("OV_METAL_TRACE_BINDINGS") && EnvGet("OV_AUTO_QUIT"); }
// Relies on the order of the mode enum: a mode placed between these two counts as a render target
// here.
bool TargetMode(int mode) { return mode >= IMAGE_RT && mode <= IMAGE_SHADOW_MAP; }

// Colour types that may get storage usage. MetalCreateTexture still asks the device whether the
// format supports it.
bool ShaderWritable(int type) {
  switch (type) {
    case IMAGE_R8G8B8A8: case IMAGE_R8G8: case IMAGE_R8: case IMAGE_F16: case IMAGE_F32:
    case IMAGE_F16_2: case IMAGE_F32_2: case IMAGE_F16_4: case IMAGE_F32_4:
      return true;
    default:
      return false;
  }
}

int CategoryFor(int mode) {
  switch (mode) {
    case IMAGE_RT: case IMAGE_RT_CUBE: return METAL_RENDER_TARGETS;
    case IMAGE_DS: return METAL_DEPTH_STENCIL;
    case IMAGE_SHADOW_MAP: return METAL_SHADOW_MAPS;
    default: return METAL_TEXTURES;
  }
}

// Copies one row into a buffer. The whole plane uses only bytes, the other two only width. For
// texel 2 of a D32S8X24 row, depth takes source bytes 16 to 19 to 8 to 11, and stencil takes byte
// 20 to byte 2.
void PackRow(uint8_t* dst, const uint8_t* src, int width, uint64_t bytes, Plane plane) {
  if (plane == PLANE_WHOLE) return void(memcpy(dst, src, bytes));
  for (int x = 0; x < width; x++) {
    if (plane == PLANE_DEPTH) memcpy(dst + 4 * x, src + 8 * x, 4);
    else dst[x] = src[8 * x + 4];
  }
}

// The inverse of PackRow. The depth and stencil calls write different bytes of the same 8-byte
// texels, so a row is complete after both, in either order; the stencil call also clears the three
// padding bytes.
void UnpackRow(uint8_t* dst, const uint8_t* src, int width, uint64_t bytes, Plane plane) {
  if (plane == PLANE_WHOLE) return void(memcpy(dst, src, bytes));
  for (int x = 0; x < width; x++) {
    if (plane == PLANE_DEPTH) {
      memcpy(dst + 8 * x, src + 4 * x, 4);
    } else {
      dst[8 * x + 4] = src[x];
      memset(dst + 8 * x + 5, 0, 3);
    }
  }
}

// One buffer-image copy of one plane of (mip, layer) with padded rows.
VkBufferImageCopy Region(uint64_t offset, uint64_t padded_row, Plane plane, int type, uint32_t rows,
                         const MetalTexture& t, int mip, int layer, int w, int h, int d) {
  // Vulkan wants the buffer's row length and image height in texels, not bytes. With 4x4 blocks of
  // 8 bytes, a row 100 texels wide is 25 blocks or 200 bytes, padded to 256; that is 32 blocks, so
  // the row length is 128 texels.
  VkBufferImageCopy c{};
  c.bufferOffset = offset;
  const ImageTypeDesc& desc = ImageTI(type);
  if (plane == PLANE_DEPTH) c.bufferRowLength = uint32_t(padded_row / 4);
  else if (plane == PLANE_STENCIL) c.bufferRowLength = uint32_t(padded_row);
  else c.bufferRowLength = uint32_t(padded_row / desc.blockBytes * desc.blockWidth);
  c.bufferImageHeight = rows * desc.blockHeight;
  // A buffer-image copy may name only one aspect, so a texture with both depth and stencil needs
  // one region for each.
  VkImageAspectFlags aspect = t.aspect;
  if (plane == PLANE_DEPTH) aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
  if (plane == PLANE_STENCIL) aspect = VK_IMAGE_ASPECT_STENCIL_BIT;
  c.imageSubresource = {aspect, uint32_t(mip), uint32_t(layer), 1};
  c.imageExtent = {uint32_t(w), uint32_t(h), uint32_t(d)};
  return c;
}

// The padded row of one plane: D32S8X24 moves 4 depth bytes and 1 stencil byte per texel.
uint64_t PaddedRow(Plane plane, int width, uint64_t row_bytes) {
  // For 100 texels, depth takes 400 bytes padded to 512 and stencil 100 padded to 256. Only the
  // whole plane looks at row_bytes, so callers may pass 0 for the stencil.
  return Pad256(plane == PLANE_DEPTH ? uint64_t(width) * 4 : plane == PLANE_STENCIL ? uint64_t(width) : row_bytes);
}

// What a lock moves: rows of blocks and the bytes of each row.
struct LockRows {
  int rows;
  uint64_t row_bytes;
};

LockRows RowsOf(const Image& image) {
  const ImageTypeDesc& d = ImageTI(image.hwType);
  LockRows r;
  // A partly covered block counts as a full row: a lock 10 texels high with 4-texel blocks has 3
  // rows. The width is rounded the same way below, while types without blocks move the image's
  // full pitch.
  r.rows = (image.lockSize.y + d.blockHeight - 1) / d.blockHeight;
  r.row_bytes = BlockType(image.hwType) ? uint64_t((image.lockSize.x + d.blockWidth - 1) / d.blockWidth) * d.blockBytes
                                        : image.pitch;
  return r;
}

// The release function given to MetalRetire. It takes the texture out of the upload queue before
// freeing it, or MetalEncodeInitialUploads would later use a dead pointer.
void ReleaseImageTexture(void* object) {
  MetalTexture* t = static_cast<MetalTexture*>(object);
  {
    std::lock_guard<std::mutex> guard(PendingLock);
    // Walks backwards so that an erase shifts only entries already checked. The staging buffer was
    // never recorded in a command buffer, so it is released at once.
    for (size_t i = Pending.size(); i-- > 0;) {
      if (Pending[i].texture != t) continue;
      MetalReleaseBuffer(Pending[i].staging);
      Pending.erase(Pending.begin() + long(i));
    }
    // Uploads of other textures may still wait, so the flag falls only when the queue is empty.
    if (Pending.empty()) UploadPending.store(0);
  }
  if (!MetalAvailable()) {  // its device objects went with the device; only the record is left
    MetalForgetResource(t);
    // The twin view is accounted under the address of its field, as MetalCreateFormatView
    // registered it.
    if (t->alternate) MetalForgetResource(&t->alternate);
    return void(delete t);
  }
  MetalMaterialReleaseRetired(t);
  MetalDeleteTexture(t);
}

void RetireImageTexture(Image& image) {
  // Its material slot stays taken until the release; from other threads the release does both.
  if (MetalOnRenderThread()) MetalMaterialRetireNow(image.texture);
  // Earlier commands may still use the texture, so its release is deferred. Clearing the pointer
  // now lets the image take a new texture in the meantime.
  MetalRetire(ReleaseImageTexture, image.texture);
  image.texture = nullptr;
}

bool ReadImageTexture(Image& image) { return MetalReadTexture(image); }
void UntrackImage(Image& image) { MetalUntrackImage(&image); }

void SetLabel(MetalTexture& t, const char* label) {
  // The lookup gives null when the debug extension is not enabled; the label is then skipped.
  auto set = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
      vkGetInstanceProcAddr(MetalGpu.instance, "vkSetDebugUtilsObjectNameEXT"));
  if (!set || !MetalGpu.messenger) return;
  VkDebugUtilsObjectNameInfoEXT info{};
  info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT;
  info.objectType = VK_OBJECT_TYPE_IMAGE;
  info.objectHandle = uint64_t(t.image);
  info.pObjectName = label;
  set(MetalGpu.device, &info);
}

}  // namespace

MetalTexture* MetalImageTexture(const Image& image) { return static_cast<MetalTexture*>(image.texture); }

namespace {
const Image* EmbeddedDrawable = nullptr;
}

// Keeps only the address and compares by it, so the image must not move while it is set.
void MetalSetEmbeddedDrawable(const Image* image) { EmbeddedDrawable = image; }
bool MetalIsEmbeddedDrawable(const Image& image) { return &image == EmbeddedDrawable; }
MetalTexture* MetalTargetTexture(const Image& image) {
  return MetalIsEmbeddedDrawable(image) ? MetalDrawableTexture() : MetalImageTexture(image);
}

// Refuses unsupported images before allocating anything, and sets image.texture only once both the
// image and its view exist. With mip_data null the texture is created with undefined contents.
bool MetalCreateTexture(Image& image, const void* const* mip_data) {
  if (image.samples >= 2) Exit("Metal multisampled texture allocation is not implemented.");
  int mode = image.mode, type = image.hwType;
  if (!MetalAvailable() || mode == IMAGE_NO_GPU || IsSoft(mode) || image.mips < 1) return false;
  const ImageTypeDesc& desc = ImageTI(type);
  VkFormat format = VkFormat(MetalPixelFormat(type));
  if (!format) return false;
  // A 3D texture cannot have a depth format, and every other mode must be one slice deep.
  if (mode == IMAGE_3D ? desc.depth != 0 : image.size.z != 1) return false;
  bool block = BlockType(type);
  if (block && (mode == IMAGE_3D || mode == IMAGE_RT || mode == IMAGE_RT_CUBE)) return false;

  bool depth = desc.depth != 0, cube = IsCube(mode);
  // Block types take their extent from size, the others from hwSize. MetalQueueInitialUpload
  // computes source pitches and rows from hwSize in both cases.
  int width = block ? image.size.x : image.hwSize.x, height = block ? image.size.y : image.hwSize.y;
  int slices = mode == IMAGE_3D ? image.hwSize.z : 1;
  VkImageUsageFlags usage =
      VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  VkImageCreateFlags flags = cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
  if (TargetMode(mode)) {
    usage |= depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    // MetalCreateFormatView later views the image in its twin format, which Vulkan allows only if
    // the image was created with a mutable format.
    ImageType twin = ImageTypeSrgbTwin(type);
    if (twin != type && MetalPixelFormat(twin)) flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
  }
  // Storage usage is added only where the device supports it for this format, since asking for it
  // elsewhere would make the whole combination unsupported.
  if (mode == IMAGE_RT && ShaderWritable(type)) {
    VkFormatProperties fp;
    vkGetPhysicalDeviceFormatProperties(MetalGpu.physical, format, &fp);
    if (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  }
  VkImageType image_type = mode == IMAGE_3D ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
  VkImageFormatProperties limits;
  // Checks the exact combination of format, type, usage and flags, then the extents and mip count,
  // so a texture the device cannot hold gives false here and never reaches image creation.
  if (vkGetPhysicalDeviceImageFormatProperties(MetalGpu.physical, format, image_type, VK_IMAGE_TILING_OPTIMAL, usage,
                                               flags, &limits) != VK_SUCCESS ||
      uint32_t(width) > limits.maxExtent.width || uint32_t(height) > limits.maxExtent.height ||
      uint32_t(slices) > limits.maxExtent.depth || image.mips > limits.maxMipLevels)
    return false;

  MetalTexture* t = new MetalTexture();
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.flags = flags;
  info.imageType = image_type;
  info.format = format;
  info.extent = {uint32_t(width), uint32_t(height), uint32_t(slices)};
  info.mipLevels = image.mips;
  // A cube is six layers of one 2D image; the layer index of a copy is then the face.
  info.arrayLayers = cube ? 6 : 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (!MetalCreateImage(info, t->image, t->block)) {
    delete t;
    return false;
  }
  t->format = format;
  t->type = ImageType(type);
  t->width = width;
  t->height = height;
  t->depth = slices;
  t->levels = image.mips;
  t->layers = info.arrayLayers;
  t->aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT | (desc.stencil ? VK_IMAGE_ASPECT_STENCIL_BIT : 0)
                    : VK_IMAGE_ASPECT_COLOR_BIT;
  VkImageViewCreateInfo view{};
  view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view.image = t->image;
  view.viewType = mode == IMAGE_3D ? VK_IMAGE_VIEW_TYPE_3D : cube ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_2D;
  view.format = format;
  // Shaders sample the depth of a depth-stencil texture.
  view.subresourceRange = {depth ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT) : t->aspect, 0, t->levels, 0, t->layers};
  // Undoes the steps in reverse: the image is destroyed before the memory it is bound to is freed.
  if (vkCreateImageView(MetalGpu.device, &view, nullptr, &t->view) != VK_SUCCESS) {
    vkDestroyImage(MetalGpu.device, t->image, nullptr);
    MetalFree(t->block);
    delete t;
    return false;
  }
  image.texture = t;
  // The accounting key is the texture's address; the category follows from the mode, and
  // MetalMarkUiTexture can move it later.
  MetalAccount(t, CategoryFor(mode), true, t->block.allocated, 0);

  if (Tracing()) {
    Str line = "METAL_TEXTURE_CREATE texture=";
    line += uint64_t(uintptr_t(t));
    line += " format=";
    line += int32_t(type);
    line += " width=";
    line += int32_t(image.hwSize.x);
    line += " height=";
    line += int32_t(image.hwSize.y);
    line += " levels=";
    line += int32_t(image.mips);
    LogLine(line);
  }
  return MetalQueueInitialUpload(*t, image, mip_data);
}

// Works in two passes: the first plans a region for each mip, face and plane and adds up the size,
// the second packs the rows into one staging buffer of that size. A null mip entry is skipped and
// that mip stays undefined.
bool MetalQueueInitialUpload(MetalTexture& t, const Image& image, const void* const* mip_data) {
  if (!mip_data) return true;
  struct Rows {
    VkBufferImageCopy copy;
    const uint8_t* source;
    uint64_t pitch, padded;
    int width, rows, slices;
    Plane plane;
  };
  int type = image.hwType, faces = ImageFaces(image.mode);
  bool two_planes = type == IMAGE_D32S8X24, trace = Tracing() && !ImageTI(type).depth;
  std::vector<Rows> plan;
  uint64_t total = 0;
  for (int m = 0; m < image.mips; m++) {
    if (!mip_data[m]) continue;
    const uint8_t* mip = static_cast<const uint8_t*>(mip_data[m]);
    int w = MipExtent(t.width, m), h = MipExtent(t.height, m), d = MipExtent(t.depth, m);
    uint64_t pitch = uint64_t(ImagePitch(image.hwSize.x, image.hwSize.y, m, type));
    int rows = ImageRows(image.hwSize.x, image.hwSize.y, m, type);
    // The faces of a mip lie one after another in its data, so this is also the distance from one
    // face to the next.
    uint64_t face_bytes = pitch * rows * d;
    if (trace) {
      Str line = "METAL_UPLOAD texture=";
      line += uint64_t(uintptr_t(&t));
      line += " mip=";
      line += int32_t(m);
      line += " width=";
      line += int32_t(w);
      line += " height=";
      line += int32_t(h);
      line += " depth=";
      line += int32_t(d);
      line += " faces=";
      line += int32_t(faces);
      line += " format=";
      line += int32_t(type);
      line += " bytes=";
      line += face_bytes * faces;
      line += " hash=";
      line += XxHash64Mem(mip, int(face_bytes * faces));
      LogLine(line);
    }
    for (int f = 0; f < faces; f++) {
      // A D32S8X24 face gets two regions from the same source rows, depth first and then stencil;
      // other types get one.
      const Plane planes[2] = {two_planes ? PLANE_DEPTH : PLANE_WHOLE, PLANE_STENCIL};
      for (int p = 0; p < (two_planes ? 2 : 1); p++) {
        Rows r;
        r.plane = planes[p];
        r.padded = PaddedRow(r.plane, w, pitch);
        r.copy = Region(total, r.padded, r.plane, type, uint32_t(rows), t, m, f, w, h, d);
        r.source = mip + face_bytes * f;
        r.pitch = pitch;
        r.width = w;
        r.rows = rows;
        r.slices = d;
        plan.push_back(r);
        // The running total is the next region's offset, and stays a multiple of 256. A mip with a
        // pitch of 128, 32 rows and one slice adds 256 * 32 = 8192 bytes.
        total += r.padded * rows * d;
      }
    }
  }
  // Every entry was null: success, with nothing queued.
  if (!total) return true;
  MetalBuffer* staging = MetalNewBuffer(total, nullptr, METAL_UPLOAD_STAGING);
  if (!staging) return false;
  uint8_t* out = static_cast<uint8_t*>(MetalBufferContents(staging));
  PendingUpload upload{&t, staging, {}};
  // Source rows lie pitch bytes apart and buffer rows padded bytes apart; slices follow each other
  // without a gap in both.
  for (const Rows& r : plan) {
    for (int slice = 0; slice < r.slices; slice++)
      for (int row = 0; row < r.rows; row++)
        PackRow(out + r.copy.bufferOffset + r.padded * (row + uint64_t(slice) * r.rows),
                r.source + r.pitch * (row + uint64_t(slice) * r.rows), r.width, r.pitch, r.plane);
    upload.copies.push_back(r.copy);
  }
  // Taken only after the packing, so other threads are not held up by the copying.
  std::lock_guard<std::mutex> guard(PendingLock);
  Pending.push_back(std::move(upload));
  // Raised under the lock, so an encoder emptying the queue at the same moment cannot clear the
  // flag for an entry it did not take.
  UploadPending.store(1);
  MetalInitialUploads++;
  MetalInitialUploadBytes += total;
  return true;
}

bool MetalInitialUploadPending() { return UploadPending.load() != 0; }

void MetalEncodeInitialUploads() {
  // Checked without the lock: an upload queued just after this waits for the next call.
  if (!UploadPending.load()) return;
  std::vector<PendingUpload> list;
  {
    std::lock_guard<std::mutex> guard(PendingLock);
    // Taking the whole list at once lets other threads queue new uploads while these are recorded.
    list.swap(Pending);
    UploadPending.store(0);
  }
  // Vulkan does not allow buffer-to-image copies inside a render pass.
  MetalEndPass();
  VkCommandBuffer cmd = MetalCommandBuffer();
  if (!cmd) Exit("Metal initial upload encoder creation failed.");
  for (PendingUpload& u : list) {
    MetalTransition(cmd, *u.texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdCopyBufferToImage(cmd, u.staging->buffer, u.texture->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           uint32_t(u.copies.size()), u.copies.data());
    // Leaves the texture ready for sampling by the commands that follow.
    MetalTransition(cmd, *u.texture, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // The GPU reads the staging buffer only when the command buffer runs, so it is retired with
    // the frame instead of released here.
    MetalRetireBuffer(u.staging);
  }
}

uint64_t MetalInitialUploadShutdown() {
  std::lock_guard<std::mutex> guard(PendingLock);
  const uint64_t dropped = Pending.size();
  // No recorded command refers to these buffers, so they need no retiring.
  for (PendingUpload& u : Pending) MetalReleaseBuffer(u.staging);
  Pending.clear();
  UploadPending.store(0);
  return dropped;
}

// Gives true as well when there is nothing to make: the view exists already, or the type has no
// twin with a pixel format. False means no texture, a mode that is not a target, or a failed view
// creation.
bool MetalCreateFormatView(Image& image) {
  MetalTexture* t = MetalImageTexture(image);
  if (!t) return false;
  if (t->alternate) return true;
  ImageType twin = ImageTypeSrgbTwin(image.hwType);
  VkFormat format = VkFormat(MetalPixelFormat(twin));
  if (twin == image.hwType || !format) return true;
  if (!TargetMode(image.mode)) return false;  // only render targets may change their format
  // A view takes over the image's usage unless told otherwise. The image may have storage usage,
  // which sRGB formats often lack, so the view is limited to sampling and colour output.
  VkImageViewUsageCreateInfo usage{};
  usage.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO;
  usage.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  VkImageViewCreateInfo view{};
  view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view.pNext = &usage;
  view.image = t->image;
  view.viewType = IsCube(image.mode) ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_2D;
  view.format = format;
  view.subresourceRange = {t->aspect, 0, t->levels, 0, t->layers};
  if (vkCreateImageView(MetalGpu.device, &view, nullptr, &t->alternate) != VK_SUCCESS) {
    // The handle is undefined after a failure, and a non-null value would pass for an existing
    // twin.
    t->alternate = VK_NULL_HANDLE;
    return false;
  }
  t->alternate_format = format;
  // The view has its own accounting entry, keyed by the field's address, with size 0 because it
  // shares the image's memory.
  MetalAccount(&t->alternate, METAL_TEXTURE_VIEWS, true, 0, 0);
  return true;
}

// Blocks until the GPU has finished, then copies the rows into lockData. Gives false without a
// texture, lock memory or read-back buffer.
bool MetalReadTexture(Image& image) {
  MetalTexture* t = MetalImageTexture(image);
  if (!t || !image.lockData) return false;
  int type = image.hwType, w = image.lockSize.x, h = image.lockSize.y, d = image.lockSize.z;
  bool two_planes = type == IMAGE_D32S8X24;
  LockRows lr = RowsOf(image);
  Plane first = two_planes ? PLANE_DEPTH : PLANE_WHOLE;
  uint64_t padded = PaddedRow(first, w, lr.row_bytes), stencil_padded = PaddedRow(PLANE_STENCIL, w, 0);
  // The stencil plane starts right after the first plane. A 100 by 50 lock of D32S8X24 has 512 *
  // 50 = 25600 depth bytes, then 256 * 50 = 12800 stencil bytes.
  uint64_t first_size = padded * lr.rows * d;
  MetalBuffer* buffer = MetalNewBuffer(first_size + (two_planes ? stencil_padded * h * d : 0), nullptr, METAL_READBACK);
  if (!buffer) return false;
  int layer = IsCube(image.mode) ? image.lockFace : 0;
  VkBufferImageCopy copies[2] = {
      Region(0, padded, first, type, uint32_t(lr.rows), *t, image.lockMip, layer, w, h, d),
      Region(first_size, stencil_padded, PLANE_STENCIL, type, uint32_t(h), *t, image.lockMip, layer, w, h, d)};
  MetalFrameBegin();
  MetalEndPass();
  VkCommandBuffer cmd = MetalCommandBuffer();
  // Remembered so that the texture goes back to the layout that later commands expect.
  VkImageLayout before = t->layout;
  MetalTransition(cmd, *t, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  vkCmdCopyImageToBuffer(cmd, t->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer->buffer, two_planes ? 2 : 1, copies);
  // Makes the copy's writes visible to the CPU; waiting for the fence alone does not.
  MetalHostReadBarrier(cmd);
  // An image cannot be moved to the undefined layout, so a texture never used before stays a
  // transfer source.
  if (before != VK_IMAGE_LAYOUT_UNDEFINED) MetalTransition(cmd, *t, before);
  // The buffer holds the pixels only after this wait, which also makes it free of GPU use when it
  // is released below.
  MetalFlush();
  const uint8_t* in = static_cast<const uint8_t*>(MetalBufferContents(buffer));
  for (int slice = 0; slice < d; slice++) {
    for (int row = 0; row < lr.rows; row++) {
      uint8_t* dst = image.lockData + uint64_t(image.pitch2) * slice + uint64_t(image.pitch) * row;
      UnpackRow(dst, in + padded * (row + uint64_t(slice) * lr.rows), w, lr.row_bytes, first);
      if (two_planes) UnpackRow(dst, in + first_size + stencil_padded * (row + uint64_t(slice) * h), w, 0, PLANE_STENCIL);
    }
  }
  MetalReleaseBuffer(buffer);
  return true;
}

// The copy takes its place among the frame's commands: draws recorded before it see the old
// pixels, later ones the new. The pixels are copied out of lockData before this returns.
void MetalUpdateTexture(Image& image) {
  MetalTexture* t = MetalImageTexture(image);
  if (!t) Exit("Metal texture update has no GPU storage.");
  MetalFrameBegin();
  MetalEndPass();
  VkCommandBuffer cmd = MetalCommandBuffer();
  int type = image.hwType, w = image.lockSize.x, h = image.lockSize.y, d = image.lockSize.z;
  bool two_planes = type == IMAGE_D32S8X24;
  LockRows lr = RowsOf(image);
  int layer = IsCube(image.mode) ? image.lockFace : 0;
  VkBufferImageCopy copies[2];
  MetalBuffer* buffers[2] = {};
  for (int p = 0; p < (two_planes ? 2 : 1); p++) {
    Plane plane = p ? PLANE_STENCIL : two_planes ? PLANE_DEPTH : PLANE_WHOLE;
    // Stencil rows are counted in texel rows, the other planes in rows of blocks.
    int rows = p ? h : lr.rows;
    uint64_t padded = PaddedRow(plane, w, lr.row_bytes), offset = 0;
    void* cpu = nullptr;
    // Each plane is a separate allocation with its own buffer and offset, so each also gets its
    // own copy command below.
    buffers[p] = MetalUploadAlloc(padded * rows * d, offset, &cpu);
    uint8_t* out = static_cast<uint8_t*>(cpu);
    for (int slice = 0; slice < d; slice++)
      for (int row = 0; row < rows; row++)
        PackRow(out + padded * (row + uint64_t(slice) * rows),
                image.lockData + uint64_t(image.pitch2) * slice + uint64_t(image.pitch) * row, w, lr.row_bytes, plane);
    copies[p] = Region(offset, padded, plane, type, uint32_t(rows), *t, image.lockMip, layer, w, h, d);
  }
  VkImageLayout before = t->layout;
  MetalTransition(cmd, *t, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  for (int p = 0; p < (two_planes ? 2 : 1); p++)
    vkCmdCopyBufferToImage(cmd, buffers[p]->buffer, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copies[p]);
  // A first use has no earlier layout to return to, so the texture becomes ready for sampling.
  MetalTransition(cmd, *t, before == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : before);
}

void MetalMarkUiTexture(Image& image, const char* label) {
  MetalTexture* t = MetalImageTexture(image);
  if (!t) return;
  MetalMoveToCategory(t, METAL_UI_TEXTURES);
  if (label && *label && MetalResourceTracing()) SetLabel(*t, label);
}

void MetalBindImageBackend() {
  ImageGpu.created = MetalAvailable;
  ImageGpu.createTexture = MetalCreateTexture;
  ImageGpu.updateTexture = MetalUpdateTexture;
  ImageGpu.readTexture = ReadImageTexture;
  ImageGpu.retire = RetireImageTexture;
  ImageGpu.untrack = UntrackImage;
  ImageGpu.createTwinView = MetalCreateFormatView;
  ImageGpu.hasTwinView = [](const Image& image) {
    const MetalTexture* t = MetalImageTexture(image);
    return t && t->alternate != VK_NULL_HANDLE;
  };
  // Exchanges view and format together, so that the pair always matches; a second call restores
  // them. The alternate field stays non-null and keeps its address, so hasTwinView and the
  // accounting key still hold.
  ImageGpu.swapTwinView = [](Image& image) {
    MetalTexture* t = MetalImageTexture(image);
    if (!t || !t->alternate) return;
    std::swap(t->view, t->alternate);
    std::swap(t->format, t->alternate_format);
  };
  ImageGpu.requestPassEnd = MetalRequestPassEnd;
  // The limits and resolution come from the device; without one, ImageGpu keeps its values.
  if (MetalAvailable()) {
    ImageGpu.maxTextureSize = int32_t(MetalGpu.properties.limits.maxImageDimension2D);
    ImageGpu.resolutionX = MetalGpu.width;
    ImageGpu.resolutionY = MetalGpu.height;
  }
}

}  // namespace OV
