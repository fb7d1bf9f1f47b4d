#include "launcher/core/stored_sign_in.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/file/log.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/recording_ui.h"
#include "launcher/core/settings_writer.h"

namespace ivn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::mutex logLock;
std::vector<std::string> logLines;
void keepLine(const OV::Str& line) {
  std::lock_guard<std::mutex> hold(logLock);
  logLines.push_back(OV::EncodeUTF8(line).text());
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// A data root of its own per test; the process's writer runs the jobs.
class StoredSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ivn-signin-XXXXXX";
    root = mkdtemp(tmpl);
    setenv("IVN_MAC_DATA_ROOT", root.c_str(), 1);
    staySignedIn = true;
    takeSignInFileFailure();
    OV::LogCallback = keepLine;
    std::lock_guard<std::mutex> hold(logLock);
    logLines.clear();
  }
  void TearDown() override {
    drain();
    OV::LogCallback = nullptr;
    unsetenv("IVN_MAC_DATA_ROOT");
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static void drain() { ASSERT_TRUE(settings::processWriter().waitDrained(5s, [] { return false; })); }
  static bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }
  std::string ivnDir() const { return root + "/config/ivn"; }
  std::string root;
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
  EXPECT_FALSE(exists(refreshTokenPath() + ".tmp"));

  postStoreRefreshToken("t2");  // shorter: the old bytes must not survive
  drain();
  EXPECT_EQ(readFile(refreshTokenPath()), "t2");
}

TEST_F(StoredSignIn, LooseTokenFolderIsNarrowedToTheOwner) {
  fs::create_directories(ivnDir());
  ::chmod(ivnDir().c_str(), 0777);
  ASSERT_TRUE(writeRefreshTokenFile("abc"));
  EXPECT_EQ(modeOf(ivnDir()), 0700u);
}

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
  std::lock_guard<std::mutex> hold(logLock);
  ASSERT_FALSE(logLines.empty());
  for (const std::string& line : logLines) EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
}

TEST_F(StoredSignIn, TokenArrivingWhileStaySignedInIsOffIsNotWritten) {
  staySignedIn = false;
  postStoreRefreshToken("late");
  drain();
  EXPECT_FALSE(exists(refreshTokenPath()));
}

// Each sequence of jobs, then what is on disk.
TEST_F(StoredSignIn, JobSequencesLeaveTheLastActionOnDisk) {
  enum Step { StoreToken, MarkerOff, MarkerOn, Forget, Clear, SwitchOn };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool marker;
    const char* token;  // null: no token file
  };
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
    staySignedIn = true;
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
    drain();
    EXPECT_EQ(exists(noRememberMarkerPath()), c.marker) << c.name;
    if (c.marker) {
      EXPECT_EQ(readFile(noRememberMarkerPath()), "off\n") << c.name;
      EXPECT_EQ(modeOf(noRememberMarkerPath()), 0600u) << c.name;
    }
    if (c.token) {
      EXPECT_EQ(readFile(refreshTokenPath()), c.token) << c.name;
    } else {
      EXPECT_FALSE(exists(refreshTokenPath())) << c.name;
    }
  }
  EXPECT_FALSE(takeSignInFileFailure());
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
  {
    std::lock_guard<std::mutex> hold(logLock);
    bool logged = false;
    for (const std::string& line : logLines) logged |= line.find("could not remove the stored sign-in") != std::string::npos;
    EXPECT_TRUE(logged);
  }
  ui.status.clear();
  showSignInFileFailure();  // reported once
  EXPECT_EQ(ui.status, "");
  setLauncherUi(nullptr);
}

TEST_F(StoredSignIn, MissingFilesAreNoError) {
  EXPECT_TRUE(clearStoredRefreshToken());
  EXPECT_TRUE(setStaySignedInMarker(true));
  EXPECT_FALSE(takeSignInFileFailure());
}

}  // namespace
}  // namespace ivn
