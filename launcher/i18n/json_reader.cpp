// JSON reader: the parse (values, strings and escapes, error lines), the
// UTF-8 check, and the catalog flattening.
#include "launcher/i18n/json_reader.h"

#include <cstring>

#include "launcher/web/json.h"

namespace ivn::i18n {

const JsonNode* JsonNode::field(std::string_view key) const {
  for (const JsonField& f : fields) {
    if (f.key == key) return &f.value;
  }
  return nullptr;
}

// --- Parsing ---
namespace {

// Recursive descent over a view, so the text must outlive the reader. One reader serves one parse,
// since position_, depth_ and error_ are not reset. Each method returns false once an error is
// recorded, and the callers pass that straight up.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  bool parse(JsonNode& node) {
    if (!value(node)) return false;
    skipSpace();
    if (position_ < text_.size()) return fail("trailing characters");
    return true;
  }
  const std::string& error() const { return error_; }

 private:
  bool atEnd() const { return position_ >= text_.size(); }
  char peek() const { return text_[position_]; }

  void skipSpace() {
    while (!atEnd()) {
      char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++position_;
    }
  }

  bool fail(const char* message) {
    // The first error wins, so the innermost cause is kept while the failure travels up. The line
    // is one more than the newlines before position_; the constant false lets callers write
    // "return fail(...)".
    if (!error_.empty()) return false;
    size_t line = 1;
    for (size_t i = 0; i < position_ && i < text_.size(); ++i) line += text_[i] == '\n';
    error_ = std::string(message) + " at line " + std::to_string(line);
    return false;
  }

  bool startsWith(std::string_view word) const { return text_.substr(position_, word.size()) == word; }

  bool value(JsonNode& node) {
    // depth_ equals the number of enclosing arrays and objects on entry. It is lowered again only
    // on success, because a failure ends the whole parse. The limit also bounds the recursion and
    // with it the stack.
    if (depth_++ >= JsonMaxDepth) return fail("nesting too deep");
    skipSpace();
    if (atEnd()) return fail("unexpected end");
    char c = peek();
    bool ok;
    if (c == '"') {
      ++position_;
      node.kind = JsonString;
      ok = string(node.text);
    } else if (c == '[') {
      ok = array(node);
    } else if (c == '{') {
      ok = object(node);
    } else if (startsWith("true") || startsWith("false")) {
      // What follows the word is not examined here: for "truex" the value ends after "true" and
      // the caller rejects the "x" as a wrong separator or trailing character.
      node.kind = JsonBool;
      node.text = c == 't' ? "true" : "false";
      position_ += node.text.size();
      ok = true;
    } else if (startsWith("null")) {
      node.kind = JsonNull;
      position_ += 4;
      ok = true;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      number(node);
      ok = true;
    } else {
      return fail("unexpected character");
    }
    if (ok) --depth_;
    return ok;
  }

  // Takes the whole run of number characters without converting it, so "2.5e1" stays those five
  // characters and the user of the node decides how to read them.
  void number(JsonNode& node) {
    node.kind = JsonNumber;
    size_t start = position_;
    while (!atEnd()) {
      char c = peek();
      if (!(c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E' || (c >= '0' && c <= '9'))) break;
      ++position_;
    }
    node.text.assign(text_.substr(start, position_ - start));
  }

  bool array(JsonNode& node) {
    node.kind = JsonArray;
    ++position_;
    skipSpace();
    if (!atEnd() && peek() == ']') {
      ++position_;
      return true;
    }
    for (;;) {
      // The element is filled in place. The reference stays good during the recursion, which grows
      // only the child's own vectors. After a comma a value must follow, so "[1,]" fails on the
      // bracket.
      node.items.emplace_back();
      if (!value(node.items.back())) return false;
      skipSpace();
      if (atEnd()) return fail("expected ',' or ']'");
      char c = text_[position_++];
      if (c == ']') return true;
      if (c != ',') {
        --position_;
        return fail("expected ',' or ']'");
      }
    }
  }

  bool object(JsonNode& node) {
    node.kind = JsonObject;
    ++position_;
    skipSpace();
    if (!atEnd() && peek() == '}') {
      ++position_;
      return true;
    }
    for (;;) {
      skipSpace();
      // This is checked after each comma too, so a trailing comma before the closing brace is
      // refused.
      if (atEnd() || peek() != '"') return fail("expected string");
      ++position_;
      node.fields.emplace_back();
      // Valid until the next emplace_back on this node's fields, by which time the member is
      // complete.
      JsonField& field = node.fields.back();
      if (!string(field.key)) return false;
      skipSpace();
      if (atEnd() || peek() != ':') return fail("expected ':'");
      ++position_;
      if (!value(field.value)) return false;
      skipSpace();
      if (atEnd()) return fail("expected ',' or '}'");
      char c = text_[position_++];
      if (c == '}') return true;
      if (c != ',') {
        --position_;
        return fail("expected ',' or '}'");
      }
    }
  }

  // After the opening quote; position_ moves past each byte as it is read.
  bool string(std::string& out) {
    for (;;) {
      // Plain bytes are copied a run at a time.
      size_t run = position_;
      // The unsigned cast matters: where char is signed, bytes from 0x80 up would be negative and
      // be taken for control characters. They are copied unchecked here; ParseJson validates them
      // afterwards.
      while (run < text_.size() && static_cast<unsigned char>(text_[run]) >= 0x20 && text_[run] != '"' &&
             text_[run] != '\\')
        ++run;
      out.append(text_.data() + position_, run - position_);
      position_ = run;
      if (atEnd()) return fail("unterminated string");
      unsigned char c = static_cast<unsigned char>(text_[position_++]);
      if (c < 0x20) return fail("control character in string");
      if (c == '"') return true;
      // Guarantees escape() a byte to read after the backslash.
      if (atEnd()) return fail("unterminated string");
      if (!escape(out)) return false;
    }
  }

  bool escape(std::string& out) {
    char e = text_[position_++];
    switch (e) {
      case '"': case '/': case '\\': out += e; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': return unicodeEscape(out);
      default: return fail("bad escape");
    }
  }

  // Four hex digits after "\u".
  bool hex4(uint32_t& value) {
    // position_ never exceeds the text size here, so the subtraction cannot wrap.
    if (text_.size() - position_ < 4) return fail("truncated \\u escape");
    value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[position_++];
      uint32_t digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return fail("bad \\u escape");
      value = value * 16 + digit;
    }
    return true;
  }

  bool unicodeEscape(std::string& out) {
    uint32_t high = 0;
    if (!hex4(high)) return false;
    // A low half may only appear after a high half, where the code below consumes it.
    if (high >= 0xDC00 && high <= 0xDFFF) return fail("unpaired surrogate");
    if (high < 0xD800 || high > 0xDBFF) {
      appendUtf8(out, high);
      return true;
    }
    if (!startsWith("\\u")) return fail("unpaired surrogate");
    position_ += 2;
    uint32_t low = 0;
    if (!hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail("unpaired surrogate");
    appendUtf8(out, 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00));
    return true;
  }

  std::string_view text_;
  size_t position_ = 0;
  std::string error_;
  int32_t depth_ = 0;
};

}  // namespace

