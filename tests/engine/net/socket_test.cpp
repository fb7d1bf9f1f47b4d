// Addresses, resolution with its loopback rule, and dual-stack connects.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>

#include <cstring>

#include "engine/net/resolve_host.h"
#include "engine/net/socket.h"
#include "engine/net/socket_layer.h"
#include "tests/engine/net/test_peers.h"

using namespace OV;

namespace {

TEST(SocketAddress, ParseIPv4) {
  const std::pair<const char*, const char*> cases[] = {
      {"10.0.0.1", "10.0.0.1"}, {"255.255.255.255", "255.255.255.255"}, {"0.0.0.0", "0.0.0.0"},
      {"256.1.1.1", nullptr},   {"1.2.3", nullptr},  {"1.2.3.4x", nullptr}, {"1.2.3.4.5", nullptr},
      {"1..2.3", nullptr},      {" 1.2.3.4", nullptr}, {"", nullptr},       {"1.2.3.1000", nullptr},
  };
  for (const auto& [text, expect] : cases) {
    // The filler value shows whether a failed parse writes its output: it must leave 0 there, not
    // the old content.
    uint32_t a = 0xDEADBEEF;
    EXPECT_EQ(ParseIPv4(text, a), expect != nullptr) << text;
    uint32_t want = 0;
    // inet_pton gives network byte order, so the parsed value has to be in that order too.
    if (expect) inet_pton(AF_INET, expect, &want);
    EXPECT_EQ(a, want) << text;
  }
}

TEST(SocketAddress, ConvertFamily) {
  const std::pair<const char*, const char*> cases[] = {
      {"10.1.2.3", "::ffff:10.1.2.3"},
      {"127.0.0.1", "::ffff:127.0.0.1"},  // loopback stays IPv4 through the mapped form
      {"0.0.0.0", "::"},
      {"::ffff:1.2.3.4", "1.2.3.4"},
      {"::1", "127.0.0.1"},
      {"::", "0.0.0.0"},
      {"2001:db8::1", nullptr},
  };
  for (const auto& [from, to] : cases) {
    SockAddr a, want;
    ASSERT_TRUE(a.setText(from, 443));
    // The copy is there to prove that a failed conversion, as with 2001:db8::1, leaves the address
    // as it was.
    SockAddr before = a;
    EXPECT_EQ(ConvertFamily(a), to != nullptr) << from;
    if (to) {
      ASSERT_TRUE(want.setText(to, 443));
      EXPECT_TRUE(a == want) << from << " gave " << a.text().text();
    } else {
      EXPECT_TRUE(a == before) << from;
    }
  }
}

TEST(SocketResolve, LoopbackOnlyNamesKeepTheirFamily) {
  Mems<SockAddr> list;
  ResolveHost(list, "127.0.0.1", 8080);
  ASSERT_EQ(list.elms(), 1);
  EXPECT_TRUE(list[0].isIPv4());
  EXPECT_STREQ(list[0].text().text(), "127.0.0.1:8080");

  // The same list is used again. The port check below also proves that the earlier entry with port
  // 8080 was replaced and not added to.
  ResolveHost(list, "localhost", 81);
  // A system may map localhost to IPv4, IPv6 or both, so the count is only bounded from below.
  ASSERT_GE(list.elms(), 1);
  for (const SockAddr& a : list) {
    EXPECT_TRUE(a.isLoopback()) << a.text().text();
    EXPECT_EQ(a.port(), 81);
  }
}

TEST(SocketResolve, OwnHostNameListsInterfaces) {
  InitSocket();
  // The name is looked at only after InitSocket has run, and without it the lookup below would
  // have nothing to resolve.
  ASSERT_TRUE(LocalHostName.is());
  int interfaces = 0;
  ifaddrs* all = nullptr;
  ASSERT_EQ(getifaddrs(&all), 0);
  for (ifaddrs* i = all; i; i = i->ifa_next) {
    // getifaddrs leaves ifa_addr null for an interface without an address, so that is tested
    // before the family is read.
    if (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6)) continue;
    SockAddr a;
    if (i->ifa_addr->sa_family == AF_INET)
      a.setIPv4(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr, 1);
    else
      std::memcpy(&a.v6, i->ifa_addr, sizeof(sockaddr_in6));
    // What is counted is addresses, not devices: an interface with one IPv4 and two IPv6 addresses
    // adds three, and the list must have as many entries.
    if (!a.isLoopback()) interfaces++;
  }
  freeifaddrs(all);
  Mems<SockAddr> list;
  ResolveHost(list, LocalHostName, 1);
  if (interfaces == 0) GTEST_SKIP() << "this machine has only loopback interfaces";
  EXPECT_EQ(list.elms(), interfaces);
  for (const SockAddr& a : list) EXPECT_FALSE(a.isLoopback()) << a.text().text();
}

