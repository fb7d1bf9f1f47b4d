/*
 * Checks a layer of overrides kept apart from the process environment. ScopedEnv and EnvSet change
 * what EnvGet, EnvEntries and EnvOverrides report, while ovtest::ProcessEnv goes on showing the
 * real values. Two tests expect EnvOverrides to be empty at some point, so an override that
 * outlived its scope in one test could fail another in the same process.
 */
#include "engine/base/env.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/process_env.h"

using namespace OV;

namespace {

// Maps null to a marker, because a std::string can't be built from null and an unset variable must
// compare differently from an empty one.
std::string Value(const char* name) {
  const char* v = EnvGet(name);
  return v ? v : "<unset>";
}

}  // namespace

TEST(Env, OverridesNestAndRestoreWithoutTouchingTheEnvironment) {
  // Set before any thread exists; the environment itself is never written again.
  ovtest::SetProcessEnv("OV_ENV_TEST_REAL", "real");
  EXPECT_EQ(Value("OV_ENV_TEST_REAL"), "real");
  EXPECT_EQ(Value("OV_ENV_TEST_NONE"), "<unset>");
  {
    ScopedEnv set("OV_ENV_TEST_NONE", "1"), hide("OV_ENV_TEST_REAL", nullptr);
    EXPECT_EQ(Value("OV_ENV_TEST_NONE"), "1");
    EXPECT_EQ(Value("OV_ENV_TEST_REAL"), "<unset>");
    EXPECT_EQ(ovtest::ProcessEnv("OV_ENV_TEST_NONE"), std::nullopt);
    EXPECT_EQ(ovtest::ProcessEnv("OV_ENV_TEST_REAL"), "real");
    {
      ScopedEnv empty("OV_ENV_TEST_NONE", "");
      EXPECT_EQ(Value("OV_ENV_TEST_NONE"), "");  // set, even to nothing
    }
    // The end of the inner scope brings back the enclosing override "1", not the unset state.
    EXPECT_EQ(Value("OV_ENV_TEST_NONE"), "1");
  }
  EXPECT_EQ(Value("OV_ENV_TEST_NONE"), "<unset>");
  EXPECT_EQ(Value("OV_ENV_TEST_REAL"), "real");
}

TEST(Env, ReadersOnOtherThreadsSeeWholeValues) {
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const char* v = EnvGet("OV_ENV_TEST_RACE");
      // Null is accepted, since the reader may run before the first override or between two
      // rounds. Both values have eight characters, so a mixture of them would match neither. The
      // text is read after EnvGet has returned, so it must stay intact while the main thread
      // replaces the override.
      if (v && std::string(v) != "abcdefgh" && std::string(v) != "12345678") torn++;
    }
  });
  for (int i = 0; i < 2000; i++) {
    ScopedEnv a("OV_ENV_TEST_RACE", "abcdefgh");
    ScopedEnv b("OV_ENV_TEST_RACE", "12345678");
  }
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

// What a child is handed: the environment with the overrides in force.
TEST(Env, OverridesListedForAChild) {
  ovtest::SetProcessEnv("OV_ENV_CHILD_A", "real");
  ovtest::SetProcessEnv("OV_ENV_CHILD_C", "kept");
  EXPECT_TRUE(EnvOverrides().empty());
  auto entries = [](const char* prefix) {
    std::vector<std::string> out;
    for (const std::string& e : EnvEntries())
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  };
  using Entries = std::vector<std::string>;
  EXPECT_EQ(entries("OV_ENV_CHILD_"), (Entries{"OV_ENV_CHILD_A=real", "OV_ENV_CHILD_C=kept"}));
  ScopedEnv b("OV_ENV_CHILD_B", "2"), a("OV_ENV_CHILD_A", nullptr);
  using List = std::vector<std::pair<std::string, std::optional<std::string>>>;
  // B was overridden before A, yet A is listed first: the list goes by name, and nullopt marks a
  // hidden variable.
  EXPECT_EQ(EnvOverrides(), (List{{"OV_ENV_CHILD_A", std::nullopt}, {"OV_ENV_CHILD_B", "2"}}));
  {
    ScopedEnv again("OV_ENV_CHILD_B", "3"), c("OV_ENV_CHILD_C", "other");
    EXPECT_EQ(EnvOverrides(),
              (List{{"OV_ENV_CHILD_A", std::nullopt}, {"OV_ENV_CHILD_B", "3"}, {"OV_ENV_CHILD_C", "other"}}));
    EXPECT_EQ(entries("OV_ENV_CHILD_"), (Entries{"OV_ENV_CHILD_B=3", "OV_ENV_CHILD_C=other"}));
  }
  EXPECT_EQ(EnvOverrides(), (List{{"OV_ENV_CHILD_A", std::nullopt}, {"OV_ENV_CHILD_B", "2"}}));
  // With C's override gone its real value "kept" returns, and it precedes B, which exists only as
  // an override.
  EXPECT_EQ(entries("OV_ENV_CHILD_"), (Entries{"OV_ENV_CHILD_C=kept", "OV_ENV_CHILD_B=2"}));
}

// A value a program resolved reaches EnvGet and its children, never the real
// environment; a ScopedEnv around it still brings its state back.
TEST(Env, ASetValueIsSeenLikeAnOverride) {
  {
    // EnvSet has no scope of its own; this object's end drops both values set below.
    ScopedEnv scope("OV_ENV_SET", nullptr);
    EnvSet("OV_ENV_SET", "resolved");
    EXPECT_STREQ(EnvGet("OV_ENV_SET"), "resolved");
    EXPECT_EQ(ovtest::ProcessEnv("OV_ENV_SET"), std::nullopt);
    const std::vector<std::string> entries = EnvEntries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "OV_ENV_SET=resolved"), entries.end());
    EnvSet("OV_ENV_SET", "again");
    EXPECT_STREQ(EnvGet("OV_ENV_SET"), "again");
  }
  EXPECT_EQ(EnvGet("OV_ENV_SET"), nullptr);
  EXPECT_TRUE(EnvOverrides().empty());
}

// The real environment is written only while no other thread runs.
TEST(ProcessEnvDeathTest, WriteBesideARunningThreadAborts) {
  // The statement runs in a child process. The second thread spins until stop is set, so it is
  // still alive when SetProcessEnv counts two.
  EXPECT_DEATH(
      {
        std::atomic<bool> stop{false};
        std::thread other([&] {
          while (!stop.load()) std::this_thread::yield();
        });
        ovtest::SetProcessEnv("OV_ENV_TEST_RACE", "x");
        stop = true;
        other.join();
      },
      "SetProcessEnv\\(OV_ENV_TEST_RACE\\) with 2 threads running");
}
