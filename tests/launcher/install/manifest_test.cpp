/*
 * Checks how a manifest goes from JSON text to a tree that the patcher accepts, in two stages.
 * Parsing fills a Manifest and refuses a wrong schema, a missing tree or bad sizes, but lets
 * through entries without a path or a usable hash. The path check then refuses those, along with
 * reserved names, duplicates and unsafe characters. Small builders produce input that is valid
 * except for the point under test, and the expected error texts are compared word for word, so
 * changing a message means changing its row here.
 */
#include "launcher/install/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ivninstall::Manifest;
using ivninstall::ParseManifest;
using ivninstall::TreeEntry;

// Has the accepted form of a hash, 64 lower-case hex digits, so entries using it fail only for the
// reason a test gives them.
const std::string kHash(64, 'a');

std::string entryJson(const std::string& fields) { return "{" + fields + "}"; }

// Joins head and tree with a comma only when head has text, since a leading comma would make the
// JSON invalid and hide the fault being tested.
std::string doc(const std::string& head, const std::string& entries) {
  return "{" + head + (head.empty() ? "" : ",") + "\"tree\":[" + entries + "]}";
}

// A head that parses without a fault, so that documents built on it get as far as the tree checks.
const std::string kHead = "\"schemaVersion\":1,\"buildId\":\"1040\",\"clientVersion\":\"0.12.7\",\"platform\":\"macos\"";

std::string parseFault(const std::string& text) {
  Manifest m;
  std::string error;
  EXPECT_FALSE(ParseManifest(text, m, &error)) << text;
  return error;
}

TEST(ManifestParse, ReadsEveryField) {
  // The three entries differ on purpose: one is complete, one has a null zsize and no exec, one
  // has wrong types in its optional fields and in sha256. The unknown key "extra" must be ignored.
  const std::string text =
      "{\"schemaVersion\":1,\"buildId\":\"1040\",\"clientVersion\":\"0.12.7\",\"minLauncherVersion\":\"0.12.0\","
      "\"platform\":\"macos\",\"extra\":[1,2],\"tree\":["
      "{\"path\":\"Bin/Client\",\"sha256\":\"" + kHash + "\",\"size\":4294967296,\"zsize\":12,\"exec\":true,"
      "\"component\":\"core\"},"
      "{\"path\":\"Bin/tex/a.pak\",\"sha256\":\"" + kHash + "\",\"size\":0,\"zsize\":null,\"component\":\"tex-high\"},"
      "{\"path\":\"x\",\"sha256\":7,\"size\":5,\"exec\":\"yes\",\"component\":false}]}";
  Manifest m;
  std::string error;
  // Stops the test on failure, because the checks below index into the tree.
  ASSERT_TRUE(ParseManifest(text, m, &error)) << error;
  EXPECT_EQ(m.buildId, "1040");
  EXPECT_EQ(m.clientVersion, "0.12.7");
  EXPECT_EQ(m.minLauncherVersion, "0.12.0");
  EXPECT_EQ(m.platform, "macos");
  ASSERT_EQ(m.tree.size(), 3u);
  EXPECT_EQ(m.tree[0].path, "Bin/Client");
  // 4294967296 is 2^32, the largest size accepted; Faults shows that one more is refused. It
  // doesn't fit in 32 bits, so a narrower field would read it as 0.
  EXPECT_EQ(m.tree[0].size, 4294967296);
  EXPECT_EQ(m.tree[0].zsize, 12);
  EXPECT_TRUE(m.tree[0].exec);
  EXPECT_EQ(m.tree[0].component, "core");
  // A null zsize reads as 0, whereas a written 0 is refused as a bad zsize in Faults.
  EXPECT_EQ(m.tree[1].zsize, 0);
  EXPECT_EQ(m.tree[1].component, "tex-high");
  // Wrong types read as their defaults.
  EXPECT_EQ(m.tree[2].sha256, "");
  EXPECT_FALSE(m.tree[2].exec);
  EXPECT_EQ(m.tree[2].component, "");
}

TEST(ManifestParse, LaterDuplicateKeyWins) {
  Manifest m;
  // Version 2 alone would be refused, so success proves that the second value replaced the first.
  // Passing a null error pointer is allowed.
  ASSERT_TRUE(ParseManifest("{\"schemaVersion\":2,\"schemaVersion\":1,\"buildId\":\"a\",\"buildId\":\"b\",\"tree\":[]}",
                            m, nullptr));
  EXPECT_EQ(m.buildId, "b");
}

