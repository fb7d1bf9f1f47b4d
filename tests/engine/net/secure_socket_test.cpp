// TLS against openssl s_server: verification of chain, name and dates under
// both configurations, protocol floor, and the embedded root store.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <thread>
#include <vector>

#include "engine/file/file.h"
#include "engine/net/root_store.h"
#include "engine/net/secure_socket.h"
#include "engine/net/tls_globals.h"
#include "engine/net/tls_sessions.h"
#include "tests/engine/net/test_peers.h"

using namespace OV;
using namespace OVTest;

namespace {

// One s_server for the fixture's lifetime of a case.
struct TlsServer {
  Child child;
  int port = 0;
  std::string dir;
  bool start(const std::string& cert, const std::string& key, std::vector<std::string> extra = {}) {
    dir = MakeTempDir("sserver");
    port = FreePort();
    // With -www the server answers a GET with a status page that begins "HTTP/1.0 200", which is
    // what the cases look for after Fetch.
    std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                     "-cert", cert, "-key", key, "-www", "-quiet"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // A spawned process is not yet listening, so success also needs the port to accept a
    // connection within five seconds.
    return child.start(argv, dir + "/log") && WaitForPort(port, 5000);
  }
  ~TlsServer() {
    // The child is stopped first because its log file lies in the directory removed next.
    child.stop();
    RemoveTree(dir);
  }
};

class SecureSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("openssl")) GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(Pki().ok) << "the openssl command could not make the test certificates";
    // The static makes the test authority trusted once per process, and later cases reuse the
    // stored outcome. A failed assertion here keeps the test body from running.
    static bool trusted = TlsTrustExtraRoots(Pki().ca.c_str());
    ASSERT_TRUE(trusted);
  }

  // Connects and steps the handshake until it settles. A session port other
  // than 0 lets the connection resume a kept session.
  static int Handshake(SecureSocket& s, int port, const char* host, bool verify, int session_port = 0) {
    SockAddr a;
    a.setText("127.0.0.1", port);
    // The codes 99 (no connection), 98 (setup refused) and 97 (Settle ran out of rounds) tell in a
    // failed comparison which step broke. The address is fixed to loopback; host serves only as
    // the name to verify.
    if (!s.createTcp() || s.connect(a, -1) != Socket::CONNECT_DONE) return 99;
    if (!s.setupTLS(host, verify, session_port)) return 98;
    return Settle(s);
  }

  // Repeats the handshake while it asks for more input or output, waiting briefly in the direction
  // it named. Any other result, success or failure, is final and goes back to the caller.
  static int Settle(SecureSocket& s) {
    for (int i = 0; i < 5000; i++) {
      int r = s.handshake();
      if (r == TLS_WANT_READ) {
        s.waitReadable(1);
        continue;
      }
      if (r == TLS_WANT_WRITE) {
        s.waitWritable(1);
        continue;
      }
      return r;
    }
    return 97;
  }

  // Sends a small request and returns the start of the answer. The result can be short or empty
  // when the connection fails, so callers compare the prefix and do not assume a length.
  static std::string Fetch(SecureSocket& s) {
    const char request[] = "GET / HTTP/1.0\r\n\r\n";
    int w = TLS_WANT_WRITE;
    // Starting from TLS_WANT_WRITE lets the loop run the first time. A retry passes the same
    // buffer and length, as OpenSSL by default requires when a write is repeated.
    for (int i = 0; i < 3000 && (w == TLS_WANT_WRITE || w == TLS_WANT_READ); i++) {
      w = s.write(request, int(sizeof(request) - 1));
      if (w < 0) s.waitReadable(1);
    }
    std::string got;
    char buf[4096];
    // Twelve bytes are enough to hold "HTTP/1.0 200". A read that gives neither data nor
    // TLS_WANT_READ ends the loop early.
    for (int i = 0; i < 3000 && got.size() < 12; i++) {
      int n = s.read(buf, sizeof(buf));
      if (n > 0) got.append(buf, size_t(n));
      else if (n == TLS_WANT_READ) s.waitReadable(1);
      else break;
    }
    return got;
  }
};

