// The font engine: loads faces and measures and generates every piece of text.
// The virtual slots keep this order (0-13). Also the values it exchanges with
// the library: metrics, glyphs, effects, the shaping context and meshes.
#pragma once

#include "rml/render_interface.h"
#include "rml/types.h"

namespace Rml {

class RenderManager;

struct FontMetrics {
  int size = 0;
  float ascent = 0;  // above the baseline, positive
  float descent = 0;  // below the baseline, positive
  float line_spacing = 0;
  float x_height = 0;
  float underline_position = 0;
  float underline_thickness = 0;
  bool has_ellipsis = false;
};

enum class ColorFormat : uint8_t { A8, RGBA8 };

struct FontGlyph {
  Vector2i bearing;
  int advance = 0;
  Vector2i bitmap_dimensions;
  ColorFormat color_format = ColorFormat::A8;
  const byte* bitmap_data = nullptr;  // may point into another glyph's owned bytes
  UniquePtr<byte[]> bitmap_owned_data;
};

// A layer drawn with the text (shadow, outline, ...). An effect either reuses the
// base glyph images at an offset or draws images of its own.
class FontEffect {
public:
  enum class Layer : uint8_t { Back, Front };

  FontEffect();
  virtual ~FontEffect();

  // Whether the effect draws glyph images of its own rather than the base ones.
  virtual bool HasUniqueTexture() const = 0;
  // Moves the origin and grows the dimensions of a glyph's image for this effect;
  // false declines the glyph.
  virtual bool GetGlyphMetrics(Vector2i& origin, Vector2i& dimensions, const FontGlyph& glyph) const = 0;
  // Draws the effect's image of the glyph into destination (4 bytes a pixel).
  virtual void GenerateGlyphTexture(byte* destination, Vector2i destination_dimensions, int destination_stride,
                                    const FontGlyph& glyph) const = 0;

  Layer GetLayer() const { return layer_; }
  void SetLayer(Layer layer) { layer_ = layer; }
  Colourb GetColour() const { return colour_; }
  void SetColour(Colourb colour) { colour_ = colour; }
  // Equal fingerprints promise equal glyph images, so layers may share textures.
  size_t GetFingerprint() const { return fingerprint_; }
  void SetFingerprint(size_t fingerprint) { fingerprint_ = fingerprint; }

private:
  Layer layer_ = Layer::Back;
  Colourb colour_{255, 255, 255, 255};
  size_t fingerprint_ = 0;
};
using FontEffectList = Vector<SharedPtr<const FontEffect>>;

// What shaping and measuring depend on besides the text.
struct TextShapingContext {
  const String* language = nullptr;  // the -rmlui-language tag, or none
  Style::Direction text_direction = Style::Direction::Auto;
  Style::FontKerning font_kerning = Style::FontKerning::Auto;
  float letter_spacing = 0;  // pixels
};

struct Mesh {
  Vector<Vertex> vertices;
  Vector<int> indices;
  explicit operator bool() const { return !indices.empty(); }
};

// A texture as the render manager hands it out; the font engine only passes it on.
class Texture {
public:
  Texture() = default;
  Texture(RenderManager* render_manager, int resource_id) : render_manager_(render_manager), id_(resource_id) {}
  RenderManager* GetRenderManager() const { return render_manager_; }
  int GetResourceId() const { return id_; }
  explicit operator bool() const { return render_manager_ != nullptr; }
  bool operator==(const Texture&) const = default;

private:
  RenderManager* render_manager_ = nullptr;
  int id_ = -1;
};

struct TexturedMesh {
  Mesh mesh;
  Texture texture;
};
using TexturedMeshList = Vector<TexturedMesh>;

class FontEngineInterface {
public:
  FontEngineInterface();
  virtual ~FontEngineInterface();  // slots 0, 1

  virtual void Initialize();  // 2
  virtual void Shutdown();    // 3
  // From a file; family and style are read from the face.
  virtual bool LoadFontFace(const String& file_name, int face_index, bool fallback_face,
                            Style::FontWeight weight);  // 4
  virtual bool LoadFontFace(const String& file_name, int face_index, const String& family, Style::FontStyle style,
                            Style::FontWeight weight, bool fallback_face);  // 5
  // From memory that the caller keeps alive until Shutdown.
  virtual bool LoadFontFace(Span<const byte> data, int face_index, const String& family, Style::FontStyle style,
                            Style::FontWeight weight, bool fallback_face);  // 6
  // family is already lower case; 0 when there is no such face.
  virtual FontFaceHandle GetFontFaceHandle(const String& family, Style::FontStyle style, Style::FontWeight weight,
                                           int size);  // 7
  virtual FontEffectsHandle PrepareFontEffects(FontFaceHandle handle, const FontEffectList& font_effects);  // 8
  virtual const FontMetrics& GetFontMetrics(FontFaceHandle handle);  // 9
  virtual int GetStringWidth(FontFaceHandle handle, StringView string, const TextShapingContext& text_shaping_context,
                             Character prior_character = Character::Null);  // 10
  virtual int GenerateString(RenderManager& render_manager, FontFaceHandle face_handle,
                             FontEffectsHandle font_effects_handle, StringView string, Vector2f position,
                             ColourbPremultiplied colour, float opacity, const TextShapingContext& text_shaping_context,
                             TexturedMeshList& mesh_list);  // 11
  virtual int GetVersion(FontFaceHandle handle);  // 12
  virtual void ReleaseFontResources();  // 13
};

}  // namespace Rml
