// The request with which callers ask for a text: a catalog key and its named
// arguments, in the order they were added. Plain copyable values.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ivn::i18n {

enum ArgKind : uint8_t {
  ArgText = 0,      // `text`, inserted unchanged
  ArgInteger = 1,   // `integer`, grouped as the language writes it
  ArgDecimal = 2,   // `decimal` with `decimals` decimals
  ArgKey = 3,       // `text` is a catalog key, translated when formatted
  ArgDuration = 4,  // `integer` seconds
  ArgItem = 5,      // `item`
  ArgPacked = 6,    // `text` is a packed message, decoded when formatted
};

// An item name: base name by category and id, with optional affixes.
struct Item {
  std::string category;  // "cmd" makes it a chat command
  std::string id;
  std::string prefix;
  std::string suffix;
  std::string fallback;  // shown when the parts are incomplete or unknown
};

struct Arg {
  uint8_t kind = ArgText;
  std::string name;
  std::string text;
  int64_t integer = 0;
  double decimal = 0;
  int32_t decimals = 0;
  Item item;
};

struct Message {
  Message() = default;
  explicit Message(const char* key) : keyText(key ? key : "") {}
  explicit Message(std::string key) : keyText(std::move(key)) {}

  // A value that decodes as a packed message becomes a packed argument (kept undecoded).
  Message& text(const char* name, const std::string& value);
  Message& integer(const char* name, int64_t value);
  Message& key(const char* name, const std::string& key);

  std::string keyText;  // the catalog key ("key" is the builder's name)
  std::vector<Arg> args;
};

}  // namespace ivn::i18n
