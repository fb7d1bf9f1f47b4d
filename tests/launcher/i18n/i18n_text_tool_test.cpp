// tools/i18n_text: what it says on stderr when the language asked for has no
// catalog, and that it then shows the language the launcher would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/launcher/install/test_dir.h"

namespace {

struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Runs the tool on a catalog folder, with no locale in the environment.
ToolRun RunTool(const ivntest::TempDir& dir, const std::string& args) {
  ToolRun run;
  const std::string err = dir / "stderr.txt";
  const std::string command = "env -u LC_ALL -u LC_MESSAGES -u LANG -u LANGUAGE -u IVN_LANG IVN_I18N_DIR='" +
                              dir.path() + "' '" IVN_TEXT_TOOL "' " + args + " 2>'" + err + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ivntest::readFile(err);
  return run;
}

TEST(I18nTextTool, SaysWhenTheLanguageHasNoCatalog) {
  ivntest::TempDir dir;
  ivntest::writeFile(dir / "languages.json",
                     R"({"default": "en", "languages": {"en": {"name": "English"}, "de": {"name": "Deutsch"},
                        "ar": {"name": "العربية", "dir": "rtl"}}})");
  std::filesystem::create_directories(dir / "en");
  std::filesystem::create_directories(dir / "de");
  ivntest::writeFile(dir / "en/a.json", R"({"hello": "Hello"})");
  ivntest::writeFile(dir / "de/a.json", R"({"hello": "Hallo"})");
  struct Case {
    const char* args;
    std::string err;
    const char* firstText;
  };
  const Case cases[] = {
      {"ar", "i18n_text: ar has no catalog in " + dir.path() + "; showing en (English)\n", "hello = Hello"},
      {"xx hello", "i18n_text: xx has no catalog in " + dir.path() + "; showing en (English)\n", "hello = Hello"},
      {"de", "", "hello = Hallo"},
      {"de_AT.UTF-8", "", "hello = Hallo"},  // a region of a language with a catalog is that language
      {"", "", "hello = Hello"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(dir, c.args);
    EXPECT_EQ(run.status, 0) << c.args;
    EXPECT_EQ(run.err, c.err) << c.args;
    EXPECT_NE(run.out.find(std::string("\n") + c.firstText + "\n"), std::string::npos) << c.args << ": " << run.out;
  }
}

}  // namespace
