// The load: folder, language list, language choice from the argument and the
// environment, the chain, bundle members against loose files, and every
// "[i18n] " line it writes.
#include "launcher/i18n/catalog_load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "launcher/common/log_stamped.h"
#include "launcher/i18n/i18n.h"
#include "launcher/i18n/state.h"
#include "tests/launcher/i18n/i18n_fixture.h"
#include "tools/i18n_bundle/bundle_writer.h"

namespace ivn::i18n {
namespace {

using testing::ScopedEnv;

class CatalogLoad : public testing::CatalogFolder {
 protected:
  void catalog(const std::string& code, const std::string& file, const std::string& json) {
    write(code + "/" + file, json);
  }
  void bundle(const std::string& code, const std::vector<ivntools::BundleFile>& files,
              const ivntools::BundleFaults& faults = {}) {
    std::string bytes, error;
    ASSERT_TRUE(ivntools::MakeBundle(files, bytes, &error, faults)) << error;
    write(code + "/catalog.bundle", bytes);
  }
  std::vector<std::string> chain() const {
    std::vector<std::string> codes;
    for (const Catalog& c : GetState().formatter.catalogs) codes.push_back(c.language);
    return codes;
  }
};

TEST_F(CatalogLoad, AFolderWithoutALanguageListHasOnlyTheDefault) {
  std::vector<std::string> lines = load();
  EXPECT_EQ(lines, (std::vector<std::string>{"[i18n] languages.json: ",
                                             "[i18n] language en (English), 0 strings from " + dir.path()}));
  EXPECT_TRUE(Loaded());
  ASSERT_EQ(GetState().languages.size(), 1u);
  EXPECT_EQ(GetState().languages[0].code, "en");
  EXPECT_EQ(GetState().languages[0].name, "English");
  EXPECT_EQ(Current().code, "en");
  EXPECT_EQ(Tr("a.key"), "[a.key]");
}

// Without IVN_I18N_DIR the candidates are looked for beside the executable,
// never in the current folder.
TEST_F(CatalogLoad, CandidatesAreResolvedBesideTheExecutableNotTheCurrentFolder) {
  ScopedEnv noDir{"IVN_I18N_DIR", std::nullopt};
  languages(R"({"languages": {"en": {"name": "Evil"}}})");
  catalog("en", "x.json", R"({"launcher": {"play": {"play": "<b>owned</b>"}}})");
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::string exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  std::vector<std::string> lines = load();
  std::filesystem::current_path(before);
  EXPECT_NE(GetState().folder, dir.path());
  EXPECT_NE(Tr("launcher.play.play"), "<b>owned</b>");
  // Nothing beside the test program holds a catalog folder.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[i18n] no catalog directory (i18n/languages.json); every key will show as [key]",
                       "[i18n] language en (English), 0 strings from nowhere"}));

  // A folder beside the executable is found whatever the current folder.
  std::filesystem::path beside = std::filesystem::path(exeDir) / "i18n";
  std::filesystem::create_directories(beside);
  ivntest::writeFile((beside / "languages.json").string(), R"({"languages": {"en": {"name": "Beside"}}})");
  std::filesystem::current_path(dir.path());
  load();
  std::filesystem::current_path(before);
  std::filesystem::remove_all(beside);
  EXPECT_EQ(GetState().folder, beside.string());
  EXPECT_EQ(Current().name, "Beside");
}

TEST_F(CatalogLoad, AnUnreadableLanguageListStillChoosesTheFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  languages(R"({"languages": {"de": {}}})");
  chmod(path("languages.json").c_str(), 0);
  EXPECT_EQ(load().front(), "[i18n] languages.json: ");
  EXPECT_EQ(GetState().folder, dir.path());
}

TEST_F(CatalogLoad, LogsABadLanguageListWithItsReason) {
  languages("{\"languages\": {\n\"de\" {}}}");
  EXPECT_EQ(load().front(), "[i18n] languages.json: expected ':' at line 2");
  ASSERT_EQ(GetState().languages.size(), 1u);
  EXPECT_EQ(GetState().languages[0].code, "en");
}

