// Reading and styling a generated document: 2,000 elements with 200 rules, and
// the same at ten times the size. Growth should stay linear: the large case
// may take at most twelve times as long as the small one (compare the
// items_per_second counters, which should stay within 10/12 of each other).
#include <benchmark/benchmark.h>

#include "rml/rml.h"

#include <string>

namespace {

// A page of rows: each row a div with a label span, a value span and some
// text; every tenth row carries an id. Rules mix class, id, type, descendant,
// child and pseudo-class selectors; as in a real sheet, each names its own
// classes, and a few general rules apply everywhere.
std::string MakeDocument(int elements, int rules) {
  std::string rml = "<rml><head><style>\n";
  rml += "body { font-size: 14dp; } div span { color: #eeeeee; } body > div { padding: 1px; } span { margin: 0; }\n";
  for (int r = 0; r < rules; ++r) {
    const std::string n = std::to_string(r);
    switch (r % 5) {
      case 0: rml += ".c" + n + " { color: #102030; margin: 1dp 2dp; }\n"; break;
      case 1: rml += "div.c" + n + " span.k" + n + " { font-size: 1.2em; padding: 2px; }\n"; break;
      case 2: rml += "#row" + std::to_string(r * 10) + " { width: 50%; }\n"; break;
      case 3: rml += ".c" + n + " > span.v" + n + " { letter-spacing: 1dp; }\n"; break;
      default: rml += ".c" + n + ":hover { opacity: 0.5; background-color: #ffffff20; }\n"; break;
    }
  }
  rml += "</style></head><body>\n";
  for (int row = 0; row * 3 < elements; ++row) {
    const std::string n = std::to_string(row % rules);
    rml += "<div class=\"c" + n + " row\"";
    if (row % 10 == 0) rml += " id=\"row" + std::to_string(row) + "\"";
    rml += "><span class=\"k" + n + "\">Key " + std::to_string(row) + "</span><span class=\"v" + n +
           "\">&amp; value</span></div>\n";
  }
  rml += "</body></rml>";
  return rml;
}

class QuietSystem : public Rml::SystemInterface {
public:
  bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

void BM_ParseAndStyle(benchmark::State& state) {
  const int elements = int(state.range(0));
  const int rules = int(state.range(1));
  const std::string rml = MakeDocument(elements, rules);
  QuietSystem system;
  Rml::SetSystemInterface(&system);
  Rml::Initialise();
  Rml::Context* context = Rml::CreateContext("bench", {1280, 720});
  for (auto _ : state) {
    Rml::ElementDocument* document = context->LoadDocumentFromMemory(rml);
    context->Update();
    benchmark::DoNotOptimize(document->GetNumChildren());
    context->UnloadDocument(document);
  }
  state.SetItemsProcessed(state.iterations() * elements);
  Rml::Shutdown();
}
BENCHMARK(BM_ParseAndStyle)->Args({2000, 200})->Args({20000, 2000})->Unit(benchmark::kMillisecond);

}  // namespace
