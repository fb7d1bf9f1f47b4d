// The catalog JSON reader: error texts with their lines, nesting bounds,
// escapes, number texts, duplicates, the strict UTF-8 check, and catalog
// flattening.
#include "launcher/i18n/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace ivn::i18n {
namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns a string. If the text parses after all, the test fails here and the caller
// goes on with whatever error holds.
std::string ParseError(const std::string& text) {
  JsonNode node;
  std::string error;
  EXPECT_FALSE(ParseJson(text, node, &error)) << text;
  return error;
}

TEST(JsonReader, ErrorsNameTheirLine) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"", "unexpected end at line 1"},
      {" \n\t\r\n ", "unexpected end at line 3"},
      {"\xEF\xBB\xBF", "unexpected end at line 1"},
      {"[1] x", "trailing characters at line 1"},
      {"truex", "trailing characters at line 1"},
      {"[truex]", "expected ',' or ']' at line 1"},
      {"[1,]", "unexpected character at line 1"},
      {"[1\n\n2]", "expected ',' or ']' at line 3"},
      {"[1", "expected ',' or ']' at line 1"},
      {"{\"a\" 1}", "expected ':' at line 1"},
      {"{1: 2}", "expected string at line 1"},
      {"{\"a\": 1 \"b\": 2}", "expected ',' or '}' at line 1"},
      {"{\"a\": 1", "expected ',' or '}' at line 1"},
      {"{\"a\"", "expected ':' at line 1"},
      {"@", "unexpected character at line 1"},
      {"\"abc", "unterminated string at line 1"},
      {"\"abc\\", "unterminated string at line 1"},
      {"{\n\n\"a\": \"x\ny\"}", "control character in string at line 4"},
      {"\"\\x\"", "bad escape at line 1"},
      {"\"\\u12\"", "truncated \\u escape at line 1"},
      {"\"\\u12G4\"", "bad \\u escape at line 1"},
      {"\"\\uDE00\"", "unpaired surrogate at line 1"},
      {"\"\\uD83D\"", "unpaired surrogate at line 1"},
      {"\"\\uD83Dx\\uDE00\"", "unpaired surrogate at line 1"},
      {"\"\\uD83D\\u0041\"", "unpaired surrogate at line 1"},
      {"\"\\uD83D\\uZZZZ\"", "bad \\u escape at line 1"},
      {"[\"\xC0\x80\"]", "file is not valid UTF-8"},
      {"[\"\xC0\x80\"", "expected ',' or ']' at line 1"},  // the JSON error wins
  };
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.text), c.error) << c.text;
}

TEST(JsonReader, NestingStopsAtSixtyFourLevels) {
  JsonNode node;
  // Exactly 64 open brackets are accepted and the 65th is refused.
  EXPECT_TRUE(ParseJson(std::string(64, '[') + std::string(64, ']'), node, nullptr));
  EXPECT_EQ(ParseError(std::string(65, '[') + std::string(65, ']')), "nesting too deep at line 1");
  EXPECT_EQ(ParseError(std::string(10000, '[') + std::string(10000, ']')), "nesting too deep at line 1");
  std::string objects;
  // Objects count towards the same limit as arrays. These are never closed, so the depth error has
  // to come before the end of the text is reached.
  for (int i = 0; i < 10000; ++i) objects += "{\"a\":";
  EXPECT_EQ(ParseError(objects), "nesting too deep at line 1");
}

TEST(JsonReader, UnterminatedTextsAtTheEndOfTheFile) {
  for (const char* text : {"\"", "[\"", "{\"", "{\"a\":\"", "[\"\\u", "\"\\uD83D\\u"}) {
    std::string error = ParseError(text);
    EXPECT_TRUE(error == "unterminated string at line 1" || error == "truncated \\u escape at line 1") << text << " " << error;
  }
}

TEST(JsonReader, ByteOrderMarkIsDropped) {
  JsonNode node;
  // The mark is skipped only as a prefix; a text with nothing after it is still an unexpected end,
  // as the error table shows.
  ASSERT_TRUE(ParseJson("\xEF\xBB\xBF{\"a\": \"b\"}", node, nullptr));
  ASSERT_EQ(node.kind, JsonObject);
  EXPECT_EQ(node.fields[0].value.text, "b");
}

