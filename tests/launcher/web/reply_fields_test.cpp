/*
 * Checks how fields are taken out of a service's JSON reply. A body must first pass
 * parseReplyObject, which accepts only a complete JSON object; the field readers then work on the
 * parsed value. The number reader is also given the raw body, because it returns the digits as
 * they were written, which a conversion to double could change. A field of the wrong type counts
 * as not found.
 */
#include "launcher/web/reply_fields.h"

#include <gtest/gtest.h>

namespace ivn {
namespace {

TEST(ReplyFields, NumberTextAsWritten) {
  struct Case {
    const char* body;
    const char* name;
    bool found;
    const char* text;
  };
  const Case cases[] = {
      {"{\"token_mac\":18446744073709551615}", "token_mac", true, "18446744073709551615"},  // beyond a double
      {"{\"token_mac\": -5 }", "token_mac", true, "-5"},
      {"{\"t\":1.50e3}", "t", true, "1.50e3"},
      {"{\"t\":\"12\"}", "t", false, ""},  // a string is no number
      {"{\"t\":null}", "t", false, ""},
      {"{\"a\":1}", "t", false, ""},
      // Only top-level members count; the last of a repeated key wins, as in the reader.
      {"{\"inner\":{\"t\":1,\"s\":\"}\\\"\"},\"t\":2}", "t", true, "2"},
      {"{\"t\":1,\"list\":[{\"t\":9},\"]\"],\"t\":3}", "t", true, "3"},
      {"{\"t\\u005fmac\":42}", "t_mac", true, "42"},
      {" \n{ \"t\" :\t7 ,\"u\":[]}\n", "t", true, "7"},
  };
  for (const Case& c : cases) {
    JsonValue reply;
    ASSERT_TRUE(parseReplyObject(c.body, reply)) << c.body;
    // The placeholder makes a reader that reports success without writing the text fail the
    // comparison below.
    std::string text = "unchanged";
    EXPECT_EQ(replyNumberField(reply, c.body, c.name, text), c.found) << c.body;
    if (!c.found) continue;
    EXPECT_EQ(text, c.text) << c.body;
  }
}

TEST(ReplyFields, StringsAreDecoded) {
  JsonValue reply;
  ASSERT_TRUE(parseReplyObject("{\"s\":\"a\\\"b\\\\c\\u00e9\\n\",\"n\":5}", reply));
  std::string s;
  EXPECT_TRUE(replyStringField(reply, "s", s));
  EXPECT_EQ(s, "a\"b\\c\xC3\xA9\n");
  EXPECT_FALSE(replyStringField(reply, "n", s));
  EXPECT_FALSE(replyStringField(reply, "missing", s));
}

TEST(ReplyFields, OnlyJsonObjectsAreReplies) {
  JsonValue reply;
  // An array, a bare string, an unclosed object, trailing text and form-encoded text are all
  // refused; an empty object is accepted.
  for (const char* body : {"", "[]", "\"id_token\"", "{\"a\":1", "{\"a\":1}x", "id_token=abc"})
    EXPECT_FALSE(parseReplyObject(body, reply)) << body;
  EXPECT_TRUE(parseReplyObject("{}", reply));
}

}  // namespace
}  // namespace ivn
