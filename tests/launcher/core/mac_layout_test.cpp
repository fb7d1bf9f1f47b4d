/*
 * Checks how the path of a launcher executable is turned into a working layout: the enclosing
 * bundle, the data root, the log folder and the folder the process works in. The tests build
 * bundles and folders under a temporary directory, steer resolveMacLayout through environment
 * variables, then compare the returned fields, the summary text and the state of the process.
 * Resolving does more than return a value: it can change the current folder and set
 * IVN_ENGINE_PAK. The last tests go straight to the helpers that read property lists and find
 * managed bundles.
 */
#include "launcher/core/mac_layout.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>

#include "engine/base/env.h"
#include "launcher/apps/app_bundle.h"
#include "launcher/core/game_data_mount.h"
#include "launcher/core/launcher_start.h"
#include "tests/launcher/core/launcher_test_env.h"
#include "tests/support/process_env.h"

namespace ivn {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

// The version is written as an integer so that a string lookup on it can be shown to give an empty
// result. The executable name goes in unescaped, so callers must pass text without XML markup
// characters.
std::string infoPlist(const std::string& executable) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleExecutable</key><string>" +
         executable + "</string><key>CFBundleVersion</key><integer>7</integer></dict></plist>\n";
}

// A bundle with its executable; returns the executable's path.
std::string makeBundle(const std::string& bundle, const std::string& exe = "IVN") {
  writeFile(bundle + "/Contents/Info.plist", infoPlist(exe));
  writeFile(bundle + "/Contents/MacOS/" + exe, "#!/bin/sh\n");
  return bundle + "/Contents/MacOS/" + exe;
}

// Unsets the variables the layout reads, so that values from the machine running the tests cannot
// leak in. HOME is not among them: a test that compares paths under it sets its own.
class MacLayoutTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv root{"IVN_MAC_DATA_ROOT", std::nullopt};
  ScopedEnv logs{"IVN_MAC_LOG_DIR", std::nullopt};
  ScopedEnv enginePak{"IVN_ENGINE_PAK", std::nullopt};  // the layout sets it for the processes it starts
  ScopedEnv xdgData{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv xdgState{"XDG_STATE_HOME", std::nullopt};
};

TEST_F(MacLayoutTest, OutsideABundleNothingIsResolvedOrCreated) {
  ScopedEnv home("HOME", dir.path());
  MacLayout layout = resolveMacLayout(dir / "bin/launcher-without-bundle");
  EXPECT_FALSE(layout.ready);
  EXPECT_TRUE(layout.summary.empty());
  EXPECT_TRUE(layout.bundlePath.empty());
  // With this HOME the XDG defaults would land under .local, so its absence shows that no default
  // folder was created.
  EXPECT_FALSE(fs::exists(dir / ".local"));
}

TEST_F(MacLayoutTest, TheLastBundleOnThePathCountsAndXdgDefaultsApply) {
  ScopedEnv home("HOME", dir / "home");
  // The path holds two .app folders, one inside the other. The search must settle on Inner.app,
  // the last one, and not on the bundle around it.
  std::string exe = makeBundle(dir / "Outer.app/Contents/Helpers/Inner.app");
  MacLayout layout = resolveMacLayout(exe);
  ASSERT_TRUE(layout.ready) << layout.summary;
  EXPECT_EQ(layout.bundlePath, dir / "Outer.app/Contents/Helpers/Inner.app");
  EXPECT_EQ(layout.dataRoot, dir / "home/.local/share/IVN");
  EXPECT_EQ(layout.logDir, dir / "home/.local/state/IVN");
  EXPECT_EQ(layout.workDir, layout.dataRoot);
  // Asks the process itself: resolving has entered the data root, which must therefore exist by
  // now.
  EXPECT_EQ(fs::current_path().string(), layout.dataRoot);
  EXPECT_EQ(layout.summary, "bundle " + layout.bundlePath + ", files from the data root; data root " +
                                layout.dataRoot + ", logs " + layout.logDir);
  EXPECT_EQ(OV::EnvGet("IVN_ENGINE_PAK"), nullptr);
}

TEST_F(MacLayoutTest, VariablesOverrideAndLoseTrailingSlashes) {
  ScopedEnv home("HOME", dir / "home");
  // Set together with IVN_MAC_DATA_ROOT to show which one wins: the data root comes out as root,
  // not as a folder under xdg.
  ScopedEnv xdg("XDG_DATA_HOME", dir / "xdg");
  ScopedEnv rootVar("IVN_MAC_DATA_ROOT", dir / "root///");
  ScopedEnv logVar("IVN_MAC_LOG_DIR", "");  // empty counts as unset: the XDG state default
  MacLayout layout = resolveMacLayout(makeBundle(dir / "IVN.app"));
  ASSERT_TRUE(layout.ready);
  EXPECT_EQ(layout.dataRoot, dir / "root");
  EXPECT_EQ(layout.logDir, dir / "home/.local/state/IVN");
}

