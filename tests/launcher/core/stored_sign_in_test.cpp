#include "launcher/core/stored_sign_in.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/file/log.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/recording_ui.h"
#include "launcher/core/settings_writer.h"
#include "platform/secret_store.h"
#include "tests/launcher/core/launcher_test_env.h"
#include "tests/launcher/core/secret_service_peer.h"
#include "tests/support/log_capture.h"

namespace ivn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::readFile;

// Uses lstat, so a link is judged itself and not its target. A path that cannot be examined gives
// 0, which matches none of the modes the tests expect.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// A data root of its own per test; the process's writer runs the jobs. No
// session bus is visible, so the token takes the file.
class StoredSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ivn-signin-XXXXXX";
    root = mkdtemp(tmpl);
    rootEnv.emplace("IVN_MAC_DATA_ROOT", root);
    staySignedIn = true;
    // The failure flag is process-wide and taking it resets it, so this drops whatever an earlier
    // test left behind.
    takeSignInFileFailure();
  }
  void TearDown() override {
    // The queue has to be empty before the root goes, or a late job would run against a folder and
    // an environment that are already taken away.
    drain();
    rootEnv.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Long enough for a keyring call that runs into its limit.
  static void drain() { ASSERT_TRUE(settings::processWriter().waitDrained(15s, [] { return false; })); }
  // With lstat a link counts as present even when its target is missing.
  static bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }
  std::string ivnDir() const { return root + "/config/ivn"; }
  std::string root;
  std::optional<OV::ScopedEnv> rootEnv;
  // Built together with the fixture, so the session bus is hidden before SetUp runs. The keyring
  // fixture resets it to bring in a bus of its own.
  std::optional<ivntest::ScopedNoSessionBus> noBus{std::in_place};
  ovtest::LogCapture capture;
};

TEST_F(StoredSignIn, PathsSitInTheOwnerOnlyFolder) {
  EXPECT_EQ(refreshTokenPath(), root + "/config/ivn/launcher_refresh");
  EXPECT_EQ(noRememberMarkerPath(), root + "/config/ivn/launcher_no_remember");
}

TEST_F(StoredSignIn, TokenIsWrittenOwnerOnlyAndWhole) {
  staySignedIn = true;
  postStoreRefreshToken("tok-123");
  drain();
  EXPECT_EQ(readFile(refreshTokenPath()), "tok-123");
  EXPECT_EQ(modeOf(refreshTokenPath()), 0600u);
  EXPECT_EQ(modeOf(ivnDir()), 0700u);
  EXPECT_EQ(modeOf(root + "/config"), 0700u);
  // A temporary file left behind would be a second copy of the token on disk.
  EXPECT_FALSE(exists(refreshTokenPath() + ".tmp"));

  postStoreRefreshToken("t2");  // shorter: the old bytes must not survive
  drain();
  EXPECT_EQ(readFile(refreshTokenPath()), "t2");
}

TEST_F(StoredSignIn, LooseTokenFolderIsNarrowedToTheOwner) {
  fs::create_directories(ivnDir());
  ::chmod(ivnDir().c_str(), 0777);
  // Called directly and not posted, so the write happens on this thread and there is nothing to
  // drain.
  ASSERT_TRUE(writeRefreshTokenFile("abc"));
  EXPECT_EQ(modeOf(ivnDir()), 0700u);
}

