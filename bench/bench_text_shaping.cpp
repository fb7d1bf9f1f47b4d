// The font engine's string measuring beside a plain HarfBuzz loop (one buffer
// reused: add the text, shape, read the positions) on the same fonts and texts,
// and hb-shape on the same file as a process-level reference.
//   Engine/Uncached/*  GetStringWidth on texts the shaping cache does not hold
//   Engine/Cached/*    GetStringWidth on a text the cache holds
//   Engine/Unshaped/*  GetStringWidth on text that needs no shaping (Latin, CJK)
//   HarfBuzz/Plain/*   the plain loop
//   HbShape/*          hb-shape -n N over the text, per shaping
//   Engine/Generate/*  GenerateString, per glyph (items)
//   Atlas/Cjk2000      2,000 CJK glyphs added in batches and drawn: the textures
//                      made, their bytes, and those made again (should be none)
//   Thai/Breaks/*, Input/*  line breaking and text fields (below)
// Targets: uncached at most 1.5x the plain loop, a cache hit at least 20x faster.
#include "launcher/ui/font/font_face_handle_default.h"
#include "launcher/ui/font/font_provider.h"
#include "launcher/ui/font/harfbuzz_fonts.h"
#include "launcher/ui/font/font_face_layer.h"
#include "launcher/ui/font/font_engine_interface_default.h"
#include "launcher/ui/text/line_generation.h"
#include "launcher/ui/text/word_break_dictionary.h"
#include "rml/element_form_control_input.h"
#include "rml/rml.h"
#include "rml/widget_text_input.h"
#include "rml/core.h"
#include "rml/string_utilities.h"
#include "rml/render_manager.h"
#include "rml/system_interface.h"

#include <benchmark/benchmark.h>
#include <hb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

using Rml::String;

const String kFonts = "/usr/share/fonts/";
const String kNotoSans = kFonts + "truetype/noto/NotoSans-Regular.ttf";
const String kNotoArabic = kFonts + "truetype/noto/NotoSansArabic-Regular.ttf";
const String kNotoThai = kFonts + "truetype/noto/NotoSansThai-Regular.ttf";
const String kNotoCjk = kFonts + "opentype/noto/NotoSansCJK-Regular.ttc";

struct Script {
  const char* name;
  const char* family;  // the engine's primary face
  const char* text;
};
const Script kScripts[] = {
    {"Latin", "noto sans",
     "The launcher checks the signed manifest, downloads the objects that are missing and verifies each one before "
     "the game starts. Players choose a content tier and their voice languages in the Downloads panel."},
    {"Arabic", "noto sans arabic",
     "\xD9\x8A\xD8\xAA\xD8\xAD\xD9\x82\xD9\x82 \xD8\xA7\xD9\x84\xD9\x85\xD8\xB4\xD8\xBA\xD9\x84 \xD9\x85\xD9\x86 "
     "\xD8\xA7\xD9\x84\xD8\xA8\xD9\x8A\xD8\xA7\xD9\x86 \xD8\xA7\xD9\x84\xD9\x85\xD9\x88\xD9\x82\xD8\xB9 "
     "\xD9\x88\xD9\x8A\xD8\xAD\xD9\x85\xD9\x84 \xD8\xA7\xD9\x84\xD9\x85\xD9\x84\xD9\x81\xD8\xA7\xD8\xAA "
     "\xD8\xA7\xD9\x84\xD9\x86\xD8\xA7\xD9\x82\xD8\xB5\xD8\xA9 \xD8\xAB\xD9\x85 \xD9\x8A\xD8\xAA\xD8\xAD\xD9\x82"
     "\xD9\x82 \xD9\x85\xD9\x86 \xD9\x83\xD9\x84 \xD9\x85\xD9\x84\xD9\x81 \xD9\x82\xD8\xA8\xD9\x84 "
     "\xD8\xA8\xD8\xAF\xD8\xA1 \xD8\xA7\xD9\x84\xD9\x84\xD8\xB9\xD8\xA8\xD8\xA9."},
    {"ThaiLatin", "noto sans",
     "\xE0\xB8\x95\xE0\xB8\xB1\xE0\xB8\xA7\xE0\xB9\x80\xE0\xB8\x9B\xE0\xB8\xB4\xE0\xB8\x94\xE0\xB9\x80\xE0\xB8\x81"
     "\xE0\xB8\xA1 Ironvale \xE0\xB8\x88\xE0\xB8\xB0\xE0\xB8\x95\xE0\xB8\xA3\xE0\xB8\xA7\xE0\xB8\x88\xE0\xB8\xAA"
     "\xE0\xB8\xAD\xE0\xB8\x9A manifest \xE0\xB9\x81\xE0\xB8\xA5\xE0\xB8\xB0\xE0\xB8\x94\xE0\xB8\xB2\xE0\xB8\xA7"
     "\xE0\xB8\x99\xE0\xB9\x8C\xE0\xB9\x82\xE0\xB8\xAB\xE0\xB8\xA5\xE0\xB8\x94\xE0\xB9\x84\xE0\xB8\x9F\xE0\xB8\xA5"
     "\xE0\xB9\x8C\xE0\xB8\x97\xE0\xB8\xB5\xE0\xB9\x88\xE0\xB8\x82\xE0\xB8\xB2\xE0\xB8\x94 before the game starts."},
    {"Japanese", "noto sans cjk jp",
     "\xE3\x83\xA9\xE3\x83\xB3\xE3\x83\x81\xE3\x83\xA3\xE3\x83\xBC\xE3\x81\xAF\xE7\xBD\xB2\xE5\x90\x8D\xE3\x81\x95"
     "\xE3\x82\x8C\xE3\x81\x9F\xE3\x83\x9E\xE3\x83\x8B\xE3\x83\x95\xE3\x82\xA7\xE3\x82\xB9\xE3\x83\x88\xE3\x82\x92"
     "\xE7\xA2\xBA\xE8\xAA\x8D\xE3\x81\x97\xE3\x80\x81\xE4\xB8\x8D\xE8\xB6\xB3\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x84"
     "\xE3\x82\x8B\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE3\x83\x80\xE3\x82\xA6\xE3\x83\xB3"
     "\xE3\x83\xAD\xE3\x83\xBC\xE3\x83\x89\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8B\xE3\x82\x89\xE3\x80\x81\xE3\x82\xB2"
     "\xE3\x83\xBC\xE3\x83\xA0\xE3\x82\x92\xE9\x96\x8B\xE5\xA7\x8B\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82"},
};
constexpr int kSize = 16;
// More distinct texts than the cache holds, taken in turn: every lookup misses.
constexpr int kVariants = 5000;