TEST_F(CatalogLoad, ChoosesTheLanguage) {
  languages(R"({"languages": {"en": {"name": "English"}, "pt": {}, "pt-BR": {}, "de": {}, "zh-Hant": {}, "zh-Hans": {},
                "nb": {}, "fr": {}, "es": {"partial": true}, "it": {"partial": true}, "qps-ploc": {"pseudo": true},
                "fi": {}}})");
  for (const char* code : {"pt", "pt-BR", "de", "zh-Hant", "zh-Hans", "nb", "es", "en"}) catalog(code, "a.json", "{}");
  struct Case {
    const char* argument;
    std::optional<std::string> ivnLang, lcAll, lcMessages, lang;
    std::vector<std::string> os;
    const char* chosen;
  };
  const Case cases[] = {
      {"pt_BR.UTF-8", {}, {}, {}, {}, {}, "pt-BR"},
      {"pt_PT", {}, {}, {}, {}, {}, "pt"},
      {"PT-br@euro", {}, {}, {}, {}, {}, "pt-BR"},
      {"zh_TW", {}, {}, {}, {}, {}, "zh-Hant"},
      {"zh-HK", {}, {}, {}, {}, {}, "zh-Hant"},
      {"zh-MO", {}, {}, {}, {}, {}, "zh-Hant"},
      {"zh_CN", {}, {}, {}, {}, {}, "zh-Hans"},
      {"zh", {}, {}, {}, {}, {}, "zh-Hans"},
      {"zh-Hant-TW", {}, {"de"}, {}, {}, {}, "de"},  // not an exact form, and zh never matches by "zh" alone
      {"de-AT", {}, {}, {}, {}, {}, "de"},
      {"fr", {}, {}, {}, {}, {}, "en"},  // listed, but no catalog
      {"es", {}, {}, {}, {}, {}, "es"},  // partial, named exactly, with a catalog
      {"es-MX", {}, {}, {}, {}, {}, "en"},
      {"it", {}, {}, {}, {}, {}, "en"},  // partial without a catalog
      {"qps-ploc", {}, {}, {}, {}, {}, "qps-ploc"},
      {"QPS_PLOC", {}, {}, {}, {}, {}, "qps-ploc"},
      {"", {"de"}, {}, {}, {}, {}, "de"},
      {"xx", {"de_DE"}, {}, {}, {}, {}, "de"},
      {"", {"xx"}, {"de"}, {}, {}, {}, "de"},
      {"", {}, {"fr_FR.UTF-8"}, {}, {"de_DE.UTF-8"}, {}, "en"},  // LC_ALL decides, LANG is not consulted
      {"", {}, {"C"}, {}, {"de_DE.UTF-8"}, {}, "de"},
      {"", {}, {"C.UTF-8"}, {}, {"de_DE.UTF-8"}, {}, "de"},  // a codeset does not make C a language
      {"", {}, {"POSIX@euro"}, {"C.utf8"}, {"de"}, {}, "de"},
      {"", {}, {"Cy_GB.UTF-8"}, {}, {"de"}, {}, "en"},  // only "C" itself is the C locale
      {"", {}, {"POSIX"}, {"pt_BR"}, {"de"}, {}, "pt-BR"},
      {"", {}, {""}, {""}, {"de_DE"}, {}, "de"},
      {"", {}, {}, {}, {}, {"nb-NO"}, "nb"},  // the engine's "no" is the catalogs' "nb"
      {"", {}, {}, {}, {}, {"xx", "de-CH"}, "de"},
      {"", {}, {"C"}, {}, {}, {"de"}, "de"},
      {"", {}, {}, {}, {}, {}, "en"},
  };
  for (const Case& c : cases) {
    ScopedEnv a{"IVN_LANG", c.ivnLang}, b{"LC_ALL", c.lcAll}, d{"LC_MESSAGES", c.lcMessages}, e{"LANG", c.lang};
    platform::SetPreferredLanguagesOverride(c.os);
    load(c.argument);
    EXPECT_EQ(Current().code, c.chosen) << "argument '" << c.argument << "'";
  }
}

