// Map: colour conversion | geometry and the batch | textures (icons, cached
// images, files, generated pixels) | scissor and transform
#include "launcher/ui/backend/orvane_render_interface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_diagnostics.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/math/srgb.h"
#include "engine/misc/uid.h"
#include "engine/render/display.h"
#include "launcher/ui/backend/rmlui_backend.h"
#include "rml/string_utilities.h"

namespace OV {

using RmlUiBackend::ImmediateBatch;

namespace {

// The batch lives in a function-local static, so it is filled with the engine's functions on first
// use and can be called before anything was bound. BindImmediateBatch overwrites it in place.
ImmediateBatch& Batch() {
  static ImmediateBatch batch = RmlUiBackend::EngineImmediateBatch();
  return batch;
}

void Log(const char* message, const Rml::String& source = {}) { LogLine(Str(message) + DecodeUTF8(source.c_str())); }

// Case is ignored in the text but not in the prefix: "ICON:" matches "icon:", while a prefix
// passed with capitals would match nothing.
bool HasPrefix(const Rml::String& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && Rml::StringUtilities::ToLower(Rml::StringView(text).substr(0, n)) == prefix;
}

bool ParseUid(const Rml::String& text, UID& id) { return id.fromUUIDText(DecodeUTF8(text.c_str())); }

// The GPU copy: a 2D R8G8B8A8_SRGB texture with one mip, bytes as they stand.
bool UploadSrgb(const Image& soft, Image& gpu, int w = -1, int h = -1) {
  return soft.copy(gpu, w, h, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_2D, 1);
}

// The 2D vertex stage takes colour bytes as linear values and the targets
// are sRGB, so the sRGB-encoded colours are handed over decoded.
UiVertex ToStageColor(UiVertex v) {
  // A byte of 188 becomes about 128, the linear value of that sRGB code. Alpha is not sRGB-encoded
  // and passes unchanged.
  Color& c = v.color;
  c = Color(SRGBToLinearByte(c.r / 255.0f), SRGBToLinearByte(c.g / 255.0f), SRGBToLinearByte(c.b / 255.0f), c.a);
  return v;
}

}  // namespace

namespace RmlUiBackend {
// Makes the three steps RenderGeometry and endBatch go through: open with a texture, any number of
// triangles, end. The stage colour conversion sits in the triangle step, so a replacement batch
// receives the vertices with their sRGB-encoded colours.
ImmediateBatch EngineImmediateBatch() {
  return {[](const Image* image) {
            VI.setType(4, 0);
            VI.setTexture(image);
            VI.color(Color(255, 255, 255, 255));
          },
          [](const UiVertex& a, const UiVertex& b, const UiVertex& c) {
            VI.addTriangle(ToStageColor(a), ToStageColor(b), ToStageColor(c));
          },
          []() { VI.end(); }};
}
void BindImmediateBatch(const ImmediateBatch& batch) {
  // A binding counts only when all three functions are set; otherwise the engine's own batch comes
  // back, so binding an empty ImmediateBatch is the way to undo an earlier one.
  Batch() = batch.open && batch.triangle && batch.end ? batch : EngineImmediateBatch();
}
const ImmediateBatch& BoundImmediateBatch() { return Batch(); }
}  // namespace RmlUiBackend

// --- Colour conversion ---

void PremultiplyColorLinear(uint8_t rgba[4], bool premultiplied) {
  // Straight white at alpha 128 gives 1.0 * 0.502 in linear light, which encodes to 188. The
  // premultiplied form of the same colour, 128 in each channel, is first divided by 128 and so
  // also ends at 188.
  const uint8_t a = rgba[3];
  if (a == 255) return;
  // Must come before the division below, where a premultiplied colour would be divided by zero.
  if (a == 0) {
    rgba[0] = rgba[1] = rgba[2] = 0;
    return;
  }
  // The divisor turns a byte into the straight colour from 0 to 1. The min in the loop caps
  // premultiplied bytes that exceed their alpha, such as 200 at alpha 100.
  const float d = premultiplied ? float(a) : 255.0f;
  const float alpha = float(a) / 255.0f;
  for (int i = 0; i < 3; ++i)
    rgba[i] = LinearToSRGBByte(SRGBToLinear(std::min(float(rgba[i]) / d, 1.0f)) * alpha);
}

// Works in place on four-byte pixels. Rows are stepped by the pitch rather than by width * 4,
// since a row may be longer than its pixels. False means the lock failed and no pixel was changed.
bool PremultiplyAlphaLinear(Image& image, bool premultiplied) {
  if (!image.lock(LOCK_READ_WRITE)) return false;
  for (int y = 0; y < image.lockSize.y; ++y) {
    uint8_t* row = image.lockData + size_t(y) * image.pitch;
    for (int x = 0; x < image.lockSize.x; ++x) PremultiplyColorLinear(row + size_t(x) * 4, premultiplied);
  }
  image.unlock();
  return true;
}

// --- Geometry and the batch ---

Rml::CompiledGeometryHandle OrvaneRenderInterface::CompileGeometry(Rml::Span<const Rml::Vertex> vertices,
                                                                   Rml::Span<const int> indices) {
  // The handle is this object's address. The caller owns it until ReleaseGeometry, and the counter
  // raised here must be back at zero when the backend shuts down.
  auto* geometry = new RmlUiGeometry;
  ++RmlUiBackend::GeometryCount();
  for (const Rml::Vertex& v : vertices) {
    UiVertex& out = geometry->vertices.New();
    out.pos.set(v.position.x, v.position.y);
    out.tex.set(v.tex_coord.x, v.tex_coord.y);
    uint8_t rgba[4] = {v.colour.red, v.colour.green, v.colour.blue, v.colour.alpha};
    // Vertex colours arrive multiplied by alpha in encoded space, so they are divided back and
    // multiplied again in linear light.
    PremultiplyColorLinear(rgba, true);
    out.color = Color(rgba[0], rgba[1], rgba[2], rgba[3]);
  }
  // A negative index wraps to a huge unsigned value, which the range test in RenderGeometry then
  // rejects.
  for (int i : indices) geometry->indices.add(uint32_t(i));
  return reinterpret_cast<Rml::CompiledGeometryHandle>(geometry);
}

// Applies the matrix to a point with z = 0, which is why the third column is not read, then
// divides by w. With m[12] = 10 and otherwise the identity, (5, 0) becomes (15, 0). Without an
// active transform the pixel goes straight to screen coordinates.
Vec2 OrvaneRenderInterface::toScreen(Rml::Vector2f p) const {
  if (transformActive_) {
    const float* m = transform_;  // element (row r, column c) at c * 4 + r
    float w = m[3] * p.x + m[7] * p.y + m[15];
    // Keeps the division defined for a point whose w comes out as zero.
    if (w == 0) w = 1;
    p = {(m[0] * p.x + m[4] * p.y + m[12]) / w, (m[1] * p.x + m[5] * p.y + m[13]) / w};
  }
  return D.pixelToScreen(Vec2(p.x, p.y));
}

void OrvaneRenderInterface::RenderGeometry(Rml::CompiledGeometryHandle handle, Rml::Vector2f translation,
                                           Rml::TextureHandle texture_handle) {
  const auto* geometry = reinterpret_cast<const RmlUiGeometry*>(handle);
  if (!geometry) return;
  const ImmediateBatch& batch = Batch();
  const auto* texture = reinterpret_cast<const RmlUiTexture*>(texture_handle);
  // The open flag is tested as well as the pointer because a null texture is a valid batch key: it
  // stands for untextured geometry.
  if (!batchOpen_ || batchTexture_ != texture) {
    // The previous batch has to end before the blend state and texture change. The new batch stays
    // open after this call, so the next geometry with the same texture joins it.
    endBatch();
    D.state.setBlend(BLEND_PREMUL);
    batch.open(texture ? &texture->drawn() : RmlUiBackend::WhiteFallbackTexture());
    batchOpen_ = true;
    batchTexture_ = texture;
  }
  const int count = geometry->indices.elms();
  const int vertices = geometry->vertices.elms();
  // Counts in whole triangles: with 7 indices it draws two and ignores the last index.
  for (int t = 0; t + 3 <= count; t += 3) {
    UiVertex corner[3];
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      const uint32_t index = geometry->indices[t + k];
      if (index >= uint32_t(vertices)) {
        inside = false;  // a triangle naming a vertex the geometry lacks is left out
        break;
      }
      corner[k] = geometry->vertices[int(index)];
      // The translation is added before the transform, so the matrix acts on the moved point.
      corner[k].pos = toScreen({corner[k].pos.x + translation.x, corner[k].pos.y + translation.y});
    }
    if (inside) batch.triangle(corner[0], corner[1], corner[2]);
  }
}

