// Measuring and drawing a string on a face handle. Text that needs shaping is
// measured and drawn from its cached shaped form; other text character by
// character, with kerning from the face and glyphs from fallback faces.
#include "launcher/ui/font/font_face_handle_default.h"

#include "launcher/ui/font/font_face_layer.h"
#include "launcher/ui/font/harfbuzz_fonts.h"
#include "rml/math.h"
#include "rml/mesh_utilities.h"
#include "rml/string_utilities.h"

#include <algorithm>

namespace Rml {
namespace {

// Only whole pixels of letter spacing count.
int LetterSpacing(const TextShapingContext& context) { return int(context.letter_spacing); }

void AddQuad(Mesh& mesh, float x, float y, const FontFaceLayer::TextureBox& box, ColourbPremultiplied colour) {
  MeshUtilities::GenerateQuad(mesh, Vector2f(x, y), box.dimensions, colour, box.texcoords[0], box.texcoords[1]);
}

}  // namespace

// Shaped text takes its width from the cached form and ignores prior_character; other text adds up
// advances, kerning and spacing, with prior_character as the left side of the first pair. Spacing
// follows the last letter too: three letters of advance 8 with spacing 2 and no kerning give 30.
int FontFaceHandleDefault::GetStringWidth(StringView string, const TextShapingContext& context,
                                          Character prior_character) {
  const int spacing = LetterSpacing(context);
  if (NeedsShaping(string)) {
    const ShapedString& shaped = ShapeString(string, context);
    return std::max(0, shaped.width + shaped.letter_count * spacing);
  }
  int width = 0;
  Character prior = prior_character;
  bool size_set = false;
  for (StringIteratorU8 it(string.data(), string.data(), string.data() + string.size()); it; ++it) {
    Character c = *it;
    const FontGlyph* glyph = FindGlyph(c, true);
    // A skipped character leaves prior alone, so the next pair kerns against the last glyph
    // counted.
    if (!glyph) continue;
    if (context.font_kerning != Style::FontKerning::None) width += GetKerning(prior, c, size_set);
    width += glyph->advance + spacing;
    prior = c;
  }
  return std::max(0, width);
}

// mesh_list gets one entry per texture of each layer, in layer order: layers with 2 and 1 textures
// give three entries, the second layer starting at index 2. Each layer walks the whole string from
// the same position, so the layers line up.
int FontFaceHandleDefault::GenerateString(RenderManager& render_manager, TexturedMeshList& mesh_list,
                                          StringView string, Vector2f position, ColourbPremultiplied colour,
                                          float opacity, const TextShapingContext& context,
                                          int layer_configuration) {
  const int spacing = LetterSpacing(context);
  // Shaping comes before RefreshLayers because a new string can bring in glyphs through
  // EnsureShapedGlyph. The pointer refers into the shaping cache, so no other string may be shaped
  // while it is in use.
  const ShapedString* shaped = NeedsShaping(string) ? &ShapeString(string, context) : nullptr;
  RefreshLayers();

  const Vector<FontFaceLayer*>& layers = layer_configurations_[size_t(layer_configuration)];
  size_t total = 0;
  for (const FontFaceLayer* layer : layers) total += size_t(layer->GetNumTextures());
  mesh_list.resize(total);
  // A list drawn into before keeps its capacity, not its quads.
  for (TexturedMesh& entry : mesh_list) {
    entry.mesh.vertices.clear();
    entry.mesh.indices.clear();
  }

  int line_width = 0;
  size_t mesh_index = 0;
  bool size_set = false;
  for (FontFaceLayer* layer : layers) {
    const bool is_base = layer == base_layer_;
    const ColourbPremultiplied layer_colour = is_base ? colour : layer->GetColour(opacity);
    const int n = layer->GetNumTextures();
    if (n == 0) continue;
    for (int i = 0; i < n; i++) mesh_list[mesh_index + size_t(i)].texture = layer->GetTexture(render_manager, i);
    Mesh& first_mesh = mesh_list[mesh_index].mesh;
    // Counts bytes, which are at least as many as the characters; a quad takes four vertices and
    // six indices. Only the layer's first texture gets this reserve.
    first_mesh.vertices.reserve(first_mesh.vertices.size() + string.size() * 4);
    first_mesh.indices.reserve(first_mesh.indices.size() + string.size() * 6);
    const byte a = layer_colour.alpha;
    // Equal channels act as white at the layer's alpha, so a coloured glyph keeps its own colours
    // and only fades: alpha 128 gives {128, 128, 128, 128}, about half strength.
    const ColourbPremultiplied colour_glyph_colour{a, a, a, a};

    auto glyph_colour = [&](const FontGlyph& glyph) {
      return is_base && glyph.color_format == ColorFormat::RGBA8 ? colour_glyph_colour : layer_colour;
    };
    auto mesh_of = [&](const FontFaceLayer::TextureBox& box) -> Mesh& {
      return mesh_list[mesh_index + size_t(box.texture_index)].mesh;
    };

    if (shaped) {
      for (const ShapedGlyph& g : shaped->glyphs) {
        auto glyph = glyphs_.find(g.key);
        if (glyph == glyphs_.end()) continue;
        const FontFaceLayer::TextureBox* box = layer->GetTextureBox(g.key);
        if (!box || box->texture_index < 0 || box->texture_index >= n) continue;
        // letter_index counts the spacings before this glyph: index 2 with spacing 3 shifts it by
        // 6 pixels. The cached positions therefore serve any letter spacing.
        const float x = Math::Round(position.x + float(g.x + g.letter_index * spacing) + box->origin.x);
        const float y = Math::Round(position.y + float(g.y) + box->origin.y);
        AddQuad(mesh_of(*box), x, y, *box, glyph_colour(glyph->second));
      }
      line_width = shaped->width + shaped->letter_count * spacing;
    } else {
      // line_width is also this layer's pen, so it restarts for each layer.
      line_width = 0;
      Character prior = Character::Null;
      for (StringIteratorU8 it(string.data(), string.data(), string.data() + string.size()); it; ++it) {
        Character c = *it;
        const FontGlyph* glyph = FindGlyph(c, true);
        if (!glyph) continue;
        if (context.font_kerning != Style::FontKerning::None) line_width += GetKerning(prior, c, size_set);
        const FontFaceLayer::TextureBox* box = layer->GetTextureBox(GlyphKey(c));
        // Without a usable box nothing is drawn, yet the advance below still counts.
        if (box && box->texture_index >= 0 && box->texture_index < n) {
          const float x = Math::Round(position.x + float(line_width) + box->origin.x);
          const float y = Math::Round(position.y + box->origin.y);
          AddQuad(mesh_of(*box), x, y, *box, glyph_colour(*glyph));
        }
        line_width += glyph->advance + spacing;
        prior = c;
      }
    }
    mesh_index += size_t(n);
  }
  return std::max(0, line_width);
}

}  // namespace Rml