TEST_F(CatalogLoad, TheChainFollowsFallbacksToTheDefault) {
  languages(R"({"default": "en", "languages": {"en": {}, "de": {"fallback": "at"}, "at": {}, "a": {"fallback": "b"},
                "b": {"fallback": "a"}, "qps-ploc": {"pseudo": true, "fallback": "de"}, "x": {"fallback": "missing"},
                "self": {"fallback": "self"}}})");
  for (const char* code : {"en", "de", "at", "a", "b", "x", "self"}) catalog(code, "a.json", "{}");
  struct Case {
    const char* requested;
    std::vector<std::string> chain;
  };
  const Case cases[] = {
      {"de", {"de", "at", "en"}},
      {"a", {"a", "b"}},  // a loop ends the chain without the default
      {"qps-ploc", {"de", "at", "en"}},  // a pseudo language has no catalog of its own
      {"x", {"x", "missing", "en"}},
      {"self", {"self"}},
      {"en", {"en"}},
  };
  for (const Case& c : cases) {
    load(c.requested);
    EXPECT_EQ(chain(), c.chain) << c.requested;
  }
}

TEST_F(CatalogLoad, TheDefaultLanguagesFallbackIsFollowedToo) {
  languages(R"({"default": "en", "languages": {"en": {"fallback": "base"}, "base": {}}})");
  catalog("en", "a.json", R"({"a": "A"})");
  catalog("base", "a.json", R"({"b": "B"})");
  EXPECT_EQ(load().back(), "[i18n] language en (en), 2 strings from " + dir.path());
  EXPECT_EQ(chain(), (std::vector<std::string>{"en", "base"}));
  EXPECT_EQ(Tr("b"), "B");
}

TEST_F(CatalogLoad, BundleMembersBeatLooseFiles) {
  languages(R"({"languages": {"en": {}, "de": {"name": "Deutsch"}}})");
  bundle("de", {{"menu.json", R"({"menu": {"play": "Spielen"}})"}, {"lore.json", "not json"}, {"readme.txt", "x"}});
  catalog("de", "menu.json", R"({"menu": {"play": "alt", "old": "alt"}})");
  catalog("de", "extra.json", R"({"extra": "Extra"})");
  std::vector<std::string> lines = load("de");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[i18n] de: 1 loose catalog file(s) beside the bundle ignored (left by an older release)",
                       "[i18n] language de (Deutsch), 2 strings from " + dir.path()}));
  EXPECT_EQ(Tr("menu.play"), "Spielen");
  EXPECT_EQ(Tr("extra"), "Extra");
  EXPECT_EQ(Tr("menu.old"), "[menu.old]");
}

TEST_F(CatalogLoad, ABadIndexUsesNoMember) {
  languages(R"({"languages": {"en": {}, "de": {}}})");
  bundle("de", {{"a.json", R"({"a": "1"})"}, {"b.json", R"({"b": "2"})"}}, {.size = {{1, 1000}}});
  catalog("de", "loose.json", R"({"loose": "L"})");
  std::vector<std::string> lines = load("de");
  EXPECT_EQ(lines.front(), "[i18n] " + path("de/catalog.bundle") + ": b.json runs past the end");
  EXPECT_EQ(Tr("a"), "[a]");
  EXPECT_EQ(Tr("loose"), "L");
}

