// What create puts on the wire: request line, the fixed header lines, ranges,
// query and form encoding, multipart uploads, redirects; and del.
#include <gtest/gtest.h>

#include "engine/memory/memc.h"
#include "engine/net/download.h"
#include "tests/engine/net/download_helpers.h"
#include "tests/engine/net/test_peers.h"

using namespace OV;
using namespace OVTest;

namespace {

// Runs Download against canned servers and compares the requests they recorded. A test fills
// HttpParam or HttpFile containers, hands them to create with the server's URL, waits through
// Finish, and only then reads server.requests(). Redirect tests answer by request index, so
// request 0 gets the redirect and a later one gets this Ok reply. Its Content-Length of 2 matches
// the body, which lets a download end as DONE.
const std::string Ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Keeps the empty line that ends the header, hence + 4. HeadOf and BodyOf both need a request that
// contains it.
std::string HeadOf(const std::string& request) { return request.substr(0, request.find("\r\n\r\n") + 4); }
std::string BodyOf(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }
// Stops before the empty line, so callers can append further header lines or the closing line
// break. The order matters because whole headers are compared as text.
std::string HostLines(const CannedServer& s) {
  return "Host: 127.0.0.1:" + std::to_string(s.port()) + "\r\nConnection: close\r\nUser-Agent: Vantor Mac\r\n";
}

// Runs one download against a server answering Ok and returns what it received.
std::string Sent(const std::string& path, MemPtr<HttpParam> params = {}, MemPtr<HttpFile> files = {},
                 int64_t offset = 0, int64_t size = -1) {
  CannedServer server([](int, const std::string& request) {
    // A HEAD reply carries no body.
    return CannedReply{request.rfind("HEAD", 0) == 0 ? Ok.substr(0, Ok.size() - 2) : Ok};
  });
  Download d;
  d.create(Url(server.url(path)), params, files, offset, size);
  EXPECT_EQ(Finish(d), Download::DONE);
  auto r = server.requests();
  return r.empty() ? std::string() : r[0];
}

TEST(DownloadRequest, RequestLineEscapesAndAppendsQuery) {
  CannedServer server(Ok);
  Memc<HttpParam> params;
  HttpParam& q = params.New();
  q.name = "q";
  q.value = "a&b c";
  Download d;
  d.create(Url(server.url("/a b/c?x=1")), params);
  ASSERT_EQ(Finish(d), Download::DONE);
  ASSERT_EQ(server.requests().size(), 1u);
  // The URL already has a query, so the parameter is joined with '&'. The '&' inside the value
  // becomes %26 and cannot split it; the spaces become %20.
  EXPECT_EQ(server.requests()[0], "GET /a%20b/c?x=1&q=a%26b%20c HTTP/1.1\r\n" + HostLines(server) + "\r\n");
}

TEST(DownloadRequest, UrlEscapes) {
  // A '%' is escaped again, so %41 goes out as %2541 and does not turn into 'A'. A '#' becomes
  // part of the path rather than starting a fragment, and a backslash becomes a slash.
  const std::pair<const char*, const char*> cases[] = {
      {"/p%41", "GET /p%2541 HTTP/1.1"},    // owners give URLs unescaped
      {"/a#b", "GET /a%23b HTTP/1.1"},
      {"/a\\b", "GET /a/b HTTP/1.1"},
      {"/\xC3\xA9", "GET /%C3%A9 HTTP/1.1"},  // UTF-8 of the text
  };
  for (const auto& [path, line] : cases) {
    SCOPED_TRACE(path);
    CannedServer server(Ok);
    Download d;
    d.create(Url(server.url("")) + DecodeUTF8(path));
    ASSERT_EQ(Finish(d), Download::DONE);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].substr(0, server.requests()[0].find("\r\n")), line);
  }
}

