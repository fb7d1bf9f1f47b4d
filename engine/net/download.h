// Download: the engine's HTTP/1.1 client. One object performs one request
// (GET, HEAD or POST, plain or over TLS) on a worker thread of its own
// ("OV.Download") and leaves the reply's status, body, sizes and date in
// public fields that the owner polls. The client has no timeout of its own:
// the owner loops on wait(100) with its own deadline and calls stop.
//
// Map: fields | owner interface | request building (download_request.cpp) |
//      worker pass (download_worker.cpp)
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/base/str.h"
#include "engine/memory/mem_ptr.h"
#include "engine/memory/memb.h"
#include "engine/memory/mems.h"
#include "engine/misc/date_time.h"
#include "engine/misc/thread.h"
#include "engine/misc/thread_event.h"
#include "engine/net/http_param.h"
#include "engine/net/resolve_host.h"
#include "engine/net/secure_socket.h"

namespace OV {

class Download {
 public:
  enum STATE : uint8_t {
    NONE = 0,
    CONNECTING = 1,
    CONNECTED = 2,  // TLS handshake
    SENDING = 3,
    RECEIVING = 4,
    DONE = 5,   // a 2xx reply received in full
    ERROR = 6,  // failed, or a complete reply outside 2xx (code and data kept)
  };
  enum FLAG : uint8_t {
    FLAG_CHUNKED = 1,
    FLAG_RESOLVED_OR_HEADER = 2,  // connecting: addresses resolved; receiving: header complete
    FLAG_ALLOW_UNVERIFIED = 4,
    FLAG_UNVERIFIED = 8,
  };
  static constexpr int64_t DefaultMaxSize = int64_t(1) << 30;
  static constexpr int BufferSize = 65536;      // one read; also one upload piece
  static constexpr int MaxHeaderSize = 65536;   // a longer response header is refused
  static constexpr int MaxRedirects = 10;

  Download();
  ~Download();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // Stops any previous request and starts this one. offset/size ask for a
  // range: size 0 asks for headers only (HEAD), -1 for everything from offset.
  // allow_unverified lets a TLS certificate that does not verify through; it
  // is honoured only in builds with test hooks.
  Download& create(const Str& url, MemPtr<HttpParam> params = {}, MemPtr<HttpFile> files = {},
                   int64_t offset = 0, int64_t size = -1, bool paused = false,
                   bool allow_unverified = false, ThreadEvent* event = nullptr);
  Download& del(int wait_ms = -1);  // returns only after the worker's pass has ended
  void stop();                       // asks the worker to end after its current pass
  bool wait(int ms);                 // true when the worker has ended or none runs
  bool certificateUnverified() const { return flags & FLAG_UNVERIFIED; }
  Thread& thread() { return thread_; }  // to resume a download created paused

  // --- Public fields, written by the worker only ---
  // A state change is published after the fields it covers, so an owner that
  // sees DONE reads a complete body.
  std::atomic<uint8_t> state{NONE};
  uint16_t code = 0;  // status of the final response; 0 without a usable reply
  int64_t offset = 0;
  std::atomic<int64_t> done{0};  // body bytes so far
  std::atomic<int64_t> size{0};  // requested length, then the body length (-1 unknown)
  std::atomic<int64_t> total{0};  // size of the whole resource, -1 unknown
  std::atomic<int64_t> sent{0};   // upload file bytes sent
  int64_t to_send = 0;            // upload file bytes in all
  std::atomic<int64_t> raw_sent{0};      // bytes written to the connection, TLS included
  std::atomic<int64_t> raw_received{0};  // bytes read from it
  int64_t max_size = -1;          // largest body accepted; -1: 1 GiB
  uint8_t* data = nullptr;        // the body (owned)
  const char* tls_version = nullptr;
  const char* cipher_suite = nullptr;
  DateTime modify_time;           // Last-Modified, zero when absent or invalid

  // The caller's rule for redirects, set before create and kept by it: asked
  // on the worker thread for every new URL (never https to http, which is
  // always refused); false ends the download in ERROR with the redirect's
  // code kept and refused_url naming the hop. Null follows every redirect.
  using RedirectRule = bool (*)(const char* next_url, void* user);
  RedirectRule redirect_rule = nullptr;
  void* redirect_user = nullptr;
  Str8 answered_url;  // the URL whose reply this is, after the redirects followed
  Str8 refused_url;   // the redirect the rule refused; empty when none was

  // Reads reply, bytes as a server would send them, as the answer to a GET of
  // url (offset and size as create's) on this thread, through the worker's own
  // steps: for the reply parser's tests and fuzzing. Ends with the state
  // DONE or ERROR, or CONNECTING when the reply redirects (nothing is
  // connected); true when the reply was complete and of a 2xx code.
  bool readReply(const Str& url, const void* reply, int n, int64_t offset = 0, int64_t size = -1);

  // --- Request building, exposed for the tests of the wire format ---
  static Str8 requestHeader(const Str8& url, const char* method);
  static Str8 rangeValue(int64_t offset, int64_t size);

 private:
  // --- Worker ---
  static bool ThreadFunc(Thread& thread);
  bool update();
  bool fail();
  bool failInvalid();  // code 0, body freed, then fail
  void release();      // connection, blocks, addresses, transfer texts
  void signal();
  void setState(uint8_t s);
  int64_t byteLimit() const;

  bool connectStep();
  bool handshakeStep();
  bool sendStep();
  bool receiveStep();
  bool startResolve();
  bool parseHeader(int body_at, int read);
  bool redirect(const char* location, int length, int status);
  bool parseChunked(const uint8_t* bytes, int n);
  bool appendBlocks(const uint8_t* bytes, int n);
  void prepareBody(int64_t from);
  bool finishBody();  // state 5 or 6 by the code
  bool bodyComplete() const;

  int sendSome(const void* bytes, int n);
  int receiveSome(void* buffer, int n);
  int receiveNow(void* buffer, int n);  // never waits: IO_AGAIN when nothing is at hand
  static int TlsSend(void* self, const void* data, int size);
  static int TlsReceive(void* self, void* buffer, int size);

  Str8 partHeader(int i) const;
  int64_t fileSize(int i) const;
  bool buildRequest(MemPtr<HttpParam> params);
  bool rebuildForRedirect(bool keep_method);

  uint8_t flags = 0;
  uint8_t chunk_state_ = 0;
  uint8_t redirects_ = 0;
  int32_t chunk_left_ = 0;
  int32_t send_pos_ = 0;
  int32_t file_index_ = 0;
  MemPtr<HttpFile> files_;
  ThreadEvent* event_ = nullptr;
  Str8 url_;
  Str8 request_;
  Str8 tail_;
  Str8 header_;
  Str8 part_prefix_;
  Str url_text_;
  Thread thread_;
  SecureSocket socket_;
  Memb<uint8_t> received_{BufferSize};
  Mems<SockAddr> addresses_;
  HostLookup lookup_;
  uint8_t* buffer_ = nullptr;  // BufferSize bytes while the worker runs
  const uint8_t* reply_ = nullptr;  // readReply's bytes, read in place of the connection
  int64_t reply_left_ = 0;
  int64_t prepared_ = 0;       // bytes of data made ready for receiving

  // What a 307 or 308 redirect repeats: the method, the content lines and the
  // start of the body, and where each upload file began.
  Str8 method_;
  Str8 content_lines_;
  Str8 body_start_;
  Str8 body_tail_;
  Mems<int64_t> file_starts_;
  Mems<int64_t> file_sizes_;
  bool posting_ = false;
};

}  // namespace OV
