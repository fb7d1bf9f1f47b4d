// --- Background and border ---
// --- Decorator --- an image over the padding box, stretched or fitted
// --- Text --- each line through the font engine, with the element's font effects
#include "rml/element_geometry.h"

#include "rml/context.h"
#include "rml/core.h"
#include "rml/element.h"
#include "rml/element_document.h"
#include "rml/font_effects.h"
#include "rml/mesh_utilities.h"

#include <algorithm>

namespace Rml {

// The texture reference goes back to the manager it was loaded from, and both are then cleared so
// a second call does not return it twice. A zero font_face_ makes IsTextStale answer false.
void ElementGeometry::Release() {
  background_.Release();
  decorator_.Release();
  if (decorator_manager_ && decorator_texture_) decorator_manager_->ReleaseTextureReference(decorator_texture_);
  decorator_texture_ = {};
  decorator_manager_ = nullptr;
  decorator_source_.clear();
  text_.clear();
  font_face_ = 0;
}

// Reads the layout state and computed style as they stand, so layout has to come first. A text
// element skips the box parts and gets only text; any other element still passes through
// GenerateText, which clears text_ and returns.
void ElementGeometry::Generate(Element& element, RenderManager& render_manager, float opacity) {
  const ComputedValues& v = element.GetComputedValues();
  background_.Release();
  const Element::LayoutState& layout = element.GetLayoutState();
  if (!dynamic_cast<ElementText*>(&element)) {
    // --- Background and border ---
    const ColourbPremultiplied background = ToPremultiplied(v.BackgroundColor(), opacity);
    const ColourbPremultiplied borders[4] = {ToPremultiplied(v.Get(PropertyId::BorderTopColor).colour, opacity),
                                             ToPremultiplied(v.Get(PropertyId::BorderRightColor).colour, opacity),
                                             ToPremultiplied(v.Get(PropertyId::BorderBottomColor).colour, opacity),
                                             ToPremultiplied(v.Get(PropertyId::BorderLeftColor).colour, opacity)};
    Mesh mesh;
    if (layout.kind == Element::LayoutState::Kind::Inline) {
      // Each fragment gets a box of its own with the element's full edges on all sides.
      for (const Rectanglef& r : layout.fragments) {
        Box fragment = layout.box;
        // The fragment is taken as a border box, so the edges come off to find its content. With a
        // border box of 110 by 30 around content of 100 by 20, the edges are 10 by 10, and a
        // fragment of 60 by 30 gets content of 50 by 20. Fragments smaller than the edges stop at
        // zero.
        const Vector2f edges = layout.box.GetSize(BoxArea::Border) - layout.box.GetContentSize();
        fragment.SetContent({std::max(0.f, r.Width() - edges.x), std::max(0.f, r.Height() - edges.y)});
        MeshUtilities::GenerateBackgroundBorder(mesh, fragment, r.p0, background, borders);
      }
    } else {
      MeshUtilities::GenerateBackgroundBorder(mesh, layout.box, {}, background, borders);
    }
    // Given the same mesh after the background and border, so the element's own content shares
    // their geometry.
    element.GenerateOwnGeometry(mesh, opacity);
    background_ = render_manager.MakeGeometry(std::move(mesh));
    GenerateDecorator(element, render_manager, opacity);
  }
  GenerateText(element, render_manager, opacity);
}

// --- Decorator ---

void ElementGeometry::GenerateDecorator(Element& element, RenderManager& render_manager, float opacity) {
  decorator_.Release();
  const DecoratorDeclarationList* list = element.GetComputedValues().Get(PropertyId::Decorator).Decorators();
  // Only the first declaration in the list is drawn.
  const DecoratorDeclaration* declaration = list && !list->empty() ? &list->front() : nullptr;
  const String source = declaration ? declaration->image : String();
  // The texture is kept while source and manager stay the same, so a new size or opacity only
  // rebuilds the quad. A failed load is remembered too: the same source is not tried again until
  // it changes, the manager changes or Release is called.
  if (source != decorator_source_ || decorator_manager_ != &render_manager) {
    if (decorator_manager_ && decorator_texture_) decorator_manager_->ReleaseTextureReference(decorator_texture_);
    decorator_texture_ = {};
    decorator_manager_ = &render_manager;
    decorator_source_ = source;
    if (!source.empty()) {
      ElementDocument* document = element.GetOwnerDocument();
      decorator_texture_ = render_manager.LoadTexture(source, document ? document->GetSourceURL() : String());
    }
  }
  if (!decorator_texture_) return;  // no decorator, or its image did not load: nothing is drawn

  const Box& box = element.GetLayoutState().box;
  const Vector2f origin = box.GetPosition(BoxArea::Padding);
  const Vector2f area = box.GetSize(BoxArea::Padding);
  const Vector2i texture_size = render_manager.GetTextureDimensions(decorator_texture_);
  // These defaults stretch the whole image over the padding box. They stand for any other fit
  // value, and when a size is zero, which would otherwise end up as a divisor below.
  Vector2f position = origin, size = area, t0{0, 0}, t1{1, 1};
  if (texture_size.x > 0 && texture_size.y > 0 && area.x > 0 && area.y > 0) {
    const float sx = area.x / float(texture_size.x), sy = area.y / float(texture_size.y);
    // declaration is not null here, since a texture is held only for a non-empty source, and that
    // comes from a declaration.
    if (declaration->fit == "cover") {
      // Fills the area, cut evenly on the sides that overflow.
      const float scale = std::max(sx, sy);
      // The share of the image that stays visible on each axis. A 100 by 100 image in an area of
      // 200 by 100 has scale 2 and shown {1, 0.5}, so the texture coordinates run from {0, 0.25}
      // to {1, 0.75}.
      const Vector2f shown{area.x / (float(texture_size.x) * scale), area.y / (float(texture_size.y) * scale)};
      t0 = {(1 - shown.x) / 2, (1 - shown.y) / 2};
      t1 = {t0.x + shown.x, t0.y + shown.y};
    } else if (declaration->fit == "contain") {
      // The same image and area give scale 1 here: a quad of 100 by 100, moved 50 to the right to
      // centre it.
      const float scale = std::min(sx, sy);
      size = {float(texture_size.x) * scale, float(texture_size.y) * scale};
      position = origin + Vector2f{(area.x - size.x) / 2, (area.y - size.y) / 2};
    }
  }
  Mesh mesh;
  MeshUtilities::GenerateQuad(mesh, position, size, ToPremultiplied({255, 255, 255, 255}, opacity), t0, t1);
  decorator_ = render_manager.MakeGeometry(std::move(mesh));
}

// --- Text ---

void ElementGeometry::GenerateText(Element& element, RenderManager& render_manager, float opacity) {
  // Cleared ahead of the early return, so an element without text, font or lines keeps no old
  // meshes.
  text_.clear();
  auto* text = dynamic_cast<ElementText*>(&element);
  FontEngineInterface* engine = GetFontEngineInterface();
  font_face_ = text ? text->GetFontFaceHandle() : 0;
  if (!text || !engine || !font_face_ || text->GetLines().empty()) return;
  const ComputedValues& v = element.GetComputedValues();
  FontEffectsHandle effects = 0;
  if (const FontEffectDeclarationList* declarations = v.Get(PropertyId::FontEffect).FontEffects()) {
    Context* context = element.GetContext();
    const FontEffectList list =
        MakeFontEffects(*declarations, context ? context->GetDensityIndependentPixelRatio() : 1.f, v.FontSize());
    if (!list.empty()) effects = engine->PrepareFontEffects(font_face_, list);
  }
  const TextShapingContext shaping = text->GetShapingContext();
  const ColourbPremultiplied colour = ToPremultiplied(v.Color(), opacity);
  // The lines' meshes are merged per texture, in the order the font engine
  // lists its layers, so each texture is one draw.
  TexturedMeshList merged, meshes;
  for (const ElementText::Line& line : text->GetLines()) {
    meshes.clear();
    // line.position is moved down by the baseline: a line at y 40 with baseline 12 is generated at
    // y 52.
    engine->GenerateString(render_manager, font_face_, effects, line.text, line.position + Vector2f{0, line.baseline},
                           colour, opacity, shaping, meshes);
    for (TexturedMesh& m : meshes) {
      auto same = std::find_if(merged.begin(), merged.end(), [&](const TexturedMesh& t) { return t.texture == m.texture; });
      if (same == merged.end()) {
        merged.push_back(std::move(m));
        continue;
      }
      // Taken before the insert, because the new indices count from their own mesh's start. With 8
      // vertices already merged, indices 0, 1, 2 become 8, 9, 10.
      const int base = int(same->mesh.vertices.size());
      same->mesh.vertices.insert(same->mesh.vertices.end(), m.mesh.vertices.begin(), m.mesh.vertices.end());
      for (int index : m.mesh.indices) same->mesh.indices.push_back(base + index);
    }
  }
  for (TexturedMesh& m : merged)
    if (m.mesh) text_.push_back({render_manager.MakeGeometry(std::move(m.mesh)), m.texture});
  // Read after the strings are generated, so a version change during generation does not make this
  // text look stale at once.
  font_version_ = engine->GetVersion(font_face_);
}

bool ElementGeometry::IsTextStale() const {
  FontEngineInterface* engine = GetFontEngineInterface();
  return font_face_ && engine && engine->GetVersion(font_face_) != font_version_;
}

// The calls run from back to front: background, then decorator, then text.
void ElementGeometry::Render(Vector2f translation) const {
  background_.Render(translation);
  decorator_.Render(translation, decorator_texture_);
  for (const TextMesh& m : text_) m.geometry.Render(translation, m.texture);
}

}  // namespace Rml
