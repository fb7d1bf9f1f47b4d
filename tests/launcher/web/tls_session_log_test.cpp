// The TLS session log and the string conversion, against real TLS sessions
// with the login-service peer.
#include "launcher/web/tls_session_log.h"

#include <gtest/gtest.h>

#include "engine/net/download.h"
#include "launcher/web/https_request.h"
#include "launcher/web/str_conv.h"
#include "tests/launcher/web/web_test_peers.h"

namespace ivn {
namespace {

TEST(TlsSessionLog, HttpsHostTable) {
  struct Case {
    const char* url;
    const char* host;
  };
  const Case cases[] = {
      {"https://login.example/status", "login.example"},
      {"https://login.example:8443/status", "login.example:8443"},
      {"https://Login.Example?x=1", "Login.Example"},
      {"https://user@host#frag", "user@host"},
      {"https://host", "host"},
      {"https://", ""},
      {"HTTPS://host/status", ""},
      {"http://host/status", ""},
      {"ftp://host", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ivn_tls::HttpsHost(c.url), c.host) << c.url;
}

// One finished GET of origin + "/status".
void fetch(const std::string& url) {
  const OV::Str u = OV::DecodeUTF8(url.c_str());
  OV::Download d;
  d.create(u);
  std::atomic<bool> cancel{false};
  // Blocks until the transfer ends or the time limit passes, so the state read next is the final
  // one.
  awaitTransfer(d, u, cancel, kPostFormLimit);
  EXPECT_EQ(d.state.load(), OV::Download::DONE) << url;
}

TEST(TlsSessionLog, OneLinePerHostForTheProcess) {
  // Passing true makes the peer serve TLS.
  ivntest::LoginPeer peer(true);
  ivntest::LogCapture log;
  const std::string byAddress = "https://127.0.0.1:" + std::to_string(peer.port());
  const std::string byName = "https://localhost:" + std::to_string(peer.port());
  fetch(byAddress + "/status");
  fetch(byAddress + "/status?again");
  // Two transfers to the same host and port leave one line. The text stops after "TLSv1." so that
  // either minor version may be negotiated.
  EXPECT_EQ(log.count("[tls] 127.0.0.1:" + std::to_string(peer.port()) + " TLSv1."), 1u) << log.text();
  fetch(byName + "/status");
  // The same server under another name gets a line of its own, because lines are counted by the
  // host in the URL and not by the machine behind it.
  EXPECT_EQ(log.count("[tls] "), 2u) << log.text();
  EXPECT_EQ(log.count("[tls] localhost:"), 1u);
  EXPECT_FALSE(log.contains("NOT VERIFIED"));
}

TEST(TlsSessionLog, PlainHttpAndFailedHandshakesLogNothing) {
  ivntest::LoginPeer plain(false);
  ivntest::LoginPeer tls(true);
  ivntest::LogCapture log;
  fetch(plain.origin() + "/status");
  // Speaking TLS to the plain server fails its handshake.
  const std::string wrong = "https://127.0.0.1:" + std::to_string(plain.port()) + "/status";
  const OV::Str u = OV::DecodeUTF8(wrong.c_str());
  // The transfer is written out here because fetch expects it to succeed, while this one has to
  // end in an error.
  OV::Download d;
  d.create(u);
  std::atomic<bool> cancel{false};
  awaitTransfer(d, u, cancel, kPostFormLimit);
  EXPECT_EQ(d.state.load(), OV::Download::ERROR);
  EXPECT_FALSE(log.contains("[tls] ")) << log.text();
}

TEST(StrToStd, ConvertsAndWarnsAboutWidenedUtf8) {
  struct Case {
    std::u16string units;
    bool reported;
  };
  // Text is reported when units up to 0xFF spell a valid multi-byte UTF-8 sequence: 0xC3 is a
  // two-byte lead and 0xA9 a continuation, while 0xC3 before "A" is not completed. A unit above
  // 0xFF shows that the text holds real characters, so the fifth-from-last style of mixed text is
  // left unreported even with such a pair in it.
  const Case cases[] = {
      {u"plain ascii", false},
      {u"caf\u00C3\u00A9", true},   // the two UTF-8 bytes of e-acute, one unit each
      {u"caf\u00E9", false},        // a real e-acute
      {u"\u00C3\u00A9 and \u20AC", false},  // a unit above 0xFF ends the scan
      {u"\u00E2\u0082\u00AC", true},  // three-byte sequence
      {u"\u00F0\u009F\u0098\u0080", true},  // four-byte sequence
      {u"\u00C3", false},            // cut off
      {u"\u00C3A", false},           // bad continuation
      {u"\u00C0\u0080", false},      // overlong lead
  };
  for (const Case& c : cases) {
    const OV::Str s(c.units.c_str());
    // These calls only inspect the text. Converting the reported samples with StrToStd would use
    // up warnings that the next test counts.
    EXPECT_EQ(strconv::LooksWidenedUtf8(s), c.reported) << int(c.units.size());
  }
  EXPECT_EQ(strconv::StrToStd(OV::Str(u"caf\u00E9")), "caf\xC3\xA9");
  EXPECT_EQ(strconv::StrToStd(OV::Str()), "");
}

TEST(StrToStd, WarnsAtMostEightTimesPerProcess) {
  ivntest::LogCapture log;
  const OV::Str widened(u"\u00C3\u00A9");
  // The warning does not change the result: each unit is encoded by itself, U+00C3 to C3 83 and
  // U+00A9 to C2 A9. Twelve calls go past the limit, so the count below shows that the warnings
  // stop there. The limit holds for the process, so an earlier conversion of such text would lower
  // the count.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(strconv::StrToStd(widened), "\xC3\x83\xC2\xA9");
  EXPECT_EQ(log.count("[utf8] a Str that LOOKS like widened UTF-8 bytes reached StrToStd -- if it shows as mojibake "
                      "(\"\xC3\x83\xC2\xA9\"), convert it with StdToStr at its source: '\xC3\x83\xC2\xA9'"),
            size_t(strconv::kWidenedReportLimit));
}

}  // namespace
}  // namespace ivn