class QuietSystem : public Rml::SystemInterface {
public:
  bool LogMessage(Rml::Log::Type, const String&) override { return true; }
};

struct Fonts {
  QuietSystem system;
  Rml::Vector<Rml::byte> sans, arabic, thai, cjk;
  Fonts() {
    Rml::SetSystemInterface(&system);
    Rml::FontProvider::Initialise();
    auto read = [](const String& path) {
      std::ifstream in(path, std::ios::binary);
      return Rml::Vector<Rml::byte>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    sans = read(kNotoSans), arabic = read(kNotoArabic), thai = read(kNotoThai), cjk = read(kNotoCjk);
    using Rml::Style::FontStyle;
    using Rml::Style::FontWeight;
    Rml::FontProvider::LoadFontFace(sans, 0, "", FontStyle::Normal, FontWeight::Auto, false);
    Rml::FontProvider::LoadFontFace(arabic, 0, "", FontStyle::Normal, FontWeight::Auto, true);
    Rml::FontProvider::LoadFontFace(thai, 0, "", FontStyle::Normal, FontWeight::Auto, true);
    Rml::FontProvider::LoadFontFace(cjk, 0, "", FontStyle::Normal, FontWeight::Auto, true);
  }
  Rml::FontFaceHandleDefault* Handle(const char* family) {
    return Rml::FontProvider::GetFontFaceHandle(family, Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Normal,
                                                kSize);
  }
};
Fonts& TheFonts() {
  static Fonts fonts;
  return fonts;
}

// The text followed by a word of the text's own letters that spells the variant
// number, so that each variant stays one run of one script.
Rml::Vector<String> Variants(const Script& script) {
  Rml::Vector<String> letters;
  for (const char* p = script.text; *p;) {
    const int length = (*p & 0x80) == 0 ? 1 : (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : 4;
    const String letter(p, size_t(length));
    p += length;
    if (letter != " " && letter != "." && letter != "," && std::find(letters.begin(), letters.end(), letter) == letters.end())
      letters.push_back(letter);
    if (letters.size() == 16) break;
  }
  Rml::Vector<String> variants;
  for (int i = 0; i < kVariants; i++) {
    String word;
    for (int n = i; n > 0 || word.empty(); n /= 16) word += letters[size_t(n % 16)];
    variants.push_back(String(script.text) + " " + word);
  }
  return variants;
}

void EngineUncached(benchmark::State& state, const Script& script) {
  Rml::FontFaceHandleDefault* handle = TheFonts().Handle(script.family);
  const Rml::Vector<String> texts = Variants(script);
  Rml::TextShapingContext context;
  for (const String& text : texts) handle->GetStringWidth(text, context, Rml::Character::Null);  // glyphs loaded
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(handle->GetStringWidth(texts[i], context, Rml::Character::Null));
    i = (i + 1) % texts.size();
  }
}

void EngineCached(benchmark::State& state, const Script& script) {
  Rml::FontFaceHandleDefault* handle = TheFonts().Handle(script.family);
  const String text = Variants(script)[0];
  Rml::TextShapingContext context;
  for (auto _ : state) benchmark::DoNotOptimize(handle->GetStringWidth(text, context, Rml::Character::Null));
}

// The plain loop: each run of one font shaped with the whole text as context.
void HarfBuzzPlain(benchmark::State& state, const Script& script) {
  Rml::FontFaceHandleDefault* primary = TheFonts().Handle(script.family);
  Rml::FontFaceHandleDefault* thai = Rml::FontProvider::GetFallbackFontFace(1, kSize);
  hb_font_t* primary_font = Rml::GetHarfBuzzFont(primary->GetFreeTypeFace(), kSize);
  hb_font_t* thai_font = Rml::GetHarfBuzzFont(thai->GetFreeTypeFace(), kSize);
  const Rml::Vector<String> texts = Variants(script);
  hb_buffer_t* buffer = hb_buffer_create();
  size_t i = 0;
  for (auto _ : state) {
    const String& text = texts[i];
    i = (i + 1) % texts.size();
    int64_t width = 0;
    // Runs by script for the mixed text: Thai letters to the Thai font.
    auto thai_at = [&text](size_t at) {
      return at + 1 < text.size() && (unsigned char)text[at] == 0xE0 &&
             ((unsigned char)text[at + 1] == 0xB8 || (unsigned char)text[at + 1] == 0xB9);
    };
    size_t start = 0;
    while (start < text.size()) {
      const bool is_thai = thai_at(start);
      size_t end = start;
      while (end < text.size() && thai_at(end) == is_thai) end += is_thai ? 3 : 1;
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf8(buffer, text.data(), int(text.size()), unsigned(start), int(end - start));
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(is_thai ? thai_font : primary_font, buffer, nullptr, 0);
      unsigned count = 0;
      const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
      for (unsigned g = 0; g < count; g++) width += positions[g].x_advance;
      start = end;
    }
    benchmark::DoNotOptimize(width);
  }
  hb_buffer_destroy(buffer);
}

// hb-shape's own loop, timed from outside the process: the per-shaping time of
// many iterations, with the start-up spread over them.
void HbShape(benchmark::State& state, const Script& script) {
  const String font = String(script.family) == "noto sans arabic" ? kNotoArabic
                      : String(script.family) == "noto sans cjk jp" ? kNotoCjk
                                                                     : kNotoSans;
  const String path = "/tmp/bench_text_shaping_" + String(script.name) + ".txt";
  std::ofstream(path) << Variants(script)[0] << "\n";
  constexpr int kIterations = 20000;
  const String command = "hb-shape -n " + std::to_string(kIterations) + " --font-size=" + std::to_string(kSize * 64) +
                         " --font-ppem=" + std::to_string(kSize) + " --output-file=/dev/null --text-file=" + path +
                         " '" + font + "'";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) state.SkipWithError("hb-shape failed");
    state.SetIterationTime(seconds / kIterations);
  }
  std::remove(path.c_str());
}

