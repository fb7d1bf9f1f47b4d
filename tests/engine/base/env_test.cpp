#include "engine/base/env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

using namespace OV;

namespace {

std::string Value(const char* name) {
  const char* v = EnvGet(name);
  return v ? v : "<unset>";
}

}  // namespace

TEST(Env, OverridesNestAndRestoreWithoutTouchingTheEnvironment) {
  // Set before any thread exists; the environment itself is never written again.
  setenv("OV_ENV_TEST_REAL", "real", 1);
  EXPECT_EQ(Value("OV_ENV_TEST_REAL"), "real");
  EXPECT_EQ(Value("OV_ENV_TEST_NONE"), "<unset>");
  {
    ScopedEnv set("OV_ENV_TEST_NONE", "1"), hide("OV_ENV_TEST_REAL", nullptr);
    EXPECT_EQ(Value("OV_ENV_TEST_NONE"), "1");
    EXPECT_EQ(Value("OV_ENV_TEST_REAL"), "<unset>");
    EXPECT_EQ(std::getenv("OV_ENV_TEST_NONE"), nullptr);
    EXPECT_STREQ(std::getenv("OV_ENV_TEST_REAL"), "real");
    {
      ScopedEnv empty("OV_ENV_TEST_NONE", "");
      EXPECT_EQ(Value("OV_ENV_TEST_NONE"), "");  // set, even to nothing
    }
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