TEST_F(SecureSocketTest, VerificationOutcomes) {
  struct Case {
    const char* name;
    std::string cert, key;
    // The name to check the certificate against. Only the part before a slash counts, so
    // "localhost/path" is verified as "localhost".
    const char* host;
    bool verify;
    int result;
  } cases[] = {
      {"trusted", Pki().good_cert, Pki().good_key, "localhost", true, TLS_OK},
      {"trusted by address", Pki().good_cert, Pki().good_key, "127.0.0.1", true, TLS_OK},
      {"first component of the host", Pki().good_cert, Pki().good_key, "localhost/path", true, TLS_OK},
      {"wrong host", Pki().wrong_cert, Pki().wrong_key, "localhost", true, TLS_UNVERIFIED},
      {"expired", Pki().expired_cert, Pki().expired_key, "localhost", true, TLS_UNVERIFIED},
      {"unknown root", Pki().unknown_cert, Pki().unknown_key, "localhost", true, TLS_UNVERIFIED},
      {"unknown root, lenient", Pki().unknown_cert, Pki().unknown_key, "localhost", false, TLS_UNVERIFIED},
      {"wrong host, lenient", Pki().wrong_cert, Pki().wrong_key, "localhost", false, TLS_UNVERIFIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A server presents one certificate for its whole run, so each row starts its own, and the
    // destructor ends it before the next row.
    TlsServer server;
    ASSERT_TRUE(server.start(c.cert, c.key));
    SecureSocket s;
    EXPECT_EQ(Handshake(s, server.port, c.host, c.verify), c.result);
    // A lenient handshake reports TLS_UNVERIFIED but still finishes, while a verifying one with
    // the same result is broken off. The result alone therefore does not tell whether the
    // connection is usable, and the row's verify flag is needed too.
    if (c.result == TLS_OK || !c.verify) {
      // Finished handshakes, the lenient one included, carry data.
      EXPECT_STREQ(s.tlsVersion(), "TLSv1.3");
      EXPECT_NE(s.cipherSuite(), nullptr);
      EXPECT_EQ(Fetch(s).rfind("HTTP/1.0 200", 0), 0u);
    } else {
      // A refused handshake reports no version, so a caller cannot mistake it for an established
      // connection.
      EXPECT_EQ(s.tlsVersion(), nullptr);
    }
  }
}

// Certificates that chain to the trusted authority yet must not be taken for
// the server: a client-only key purpose, an issuer that is no authority, and
// names that match only through a partial wildcard or the subject's CN. The
// rows that verify show that certificates made this way are sound. The server
// is always dialled on 127.0.0.1; the host only names it.
TEST_F(SecureSocketTest, MisusedCertificatesAreRefused) {
  std::string dir = MakeTempDir("misused");
  ASSERT_FALSE(dir.empty());
  std::string d = dir + "/", ca_key = Pki().dir + "/ca.key";
  // Makes a key and a request, then has the issuer sign it with the given extensions. The steps
  // are joined by &&, so the first failure makes the whole call false.
  auto issue = [&](const std::string& name, const std::string& issuer, const std::string& ext) {
    // An issuer made here keeps its key beside its certificate: dropping the four characters of
    // ".pem" from "mid.pem" and adding ".key" gives "mid.key".
    std::string key = issuer == Pki().ca ? ca_key : issuer.substr(0, issuer.size() - 4) + ".key";
    // Only the "cn" certificate carries localhost in its subject. The others say "ovtest", so a
    // match on them can come only from the alternative names.
    std::string cn = name == "cn" ? "localhost" : "ovtest";
    return WriteFile(d + name + ".ext", ext) &&
           OVTest::Run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + cn +
                       " -keyout '" + d + name + ".key' -out '" + d + name + ".csr'") &&
           OVTest::Run("openssl x509 -req -days 30 -in '" + d + name + ".csr' -CA '" + issuer + "' -CAkey '" + key +
                       "' -CAcreateserial -out '" + d + name + ".pem' -extfile '" + d + name + ".ext'");
  };
  const std::string leaf = "basicConstraints=CA:FALSE\n";
  const std::string local = "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
  ASSERT_TRUE(issue("fine", Pki().ca, leaf + local + "extendedKeyUsage=serverAuth\n"));
  ASSERT_TRUE(issue("client", Pki().ca, leaf + local + "extendedKeyUsage=clientAuth\n"));
  // The key usage allows signing certificates while the basic constraints deny being an authority.
  // That leaves the constraint as the reason to refuse what it issues.
  ASSERT_TRUE(issue("mid", Pki().ca, leaf + "subjectAltName=DNS:mid.example\nkeyUsage=digitalSignature,keyCertSign\n"));
  // Has to follow "mid", whose certificate and key sign this one.
  ASSERT_TRUE(issue("sub", d + "mid.pem", leaf + local));
  ASSERT_TRUE(issue("wildcard", Pki().ca, leaf + "subjectAltName=DNS:*.ovtest.example\n"));
  ASSERT_TRUE(issue("partial", Pki().ca, leaf + "subjectAltName=DNS:w*.ovtest.example\n"));
  ASSERT_TRUE(issue("cn", Pki().ca, leaf));  // no subject alternative name at all
  struct Case {
    const char* name;
    std::string cert;
    const char* host;
    int result;
  } cases[] = {
      {"server certificate", "fine", "localhost", TLS_OK},
      {"client-only purpose", "client", "localhost", TLS_UNVERIFIED},
      {"issued by a non-authority", "sub", "localhost", TLS_UNVERIFIED},
      {"whole-label wildcard", "wildcard", "www.ovtest.example", TLS_OK},
      {"partial wildcard", "partial", "www.ovtest.example", TLS_UNVERIFIED},
      {"name only in the CN", "cn", "localhost", TLS_UNVERIFIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsServer server;
    std::vector<std::string> chain;
    // The server sends the intermediate along. Otherwise the chain would fail for a missing
    // issuer, and the row would not show that a non-authority issuer is refused.
    if (c.cert == "sub") chain = {"-cert_chain", d + "mid.pem"};
    ASSERT_TRUE(server.start(d + c.cert + ".pem", d + c.cert + ".key", chain));
    SecureSocket s;
    EXPECT_EQ(Handshake(s, server.port, c.host, true), c.result);
  }
  RemoveTree(dir);
}

TEST_F(SecureSocketTest, ProtocolFloorIsTls12) {
  {
    TlsServer server;
    // Limiting the server to TLS 1.2 shows that the floor itself is still accepted, since the
    // client would otherwise settle on 1.3.
    ASSERT_TRUE(server.start(Pki().good_cert, Pki().good_key, {"-tls1_2"}));
    SecureSocket s;
    EXPECT_EQ(Handshake(s, server.port, "localhost", true), TLS_OK);
    EXPECT_STREQ(s.tlsVersion(), "TLSv1.2");
  }
  TlsServer server;
  // OpenSSL 3 offers TLS 1.1 only at security level 0, so the server is lowered to that level. The
  // refusal then comes from the client's own floor and not from a server unable to speak the
  // protocol.
  ASSERT_TRUE(server.start(Pki().good_cert, Pki().good_key, {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}));
  SecureSocket s;
  // Verification is off here, so the certificate cannot be what makes the handshake fail.
  EXPECT_EQ(Handshake(s, server.port, "localhost", false), TLS_FAILED);
  EXPECT_EQ(s.tlsVersion(), nullptr);
}

// A kept session is offered to the connection before its handshake.
bool Offered(const SecureSocket& s) { return s.tls && SSL_get_session(s.tls) != nullptr; }

// A first connection verifies the server fully and leaves a session; only a
// connection to the same name, port and configuration is offered it, and then
// resumes without a certificate yet still reports a verified peer.
TEST_F(SecureSocketTest, SessionResumesOnlyForSameNamePortAndConfiguration) {
  struct Protocol {
    const char* name;
    std::vector<std::string> args;
    const char* version;
  } protocols[] = {{"TLS 1.2", {"-tls1_2"}, "TLSv1.2"}, {"TLS 1.3", {}, "TLSv1.3"}};
  for (const Protocol& p : protocols) {
    SCOPED_TRACE(p.name);
    // Sessions are told apart by port among other things, and a port can come round again.
    // Starting empty keeps an earlier case's session out of this one.
    TlsSessionsClear();
    TlsServer server;
    ASSERT_TRUE(server.start(Pki().good_cert, Pki().good_key, p.args));
    {
      SecureSocket first;
      // Passing the server's port as the session port is what lets this connection leave a session
      // behind.
      ASSERT_EQ(Handshake(first, server.port, "localhost", true, server.port), TLS_OK);
      EXPECT_FALSE(first.resumed());
      // A TLS 1.3 server sends its tickets after the handshake, with the data.
      EXPECT_EQ(Fetch(first).rfind("HTTP/1.0 200", 0), 0u);
    }
    struct Case {
      const char* name;
      const char* host;
      bool verify;
      int session_port;
      bool offered;
    } cases[] = {
        {"another name of the same server", "127.0.0.1", true, server.port, false},
        {"another port", "localhost", true, server.port + 1, false},
        {"the lenient configuration", "localhost", false, server.port, false},
        {"no port given", "localhost", true, 0, false},
        {"same name, port and configuration", "localhost", true, server.port, true},
    };
    // The matching row runs last. Its resumption shows that the kept session was still there
    // during the earlier rows, which were not offered it because of their name, port or
    // configuration and not because the cache was empty.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SecureSocket s;
      SockAddr a;
      a.setText("127.0.0.1", server.port);
      ASSERT_TRUE(s.createTcp());
      ASSERT_EQ(s.connect(a, -1), Socket::CONNECT_DONE);
      // The steps of Handshake are spelled out here so that the offer can be checked between the
      // setup and the first handshake step.
      ASSERT_TRUE(s.setupTLS(c.host, c.verify, c.session_port));
      EXPECT_EQ(Offered(s), c.offered);
      // The lenient row expects TLS_OK as well, because the certificate is good and only the
      // configuration differs.
      ASSERT_EQ(Settle(s), TLS_OK);
      EXPECT_EQ(s.resumed(), c.offered);
      EXPECT_STREQ(s.tlsVersion(), p.version);
      EXPECT_EQ(Fetch(s).rfind("HTTP/1.0 200", 0), 0u);
    }
  }
}

