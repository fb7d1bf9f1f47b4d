// TlsSessions: the process's cache of TLS client sessions, so a new connection
// to a server met before resumes its session instead of repeating the full
// handshake (key exchange, certificate chain and its verification).
//
// A session is kept under its server name (the text matched against the
// certificate), port and configuration (verifying or lenient), and only once
// its certificate verified: a resumed session skips the certificate, so it
// must come from a handshake that checked the same name, port and settings.
#pragma once

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace OV {

// Makes a client configuration hand its new sessions to the cache.
void TlsSessionsEnable(SSL_CTX* ctx);
// Names the server of a connection not yet started and offers it the cached
// session for name, port and configuration, if one is still valid.
void TlsSessionsAttach(SSL* tls, const char* name, int port, bool verify);
void TlsSessionsClear();  // drops every cached session; also when the trusted roots change
int TlsSessionsCount();

// Whether connections keep and resume sessions: yes unless the environment's
// OV_TLS_SESSIONS is "0". TlsSessionsSetUse replaces that from now on (0 off,
// 1 on, -1 reads the environment again); switching off drops what is kept.
bool TlsSessionsInUse();
void TlsSessionsSetUse(int state);

}  // namespace OV