TEST_F(MacLayoutTest, NoHomeAndNoRootGiveNoUsableDataRoot) {
  // The fixture has already unset the root and XDG variables, so without HOME there is nothing to
  // derive a data root from, and the summary quotes an empty path.
  ScopedEnv home("HOME", std::nullopt);
  MacLayout layout = resolveMacLayout(makeBundle(dir / "IVN.app"));
  EXPECT_FALSE(layout.ready);
  EXPECT_EQ(layout.summary, "no usable data root ''");
  EXPECT_TRUE(layout.dataRoot.empty());
}

TEST_F(MacLayoutTest, ADataRootThatIsAFileIsUnusable) {
  // A plain file holds the place where the folder would go. The named root is then reported as
  // unusable; no default takes its place.
  writeFile(dir / "plain", "x");
  ScopedEnv rootVar("IVN_MAC_DATA_ROOT", dir / "plain");
  MacLayout layout = resolveMacLayout(makeBundle(dir / "IVN.app"));
  EXPECT_FALSE(layout.ready);
  EXPECT_EQ(layout.summary, "no usable data root '" + (dir / "plain") + "'");
}

TEST_F(MacLayoutTest, BundledGameFilesAreReadFromResources) {
  ScopedEnv rootVar("IVN_MAC_DATA_ROOT", dir / "root");
  // A log folder that cannot be used is not fatal: the layout stays ready, logDir is left empty
  // and the summary says that the logs go in the data root.
  writeFile(dir / "logfile", "not a folder");
  ScopedEnv logVar("IVN_MAC_LOG_DIR", dir / "logfile");
  std::string exe = makeBundle(dir / "IVN.app");
  // This archive moves the working folder from the data root to the bundle's Resources. It is also
  // what IVN_ENGINE_PAK then names.
  writeFile(dir / "IVN.app/Contents/Resources/Bin/Engine.pak", "pak");
  MacLayout layout = resolveMacLayout(exe);
  ASSERT_TRUE(layout.ready);
  EXPECT_EQ(layout.workDir, dir / "IVN.app/Contents/Resources");
  ASSERT_NE(OV::EnvGet("IVN_ENGINE_PAK"), nullptr);
  EXPECT_EQ(OV::EnvGet("IVN_ENGINE_PAK"), dir / "IVN.app/Contents/Resources/Bin/Engine.pak");
  EXPECT_EQ(ovtest::ProcessEnv("IVN_ENGINE_PAK"), std::nullopt) << "a setting, not a setenv";
  EXPECT_TRUE(layout.logDir.empty());
  EXPECT_NE(layout.summary.find(", files from its Resources; "), std::string::npos);
  EXPECT_TRUE(layout.summary.ends_with(", logs in the data root")) << layout.summary;
}

// A relative archive is found from the folder the launcher started in, though
// the layout then works in the data root.
TEST_F(MacLayoutTest, ARelativeEngineArchiveIsTakenFromTheStartFolder) {
  ScopedEnv home("HOME", dir / "home");
  fs::create_directories(dir / "start");
  fs::create_directories(dir / "program");
  const fs::path before = fs::current_path();
  fs::current_path(dir / "start");
  rememberStartingFolder();
  fs::current_path(dir / "program");  // as the engine enters the executable's folder
  // Resolved against start this is dir/packs/Engine.pak; against the data root it would be
  // home/.local/share/packs/Engine.pak. No such file is created, so the path is made absolute
  // without the archive having to exist.
  ScopedEnv given("IVN_ENGINE_PAK", "../packs/Engine.pak");
  MacLayout layout = resolveMacLayout(makeBundle(dir / "IVN.app"));
  // Read before the old folder is restored. The restore comes ahead of the ASSERTs because a
  // failing ASSERT leaves the test at once, and the process would stay in this test's folder.
  const fs::path entered = fs::current_path();
  fs::current_path(before);
  rememberStartingFolder();  // the test program's own folder again
  ASSERT_TRUE(layout.ready) << layout.summary;
  EXPECT_EQ(entered.string(), layout.dataRoot);
  ASSERT_NE(OV::EnvGet("IVN_ENGINE_PAK"), nullptr);
  EXPECT_EQ(OV::EnvGet("IVN_ENGINE_PAK"), dir / "packs/Engine.pak");
  EXPECT_EQ(engineArchiveName(), dir / "packs/Engine.pak");
}

