// The fatal exit and the error box: what reaches the exit callback and standard
// error, the status, the localised title, and whether a real alert is shown (against
// an Xvfb server started by the test).
#include "engine/base/exit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "engine/base/env.h"
#include "engine/base/str.h"
#include "platform/message_box.h"
#include "tests/support/process_env.h"

namespace OV {
namespace {

using ::testing::Eq;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::KilledBySignal;
using ::testing::MatchesRegex;

// Restores the exit settings each test changes.
class ExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ExitConfig;
    // No alert unless a test asks for one: a run with a display must not block.
    no_box_.emplace("OV_NO_MSG_BOX", "1");
  }
  void TearDown() override {
    ExitConfig = saved_;
    no_box_.reset();
  }

 private:
  ExitSettings saved_;
  std::optional<ScopedEnv> no_box_;
};

// The exit callback of these tests: writes "[cb:<text>]" (ASCII units) to stderr.
void MarkingCallback(const char16_t* text) {
  std::string line = "[cb:";
  for (; *text; ++text) line += char(*text);
  line += "]";
  (void)!write(STDERR_FILENO, line.data(), line.size());
}

// --- Error title ---

using ErrorTitleTest = ExitTest;

TEST_F(ErrorTitleTest, LanguageCodes) {
  struct Case {
    uint8_t language;
    const char16_t* title;
  } cases[] = {
      {9, u"Error"},  {10, u"Error"},   {33, u"Error"},    {7, u"Fehler"},   {4, u"错误"},
      {5, u"Chyba"},  {21, u"Błąd"},    {30, u"ข้อผิดพลาด"}, {42, u"Lỗi"},     {127, u"錯誤"},
      {0, u"Error"},  {6, u"Error"},    {43, u"Error"},    {126, u"Error"},  {255, u"Error"},
  };
  for (const Case& c : cases) {
    ExitConfig.language = c.language;
    EXPECT_EQ(std::u16string(ErrorTitle()), std::u16string(c.title)) << int(c.language);
  }
}

// --- Error box on standard error ---

using ErrorBoxTest = ExitTest;

std::string ErrorBoxOutput(const char16_t* text) {
  ::testing::internal::CaptureStderr();
  ErrorBox(text);
  return ::testing::internal::GetCapturedStderr();
}