void OrvaneRenderInterface::ReleaseGeometry(Rml::CompiledGeometryHandle handle) {
  auto* geometry = reinterpret_cast<RmlUiGeometry*>(handle);
  if (!geometry) return;
  --RmlUiBackend::GeometryCount();
  delete geometry;
}

// Does nothing without an open batch, so the state setters can call it unconditionally before they
// change anything.
void OrvaneRenderInterface::endBatch() {
  if (!batchOpen_) return;
  Batch().end();
  batchOpen_ = false;
  batchTexture_ = nullptr;
}

// --- Textures ---

RmlUiTexture* OrvaneRenderInterface::newTexture() {
  // Each texture counted here is uncounted in giveUp, on a failed load as well as on release,
  // which keeps the shutdown check balanced.
  ++RmlUiBackend::TextureCount();
  return new RmlUiTexture;
}

// Returns the image cache's reference if one was taken; the texture's own image goes with the
// object.
void OrvaneRenderInterface::giveUp(RmlUiTexture* texture) {
  --RmlUiBackend::TextureCount();
  if (texture->cached) ImageCache().release(texture->cached);
  delete texture;
}

bool OrvaneRenderInterface::loadIcon(RmlUiTexture& texture, const Rml::String& source, Rml::Vector2i& dimensions) {
  UID id;
  // Skips the five characters of "icon:".
  if (!ParseUid(source.substr(5), id)) {
    Log("[RmlUi] LoadTexture: bad icon UID: ", source);
    return false;
  }
  Image* icon = ImageCache().get(id);
  if (!icon) {
    Log("[RmlUi] LoadTexture: icon not found: ", source);
    return false;
  }
  Image soft;
  // The pixels are multiplied in a soft copy, so the icon shared through the cache stays as it is.
  const bool copied = icon->copy(soft, -1, -1, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1) && PremultiplyAlphaLinear(soft, false);
  // The size is read while the reference is still held. Releasing before the result is tested lets
  // one call cover both success and failure.
  dimensions = {icon->w(), icon->h()};
  ImageCache().release(icon);
  if (!copied) {
    Log("[RmlUi] LoadTexture: icon soft-copy failed: ", source);
    return false;
  }
  if (!UploadSrgb(soft, texture.image)) {
    Log("[RmlUi] LoadTexture: icon GPU upload failed: ", source);
    return false;
  }
  return true;
}