// Counts the textures it is asked to make; draws nothing.
class CountingRender : public Rml::RenderInterface {
public:
  int generated = 0;
  size_t generated_bytes = 0;
  Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex>, Rml::Span<const int>) override {
    return ++next_;
  }
  void RenderGeometry(Rml::CompiledGeometryHandle, Rml::Vector2f, Rml::TextureHandle) override {}
  void ReleaseGeometry(Rml::CompiledGeometryHandle) override {}
  Rml::TextureHandle LoadTexture(Rml::Vector2i&, const String&) override { return 0; }
  Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> source, Rml::Vector2i) override {
    generated++;
    generated_bytes += source.size();
    return ++next_;
  }
  void ReleaseTexture(Rml::TextureHandle) override {}
  void EnableScissorRegion(bool) override {}
  void SetScissorRegion(Rml::Rectanglei) override {}

private:
  uintptr_t next_ = 0;
};

void Draw(Rml::RenderManager& manager, Rml::TexturedMeshList& meshes) {
  for (Rml::TexturedMesh& entry : meshes) {
    Rml::Mesh mesh = entry.mesh;
    manager.MakeGeometry(std::move(mesh)).Render({0, 0}, entry.texture);
  }
}

void EngineGenerate(benchmark::State& state, const Script& script) {
  Rml::FontFaceHandleDefault* handle = TheFonts().Handle(script.family);
  CountingRender render;
  {
    Rml::RenderManager manager(&render);
    Rml::TexturedMeshList meshes;
    Rml::TextShapingContext context;
    const String text = Variants(script)[0];
    for (int i = 0; i < 2; i++) handle->GenerateString(manager, meshes, text, {0, 20}, {255, 255, 255, 255}, 1, context, 0);
    size_t glyphs = 0;
    for (const Rml::TexturedMesh& entry : meshes) glyphs += entry.mesh.indices.size() / 6;
    for (auto _ : state) handle->GenerateString(manager, meshes, text, {0, 20}, {255, 255, 255, 255}, 1, context, 0);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(glyphs));
    Rml::FontProvider::ReleaseFontResources();  // the layers' textures go before the render manager
  }
}