TEST_F(ErrorBoxTest, WritesUTF8AndALineFeed) {
  struct Case {
    const char16_t* text;
    std::string bytes;
  } cases[] = {
      {u"plain", "plain\n"},
      {u"\u00E4\u20AC", "\xC3\xA4\xE2\x82\xAC\n"},
      {u"\U0001F600", "\xF0\x9F\x98\x80\n"},
      {u"\xDC00", "\xED\xB0\x80\n"},  // a lone low surrogate
      {u"a\xD800", "a\xED\xA0\x80\n"},  // a high surrogate at the end: the terminator is not consumed
      {u"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorBoxOutput(c.text), c.bytes);
}

TEST_F(ErrorBoxTest, LongTextsKeepPairsAcrossChunks) {
  // Prefixes of 0..3 ASCII units move the pairs across every position of the
  // encoder's chunk boundary.
  for (int prefix = 0; prefix < 4; ++prefix) {
    std::u16string text(size_t(prefix), u'x');
    std::string expect(size_t(prefix), 'x');
    for (int i = 0; i < 3000; ++i) {
      text += u"\U0001F600";
      expect += "\xF0\x9F\x98\x80";
    }
    EXPECT_EQ(ErrorBoxOutput(text.c_str()), expect + "\n") << prefix;
  }
}

TEST_F(ErrorBoxTest, HidesFullScreenApplicationFirst) {
  ScopedEnv empty("OV_NO_MSG_BOX", "");
  static int hidden;
  static bool full_screen;
  hidden = 0;
  ExitConfig.full_screen_window = [] { return full_screen; };
  ExitConfig.hide_application = [] { ++hidden; };
  full_screen = false;
  ErrorBoxOutput(u"windowed");
  EXPECT_EQ(hidden, 0);
  full_screen = true;
  ErrorBoxOutput(u"full screen");
  EXPECT_EQ(hidden, 1);
  ErrorBoxOutput(u"");
  EXPECT_EQ(hidden, 1) << "an empty text shows nothing, so nothing is hidden";
}

// --- Exit ---

using ExitDeathTest = ExitTest;

TEST_F(ExitDeathTest, ReportsToCallbackThenStderrWithStatus255) {
  EXPECT_EXIT(
      {
        ExitConfig.callback = MarkingCallback;
        Exit(u"boom");
      },
      ExitedWithCode(255), Eq("[cb:boom]boom\n"));
  EXPECT_EXIT(Exit(Str("from Str")), ExitedWithCode(255), Eq("from Str\n"));
}

// Settings the application changes after its last copy still count.
TEST_F(ExitDeathTest, ReadsTheSettingsAsTheyAreAtTheExit) {
  ExitConfig.refresh = [] { ExitConfig.callback = MarkingCallback; };
  EXPECT_EXIT(Exit(u"late"), ExitedWithCode(255), Eq("[cb:late]late\n"));
  EXPECT_EXIT(Exit(Str("late")), ExitedWithCode(255), Eq("[cb:late]late\n"));
}

TEST_F(ExitDeathTest, EmptyMessageRunsCallbackAndWritesNothing) {
  EXPECT_EXIT(
      {
        ExitConfig.callback = MarkingCallback;
        Exit(u"");
      },
      ExitedWithCode(255), Eq("[cb:]"));
  EXPECT_EXIT(
      {
        ExitConfig.callback = MarkingCallback;
        Exit(static_cast<const char16_t*>(nullptr));
      },
      ExitedWithCode(255), Eq("[cb:]"));
  EXPECT_EXIT(Exit(Str()), ExitedWithCode(255), Eq(""));
}

TEST_F(ExitDeathTest, ExitInsideTheCallbackStillEnds) {
  EXPECT_EXIT(
      {
        ExitConfig.callback = [](const char16_t*) { Exit(u"inner"); };
        Exit(u"outer");
      },
      ExitedWithCode(255), Eq("outer\ninner\n"));
}

TEST_F(ExitDeathTest, TrapOnExitRaisesTheDebuggerTrap) {
  EXPECT_EXIT(
      {
        ExitConfig.trap_on_exit = true;
        Exit(u"trap");
      },
      KilledBySignal(SIGTRAP), Eq("trap\n"));
}

TEST_F(ExitDeathTest, CallStackFollowsTheMessageOnItsOwnLine) {
  for (const char* message : {"boom", "boom\n"}) {
    SCOPED_TRACE(message);
    EXPECT_EXIT(
        {
          ExitConfig.call_stack_on_exit = true;
          ExitConfig.callback = MarkingCallback;
          Exit(Str(message));
        },
        ExitedWithCode(255), MatchesRegex("\\[cb:boom\nCurrent Call Stack:\n.+\\]boom\nCurrent Call Stack:\n.+"));
  }
  // The UTF-16 form adds no call stack.
  EXPECT_EXIT(
      {
        ExitConfig.call_stack_on_exit = true;
        Exit(u"plain");
      },
      ExitedWithCode(255), Eq("plain\n"));
}

TEST_F(ExitDeathTest, CheckReportsSourceLocation) {
  int line = __LINE__ + 1;
  auto fail = [] { OV_CHECK(sizeof(int) == 1, "Unexpected size of 'ViewMatrix'"); };
  std::string expect =
      std::string("Unexpected size of 'ViewMatrix'\nFile: \"") + __FILE__ + "\"\nLine: " + std::to_string(line) + "\n";
  EXPECT_EXIT(fail(), ExitedWithCode(255), Eq(expect));
}

TEST_F(ExitTest, PassingCheckEvaluatesOnceAndGoesOn) {
  int evaluated = 0;
  OV_CHECK(++evaluated == 1, "never reported");
  EXPECT_EQ(evaluated, 1);
}

TEST_F(ExitTest, CallStackNamesThisFunction) {
  Str stack;
  ASSERT_TRUE(CallStack(stack));
  std::string text;
  for (int i = 0; i < stack.length(); ++i) text += char(stack[i]);
  EXPECT_THAT(text, HasSubstr("\n"));
  EXPECT_EQ(text.back(), '\n');
  // Only exported symbols have names in glibc's backtrace text; main is one.
  EXPECT_THAT(text, HasSubstr("(main+"));
}

// --- Alerts on a real display ---

// An Xvfb server on a display number it picks itself; skipped when Xvfb is absent.
class XvfbDisplay {
 public:
  XvfbDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDERR_FILENO);  // it reports every display number it tries
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    // The number and a newline, once it accepts clients. They may come in two
    // writes: closing the pipe before the newline would end the server by SIGPIPE.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty() && number[0] >= '0' && number[0] <= '9') name_ = ":" + std::to_string(std::atoi(number.c_str()));
  }
  ~XvfbDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

class AlertDeathTest : public ExitTest {
 protected:
  static void SetUpTestSuite() { display_ = new XvfbDisplay; }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override {
    ExitTest::SetUp();
    if (display_->name().empty()) GTEST_SKIP() << "no Xvfb";
    // The message box's libraries read the display themselves.
    x_.emplace("DISPLAY", display_->name().c_str());
    wayland_.emplace("WAYLAND_DISPLAY", nullptr);
    shown_.emplace("OV_NO_MSG_BOX", nullptr);
  }
  void TearDown() override {
    shown_.reset();
    wayland_.reset();
    x_.reset();
    ExitTest::TearDown();
  }
  static XvfbDisplay* display_;
  std::optional<ovtest::ScopedProcessEnv> x_, wayland_;
  std::optional<ScopedEnv> shown_;
};
XvfbDisplay* AlertDeathTest::display_ = nullptr;

// A shown alert blocks until dismissed; nobody dismisses it here, so the child is
// ended by its alarm. A child that returns or exits showed no alert. The alert may
// run in a process of its own forked from the child, so the alarm ends the child's
// whole process group; a leftover would hold the death test's pipe open.
constexpr unsigned AlertSeconds = 2;

void KillGroup(int) { kill(0, SIGKILL); }

void ArmAlertAlarm() {
  setpgid(0, 0);
  signal(SIGALRM, KillGroup);
  alarm(AlertSeconds);
}

TEST_F(AlertDeathTest, ErrorMessageBoxBlocksOnARealDisplay) {
  EXPECT_EXIT(
      {
        ArmAlertAlarm();
        platform::ShowErrorMessageBox("Fehler", "Ein Fehler \xC3\xA4");
        _exit(0);
      },
      KilledBySignal(SIGKILL), "");
}

TEST_F(AlertDeathTest, ShownAlertLeavesTheProcessKillable) {
  EXPECT_EXIT(
      {
        ArmAlertAlarm();
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          kill(0, SIGTERM);
        }).detach();
        platform::ShowErrorMessageBox("Error", "terminate me");
        _exit(0);
      },
      KilledBySignal(SIGTERM), "");
}

