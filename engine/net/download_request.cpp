// Download: the owner's interface and everything create builds before the
// worker starts: the escaped URL with its query, the request header, the
// url-encoded or multipart body and the upload part headers.
#include <cstring>

#include "engine/base/alloc.h"
#include "engine/base/text.h"
#include "engine/math/random.h"
#include "engine/net/download.h"
#include "engine/net/url_escape.h"

namespace OV {

namespace {

constexpr char BoundaryChars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ()+_,-./:=?'";
constexpr int BoundaryCharCount = sizeof(BoundaryChars) - 1;
static_assert(BoundaryCharCount == 74);
// The longest boundary the multipart format allows. The character set includes ':' and '=', which
// is why buildRequest puts the boundary in quotes in the Content-Type line.
constexpr int BoundaryLength = 70;

bool HasLineBreak(const Str8& s) {
  for (int i = 0; i < s.length(); i++)
    if (s.data()[i] == '\r' || s.data()[i] == '\n') return true;
  return false;
}

// A bytes field: each UTF-16 unit of the value is one byte.
Str8 LowBytes(const Str& s) {
  Str8 out;
  for (int i = 0; i < s.length(); i++) {
    char b = char(s.data()[i] & 0xFF);
    AppendBytes(out, &b, 1);
  }
  return out;
}

// The same value differs by type: U+00E9 becomes the single byte E9 in a bytes field and the two
// bytes C3 A9 in a text field.
Str8 FieldBytes(const HttpParam& p) { return p.type == HTTP_FORM_BYTES ? LowBytes(p.value) : EncodeUTF8(p.value); }

}  // namespace

// --- Construction and the owner's calls ---

Download::Download() {}

Download::~Download() { del(-1); }

Download& Download::del(int wait_ms) {
  // The worker goes first, because its pass uses the socket, buffers and texts that are freed
  // below.
  thread_.del(wait_ms);
  lookup_.cancel();
  release();
  Free(data);
  url_text_.del();
  files_ = MemPtr<HttpFile>();
  method_.del();
  content_lines_.del();
  body_start_.del();
  body_tail_.del();
  answered_url.del();
  refused_url.del();
  file_starts_.del();
  file_sizes_.del();
  posting_ = false;
  // Taken before the reset, so that an owner waiting on the event is woken when a request is
  // dropped, but not when the object was idle. event_ is cleared after that last signal.
  bool was_running = state.load(std::memory_order_relaxed) != NONE;
  flags = chunk_state_ = redirects_ = 0;
  code = 0;
  chunk_left_ = send_pos_ = file_index_ = 0;
  offset = 0;
  done = size = total = sent = 0;
  to_send = 0;
  raw_sent = raw_received = 0;
  tls_version = cipher_suite = nullptr;
  modify_time.zero();
  state.store(NONE, std::memory_order_release);
  if (was_running) signal();
  event_ = nullptr;
  return *this;
}

void Download::stop() { thread_.stop(); }

bool Download::wait(int ms) { return thread_.wait(ms); }

void Download::signal() {
  if (event_) event_->signal();
}

// The state is stored before the event is signalled, so an owner woken by it finds the new state.
void Download::setState(uint8_t s) {
  state.store(s, std::memory_order_release);
  signal();
}

Download& Download::create(const Str& url, MemPtr<HttpParam> params, MemPtr<HttpFile> files, int64_t offset,
                           int64_t size, bool paused, bool allow_unverified, ThreadEvent* event) {
  if (!files.count()) files = MemPtr<HttpFile>();
  // Has to come before the assignments below, since del resets those same fields. max_size and the
  // redirect rule are not among them and carry over.
  del(-1);
#ifdef OV_TEST_HOOKS
  flags = allow_unverified ? FLAG_ALLOW_UNVERIFIED : 0;
#else
  (void)allow_unverified;  // certificate checks are never off in a release build
  flags = 0;
#endif
  url_text_ = url;
  this->offset = offset;
  this->size = size;
  total = -1;
  files_ = files;
  event_ = event;
  for (int i = 0; i < files_.count(); i++) to_send += fileSize(i);
  setState(CONNECTING);

  if (!buildRequest(params)) {
    failInvalid();
    return *this;
  }
  // Started last: from here on the worker reads the request texts, files and flags without a lock,
  // so they must be complete.
  if (!thread_.create(&Download::ThreadFunc, this, 0, paused, "OV.Download")) fail();
  return *this;
}

bool Download::readReply(const Str& url, const void* reply, int n, int64_t offset, int64_t size) {
  del(-1);
  flags = 0;
  url_text_ = url;
  this->offset = offset;
  this->size = size;
  total = -1;
  files_ = MemPtr<HttpFile>();
  event_ = nullptr;
  setState(CONNECTING);
  if (!buildRequest(MemPtr<HttpParam>())) {
    failInvalid();
    return false;
  }
  // As if the request had gone out: the worker's receiving steps read the
  // bytes given, each step consuming some or ending the reply.
  reply_ = static_cast<const uint8_t*>(reply);
  reply_left_ = n > 0 ? n : 0;
  setState(RECEIVING);
  // update picks its step by the state. The loop therefore ends on DONE or ERROR, and also when a
  // redirect sets CONNECTING, before any connection is tried.
  while (state.load() == RECEIVING && update()) {
  }
  // The bytes belong to the caller, so the pointer is dropped before returning.
  reply_ = nullptr;
  reply_left_ = 0;
  release();
  return state.load() == DONE;
}

// --- Request texts ---

Str8 Download::requestHeader(const Str8& url, const char* method) {
  // Splits the URL at the first slash after the scheme: from "h:81/x?y" the request line gets
  // "/x?y" and Host gets "h:81", port included. The header is left without its closing blank line,
  // so callers can append more lines and must add that blank line themselves.
  const char* u = url.text();
  if (StartsWith(u, "http://")) u += 7;
  if (StartsWith(u, "https://")) u += 8;
  const char* sep = u;
  while (*sep && *sep != '/' && *sep != '\\') sep++;
  Str8 r = method;
  r += " /";
  r += *sep ? sep + 1 : "";
  r += " HTTP/1.1\r\nHost: ";
  AppendBytes(r, u, int(sep - u));
  r += "\r\nConnection: close\r\nUser-Agent: Vantor Mac\r\n";
  return r;
}

// Offset 100 with size 50 gives "bytes=100-149", as the end is inclusive; offset 100 with size -1
// gives "bytes=100-". The text is empty for a HEAD request and for a whole resource, and the
// callers then send no Range line.
Str8 Download::rangeValue(int64_t offset, int64_t size) {
  Str8 r;
  if (size > 0) {
    r = "bytes=";
    r += offset;
    r += '-';
    r += offset + size - 1;
  } else if (size < 0 && offset != 0) {
    r = "bytes=";
    r += offset;
    r += '-';
  }
  return r;
}

// Gives what is left to send, not a fixed length: the worker counts a set size down, and for a
// negative size the stream position moves. A part header must therefore be built before any of its
// file is sent.
int64_t Download::fileSize(int i) const {
  const HttpFile& f = files_[i];
  return f.size >= 0 ? f.size : f.stream.size() - f.stream.pos();
}

// A file without a name goes by its index. buildRequest measures these headers for the
// Content-Length and sendStep builds the later ones again, so both calls must give the same text.
Str8 Download::partHeader(int i) const {
  Str8 h = part_prefix_;
  Str8 name = files_[i].name.is() ? EncodeUTF8(files_[i].name) : Str8(IntToStr(i));
  AppendQuotedName(h, name);
  h += "\"; filename=\"";
  AppendQuotedName(h, name);
  h += "\"\r\nContent-Length: ";
  h += fileSize(i);
  h += "\r\n\r\n";
  return h;
}

// Builds the URL first, then the header lines, then the body. The pieces a 307 or 308 must repeat
// are kept in fields of their own, beside the request_ and tail_ that the worker uses up. False
// means a caller's header was refused.
bool Download::buildRequest(MemPtr<HttpParam> params) {
  Str8 url8 = EncodeUTF8(url_text_);
  AppendUrlEscaped(url_, url8.data(), url8.length());
  bool has_query = TextPos(url_.text(), '?') >= 0;
  bool form = false;
  for (int i = 0; i < params.count(); i++) {
    const HttpParam& p = params[i];
    if (p.type == HTTP_FORM_TEXT || p.type == HTTP_FORM_BYTES) form = true;
    if (p.type != HTTP_QUERY) continue;
    url_ += has_query ? '&' : '?';
    has_query = true;
    AppendFormPair(url_, EncodeUTF8(p.name), EncodeUTF8(p.value));
  }

  bool has_files = files_.count() > 0;
  posting_ = has_files || form;
  // Files or form fields make it a POST even when size is 0; HEAD is chosen only without them.
  method_ = posting_ ? "POST" : size == 0 ? "HEAD" : "GET";
  request_ = requestHeader(url_, method_.text());
  answered_url = url_;
  Str8 range = rangeValue(offset, size);
  if (range.is()) {
    request_ += "Range: ";
    request_ += range;
    request_ += "\r\n";
  }
  for (int i = 0; i < params.count(); i++) {
    const HttpParam& p = params[i];
    if (p.type != HTTP_HEADER) continue;
    Str8 name = EncodeUTF8(p.name), value = EncodeUTF8(p.value);
    // A line break would start a header (or a body) of the caller's choosing.
    if (HasLineBreak(name) || HasLineBreak(value)) return false;
    request_ += name;
    request_ += ": ";
    request_ += value;
    request_ += "\r\n";
  }

  if (has_files) {
    char boundary[BoundaryLength + 1];
    for (int i = 0; i < BoundaryLength; i++) boundary[i] = BoundaryChars[GlobalRandom(BoundaryCharCount)];
    boundary[BoundaryLength] = 0;
    for (int i = 0; i < params.count(); i++) {
      const HttpParam& p = params[i];
      if (p.type != HTTP_FORM_TEXT && p.type != HTTP_FORM_BYTES) continue;
      Str8 value = FieldBytes(p);
      body_start_ += "--";
      body_start_ += boundary;
      body_start_ += "\r\nContent-Disposition: form-data; name=\"";
      AppendQuotedName(body_start_, EncodeUTF8(p.name));
      body_start_ += "\"\r\nContent-Type: form-data\r\nContent-Length: ";
      body_start_ += int32_t(p.type == HTTP_FORM_BYTES ? p.value.length() : value.length());
      body_start_ += "\r\n\r\n";
      AppendBytes(body_start_, value.data(), value.length());
      body_start_ += "\r\n";
    }
    part_prefix_ = "--";
    part_prefix_ += boundary;
    part_prefix_ += "\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n"
                    "Content-Disposition: form-data; name=\"";
    // The first file's header travels with the form fields, so the worker goes from the request
    // text straight to that file's bytes.
    body_start_ += partHeader(0);
    body_tail_ = "\r\n--";
    body_tail_ += boundary;
    body_tail_ += "--\r\n";

    // The last term counts the line breaks sendStep puts before each file after the first: three
    // files add 4 bytes. The break after the last file is already in body_tail_.
    int64_t length = body_start_.length() + body_tail_.length() + 2 * int64_t(files_.count()) - 2;
    for (int i = 0; i < files_.count(); i++) {
      length += fileSize(i);
      // The header of file 0 is already counted in body_start_.
      if (i) length += partHeader(i).length();
    }
    content_lines_ = "Content-Type: multipart/form-data; boundary=\"";
    content_lines_ += boundary;
    content_lines_ += "\"\r\nContent-Length: ";
    content_lines_ += length;
    content_lines_ += "\r\nCache-Control: no-cache\r\n";
  } else if (form) {
    bool first = true;
    for (int i = 0; i < params.count(); i++) {
      const HttpParam& p = params[i];
      if (p.type != HTTP_FORM_TEXT && p.type != HTTP_FORM_BYTES) continue;
      if (!first) body_start_ += '&';
      first = false;
      AppendFormPair(body_start_, EncodeUTF8(p.name), FieldBytes(p));
    }
    content_lines_ = "Content-type: application/x-www-form-urlencoded\r\nContent-Transfer-Encoding: binary\r\n"
                     "Content-Length: ";
    content_lines_ += int32_t(body_start_.length());
    content_lines_ += "\r\n";
  }
  request_ += content_lines_;
  request_ += "\r\n";
  AppendBytes(request_, body_start_.data(), body_start_.length());
  // A copy, because the worker swaps tail_ into request_ and clears it once sent, while a repeated
  // POST needs body_tail_ again.
  tail_ = body_tail_;

  file_starts_.setNum(files_.count());
  file_sizes_.setNum(files_.count());
  for (int i = 0; i < files_.count(); i++) {
    // Recorded before the worker starts, as sending moves the stream and counts a set size down.
    file_starts_[i] = files_[i].stream.pos();
    file_sizes_[i] = files_[i].size;
  }
  return true;
}

// A followed redirect sends a new request to the new url. 301, 302 and 303
// turn it into a GET (or HEAD) without body; 307 and 308 repeat the method and
// the body. The owner's own header lines are never carried to the new target.
bool Download::rebuildForRedirect(bool keep_method) {
  // posting_ stays false once a redirect has dropped the body, so a 307 after a 303 does not bring
  // the POST back.
  bool repeat = keep_method && posting_;
  request_ = requestHeader(url_, repeat ? method_.text() : size == 0 ? "HEAD" : "GET");
  // size is still the requested length here: parseHeader follows a redirect before it stores the
  // length of a body.
  Str8 range = rangeValue(offset, size);
  if (range.is()) {
    request_ += "Range: ";
    request_ += range;
    request_ += "\r\n";
  }
  if (!repeat) {
    posting_ = false;
    request_ += "\r\n";
    tail_.clear();
    // Places the index past the last file, so sendStep goes on to receiving once the header is
    // out.
    file_index_ = files_.count();
    return true;
  }
  request_ += content_lines_;
  request_ += "\r\n";
  AppendBytes(request_, body_start_.data(), body_start_.length());
  tail_ = body_tail_;
  file_index_ = 0;
  sent = 0;
  for (int i = 0; i < files_.count(); i++) {
    // Each stream returns to where the upload began, which need not be its start. A stream that
    // cannot go back ends the download, since the body could not be repeated in full.
    if (!files_[i].stream.pos(file_starts_[i])) return false;
    files_[i].size = file_sizes_[i];
  }
  return true;
}

}  // namespace OV
