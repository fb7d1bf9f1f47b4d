// Downloads from nginx over HTTP and HTTPS: whole files, HEAD, ranges, the
// https-to-http refusal, certificates, and stopping a transfer in flight.
#include <gtest/gtest.h>

#include "engine/net/download.h"
#include "engine/net/tls_globals.h"
#include "engine/net/tls_sessions.h"
#include "tests/engine/net/download_helpers.h"
#include "tests/engine/net/test_peers.h"

using namespace OV;
using namespace OVTest;

namespace {

// Drives Download against a real nginx that the whole suite shares. Suite setup trusts the CA from
// Pki, starts the server and writes the files; a test then builds a URL with Http or Https, runs a
// Download through Finish and compares state, code and body with what was written. The server, the
// ready flag and the expected bytes are static because setup runs once, before the fixture objects
// exist. SetUp then decides whether a test runs, is skipped or fails, so tests can use server_
// without checking it.
class DownloadNginx : public ::testing::Test {
 protected:
  // Leaves ready_ false on both early returns. SetUp tells the two causes apart: missing programs
  // skip the tests, while an nginx that does not start fails them.
  static void SetUpTestSuite() {
    if (!HaveProgram("nginx") || !HaveProgram("openssl")) return;
    // Goes before the first connection, as the HTTPS tests expect this server's certificate to
    // verify.
    TlsTrustExtraRoots(Pki().ca.c_str());
    server_ = new Nginx;
    if (!server_->start()) return;
    // The i / 251 term shifts the pattern, which would otherwise repeat every 26 bytes and could
    // hide a body displaced by that much. Byte 251 is (1757 + 1) % 26 = 16, a 'q', where i * 7
    // alone gives 'p'.
    for (int i = 0; i < (1 << 20); i++) big_ += char('a' + (i * 7 + i / 251) % 26);
    WriteFile(server_->www + "/hello.txt", "hello");
    WriteFile(server_->www + "/big.bin", big_);
    WriteFile(server_->www + "/slow/file.bin", std::string(4 << 20, 's'));
    ready_ = true;
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!HaveProgram("nginx") || !HaveProgram("openssl")) GTEST_SKIP() << "nginx or openssl is not installed";
    ASSERT_TRUE(ready_) << "nginx did not start";
  }
  static std::string Http(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server_->http_port) + path;
  }
  static std::string Https(const std::string& path, const char* host = "localhost") {
    return std::string("https://") + host + ":" + std::to_string(server_->https_port) + path;
  }

  static inline Nginx* server_ = nullptr;
  static inline bool ready_ = false;
  static inline std::string big_;
};

TEST_F(DownloadNginx, WholeFilesOverBothSchemes) {
  for (const std::string& url : {Http("/big.bin"), Https("/big.bin"), Https("/big.bin", "127.0.0.1")}) {
    SCOPED_TRACE(url);
    Download d;
    d.create(Url(url));
    ASSERT_EQ(Finish(d), Download::DONE);
    EXPECT_EQ(d.code, 200);
    EXPECT_EQ(d.size.load(), int64_t(big_.size()));
    EXPECT_EQ(d.total.load(), int64_t(big_.size()));
    EXPECT_TRUE(Body(d) == big_);
    EXPECT_TRUE(d.modify_time.valid());
    EXPECT_GE(d.raw_received.load(), d.size.load());
    EXPECT_FALSE(d.certificateUnverified());
    bool tls = url.rfind("https", 0) == 0;
    EXPECT_EQ(d.tls_version != nullptr, tls);
    EXPECT_EQ(d.cipher_suite != nullptr, tls);
  }
}

