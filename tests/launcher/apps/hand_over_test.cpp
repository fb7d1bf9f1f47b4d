// The hand-over, run as the player meets it: the build's IVN.app started with a
// data root whose Apps/IVN.app is a sealed bundle around the stub client,
// which records the arguments and environment it was started with.
#include "launcher/apps/hand_over.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "launcher/apps/app_bundle.h"
#include "launcher/apps/bundle_ids.h"
#include "tests/launcher/apps/bundle_fixture.h"
#include "tests/support/process_env.h"

namespace fs = std::filesystem;
using namespace ivntest;

namespace {

// Starts the built launcher as a child process on a temporary data root and tells from two traces,
// the stub's record file and the launcher's log, whether it handed over. A case lays out the data
// root, seals a managed bundle, then alters it, and runBuildLauncher returns what the child left
// behind as an Outcome. The order matters, as a change made before sealing would become part of
// the seal. The last test calls macHandOver in its own process instead, to see the environment it
// leaves.
struct Outcome {
  bool handedOver = false;
  std::vector<std::string> args, env;
  std::string log;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Starts the build's launcher headless with extra arguments and waits until the
// stub recorded its start or the log holds a hand-over line; then ends it.
Outcome runBuildLauncher(const TempDir& dir) {
  const std::string exe = std::string(IVN_BUILD_BUNDLE) + "/Contents/MacOS/launcher";
  const std::string record = dir / "record.txt", log = dir / "logs/log_launcher.txt";
  // This list is the child's whole environment, so nothing set for the test run itself, such as a
  // hand-over marker, can reach the launcher.
  std::vector<std::string> env = {"HOME=" + dir.path(), "IVN_MAC_DATA_ROOT=" + (dir / "root"),
                                  "IVN_MAC_LOG_DIR=" + (dir / "logs"), "IVN_PATCH_PUBKEY_FILE=" + (dir / "key.pem"),
                                  "IVN_STUB_RECORD=" + record, "IVN_PATCH_ORIGIN=" + (dir / "no-origin"),
                                  "OV_NO_MSG_BOX=1", "PATH=/usr/bin:/bin"};
  // The argument with a blank shows that arguments are passed on one by one and not joined and
  // split again.
  std::vector<std::string> args = {exe, "--headless", "a b", "c"};
  // These hold pointers into the strings of args and env, so neither vector may change before the
  // spawn. The null pointer at the end of each is how posix_spawn finds its length.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  for (auto& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = 0;
  Outcome out;
  if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return out;
  int status = 0;
  bool ended = false;
  // Waits at most about 10 seconds, 1000 rounds of 10 milliseconds.
  for (int i = 0; i < 1000 && !ended; ++i) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    // The lines about staying or refusing begin with "[macapps] managed launcher". The hand-over
    // line has "handing over to the" in between, so it does not match, and the loop goes on until
    // the stub has written its record.
    if (fs::exists(record) || contains(readFile(log), "[macapps] managed launcher")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Only a child not yet waited for is signalled: once waitpid has collected it, its process
  // number may belong to another process. The second waitpid keeps it from staying a zombie.
  if (!ended) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
  }
  out.log = readFile(log);
  std::istringstream in(readFile(record));
  for (std::string line; std::getline(in, line);) {
    // Any line at all proves that the stub ran, even one that is neither an argument nor a
    // variable.
    out.handedOver = true;
    if (line.rfind("arg=", 0) == 0) out.args.push_back(line.substr(4));
    if (line.rfind("env=", 0) == 0) out.env.push_back(line.substr(4));
  }
  return out;
}

struct ManagedCase {
  const char* what;
  std::string version;
  std::function<void(const std::string& root, const std::string& bundle)> change;
  std::string line;  // the log line's text after "[macapps] "; empty: handed over
  // Placed last with a default, so that cases can leave it out; only the client identifier case
  // sets it.
  std::string id = ivn::launcherBundleId();
};

TEST(HandOver, TheBuildsLauncherHandsOverOnlyToANewerSoundManagedLauncher) {
  const auto none = [](auto&, auto&) {};
  const std::string managedAt = "Apps/IVN.app";
  const ManagedCase cases[] = {
      {"newer", "0.13", none, ""},
      {"equal", "0.12.7", none, "is v0.12.7, not newer than this v0.12.7: staying"},
      {"older", "0.12.6.9", none, "is v0.12.6.9, not newer than this v0.12.7: staying"},
      {"no version", "", none, "is v, not newer than this v0.12.7: staying"},
      {"no interface document", "0.13", [](auto& root, auto&) { fs::remove(root + "/Bin/Data/RmlUi/launcher.rml"); },
       "managed launcher v0.13 found but the data root lacks its files: staying"},
      {"client identifier", "0.13", none,
       "refused: bundle identifier '" + ivn::clientBundleId() + "', expected '" +
           ivn::launcherBundleId() + "'",
       ivn::clientBundleId()},
      {"file changed", "0.13", [](auto&, auto& b) { writeFile(b + "/Contents/Resources/a.txt", "other"); },
       "refused: signature invalid (Contents/Resources/a.txt changed)"},
      {"file added", "0.13", [](auto&, auto& b) { writeFile(b + "/Contents/Resources/more.txt", ""); },
       "refused: signature invalid (Contents/Resources/more.txt added)"},
      {"file removed", "0.13", [](auto&, auto& b) { fs::remove(b + "/Contents/Resources/a.txt"); },
       "refused: signature invalid (Contents/Resources/a.txt removed)"},
      {"exec bit changed", "0.13", [](auto&, auto& b) { ::chmod((b + "/Contents/MacOS/launcher").c_str(), 0644); },
       "refused: signature invalid (Contents/MacOS/launcher changed its exec bit)"},
      {"link out of the bundle", "0.13",
       [](auto&, auto& b) { fs::create_symlink("../../../..", b + "/Contents/Resources/out"); },
       "refused: signature invalid (Contents/Resources/out is a link leading out of the bundle)"},
      // Its version string holds U+0000: nothing is read from it before the seal passes.
      {"unsealed, its Info.plist a fuzzer's", "0.13",
       [](auto&, auto& b) {
         // Removing the seal and replacing the property list together shows which is looked at
         // first: the refusal must speak of the seal, not of the version.
         fs::remove_all(b + "/Contents/_Seal");
         fs::copy_file(IVN_APPS_FIXTURES "/nul16.plist", b + "/Contents/Info.plist", fs::copy_options::overwrite_existing);
       },
       "refused: not code (no seal)"},
  };
  for (const ManagedCase& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    const std::string root = dir / "root", bundle = root + "/" + managedAt;
    // The child reads its trusted key from this file, which must match the private key used by
    // seal.
    writeFile(dir / "key.pem", testKeys().publicPem);
    fs::create_directories(root + "/Bin/Data/RmlUi");
    writeFile(root + "/Bin/Engine.pak", "pak");
    // The launcher stays when this document is missing from the data root, as one case shows, so
    // the others need it in place.
    writeFile(root + "/Bin/Data/RmlUi/launcher.rml", "<rml/>");
    makeBundle(bundle, k.id, k.version, IVN_STUB_CLIENT_BINARY);
    ASSERT_TRUE(seal(bundle));
    // Runs after sealing, so that the change is a difference from the seal.
    k.change(root, bundle);

    Outcome out = runBuildLauncher(dir);
    if (k.line.empty()) {
      const std::string exe = bundle + "/Contents/MacOS/launcher";
      ASSERT_TRUE(out.handedOver) << out.log;
      // The first argument becomes the managed executable's path; the rest arrive unchanged.
      EXPECT_EQ(out.args, (std::vector<std::string>{exe, "--headless", "a b", "c"}));
      EXPECT_TRUE(contains(out.log, "[macapps] handing over to the managed launcher v0.13: " + exe)) << out.log;
      // Counting instead of searching also catches a variable that is passed on twice.
      EXPECT_EQ(std::count(out.env.begin(), out.env.end(), "IVN_LAUNCHER_HANDOVER=1"), 1);
      EXPECT_EQ(std::count(out.env.begin(), out.env.end(), "IVN_STUB_RECORD=" + (dir / "record.txt")), 1);
      continue;
    }
    EXPECT_FALSE(out.handedOver);
    // The line about missing files is complete in the table. The others lack the bundle's path,
    // which is known only at run time: "is v0.12.7, ..." becomes "[macapps] managed launcher
    // <bundle> is v0.12.7, ...".
    const std::string expected = k.line.rfind("managed launcher v", 0) == 0
                                     ? "[macapps] " + k.line
                                     : "[macapps] managed launcher " + bundle + " " + k.line;
    EXPECT_TRUE(contains(out.log, expected + "\n")) << out.log;
  }
}

TEST(HandOver, AHandedOverLauncherDropsTheMarkerAndStays) {
  // The marker comes in the real environment and leaves it, so the next image does not inherit it.
  ovtest::ScopedProcessEnv marker(ivn::HandOverVariable, "");
  std::vector<std::string> lines;
  ivn::macHandOver("0.12.7", {}, [&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(ovtest::ProcessEnv(ivn::HandOverVariable), std::nullopt);
  // With the marker present the function returns without a word in the log, and the marker is
  // unset afterwards.
  EXPECT_TRUE(lines.empty());
}

}  // namespace
