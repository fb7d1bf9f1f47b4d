// The reply parser fed from bytes (Download::readReply), without a connection:
// the same steps the worker runs on what a socket gives.
#include <gtest/gtest.h>

#include <string>

#include "engine/net/download.h"

using namespace OV;

namespace {

// Feeds whole replies to readReply as one block and checks the return value, state, code and body
// it leaves in a fresh Download. The end of the block stands for the peer's close: a body without
// a length then ends as DONE, while 5 bytes of a promised 50 end as ERROR with the code 200 kept.
TEST(DownloadReply, BytesGoThroughTheWorkersSteps) {
  struct Case {
    const char* what;
    std::string reply;
    bool ok;
    uint8_t state;
    int code;
    std::string body;
  };
  const Case cases[] = {
      {"with a length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, Download::DONE, 200, "hello"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", true,
       Download::DONE, 200, "abcde"},
      {"until the close", "HTTP/1.1 200 OK\r\n\r\nto the end", true, Download::DONE, 200, "to the end"},
      {"outside 2xx keeps its body", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", false,
       Download::ERROR, 404, "nope"},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort", false, Download::ERROR, 200, ""},
      {"header never ends", "HTTP/1.1 200 OK\r\nContent-Le", false, Download::ERROR, 0, ""},
      {"no status line", "HELLO\r\n\r\n", false, Download::ERROR, 0, ""},
      {"HTTP/1.0 with a length", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", true, Download::DONE, 200, "ok"},
      {"HTTP/1.0 until the close", "HTTP/1.0 200 OK\r\n\r\nto the end", true, Download::DONE, 200, "to the end"},
      {"another version", "HTTP/2.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false, Download::ERROR, 0, ""},
      {"a redirect asks to connect again", "HTTP/1.1 302 Found\r\nLocation: /other\r\nContent-Length: 0\r\n\r\n",
       false, Download::CONNECTING, 302, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Download d;
    EXPECT_EQ(d.readReply(u"http://127.0.0.1/x", c.reply.data(), int(c.reply.size())), c.ok);
    EXPECT_EQ(d.state.load(), c.state);
    // After a redirect the state is CONNECTING and the code is not compared, since the exchange is
    // not over.
    if (c.state != Download::CONNECTING) {
      EXPECT_EQ(d.code, c.code);
    }
    // An empty body in the table means that data and size are not checked, so data is read only
    // where bytes are expected.
    if (!c.body.empty()) {
      ASSERT_EQ(d.size.load(), int64_t(c.body.size()));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data), c.body.size()), c.body);
    }
  }
}

}  // namespace
