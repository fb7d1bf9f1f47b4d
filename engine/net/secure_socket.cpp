/*
 * Runs a TLS client connection over a Socket by giving OpenSSL a custom BIO whose reads and writes
 * go through replaceable transport functions. setupTLS prepares the connection, handshake is
 * called again while it returns a wait code, then read and write carry data until endTLS or close.
 * A transport result such as TLS_WANT_READ becomes a BIO retry flag, from which SSL_get_error
 * derives the wait code the caller sees.
 */
#include "engine/net/secure_socket.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <mutex>

#include "engine/net/tls_globals.h"
#include "engine/net/tls_sessions.h"

namespace OV {

// --- The BIO between the TLS library and the transport functions ---

struct SecureSocketBio {
  static SecureSocket* Owner(BIO* b) { return static_cast<SecureSocket*>(BIO_get_data(b)); }

  static int Write(BIO* b, const char* data, int size) {
    BIO_clear_retry_flags(b);
    SecureSocket* s = Owner(b);
    int n = s->send_(s->transport_, data, size);
    if (n > 0) return n;
    // Without the retry flag the -1 would count as a broken connection. Either wait code becomes a
    // write retry here.
    if (n == TLS_WANT_WRITE || n == TLS_WANT_READ) BIO_set_retry_write(b);
    return -1;
  }
  static int Read(BIO* b, char* buffer, int size) {
    BIO_clear_retry_flags(b);
    SecureSocket* s = Owner(b);
    int n = s->receive_(s->transport_, buffer, size);
    // 0 goes through as the end of the stream with no retry flag, so a peer that leaves without
    // close_notify ends as TLS_FAILED in read.
    if (n >= 0) return n;
    if (n == TLS_WANT_READ || n == TLS_WANT_WRITE) BIO_set_retry_read(b);
    return -1;
  }
  // The library flushes after writing handshake messages and takes 0 as a failure, so flush
  // reports 1 although Write holds nothing back.
  static long Ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }
  static int Create(BIO* b) {
    BIO_set_init(b, 1);
    return 1;
  }
  static int Destroy(BIO*) { return 1; }

  static BIO_METHOD* Method() {
    static BIO_METHOD* method = [] {
      BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "OV.SecureSocket");
      if (!m) return m;
      BIO_meth_set_write(m, &Write);
      BIO_meth_set_read(m, &Read);
      BIO_meth_set_ctrl(m, &Ctrl);
      BIO_meth_set_create(m, &Create);
      BIO_meth_set_destroy(m, &Destroy);
      return m;
    }();
    return method;
  }
};

int SecureSocket::OwnSend(void* context, const void* data, int size) {
  SecureSocket* s = static_cast<SecureSocket*>(context);
  int n = s->Socket::send(data, size);
  if (n >= 0) return n;
  // wouldBlock looks at errno, so no other system call may come between the failed send and this
  // line.
  return s->wouldBlock() ? TLS_WANT_WRITE : TLS_FAILED;
}

int SecureSocket::OwnReceive(void* context, void* buffer, int size) {
  SecureSocket* s = static_cast<SecureSocket*>(context);
  int n = s->Socket::receive(buffer, size);
  if (n >= 0) return n;
  return s->wouldBlock() ? TLS_WANT_READ : TLS_FAILED;
}

// --- Setting up ---

bool SecureSocket::setupTLS(const char* host, bool verify, int port) {
  endTLS();
  if (!TlsGlobalsBuild()) return false;
  BIO_METHOD* method = SecureSocketBio::Method();
  if (!method) return false;
  tls = SSL_new(verify ? TlsConfig.verifying : TlsConfig.lenient);
  if (!tls) return false;
  BIO* bio = BIO_new(method);
  if (!bio) return false;  // the context stays attached; the next end or close frees it
  BIO_set_data(bio, this);
  // One BIO serves both directions and now belongs to the connection: SSL_free releases it too.
  SSL_set_bio(tls, bio, bio);
  SSL_set_connect_state(tls);

  char name[1024];
  int n = 0;
  // "example.com/path" gives "example.com"; a null host gives an empty name, refused below.
  for (const char* p = host ? host : ""; *p && *p != '/' && *p != '\\' && n < int(sizeof(name)) - 1; p++)
    name[n++] = *p;
  name[n] = 0;
  if (!n) return false;  // nothing to match the certificate against
  uint8_t ip[16];
  if (inet_pton(AF_INET, name, ip) == 1 || inet_pton(AF_INET6, name, ip) == 1) {
    // An address is matched against the certificate's IP entries and is never
    // sent as a server name.
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls), name) != 1) return false;
  } else {
    // A name counts only in the subject alternative names, never in the CN.
    SSL_set_hostflags(tls, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    if (SSL_set_tlsext_host_name(tls, name) != 1 || SSL_set1_host(tls, name) != 1) return false;
  }
  // A session can only be offered before the handshake starts, and it is looked up under the name
  // as cut above.
  if (port > 0) TlsSessionsAttach(tls, name, port, verify);
  return true;
}

