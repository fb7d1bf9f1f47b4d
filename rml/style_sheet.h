// Style sheets: rules of selectors and declarations, read from style text and
// indexed so that an element is matched only against rules that can apply.
#pragma once

#include "rml/property.h"
#include "rml/types.h"

namespace Rml {

class Element;

// tag#id.class:pseudo, each part optional ("*" or an empty tag: any tag).
struct SelectorCompound {
  String tag;
  String id;
  StringList classes;
  StringList pseudo_classes;
};

// A Bloom filter over the tags, ids and classes of an element's ancestors: a
// rule whose ancestor compounds name something no ancestor has is passed over
// without walking up the tree.
class AncestorFilter {
public:
  enum Kind : size_t { kTag = 1, kId = 2, kClass = 3 };
  static size_t Hash(Kind kind, StringView name);
  void Add(size_t hash);
  void AddElement(const Element& element);
  bool MayContain(size_t hash) const;

private:
  uint64_t bits_[4] = {};
};

// Compounds from the leftmost to the one that names the element itself;
// child[i] tells whether compounds[i] must be the parent (">") of compounds[i+1]
// rather than any ancestor.
struct Selector {
  Vector<SelectorCompound> compounds;
  Vector<bool> child;
  int specificity = 0;  // ids 10000, classes and pseudo-classes 100, tags 1
  Vector<size_t> ancestor_hashes;  // AncestorFilter hashes every match needs above the element

  bool Matches(const Element& element) const;
};

struct StyleRule {
  Selector selector;
  PropertyList properties;
  int order = 0;  // source order across every sheet of the document
};

// Reads "name: value; ..." (a rule's block or a style attribute) into out,
// warning about each declaration that cannot be used.
void ParseDeclarationBlock(StringView block, PropertyList& out, const String& source_name, int line);

// Reads one selector; false when it is not one this reader understands.
bool ParseSelector(StringView text, Selector& out);

class StyleSheet {
public:
  // Adds the rules of a style text. Unreadable rules and declarations are skipped
  // with a warning naming the source and line.
  void Parse(StringView text, const String& source_name);

  // The rules whose selector matches, in cascade order: specificity, then
  // source order. The filter, when given, must hold the element's ancestors.
  void GetMatchingRules(const Element& element, Vector<const StyleRule*>& out,
                        const AncestorFilter* ancestors = nullptr) const;
  size_t GetNumRules() const { return rules_.size(); }

private:
  void AddRule(UniquePtr<StyleRule> rule);
  void ParseBlock(StringView selectors, StringView block, const String& source, int line);

  Vector<UniquePtr<StyleRule>> rules_;
  // Each rule is indexed once, by the most selective part of its last compound.
  UnorderedMap<String, Vector<const StyleRule*>> by_id_, by_class_, by_tag_;
  Vector<const StyleRule*> universal_;
};

}  // namespace Rml
