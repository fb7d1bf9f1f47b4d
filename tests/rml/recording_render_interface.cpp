/*
 * Stands in for a GPU: geometries and textures are copied into maps under numeric handles, and
 * each draw looks them up and rasterises straight into an RGBA byte canvas. Handles of both kinds
 * come from one counter that starts at 1, so 0 is free to mean failure or no texture. Scissor and
 * transform calls only store state that the next draws read, and they mark the state as changed,
 * which makes the next draw open a new batch. BeginFrame has to come before the draws whose pixels
 * and counters are to be looked at. The PNG helpers and the channel comparison work on canvases
 * alone.
 */
#include "recording_render_interface.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rmltest {

// --- PNG ---

Rml::Colourb Canvas::At(int x, int y) const {
  // Rows are stored one after another without padding, four bytes to a pixel: in a canvas 8 wide,
  // (3, 2) starts at byte (2 * 8 + 3) * 4 = 76. The coordinates aren't checked, so the caller must
  // keep them inside the canvas.
  const Rml::byte* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// The bytes go out as the canvas holds them, premultiplied. ReadPng converts nothing either, so a
// canvas that was written and read back can be compared directly with one just drawn.
bool WritePng(const Rml::String& path, const Canvas& canvas) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(canvas.width);
  image.height = png_uint_32(canvas.height);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, canvas.pixels.data(), 0, nullptr) != 0;
}