bool OrvaneRenderInterface::loadCached(RmlUiTexture& texture, const Rml::String& source, Rml::Vector2i& dimensions) {
  UID id;
  if (!ParseUid(source.substr(4), id)) {
    Log("[RmlUi] LoadTexture: bad tex UID: ", source);
    return false;
  }
  // The reference is stored in the texture and kept for its lifetime; giveUp returns it. The
  // cached image is drawn directly, without the alpha multiplication that icons and files receive.
  texture.cached = ImageCache().get(id);
  if (!texture.cached) {
    Log("[RmlUi] LoadTexture: tex not found: ", source);
    return false;
  }
  dimensions = {texture.cached->w(), texture.cached->h()};
  return true;
}

bool OrvaneRenderInterface::loadFile(RmlUiTexture& texture, const Rml::String& path, Rml::Vector2i& dimensions) {
  Image soft;
  if (!soft.import(DecodeUTF8(path.c_str()), IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 1) || !soft.is() ||
      !PremultiplyAlphaLinear(soft, false)) {
    Log("[RmlUi] LoadTexture failed: ", path);
    return false;
  }
  const int w = soft.w(), h = soft.h();
  int storedW = w, storedH = h;
  const int limit = RmlUiBackend::TextureSizeLimit();
  const int side = std::max(w, h);
  // A limit of 0 means none. With a limit of 1000, a 4096x1024 file is scaled by 0.244 and stored
  // at 1000x250. The lower bound of 1 keeps a very thin picture from rounding to a zero side.
  if (limit > 0 && side > limit) {
    const double scale = double(limit) / double(side);
    storedW = std::max(1, int(std::floor(scale * w + 0.5)));
    storedH = std::max(1, int(std::floor(scale * h + 0.5)));
    LogLine(Str("[RmlUi] texture stored at ") + storedW + "x" + storedH + " instead of " + w + "x" + h +
            " (size limit " + limit + "): " + DecodeUTF8(path.c_str()));
  }
  if (!UploadSrgb(soft, texture.image, storedW, storedH)) {
    Log("[RmlUi] LoadTexture failed: ", path);
    return false;
  }
  dimensions = {w, h};  // layout keeps the file's own size
  return true;
}

