// i18n_text: prints every text of the launcher's catalogs in one language, as
// the launcher would show it (pseudo styles and direction marks included).
//   i18n_text [CODE] [KEY...]
// CODE is chosen as the launcher chooses its language (else IVN_LANG, the
// locale, the system); keys default to every key of the catalog chain. The
// catalogs come from IVN_I18N_DIR, else from this build's packed catalogs.
// A CODE that names no language with a catalog is said on stderr, with the
// language shown instead.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "engine/base/env.h"
#include "engine/base/usage.h"
#include "engine/file/log.h"
#include "launcher/i18n/catalog_load.h"
#include "launcher/i18n/i18n.h"
#include "launcher/i18n/state.h"

namespace {

constexpr char Usage[] =
    "usage: i18n_text [CODE] [KEY...]\n"
    "  Prints the texts of the launcher's catalogs in language CODE as the launcher shows them.\n"
    "  CODE: chosen as the launcher chooses (default: IVN_LANG, the locale, the system's language);\n"
    "  KEY: the texts to print (default: every key of the catalog chain). The catalogs come from\n"
    "  IVN_I18N_DIR (default: this build's packed catalogs).\n";

}  // namespace

int main(int argc, char** argv) {
  if (OV::HelpAsked(argc, argv)) return OV::PrintHelp(Usage);
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-') return OV::RefuseArguments("i18n_text", (std::string("unknown option ") + argv[i]).c_str(), Usage);
  const char* dir = OV::EnvGet("IVN_I18N_DIR");
  std::optional<OV::ScopedEnv> packed;  // the build's catalogs unless the caller names others
  if (!dir || !*dir) packed.emplace("IVN_I18N_DIR", IVN_PACKED_CATALOGS);
  OV::SetLogFile(OV::Str(""));  // a tool run leaves no log file behind
  const char* requested = argc > 1 ? argv[1] : "";
  ivn::i18n::Load(requested);

  const ivn::i18n::State& state = ivn::i18n::GetState();
  const ivn::i18n::Language& language = ivn::i18n::Current();
  const char* folder = state.folder.empty() ? "any catalog folder" : state.folder.c_str();
  if (*requested && ivn::i18n::MatchLanguage(requested).empty())
    std::fprintf(stderr, "i18n_text: %s has no catalog in %s; showing %s (%s)\n", requested, folder,
                 language.code.c_str(), language.name.c_str());
  std::set<std::string> keys;
  for (int i = 2; i < argc; ++i) keys.insert(argv[i]);
  if (argc <= 2) {
    for (const ivn::i18n::Catalog& catalog : state.formatter.catalogs)
      for (const auto& entry : catalog.messages) keys.insert(entry.first);
  }
  if (keys.empty()) {
    std::fprintf(stderr, "i18n_text: no texts in %s\n", folder);
    return 1;
  }
  std::printf("i18n_text: %zu texts in %s (%s) from %s\n", keys.size(), language.code.c_str(), language.name.c_str(),
              state.folder.c_str());
  for (const std::string& key : keys) std::printf("%s = %s\n", key.c_str(), ivn::i18n::Tr(key.c_str()).c_str());
  return 0;
}
