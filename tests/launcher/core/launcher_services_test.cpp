// With nothing bound, every seam refuses: guards do not pass, stops do not
// report done, and the missing binding is logged once.
#include "launcher/core/launcher_services.h"

#include <gtest/gtest.h>

#include "launcher/core/flow_seams.h"
#include "tests/support/log_capture.h"

namespace ivn {
namespace {

// Calls the service accessors with an empty Services and checks the answer each gives and the
// error it logs. The bound services and the memory of refusals already logged outlive a test, so
// SetUp() clears both; otherwise a refusal logged earlier in the process would not be logged again
// and the log checks would fail.
class UnboundServices : public ::testing::Test {
 protected:
  void SetUp() override {
    setServices(Services());
    forgetUnboundRefusals();
  }
  void TearDown() override { forgetUnboundRefusals(); }
  ovtest::LogCapture log;
};

TEST_F(UnboundServices, GuardsAndStopsRefuse) {
  EXPECT_FALSE(playActions().ensureInstallComplete());
  EXPECT_FALSE(patchWorkers().preCheckIdle());
  EXPECT_FALSE(patchWorkers().finishedOnce());
  EXPECT_FALSE(settingsWriter().stop(SteadyTime()));
  EXPECT_FALSE(logWriter().flush(0));
  EXPECT_EQ(patchWorkers().patchWorker().thread, nullptr);
  EXPECT_TRUE(playActions().findClientExecutable().empty());
  EXPECT_EQ(webServices().runSignIn(SignInRequest(), std::atomic<bool>(false)).status, SignInFailed);
  // -1 is neither 0 nor 1, so an unbound pre-flight cannot be read as an answer.
  EXPECT_EQ(webServices().runPreflight(std::atomic<bool>(false)).playable, -1);
}

TEST_F(UnboundServices, EachMissingBindingIsLoggedOnce) {
  playActions().ensureInstallComplete();
  playActions().ensureInstallComplete();
  crashReporting().frameTick();
  // Two calls give one line, and the count is kept per member, so the other service still logs its
  // own.
  EXPECT_EQ(log.count("[launcher] ERROR: PlayActions::ensureInstallComplete is not bound - refused"), 1u);
  EXPECT_EQ(log.count("[launcher] ERROR: CrashReporting::frameTick is not bound - refused"), 1u);
}

TEST_F(UnboundServices, FlowSeamsWithoutAnOwnerRefuseLoudly) {
  // The flow seams are kept apart from Services, so SetUp() does not unbind them.
  resetFlowSeams();
  flowSeams().minimizeWindow();
  EXPECT_FALSE(flowSeams().isAllowedLinkUrl("https://www.example/"));
  EXPECT_TRUE(log.contains("[launcher] ERROR: FlowSeams::minimizeWindow is not bound - refused"));
  EXPECT_TRUE(log.contains("[launcher] ERROR: FlowSeams::isAllowedLinkUrl is not bound - refused"));
}

TEST_F(UnboundServices, ABoundMemberAnswersAndTheRestStillRefuse) {
  struct Actions : PlayActions {
    bool ensureInstallComplete() override { return true; }
  } actions;
  Services s;
  s.actions = &actions;
  setServices(s);
  EXPECT_TRUE(playActions().ensureInstallComplete());
  playActions().startLaunchClient();
  EXPECT_FALSE(log.contains("ensureInstallComplete is not bound"));
  EXPECT_TRUE(log.contains("[launcher] ERROR: PlayActions::startLaunchClient is not bound - refused"));
  // actions is a local object, so it is unbound before it goes out of scope.
  setServices(Services());
}

}  // namespace
}  // namespace ivn