Rml::TextureHandle OrvaneRenderInterface::LoadTexture(Rml::Vector2i& dimensions, const Rml::String& source) {
  // Created before the source is known to be good, so that the loaders can fill it; any failure
  // goes through giveUp and yields handle 0.
  RmlUiTexture* texture = newTexture();
  bool loaded;
  if (HasPrefix(source, "icon:")) {
    loaded = loadIcon(*texture, source, dimensions);
  } else if (HasPrefix(source, "tex:")) {
    loaded = loadCached(*texture, source, dimensions);
  } else {
    loaded = loadFile(*texture, source, dimensions);
  }
  if (!loaded) {
    giveUp(texture);
    return 0;
  }
  // A cached image belongs to the image cache and is not marked as a UI texture here.
  if (!texture->cached) MetalMarkUiTexture(texture->image, source.c_str());
  return reinterpret_cast<Rml::TextureHandle>(texture);
}

Rml::TextureHandle OrvaneRenderInterface::GenerateTexture(Rml::Span<const Rml::byte> source,
                                                          Rml::Vector2i dimensions) {
  const int w = dimensions.x, h = dimensions.y;
  if (w <= 0 || h <= 0) return 0;
  const size_t row = size_t(w) * 4;
  // Dividing instead of multiplying keeps the size test free of overflow. A 2x3 image has rows of
  // 8 bytes, so 23 bytes give 2 whole rows and are refused, while 24 pass.
  if (source.size() / row < size_t(h)) {
    LogLine("[RmlUi] GenerateTexture: fewer bytes than the size needs");
    return 0;
  }
  Image soft;
  if (!soft.createSoft(w, h, 1, IMAGE_R8G8B8A8, 1)) {
    LogLine("[RmlUi] GenerateTexture: createSoft failed");
    return 0;
  }
  if (!soft.lock(LOCK_WRITE)) return 0;
  // The source rows are tightly packed, but the image's rows may be padded to its pitch, so each
  // is copied separately.
  for (int y = 0; y < h; ++y) std::memcpy(soft.lockData + size_t(y) * soft.pitch, source.data() + y * row, row);
  soft.unlock();
  RmlUiTexture* texture = newTexture();
  // Passes true because the generated pixels already carry alpha, unlike those of icons and files.
  if (!PremultiplyAlphaLinear(soft, true) || !UploadSrgb(soft, texture->image)) {
    LogLine("[RmlUi] GenerateTexture: GPU copy failed");
    giveUp(texture);
    return 0;
  }
  MetalMarkUiTexture(texture->image, "RmlUi generated (font atlas, gradient)");
  return reinterpret_cast<Rml::TextureHandle>(texture);
}

void OrvaneRenderInterface::ReleaseTexture(Rml::TextureHandle handle) {
  auto* texture = reinterpret_cast<RmlUiTexture*>(handle);
  // Also keeps batchTexture_ from outliving its object: a later texture allocated at the same
  // address would otherwise seem to match the open batch.
  if (batchOpen_ && batchTexture_ == texture) endBatch();  // before its image goes
  if (texture) giveUp(texture);
}

// --- Scissor and transform ---

void OrvaneRenderInterface::EnableScissorRegion(bool enable) {
  // Triangles already in the batch belong to the old clip, so they are closed off before it
  // changes.
  endBatch();
  scissorEnabled_ = enable;
  D.state.clip(enable ? &scissor_ : nullptr);
}

void OrvaneRenderInterface::SetScissorRegion(Rml::Rectanglei region) {
  endBatch();
  // Stored even while the scissor is off, because EnableScissorRegion uses the last region set.
  scissor_ = D.pixelToScreen(RectI(region.p0.x, region.p0.y, region.p1.x, region.p1.y));
  if (scissorEnabled_) D.state.clip(&scissor_);
}

void OrvaneRenderInterface::SetTransform(const Rml::Matrix4f* transform) {
  endBatch();
  if (!transform) {
    transformActive_ = false;
    return;
  }
  // A nonzero x or y term in the bottom row makes w differ from vertex to vertex, which is the
  // perspective case.
  if (transform->at(3, 0) != 0 || transform->at(3, 1) != 0)
    MetalNoteUnsupported("RmlUi perspective-correct texturing");  // drawn with the division per vertex
  transformActive_ = true;
  // Copied, so the library's matrix need not outlive the call; toScreen reads this copy for each
  // vertex.
  std::memcpy(transform_, transform->data, sizeof transform_);
}

}  // namespace OV
