// PatcherRun over the network: a whole install from nginx over HTTPS with a
// test CA, and the faults a patch server can show. Every fault ends with its
// status key, leaves no partial file and nothing outside the install, and
// the next run completes.
#include <gtest/gtest.h>

#include <thread>

#include "launcher/install/install_state.h"
#include "launcher/install/patch_check.h"
#include "launcher/web/tls_session_log.h"
#include "tests/launcher/install/patch_fixture.h"
#include "tests/launcher/install/patch_peers.h"

namespace {

using namespace ivntest;
using Fault = FaultServer::Fault;

// Called once to write the game and again for the expected tree; the fixed seeds make both lists
// equal. The sizes and kinds differ on purpose: an executable, a large compressible pack, an empty
// file, two texture tiers and two voice languages.
std::vector<GameFile> networkGame() {
  return {
      {"Bin/Client", randomBytes(300000, 11), true},
      {"Bin/Engine.pak", textBytes(2000000, "engine data"), false},
      {"Bin/empty.dat", "", false},
      {"Bin/tex/high/t.pak", textBytes(100000, "high"), false},
      {"Bin/tex/low/t.pak", textBytes(50000, "low"), false},
      {"Bin/packs/vlang_en_2.pak", randomBytes(70000, 12), false},
      {"Bin/packs/vlang_fr_2.pak", randomBytes(60000, 13), false},
  };
}

class PatchNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    writeTree(game.path(), networkGame());
    manifest = buildOrigin(game.path(), originDir.path());
    // A subfolder that doesn't exist yet, so the first run starts from nothing. It also means that
    // "../outside" would land inside the temporary folder, where it can be looked for.
    install = installDir.path() + "/Game";
    choice.tier = "low";
    choice.voiceLangs = {"fr"};
    choice.voiceLangsChosen = true;
  }

  std::map<std::string, std::string> expected() const {
    auto tree = expectedTree(networkGame());
    // The choice asks for the low tier, so the high-tier pack must be absent from the install.
    tree.erase("Bin/tex/high/t.pak");
    return tree;  // fr chosen, en kept as the interface's voice
  }

  void expectCleanFailure(const RunResult& r, const char* key) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.last().state, "error");
    EXPECT_EQ(r.last().errorKey, key);
    // A run can fail before it creates the install folder, and anyPartFile would throw on a
    // missing one.
    if (exists(install)) {
      EXPECT_FALSE(anyPartFile(install));
    }
    EXPECT_FALSE(exists(installDir.path() + "/outside"));  // where "../outside" would land
  }

  void expectRecovery() {
    // Reads the origin straight from its folder, so no server fault can interfere. It runs on top
    // of whatever the failed run left behind, which is the point of the check.
    const RunResult again = runPatch(folderOrigin(originDir.path()), install, false, &choice);
    ASSERT_TRUE(again.ok) << again.last().errorKey;
    EXPECT_EQ(treeOf(install), expected());
    EXPECT_TRUE(ivn::IsInstallComplete(install));
  }

  TempDir game, originDir, installDir;
  ivninstall::Manifest manifest;
  std::string install;
  ivn::PatchChoice choice;
};

TEST_F(PatchNetwork, HttpsOriginBuildsTheWholeInstall) {
  NginxOrigin nginx(originDir.path());
  LogCapture log;
  const RunResult r = runPatch(nginx.origin(), install, false, &choice);
  ASSERT_TRUE(r.ok) << r.last().errorKey;
  // The patch host's TLS session is logged once, however many GETs it served.
  const std::string tlsLine = "[tls] " + ivn_tls::HttpsHost(nginx.origin()) + " TLS";
  EXPECT_EQ(log.count(tlsLine), 1u) << log.text();
  EXPECT_EQ(treeOf(install), expected());
  // Only "fr" was chosen; the saved list has it first and "en" added after it.
  EXPECT_EQ(ivn::parseInstallOptions(readFile(install + "/.ivn-install-options")).voiceLangs,
            (std::vector<std::string>{"fr", "en"}));

  // The check of an installed origin finds nothing to do; a second run fetches nothing.
  ivn::PatchStatus checked;
  EXPECT_TRUE(ivn::PatcherCheck(nginx.origin(), install, releaseKeys().pub, checked, nullptr, {}));
  EXPECT_EQ(checked.state, "checked");
  EXPECT_EQ(checked.filesToFetch, 0);
  // Passes no choice this time, and still nothing may be downloaded.
  const RunResult again = runPatch(nginx.origin(), install);
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.downloadsReported(), 0);
}

