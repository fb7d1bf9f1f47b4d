// --- Selectors --- reading and matching
// --- Reading --- comments, at-rules, rule blocks, declarations
// --- Matching --- candidate rules from the index, in cascade order
#include "rml/style_sheet.h"

#include "rml/element.h"
#include "rml/log.h"
#include "rml/string_utilities.h"

#include <algorithm>

namespace Rml {

// --- Selectors ---

namespace {

// Bytes from 0x80 up belong to UTF-8 sequences, so a name in any script stays whole without being
// decoded. The cast is needed because plain char may be signed, which would make those bytes
// negative.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The tag or '*' can only come first; after it each part is a marker character and a name.
// "div#a.b:hover" gives tag div, id a, class b and pseudo-class hover. Only the tag is lowercased;
// ids and classes keep their case. Both "*" and a compound that starts with a marker leave the tag
// empty, which matches any tag.
bool ParseCompound(StringView text, SelectorCompound& out) {
  size_t i = 0;
  // Shares i with the loop below: each call takes the longest run of name characters at i and
  // leaves i behind it.
  auto name = [&]() {
    size_t start = i;
    while (i < text.size() && IsNameChar(text[i])) ++i;
    return String(text.substr(start, i - start));
  };
  if (i < text.size() && text[i] == '*') {
    ++i;
  } else {
    out.tag = StringUtilities::ToLower(name());
  }
  while (i < text.size()) {
    const char kind = text[i++];
    String part = name();
    // A marker with nothing after it, as in "a." or "a::b", makes the selector unreadable.
    if (part.empty()) return false;
    // A second id falls through to the last branch and fails, as does an unknown marker such as
    // '[' or '+'.
    if (kind == '#' && out.id.empty())
      out.id = part;
    else if (kind == '.')
      out.classes.push_back(part);
    else if (kind == ':')
      out.pseudo_classes.push_back(part);
    else
      return false;
  }
  return true;
}

// Looks at the element alone, never at its relatives; parts left empty in the compound demand
// nothing. The selector's tag is lowercase by now, so it equals only a lowercase tag name.
bool CompoundMatches(const SelectorCompound& c, const Element& e) {
  if (!c.tag.empty() && c.tag != e.GetTagName()) return false;
  if (!c.id.empty() && c.id != e.GetId()) return false;
  for (const String& name : c.classes)
    if (!e.IsClassSet(name)) return false;
  for (const String& name : c.pseudo_classes)
    if (!e.IsPseudoClassSet(name)) return false;
  return true;
}

// The two failures differ in what the ancestor loop of MatchFrom does next: after FailsLocally it
// tries the next ancestor, after FailsCompletely it gives up, because starting higher cannot help.
enum class MatchResult { Matches, FailsLocally, FailsCompletely };

// Matches compounds [0, last] with compounds[last] on element e. A descendant
// combinator that finds no ancestor fails the whole selector, and one that does
// is never retried further up: the walk is bounded by depth times compounds.
MatchResult MatchFrom(const Selector& s, int last, const Element* e) {
  if (!CompoundMatches(s.compounds[size_t(last)], *e)) return MatchResult::FailsLocally;
  if (last == 0) return MatchResult::Matches;
  // A parent that does not fit is only a local failure. With "a > b c", a b whose parent is not an
  // a sends the loop that found it on to the next b further up.
  if (s.child[size_t(last - 1)]) {
    const Element* parent = e->GetParentNode();
    return parent ? MatchFrom(s, last - 1, parent) : MatchResult::FailsCompletely;
  }
  for (const Element* a = e->GetParentNode(); a; a = a->GetParentNode()) {
    MatchResult r = MatchFrom(s, last - 1, a);
    if (r != MatchResult::FailsLocally) return r;
  }
  // A start higher up would see only a subset of the ancestors just tried, so the failure is final
  // for the callers too.
  return MatchResult::FailsCompletely;
}

}  // namespace

// The kind is mixed in so that a tag and a class of the same name get different hashes. Selectors
// and elements must both hash through here, or the filter would turn away rules that match.
size_t AncestorFilter::Hash(Kind kind, StringView name) { return std::hash<StringView>()(name) * 31 + kind; }

// Each hash sets up to two of the 256 bits: hash bits 6-7 pick the word and 0-5 the bit, then
// 14-15 and 8-13 do the same. For 0x4241 that is bit 1 and bit 2, both of word 1.
void AncestorFilter::Add(size_t hash) {
  bits_[(hash >> 6) & 3] |= uint64_t(1) << (hash & 63);
  bits_[(hash >> 14) & 3] |= uint64_t(1) << ((hash >> 8) & 63);
}

// Uses the same shifts as Add. False is certain; true may come from bits that other names have
// set, so Selector::Matches still has to decide.
bool AncestorFilter::MayContain(size_t hash) const {
  return (bits_[(hash >> 6) & 3] & (uint64_t(1) << (hash & 63))) &&
         (bits_[(hash >> 14) & 3] & (uint64_t(1) << ((hash >> 8) & 63)));
}

// Bits are only ever set, so an element cannot be taken out again: going back up the tree needs a
// copy kept from before. Pseudo-classes are left out here and in ancestor_hashes alike.
void AncestorFilter::AddElement(const Element& element) {
  Add(Hash(kTag, element.GetTagName()));
  if (!element.GetId().empty()) Add(Hash(kId, element.GetId()));
  for (const String& name : element.GetClassList()) Add(Hash(kClass, name));
}

// White space only separates compounds, while '>' is remembered until the next compound is stored.
// "a > b c" gives compounds a, b, c and child {true, false}. When the result is false, out may be
// partly filled.
bool ParseSelector(StringView text, Selector& out) {
  out = Selector();
  text = StringUtilities::StripWhitespace(text);
  bool pending_child = false;
  size_t i = 0;
  while (i < text.size()) {
    if (StringUtilities::IsWhitespace(text[i])) {
      ++i;
      continue;
    }
    if (text[i] == '>') {
      // A '>' needs a compound on its left and may not follow another '>'.
      if (out.compounds.empty() || pending_child) return false;
      pending_child = true;
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && !StringUtilities::IsWhitespace(text[i]) && text[i] != '>') ++i;
    SelectorCompound compound;
    if (!ParseCompound(text.substr(start, i - start), compound)) return false;
    // Nothing is pushed for the first compound, which keeps child one shorter than compounds, as
    // MatchFrom expects when it reads child[last - 1].
    if (!out.compounds.empty()) out.child.push_back(pending_child);
    pending_child = false;
    // "#a .b.c p" adds up to 10000 + 200 + 1 = 10201.
    out.specificity += (compound.id.empty() ? 0 : 10000) +
                       100 * int(compound.classes.size() + compound.pseudo_classes.size()) +
                       (compound.tag.empty() ? 0 : 1);
    out.compounds.push_back(std::move(compound));
  }
  // Catches blank text and a '>' with nothing to its right.
  if (out.compounds.empty() || pending_child) return false;
  constexpr size_t kMostCompounds = 64;  // bounds the matching work of one rule
  if (out.compounds.size() > kMostCompounds) return false;
  // The last compound is left out because it describes the element itself, whose names need not be
  // in a filter of its ancestors.
  for (size_t i = 0; i + 1 < out.compounds.size(); ++i) {
    const SelectorCompound& c = out.compounds[i];
    if (!c.tag.empty()) out.ancestor_hashes.push_back(AncestorFilter::Hash(AncestorFilter::kTag, c.tag));
    if (!c.id.empty()) out.ancestor_hashes.push_back(AncestorFilter::Hash(AncestorFilter::kId, c.id));
    for (const String& name : c.classes)
      out.ancestor_hashes.push_back(AncestorFilter::Hash(AncestorFilter::kClass, name));
  }
  return true;
}

// Matching runs from right to left, starting with the element. The check for an empty selector
// also keeps the index from becoming -1.
bool Selector::Matches(const Element& element) const {
  return !compounds.empty() && MatchFrom(*this, int(compounds.size()) - 1, &element) == MatchResult::Matches;
}

// --- Reading ---

namespace {

// Comments become spaces, so offsets (and line numbers) stay as they were.
String BlankComments(StringView text) {
  String out(text);
  size_t at = 0;
  while ((at = out.find("/*", at)) != String::npos) {
    size_t end = out.find("*/", at + 2);
    end = end == String::npos ? out.size() : end + 2;
    for (size_t i = at; i < end; ++i)
      if (out[i] != '\n') out[i] = ' ';
    at = end;
  }
  return out;
}

// The offset of the '}' that closes the block opened just before from, or
// npos; *nested tells whether another block opens inside (quotes aside).
size_t FindBlockEnd(StringView text, size_t from, bool* nested) {
  *nested = false;
  // The opening brace lies before from and is already counted. In "a{b}c}" the depth goes 1, 2, 1,
  // 0 and the last brace is the answer.
  int depth = 1;
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == '\\')
        ++i;  // the escaped character
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '{') {
      ++depth;
      *nested = true;
    } else if (c == '}' && --depth == 0) {
      return i;
    }
  }
  return StringView::npos;
}