void AtlasGrowth(benchmark::State& state) {
  constexpr int kGlyphs = 2000, kBatch = 50;
  for (auto _ : state) {
    CountingRender render;
    Rml::RenderManager manager(&render);
    Rml::FontFaceHandleDefault* handle = TheFonts().Handle("noto sans cjk jp");
    Rml::TexturedMeshList meshes;
    Rml::TextShapingContext context;
    int made_again = 0;
    for (int first = 0; first < kGlyphs; first += kBatch) {
      String text;
      for (int c = first; c < first + kBatch; c++) text += Rml::StringUtilities::ToUTF8(Rml::Character(0x4E00 + c));
      handle->GenerateString(manager, meshes, text, {0, 40}, {255, 255, 255, 255}, 1, context, 0);  // loads the glyphs
      const int before = render.generated;
      handle->GenerateString(manager, meshes, text, {0, 40}, {255, 255, 255, 255}, 1, context, 0);
      Draw(manager, meshes);
      // A batch makes at most the growth textures it filled: the last one and a new one.
      made_again += std::max(0, render.generated - before - 2);
    }
    const Rml::FontFaceLayer& base = *handle->GetLayerConfiguration(0)[0];
    size_t bound = 0;
    for (int i = 0; i < base.GetNumGrowthTextures(); i++) {
      const Rml::Vector2i size = base.GetGrowthTextureSize(i);
      if (size.x > 1024 || size.y > 1024) state.SkipWithError("a growth texture beyond the atlas limit");
      bound += size_t(size.x) * size_t(size.y) * 4;
    }
    state.counters["textures"] = double(base.GetNumTextures());
    state.counters["textures_made"] = double(render.generated);
    state.counters["made_again"] = double(made_again);
    state.counters["atlas_MiB"] = double(bound) / (1 << 20);
    Rml::FontProvider::ReleaseFontResources();
  }
}

void Register() {
  for (const Script& script : kScripts) {
    if (Rml::NeedsShaping(script.text)) {
      benchmark::RegisterBenchmark((String("Engine/Uncached/") + script.name).c_str(), EngineUncached, script);
      benchmark::RegisterBenchmark((String("Engine/Cached/") + script.name).c_str(), EngineCached, script);
    } else {
      // Measured character by character: such text never reaches HarfBuzz or the cache.
      benchmark::RegisterBenchmark((String("Engine/Unshaped/") + script.name).c_str(), EngineUncached, script);
    }
    benchmark::RegisterBenchmark((String("HarfBuzz/Plain/") + script.name).c_str(), HarfBuzzPlain, script);
    benchmark::RegisterBenchmark((String("Engine/Generate/") + script.name).c_str(), EngineGenerate, script);
    if (String(script.name) != "ThaiLatin")
      benchmark::RegisterBenchmark((String("HbShape/") + script.name).c_str(), HbShape, script)
          ->UseManualTime()
          ->Iterations(1);
  }
  benchmark::RegisterBenchmark("Atlas/Cjk2000", AtlasGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);
}
const bool kRegistered = (Register(), true);