TEST(DownloadRequest, RangeAndMethodFollowOffsetAndSize) {
  // The range end is inclusive: offset 100 and size 50 give 100 + 50 - 1 = 149. Size -1 leaves the
  // end open, size 0 turns the request into HEAD, and a full download sends no Range line.
  struct Case {
    int64_t offset, size;
    const char* method;
    const char* range;  // null: no Range line
  } cases[] = {
      {0, 0, "HEAD", nullptr},
      {100, 50, "GET", "bytes=100-149"},
      {100, -1, "GET", "bytes=100-"},
      {0, -1, "GET", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    SCOPED_TRACE(c.size);
    std::string r = Sent("/f", {}, {}, c.offset, c.size);
    EXPECT_EQ(r.rfind(std::string(c.method) + " /f HTTP/1.1\r\n", 0), 0u) << r;
    size_t at = r.find("\r\nRange: ");
    if (!c.range) {
      EXPECT_EQ(at, std::string::npos) << r;
      continue;
    }
    EXPECT_NE(r.find(std::string("User-Agent: Vantor Mac\r\nRange: ") + c.range + "\r\n\r\n"), std::string::npos) << r;
  }
}

TEST(DownloadRequest, FormFieldsMakeAnUrlEncodedPost) {
  Memc<HttpParam> params;
  HttpParam& a = params.New();
  a.name = "a+b=c";
  a.value = "x+y z";
  a.type = HTTP_FORM_TEXT;
  HttpParam& b = params.New();
  b.name = "raw";
  b.value = u"\u0141\u00E9";  // bytes field: the low byte of each unit
  b.type = HTTP_FORM_BYTES;
  HttpParam& h = params.New();
  h.name = "X-Token";
  h.value = "t=1";
  h.type = HTTP_HEADER;
  CannedServer server(Ok);
  Download d;
  d.create(Url(server.url("/post")), params);
  ASSERT_EQ(Finish(d), Download::DONE);
  ASSERT_EQ(server.requests().size(), 1u);
  std::string r = server.requests()[0];
  // In a name '+' stays and '=' becomes %3D; in a value '+' becomes %2B. The bytes field cuts
  // U+0141 to 41, the letter A, and U+00E9 to E9, which is sent as a single %E9 rather than as
  // UTF-8.
  const std::string body = "a+b%3Dc=x%2By%20z&raw=A%E9";
  EXPECT_EQ(HeadOf(r), "POST /post HTTP/1.1\r\n" + HostLines(server) +
                           "X-Token: t=1\r\nContent-type: application/x-www-form-urlencoded\r\n"
                           "Content-Transfer-Encoding: binary\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n");
  EXPECT_EQ(BodyOf(r), body);
}

TEST(DownloadRequest, HeaderLinesWithLineBreaksAreRefused) {
  for (const char16_t* name : {u"X-A", u"X-A\r\nX-Evil"}) {
    // A lone CR or LF counts as much as the pair, as it could end the line and start another. The
    // download fails before the server gets a request, which is why code is 0.
    for (const char16_t* value : {u"v\r\nX-Evil: 1", u"v\nX", u"v\rX"}) {
      CannedServer server(Ok);
      Memc<HttpParam> params;
      HttpParam& h = params.New();
      h.name = name;
      h.value = value;
      h.type = HTTP_HEADER;
      Download d;
      d.create(Url(server.url()), params);
      EXPECT_EQ(Finish(d), Download::ERROR);
      EXPECT_EQ(d.code, 0);
      EXPECT_TRUE(server.requests().empty());
    }
  }
}

TEST(DownloadRequest, MultipartLengthMatchesTheBytesSent) {
  const std::string one(10, '1'), two(20, '2');
  Memc<HttpFile> files;
  files.New().stream.openMem(one.data(), int(one.size()));
  files.New().stream.openMem(two.data(), int(two.size()));
  Memc<HttpParam> params;
  HttpParam& f = params.New();
  f.name = "field \"q\"";
  f.value = "value";
  f.type = HTTP_FORM_TEXT;

  CannedServer server(Ok);
  Download d;
  d.create(Url(server.url("/up")), params, files);
  ASSERT_EQ(Finish(d), Download::DONE);
  // Progress counts file bytes alone, 10 + 20 = 30; Content-Length below also covers the field,
  // the part headers and the boundaries.
  EXPECT_EQ(d.sent.load(), 30);
  EXPECT_EQ(d.to_send, 30);
  ASSERT_EQ(server.requests().size(), 1u);
  std::string r = server.requests()[0];
  std::string head = HeadOf(r), body = BodyOf(r);
  size_t cl = head.find("Content-Length: ");
  ASSERT_NE(cl, std::string::npos);
  EXPECT_EQ(std::stoul(head.substr(cl + 16)), body.size());
  size_t b = head.find("boundary=\"");
  ASSERT_NE(b, std::string::npos);
  // The value starts 10 characters after b, past boundary=", and runs for 70, so the closing quote
  // is at b + 80.
  std::string boundary = head.substr(b + 10, 70);
  EXPECT_EQ(head[b + 80], '"');
  EXPECT_NE(body.find("name=\"field \\\"q\\\"\"\r\nContent-Type: form-data\r\nContent-Length: 5\r\n\r\nvalue\r\n"),
            std::string::npos);
  // A file without a name gets its index as both name and filename.
  EXPECT_NE(body.find("name=\"0\"; filename=\"0\"\r\nContent-Length: 10\r\n\r\n" + one + "\r\n--" + boundary),
            std::string::npos);
  EXPECT_NE(body.find("name=\"1\"; filename=\"1\"\r\nContent-Length: 20\r\n\r\n" + two + "\r\n--" + boundary +
                      "--\r\n"),
            std::string::npos);
}

TEST(DownloadRequest, EmptyFilesContainerIsNoUpload) {
  Memc<HttpFile> files;
  EXPECT_EQ(Sent("/g", {}, files).rfind("GET /g HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(Sent("/g", {}, files, 0, 0).rfind("HEAD /g HTTP/1.1\r\n", 0), 0u);
}

TEST(DownloadRequest, RequestHeaderSplitsHostAndPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h/p?q", "GET /p?q HTTP/1.1\r\nHost: h\r\n"},
      {"https://h:8443/a/b", "GET /a/b HTTP/1.1\r\nHost: h:8443\r\n"},
      {"http://h", "GET / HTTP/1.1\r\nHost: h\r\n"},
      {"https://h/", "GET / HTTP/1.1\r\nHost: h\r\n"},
  };
  for (const auto& [url, start] : cases) {
    // The returned text has no closing empty line. Host carries a port where the URL names one,
    // and an empty path becomes "/".
    Str8 r = Download::requestHeader(url, "GET");
    EXPECT_EQ(std::string(r.text()), std::string(start) + "Connection: close\r\nUser-Agent: Vantor Mac\r\n") << url;
  }
}

// --- Redirects ---

std::string Line(const std::string& request) { return request.substr(0, request.find("\r\n")); }

TEST(DownloadRequest, RedirectTargets) {
  // A relative target replaces what follows the last slash of the path, and the old query goes
  // too: /dir/a?x=1 with "b" gives /dir/b. Unlike a URL from an owner, a Location keeps its %20 as
  // it is, and only the raw space is escaped.
  const std::pair<const char*, const char*> cases[] = {
      {"b", "GET /dir/b HTTP/1.1"},
      {"/other?k=v", "GET /other?k=v HTTP/1.1"},
      {"sub/c%20d", "GET /dir/sub/c%20d HTTP/1.1"},  // escapes already present stay
      {"e f", "GET /dir/e%20f HTTP/1.1"},
  };
  for (const auto& [location, line] : cases) {
    SCOPED_TRACE(location);
    CannedServer server([location = std::string(location)](int i, const std::string&) {
      if (i == 0) return CannedReply{"HTTP/1.1 301 Moved\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n"};
      return CannedReply{Ok};
    });
    Download d;
    d.create(Url(server.url("/dir/a?x=1")));
    ASSERT_EQ(Finish(d), Download::DONE);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(Line(server.requests()[1]), line);
  }
}

TEST(DownloadRequest, TenRedirectsAreFollowedNotEleven) {
  // With 10, requests 0 to 9 are redirected and request 10 gets Ok. With 11, request 10 is
  // redirected as well, which is one hop too many.
  for (int redirects : {10, 11}) {
    CannedServer server([redirects](int i, const std::string&) {
      if (i < redirects)
        return CannedReply{"HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(i + 1) + "\r\n\r\n"};
      return CannedReply{Ok};
    });
    Download d;
    d.create(Url(server.url("/r0")));
    EXPECT_EQ(Finish(d), redirects == 10 ? Download::DONE : Download::ERROR) << redirects;
    if (redirects == 11) {
      EXPECT_EQ(d.code, 0);
    }
  }
}

// The caller's rule sees every new URL before it is fetched; a refused hop
// is never requested.
TEST(DownloadRequest, TheRedirectRuleIsAskedAtEveryHop) {
  struct Seen {
    std::vector<std::string> urls;
    std::string refuse;  // a URL ending in this is refused
  };
  // Captures nothing; its state comes in through user. Seen is declared before the Download below
  // and so outlives it.
  const auto rule = [](const char* next, void* user) {
    Seen& seen = *static_cast<Seen*>(user);
    seen.urls.push_back(next);
    return !std::string(next).ends_with(seen.refuse);
  };
  for (const std::string refuse : {"/r2", "/never"}) {
    SCOPED_TRACE(refuse);
    CannedServer server([](int i, const std::string&) {
      if (i < 2) return CannedReply{"HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(i + 1) + "\r\n\r\n"};
      return CannedReply{Ok};
    });
    Seen seen{{}, refuse};
    Download d;
    // Set before create, since a redirect may arrive at any time after it.
    d.redirect_rule = rule;
    d.redirect_user = &seen;
    d.create(Url(server.url("/r0")));
    const bool refused = refuse == "/r2";
    ASSERT_EQ(Finish(d), refused ? Download::ERROR : Download::DONE);
    // The rule gets absolute URLs, although Location holds just a path, and it is asked about /r2
    // in both runs.
    EXPECT_EQ(seen.urls, (std::vector<std::string>{server.url("/r1"), server.url("/r2")}));
    EXPECT_EQ(server.requests().size(), refused ? 2u : 3u);
    // Refusing /r2 leaves the 302 that named it as the result, so answered_url is /r1, the last
    // URL that replied.
    EXPECT_EQ(d.code, refused ? 302 : 200);
    EXPECT_EQ(std::string(d.refused_url.text()), refused ? server.url("/r2") : "");
    EXPECT_EQ(std::string(d.answered_url.text()), server.url(refused ? "/r1" : "/r2"));
  }
}

TEST(DownloadRequest, PostRedirectKeepsBodyOnlyOn307And308) {
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    CannedServer server([status](int i, const std::string&) {
      if (i == 0)
        return CannedReply{"HTTP/1.1 " + std::to_string(status) + " R\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n"};
      return CannedReply{Ok};
    });
    Memc<HttpParam> params;
    HttpParam& f = params.New();
    f.name = "k";
    f.value = "v";
    f.type = HTTP_FORM_TEXT;
    HttpParam& h = params.New();
    h.name = "Authorization";
    h.value = "secret";
    h.type = HTTP_HEADER;
    Download d;
    d.create(Url(server.url("/form")), params);
    ASSERT_EQ(Finish(d), Download::DONE);
    auto r = server.requests();
    ASSERT_EQ(r.size(), 2u);
    // 301, 302 and 303 turn the POST into a GET without body or Content-Length; 307 and 308 repeat
    // method and body.
    bool keep = status == 307 || status == 308;
    EXPECT_EQ(Line(r[1]), keep ? "POST /next HTTP/1.1" : "GET /next HTTP/1.1");
    EXPECT_EQ(BodyOf(r[1]), keep ? "k=v" : "");
    EXPECT_EQ(r[1].find("Content-Length") != std::string::npos, keep);
    EXPECT_EQ(r[1].find("Authorization"), std::string::npos);  // owner lines stay with the first target
  }
}

TEST(DownloadRequest, RedirectRepeatsUploadFilesOn307) {
  const std::string data(100000, 'u');  // more than one upload piece
  Memc<HttpFile> files;
  HttpFile& f = files.New();
  f.stream.openMem(data.data(), int(data.size()));
  f.name = "blob";
  CannedServer server([](int i, const std::string&) {
    if (i == 0) return CannedReply{"HTTP/1.1 307 Again\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n"};
    return CannedReply{Ok};
  });
  Download d;
  d.create(Url(server.url("/up")), {}, files);
  ASSERT_EQ(Finish(d), Download::DONE);
  auto r = server.requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(Line(r[1]), "POST /again HTTP/1.1");
  std::string body = BodyOf(r[1]);
  EXPECT_EQ(body.size(), BodyOf(r[0]).size());
  EXPECT_NE(body.find(data), std::string::npos);
  // 100000, not 200000: the count starts again when the files are sent to the new target.
  EXPECT_EQ(d.sent.load(), int64_t(data.size()));
}

TEST(DownloadRequest, EmptyLocationFails) {
  // An empty Location is an error with code 0, whereas a 3xx reply without the line is taken as
  // final and keeps its code.
  CannedServer server("HTTP/1.1 302 Found\r\nLocation: \r\n\r\n");
  Download d;
  d.create(Url(server.url()));
  EXPECT_EQ(Finish(d), Download::ERROR);
  EXPECT_EQ(d.code, 0);
}

// --- Deleting ---

TEST(DownloadRequest, DelOfARunningDownloadWaitsAndSignals) {
  // 4 of 100 promised bytes arrive, so the download cannot complete and is still RECEIVING when
  // del is called.
  CannedServer server([](int, const std::string&) {
    return CannedReply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", false, 3000};
  });
  ThreadEvent event(false);
  Download d;
  d.create(Url(server.url()), {}, {}, 0, -1, false, false, &event);
  for (int i = 0; i < 100 && d.done.load() < 4; i++) d.wait(20);
  ASSERT_EQ(d.state.load(), Download::RECEIVING);
  // Clears earlier signals, so that the event's wait(0) after del proves a later one.
  event.reset();
  d.del(-1);
  EXPECT_TRUE(d.wait(0));
  EXPECT_EQ(d.state.load(), Download::NONE);
  EXPECT_TRUE(event.wait(0));
  EXPECT_EQ(d.data, nullptr);
  EXPECT_EQ(d.done.load(), 0);
}

}  // namespace