TEST_F(MacLayoutTest, TheGameDataFolderIsPassedOnCanonical) {
  fs::create_directories(dir / "data");
  ScopedEnv given("IVN_GAME_DATA", dir / "data/../data");
  configureDataPath();
  ASSERT_NE(OV::EnvGet("IVN_GAME_DATA"), nullptr);
  // The expected side goes through canonical too, since the temporary folder may itself be reached
  // through a link.
  EXPECT_EQ(OV::EnvGet("IVN_GAME_DATA"), fs::canonical(dir / "data").string());
  EXPECT_EQ(ovtest::ProcessEnv("IVN_GAME_DATA"), std::nullopt);
}

TEST_F(MacLayoutTest, TheManagedLauncherIsRecognisedThroughALink) {
  fs::create_directories(dir / "real/Apps");
  fs::create_directory_symlink(dir / "real", dir / "link");
  // The data root is spelled through the link and the executable through the real folder, so the
  // two match only once links are resolved.
  ScopedEnv rootVar("IVN_MAC_DATA_ROOT", dir / "link");
  MacLayout layout = resolveMacLayout(makeBundle(dir / "real/Apps/IVN.app"));
  ASSERT_TRUE(layout.ready);
  EXPECT_TRUE(layout.managed);
  EXPECT_NE(layout.summary.find(" (managed), "), std::string::npos);

  MacLayout other = resolveMacLayout(makeBundle(dir / "elsewhere/IVN.app"));
  EXPECT_FALSE(other.managed);
}

TEST_F(MacLayoutTest, BundleExecutableComesFromTheInfoPlist) {
  std::string bundle = dir / "A.app";
  makeBundle(bundle, "Runner");
  EXPECT_EQ(macBundleExecutable(bundle), bundle + "/Contents/MacOS/Runner");
  EXPECT_EQ(macInfoPlistString(bundle, "CFBundleVersion"), "");  // an integer, not a string
  EXPECT_EQ(macInfoPlistString(bundle, "Missing"), "");

  // From here on come inputs that yield no executable: a name that climbs out of Contents/MacOS, a
  // name that belongs to a folder, a list that cannot be parsed and an empty bundle path.
  writeFile(dir / "B.app/Contents/Info.plist", infoPlist("../../evil"));
  EXPECT_EQ(macBundleExecutable(dir / "B.app"), "");
  writeFile(dir / "C.app/Contents/Info.plist", infoPlist("Folder"));
  fs::create_directories(dir / "C.app/Contents/MacOS/Folder");
  EXPECT_EQ(macBundleExecutable(dir / "C.app"), "");
  writeFile(dir / "D.app/Contents/Info.plist", "not a property list");
  EXPECT_EQ(macInfoPlistString(dir / "D.app", "CFBundleExecutable"), "");
  EXPECT_EQ(macBundleExecutable(""), "");
}

TEST_F(MacLayoutTest, BinaryPropertyListsAreReadToo) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "CFBundleExecutable", plist_new_string("Bin\xC3\xA4r"));
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &bytes, &length);
  // The dictionary owns the string node put into it, so this frees both. The bytes are a separate
  // buffer with its own free below.
  plist_free(dict);
  ASSERT_NE(bytes, nullptr);
  // Built with an explicit length because a binary list can contain zero bytes, which would cut
  // off a C string.
  writeFile(dir / "E.app/Contents/Info.plist", std::string(bytes, length));
  free(bytes);
  EXPECT_EQ(macInfoPlistString(dir / "E.app", "CFBundleExecutable"), "Bin\xC3\xA4r");
}

TEST_F(MacLayoutTest, ManagedBundlesNeedTheirContentsFolder) {
  MacLayout layout;
  layout.ready = true;
  layout.dataRoot = dir.path();
  macSetLayoutForTests(layout);
  fs::create_directories(dir / "Apps/Empty.app");
  EXPECT_EQ(macManagedBundle("Empty.app"), "");
  makeBundle(dir / "Apps/IVN Client.app", "Client");
  EXPECT_EQ(macManagedBundle("IVN Client.app"), dir / "Apps/IVN Client.app");
  // Not sealed: passed over, and no bundle of this launcher's to fall back on.
  std::string refused;
  EXPECT_EQ(macClientExecutable(&refused), "");
  EXPECT_EQ(refused, dir / "Apps/IVN Client.app" + std::string(" refused: not code (no seal)"));
  // The layout set above is held outside the test, so it is cleared for the tests that follow. The
  // checks before it are EXPECTs, which carry on after a failure, so this line is still reached.
  macSetLayoutForTests(MacLayout());
}

}  // namespace
}  // namespace ivn
