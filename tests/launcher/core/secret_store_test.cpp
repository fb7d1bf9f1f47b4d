// The keyring stand-in against a real Secret Service on a private bus, a bus
// without one, a bus that never speaks, and no bus at all.
#include "platform/secret_store.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/launcher/core/secret_service_peer.h"

namespace {

using platform::SecretStatus;
using namespace std::chrono_literals;

const platform::SecretSlot kSlotA{"ivn.test.secret-store", "data-root", "/tmp/root-a"};
const platform::SecretSlot kSlotB{"ivn.test.secret-store", "data-root", "/tmp/root-b"};

class SecretStoreLive : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    peer = ivntest::sharedSecretService(why);
    if (!peer) GTEST_SKIP() << "no Secret Service could be started: " << why;
    bus.emplace(peer->address());
    platform::SecretClear(kSlotA, 3s);
    platform::SecretClear(kSlotB, 3s);
  }
  void TearDown() override {
    if (peer) peer->resumeKeyring();
    bus.reset();
  }
  static std::string lookup(const platform::SecretSlot& slot, SecretStatus expect = SecretStatus::Done) {
    std::string out;
    EXPECT_EQ(platform::SecretLookup(slot, out, 3s).status, expect);
    return out;
  }
  ivntest::SecretServicePeer* peer = nullptr;
  std::optional<ivntest::UseSessionBus> bus;
};

TEST_F(SecretStoreLive, StoreLookUpReplaceAndClear) {
  EXPECT_EQ(lookup(kSlotA, SecretStatus::Missing), "");
  ASSERT_EQ(platform::SecretStore(kSlotA, "test", "first", 3s).status, SecretStatus::Done);
  EXPECT_EQ(lookup(kSlotA), "first");
  ASSERT_EQ(platform::SecretStore(kSlotA, "test", "second-and-longer", 3s).status, SecretStatus::Done);
  EXPECT_EQ(lookup(kSlotA), "second-and-longer");
  EXPECT_EQ(platform::SecretClear(kSlotA, 3s).status, SecretStatus::Done);
  EXPECT_EQ(lookup(kSlotA, SecretStatus::Missing), "");
  // Clearing what is not there is no failure.
  EXPECT_EQ(platform::SecretClear(kSlotA, 3s).status, SecretStatus::Done);
}

TEST_F(SecretStoreLive, SlotsWithAnotherAttributeValueAreApart) {
  ASSERT_EQ(platform::SecretStore(kSlotA, "test", "token-a", 3s).status, SecretStatus::Done);
  EXPECT_EQ(lookup(kSlotB, SecretStatus::Missing), "");
  ASSERT_EQ(platform::SecretStore(kSlotB, "test", "token-b", 3s).status, SecretStatus::Done);
  EXPECT_EQ(platform::SecretClear(kSlotB, 3s).status, SecretStatus::Done);
  EXPECT_EQ(lookup(kSlotA), "token-a");
}

// A stopped keyring still owns its name: every call ends at its limit as
// NoAnswer, and the service works again once it runs (what the unanswered
// requests did by then is not known).
TEST_F(SecretStoreLive, SilentServiceEndsAtTheLimit) {
  ASSERT_EQ(platform::SecretStore(kSlotA, "test", "kept", 3s).status, SecretStatus::Done);
  peer->pauseKeyring();
  std::string out;
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::SecretLookup(kSlotA, out, 300ms).status, SecretStatus::NoAnswer);
  EXPECT_EQ(platform::SecretClear(kSlotA, 300ms).status, SecretStatus::NoAnswer);
  EXPECT_EQ(platform::SecretStore(kSlotA, "test", "other", 300ms).status, SecretStatus::NoAnswer);
  EXPECT_FALSE(platform::SecretServiceAnswered(SecretStatus::NoAnswer));
  // Three bounded calls; the bound (limit plus a short grace) is far below this.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
  EXPECT_TRUE(out.empty());
  peer->resumeKeyring();
  ASSERT_EQ(platform::SecretStore(kSlotA, "test", "after", 3s).status, SecretStatus::Done);
  EXPECT_EQ(lookup(kSlotA), "after");
}

TEST(SecretStoreWithoutService, NoBusIsNoService) {
  ivntest::ScopedNoSessionBus noBus;
  std::string out = "untouched";
  EXPECT_EQ(platform::SecretLookup(kSlotA, out, 1s).status, SecretStatus::NoService);
  EXPECT_EQ(platform::SecretStore(kSlotA, "test", "x", 1s).status, SecretStatus::NoService);
  EXPECT_EQ(platform::SecretClear(kSlotA, 1s).status, SecretStatus::NoService);
  EXPECT_EQ(out, "untouched");
  EXPECT_FALSE(platform::SecretServiceAnswered(SecretStatus::NoService));
}

// --- Other buses, each in a child process (one session bus per process) ---

// 0 when every call on the bus at address gave want, 1 otherwise (saying what
// came instead on stderr): the exit code of the child process.
int everyCallGives(const std::string& address, SecretStatus want, std::chrono::milliseconds limit) {
  // The child stays on that bus: set once, before GIO's threads start.
  ovtest::SetProcessEnv("DBUS_SESSION_BUS_ADDRESS", address.c_str());
  ovtest::SetProcessEnv("XDG_RUNTIME_DIR", nullptr);
  std::string out;
  const platform::SecretResult results[] = {
      platform::SecretLookup(kSlotA, out, limit),
      platform::SecretStore(kSlotA, "test", "x", limit),
      platform::SecretClear(kSlotA, limit),
  };
  int bad = 0;
  for (const platform::SecretResult& r : results) {
    if (r.status == want) continue;
    std::fprintf(stderr, "status %d: %s\n", int(r.status), platform::SecretResultText(r).c_str());
    ++bad;
  }
  std::fflush(stderr);
  return bad == 0 ? 0 : 1;
}

TEST(SecretStoreWithoutService, BusWithoutKeyringIsNoService) {
  if (!ivntest::haveProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int code = 2;
        {
          ivntest::SecretServicePeer bus;
          std::string why;
          if (bus.start(false, why)) {
            code = everyCallGives(bus.address(), SecretStatus::NoService, 2s);
          } else {
            std::fprintf(stderr, "%s\n", why.c_str());
          }
        }
        ::_exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

// A socket that accepts and never speaks: the bus handshake itself is bounded.
TEST(SecretStoreWithoutService, SilentBusIsNoAnswer) {
  char tmpl[] = "/tmp/ivn-silent-bus-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/bus";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(::_exit(everyCallGives("unix:path=" + path, SecretStatus::NoAnswer, 300ms)),
              ::testing::ExitedWithCode(0), "");
  ::close(listener);
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
}

}  // namespace