// The link has to be replaced, not written through: its target keeps "keep", and a regular file
// with the token stands where the link was.
TEST_F(StoredSignIn, TokenNeverFollowsALinkAtItsPlace) {
  fs::create_directories(ivnDir());
  const std::string elsewhere = root + "/elsewhere";
  { std::ofstream(elsewhere) << "keep"; }
  ASSERT_EQ(::symlink(elsewhere.c_str(), refreshTokenPath().c_str()), 0);
  ASSERT_TRUE(writeRefreshTokenFile("secret-token"));
  EXPECT_EQ(readFile(elsewhere), "keep");
  struct stat st {};
  ASSERT_EQ(::lstat(refreshTokenPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(readFile(refreshTokenPath()), "secret-token");
}

TEST_F(StoredSignIn, TokenFolderThatIsALinkIsRefusedAndTheTokenNotLogged) {
  fs::create_directories(root + "/config");
  fs::create_directories(root + "/other");
  ASSERT_EQ(::symlink((root + "/other").c_str(), ivnDir().c_str()), 0);
  EXPECT_FALSE(writeRefreshTokenFile("secret-token"));
  EXPECT_FALSE(exists(root + "/other/launcher_refresh"));
  // Some log text has to exist first, or the check that the token is absent would pass on an empty
  // log.
  ASSERT_FALSE(capture.text().empty());
  EXPECT_FALSE(capture.contains("secret-token")) << capture.text();
}

TEST_F(StoredSignIn, TokenArrivingWhileStaySignedInIsOffIsNotWritten) {
  staySignedIn = false;
  postStoreRefreshToken("late");
  drain();
  EXPECT_FALSE(exists(refreshTokenPath()));
}

// Each sequence of jobs, then where the sign-in ended up: storedToken gives
// the token as kept (by the file or the keyring), nullopt when none is.
void checkJobSequences(const std::string& root, const std::function<std::optional<std::string>()>& storedToken) {
  enum Step { StoreToken, MarkerOff, MarkerOn, Forget, Clear, SwitchOn };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool marker;
    const char* token;  // null: no token kept
  };
  // In "off then on", switching off removes the token and writes the marker; switching on removes
  // only the marker, so no token comes back. In "forget then new sign-in", SwitchOn sets just the
  // flag and posts nothing, so the marker stays while the new token is kept.
  const Case cases[] = {
      {"off then on", {StoreToken, MarkerOff, MarkerOn}, false, nullptr},
      {"on alone", {StoreToken, MarkerOn}, false, "T"},
      {"off", {StoreToken, MarkerOff}, true, nullptr},
      {"forget", {StoreToken, Forget}, true, nullptr},
      {"forget then new sign-in, switched on", {StoreToken, Forget, SwitchOn, StoreToken}, true, "T"},
      {"clear", {StoreToken, Clear}, false, nullptr},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove_all(root + "/config", ec);
    // Removing the config folder empties only the disk. This also clears the keyring entry that
    // the case before may have left.
    clearStoredRefreshToken();
    staySignedIn = true;
    // The steps follow each other without a drain. staySignedIn changes here at once while the
    // jobs run later, so the end state must be the same whether or not an earlier job has run by
    // then.
    for (Step s : c.steps) {
      switch (s) {
        case StoreToken: postStoreRefreshToken("T"); break;
        case MarkerOff: staySignedIn = false; postRememberMarker(false); break;
        case MarkerOn: staySignedIn = true; postRememberMarker(true); break;
        case Forget: staySignedIn = false; postForgetStoredSignIn(); break;
        case Clear: postClearStoredRefreshToken(); break;
        case SwitchOn: staySignedIn = true; break;
      }
    }
    // The callback returns false, so this waits for one slice of 15 s at most and then gives up.
    ASSERT_TRUE(settings::processWriter().waitDrained(15s, [] { return false; }));
    struct stat st {};
    EXPECT_EQ(::lstat(noRememberMarkerPath().c_str(), &st) == 0, c.marker) << c.name;
    if (c.marker) {
      EXPECT_EQ(readFile(noRememberMarkerPath()), "off\n") << c.name;
      EXPECT_EQ(modeOf(noRememberMarkerPath()), 0600u) << c.name;
    }
    EXPECT_EQ(storedToken(), c.token ? std::optional<std::string>(c.token) : std::nullopt) << c.name;
  }
  // None of the sequences may record a failure, including those that remove a file that is not
  // there.
  EXPECT_FALSE(takeSignInFileFailure());
}

TEST_F(StoredSignIn, JobSequencesLeaveTheLastActionOnDisk) {
  checkJobSequences(root, [&]() -> std::optional<std::string> {
    // Asked first because readFile gives an empty string for a missing file as well as for an
    // empty one.
    if (!exists(refreshTokenPath())) return std::nullopt;
    return readFile(refreshTokenPath());
  });
}

TEST_F(StoredSignIn, StartUpReadsTheFileWhenNoSecretServiceAnswers) {
  EXPECT_EQ(readStoredRefreshToken(), "");
  ASSERT_TRUE(writeRefreshTokenFile("file-token \r\n"));
  EXPECT_EQ(readStoredRefreshToken(), "file-token \r\n");  // start-up trims it
  drain();
  // With no keyring to move to, the read leaves the file as it was, trailing blanks included.
  EXPECT_EQ(readFile(refreshTokenPath()), "file-token \r\n");
}

TEST_F(StoredSignIn, FailedRemovalIsLoggedAndShown) {
  // A folder at the token's place cannot be unlinked.
  fs::create_directories(refreshTokenPath() + "/x");
  RecordingUi ui;
  setLauncherUi(&ui);
  postForgetStoredSignIn();
  drain();
  showSignInFileFailure();
  EXPECT_EQ(ui.status, "[launcher.error.forget_failed]");
  EXPECT_TRUE(ui.statusIsError);
  EXPECT_TRUE(capture.contains("could not remove the stored sign-in"));
  // Emptied by hand, so that a second report of the same failure would show up in the check below.
  ui.status.clear();
  showSignInFileFailure();  // reported once
  EXPECT_EQ(ui.status, "");
  setLauncherUi(nullptr);
}

// Removing a token or marker that does not exist succeeds and records no failure, so a first start
// shows no error.
TEST_F(StoredSignIn, MissingFilesAreNoError) {
  EXPECT_TRUE(clearStoredRefreshToken());
  EXPECT_TRUE(setStaySignedInMarker(true));
  EXPECT_FALSE(takeSignInFileFailure());
}

// --- With a Secret Service ---

// The same, with the process's keyring peer on the bus.
class StoredSignInKeyring : public StoredSignIn {
 protected:
  void SetUp() override {
    StoredSignIn::SetUp();
    std::string why;
    peer = ivntest::sharedSecretService(why);
    if (!peer) GTEST_SKIP() << "no Secret Service could be started: " << why;
    // The guard that hides the bus goes before the peer's address is set, so that only one of the
    // two is in force.
    noBus.reset();
    bus.emplace(peer->address());
  }
  void TearDown() override {
    // A skipped test has no peer. Otherwise the keyring is resumed first, since a test may have
    // ended with it paused and the clearing needs an answer. The entry is cleared before the base
    // TearDown because it is keyed by the data root, which is taken away there.
    if (peer) {
      // Leaves the shared keyring without this data root's entry.
      peer->resumeKeyring();
      drain();
      clearStoredRefreshToken();
    }
    StoredSignIn::TearDown();
    bus.reset();
  }
  // The keyring's entry for the current data root.
  static std::optional<std::string> keyringToken() {
    std::string out;
    // Asks the Secret Service directly instead of through the launcher's read, so a fallback to
    // the file cannot pass for a keyring entry. The three slot strings have to match those the
    // launcher stores under.
    const platform::SecretResult r =
        platform::SecretLookup({"ivn.launcher.refresh-token", "data-root", launcherDataRoot()}, out, 3s);
    // Missing is a normal answer. Any other status also gives nullopt below, so it must fail here,
    // or a silent keyring would look like one without a token.
    EXPECT_TRUE(r.status == platform::SecretStatus::Done || r.status == platform::SecretStatus::Missing)
        << platform::SecretResultText(r);
    if (r.status != platform::SecretStatus::Done) return std::nullopt;
    return out;
  }
  ivntest::SecretServicePeer* peer = nullptr;
  std::optional<ivntest::UseSessionBus> bus;
};

TEST_F(StoredSignInKeyring, TokenGoesToTheKeyringAndAnOldFileGoes) {
  // Plants the older file: a store that reaches the keyring must also remove it, or the outdated
  // token would stay on disk.
  ASSERT_TRUE(writeRefreshTokenFile("old-token"));
  postStoreRefreshToken("secret-new-token");
  drain();
  EXPECT_FALSE(exists(refreshTokenPath()));
  EXPECT_EQ(keyringToken(), "secret-new-token");
  EXPECT_EQ(readStoredRefreshToken(), "secret-new-token");
  EXPECT_FALSE(capture.contains("secret-new-token"));
}

TEST_F(StoredSignInKeyring, TokenArrivingWhileStaySignedInIsOffIsNotKept) {
  staySignedIn = false;
  postStoreRefreshToken("late");
  drain();
  EXPECT_EQ(keyringToken(), std::nullopt);
  EXPECT_FALSE(exists(refreshTokenPath()));
}

TEST_F(StoredSignInKeyring, DataRootsDoNotShareATokenEntry) {
  postStoreRefreshToken("token-of-root-a");
  drain();
  char tmpl[] = "/tmp/ivn-signin-other-XXXXXX";
  const std::string other = ::mkdtemp(tmpl);
  {
    // The keyring is the same and only the root differs, so an entry found here would mean that
    // the root is not part of the key.
    OV::ScopedEnv otherRoot("IVN_MAC_DATA_ROOT", other);
    EXPECT_EQ(readStoredRefreshToken(), "");
  }
  EXPECT_EQ(readStoredRefreshToken(), "token-of-root-a");
  std::error_code ec;
  fs::remove_all(other, ec);
}

TEST_F(StoredSignInKeyring, TokenFoundOnlyInTheFileIsMovedIntoTheKeyring) {
  ASSERT_TRUE(writeRefreshTokenFile("file-token\n"));
  // The read hands back the raw file text and queues the move. The keyring receives the trimmed
  // token, so the second read comes without the newline.
  EXPECT_EQ(readStoredRefreshToken(), "file-token\n");
  drain();
  EXPECT_FALSE(exists(refreshTokenPath()));
  EXPECT_EQ(keyringToken(), "file-token");
  EXPECT_EQ(readStoredRefreshToken(), "file-token");

  // A blank file is no token and is left where it is.
  clearStoredRefreshToken();
  ASSERT_TRUE(writeRefreshTokenFile(" \n"));
  EXPECT_EQ(readStoredRefreshToken(), " \n");
  drain();
  EXPECT_EQ(keyringToken(), std::nullopt);
  EXPECT_TRUE(exists(refreshTokenPath()));
}

// A forget queued behind the move still wins.
TEST_F(StoredSignInKeyring, ForgetPostedAfterTheMoveWins) {
  ASSERT_TRUE(writeRefreshTokenFile("file-token"));
  // Called for its side effect, which is to queue the move of the file's token into the keyring;
  // the returned token is not needed.
  readStoredRefreshToken();
  staySignedIn = false;
  postForgetStoredSignIn();
  drain();
  EXPECT_EQ(keyringToken(), std::nullopt);
  EXPECT_FALSE(exists(refreshTokenPath()));
  EXPECT_TRUE(exists(noRememberMarkerPath()));
}

TEST_F(StoredSignInKeyring, JobSequencesLeaveTheLastActionInTheKeyring) {
  checkJobSequences(root, [&]() -> std::optional<std::string> {
    EXPECT_FALSE(exists(refreshTokenPath())) << "a keyring that answers leaves no token file";
    return keyringToken();
  });
}

TEST_F(StoredSignInKeyring, ForgetWhileTheKeyringIsSilentIsLoggedAndShown) {
  postStoreRefreshToken("secret-kept");
  drain();
  ASSERT_EQ(keyringToken(), "secret-kept");
  ASSERT_TRUE(writeRefreshTokenFile("secret-kept"));  // a copy on disk goes either way
  RecordingUi ui;
  setLauncherUi(&ui);
  // Paused only now, with the entry in the keyring, so that the forget job has something to remove
  // and gets no answer.
  peer->pauseKeyring();
  staySignedIn = false;
  postForgetStoredSignIn();
  drain();
  showSignInFileFailure();
  EXPECT_EQ(ui.status, "[launcher.error.forget_failed]");
  EXPECT_TRUE(ui.statusIsError);
  EXPECT_TRUE(capture.contains("could not remove the stored sign-in from the Secret Service"));
  EXPECT_FALSE(capture.contains("secret-kept"));
  // The disk steps do not depend on the keyring: the copy is deleted and the marker written
  // although the entry could not be removed.
  EXPECT_FALSE(exists(refreshTokenPath()));
  EXPECT_TRUE(exists(noRememberMarkerPath()));
  setLauncherUi(nullptr);
}

TEST_F(StoredSignInKeyring, StartUpFallsBackToTheFileWhenTheKeyringIsSilent) {
  ASSERT_TRUE(writeRefreshTokenFile("file-token"));
  peer->pauseKeyring();
  EXPECT_EQ(readStoredRefreshToken(), "file-token");
  // Resumed before the drain, so that a move queued by mistake would go through and be caught by
  // the check on the file.
  peer->resumeKeyring();
  drain();
  EXPECT_TRUE(exists(refreshTokenPath()));  // nothing is moved on a keyring that did not answer
}

TEST_F(StoredSignInKeyring, StoreWhileTheKeyringIsSilentKeepsTheFile) {
  peer->pauseKeyring();
  postStoreRefreshToken("fresh-token");
  drain();
  // A keyring that does not answer must not cost the user the new token, so the store falls back
  // to the file. TearDown resumes the keyring.
  EXPECT_EQ(readFile(refreshTokenPath()), "fresh-token");
  EXPECT_FALSE(capture.contains("fresh-token"));
}

}  // namespace
}  // namespace ivn
