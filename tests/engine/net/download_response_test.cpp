// The worker's reading of responses, against canned replies: status lines,
// lengths, chunked bodies, dates, limits and connections that end too early.
#include <gtest/gtest.h>

#include "engine/net/download.h"
#include "tests/engine/net/download_helpers.h"
#include "tests/engine/net/test_peers.h"

using namespace OV;
using namespace OVTest;

namespace {

// Gives Download replies that a canned server sends over a real connection, well-formed or broken,
// and checks the state, code and body that remain. The table test runs one server and one Download
// for each row; the later tests cover what a row cannot say, such as a reset, a byte limit set
// before create, or a HEAD request. One rule runs through the expectations: a reply whose header
// or framing is refused ends with code 0, while one that just ends too early after a valid header
// keeps its code and loses its body.
struct ReplyCase {
  const char* name;
  std::string reply;
  int state;
  int code;
  std::string body;
  int64_t size;   // checked when state is DONE
  int64_t total;  // checked when state is DONE
  bool reset = false;
};

// Adds the version, so rows that test the version spell out their status line in full.
std::string Header(const std::string& rest) { return "HTTP/1.1 " + rest; }

TEST(DownloadResponse, RepliesGiveStateCodeAndBody) {
  // 70000 bytes of padding take the header past the limit of 64 * 1024 = 65536.
  const std::string big_header = Header("200 OK\r\nX-Pad: " + std::string(70000, 'a') + "\r\n\r\n");
  // Chunk sizes are hexadecimal in either case: a and B are 10 + 11 = 21 bytes. Size 40000001 is 1
  // GiB + 1 and fails with code 0, while 40000000 passes and fails later with code 200. Repeated
  // lengths must agree after spaces are trimmed. A length of 19 digits is refused although its
  // value is just 5. For a range reply total comes from Content-Range, 5000, and falls back to 5,
  // the size of the body, when the total is "*".
  const ReplyCase cases[] = {
      {"plain", Header("200 OK\r\nContent-Length: 5\r\n\r\nhello"), Download::DONE, 200, "hello", 5, 5},
      {"not found keeps the body", Header("404 Not Found\r\nContent-Length: 5\r\n\r\nhello"), Download::ERROR, 404,
       "hello", 5, 5},
      {"HTTP/1.0 with a length", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", Download::DONE, 200, "hello", 5,
       5},
      {"HTTP/1.0 until its close", "HTTP/1.0 200 OK\r\n\r\nhello", Download::DONE, 200, "hello", 5, 5},
      {"HTTP/0.9 refused", "HTTP/0.9 200 OK\r\nContent-Length: 5\r\n\r\nhello", Download::ERROR, 0, "", 0, 0},
      {"status of two digits", Header("20 OK\r\n\r\n"), Download::ERROR, 0, "", 0, 0},
      {"status below 100", Header("099 Odd\r\n\r\n"), Download::ERROR, 0, "", 0, 0},
      {"chunked with extension and trailer",
       Header("200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\nX-Trailer: 1\r\n\r\n"),
       Download::DONE, 200, "hello", 5, 5},
      {"chunk sizes in both cases",
       Header("200 OK\r\nTransfer-Encoding: Chunked\r\n\r\na\r\n0123456789\r\nB\r\nabcdefghijk\r\n0\r\n\r\n"),
       Download::DONE, 200, "0123456789abcdefghijk", 21, 21},
      {"chunk size line without digits",
       Header("200 OK\r\nTransfer-Encoding: chunked\r\n\r\n;x\r\nhello\r\n0\r\n\r\n"), Download::ERROR, 0, "", 0, 0},
      {"chunk data without its line end",
       Header("200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX\r\n0\r\n\r\n"), Download::ERROR, 0, "", 0, 0},
      {"chunk of one byte over 1 GiB", Header("200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40000001\r\nab"),
       Download::ERROR, 0, "", 0, 0},
      // Exactly 1 GiB passes the size check; the peer then closes early,
      // which keeps the code but gives no body.
      {"chunk of exactly 1 GiB", Header("200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40000000\r\nab"),
       Download::ERROR, 200, "", 0, 0},
      {"unknown transfer coding", Header("200 OK\r\nTransfer-Encoding: gzip\r\n\r\nhello"), Download::ERROR, 0, "",
       0, 0},
      {"equal lengths", Header("200 OK\r\nContent-Length: 10\r\nContent-Length:  10 \r\n\r\n0123456789"),
       Download::DONE, 200, "0123456789", 10, 10},
      {"conflicting lengths", Header("200 OK\r\nContent-Length: 10\r\nContent-Length: 11\r\n\r\n0123456789"),
       Download::ERROR, 0, "", 0, 0},
      {"length with a sign", Header("200 OK\r\nContent-Length: +5\r\n\r\nhello"), Download::ERROR, 0, "", 0, 0},
      {"length of 19 digits", Header("200 OK\r\nContent-Length: 0000000000000000005\r\n\r\nhello"), Download::ERROR,
       0, "", 0, 0},
      {"more bytes than the length", Header("200 OK\r\nContent-Length: 3\r\n\r\nhello"), Download::ERROR, 0, "", 0,
       0},
      {"range reply", Header("206 Partial\r\nContent-Length: 5\r\nContent-Range: bytes 0-4/5000\r\n\r\nhello"),
       Download::DONE, 206, "hello", 5, 5000},
      {"range total unknown", Header("206 Partial\r\nContent-Length: 5\r\nContent-Range: bytes 0-4/*\r\n\r\nhello"),
       Download::DONE, 206, "hello", 5, 5},
      {"no content", Header("204 No Content\r\nContent-Length: 0\r\n\r\n"), Download::DONE, 204, "", 0, 0},
      {"no length: the clean close ends the body", Header("200 OK\r\n\r\nuntil the end"), Download::DONE, 200,
       "until the end", 13, 13},
      {"NUL byte in the header", std::string("HTTP/1.1 200 OK\r\nX-A: a\0b\r\nContent-Length: 1\r\n\r\nx", 47),
       Download::ERROR, 0, "", 0, 0},
      {"header over 64 KiB", big_header, Download::ERROR, 0, "", 0, 0},
      {"closed inside the header", Header("200 OK\r\nContent-Len"), Download::ERROR, 0, "", 0, 0},
      {"3xx without Location is final", Header("302 Found\r\nContent-Length: 2\r\n\r\nhi"), Download::ERROR, 302,
       "hi", 2, 2},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    CannedServer server(c.reply);
    Download d;
    d.create(Url(server.url("/x")));
    ASSERT_EQ(Finish(d), c.state);
    EXPECT_EQ(d.code, c.code);
    // Body gives an empty string when data is null, so rows without a body need no case of their
    // own.
    EXPECT_EQ(Body(d), c.body);
    // The 404 and 302 rows end as ERROR with their body kept; for them size and total are not
    // compared.
    if (c.state == Download::DONE) {
      EXPECT_EQ(d.size.load(), c.size);
      EXPECT_EQ(d.total.load(), c.total);
      EXPECT_EQ(d.done.load(), c.size);
    }
  }
}

// A connection that breaks before the body is complete is a failure, whatever
// says how long the body is; the code of the valid header stays.
TEST(DownloadResponse, ResetBeforeTheEndOfTheBodyFails) {
  // About half of the promised 400000 bytes, which is 61A80 as a chunk size. Without a length only
  // the reset tells the failure from a clean close, which would end as DONE.
  const std::string body(200000, 'z');
  const std::pair<const char*, std::string> cases[] = {
      {"known length", Header("200 OK\r\nContent-Length: 400000\r\n\r\n") + body},
      {"chunked", Header("200 OK\r\nTransfer-Encoding: chunked\r\n\r\n61A80\r\n") + body + "\r\n30D40\r\nzz"},
      {"no length", Header("200 OK\r\n\r\n") + body},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    CannedServer server([reply = reply](int, const std::string&) { return CannedReply{reply, true, 50}; });
    Download d;
    d.create(Url(server.url("/big")));
    ASSERT_EQ(Finish(d), Download::ERROR);
    EXPECT_EQ(d.code, 200);
    // The partial body is dropped, so an owner cannot take it for the file.
    EXPECT_EQ(d.data, nullptr);
  }
}

TEST(DownloadResponse, BodyBeyondTheByteLimitFails) {
  // One byte over the limit of 4. The first server announces it in the header; with the second it
  // shows only as the bytes come in.
  CannedServer known(Header("200 OK\r\nContent-Length: 5\r\n\r\nhello"));
  CannedServer unknown(Header("200 OK\r\n\r\nhello"));
  for (CannedServer* s : {&known, &unknown}) {
    Download d;
    d.max_size = 4;
    d.create(Url(s->url()));
    ASSERT_EQ(Finish(d), Download::ERROR);
    EXPECT_EQ(d.code, 0);
    EXPECT_EQ(d.data, nullptr);
  }
}

TEST(DownloadResponse, HeadTakesTheTotalFromTheLength) {
  // No body follows the announced 1234 bytes, and for HEAD that is no early end.
  CannedServer server(Header("200 OK\r\nContent-Length: 1234\r\n\r\n"));
  Download d;
  d.create(Url(server.url("/f")), {}, {}, 0, 0);
  ASSERT_EQ(Finish(d), Download::DONE);
  EXPECT_EQ(d.size.load(), 0);
  EXPECT_EQ(d.total.load(), 1234);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].rfind("HEAD /f HTTP/1.1\r\n", 0), 0u);
}