TEST_F(AlertDeathTest, ExitShowsTheAlertAfterWritingStderr) {
  EXPECT_EXIT(
      {
        ArmAlertAlarm();
        Exit(u"shown");
      },
      KilledBySignal(SIGKILL), Eq("shown\n"));
}

TEST_F(AlertDeathTest, SwitchesSuppressTheAlert) {
  EXPECT_EXIT(
      {
        ScopedEnv suppress("OV_NO_MSG_BOX", "");  // set, even empty, suppresses it
        ArmAlertAlarm();
        Exit(u"env");
      },
      ExitedWithCode(255), Eq("env\n"));
  EXPECT_EXIT(
      {
        ExitConfig.no_message_box = true;
        ArmAlertAlarm();
        Exit(u"flag");
      },
      ExitedWithCode(255), Eq("flag\n"));
}

TEST_F(ExitTest, MessageBoxWithoutDisplayReturnsAtOnce) {
  ovtest::ScopedProcessEnv noX("DISPLAY", nullptr), noWayland("WAYLAND_DISPLAY", nullptr);
  const char* const buttons[] = {"Yes", "No"};
  EXPECT_EQ(platform::ShowMessageBox("t", "x", platform::MESSAGE_BOX_WARNING, buttons, 2), -1);
  EXPECT_FALSE(platform::ShowErrorMessageBox("t", "x"));
  ovtest::ScopedProcessEnv emptyX("DISPLAY", "");  // named but empty is no display either
  EXPECT_EQ(platform::ShowMessageBox("t", "x", platform::MESSAGE_BOX_INFO, nullptr, 0), -1);
}

}  // namespace
}  // namespace OV
