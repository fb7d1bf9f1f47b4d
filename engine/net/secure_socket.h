// SecureSocket: a Socket with an optional TLS client connection on top. The
// TLS records travel through transport functions that the owner may replace
// (the HTTP client counts the raw bytes that way); by default they are the
// socket's own send and receive. Nothing here blocks: every TLS step that
// needs the peer reports which way it wants to wait.
#pragma once
#include "engine/net/socket.h"

typedef struct ssl_st SSL;

namespace OV {

// Results of the TLS steps and of the transport functions, besides byte counts.
enum TLS_RESULT : int {
  TLS_OK = 0,
  TLS_FAILED = -1,
  TLS_WANT_READ = -2,
  TLS_WANT_WRITE = -3,
  TLS_UNVERIFIED = -4,  // the peer certificate did not verify
};

class SecureSocket : public Socket {
 public:
  // Transport functions: bytes moved, 0 at the end of the stream,
  // TLS_WANT_READ / TLS_WANT_WRITE when the socket would block, any other
  // negative value for a broken connection.
  using SendFunc = int (*)(void* context, const void* data, int size);
  using ReceiveFunc = int (*)(void* context, void* buffer, int size);

  SecureSocket() = default;
  ~SecureSocket() { close(); }

  // Ends any previous TLS connection and prepares a new one for host (its
  // first component, up to '/' or '\'), which names the server (SNI) and must
  // match its certificate. verify false asks for the lenient configuration,
  // which only builds with test hooks have. With the server's port the
  // connection resumes a session kept from an earlier one to the same name,
  // port and configuration (see tls_sessions.h); port 0 always does the full
  // handshake. False when the library, the configuration or the host name is
  // refused.
  bool setupTLS(const char* host, bool verify, int port = 0);
  void setTransport(void* context, SendFunc send, ReceiveFunc receive);

  int handshake();  // TLS_OK (also without TLS), TLS_FAILED, TLS_WANT_*, TLS_UNVERIFIED
  // One TLS write or read: bytes, 0 when the peer closed the TLS connection
  // cleanly (read only), else a TLS_RESULT. A peer that drops the connection
  // without closing TLS is TLS_FAILED: its data may have been cut short.
  int write(const void* data, int size);
  int read(void* buffer, int size);
  // The library holds received bytes (a decrypted record, or records read
  // ahead) that a read takes without waiting for the socket.
  bool buffered() const;

  bool hasTLS() const { return tls != nullptr; }
  const char* tlsVersion() const;   // "TLSv1.3"; null without TLS or before the handshake ends
  const char* cipherSuite() const;  // null likewise
  bool resumed() const;             // the finished handshake resumed a kept session

  void endTLS();  // sends close_notify and frees the connection; the descriptor stays
  void close();   // endTLS, then Socket::close

  SSL* tls = nullptr;

 private:
  friend struct SecureSocketBio;
  static int OwnSend(void* context, const void* data, int size);
  static int OwnReceive(void* context, void* buffer, int size);

  void* transport_ = this;
  SendFunc send_ = &OwnSend;
  ReceiveFunc receive_ = &OwnReceive;
  bool handshake_done_ = false;
};

}  // namespace OV