// Splits a block's text at semicolons outside quotes and parentheses.
StringList SplitDeclarations(StringView block) {
  StringList out;
  String current;
  char quote = 0;
  int depth = 0;
  bool escaped = false;
  for (char c : block) {
    if (quote) {
      // The flag carries a backslash over to the next character, so an escaped quote does not end
      // the string.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      // Keeps a value such as url(a;b) in one piece.
      ++depth;
    } else if (c == ')' && depth > 0) {
      // A stray ')' is kept as text but must not take the depth below zero, where no later
      // semicolon would split.
      --depth;
    } else if (c == ';' && depth == 0) {
      out.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  // The last declaration needs no semicolon. After a closing semicolon this piece is blank, and
  // ParseDeclarationBlock passes over it.
  out.push_back(current);
  return out;
}

}  // namespace

// Reads "name: value; ..." into a property list, warning about each declaration
// it cannot use. Shared by rule blocks and inline styles.
void ParseDeclarationBlock(StringView block, PropertyList& out, const String& source, int line) {
  for (const String& declaration : SplitDeclarations(block)) {
    StringView d = StringUtilities::StripWhitespace(declaration);
    if (d.empty()) continue;
    // Only the first colon divides, so the value may hold more of them.
    const size_t colon = d.find(':');
    if (colon == StringView::npos) {
      Log::Message(Log::LT_WARNING, "%s:%d: declaration without a value skipped: '%.*s'", source.c_str(), line,
                   int(d.size()), d.data());
      continue;
    }
    String name = StringUtilities::ToLower(StringUtilities::StripWhitespace(d.substr(0, colon)));
    StringView value = StringUtilities::StripWhitespace(d.substr(colon + 1));
    // The mark is dropped and the declaration then counts like any other; 10 is the length of
    // "!important".
    if (value.ends_with("!important")) value = StringUtilities::StripWhitespace(value.substr(0, value.size() - 10));
    String error;
    if (!ParsePropertyDeclaration(name, value, out, &error))
      Log::Message(Log::LT_WARNING, "%s:%d: %s in '%s: %.*s', skipped", source.c_str(), line, error.c_str(),
                   name.c_str(), int(value.size()), value.data());
  }
}

// Each round finds the next '{' or ';', takes the text before it as the head, and moves i past
// what was read. Calling this again adds to the rules already held, which stay earlier in source
// order.
void StyleSheet::Parse(StringView text_in, const String& source) {
  // head and block below are views into this string, so it must stay unchanged until the loop
  // ends.
  const String text = BlankComments(StringUtilities::RepairUTF8(text_in));
  // Line numbers for the warnings, counted forward as the reading goes.
  size_t counted_to = 0;
  int line = 1;
  auto LineAt = [&](StringView, size_t offset) {
    offset = std::min(offset, text.size());
    // The count never goes back, so an offset before the last one gets the line reached so far.
    // Callers ask in rising order, which lets the whole text be counted just once.
    if (offset < counted_to) return line;
    line += int(std::count(text.begin() + long(counted_to), text.begin() + long(offset), '\n'));
    counted_to = offset;
    return line;
  };
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find_first_of("{;", i);
    if (open == String::npos) {
      if (!StringUtilities::StripWhitespace(StringView(text).substr(i)).empty())
        Log::Message(Log::LT_WARNING, "%s:%d: text without a rule block ignored", source.c_str(), LineAt(text, i));
      return;
    }
    StringView head = StringUtilities::StripWhitespace(StringView(text).substr(i, open - i));
    if (text[open] == ';') {  // an at-rule statement, or stray text
      Log::Message(Log::LT_WARNING, "%s:%d: '%.*s' ignored", source.c_str(), LineAt(text, open), int(head.size()),
                   head.data());
      i = open + 1;
      continue;
    }
    bool nested = false;
    // Even a block that will be skipped is measured with its inner blocks, so reading resumes
    // after its own closing brace and not in the middle of it.
    const size_t close = FindBlockEnd(text, open + 1, &nested);
    // A block that is never closed takes the rest of the text, and its rule is still read before
    // the warning below.
    StringView block = StringView(text).substr(open + 1, (close == String::npos ? text.size() : close) - open - 1);
    // Tested before nested, so an at-rule that holds rule blocks is reported as an at-rule and
    // skipped as a whole.
    if (head.starts_with("@"))
      Log::Message(Log::LT_WARNING, "%s:%d: at-rule '%.*s' not supported, skipped", source.c_str(),
                   LineAt(text, open), int(head.size()), head.data());
    else if (nested)
      Log::Message(Log::LT_WARNING, "%s:%d: nested rule blocks not supported, rule skipped", source.c_str(),
                   LineAt(text, open));
    else
      ParseBlock(head, block, source, LineAt(text, open));
    if (close == String::npos) {
      Log::Message(Log::LT_WARNING, "%s:%d: rule block not closed", source.c_str(), LineAt(text, open));
      return;
    }
    i = close + 1;
  }
}

