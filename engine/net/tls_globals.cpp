#include "engine/net/tls_globals.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>

#include "engine/base/env.h"
#include "engine/net/root_store.h"
#include "engine/net/tls_sessions.h"

namespace OV {

TlsGlobals TlsConfig;

namespace {

constexpr size_t ReadAheadBytes = 256 * 1024;

// Extra roots outlive a rebuild of the configurations, so they are kept apart.
STACK_OF(X509)* ExtraRoots = nullptr;

SSL_CTX* NewClientContext(X509_STORE* roots, int verify_mode) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return nullptr;
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  // No TLS 1.2 session tickets; sessions (TLS 1.2 ids, TLS 1.3 tickets) are
  // kept per server so the next connection skips the full handshake.
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  TlsSessionsEnable(ctx);
  // Read as many records as the socket holds in one call instead of a header
  // and a body call per 16 KiB record.
  SSL_CTX_set_read_ahead(ctx, 1);
  SSL_CTX_set_default_read_buffer_len(ctx, ReadAheadBytes);
  SSL_CTX_set_verify(ctx, verify_mode, nullptr);
  SSL_CTX_set1_cert_store(ctx, roots);
  return ctx;
}

int AddPemFile(const char* pem_file, STACK_OF(X509)* to) {
  FILE* f = pem_file ? std::fopen(pem_file, "rb") : nullptr;
  if (!f) return 0;
  int added = 0;
  while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
    sk_X509_push(to, cert);
    added++;
  }
  ERR_clear_error();  // the read that ends the loop leaves a "no start line" error
  std::fclose(f);
  return added;
}

}  // namespace

bool TlsTrustExtraRoots(const char* pem_file) {
  RecursiveLockGuard guard(TlsConfig.lock);
  STACK_OF(X509)* read = sk_X509_new_null();
  int added = AddPemFile(pem_file, read);
  if (!ExtraRoots) ExtraRoots = sk_X509_new_null();
  for (int i = 0; i < sk_X509_num(read); i++) {
    X509* cert = sk_X509_value(read, i);
    if (TlsConfig.roots) X509_STORE_add_cert(TlsConfig.roots, cert);
    sk_X509_push(ExtraRoots, cert);
  }
  sk_X509_free(read);
  // A kept session was verified against the roots as they were.
  if (added > 0) TlsSessionsClear();
  return added > 0;
}

bool TlsGlobalsBuild() {
  if (__atomic_load_n(&TlsConfig.ready, __ATOMIC_ACQUIRE)) return true;
  RecursiveLockGuard guard(TlsConfig.lock);
  if (TlsConfig.ready) return true;
  if (OPENSSL_init_ssl(0, nullptr) != 1) return false;

  X509_STORE* roots = X509_STORE_new();
  if (!roots) return false;
  LoadRootStore(roots);
#ifdef OV_TEST_HOOKS
  if (const char* extra = EnvGet("OV_TLS_EXTRA_CA_FILE"); extra && *extra) {
    STACK_OF(X509)* read = sk_X509_new_null();
    AddPemFile(extra, read);
    for (int i = 0; i < sk_X509_num(read); i++) X509_STORE_add_cert(roots, sk_X509_value(read, i));
    sk_X509_pop_free(read, X509_free);
  }
#endif
  for (int i = 0; ExtraRoots && i < sk_X509_num(ExtraRoots); i++)
    X509_STORE_add_cert(roots, sk_X509_value(ExtraRoots, i));

  SSL_CTX* verifying = NewClientContext(roots, SSL_VERIFY_PEER);
#ifdef OV_TEST_HOOKS
  // SSL_VERIFY_NONE still verifies the chain and records the result; it only
  // lets the handshake finish, so the caller sees the failure and decides.
  SSL_CTX* lenient = NewClientContext(roots, SSL_VERIFY_NONE);
#else
  SSL_CTX* lenient = verifying;
  if (lenient) SSL_CTX_up_ref(lenient);
#endif
  if (!verifying || !lenient) {
    SSL_CTX_free(verifying);
    SSL_CTX_free(lenient);
    X509_STORE_free(roots);
    return false;
  }
  TlsConfig.verifying = verifying;
  TlsConfig.lenient = lenient;
  TlsConfig.roots = roots;
  __atomic_store_n(&TlsConfig.ready, true, __ATOMIC_RELEASE);
  return true;
}

void TlsGlobalsFree() {
  RecursiveLockGuard guard(TlsConfig.lock);
  if (!TlsConfig.ready) return;
  __atomic_store_n(&TlsConfig.ready, false, __ATOMIC_RELEASE);
  TlsSessionsClear();  // they belong to the configurations freed here
  // Live connections hold their own references to the contexts and the store.
  SSL_CTX_free(TlsConfig.verifying);
  SSL_CTX_free(TlsConfig.lenient);
  X509_STORE_free(TlsConfig.roots);
  TlsConfig.verifying = TlsConfig.lenient = nullptr;
  TlsConfig.roots = nullptr;
}

}  // namespace OV