bool ParseJson(std::string_view text, JsonNode& node, std::string* error) {
  if (text.size() > 2 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Clears the caller's node, since the parse appends to its fields and items.
  node = JsonNode();
  JsonReader reader(text);
  std::string message;
  if (!reader.parse(node)) {
    message = reader.error();
  } else if (!IsValidUtf8(text)) {
    message = "file is not valid UTF-8";
  } else {
    return true;
  }
  if (error) *error = message;
  return false;
}

// --- UTF-8 ---
bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    if (n - i >= 8) {  // ASCII runs are skipped eight bytes at a time
      uint64_t eight;
      std::memcpy(&eight, p + i, 8);
      // A byte is ASCII when its top bit is clear, so one mask tests all eight, in any byte order.
      if ((eight & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char lead = p[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t cp;
    // Continuation bytes cannot lead. C0 and C1 could only start overlong forms, and F5 upwards
    // would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, cp = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, cp = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, cp = lead & 0x07;
    else return false;
    if (n - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Indexed by sequence length. E0 82 A9 decodes to 0xA9, below the 0x800 that three bytes need,
    // and is refused as overlong.
    static constexpr uint32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < Smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// --- Catalog files ---
namespace {

// Takes the texts out of the tree, which is dropped afterwards.
void Flatten(JsonNode& object, const std::string& prefix, Catalog& catalog, std::string& error,
             std::vector<std::string>* duplicates) {
  for (JsonField& member : object.fields) {
    // Skips the whole member, including everything nested under an object.
    if (!member.key.empty() && member.key[0] == '@') continue;
    // {"menu": {"play": "Go"}} becomes the key "menu.play".
    std::string key = prefix.empty() ? member.key : prefix + "." + member.key;
    if (member.value.kind == JsonString) {
      // try_emplace leaves an existing text alone, so the first one wins. The key is read back
      // from the entry because the local one was given up to the call.
      auto [entry, added] = catalog.messages.try_emplace(std::move(key), std::move(member.value.text));
      if (!added && duplicates) duplicates->push_back(entry->first);
    } else if (member.value.kind == JsonObject) {
      Flatten(member.value, key, catalog, error, duplicates);
    } else if (error.empty()) {
      // Only the first such member is named, and the walk goes on, so the remaining strings still
      // reach the catalog.
      error = "\"" + key + "\" is not a string";
    }
  }
}

}  // namespace

bool ReadCatalogJson(Catalog& catalog, std::string_view text, std::string* error,
                     std::vector<std::string>* duplicates) {
  JsonNode root;
  std::string message;
  // A parse failure leaves the catalog untouched, whereas a failure found by Flatten leaves the
  // strings it added. A caller that gets false must not assume an unchanged catalog.
  if (!ParseJson(text, root, &message)) {
    if (error) *error = message;
    return false;
  }
  if (root.kind != JsonObject) {
    if (error) *error = "top level is not an object";
    return false;
  }
  Flatten(root, std::string(), catalog, message, duplicates);
  if (message.empty()) return true;
  if (error) *error = message;
  return false;
}

}  // namespace ivn::i18n
