// The consent file's parse table and the bounded small-file read.
#include "launcher/diagnostics/crash_consent.h"

#include <gtest/gtest.h>

#include "tests/launcher/web/web_test_peers.h"

namespace ivn {
namespace {

TEST(CrashConsent, TheFirstKeyLineDecides) {
  struct Case {
    const char* text;
    int consent;
  } cases[] = {
      {"crash_reports=send", ConsentSend},
      {"crash_reports=off\n", ConsentOff},
      {"  \tcrash_reports=send \t\r\n", ConsentSend},        // blanks trimmed around the line
      {"# a comment\nother=1\ncrash_reports=off", ConsentOff},  // other lines skipped
      {"#crash_reports=send\ncrash_reports=off", ConsentOff},  // a commented key is another line
      {"crash_reports=off\ncrash_reports=send", ConsentOff},   // only the first key line counts
      {"crash_reports=maybe\ncrash_reports=send", ConsentNotAsked},
      {"crash_reports = send", ConsentNotAsked},  // no blanks around "="
      {"crash_reports= send", ConsentNotAsked},
      {"CRASH_REPORTS=send", ConsentNotAsked},    // case-sensitive key
      {"crash_reports=Send", ConsentNotAsked},    // and value
      {"crash_reports=", ConsentNotAsked},
      {"", ConsentNotAsked},
      {"\n\n\n", ConsentNotAsked},
  };
  for (const Case& c : cases) EXPECT_EQ(parseCrashConsent(c.text), c.consent) << '"' << c.text << '"';
  EXPECT_STREQ(crashConsentName(ConsentNotAsked), "not asked yet");
  EXPECT_STREQ(crashConsentName(ConsentSend), "send");
  EXPECT_STREQ(crashConsentName(ConsentOff), "off");
}

TEST(CrashConsent, OnlyTheFirst64KiBAreRead) {
  ivntest::ScratchDir dir;
  std::string path = dir / "crash-reports.txt";
  std::string padding(65536, '#');
  std::ofstream(path, std::ios::binary) << padding << "\ncrash_reports=send\n";
  std::string text = readSmallFile(path);
  EXPECT_EQ(text.size(), 65536u);
  EXPECT_EQ(parseCrashConsent(text), ConsentNotAsked);
  EXPECT_EQ(readSmallFile(dir / "missing"), "");
}

}  // namespace
}  // namespace ivn