// Every selector is read before any rule is added, so one unreadable selector drops the whole
// list. "h1, .a" becomes two rules, since each selector has its own specificity (1 and 100) and
// its own place in the index.
void StyleSheet::ParseBlock(StringView selectors, StringView block, const String& source, int line) {
  Vector<Selector> parsed;
  for (const String& text : StringUtilities::ExpandString(selectors, ',')) {
    Selector selector;
    if (!ParseSelector(text, selector)) {
      Log::Message(Log::LT_WARNING, "%s:%d: unreadable selector '%s', rule skipped", source.c_str(), line,
                   text.c_str());
      return;
    }
    parsed.push_back(std::move(selector));
  }
  if (parsed.empty()) {
    Log::Message(Log::LT_WARNING, "%s:%d: rule without a selector skipped", source.c_str(), line);
    return;
  }
  PropertyList properties;
  ParseDeclarationBlock(block, properties, source, line);
  for (Selector& selector : parsed) {
    auto rule = std::make_unique<StyleRule>();
    rule->selector = std::move(selector);
    // A copy, because each rule of the list owns its properties.
    rule->properties = properties;
    AddRule(std::move(rule));
  }
}

// Needs a selector with at least one compound, which ParseSelector guarantees. The index holds
// plain pointers; they survive growth of rules_ because each rule has its own allocation.
void StyleSheet::AddRule(UniquePtr<StyleRule> rule) {
  // Taken before the rule is stored, so it equals the rule's position in rules_.
  rule->order = int(rules_.size());
  // The last compound must match the element itself, so a lookup by the element's own names finds
  // the rule. With several classes the first is enough as key, as Matches checks the rest.
  const SelectorCompound& key = rule->selector.compounds.back();
  if (!key.id.empty())
    by_id_[key.id].push_back(rule.get());
  else if (!key.classes.empty())
    by_class_[key.classes.front()].push_back(rule.get());
  else if (!key.tag.empty())
    by_tag_[key.tag].push_back(rule.get());
  else
    universal_.push_back(rule.get());
  // Must come last: the move empties rule, which the lines above still read.
  rules_.push_back(std::move(rule));
}

