// Posting envelopes to the crash endpoint peer: accepted, refused, garbage,
// resets and stalls, plain http on loopback and TLS verified against the
// engine's root store.
#include "launcher/diagnostics/crash_upload.h"

#include <gtest/gtest.h>

#include "tests/launcher/diagnostics/crash_peers.h"

namespace ivn {
namespace {

using ivntest::CrashEndpoint;

// Envelopes are posted to a local CrashEndpoint whose behaviour is chosen by a mode string, and
// both ends are then compared. Each case turns the peer's own DSN into a CrashDsn, builds the
// envelope from it with buildEnvelope and sends it with postEnvelope. The UploadResult tells the
// sender's side, where status 0 means that no valid HTTP reply came; envelopes() tells what the
// peer took in.
CrashDsn dsnOf(const CrashEndpoint& peer, const std::string& project = "42") {
  CrashDsn dsn;
  std::string why;
  EXPECT_TRUE(parseCrashDsn(peer.dsn(project), dsn, &why)) << why;
  return dsn;
}

TEST(CrashUpload, AnAcceptedEnvelopeArrivesWhole) {
  CrashEndpoint peer;
  CrashDsn dsn = dsnOf(peer);
  // The tail of 300000 bytes makes the comparison with the received body below able to show a send
  // that was cut short.
  std::string body = buildEnvelope(dsn, "abc", "{\"e\":1}", std::string(300000, 't'), "now");
  UploadResult result = postEnvelope(dsn, body);
  EXPECT_TRUE(result.accepted()) << result.status << " " << result.error;
  // Fatal, since the next line indexes the list.
  ASSERT_EQ(peer.envelopes().size(), 1u);
  EXPECT_EQ(peer.envelopes()[0], body);
  EXPECT_NE(peer.requestOf(1).find("\"X-Sentry-Auth\": \"Sentry sentry_version=7, sentry_key=0123456789abcdef0123456789abcdef\""),
            std::string::npos)
      << peer.requestOf(1);
}

TEST(CrashUpload, RefusalsAndBrokenRepliesAreNotAccepted) {
  struct Case {
    const char* mode;
    long status;  // 0: no reply
    UploadOutcome outcome;
  } cases[] = {{"500", 500, UploadOutcome::Retry},     {"429", 429, UploadOutcome::Retry},
               {"400", 400, UploadOutcome::Refused},   {"garbage", 0, UploadOutcome::Retry},
               {"reset", 0, UploadOutcome::Retry}};
  // A 4xx status does not settle the outcome: 429 is to be tried again like a 500, while 400 is
  // final. Garbage and a reset leave status 0 and count as worth another try.
  for (const Case& c : cases) {
    CrashEndpoint peer(c.mode);
    CrashDsn dsn = dsnOf(peer);
    UploadResult result = postEnvelope(dsn, buildEnvelope(dsn, "id", "{}", "", "now"), 5000);
    EXPECT_FALSE(result.accepted()) << c.mode;
    EXPECT_EQ(result.status, c.status) << c.mode;
    EXPECT_EQ(uploadOutcome(result), c.outcome) << c.mode;
    if (c.status == 0) {
      EXPECT_FALSE(result.error.empty()) << c.mode;
    }
  }
}

TEST(CrashUpload, AWrongProjectIsRefusedByThePeer) {
  CrashEndpoint peer;
  // The peer takes project 42, the default of dsnOf, and answers 403 to this one.
  CrashDsn dsn = dsnOf(peer, "7");
  EXPECT_EQ(postEnvelope(dsn, buildEnvelope(dsn, "id", "{}", "", "now")).status, 403);
  EXPECT_TRUE(peer.envelopes().empty());
}

TEST(CrashUpload, AStalledPeerEndsAtTheTimeoutOrWhenCancelled) {
  CrashEndpoint peer("stall");
  CrashDsn dsn = dsnOf(peer);
  UploadResult timedOut = postEnvelope(dsn, buildEnvelope(dsn, "id", "{}", "", "now"), 500);
  EXPECT_EQ(timedOut.status, 0);
  EXPECT_FALSE(timedOut.error.empty());
  // Set before the call and paired with a long timeout, so that the flag and not the clock ends
  // the request.
  std::atomic<bool> cancel{true};
  UploadResult cancelled = postEnvelope(dsn, buildEnvelope(dsn, "id", "{}", "", "now"), 60000, &cancel);
  EXPECT_EQ(cancelled.status, 0);
}

TEST(CrashUpload, TlsIsVerifiedAgainstTheEngineRoots) {
  CrashEndpoint peer("ok", true);  // its certificate is from the test CA the engine now trusts
  CrashDsn dsn = dsnOf(peer);
  EXPECT_TRUE(postEnvelope(dsn, buildEnvelope(dsn, "id", "{}", "", "now")).accepted());
  EXPECT_EQ(peer.envelopes().size(), 1u);

  // A certificate from no authority the engine trusts.
  ivntest::ScratchDir dir;
  std::string make = "cd '" + dir.path() +
                     "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 2 "
                     "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  CrashEndpoint stranger("ok", true, dir / "c.pem", dir / "k.pem");
  CrashDsn strangerDsn = dsnOf(stranger);
  UploadResult refused = postEnvelope(strangerDsn, buildEnvelope(strangerDsn, "id", "{}", "", "now"), 5000);
  // Verification fails during the handshake, before any HTTP is exchanged, so there is no status
  // and the stranger never sees the envelope.
  EXPECT_EQ(refused.status, 0);
  EXPECT_FALSE(refused.error.empty());
  EXPECT_TRUE(stranger.envelopes().empty());
}

}  // namespace
}  // namespace ivn