TEST(ManifestParse, SchemaVersion) {
  struct Case {
    const char* value;
    bool ok;
  };
  // The number is judged by its whole part: 1.9 counts as 1 and passes, 0.9 counts as 0 and fails.
  // Strings and booleans aren't converted, so "1" and true are refused.
  const Case cases[] = {{"1", true}, {"1.0", true}, {"1.9", true}, {"\"1\"", false}, {"2", false}, {"0.9", false},
                        {"null", false}, {"true", false}};
  for (const Case& c : cases) {
    Manifest m;
    std::string error;
    const bool ok = ParseManifest(std::string("{\"schemaVersion\":") + c.value + ",\"tree\":[]}", m, &error);
    EXPECT_EQ(ok, c.ok) << c.value;
    if (!c.ok) {
      EXPECT_EQ(error, "unsupported manifest schemaVersion") << c.value;
    }
  }
  // A missing version gives the same error as a wrong one; there is no default.
  EXPECT_EQ(parseFault("{\"tree\":[]}"), "unsupported manifest schemaVersion");
}

TEST(ManifestParse, Faults) {
  struct Case {
    const char* name;
    std::string text;
    std::string fault;
  };
  // An entry body that lacks just its size. The size cases append one field to it, so the appended
  // value decides the result.
  const std::string path = "\"path\":\"p\",\"sha256\":\"" + kHash + "\"";
  // A size that is absent or not a number is "no size", while a number out of range is a "bad
  // size". 1e400 is too large for a double, and it still has to end as a bad size. The last row
  // has no path to print, hence the two spaces in its message.
  const Case cases[] = {
      {"not_json", "{", "manifest is not JSON: offset 1 (line 1, col 2): unexpected end of input in object"},
      {"not_object", "[]", "manifest is not an object"},
      {"no_tree", "{" + kHead + "}", "manifest has no tree"},
      {"tree_not_array", "{" + kHead + ",\"tree\":{}}", "manifest has no tree"},
      {"entry_not_object", doc(kHead, "[]"), "tree entry is not an object"},
      {"size_missing", doc(kHead, entryJson(path)), "tree entry p has no size"},
      {"size_string", doc(kHead, entryJson(path + ",\"size\":\"5\"")), "tree entry p has no size"},
      {"size_above_4g", doc(kHead, entryJson(path + ",\"size\":4294967297")), "tree entry p has a bad size"},
      {"size_negative", doc(kHead, entryJson(path + ",\"size\":-1")), "tree entry p has a bad size"},
      {"size_fraction", doc(kHead, entryJson(path + ",\"size\":1.5")), "tree entry p has a bad size"},
      {"size_infinite", doc(kHead, entryJson(path + ",\"size\":1e400")), "tree entry p has a bad size"},
      {"zsize_zero", doc(kHead, entryJson(path + ",\"size\":1,\"zsize\":0")), "tree entry p has a bad zsize"},
      {"zsize_above_4g", doc(kHead, entryJson(path + ",\"size\":1,\"zsize\":4294967297")),
       "tree entry p has a bad zsize"},
      {"zsize_fraction", doc(kHead, entryJson(path + ",\"size\":1,\"zsize\":2.5")), "tree entry p has a bad zsize"},
      {"no_path_no_size", doc(kHead, "{}"), "tree entry  has no size"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseFault(c.text), c.fault) << c.name;
}

TEST(ManifestParse, EarlierEntriesStayOnFailureAndResetFirst) {
  Manifest m;
  m.buildId = "stale";
  // Stale contents that must be gone after the parse, even though that parse fails.
  m.tree.push_back(TreeEntry{"old", kHash, "", 1, 0, false});
  const std::string good = entryJson("\"path\":\"a\",\"size\":1");
  // Entry "a" is read before the 7 is refused as a non-object, and it isn't rolled back. After a
  // false result the manifest may be partly filled, so callers must not treat it as usable.
  EXPECT_FALSE(ParseManifest(doc(kHead, good + ",7"), m, nullptr));
  ASSERT_EQ(m.tree.size(), 1u);
  EXPECT_EQ(m.tree[0].path, "a");
  EXPECT_EQ(m.buildId, "1040");
  // This text fails before any field is read, yet the output is empty afterwards: clearing comes
  // ahead of the first check.
  ASSERT_FALSE(ParseManifest("[]", m, nullptr));
  EXPECT_TRUE(m.tree.empty());
  EXPECT_TRUE(m.buildId.empty());
}

// Sets a buildId because the check refuses a manifest without one before it gets to what the other
// tests are about.
Manifest manifestWith(std::initializer_list<TreeEntry> entries) {
  Manifest m;
  m.buildId = "1040";
  m.tree = entries;
  return m;
}

// Valid in everything but possibly the path, so the path alone decides the outcome.
TreeEntry entry(const std::string& path) { return TreeEntry{path, kHash, "", 1, 0, false}; }

std::string checkFault(const Manifest& m) {
  std::string error;
  EXPECT_FALSE(ivn::checkManifestPaths(m, &error));
  return error;
}

TEST(ManifestValidate, Structure) {
  Manifest noBuild = manifestWith({entry("a")});
  noBuild.buildId.clear();
  EXPECT_EQ(checkFault(noBuild), "manifest has no buildId");
  EXPECT_EQ(checkFault(manifestWith({})), "manifest has an empty tree");

  TreeEntry upper = entry("a");
  // Upper-case hex is refused although it would stand for the same digest; the hash has one
  // accepted spelling.
  upper.sha256 = std::string(64, 'A');
  TreeEntry shortHash = entry("a");
  // Leaves 63 characters, one short of a SHA-256 in hex.
  shortHash.sha256.pop_back();
  TreeEntry big = entry("a");
  big.size = ivninstall::kMaxEntrySize + 1;
  EXPECT_EQ(checkFault(manifestWith({upper})), "bad sha256 for a");
  EXPECT_EQ(checkFault(manifestWith({shortHash})), "bad sha256 for a");
  EXPECT_EQ(checkFault(manifestWith({big})), "bad size for a");
  // Paths are compared without regard to letter case, as both would be one file on a
  // case-insensitive file system. The message names the later entry in its own spelling.
  EXPECT_EQ(checkFault(manifestWith({entry("Bin/A.pak"), entry("bin/a.PAK")})), "duplicate path in manifest: bin/a.PAK");

  // A parsed entry without a path fails as an unsafe path.
  Manifest parsed;
  // Parsing succeeds here, so the missing path is caught only by the check that follows. Code that
  // skips the check would go on with an empty path.
  ASSERT_TRUE(ParseManifest(doc(kHead, "{\"size\":1}"), parsed, nullptr));
  EXPECT_EQ(checkFault(parsed), "unsafe path in manifest: ");
  Manifest emptyTree;
  ASSERT_TRUE(ParseManifest(doc(kHead, ""), emptyTree, nullptr));
  EXPECT_EQ(checkFault(emptyTree), "manifest has an empty tree");
}

TEST(ManifestValidate, Components) {
  struct Case {
    const char* component;
    bool ok;
  };
  // A component is empty or starts with a lower-case letter, followed by lower-case letters,
  // digits, '_' or '-'. The two long names mark the limit: 26 letters + 6 digits = 32 characters
  // pass, 33 don't.
  const Case cases[] = {{"", true},         {"core", true},   {"tex-high", true}, {"a_b-9", true},
                        {"Core", false},    {"9core", false}, {"-x", false},      {"a b", false},
                        {"tex.high", false}, {"abcdefghijklmnopqrstuvwxyz012345", true},
                        {"abcdefghijklmnopqrstuvwxyz0123456", false}};
  for (const Case& c : cases) {
    TreeEntry e = entry("a");
    e.component = c.component;
    std::string error;
    EXPECT_EQ(ivn::checkManifestPaths(manifestWith({e}), &error), c.ok) << c.component;
    if (!c.ok) {
      EXPECT_EQ(error, "bad component for a");
    }
  }
}

TEST(ManifestPaths, SafeRelativePath) {
  struct Case {
    std::string path;
    bool safe;
  };
  // Any "." or ".." segment is refused, without working out whether the path would stay inside. An
  // empty segment fails too, which covers "a//b" and "a/". ":x" passes here because no drive
  // letter precedes the colon; the patcher rules below refuse it. The last path needs its explicit
  // length to keep the zero byte.
  const Case cases[] = {
      {"Bin/Client", true}, {"a", true},         {":x", true},          {"a.b/c d", true},
      {"", false},          {"/etc/passwd", false}, {"\\x", false},     {"C:/x", false},
      {"c:", false},        {"a//b", false},     {"a/", false},         {"./a", false},
      {"a/./b", false},     {"../a", false},     {"a/../../b", false},  {"a/..", false},
      {"a\\b", false},      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(ivninstall::IsSafeRelativePath(c.path), c.safe) << c.path;
}

TEST(ManifestPaths, PatcherRules) {
  struct Case {
    std::string path;
    std::string fault;  // empty: accepted
  };
  // Reserved names match the whole first segment in any letter case: ".ivn-patch-statex" and
  // "Bin/.ivn-patch-state" are therefore accepted. The lock name shares the message of the install
  // folder. ".app" counts at the end of any segment, so "IVN.app.zip" passes. Tab, 0x7F and ':'
  // are refused, while UTF-8 bytes above 0x7F are allowed.
  const Case cases[] = {
      {"Bin/Client", ""},
      {"../x", "unsafe path in manifest: ../x"},
      {".ivn-install", "manifest writes into .ivn-install/: .ivn-install"},
      {".IVN-Install/x", "manifest writes into .ivn-install/: .IVN-Install/x"},
      {".ivn-patch-lock/x", "manifest writes into .ivn-install/: .ivn-patch-lock/x"},
      {".ivn-patch-state", "manifest writes the patcher's own .ivn-patch-state"},
      {".IVN-PATCH-ASIDE", "manifest writes the patcher's own .IVN-PATCH-ASIDE"},
      {".ivn-patch-version/x", "manifest writes the patcher's own .ivn-patch-version/x"},
      {".ivn-patch-incomplete/a/b", "manifest writes the patcher's own .ivn-patch-incomplete/a/b"},
      {".Ivn-Install-Options", "manifest writes the patcher's own .Ivn-Install-Options"},
      {".ivn-patch-apps", "manifest writes the patcher's own .ivn-patch-apps"},
      {".ivn-patch-statex", ""},
      {".ivn-patch-apps2/x", ""},
      {"Bin/.ivn-patch-state", ""},
      {"Apps/IVN.app/Contents/MacOS/IVN", "manifest writes into an application bundle: Apps/IVN.app/Contents/MacOS/IVN"},
      {"Apps/Game.APP", "manifest writes into an application bundle: Apps/Game.APP"},
      {"Apps/IVN.app.zip", ""},
      {"Apps/IVN.application", ""},
      {"Bin/x.pak.PART", "manifest path ends in .part: Bin/x.pak.PART"},
      {":x", "unsafe character in manifest path: :x"},
      {"Bin/a:b", "unsafe character in manifest path: Bin/a:b"},
      {"Bin/a\tb", "unsafe character in manifest path: Bin/a\tb"},
      {"Bin/a\x7F", "unsafe character in manifest path: Bin/a\x7F"},
      {"Bin./x", "path segment ends in '.' or ' ': Bin./x"},
      {"Bin /x", "path segment ends in '.' or ' ': Bin /x"},
      {"Bin/x.", "path segment ends in '.' or ' ': Bin/x."},
      {"Bin/x ", "path segment ends in '.' or ' ': Bin/x "},
      {"Bin/.hidden", ""},
      {"Bin/caf\xC3\xA9", ""},
  };
  for (const Case& c : cases) {
    std::string error;
    const bool ok = ivn::checkManifestPaths(manifestWith({entry(c.path)}), &error);
    // An empty fault text means that the path must be accepted.
    EXPECT_EQ(ok, c.fault.empty()) << c.path << ": " << error;
    if (!c.fault.empty()) {
      EXPECT_EQ(error, c.fault);
    }
  }
}

TEST(ManifestPaths, FirstFaultingEntryIsReported) {
  std::string error;
  // Both later entries break a patcher rule, and the one that comes first in the tree is reported.
  EXPECT_FALSE(ivn::checkManifestPaths(manifestWith({entry("ok"), entry("bad."), entry("Apps/x.app")}), &error));
  EXPECT_EQ(error, "path segment ends in '.' or ' ': bad.");
  // Validation covers the whole tree before any patcher rule is applied.
  EXPECT_FALSE(ivn::checkManifestPaths(manifestWith({entry("bad."), entry(".ivn-patch-lock")}), &error));
  // The second entry is named although "bad." stands before it: the reserved lock name is refused
  // in the first pass, the trailing dot only in the second.
  EXPECT_EQ(error, "manifest writes into .ivn-install/: .ivn-patch-lock");
}

// Letter case matters here, unlike in the ".part" rule above. A suffix longer than the text must
// give false, and an empty suffix matches any text.
TEST(ManifestPaths, EndsWith) {
  EXPECT_TRUE(ivn::endsWith("a.pak", ".pak"));
  EXPECT_TRUE(ivn::endsWith("x", ""));
  EXPECT_FALSE(ivn::endsWith("pak", ".pak"));
  EXPECT_FALSE(ivn::endsWith("a.PAK", ".pak"));
}

TEST(ManifestPaths, IsPathWithin) {
  struct Case {
    const char* dir;
    const char* path;
    bool within;
  };
  // Trailing slashes on the folder don't matter, and a folder lies within itself. The match has to
  // end at a segment border, so "/games/ivn2/x" is outside "/games/ivn" despite the common prefix.
  // Letter case counts, and an empty folder or path gives false.
  const Case cases[] = {
      {"/games/ivn", "/games/ivn/Bin/x.pak", true}, {"/games/ivn/", "/games/ivn/Bin/x.pak", true},
      {"/games/ivn//", "/games/ivn/a", true},      {"/games/ivn", "/games/ivn", true},
      {"/games/ivn/", "/games/ivn", true},         {"/", "/etc", true},
      {"/games/ivn", "/games/ivn2/x", false},      {"/games/ivn", "/games/iv", false},
      {"/games/ivn", "/Games/ivn/x", false},       {"", "/x", false},
      {"/x", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ivn::isPathWithin(c.dir, c.path), c.within) << c.dir << " " << c.path;
}

}  // namespace
