// rmldump: loads a document and prints its element tree, one line per element
// (see dump.h). Warnings about the document go to stderr.
//   rmldump <document.rml> [--dp-ratio <ratio>]
#include "tools/rmldump/dump.h"

#include "rml/rml.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const char* path = nullptr;
  float dp_ratio = 1.f;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dp-ratio") == 0 && i + 1 < argc) {
      dp_ratio = std::strtof(argv[++i], nullptr);
      continue;
    }
    if (!path && argv[i][0] != '-') {
      path = argv[i];
      continue;
    }
    path = nullptr;
    break;
  }
  if (!path) {
    std::fprintf(stderr, "usage: rmldump <document.rml> [--dp-ratio <ratio>]\n");
    return 2;
  }
  Rml::Initialise();
  Rml::Context* context = Rml::CreateContext("rmldump", {1280, 720});
  context->SetDensityIndependentPixelRatio(dp_ratio);
  Rml::ElementDocument* document = context->LoadDocument(path);
  if (!document) {
    std::fprintf(stderr, "rmldump: %s could not be loaded\n", path);
    Rml::Shutdown();
    return 1;
  }
  const Rml::String dump = rmldump::DumpTree(*document);
  std::fwrite(dump.data(), 1, dump.size(), stdout);
  std::fprintf(stderr, "rmldump: %s: %zu elements\n", path, size_t(std::count(dump.begin(), dump.end(), '\n')));
  Rml::Shutdown();
  return 0;
}
