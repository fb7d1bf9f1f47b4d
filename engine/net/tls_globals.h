// TlsGlobals: the process's TLS client configurations, built on the first TLS
// connection and shared read-only by every connection after that. Both trust
// the embedded root store (plus any extra roots the process added); the
// lenient one, which lets a handshake finish on a certificate that does not
// verify, exists only in builds with test hooks.
#pragma once
#include "engine/misc/lock.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_store_st X509_STORE;

namespace OV {

struct TlsGlobals {
  bool ready = false;
  RecursiveLock lock;
  SSL_CTX* verifying = nullptr;
  SSL_CTX* lenient = nullptr;  // the verifying one again without test hooks
  X509_STORE* roots = nullptr;
};
extern TlsGlobals TlsConfig;

// Builds the configurations when they are not ready; false when the library
// or a configuration cannot be set up (the next call tries again).
bool TlsGlobalsBuild();
void TlsGlobalsFree();

// Trusts the certificates of a PEM file in addition to the embedded store, for
// this process only: for test servers with their own authority. Takes effect
// at once, also for configurations built already. False when the file holds
// no certificate. In builds with test hooks the file named by
// OV_TLS_EXTRA_CA_FILE is added the same way when the configuration is built.
bool TlsTrustExtraRoots(const char* pem_file);

}  // namespace OV