TEST_F(PatchNetwork, ManifestFaultsStopBeforeAnyChange) {
  NginxOrigin nginx(originDir.path());
  // Starts from a complete install at version 1.0.0. The cases need it both as the state that must
  // stay unchanged and as the newer version that the replayed 0.9.0 is measured against.
  ASSERT_TRUE(runPatch(nginx.origin(), install, false, &choice).ok);
  const auto before = treeOf(install);

  struct Case {
    const char* name;
    std::function<void()> damage;
    const char* key;
  };
  const std::string sigPath = ivnrelease::manifestPath(originDir.path()) + ".sig";
  // Apart from the first two cases, the altered manifest is signed with the release key. Its
  // signature is therefore good, and the refusal must come from the version, platform or path
  // rule. A missing signature file ends as unreachable, not as a bad signature, because the
  // download itself fails.
  const std::vector<Case> cases = {
      {"signed with another key",
       [&] { ivnrelease::publishManifest(originDir.path(), manifest, otherKeys().priv, nullptr); },
       "launcher.patch.bad_signature"},
      {"signature missing", [&] { ::unlink(sigPath.c_str()); }, "launcher.patch.unreachable"},
      {"older release replayed",
       [&] {
         ivninstall::Manifest old = manifest;
         old.clientVersion = "0.9.0";
         ivnrelease::publishManifest(originDir.path(), old, releaseKeys().priv, nullptr);
       },
       "launcher.patch.rollback"},
      {"another platform",
       [&] {
         ivninstall::Manifest other = manifest;
         other.platform = "";
         ivnrelease::publishManifest(originDir.path(), other, releaseKeys().priv, nullptr);
       },
       "launcher.patch.malformed"},
      {"a path that leaves the install",
       [&] {
         ivninstall::Manifest evil = manifest;
         evil.tree[0].path = "../outside";
         ivnrelease::publishManifest(originDir.path(), evil, releaseKeys().priv, nullptr);
       },
       "launcher.patch.unsafe_path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    const RunResult r = runPatch(nginx.origin(), install, false, &choice);
    expectCleanFailure(r, c.key);
    EXPECT_EQ(treeOf(install), before);
    EXPECT_TRUE(ivn::IsInstallComplete(install));
    // Puts back the good manifest with its signature, so one case's damage doesn't carry over into
    // the next.
    ivnrelease::publishManifest(originDir.path(), manifest, releaseKeys().priv, nullptr);
  }
}

TEST_F(PatchNetwork, ObjectFaultsEndWithTheirKeyAndTheNextRunRecovers) {
  struct Case {
    const char* name;
    Fault fault;
    const char* key;
    const char* logLine;
  };
  // A reset or cut-off transfer is tried again, and the log must show the third retry before the
  // run gives up. An oversized object is recognised by passing its manifest size. All four end
  // with the same key, so the log line is what tells them apart.
  const Case cases[] = {
      {"server error", Fault::Status500, "launcher.patch.download_failed", "http=500"},
      {"reset mid-object", Fault::Reset, "launcher.patch.download_failed", "[patcher] retry 3 for files/"},
      {"truncated object", Fault::Truncate, "launcher.patch.download_failed", "[patcher] retry 3 for files/"},
      {"more bytes than the manifest says", Fault::Oversize, "launcher.patch.download_failed",
       "larger than its manifest size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    {
      // The server lives only in this block and is gone before the recovery run, which reads the
      // folder directly.
      FaultServer server(originDir.path(), c.fault);
      const RunResult r = runPatch(server.origin(), install, false, &choice);
      expectCleanFailure(r, c.key);
      EXPECT_TRUE(log.contains(c.logLine)) << log.text();
      // A failed run that fetched files must not leave the install marked complete, or a
      // half-built game would look finished.
      EXPECT_FALSE(ivn::IsInstallComplete(install) && r.last().filesFetched > 0);
    }
    expectRecovery();
    // Without this the next case would start from the recovered install, request no objects and
    // never meet its fault.
    std::filesystem::remove_all(install);
  }
}

TEST_F(PatchNetwork, OneResetIsRetriedWithinTheRun) {
  // The last argument limits the fault to one request, so the retry gets a good answer and the run
  // can finish.
  FaultServer server(originDir.path(), Fault::Reset, 1);
  LogCapture log;
  const RunResult r = runPatch(server.origin(), install, false, &choice);
  ASSERT_TRUE(r.ok) << r.last().errorKey;
  EXPECT_TRUE(log.contains("[patcher] retry 1 for files/"));
  EXPECT_EQ(treeOf(install), expected());
  // bytesFetched is a high-water mark: it never went back after the failed attempt.
  int64_t high = 0;
  for (const ivn::PatchStatus& s : r.reports) {
    // Bytes of the broken attempt must be neither subtracted when it fails nor make the figure
    // jump back when the object starts over.
    EXPECT_GE(s.bytesFetched, high);
    high = std::max(high, s.bytesFetched);
  }
}

TEST_F(PatchNetwork, WrongAndMissingObjectsFromNginx) {
  NginxOrigin nginx(originDir.path());
  // The index depends on the order of the manifest's tree; the next line stops the test if another
  // file ends up there.
  const ivninstall::TreeEntry& engine = manifest.tree[1];  // Bin/Engine.pak, compressed
  ASSERT_EQ(engine.path, "Bin/Engine.pak");
  ASSERT_GT(engine.zsize, 0);
  const std::string object = ivnrelease::objectPath(originDir.path(), engine);
  const std::string good = readFile(object);

  std::string wrong = good;
  // Flips one bit and keeps the length, so no size check can notice it. The result must be
  // "corrupt", not a failed download.
  wrong[wrong.size() / 2] ^= 1;
  writeFile(object, wrong);
  expectCleanFailure(runPatch(nginx.origin(), install, false, &choice), "launcher.patch.corrupt");
  // Bytes that fail their check must not appear under the final name either.
  EXPECT_FALSE(exists(install + "/Bin/Engine.pak"));

  ::unlink(object.c_str());
  LogCapture log;
  expectCleanFailure(runPatch(nginx.origin(), install, false, &choice), "launcher.patch.download_failed");
  EXPECT_TRUE(log.contains("http=404"));

  // The recovery run reads this same folder, so the deleted object has to be back first.
  writeFile(object, good);
  expectRecovery();
}

TEST_F(PatchNetwork, StalledServers) {
  {
    // A silent object server is left by cancelling.
    FaultServer server(originDir.path(), Fault::Silent);
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
      // Waits for the first object request, for at most 1000 x 10 ms = 10 s, so the thread ends
      // even if none comes. The 300 ms after it let the transfer stall, so that cancelling hits a
      // waiting download and not the start of the run.
      for (int i = 0; i < 1000 && server.objectRequests() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancel = true;
    });
    const RunResult r = runPatch(server.origin(), install, false, &choice, &cancel);
    // Joined before the block ends, because the thread holds references to server and cancel.
    canceller.join();
    expectCleanFailure(r, "launcher.patch.cancelled");
  }
  {
    // A manifest that never comes runs into its 20-second limit.
    FaultServer server(originDir.path(), Fault::Silent, 1 << 30, true);
    LogCapture log;
    const RunResult r = runPatch(server.origin(), install, false, &choice);
    expectCleanFailure(r, "launcher.patch.unreachable");
    EXPECT_TRUE(log.contains("-> timed out after 20 s"));
  }
  // Neither the cancelled run nor the timed-out one may leave anything that stops a normal
  // install.
  expectRecovery();
}

}  // namespace
