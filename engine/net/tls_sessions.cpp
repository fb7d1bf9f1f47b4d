#include "engine/net/tls_sessions.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/env.h"

namespace OV {

namespace {

// Enough for every server a launcher talks to; past it the oldest goes.
constexpr size_t MaxSessions = 256;

struct Entry {
  std::string key;
  SSL_SESSION* session;
  uint64_t stored;  // order of storing, to find the oldest
};

std::mutex Lock;
std::vector<Entry> Entries;
uint64_t Stores = 0;
std::atomic<int> UseState{-1};  // -1: not read from the environment yet

void FreeKey(void*, void* key, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<std::string*>(key); }

int KeyIndex() {
  static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &FreeKey);
  return index;
}

std::string MakeKey(const char* name, int port, bool verify) {
  std::string key = verify ? "v:" : "l:";
  key += std::to_string(port);
  key += ':';
  key += name;
  return key;
}

bool Expired(SSL_SESSION* s) {
  return uint64_t(SSL_SESSION_get_time(s)) + uint64_t(SSL_SESSION_get_timeout(s)) <= uint64_t(std::time(nullptr));
}

// Called by the library under the connection's thread; true keeps the reference.
int NewSession(SSL* tls, SSL_SESSION* session) {
  const std::string* key = static_cast<const std::string*>(SSL_get_ex_data(tls, KeyIndex()));
  if (!key) return 0;
  // Never keep a session whose certificate did not verify, even under the
  // lenient configuration: resuming it would skip the check.
  if (SSL_get_verify_result(tls) != X509_V_OK || !SSL_SESSION_is_resumable(session)) return 0;
  if (!TlsSessionsInUse()) return 0;
  std::lock_guard<std::mutex> hold(Lock);
  for (Entry& e : Entries) {
    if (e.key != *key) continue;
    SSL_SESSION_free(e.session);
    e.session = session;
    e.stored = ++Stores;
    return 1;
  }
  if (Entries.size() >= MaxSessions) {
    size_t oldest = 0;
    for (size_t i = 1; i < Entries.size(); i++)
      if (Entries[i].stored < Entries[oldest].stored) oldest = i;
    SSL_SESSION_free(Entries[oldest].session);
    Entries.erase(Entries.begin() + long(oldest));
  }
  Entries.push_back({*key, session, ++Stores});
  return 1;
}

}  // namespace

void TlsSessionsEnable(SSL_CTX* ctx) {
  // Client sessions go only to the callback; the library keeps no list of its own.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx, &NewSession);
}

void TlsSessionsAttach(SSL* tls, const char* name, int port, bool verify) {
  if (!TlsSessionsInUse()) return;
  int index = KeyIndex();
  if (index < 0) return;
  std::string* key = new std::string(MakeKey(name, port, verify));
  std::lock_guard<std::mutex> hold(Lock);
  for (size_t i = 0; i < Entries.size(); i++) {
    Entry& e = Entries[i];
    if (e.key != *key) continue;
    // A session the library gave up on (a connection ended without
    // close_notify) is not offered again.
    bool drop = Expired(e.session) || !SSL_SESSION_is_resumable(e.session);
    if (!drop) {
      SSL_set_session(tls, e.session);
      // A TLS 1.3 ticket is offered once, so two connections are not linked by
      // it; the server sends fresh ones on every connection.
      drop = SSL_SESSION_get_protocol_version(e.session) >= TLS1_3_VERSION;
    }
    if (drop) {
      SSL_SESSION_free(e.session);
      Entries.erase(Entries.begin() + long(i));
    }
    break;
  }
  if (!SSL_set_ex_data(tls, index, key)) delete key;
}

void TlsSessionsClear() {
  std::lock_guard<std::mutex> hold(Lock);
  for (Entry& e : Entries) SSL_SESSION_free(e.session);
  Entries.clear();
}

bool TlsSessionsInUse() {
  int state = UseState.load(std::memory_order_acquire);
  if (state < 0) {
    const char* v = EnvGet("OV_TLS_SESSIONS");
    state = v && std::strcmp(v, "0") == 0 ? 0 : 1;
    UseState.store(state, std::memory_order_release);
  }
  return state != 0;
}

void TlsSessionsSetUse(int state) {
  UseState.store(state < 0 ? -1 : state != 0, std::memory_order_release);
  if (!TlsSessionsInUse()) TlsSessionsClear();
}

int TlsSessionsCount() {
  std::lock_guard<std::mutex> hold(Lock);
  return int(Entries.size());
}

}  // namespace OV