TEST(JsonReader, EscapesDecodeToUtf8) {
  struct Case {
    const char* text;
    std::string value;
  };
  const Case cases[] = {
      {"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
      {"\"\\u00e9\\u20AC\"", "\xC3\xA9\xE2\x82\xAC"},
      {"\"\\u0000\"", std::string(1, '\0')},
      {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", "\"/\\\b\f\n\r\t"},
      {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    JsonNode node;
    ASSERT_TRUE(ParseJson(c.text, node, nullptr)) << c.text;
    EXPECT_EQ(node.kind, JsonString);
    EXPECT_EQ(node.text, c.value) << c.text;
  }
}

TEST(JsonReader, NumbersKeepTheirSourceText) {
  JsonNode node;
  // Number texts are not checked for sense: a lone minus, 1-2 and 1e are all accepted as numbers
  // and kept as written. Code that converts them must validate them itself.
  ASSERT_TRUE(ParseJson("[-007.50e+3, -, 1-2, 1e, true, false, null]", node, nullptr));
  ASSERT_EQ(node.items.size(), 7u);
  const char* texts[] = {"-007.50e+3", "-", "1-2", "1e"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(node.items[i].kind, JsonNumber);
    EXPECT_EQ(node.items[i].text, texts[i]);
  }
  // Booleans keep their word as text as well, which is how true and false are told apart here.
  EXPECT_EQ(node.items[4].text, "true");
  EXPECT_EQ(node.items[5].text, "false");
  EXPECT_EQ(node.items[6].kind, JsonNull);
}

TEST(JsonReader, ObjectsKeepOrderAndDuplicates) {
  JsonNode node;
  ASSERT_TRUE(ParseJson("{\"b\": 1, \"a\": 2, \"b\": 3}\n\n", node, nullptr));
  // The parser does not merge repeated names. All three fields stay in source order, and
  // field("b") returns the first, so it gives 1 and not 3.
  ASSERT_EQ(node.fields.size(), 3u);
  EXPECT_EQ(node.fields[0].key, "b");
  EXPECT_EQ(node.fields[1].key, "a");
  EXPECT_EQ(node.fields[2].key, "b");
  EXPECT_EQ(node.field("b")->text, "1");
}

// The check is strict: overlong forms, encoded surrogates and values past
// U+10FFFF are refused like any other malformed sequence.
TEST(JsonReader, Utf8CheckIsStrict) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  const Case cases[] = {
      {"\xC3\xA9", true},          {"\xE2\x82\xAC", true},     {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},  {"\xED\x9F\xBF", true},     {"\xEE\x80\x80", true},
      {"\xC0\x80", false},         {"\xC1\xBF", false},        {"\xE0\x80\xAF", false},
      {"\xF0\x80\x80\xAF", false}, {"\xED\xA0\x80", false},    {"\xED\xBF\xBF", false},
      {"\xF4\x90\x80\x80", false}, {"\xF5\x80\x80\x80", false}, {"\xFF", false},
      {"\x80", false},             {"\xC3", false},            {"\xE2\x82", false},
      {"\xE2\x28\xA1", false},
  };
  for (const Case& c : cases) {
    JsonNode node;
    std::string error;
    bool ok = ParseJson(std::string("\"") + c.bytes + "\"", node, &error);
    EXPECT_EQ(ok, c.valid) << ::testing::PrintToString(std::string(c.bytes));
    if (!c.valid) {
      EXPECT_EQ(error, "file is not valid UTF-8");
    }
  }
}

// --- Catalog files ---

TEST(CatalogJson, FlattensNestedObjectsIntoDottedKeys) {
  Catalog catalog;
  std::string error;
  // Member names are joined with dots even when one is empty, so the empty name inside a gives
  // "a.". At the top level there is no parent and no dot, and the key is the empty string.
  ASSERT_TRUE(ReadCatalogJson(catalog, R"({"a": {"b": {"c": "x"}, "": "dot"}, "": "top", "d": "y"})", &error, nullptr))
      << error;
  // The size is checked before the lookups because operator[] would add any key that is absent.
  EXPECT_EQ(catalog.messages.size(), 4u);
  EXPECT_EQ(catalog.messages["a.b.c"], "x");
  EXPECT_EQ(catalog.messages["a."], "dot");
  EXPECT_EQ(catalog.messages[""], "top");
  EXPECT_EQ(catalog.messages["d"], "y");
}

TEST(CatalogJson, SkipsAtMembersAndNamesTheFirstNonString) {
  Catalog catalog;
  std::string error;
  // The number and the null are both wrong, but only the first is named. Members starting with @
  // are skipped with everything below them, so the number inside @note is no error.
  EXPECT_FALSE(ReadCatalogJson(catalog, R"({"menu": {"play": "Play", "@note": {"x": 1}, "count": 3, "late": "L", "n": null}})",
                               &error, nullptr));
  EXPECT_EQ(error, "\"menu.count\" is not a string");
  // Uses count, since operator[] would create the key it asks about.
  EXPECT_EQ(catalog.messages.count("menu.play"), 1u);
  EXPECT_EQ(catalog.messages.count("menu.late"), 1u);  // nothing is rolled back
  EXPECT_EQ(catalog.messages.count("menu.@note.x"), 0u);
}

TEST(CatalogJson, KeepsTheFirstTextOfARepeatedKey) {
  Catalog catalog;
  std::vector<std::string> duplicates;
  // The nested b inside a and the literal name "a.b" flatten to the same key, so this file repeats
  // itself.
  ASSERT_TRUE(ReadCatalogJson(catalog, R"({"a": {"b": "first"}, "a.b": "second"})", nullptr, &duplicates));
  // A second read into the same catalog adds to it: c is new, while a.b is already taken and keeps
  // its first text.
  ASSERT_TRUE(ReadCatalogJson(catalog, R"({"a": {"b": "third"}, "c": "new"})", nullptr, &duplicates));
  EXPECT_EQ(catalog.messages["a.b"], "first");
  EXPECT_EQ(catalog.messages["c"], "new");
  // One entry for each text that was turned away, so a key repeated twice is listed twice.
  EXPECT_EQ(duplicates, (std::vector<std::string>{"a.b", "a.b"}));
}

TEST(CatalogJson, RefusesOtherTopLevelsAndBadJson) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A top level that is valid JSON but no object gets its own message, while a syntax error comes
  // through with the parser's text and line.
  const Case cases[] = {
      {"[]", "top level is not an object"},
      {"\"x\"", "top level is not an object"},
      {"{\"a\": }", "unexpected character at line 1"},
  };
  for (const Case& c : cases) {
    Catalog catalog;
    std::string error;
    EXPECT_FALSE(ReadCatalogJson(catalog, c.text, &error, nullptr));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace ivn::i18n