// A session whose certificate did not verify is never kept: resuming it would
// skip the check, so every lenient connection sees the failure again.
TEST_F(SecureSocketTest, UnverifiedSessionIsNeverKept) {
  TlsSessionsClear();
  TlsServer server;
  ASSERT_TRUE(server.start(Pki().unknown_cert, Pki().unknown_key, {"-tls1_2"}));
  // The second round would resume if the first had left its session. Under TLS 1.2 the session is
  // settled within the handshake, so there is no later ticket to wait for.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    SecureSocket s;
    EXPECT_EQ(Handshake(s, server.port, "localhost", false, server.port), TLS_UNVERIFIED);
    EXPECT_FALSE(s.resumed());
    EXPECT_EQ(Fetch(s).rfind("HTTP/1.0 200", 0), 0u);
  }
  EXPECT_EQ(TlsSessionsCount(), 0);
  // A verifying connection after the lenient ones must still reach the certificate check and fail
  // there.
  SecureSocket strict;
  EXPECT_EQ(Handshake(strict, server.port, "localhost", true, server.port), TLS_UNVERIFIED);
}

// Kept sessions go when the trusted roots change, and none are kept or
// offered while the cache is switched off.
TEST_F(SecureSocketTest, SessionCacheFollowsTheRootsAndItsSwitch) {
  TlsServer server;
  ASSERT_TRUE(server.start(Pki().good_cert, Pki().good_key, {"-tls1_2"}));
  // Name, port and configuration are the same in every call, so whether a connection resumes
  // depends only on the state of the cache. An assertion that fails inside leaves just the lambda,
  // not the test.
  auto connect = [&](bool expect_resumed) {
    SecureSocket s;
    ASSERT_EQ(Handshake(s, server.port, "localhost", true, server.port), TLS_OK);
    EXPECT_EQ(s.resumed(), expect_resumed);
    EXPECT_EQ(Fetch(s).rfind("HTTP/1.0 200", 0), 0u);
  };
  TlsSessionsClear();
  connect(false);
  EXPECT_EQ(TlsSessionsCount(), 1);
  // Trusting the same file once more already counts as a change of roots and empties the cache, so
  // the next connection is verified afresh.
  ASSERT_TRUE(TlsTrustExtraRoots(Pki().ca.c_str()));
  EXPECT_EQ(TlsSessionsCount(), 0);
  connect(false);

  // Switching off also drops the session that the previous connection kept.
  TlsSessionsSetUse(0);
  EXPECT_EQ(TlsSessionsCount(), 0);
  connect(false);
  // The second connection is the one that would resume if the first had been kept in spite of the
  // switch.
  connect(false);
  EXPECT_EQ(TlsSessionsCount(), 0);
  // After -1 the cache works again but starts empty: the first connection does a full handshake
  // and leaves a session, and the second resumes it.
  TlsSessionsSetUse(-1);
  connect(false);
  connect(true);
}

