// The whole road of the launcher's own bundles: the release tool seals and
// zips them into a game folder and makes an origin of it; `launcher patch`
// installs and records both bundles, and says so; the next run keeps them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "launcher/apps/bundle_ids.h"
#include "launcher/apps/bundle_seal.h"
#include "tests/launcher/apps/bundle_fixture.h"

namespace fs = std::filesystem;
using namespace ivntest;

namespace {

// Runs the release tool and the launcher as shell commands and judges them by exit status and
// output. The tool seals and zips two bundles into a game folder and builds an origin from it; the
// launcher then patches an empty place from that origin twice. The first run must install both
// bundles, the second must find them current.
struct CommandRun {
  int status = -1;
  std::string out;
};

CommandRun run(const std::string& command) {
  CommandRun r;
  // Error output is merged in, so that a failing step shows its message in the test's report.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) r.out.append(chunk, n);
  const int status = ::pclose(pipe);
  // A shell ended by a signal gives -1, the same as a pipe that could not be opened, so neither
  // passes for success.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(PatchBundles, LauncherPatchInstallsBothBundlesFromAReleaseOriginAndThenKeepsThem) {
  // This serves the checks made in this process; the launcher is a separate process and gets the
  // key through a file.
  trustTestKey();
  TempDir dir;
  const std::string tool = IVN_RELEASE_TOOL;
  const std::string game = dir / "game", origin = dir / "origin", inst = dir / "inst";
  writeFile(dir / "private.pem", testKeys().privatePem);
  writeFile(dir / "public.pem", testKeys().publicPem);
  fs::create_directories(game + "/Apps");
  writeFile(game + "/readme.txt", "game files\n");
  makeBundle(dir / "IVN.app", ivn::launcherBundleId(), "0.13");
  makeBundle(dir / "IVN Client.app", ivn::clientBundleId(), "1.4.2", "", "client");
  // The zips must be in the game folder before the build below, which takes its files from there.
  // Paths are quoted because one bundle name contains a blank.
  for (const char* name : {"IVN.app", "IVN Client.app"}) {
    const CommandRun sealed = run("'" + tool + "' bundle '" + (dir / name) + "' --key '" + (dir / "private.pem") + "' --zip '" +
                           game + "/Apps/" + name + ".zip'");
    ASSERT_EQ(sealed.status, 0) << sealed.out;
    EXPECT_TRUE(has(sealed.out, std::string("sealed ") + (dir / name) + ", packed as ")) << sealed.out;
  }
  const CommandRun made = run("'" + tool + "' build '" + game + "' '" + origin + "' --key '" + (dir / "private.pem") +
                       "' --version 1.4.2 --build 7");
  ASSERT_EQ(made.status, 0) << made.out;

  // The origin and the install folder are given relative to dir, hence the change of folder first.
  const std::string patch = "cd '" + dir.path() + "' && IVN_PATCH_PUBKEY_FILE='" + (dir / "public.pem") +
                            "' HOME='" + dir.path() + "' '" + IVN_LAUNCHER_BINARY + "' patch origin inst";
  const CommandRun first = run(patch);
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_TRUE(has(first.out, "[macapps] IVN.app v0.13 installed (")) << first.out;
  EXPECT_TRUE(has(first.out, "[macapps] IVN Client.app v1.4.2 installed (")) << first.out;
  EXPECT_TRUE(has(first.out, "PATCH OK"));
  EXPECT_TRUE(ivn::macCheckAppBundle(inst + "/Apps/IVN.app", ivn::launcherBundleId(), nullptr));
  EXPECT_TRUE(ivn::macCheckAppBundle(inst + "/Apps/IVN Client.app", ivn::clientBundleId(), nullptr));
  const std::string state = readFile(inst + "/.ivn-patch-apps");
  // The blank before and the newline after make sure that a whole name at the end of a line is
  // matched.
  EXPECT_TRUE(has(state, " IVN Client.app\n") && has(state, " IVN.app\n")) << state;

  const CommandRun second = run(patch);
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_TRUE(has(second.out, "[macapps] IVN.app is current (")) << second.out;
  EXPECT_TRUE(has(second.out, "[macapps] IVN Client.app is current (")) << second.out;
  // Keeping a bundle must not also report an installation, so the word may not appear for either
  // one.
  EXPECT_FALSE(has(second.out, "installed (")) << second.out;
}

}  // namespace