TEST_F(DownloadNginx, HeadAndRanges) {
  for (const std::string& url : {Http("/big.bin"), Https("/big.bin")}) {
    SCOPED_TRACE(url);
    Download head;
    head.create(Url(url), {}, {}, 0, 0);
    ASSERT_EQ(Finish(head), Download::DONE);
    // Size 0 asks for the header alone: no body is stored, but total still gets the file's length.
    EXPECT_EQ(head.size.load(), 0);
    EXPECT_EQ(head.total.load(), int64_t(big_.size()));

    Download part;
    part.create(Url(url), {}, {}, 1000, 100);
    ASSERT_EQ(Finish(part), Download::DONE);
    EXPECT_EQ(part.code, 206);
    EXPECT_EQ(part.size.load(), 100);
    EXPECT_EQ(part.total.load(), int64_t(big_.size()));
    EXPECT_EQ(Body(part), big_.substr(1000, 100));

    Download rest;
    // The offset is 1048576 - 10 = 1048566 and -1 leaves the end open, so the last ten bytes come
    // back.
    rest.create(Url(url), {}, {}, int64_t(big_.size()) - 10, -1);
    ASSERT_EQ(Finish(rest), Download::DONE);
    EXPECT_EQ(Body(rest), big_.substr(big_.size() - 10));
  }
}

TEST_F(DownloadNginx, MissingFileKeepsCodeAndPage) {
  Download d;
  d.create(Url(Https("/none")));
  ASSERT_EQ(Finish(d), Download::ERROR);
  EXPECT_EQ(d.code, 404);
  EXPECT_NE(Body(d).find("404"), std::string::npos);
}

TEST_F(DownloadNginx, HttpsNeverRedirectsToHttp) {
  Download d;
  d.create(Url(Https("/to-http")));
  ASSERT_EQ(Finish(d), Download::ERROR);
  // Code 0, not the redirect's own status: this refusal discards the reply.
  EXPECT_EQ(d.code, 0);
}

TEST_F(DownloadNginx, HttpMayRedirectToHttps) {
  CannedServer hop("HTTP/1.1 302 Found\r\nLocation: " + Https("/hello.txt") + "\r\nContent-Length: 0\r\n\r\n");
  Download d;
  d.create(Url(hop.url("/start")));
  ASSERT_EQ(Finish(d), Download::DONE);
  EXPECT_EQ(Body(d), "hello");
  EXPECT_NE(d.tls_version, nullptr);
}

// Repeated, so that nothing learnt by an earlier connection (a kept TLS
// session) lets a later one skip the certificate check.
TEST_F(DownloadNginx, UnverifiedCertificateOnlyWhenAllowed) {
  const std::string url = "https://localhost:" + std::to_string(server_->untrusted_port) + "/hello.txt";
  for (bool allow : {false, true, true, false}) {
    SCOPED_TRACE(allow ? "allowed" : "not allowed");
    Download d;
    d.create(Url(url), {}, {}, 0, -1, false, allow);
    if (!allow) {
      ASSERT_EQ(Finish(d), Download::ERROR);
      EXPECT_EQ(d.code, 0);
    } else {
      ASSERT_EQ(Finish(d), Download::DONE);
      EXPECT_EQ(Body(d), "hello");
    }
    // Reports what the check found, so it is true even where the owner allowed the connection.
    EXPECT_TRUE(d.certificateUnverified());
  }
}

// Later connections to a server resume the first one's TLS session; the
// replies are the same as over a full handshake.
TEST_F(DownloadNginx, RepeatedHttpsDownloadsKeepTheirResults) {
  // Drops sessions left by earlier tests; the count of 1 below relies on this test's single
  // server.
  TlsSessionsClear();
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    Download d;
    d.create(Url(Https("/big.bin")));
    ASSERT_EQ(Finish(d), Download::DONE);
    EXPECT_TRUE(Body(d) == big_);
    EXPECT_NE(d.tls_version, nullptr);
    EXPECT_FALSE(d.certificateUnverified());
    EXPECT_EQ(TlsSessionsCount(), 1);
  }
}

TEST_F(DownloadNginx, StopEndsATransferInFlight) {
  for (const std::string& url : {Http("/slow/file.bin"), Https("/slow/file.bin")}) {
    SCOPED_TRACE(url);
    Download d;
    d.create(Url(url));
    // Waits up to 100 * 50 ms = 5 s for the first body bytes, so that stop meets a transfer under
    // way.
    for (int i = 0; i < 100 && d.done.load() == 0; i++) d.wait(50);
    ASSERT_EQ(d.state.load(), Download::RECEIVING);
    d.stop();
    EXPECT_TRUE(d.wait(1000));
    EXPECT_EQ(d.state.load(), Download::RECEIVING);  // stop leaves the state to the owner
    EXPECT_LT(d.done.load(), d.size.load());
  }
}

}  // namespace