// --- Matching ---

void StyleSheet::GetMatchingRules(const Element& element, Vector<const StyleRule*>& out,
                                  const AncestorFilter* ancestors) const {
  // Each rule sits in one bucket, so it comes up once as long as the class list repeats no name.
  // The pointers put in out are valid while the sheet lives.
  out.clear();
  // One name missing from the filter rules the selector out. A filter that lacks an ancestor would
  // therefore lose rules that match.
  auto may_match = [ancestors](const Selector& s) {
    if (!ancestors) return true;
    for (size_t hash : s.ancestor_hashes)
      if (!ancestors->MayContain(hash)) return false;
    return true;
  };
  auto consider = [&](const Vector<const StyleRule*>& rules) {
    for (const StyleRule* rule : rules)
      if (may_match(rule->selector) && rule->selector.Matches(element)) out.push_back(rule);
  };
  auto consider_key = [&](const UnorderedMap<String, Vector<const StyleRule*>>& index, const String& key) {
    if (key.empty()) return;
    auto it = index.find(key);
    if (it != index.end()) consider(it->second);
  };
  consider_key(by_id_, element.GetId());
  for (const String& name : element.GetClassList()) consider_key(by_class_, name);
  consider_key(by_tag_, element.GetTagName());
  consider(universal_);
  // The weakest rule comes first, so properties applied in this order let later rules win. Orders
  // are unique within the sheet, so ties are settled without a stable sort.
  std::sort(out.begin(), out.end(), [](const StyleRule* a, const StyleRule* b) {
    if (a->selector.specificity != b->selector.specificity) return a->selector.specificity < b->selector.specificity;
    return a->order < b->order;
  });
}

}  // namespace Rml
