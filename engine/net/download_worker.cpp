// Download's worker: one pass of the "OV.Download" thread does a small bounded
// piece of work for the current state (one connect attempt, one handshake
// step, one piece sent or one read), waiting at most 1 ms, so a stop request
// is seen within milliseconds. Name resolution runs on a helper thread that
// the pass only polls.
//
// Map: pass and failure | connecting | handshake | sending | response header |
//      redirects | body and chunked decoding | transport
#include <sys/mman.h>

#include <cstring>

#include "engine/base/alloc.h"
#include "engine/base/char_table.h"
#include "engine/base/text.h"
#include "engine/net/download.h"
#include "engine/net/url_escape.h"

namespace OV {

namespace {

constexpr int IO_FAILED = -1;
constexpr int IO_AGAIN = -2;  // nothing moved now; try on a later pass
constexpr int64_t MaxBlockBytes = 0x7FFFFFFF;
// What one pass reads of a known-length body at most, so a stop is still seen
// within about a millisecond on a fast connection.
constexpr int64_t MaxPassBytes = 1 << 20;
// A known-length body is made ready for writing this much at a time, ahead of
// the reads into it.
constexpr int64_t PreparePiece = 4 << 20;

constexpr uint16_t RedirectCodes[] = {301, 302, 303, 307, 308};
constexpr const char* MonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                      "jul", "aug", "sep", "oct", "nov", "dec"};

bool SameNoCase(const char* a, int n, const char* b) {
  for (int i = 0; i < n; i++, b++)
    if (!*b || CharOrder8[uint8_t(a[i])] != CharOrder8[uint8_t(*b)]) return false;
  return *b == 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 1 to 18 decimal digits and nothing else.
bool ParseLength(const char* p, int n, int64_t& out) {
  if (n < 1 || n > 18) return false;
  int64_t v = 0;
  for (int i = 0; i < n; i++) {
    if (!IsDigit(p[i])) return false;
    v = v * 10 + (p[i] - '0');
  }
  out = v;
  return true;
}

struct Field {
  const char* value = nullptr;
  int length = 0;
};

// Calls fn(name, name length, value, value length) for each header line after
// the status line; values are trimmed of spaces and tabs.
template <typename FN> void ForEachField(const Str8& header, FN fn) {
  const char* p = header.text();
  const char* end = p + header.length();
  const char* line = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
  while (line && line + 1 < end) {
    const char* start = line + 1;
    const char* next = static_cast<const char*>(std::memchr(start, '\n', size_t(end - start)));
    const char* stop = next ? next : end;
    if (stop > start && stop[-1] == '\r') stop--;
    const char* colon = static_cast<const char*>(std::memchr(start, ':', size_t(stop - start)));
    if (colon) {
      const char* v = colon + 1;
      const char* ve = stop;
      while (v < ve && (*v == ' ' || *v == '\t')) v++;
      while (ve > v && (ve[-1] == ' ' || ve[-1] == '\t')) ve--;
      if (!fn(start, int(colon - start), v, int(ve - v))) return;
    }
    line = next;
  }
}

Field FindField(const Str8& header, const char* name) {
  Field f;
  ForEachField(header, [&](const char* n, int nl, const char* v, int vl) {
    if (!SameNoCase(n, nl, name)) return true;
    f.value = v;
    f.length = vl;
    return false;
  });
  return f;
}

// An RFC 7231 date, "Sun, 06 Nov 1994 08:49:37 GMT", taken as written.
DateTime ParseHttpDate(const char* p, int n) {
  DateTime t;
  const char* end = p + n;
  const char* comma = static_cast<const char*>(std::memchr(p, ',', size_t(n)));
  if (!comma) return t.zero();
  p = comma + 1;
  auto spaces = [&] { while (p < end && *p == ' ') p++; };
  auto number = [&] {
    int v = 0;
    for (int d = 0; p < end && IsDigit(*p) && d < 6; p++, d++) v = v * 10 + (*p - '0');
    return v;
  };
  spaces();
  t.day = uint8_t(number());
  spaces();
  if (end - p < 3) return t.zero();
  int month = 0;
  for (int m = 0; m < 12 && !month; m++)
    if (SameNoCase(p, 3, MonthNames[m])) month = m + 1;
  if (!month) return t.zero();
  t.month = uint8_t(month);
  p += 3;
  spaces();
  t.year = int16_t(number());
  spaces();
  t.hour = uint8_t(number());
  if (p < end && *p == ':') {
    p++;
    t.minute = uint8_t(number());
    if (p < end && *p == ':') {
      p++;
      t.second = uint8_t(number());
    }
  }
  if (!t.valid()) t.zero();
  return t;
}

// A Location value keeps the escapes it already has ("%20" stays); any other
// byte outside the URL set is escaped as for the owner's URL.
void AppendLocation(Str8& out, const char* p, int n) {
  for (int i = 0; i < n; i++) {
    if (p[i] == '%' && i + 2 < n && HexValue(p[i + 1]) >= 0 && HexValue(p[i + 2]) >= 0) {
      out += '%';
      continue;
    }
    AppendUrlEscaped(out, p + i, 1);
  }
}

// Maps the pages of a fresh block before data is received into it. Left to
// the reads, a page fault per 4 KiB is taken inside recv (or the TLS copy);
// inside recv the socket stays locked while the kernel zeroes the page, which
// on a fast link costs about a third of the throughput. One call maps the
// whole range.
void PrepareForWrite(uint8_t* p, int64_t n) {
  if (n <= 0) return;
  const uintptr_t page = 4096;
#ifdef MADV_POPULATE_WRITE
  uintptr_t start = uintptr_t(p) & ~(page - 1);
  if (madvise(reinterpret_cast<void*>(start), size_t(uintptr_t(p) + uintptr_t(n) - start), MADV_POPULATE_WRITE) == 0)
    return;
#endif
  // Older kernels: touch one byte a page; the bytes are not the body's yet.
  volatile uint8_t* v = p;
  for (int64_t i = 0; i < n; i += int64_t(page)) v[i] = 0;
  v[n - 1] = 0;
}

}  // namespace

// --- Pass and failure ---

bool Download::ThreadFunc(Thread& thread) { return static_cast<Download*>(thread.user())->update(); }

int64_t Download::byteLimit() const { return max_size >= 0 ? max_size : DefaultMaxSize; }

void Download::release() {
  lookup_.cancel();
  socket_.close();
  received_.del();
  addresses_.del();
  url_.del();
  request_.del();
  tail_.del();
  header_.del();
  part_prefix_.del();
  Free(buffer_);
}

bool Download::fail() {
  thread_.stop();
  release();
  setState(ERROR);
  return false;
}

bool Download::failInvalid() {
  code = 0;
  Free(data);
  return fail();
}

bool Download::update() {
  uint8_t s = state.load(std::memory_order_relaxed);
  if (s >= CONNECTING && s <= RECEIVING && !buffer_) buffer_ = static_cast<uint8_t*>(Alloc(BufferSize));
  switch (s) {
    case CONNECTING: return connectStep();
    case CONNECTED: return handshakeStep();
    case SENDING: return sendStep();
    case RECEIVING: return receiveStep();
    default: release(); return false;
  }
}

// --- Connecting ---

bool Download::startResolve() {
  flags |= FLAG_RESOLVED_OR_HEADER;
  const char* u = url_.text();
  bool tls;
  int port;
  if (StartsWith(u, "https://")) {
    tls = true;
    port = 443;
    u += 8;
  } else if (StartsWith(u, "http://")) {
    tls = false;
    port = 80;
    u += 7;
  } else {
    return fail();
  }
  char host[1024];
  int n = 0;
  for (; u[n] && u[n] != '/' && u[n] != '\\' && n < int(sizeof(host)) - 1; n++) host[n] = u[n];
  host[n] = 0;
  if (char* colon = std::strchr(host, ':')) {
    *colon = 0;
    int64_t p = -1;
    if (!ParseLength(colon + 1, int(std::strlen(colon + 1)), p) || p < 1 || p > 65535) return fail();
    port = int(p);
  }
  if (!host[0]) return fail();
  if (tls) {
    if (!socket_.setupTLS(host, !(flags & FLAG_ALLOW_UNVERIFIED), port)) return fail();
    socket_.setTransport(this, &Download::TlsSend, &Download::TlsReceive);
  } else {
    socket_.endTLS();
  }
  if (!lookup_.start(Str(host), port)) return fail();
  return true;
}

bool Download::connectStep() {
  if (!socket_.is()) {
    if (!(flags & FLAG_RESOLVED_OR_HEADER)) return startResolve();
    if (lookup_.running()) {
      if (!lookup_.wait(1, addresses_)) return true;
      if (!addresses_.elms()) return fail();
    }
    if (!addresses_.elms()) return fail();
    SockAddr addr = addresses_[0];
    addresses_.remove(0);
    if (!socket_.createTcp()) return fail();
    int r = socket_.connect(addr, 1);
    if (r == Socket::CONNECT_PENDING) return true;
    if (r == Socket::CONNECT_FAILED) {
      socket_.Socket::close();  // the TLS context stays for the next address
      return true;
    }
  } else {
    bool ready = socket_.connectReady(1);
    if (socket_.connectFailed()) {
      socket_.Socket::close();
      return true;
    }
    if (!ready) return true;
  }
  flags &= uint8_t(~FLAG_RESOLVED_OR_HEADER);
  addresses_.del();
  setState(CONNECTED);
  return handshakeStep();
}

// --- Handshake ---

bool Download::handshakeStep() {
  int r = socket_.handshake();
  if (r == TLS_WANT_READ) {
    socket_.waitReadable(1);
    return true;
  }
  if (r == TLS_WANT_WRITE) {
    socket_.waitWritable(1);
    return true;
  }
  if (r == TLS_UNVERIFIED) {
    flags |= FLAG_UNVERIFIED;
    if (!(flags & FLAG_ALLOW_UNVERIFIED)) return fail();
    r = TLS_OK;
  }
  if (r != TLS_OK) return fail();
  tls_version = socket_.tlsVersion();
  cipher_suite = socket_.cipherSuite();
  setState(SENDING);
  return sendStep();
}

// --- Sending ---

bool Download::sendStep() {
  if (request_.length()) {
    if (!socket_.waitWritable(1)) return true;
    int n = sendSome(request_.data() + send_pos_, request_.length() - send_pos_);
    if (n == IO_AGAIN) return true;
    if (n < 1) return fail();
    send_pos_ += n;
    if (send_pos_ >= request_.length()) {
      send_pos_ = 0;
      request_.clear();
    }
    return true;
  }
  while (file_index_ < files_.count()) {
    HttpFile& f = files_[file_index_];
    int64_t remaining = fileSize(file_index_);
    if (remaining >= 1) {
      if (!socket_.waitWritable(1)) return true;
      int want = int(remaining < BufferSize ? remaining : BufferSize);
      if (!f.stream.get(buffer_, want)) return fail();
      int n = sendSome(buffer_, want);
      if (n == IO_AGAIN) n = 0;
      else if (n < 1) return fail();
      sent += n;
      if (f.size >= 0) f.size -= n;
      if (n < want && !f.stream.pos(f.stream.pos() - (want - n))) return fail();
      return true;
    }
    file_index_++;
    if (file_index_ < files_.count()) {
      request_ = "\r\n";
      request_ += partHeader(file_index_);
      return true;
    }
  }
  if (tail_.length()) {
    request_.swap(tail_);
    return true;
  }
  setState(RECEIVING);
  return receiveStep();
}

// --- Receiving ---

bool Download::bodyComplete() const {
  if (!(flags & FLAG_RESOLVED_OR_HEADER)) return false;
  int64_t s = size.load(std::memory_order_relaxed);
  if (s >= 0) return done.load(std::memory_order_relaxed) >= s;
  return (flags & FLAG_CHUNKED) && chunk_state_ == 3;
}

bool Download::finishBody() {
  if (size.load(std::memory_order_relaxed) < 0) {
    int64_t length = received_.elms();
    data = static_cast<uint8_t*>(Alloc(length));
    received_.copyTo(data);
    received_.del();
    size = length;
    total = length;
  }
  setState(code >= 200 && code <= 299 ? DONE : ERROR);
  return true;
}

void Download::prepareBody(int64_t from) {
  int64_t s = size.load(std::memory_order_relaxed);
  int64_t end = s - from < PreparePiece ? s : from + PreparePiece;
  PrepareForWrite(data + from, end - from);
  prepared_ = end;
}

bool Download::appendBlocks(const uint8_t* bytes, int n) {
  int at = received_.addNum(n);
  while (n > 0) {
    int room = BufferSize - (at & (BufferSize - 1));
    int piece = n < room ? n : room;
    std::memcpy(&received_[at], bytes, size_t(piece));
    at += piece;
    bytes += piece;
    n -= piece;
  }
  return true;
}

bool Download::receiveStep() {
  if (bodyComplete()) return finishBody();
  // Bytes the TLS library read ahead are there without the socket.
  if (!reply_ && !socket_.buffered() && !socket_.waitReadable(1)) return true;

  if (!(flags & FLAG_RESOLVED_OR_HEADER)) {
    int n = receiveSome(buffer_, BufferSize);
    if (n == IO_AGAIN) return true;
    if (n < 1) return fail();
    if (!header_.capacity()) header_.reserve(MaxHeaderSize);
    int i = 0;
    bool complete = false;
    while (i < n && !complete) {
      uint8_t b = buffer_[i++];
      if (!b || header_.length() >= MaxHeaderSize) return failInvalid();
      header_ += char(b);
      int len = header_.length();
      complete = len >= 4 && std::memcmp(header_.data() + len - 4, "\r\n\r\n", 4) == 0;
    }
    if (!complete) return true;
    flags |= FLAG_RESOLVED_OR_HEADER;
    return parseHeader(i, n);
  }

  int64_t s = size.load(std::memory_order_relaxed);
  if (s >= 0) {
    // Straight into the body. A TLS read gives at most one record (16 KiB),
    // so the pass reads on, without waiting, while more is at hand.
    for (int64_t moved = 0; moved < MaxPassBytes;) {
      int64_t d = done.load(std::memory_order_relaxed);
      if (prepared_ <= d) prepareBody(d);
      int64_t want = prepared_ - d;
      int n = moved ? receiveNow(data + d, int(want)) : receiveSome(data + d, int(want));
      if (n == IO_AGAIN) return true;
      if (n < 1) {
        Free(data);
        return fail();
      }
      done = d + n;
      if (d + n >= s) return finishBody();
      if (!socket_.hasTLS()) return true;  // one recv already took all the socket had
      moved += n;
    }
    return true;
  }
  int n = receiveSome(buffer_, BufferSize);
  if (n == IO_AGAIN) return true;
  if (flags & FLAG_CHUNKED) {
    if (n < 1) return fail();  // cut off before the last chunk
    if (!parseChunked(buffer_, n)) return failInvalid();
    if (chunk_state_ == 3) return finishBody();
    return true;
  }
  // Without a length only a clean close ends the body; a reset or a broken
  // TLS connection may have cut it short.
  if (n == 0) return finishBody();
  if (n < 0) return fail();
  int64_t limit = byteLimit() < MaxBlockBytes ? byteLimit() : MaxBlockBytes;
  if (done.load(std::memory_order_relaxed) + n > limit) return failInvalid();
  appendBlocks(buffer_, n);
  done += n;
  return true;
}

bool Download::parseHeader(int body_at, int read) {
  const char* h = header_.text();
  // HTTP/1.0 replies are read the same way: every request asks for the
  // connection's close, so the reply ends the connection either way.
  if (header_.length() < 13 || !(StartsWith(h, "HTTP/1.1") || StartsWith(h, "HTTP/1.0")) || h[8] != ' ' || !IsDigit(h[9]) || !IsDigit(h[10]) ||
      !IsDigit(h[11]) || (h[12] != ' ' && h[12] != '\r'))
    return failInvalid();
  int status = (h[9] - '0') * 100 + (h[10] - '0') * 10 + (h[11] - '0');
  if (status < 100) return failInvalid();

  for (uint16_t r : RedirectCodes) {
    if (status != r) continue;
    Field loc = FindField(header_, "Location");
    if (loc.value) return redirect(loc.value, loc.length, status);
  }
  code = uint16_t(status);

  Field te = FindField(header_, "Transfer-Encoding");
  if (te.value) {
    if (SameNoCase(te.value, te.length, "chunked"))
      flags |= FLAG_CHUNKED;
    else if (!SameNoCase(te.value, te.length, "identity"))
      return failInvalid();
  }

  bool has_length = false, bad_length = false;
  int64_t length = -1;
  ForEachField(header_, [&](const char* n, int nl, const char* v, int vl) {
    if (!SameNoCase(n, nl, "Content-Length")) return true;
    int64_t l;
    if (!ParseLength(v, vl, l) || (has_length && l != length)) {
      bad_length = true;
      return false;
    }
    has_length = true;
    length = l;
    return true;
  });
  if (bad_length) return failInvalid();

  int64_t range_total = -1;
  Field cr = FindField(header_, "Content-Range");
  if (cr.value) {
    const char* slash = static_cast<const char*>(std::memchr(cr.value, '/', size_t(cr.length)));
    if (slash) ParseLength(slash + 1, int(cr.value + cr.length - slash - 1), range_total);
  }
  bool no_body = status == 204 || status == 304 || status < 200;
  if (size.load(std::memory_order_relaxed) == 0) {
    total = has_length ? length : range_total >= 0 ? range_total : 0;
  } else {
    int64_t s = no_body ? 0 : (flags & FLAG_CHUNKED) ? -1 : has_length ? length : -1;
    size = s;
    total = range_total >= 0 ? range_total : s;
  }

  Field lm = FindField(header_, "Last-Modified");
  if (lm.value)
    modify_time = ParseHttpDate(lm.value, lm.length);
  else
    modify_time.zero();

  // The rest of the read that completed the header starts the body.
  const uint8_t* body = buffer_ + body_at;
  int n = read - body_at;
  int64_t s = size.load(std::memory_order_relaxed);
  if (s >= 0) {
    if (s > byteLimit() || s < n) return failInvalid();
    data = static_cast<uint8_t*>(Alloc(s));
    prepared_ = 0;
    if (n) std::memcpy(data, body, size_t(n));
    done = n;
  } else if (flags & FLAG_CHUNKED) {
    if (!parseChunked(body, n)) return failInvalid();
  } else {
    int64_t limit = byteLimit() < MaxBlockBytes ? byteLimit() : MaxBlockBytes;
    if (done.load(std::memory_order_relaxed) + n > limit) return failInvalid();
    appendBlocks(body, n);
    done += n;
  }
  if (bodyComplete()) return finishBody();
  return true;
}

// --- Redirects ---

bool Download::redirect(const char* location, int length, int status) {
  if (length <= 0) return failInvalid();
  if (++redirects_ > MaxRedirects) return failInvalid();
  Str8 next;
  Str8 loc;
  AppendBytes(loc, location, length);
  if (StartsWith(loc.text(), "http://") || StartsWith(loc.text(), "https://")) {
    AppendLocation(next, location, length);
  } else if (location[0] == '/') {
    int third = TextPos(url_.text(), '/', 2);
    AppendBytes(next, url_.text(), third >= 0 ? third : url_.length());
    AppendLocation(next, location, length);
  } else {
    int query = TextPos(url_.text(), '?');
    int keep = query >= 0 ? query : url_.length();
    while (keep > 0 && url_[keep - 1] != '/') keep--;
    AppendBytes(next, url_.text(), keep);
    AppendLocation(next, location, length);
  }
  if (StartsWith(url_.text(), "https://") && !StartsWith(next.text(), "https://")) return failInvalid();
  if (redirect_rule && !redirect_rule(next.text(), redirect_user)) {
    code = uint16_t(status);
    Free(data);
    refused_url = next;
    return fail();
  }

  flags &= uint8_t(~FLAG_RESOLVED_OR_HEADER);
  header_.clear();
  socket_.close();
  lookup_.cancel();
  addresses_.del();
  tail_.clear();
  send_pos_ = 0;
  url_ = next;
  answered_url = next;
  if (!rebuildForRedirect(status == 307 || status == 308)) return fail();
  setState(CONNECTING);
  return true;
}

// --- Chunked decoding ---

bool Download::parseChunked(const uint8_t* bytes, int n) {
  int64_t limit = byteLimit() < MaxBlockBytes ? byteLimit() : MaxBlockBytes;
  for (int i = 0; i < n;) {
    uint8_t b = bytes[i];
    switch (chunk_state_) {
      case 0:
      case 4: {
        int d = HexValue(char(b));
        if (d >= 0) {
          int64_t room = limit - done.load(std::memory_order_relaxed) - d;
          if (room < 0 || chunk_left_ > room / 16) return false;
          chunk_left_ = chunk_left_ * 16 + d;
          chunk_state_ = 4;
        } else if (chunk_state_ == 0) {
          return false;  // a size line without digits
        } else if (b == '\t' || b == '\r' || b == ' ' || b == ';') {
          chunk_state_ = 5;
        } else if (b == '\n') {
          chunk_state_ = chunk_left_ ? 1 : 3;
        } else {
          return false;
        }
        i++;
        break;
      }
      case 5:
        if (b == '\n') chunk_state_ = chunk_left_ ? 1 : 3;
        i++;
        break;
      case 1: {
        int piece = n - i < chunk_left_ ? n - i : chunk_left_;
        appendBlocks(bytes + i, piece);
        done += piece;
        chunk_left_ -= piece;
        i += piece;
        if (!chunk_left_) chunk_state_ = 2;
        break;
      }
      case 2:
        i++;
        if (b == '\r') break;
        if (b != '\n') return false;
        chunk_state_ = 0;
        break;
      default:
        return true;  // the final chunk: trailers are not read
    }
  }
  return true;
}

// --- Transport ---

int Download::sendSome(const void* bytes, int n) {
  if (!socket_.hasTLS()) {
    int r = socket_.send(bytes, n);
    if (r > 0) {
      raw_sent += r;
      return r;
    }
    return r < 0 && socket_.wouldBlock() ? IO_AGAIN : IO_FAILED;
  }
  for (;;) {
    int r = socket_.write(bytes, n);
    if (r > 0) return r;
    if (r != TLS_WANT_READ && r != TLS_WANT_WRITE) return IO_FAILED;
    if (thread_.stopRequested()) return IO_FAILED;
    if (r == TLS_WANT_WRITE)
      socket_.waitWritable(1);
    else
      socket_.waitReadable(1);
  }
}

int Download::receiveSome(void* buffer, int n) {
  if (reply_) {
    int take = int(reply_left_ < n ? reply_left_ : n);
    if (take > 0) std::memcpy(buffer, reply_, size_t(take));
    reply_ += take;
    reply_left_ -= take;
    raw_received += take;
    return take;  // 0 at the end: the server closed the connection
  }
  if (!socket_.hasTLS()) {
    int r = socket_.receive(buffer, n);
    if (r > 0) raw_received += r;
    if (r >= 0) return r;
    return socket_.wouldBlock() ? IO_AGAIN : IO_FAILED;
  }
  for (;;) {
    int r = socket_.read(buffer, n);
    if (r >= 0) return r;
    if (r != TLS_WANT_READ && r != TLS_WANT_WRITE) return IO_FAILED;
    if (thread_.stopRequested()) return IO_FAILED;
    if (r == TLS_WANT_WRITE)
      socket_.waitWritable(1);
    else
      socket_.waitReadable(1);
  }
}

int Download::receiveNow(void* buffer, int n) {
  if (reply_ || !socket_.hasTLS()) return receiveSome(buffer, n);
  int r = socket_.read(buffer, n);
  if (r >= 0) return r;
  return r == TLS_WANT_READ || r == TLS_WANT_WRITE ? IO_AGAIN : IO_FAILED;
}

int Download::TlsSend(void* self, const void* data, int size) {
  Download* d = static_cast<Download*>(self);
  int n = d->socket_.Socket::send(data, size);
  if (n < 0) return d->socket_.wouldBlock() ? TLS_WANT_WRITE : TLS_FAILED;
  d->raw_sent += n;
  return n;
}

int Download::TlsReceive(void* self, void* buffer, int size) {
  Download* d = static_cast<Download*>(self);
  int n = d->socket_.Socket::receive(buffer, size);
  if (n < 0) return d->socket_.wouldBlock() ? TLS_WANT_READ : TLS_FAILED;
  d->raw_received += n;
  return n;
}

}  // namespace OV