void SecureSocket::setTransport(void* context, SendFunc send, ReceiveFunc receive) {
  transport_ = context;
  send_ = send ? send : &OwnSend;
  receive_ = receive ? receive : &OwnReceive;
}

// --- Handshake and records ---

int SecureSocket::handshake() {
  if (!tls) return TLS_OK;
  // SSL_get_error also looks at this thread's error queue, where an error left by an earlier call
  // would turn a plain wait into a failure.
  ERR_clear_error();
  int rc = SSL_do_handshake(tls);
  if (rc == 1) {
    handshake_done_ = true;
    return SSL_get_verify_result(tls) == X509_V_OK ? TLS_OK : TLS_UNVERIFIED;
  }
  switch (SSL_get_error(tls, rc)) {
    case SSL_ERROR_WANT_READ: return TLS_WANT_READ;
    case SSL_ERROR_WANT_WRITE: return TLS_WANT_WRITE;
    default: break;
  }
  // The verifying configuration aborts the handshake on a bad certificate; the recorded result
  // tells that apart from other failures.
  if (SSL_get_verify_result(tls) != X509_V_OK) return TLS_UNVERIFIED;
  return TLS_FAILED;
}

// After a wait code, repeat the call with the same data and size: the library may already have a
// record of it under way.
int SecureSocket::write(const void* data, int size) {
  if (!tls) return TLS_FAILED;
  ERR_clear_error();
  int rc = SSL_write(tls, data, size);
  if (rc > 0) return rc;
  switch (SSL_get_error(tls, rc)) {
    case SSL_ERROR_WANT_READ: return TLS_WANT_READ;
    case SSL_ERROR_WANT_WRITE: return TLS_WANT_WRITE;
    default: return TLS_FAILED;
  }
}

int SecureSocket::read(void* buffer, int size) {
  if (!tls) return TLS_FAILED;
  ERR_clear_error();
  int rc = SSL_read(tls, buffer, size);
  if (rc > 0) return rc;
  switch (SSL_get_error(tls, rc)) {
    case SSL_ERROR_WANT_READ: return TLS_WANT_READ;
    case SSL_ERROR_WANT_WRITE: return TLS_WANT_WRITE;
    case SSL_ERROR_ZERO_RETURN: return 0;  // close_notify: the only clean end
    default: return TLS_FAILED;
  }
}

bool SecureSocket::buffered() const { return tls && SSL_has_pending(tls) == 1; }

const char* SecureSocket::tlsVersion() const { return tls && handshake_done_ ? SSL_get_version(tls) : nullptr; }

bool SecureSocket::resumed() const { return tls && handshake_done_ && SSL_session_reused(tls) == 1; }

const char* SecureSocket::cipherSuite() const {
  if (!tls || !handshake_done_) return nullptr;
  const SSL_CIPHER* c = SSL_get_current_cipher(tls);
  return c ? SSL_CIPHER_get_name(c) : nullptr;
}

// SSL_shutdown still sends through send_, so the transport context must stay valid until this has
// run. Calling it again does nothing.
void SecureSocket::endTLS() {
  if (!tls) return;
  // One attempt at close_notify: the socket is non-blocking and nobody waits.
  if (handshake_done_ && is()) SSL_shutdown(tls);
  SSL_free(tls);
  ERR_clear_error();
  tls = nullptr;
  handshake_done_ = false;
}

// TLS ends first because close_notify needs the descriptor still open.
void SecureSocket::close() {
  endTLS();
  Socket::close();
}

}  // namespace OV