TEST_F(CatalogLoad, LogsBadFilesAndDuplicatesWithTheirSource) {
  languages(R"({"languages": {"en": {}}})");
  bundle("en", {{"b.json", R"({"k": "from b", "bad": 1})"}});
  catalog("en", "a.json", R"({"k": "from a", "only": "A"})");
  catalog("en", "c.json", "{\n\"x\": }");
  catalog("en", "help.json", "not json");
  catalog("en", ".json", "not json");
  std::filesystem::create_directories(path("en/dir.json"));
  std::vector<std::string> lines = load();
  const std::string b = path("en/catalog.bundle") + " (b.json)";
  for (const std::string& line : {"[i18n] cannot read " + path("en/dir.json"), "[i18n] duplicate key k in " + b,
                                  "[i18n] " + b + ": \"bad\" is not a string",
                                  "[i18n] " + path("en/c.json") + ": unexpected character at line 2"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  EXPECT_EQ(lines.size(), 5u);
  EXPECT_EQ(Tr("k"), "from a");  // a.json comes first in byte order of names
}

TEST_F(CatalogLoad, MissingKeysAreReportedOncePerLoad) {
  languages(R"({"languages": {"en": {}}})");
  load();
  {
    ovtest::LogCapture capture;
    EXPECT_EQ(Tr("nope"), "[nope]");
    EXPECT_EQ(Format(Message("nope").integer("count", 2)), "[nope]");
    EXPECT_EQ(capture.taken(), (std::vector<std::string>{"[i18n] missing key: nope"}));
  }
  load();
  ovtest::LogCapture capture;
  Tr("nope");
  EXPECT_EQ(capture.taken(), (std::vector<std::string>{"[i18n] missing key: nope"}));
}

TEST_F(CatalogLoad, LoggedMissingKeysCannotForgeLines) {
  languages(R"({"languages": {"en": {}}})");
  load();
  ovtest::LogCapture capture;
  Tr("a\n(12:00:00.000) [i18n] forged");
  Tr("tab\tcr\r\x1B[2Jbell\x07\x7F\xC2\x85nel\\back \xC3\xA9");
  EXPECT_EQ(capture.taken(), (std::vector<std::string>{
                                 "[i18n] missing key: a\\n(12:00:00.000) [i18n] forged",
                                 "[i18n] missing key: tab\\tcr\\r\\x1B[2Jbell\\x07\\x7F\\u0085nel\\\\back \xC3\xA9"}));
}

// Entries named like catalogs that are no regular files, or too large, are
// never read: a link to /dev/zero would never end, a FIFO would wait for a writer.
TEST_F(CatalogLoad, LooseEntriesThatAreNotRegularFilesAreSkipped) {
  languages(R"({"languages": {"en": {}}})");
  catalog("en", "good.json", R"({"good": "G"})");
  std::filesystem::create_symlink("/dev/zero", path("en/zero.json"));
  ASSERT_EQ(::mkfifo(path("en/fifo.json").c_str(), 0600), 0);
  catalog("en", "huge.json", "");
  ASSERT_EQ(::truncate(path("en/huge.json").c_str(), off_t(CatalogFileMaxBytes + 1)), 0);
  catalog("en", "link.json", "");
  std::filesystem::remove(path("en/link.json"));
  std::filesystem::create_symlink(path("en/good.json"), path("en/link.json"));  // to a regular file: read
  std::vector<std::string> lines = load();
  for (const char* name : {"zero.json", "fifo.json", "huge.json"}) {
    const std::string line = "[i18n] cannot read " + path(std::string("en/") + name);
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  EXPECT_EQ(Tr("good"), "G");
  EXPECT_EQ(lines.size(), 5u);  // the three, link.json's duplicate of good, the last line
}

TEST(CatalogFileRead, ReadsRegularFilesUpToTheCap) {
  ivntest::TempDir dir;
  std::string out = "old";
  ivntest::writeFile(dir / "a", "12345");
  EXPECT_TRUE(ReadWholeFile(dir / "a", out, 5));
  EXPECT_EQ(out, "12345");
  EXPECT_FALSE(ReadWholeFile(dir / "a", out, 4));
  EXPECT_EQ(out, "");
  ivntest::writeFile(dir / "empty", "");
  EXPECT_TRUE(ReadWholeFile(dir / "empty", out, 0));
  EXPECT_FALSE(ReadWholeFile(dir.path(), out));
  EXPECT_FALSE(ReadWholeFile(dir / "missing", out));
  EXPECT_FALSE(ReadWholeFile("/dev/null", out));
}

// Bytes in use on the heap, sampled at every stamped log line the load writes.
size_t peakHeapSeen = 0;
void SampleHeap(const std::string&) {
  const struct mallinfo2 info = ::mallinfo2();
  peakHeapSeen = std::max(peakHeapSeen, info.uordblks + info.hblkhd);
}

// A bundle of count members after its index, then tail; member i runs from
// start(i, the index's size) to the end.
std::string OverlappingBundle(uint32_t count, const std::string& tail, uint64_t (*start)(uint32_t, uint64_t)) {
  const uint64_t indexBytes = 12 + uint64_t(count) * (2 + 10 + 16);
  auto le = [](std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
  };
  std::string bytes = "IVNI18B1";
  le(bytes, count, 4);
  for (uint32_t i = 0; i < count; ++i) {
    char name[11];
    std::snprintf(name, sizeof name, "m%04u.json", unsigned(i % 10000));
    le(bytes, 10, 2);
    bytes.append(name, 10);
    le(bytes, start(i, indexBytes), 8);
    le(bytes, indexBytes + tail.size() - start(i, indexBytes), 8);
  }
  return bytes + tail;
}

uint64_t WholeFile(uint32_t, uint64_t) { return 0; }
uint64_t AfterTheIndex(uint32_t, uint64_t index) { return index; }
uint64_t IthByteAfterTheIndex(uint32_t i, uint64_t index) { return index + i; }

// A bundle of 1,024 members that all cover the whole file: each member is a
// view into the one copy of the file, so the load needs little more than it.
TEST_F(CatalogLoad, OverlappingBundleMembersShareTheFilesBytes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps no malloc statistics";
#endif
  languages(R"({"languages": {"en": {}}})");
  constexpr uint32_t Members = 1024;
  const std::string bytes = OverlappingBundle(Members, std::string(64 * 1024, ' '), WholeFile);
  write("en/catalog.bundle", bytes);

  const struct mallinfo2 before = ::mallinfo2();
  peakHeapSeen = 0;
  setStampedEcho(&SampleHeap);
  std::vector<std::string> lines = load();
  setStampedEcho(nullptr);
  // Each member is no JSON, up to the cap; then the count of the rest, the last line.
  EXPECT_EQ(lines.size(), CatalogFileLinesPerLoad + 2);
  const size_t baseline = before.uordblks + before.hblkhd;
  const size_t grown = peakHeapSeen > baseline ? peakHeapSeen - baseline : 0;
  EXPECT_LT(grown, 8 * bytes.size()) << "peak " << grown << " bytes for a bundle of " << bytes.size();
}

// Members over one catalog of many keys: a line for each member (with the
// count of its duplicate keys) up to the cap, one line for the rest. The
// bytes are read once for all members that list the same range; members over
// different ranges of the same bytes are read until they have taken as many
// bytes as the bundle holds.
TEST_F(CatalogLoad, OverlappingMembersWriteALineEachUpToACap) {
  languages(R"({"languages": {"en": {}}})");
  std::string json = "{";
  for (int i = 0; i < 200; ++i) json += (i ? ",\"k" : "\"k") + std::to_string(i) + "\": \"text of key " + std::to_string(i) + "\"";
  json += "}";
  const std::string bundlePath = path("en/catalog.bundle");
  auto label = [&](int i) {
    char name[11];
    std::snprintf(name, sizeof name, "m%04d.json", i);
    return bundlePath + " (" + name + ")";
  };
  struct Case {
    const char* what;
    uint64_t (*start)(uint32_t, uint64_t);
    std::string secondLine;
  };
  const Case cases[] = {
      {"every member over the same range", AfterTheIndex, "200 duplicate keys in " + label(1) + " (the bytes of " + label(0) + ")"},
      {"each member one byte further into the spaces before the text", IthByteAfterTheIndex,
       label(1) + ": not read (the members overlap by more than the bundle's size)"},
  };
  constexpr uint32_t Members = 64;  // their index is shorter than the catalog
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("en/catalog.bundle", OverlappingBundle(Members, std::string(Members, ' ') + json, c.start));
    const std::vector<std::string> lines = load();
    ASSERT_EQ(lines.size(), CatalogFileLinesPerLoad + 2);
    EXPECT_EQ(lines[0], "[i18n] " + c.secondLine);
    EXPECT_EQ(lines[CatalogFileLinesPerLoad],
              "[i18n] en: " + std::to_string(Members - 1 - CatalogFileLinesPerLoad) +
                  " more line(s) about its catalog files left out");
    EXPECT_EQ(lines.back(), "[i18n] language en (en), 200 strings from " + dir.path());
    EXPECT_EQ(Tr("k199"), "text of key 199");
  }
}

// Keys and member names are outside text: a control character in either
// cannot end the line.
TEST_F(CatalogLoad, DuplicateLinesNameTheFirstKeyEscaped) {
  languages(R"({"languages": {"en": {}}})");
  bundle("en", {{"a.json", R"({"k": "A", "x\ny": "A"})"}, {"b\nc.json", R"({"k": "B", "x\ny": "B", "z": "B"})"}});
  const std::vector<std::string> lines = load();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[i18n] 2 duplicate keys in " + path("en/catalog.bundle") + " (b\\nc.json), the first k",
                       "[i18n] language en (en), 3 strings from " + dir.path()}));
}