TEST(DownloadResponse, LastModifiedIsReadAsWritten) {
  // The DateTime fields are in the order second, minute, hour, day, month, year. A date that
  // cannot be read leaves the default value and does not fail the download.
  const std::pair<const char*, DateTime> cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", DateTime{37, 49, 8, 6, 11, 1994}},
      {"Sun, 06 Xyz 1994 08:49:37 GMT", DateTime{}},
      {"Sun, 31 Feb 1994 08:49:37 GMT", DateTime{}},  // no such day
  };
  for (const auto& [text, expect] : cases) {
    SCOPED_TRACE(text);
    CannedServer server(Header(std::string("200 OK\r\nLast-Modified: ") + text + "\r\nContent-Length: 1\r\n\r\nx"));
    Download d;
    d.create(Url(server.url()));
    ASSERT_EQ(Finish(d), Download::DONE);
    EXPECT_EQ(d.modify_time.year, expect.year);
    EXPECT_EQ(d.modify_time.month, expect.month);
    EXPECT_EQ(d.modify_time.day, expect.day);
    EXPECT_EQ(d.modify_time.hour, expect.hour);
    EXPECT_EQ(d.modify_time.minute, expect.minute);
    EXPECT_EQ(d.modify_time.second, expect.second);
  }
}

TEST(DownloadResponse, NoServerFailsWithoutCode) {
  int port = FreePort();  // nothing listens there
  Download d;
  d.create(Url("http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_EQ(Finish(d), Download::ERROR);
  EXPECT_EQ(d.code, 0);
}

TEST(DownloadResponse, UnusableUrlsFail) {
  // In turn: another scheme, no host, ports just outside 1 to 65535, and a port with a letter.
  // Each fails with code 0, as no reply was ever read.
  for (const char* url : {"ftp://127.0.0.1/", "http:///path", "http://127.0.0.1:0/", "http://127.0.0.1:65536/",
                          "http://127.0.0.1:8x/"}) {
    SCOPED_TRACE(url);
    Download d;
    d.create(Str(url));
    EXPECT_EQ(Finish(d), Download::ERROR);
    EXPECT_EQ(d.code, 0);
  }
}

}  // namespace
