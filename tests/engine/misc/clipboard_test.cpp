#include "engine/base/env.h"
#include "engine/misc/clipboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/engine/misc/str_text.h"

using namespace OV;

namespace {
using ov_test::U;

class ClipboardOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OV::EnvGet("DISPLAY") && !OV::EnvGet("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display";
    ASSERT_TRUE(ClipboardCreate());
  }
  // Runs after a skipped SetUp as well, so deletion has to cope with a clipboard that was never
  // created.
  void TearDown() override { ClipboardDelete(); }
};
}  // namespace

TEST_F(ClipboardOnDisplay, TextRoundTripsWithoutCarriageReturns) {
  struct Case {
    const char16_t *copied, *pasted;
  };
  const Case cases[] = {
      {u"line one\r\nline two", u"line one\nline two"},
      {u"tab\there", u"tab\there"},
      {u"caf\u00e9 \u4e2d\u6587", u"caf\u00e9 \u4e2d\u6587"},
      {u"a\u0007b\ufe0fc", u"abc"},  // bell and a variation selector are not text
  };
  for (const Case& k : cases) {
    EXPECT_TRUE(SetClipboardText(Str(k.copied)));
    EXPECT_EQ(U(GetClipboardText()), std::u16string(k.pasted));
  }
}

TEST_F(ClipboardOnDisplay, EmptyTextEmptiesTheClipboard) {
  ASSERT_TRUE(SetClipboardText(Str(u"something")));
  EXPECT_TRUE(SetClipboardText(Str()));
  // Empty text is a successful write that replaces the old content.
  EXPECT_EQ(GetClipboardText().length(), 0);
}

TEST(ClipboardWithoutDisplay, FailsCleanly) {
  // Not created: nothing is placed and nothing is read.
  ClipboardDelete();
  EXPECT_FALSE(SetClipboardText(Str(u"x")));
  EXPECT_EQ(GetClipboardText().length(), 0);
}