// Every damaged bundle: its line, and the load goes on with the loose files.
TEST_F(CatalogLoad, DamagedBundlesNeverStopTheLoad) {
  languages(R"({"languages": {"en": {}}})");
  catalog("en", "loose.json", R"({"loose": "L"})");
  std::string bytes, error;
  ASSERT_TRUE(ivntools::MakeBundle({{"a.json", R"({"a": "1"})"}, {"b.json", "{}"}}, bytes, &error));
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    write("en/catalog.bundle", bytes.substr(0, cut));
    load();
    EXPECT_EQ(Tr("loose"), "L") << cut;
    EXPECT_EQ(Tr("a"), cut == bytes.size() ? "1" : "[a]") << cut;
  }
}

TEST_F(CatalogLoad, LanguagesListsWhatCanBeOffered) {
  languages(R"({"default": "en", "languages": {"en": {}, "de": {}, "fr": {}, "qps-ploc": {"pseudo": true},
                "es": {"partial": true}}})");
  catalog("de", "a.json", "{}");
  load();
  auto codes = [](bool hidden) {
    std::vector<std::string> out;
    for (const Language& l : Languages(hidden)) out.push_back(l.code);
    return out;
  };
  EXPECT_EQ(codes(false), (std::vector<std::string>{"en", "de"}));
  EXPECT_EQ(codes(true), (std::vector<std::string>{"en", "de", "qps-ploc", "es"}));
  load("qps-ploc");
  EXPECT_EQ(codes(false), (std::vector<std::string>{"en", "de"}));
}

TEST_F(CatalogLoad, ThePackedLauncherCatalogsLoad) {
  ScopedEnv packed{"IVN_I18N_DIR", std::string(IVN_PACKED_CATALOGS)};
  std::vector<std::string> lines = load("");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("[i18n] language en (English), ", 0), 0u) << lines.back();
  EXPECT_EQ(lines.size(), 1u) << lines.front();
  EXPECT_EQ(Tr("launcher.play.play"), "Play");
  EXPECT_EQ(Format(Message("launcher.status.downloading").integer("done", 1234).integer("count", 5678)),
            "Downloading file 1,234 of 5,678");
  EXPECT_EQ(FormatDuration(GetState().formatter, 90061), "1 day 1 hour");
  std::vector<std::string> hidden;
  for (const Language& l : Languages(true)) hidden.push_back(l.code);
  EXPECT_EQ(hidden, (std::vector<std::string>{"en", "qps-ploc", "qps-plocm", "qps-cjk"}));
}

}  // namespace
}  // namespace ivn::i18n