TEST(SocketResolve, LookupRunsAside) {
  HostLookup lookup;
  ASSERT_TRUE(lookup.start("127.0.0.1", 5));
  Mems<SockAddr> out;
  bool done = false;
  // Polls in short waits until the resolver has finished. The output is read only after wait has
  // returned true.
  for (int i = 0; i < 5000 && !done; i++) done = lookup.wait(1, out);
  ASSERT_TRUE(done);
  EXPECT_FALSE(lookup.running());
  ASSERT_EQ(out.elms(), 1);
  EXPECT_EQ(out[0].port(), 5);
  // An abandoned lookup frees itself when its resolver returns.
  ASSERT_TRUE(lookup.start("localhost", 5));
  lookup.cancel();
  // Once cancelled, the lookup has no result to hand over, whatever its resolver is still doing.
  EXPECT_FALSE(lookup.wait(0, out));
}

TEST(SocketConnect, DualStackReachesAnIPv4OnlyServer) {
  // The server sends its bytes as they are, without adding a header, so the first byte received is
  // the "x" itself.
  OVTest::CannedServer server("x");
  SockAddr a;
  ASSERT_TRUE(a.setText("127.0.0.1", server.port()));
  Socket s;
  ASSERT_TRUE(s.createTcp());
  int r = s.connect(a, 1000);
  for (int i = 0; r == Socket::CONNECT_PENDING && i < 1000; i++)
    if (s.connectReady(5) && !s.connectFailed()) r = Socket::CONNECT_DONE;
  ASSERT_EQ(r, Socket::CONNECT_DONE);
  const char request[] = "GET / HTTP/1.1\r\n\r\n";
  EXPECT_EQ(s.send(request, int(sizeof(request) - 1)), int(sizeof(request) - 1));
  ASSERT_TRUE(s.waitReadable(3000));
  char c = 0;
  EXPECT_EQ(s.receive(&c, 1), 1);
  EXPECT_EQ(c, 'x');
}

TEST(SocketConnect, RefusedConnectFails) {
  SockAddr a;
  // FreePort has closed its socket again, so nothing listens on this port and the connect is
  // refused.
  ASSERT_TRUE(a.setText("127.0.0.1", OVTest::FreePort()));
  Socket s;
  ASSERT_TRUE(s.createTcp());
  int r = s.connect(a, 100);
  for (int i = 0; r == Socket::CONNECT_PENDING && i < 200; i++) {
    // The call only gives the connect time to settle, and the outcome is read through
    // connectFailed.
    s.connectReady(5);
    if (s.connectFailed()) r = Socket::CONNECT_FAILED;
  }
  EXPECT_EQ(r, Socket::CONNECT_FAILED);
  EXPECT_TRUE(s.is());  // the caller closes
}

TEST(SocketConnect, ClosedSocketRefusesEverything) {
  Socket s;
  char b[4];
  EXPECT_FALSE(s.waitReadable(0));
  EXPECT_FALSE(s.waitWritable(1));
  EXPECT_FALSE(s.connectReady(1));
  EXPECT_FALSE(s.connectFailed());
  EXPECT_EQ(s.send(b, 4), -1);
  EXPECT_EQ(s.receive(b, 4), -1);
  SockAddr a;
  a.setText("127.0.0.1", 1);
  EXPECT_EQ(s.connect(a, 1), Socket::CONNECT_FAILED);
}

// A peer gone away must not raise SIGPIPE: the send reports the error.
TEST(SocketConnect, SendToAClosedPeerIsAnError) {
  // The empty reply makes the server read the request and close without sending anything.
  OVTest::CannedServer server([](int, const std::string&) { return OVTest::CannedReply{"", true}; });
  SockAddr a;
  a.setText("127.0.0.1", server.port());
  Socket s;
  ASSERT_TRUE(s.createTcp());
  ASSERT_NE(s.connect(a, -1), Socket::CONNECT_FAILED);  // blocking connect
  const char request[] = "GET / HTTP/1.1\r\n\r\n";
  // The blank line completes the request. Without it the server would wait for more before
  // closing.
  s.send(request, int(sizeof(request) - 1));
  s.waitReadable(3000);
  char buf[64];
  s.receive(buf, sizeof(buf));
  int last = 0;
  // The first sends can succeed because the kernel only buffers them. The error appears once the
  // peer's reset has arrived, so several tries are allowed.
  for (int i = 0; i < 50 && last >= 0; i++) last = s.send(buf, sizeof(buf));
  EXPECT_EQ(last, -1);
}

}  // namespace