TEST_F(SecureSocketTest, PlainSocketHasNoTls) {
  SecureSocket s;
  // With no TLS set up there is nothing to negotiate, so the handshake counts as done at once.
  EXPECT_EQ(s.handshake(), TLS_OK);
  EXPECT_EQ(s.tlsVersion(), nullptr);
  EXPECT_EQ(s.cipherSuite(), nullptr);
  EXPECT_FALSE(s.setupTLS("", true));  // nothing to verify against
  // Ending TLS on a socket that has none must be harmless.
  s.endTLS();
  EXPECT_FALSE(s.hasTLS());
}

TEST_F(SecureSocketTest, FirstSetupFromManyThreadsBuildsOnce) {
  // Earlier cases may have built the shared configuration already. Freeing it makes the eight
  // threads compete for the first build.
  TlsGlobalsFree();
  std::vector<std::thread> threads;
  // The elements are int because the bits of a vector<bool> share bytes, and threads writing
  // neighbouring ones would race. Both vectors have their full size before the threads start, and
  // each thread writes only its own slot.
  std::vector<int> ok(8, 0);
  std::vector<SSL_CTX*> seen(8, nullptr);
  for (int i = 0; i < 8; i++)
    threads.emplace_back([&, i] {
      SecureSocket s;
      // The setup needs no connection, so the threads can race on the shared configuration alone.
      ok[i] = s.setupTLS("localhost", true);
      seen[i] = TlsConfig.verifying;
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 8; i++) {
    EXPECT_TRUE(ok[i]);
    // A second build would show up as a different context pointer in one of the threads.
    EXPECT_EQ(seen[i], seen[0]);
  }
}

// --- Root store ---

TEST(RootStore, EmbeddedStoreUnpacksToAuthorities) {
  X509_STORE* store = X509_STORE_new();
  LoadRootStore(store);
  // The get0 call lends the store's own list, so only the store is freed. The count is a lower
  // bound, which lets the set of roots change.
  EXPECT_GT(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 50);
  X509_STORE_free(store);
}

// Builds a store image: for each record a two-byte size, low byte first, then the bytes. The size
// is given apart from the bytes so that the two can disagree: {10, {1, 2, 3}} becomes 0A 00 01 02
// 03, which promises ten bytes and holds three.
std::vector<uint8_t> Records(std::initializer_list<std::pair<uint16_t, std::vector<uint8_t>>> records) {
  std::vector<uint8_t> out;
  for (const auto& [size, bytes] : records) {
    out.push_back(uint8_t(size));
    out.push_back(uint8_t(size >> 8));
    for (uint8_t b : bytes) out.push_back(b);
  }
  return out;
}

TEST(RootStoreDeathTest, CorruptRecordsAreFatal) {
  // The rows are a zero size, a size beyond the end of the data, and a size that fits but whose
  // bytes are no certificate.
  const std::pair<std::vector<uint8_t>, const char*> cases[] = {
      {Records({{0, {}}}), "Invalid Certificate size"},
      {Records({{10, {1, 2, 3}}}), "Invalid Certificate size"},
      {Records({{3, {1, 2, 3}}}), "Can't load Certificate"},
  };
  for (const auto& [bytes, message] : cases) {
    // The statement runs in a child process, so the fatal exit does not end the test program. Both
    // the exit code and the message on standard error have to match.
    EXPECT_EXIT(
        {
          File f(bytes.data(), int(bytes.size()));
          X509_STORE* store = X509_STORE_new();
          ParseRootStore(f, store);
        },
        ::testing::ExitedWithCode(255), message);
  }
}

}  // namespace