bool ReadPng(const Rml::String& path, Canvas& canvas) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Must come after the header is read, which fills in the file's own format, and before
  // PNG_IMAGE_SIZE, which works from this field. It makes libpng deliver four bytes per pixel
  // whatever the file holds.
  image.format = PNG_FORMAT_RGBA;
  canvas.width = int(image.width);
  canvas.height = int(image.height);
  canvas.pixels.assign(PNG_IMAGE_SIZE(image), 0);
  const bool ok = png_image_finish_read(&image, nullptr, canvas.pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

int MaxChannelDifference(const Canvas& a, const Canvas& b) {
  // A caller testing against a tolerance must rule out -1 separately, since it is below every
  // tolerance.
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
  return worst;
}

// --- Calls ---

RecordingRenderInterface::RecordingRenderInterface(int width, int height) {
  // Both sizes must be set before BeginFrame, which allocates the pixels from them.
  canvas_.width = width;
  canvas_.height = height;
  BeginFrame();
}

RecordingRenderInterface::~RecordingRenderInterface() = default;

// The clear colour is given with straight alpha and stored premultiplied: {255, 0, 0, 128} becomes
// 128, 0, 0, 128. The live counts, the log, the scissor and the transform all carry over from the
// frame before.
void RecordingRenderInterface::BeginFrame(Rml::Colourb clear) {
  canvas_.pixels.assign(size_t(canvas_.width) * size_t(canvas_.height) * 4, 0);
  for (size_t i = 0; i < canvas_.pixels.size(); i += 4) {
    const float a = float(clear.alpha) / 255.f;
    canvas_.pixels[i] = Rml::byte(std::lround(clear.red * a));
    canvas_.pixels[i + 1] = Rml::byte(std::lround(clear.green * a));
    canvas_.pixels[i + 2] = Rml::byte(std::lround(clear.blue * a));
    canvas_.pixels[i + 3] = clear.alpha;
  }
  compiles = draws = batches = 0;
  // Makes the first draw of a frame count as a batch even if it uses the same texture as the last
  // draw of the previous frame.
  state_changed_ = true;
}

Rml::CompiledGeometryHandle RecordingRenderInterface::CompileGeometry(Rml::Span<const Rml::Vertex> vertices,
                                                                      Rml::Span<const int> indices) {
  const uintptr_t handle = next_handle_++;
  // Vertices and indices are copied, so the caller's spans need not outlive the call.
  geometries_[handle] = {{vertices.begin(), vertices.end()}, {indices.begin(), indices.end()}};
  ++live_geometries;
  ++compiles;
  log.push_back("CompileGeometry " + std::to_string(vertices.size()) + " " + std::to_string(indices.size()));
  return handle;
}

void RecordingRenderInterface::RenderGeometry(Rml::CompiledGeometryHandle geometry, Rml::Vector2f translation,
                                              Rml::TextureHandle texture) {
  auto it = geometries_.find(geometry);
  if (it == geometries_.end()) {
    log.push_back("RenderGeometry unknown");
    return;
  }
  ++draws;
  // Textures A, A, B, A with no state calls between them give three batches. An unknown geometry
  // has returned above and counts neither as a draw nor as a batch.
  if (state_changed_ || texture != last_texture_) ++batches;
  state_changed_ = false;
  last_texture_ = texture;
  char line[96];
  std::snprintf(line, sizeof line, "RenderGeometry %.1f %.1f %s", double(translation.x), double(translation.y),
                texture ? "textured" : "plain");
  log.push_back(line);
  // Handle 0, or one already released, isn't in the map, and the triangles are then drawn with
  // their vertex colours alone.
  auto t = textures_.find(texture);
  Rasterise(it->second, translation, t == textures_.end() ? nullptr : &t->second);
}

void RecordingRenderInterface::ReleaseGeometry(Rml::CompiledGeometryHandle geometry) {
  // The count drops only if the handle was still present, so releasing twice can't take it below
  // zero. The call is logged either way.
  if (geometries_.erase(geometry)) --live_geometries;
  log.push_back("ReleaseGeometry");
}

Rml::TextureHandle RecordingRenderInterface::LoadTexture(Rml::Vector2i& dimensions, const Rml::String& source) {
  // Logged and listed before anything is tried, so that failed loads can be seen by tests too.
  log.push_back("LoadTexture " + source);
  loaded_sources.push_back(source);
  Texture texture;
  unsigned colour = 0;
  if (std::sscanf(source.c_str(), "solid:%8x:%dx%d", &colour, &texture.width, &texture.height) == 3) {
    // The upper bound also keeps the int product in the loop below small, at most 4096 * 4096 =
    // 16777216 pixels.
    if (texture.width <= 0 || texture.height <= 0 || texture.width > 4096 || texture.height > 4096) return 0;
    // The casts keep the low eight bits of each shift. For "solid:ff000080:2x2" red is 255 and
    // alpha 128, and premultiplying stores 255 * 128 / 255 = 128 for red.
    const Rml::byte r = Rml::byte(colour >> 24), g = Rml::byte(colour >> 16), b = Rml::byte(colour >> 8),
                    a = Rml::byte(colour);
    for (int i = 0; i < texture.width * texture.height; ++i)
      for (Rml::byte c : {Rml::byte(r * a / 255), Rml::byte(g * a / 255), Rml::byte(b * a / 255), a}) texture.pixels.push_back(c);
  } else if (source.size() > 4 && source.ends_with(".png")) {
    Canvas file;
    if (!ReadPng(source, file)) return 0;
    texture.width = file.width;
    texture.height = file.height;
    texture.pixels = std::move(file.pixels);
    // Only the three colour channels are rewritten, so each is scaled by the untouched alpha. The
    // integer division rounds down: 3 at alpha 128 becomes 1, where BeginFrame's rounding would
    // give 2.
    for (size_t i = 0; i < texture.pixels.size(); i += 4)  // to premultiplied
      for (int c = 0; c < 3; ++c) texture.pixels[i + size_t(c)] = Rml::byte(texture.pixels[i + size_t(c)] * texture.pixels[i + 3] / 255);
  } else {
    return 0;
  }
  // Written only on success; every failing path returns 0 before this and leaves the caller's
  // value alone.
  dimensions = {texture.width, texture.height};
  const uintptr_t handle = next_handle_++;
  textures_[handle] = std::move(texture);
  ++live_textures;
  return handle;
}

Rml::TextureHandle RecordingRenderInterface::GenerateTexture(Rml::Span<const Rml::byte> source, Rml::Vector2i dimensions) {
  log.push_back("GenerateTexture " + std::to_string(dimensions.x) + "x" + std::to_string(dimensions.y));
  if (dimensions.x <= 0 || dimensions.y <= 0) return 0;
  const uintptr_t handle = next_handle_++;
  // The bytes are copied as they are and taken to be premultiplied already. The caller must supply
  // x * y * 4 of them, because sampling computes its offsets from the dimensions.
  textures_[handle] = {dimensions.x, dimensions.y, {source.begin(), source.end()}};
  ++live_textures;
  return handle;
}

void RecordingRenderInterface::ReleaseTexture(Rml::TextureHandle texture) {
  if (textures_.erase(texture)) --live_textures;
  log.push_back("ReleaseTexture");
}

void RecordingRenderInterface::EnableScissorRegion(bool enable) {
  scissor_ = enable;
  // Set even when the value is the same as before, so a redundant call still splits a batch.
  state_changed_ = true;
  log.push_back(enable ? "EnableScissorRegion on" : "EnableScissorRegion off");
}

void RecordingRenderInterface::SetScissorRegion(Rml::Rectanglei region) {
  // Kept while the scissor is off, and takes effect once it is enabled. The log shows position and
  // size, though the region itself holds two corners.
  scissor_region_ = region;
  state_changed_ = true;
  log.push_back("SetScissorRegion " + std::to_string(region.p0.x) + " " + std::to_string(region.p0.y) + " " +
                std::to_string(region.Width()) + " " + std::to_string(region.Height()));
}

void RecordingRenderInterface::SetTransform(const Rml::Matrix4f* transform) {
  transform_active_ = transform != nullptr;
  // Copied, so the caller's matrix may go away after the call. Null leaves the old matrix in place
  // but unused.
  if (transform) transform_ = *transform;
  state_changed_ = true;
  log.push_back(transform ? "SetTransform matrix" : "SetTransform none");
}

// --- Rasteriser ---

// Pixel centres inside the triangle, colour and
// texture coordinates interpolated, the texture sampled at the nearest texel, blended
// premultiplied: destination = source + destination * (1 - source alpha).
void RecordingRenderInterface::Rasterise(const Geometry& geometry, Rml::Vector2f translation, const Texture* texture) {
  // Translation is applied before the transform. Points lie at z = 0, which is why the matrix's
  // third column is never read, and the division by w gives perspective.
  auto place = [&](Rml::Vector2f p) {
    p = p + translation;
    if (!transform_active_) return p;
    const Rml::Matrix4f& m = transform_;
    float w = m.at(3, 0) * p.x + m.at(3, 1) * p.y + m.at(3, 3);
    if (w == 0) w = 1;
    return Rml::Vector2f{(m.at(0, 0) * p.x + m.at(0, 1) * p.y + m.at(0, 3)) / w,
                         (m.at(1, 0) * p.x + m.at(1, 1) * p.y + m.at(1, 3)) / w};
  };
  // Leftover indices that don't make a full triple are ignored.
  for (size_t t = 0; t + 2 < geometry.indices.size(); t += 3) {
    const Rml::Vertex* v[3];
    bool valid = true;
    for (int k = 0; k < 3; ++k) {
      const int index = geometry.indices[t + size_t(k)];
      // Once one index is out of range the flag stays false, and the whole triangle is skipped
      // before any vertex is dereferenced.
      valid = valid && index >= 0 && size_t(index) < geometry.vertices.size();
      v[k] = valid ? &geometry.vertices[size_t(index)] : nullptr;
    }
    if (!valid) continue;
    const Rml::Vector2f p0 = place(v[0]->position), p1 = place(v[1]->position), p2 = place(v[2]->position);
    // Twice the signed area: (0,0), (4,0), (0,4) gives 16, and the reverse order -16. The weights
    // below are divided by it, so their signs come out the same for either winding and both are
    // drawn. Zero is skipped because it can't be divided by.
    const float area = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
    if (area == 0) continue;
    int x0 = int(std::floor(std::min({p0.x, p1.x, p2.x}))), x1 = int(std::ceil(std::max({p0.x, p1.x, p2.x})));
    int y0 = int(std::floor(std::min({p0.y, p1.y, p2.y}))), y1 = int(std::ceil(std::max({p0.y, p1.y, p2.y})));
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, canvas_.width), y1 = std::min(y1, canvas_.height);
    // The scissor is in canvas pixels and isn't transformed. It can only shrink the box already
    // clipped to the canvas, and its p1 corner is exclusive. An empty overlap simply runs no loop.
    if (scissor_) {
      x0 = std::max(x0, scissor_region_.p0.x), y0 = std::max(y0, scissor_region_.p0.y);
      x1 = std::min(x1, scissor_region_.p1.x), y1 = std::min(y1, scissor_region_.p1.y);
    }
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        // Just off the pixel's centre, so that a centre on an edge two triangles share is drawn once.
        const float px = float(x) + 0.50013f, py = float(y) + 0.50031f;
        // Each weight is the share of the area opposite its vertex. In the triangle (0,0), (4,0),
        // (0,4), pixel (1, 0) gets about 0.5, 0.375 and 0.125. A negative weight means the point
        // is outside.
        const float w0 = ((p1.x - px) * (p2.y - py) - (p2.x - px) * (p1.y - py)) / area;
        const float w1 = ((p2.x - px) * (p0.y - py) - (p0.x - px) * (p2.y - py)) / area;
        const float w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        float c[4];
        // All four channels are read through the pointer to red, which relies on red, green, blue
        // and alpha being consecutive bytes in the colour.
        const Rml::byte* vc[3] = {&v[0]->colour.red, &v[1]->colour.red, &v[2]->colour.red};
        for (int k = 0; k < 4; ++k) c[k] = (w0 * vc[0][k] + w1 * vc[1][k] + w2 * vc[2][k]) / 255.f;
        if (texture && texture->width > 0) {
          const float u = w0 * v[0]->tex_coord.x + w1 * v[1]->tex_coord.x + w2 * v[2]->tex_coord.x;
          const float s = w0 * v[0]->tex_coord.y + w1 * v[1]->tex_coord.y + w2 * v[2]->tex_coord.y;
          // Truncation picks the texel that contains the point: with a width of 2, u = 0.75 gives
          // 1. At u = 1 the product equals the width, so the clamp is needed to stay on the last
          // texel; coordinates beyond the range repeat the edge.
          const int tx = std::clamp(int(u * float(texture->width)), 0, texture->width - 1);
          const int ty = std::clamp(int(s * float(texture->height)), 0, texture->height - 1);
          const Rml::byte* texel = &texture->pixels[(size_t(ty) * size_t(texture->width) + size_t(tx)) * 4];
          for (int k = 0; k < 4; ++k) c[k] *= float(texel[k]) / 255.f;
        }
        // Half-covering red (0.5, 0, 0, 0.5) over opaque black gives red 127.5, rounded to 128,
        // and alpha 0.5 + 1 * 0.5, which stays 255. Triangles blend in index order, later ones
        // over earlier ones.
        Rml::byte* d = &canvas_.pixels[(size_t(y) * size_t(canvas_.width) + size_t(x)) * 4];
        for (int k = 0; k < 4; ++k)
          d[k] = Rml::byte(std::clamp(std::lround((c[k] + float(d[k]) / 255.f * (1 - c[3])) * 255.f), 0L, 255L));
      }
    }
  }
}

}  // namespace rmltest
