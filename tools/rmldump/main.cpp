// rmldump: loads a document and prints its element tree, one line per element
// (see dump.h). Warnings about the document go to stderr.
//   rmldump <document.rml> [--dp-ratio <ratio>] [--boxes] [--size <w>x<h>]
// --boxes prints the border box of every element after layout instead,
// measured with the fixed-advance font stand-in, in a context of 1280x720
// pixels unless --size says otherwise.
#include "tools/rmldump/dump.h"

#include "engine/base/usage.h"
#include "rml/rml.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char Usage[] =
    "usage: rmldump <document.rml> [--dp-ratio <ratio>] [--boxes] [--size <w>x<h>]\n"
    "  Prints the document's element tree, one line per element. --dp-ratio the density-independent\n"
    "  pixel ratio (default 1); --boxes the border box of every element after layout instead, measured\n"
    "  with the fixed-advance font stand-in; --size the context in pixels (default 1280x720).\n";

}  // namespace

int main(int argc, char** argv) {
  if (OV::HelpAsked(argc, argv)) return OV::PrintHelp(Usage);
  const char* path = nullptr;
  std::string refused;
  float dp_ratio = 1.f;
  bool boxes = false;
  Rml::Vector2i size{1280, 720};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dp-ratio") == 0 && i + 1 < argc) {
      char* end = nullptr;
      dp_ratio = std::strtof(argv[++i], &end);
      if (end != argv[i] && !*end && dp_ratio > 0) continue;
      refused = std::string("bad ratio ") + argv[i];
      break;
    }
    if (std::strcmp(argv[i], "--boxes") == 0) {
      boxes = true;
      continue;
    }
    if (std::strcmp(argv[i], "--size") == 0) {
      if (i + 1 < argc && std::sscanf(argv[++i], "%dx%d", &size.x, &size.y) == 2 && size.x > 0 && size.y > 0) continue;
      refused = "--size needs <w>x<h> in pixels";
      break;
    }
    if (!path && argv[i][0] != '-') {
      path = argv[i];
      continue;
    }
    refused = argv[i][0] == '-' ? std::string("unknown option or no value: ") + argv[i] : "one document only";
    break;
  }
  if (refused.empty() && !path) refused = "no document";
  if (!refused.empty()) return OV::RefuseArguments("rmldump", refused.c_str(), Usage);
  Rml::Initialise();
  Rml::Context* context = Rml::CreateContext("rmldump", size);
  context->SetDensityIndependentPixelRatio(dp_ratio);
  Rml::ElementDocument* document = context->LoadDocument(path);
  if (!document) {
    std::fprintf(stderr, "rmldump: %s could not be loaded\n", path);
    Rml::Shutdown();
    return 1;
  }
  if (boxes) {
    rmldump::LoadStandInFaces(*document);
    document->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
    context->Update();
  }
  const Rml::String dump = boxes ? rmldump::DumpBoxes(*document) : rmldump::DumpTree(*document);
  std::fwrite(dump.data(), 1, dump.size(), stdout);
  std::fprintf(stderr, "rmldump: %s: %zu elements\n", path, size_t(std::count(dump.begin(), dump.end(), '\n')));
  Rml::Shutdown();
  return 0;
}