// --- Line breaking and text input ---
//   Thai/Breaks/CacheHit  the break list of a 5 KB Thai paragraph found in the
//                         segmentation cache (what every line of it and every
//                         layout after the first costs)
//   Thai/Breaks/Fresh     the same paragraph segmented by the dictionary (texts
//                         taken in turn, more than the cache holds)
//   Input/ClickMapping    a click on a 200-character mixed Latin/Hebrew/Arabic
//                         text field mapped to a byte offset
//   Input/LineWidth       one GetStringWidth of that field's line
// Targets: a cache hit at least 20x faster than a fresh segmentation; the click
// mapping at most 2x the line width.

void ThaiWordBreaks(const char* first, const char* last, Rml::Vector<int32_t>& offsets) {
  ivn::wordBreakCallback(first, size_t(last - first), offsets);
}

Rml::Vector<String> ThaiParagraphs() {
  static const bool loaded = [] {
    std::ifstream in(IVN_THAI_WORDBREAK, std::ios::binary);
    const String words((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ivn::sharedWordBreakDictionary().parse(words.data(), words.size()) > 0;
  }();
  (void)loaded;
  Rml::SetWordBreakCallback(&ThaiWordBreaks);
  const String sentence = "ภาษาไทยเป็นภาษาที่สวยงามและมีประวัติศาสตร์ยาวนานผู้เล่นเลือกภาษาของเสียงในแผงดาวน์โหลด";
  Rml::Vector<String> paragraphs;
  for (int i = 0; i < 20; ++i) {
    String text = std::to_string(i) + " ";
    while (text.size() < 5000) text += sentence;
    paragraphs.push_back(text);
  }
  return paragraphs;
}

void ThaiBreaksCacheHit(benchmark::State& state) {
  const Rml::Vector<String> paragraphs = ThaiParagraphs();
  Rml::WordBreaksFor(paragraphs[0]);
  for (auto _ : state) benchmark::DoNotOptimize(Rml::WordBreaksFor(paragraphs[0]));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(paragraphs[0].size()));
}

void ThaiBreaksFresh(benchmark::State& state) {
  const Rml::Vector<String> paragraphs = ThaiParagraphs();  // 20 texts: each lookup misses the 16 entries
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Rml::WordBreaksFor(paragraphs[i]));
    i = (i + 1) % paragraphs.size();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(paragraphs[0].size()));
}

// A shown document with one text field holding the mixed line, laid out.
struct InputPage {
  Rml::Context* context = nullptr;
  Rml::WidgetTextInput* widget = nullptr;
  String line;
  InputPage() {
    TheFonts();
    Rml::InstallDefaultFontEngine();
    Rml::Initialise();
    Rml::LoadFontFace(kFonts + "truetype/noto/NotoSansHebrew-Regular.ttf", true);
    Rml::InstallTextPipelineHooks();
    context = Rml::CreateContext("bench", {1600, 200});
    while (Rml::StringUtilities::LengthUTF8(line) < 200) line += "Play now שחק עכשיו العب الآن ";
    while (Rml::StringUtilities::LengthUTF8(line) > 200) line.pop_back();
    while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
    if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0xC0) line.pop_back();
    Rml::ElementDocument* document = context->LoadDocumentFromMemory(
        "<rml><head><style>body { display: block; font-family: \"Noto Sans\"; font-size: 16px; } "
        "input { display: inline-block; width: 1590px; }</style></head><body><input id=\"f\"/></body></rml>");
    document->Show();
    auto* field = static_cast<Rml::ElementFormControlInput*>(document->GetElementById("f"));
    field->SetValue(line);
    context->Update();
    widget = field->GetWidget();
  }
};
InputPage& TheInputPage() {
  static InputPage page;
  return page;
}

void InputClickMapping(benchmark::State& state) {
  InputPage& page = TheInputPage();
  const float width = page.widget->GetLines()[0].width;
  float x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(page.widget->CalculateCharacterIndex(0, x));
    x += 37.3f;
    if (x > width) x -= width;
  }
}

void InputLineWidth(benchmark::State& state) {
  InputPage& page = TheInputPage();
  Rml::ElementText* text = page.widget->GetTextElement();
  for (auto _ : state) benchmark::DoNotOptimize(text->GetStringWidth(page.line));
}

const bool kInputRegistered = [] {
  benchmark::RegisterBenchmark("Thai/Breaks/CacheHit", ThaiBreaksCacheHit);
  benchmark::RegisterBenchmark("Thai/Breaks/Fresh", ThaiBreaksFresh);
  benchmark::RegisterBenchmark("Input/ClickMapping", InputClickMapping);
  benchmark::RegisterBenchmark("Input/LineWidth", InputLineWidth);
  return true;
}();

}  // namespace
