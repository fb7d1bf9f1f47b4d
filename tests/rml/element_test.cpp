// The element tree: lookups, classes, attributes, pseudo-classes, inline
// style from code, inner RML, and computed values that follow changes.
#include "rml_test_support.h"

namespace rmltest {
namespace {

// The markup's root element becomes a child of the document, and the document itself hangs below
// the context's root element. Loose text counts as a child with the tag "#text", so the div has
// three children at indexes 0 to 2.
TEST_F(RmlTest, TreeNavigationAndLookup) {
  Rml::ElementDocument* doc = Load("<div id=a><span id=b/>text<p id=c/></div>");
  Rml::Element* a = doc->GetElementById("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetTagName(), "div");
  EXPECT_EQ(a->GetParentNode(), doc);
  EXPECT_EQ(doc->GetParentNode(), context->GetRootElement());
  // Asserted, not just expected, because the next lines dereference children 0 and 1. Index 3 is
  // one past the last child and -1 is before the first; both have to give null.
  ASSERT_EQ(a->GetNumChildren(), 3);
  EXPECT_EQ(a->GetChild(0)->GetId(), "b");
  EXPECT_EQ(a->GetChild(1)->GetTagName(), "#text");
  EXPECT_EQ(a->GetChild(3), nullptr);
  EXPECT_EQ(a->GetChild(-1), nullptr);
  EXPECT_EQ(doc->GetElementById("c")->GetParentNode(), a);
  EXPECT_EQ(doc->GetElementById("nope"), nullptr);
  EXPECT_EQ(doc->GetElementById(""), nullptr);
}

// Follows one list through its edits: "one two" gains "three", loses "one", and is left as it is
// when "two" is set again, which ends in "two three". New names go to the end.
TEST_F(RmlTest, ClassesSetTestAndList) {
  Rml::Element* e = Load("<div id=e class='one two'/>")->GetElementById("e");
  e->SetClass("three", true);
  e->SetClass("one", false);
  e->SetClass("two", true);  // already set: no duplicate
  EXPECT_TRUE(e->IsClassSet("two"));
  EXPECT_FALSE(e->IsClassSet("one"));
  EXPECT_EQ(e->GetClassNames(), "two three");
  // The class attribute has to mirror the list after edits through SetClass, not keep the text
  // from the markup.
  EXPECT_EQ(e->GetAttribute<Rml::String>("class", ""), "two three");
  // Replaces the whole list. Runs of spaces and tabs separate names, and a repeated name keeps its
  // first place only, so x, y, x becomes "x y".
  e->SetClassNames("x  y\tx");
  EXPECT_EQ(e->GetClassNames(), "x y");
}

// One attribute text with the numbers it should read as. -1 is the default passed to the getters
// and is no row's parsed value, so it marks a text that was refused.
struct AttributeCase {
  const char* text;
  int as_int;
  float as_float;
};

TEST_F(RmlTest, IntegerAttributesHeldAsTextParseOrGiveTheDefault) {
  // A number has to fill the whole text: "3x" and " 3" are refused, while a leading plus is
  // accepted. "2.5" is refused as an int but read as a float, and 99999999999 is beyond a 32-bit
  // int yet still fits a float, rounded to the nearest one.
  const AttributeCase cases[] = {
      {"3", 3, 3.f}, {"-12", -12, -12.f}, {"+4", 4, 4.f}, {"abc", -1, -1.f}, {"", -1, -1.f},
      {"3x", -1, -1.f}, {" 3", -1, -1.f}, {"2.5", -1, 2.5f}, {"99999999999", -1, 99999999999.f},
  };
  Rml::Element* e = Load("<div id=e/>")->GetElementById("e");
  for (const AttributeCase& c : cases) {
    e->SetAttribute("data-idx", c.text);
    EXPECT_EQ(e->GetAttribute<int>("data-idx", -1), c.as_int) << c.text;
    EXPECT_EQ(e->GetAttribute<float>("data-idx", -1.f), c.as_float) << c.text;
    // Reading as a number must not alter what is stored: the string form comes back exactly as
    // set, even where both number reads fell back to the default.
    EXPECT_EQ(e->GetAttribute<Rml::String>("data-idx", "?"), c.text);
  }
  EXPECT_EQ(e->GetAttribute<int>("absent", -1), -1);
  EXPECT_EQ(e->GetAttribute("absent", ""), "");
  EXPECT_FALSE(e->HasAttribute("absent"));
  EXPECT_TRUE(e->HasAttribute("data-idx"));
  e->RemoveAttribute("data-idx");
  EXPECT_FALSE(e->HasAttribute("data-idx"));
}

// An id lives in two places, the lookup and the "id" attribute. SetId has to change both and drop
// the old name, or a stale id would still find the element.
TEST_F(RmlTest, IdAttributeAndSetIdAgree) {
  Rml::ElementDocument* doc = Load("<div id=old/>");
  Rml::Element* e = doc->GetElementById("old");
  e->SetId("new");
  EXPECT_EQ(doc->GetElementById("new"), e);
  EXPECT_EQ(doc->GetElementById("old"), nullptr);
  EXPECT_EQ(e->GetAttribute("id", ""), "new");
}

// The blue channel serves as the number of the rule that won, so each check shows which selector
// the cascade chose for the current set of pseudo-classes.
TEST_F(RmlTest, PseudoClassesSelectRules) {
  Rml::ElementDocument* doc = Load(R"(<head><style>
      div { color: #000001 }
      div:hover { color: #000002 }
      div:hover:active { color: #000003 }
      .c:focus { color: #000004 }
    </style></head><body><div id=d class=c/></body>)");
  Rml::Element* d = doc->GetElementById("d");
  // Reads the property afresh on each call. No context update runs between the changes, so
  // GetProperty itself has to bring the style up to date.
  auto colour = [&] { return d->GetProperty(Rml::PropertyId::Color).colour.blue; };
  EXPECT_EQ(colour(), 1);
  d->SetPseudoClass("hover", true);
  EXPECT_TRUE(d->IsPseudoClassSet("hover"));
  EXPECT_EQ(colour(), 2);
  // All three div rules match now. The one with two pseudo-classes is the most specific and wins
  // with 3.
  d->SetPseudoClass("active", true);
  EXPECT_EQ(colour(), 3);
  // "active" stays set here, so this also checks that div:hover:active needs both of its states.
  d->SetPseudoClass("hover", false);
  d->SetPseudoClass("focus", true);
  EXPECT_EQ(colour(), 4);  // without hover only div and .c:focus apply
  d->SetPseudoClass("focus", false);
  d->SetPseudoClass("active", false);
  EXPECT_EQ(colour(), 1);
}

// Values set from code lie over the sheet's and do not replace them, so removing one uncovers the
// sheet's value again. Lookup by name returns a pointer, null for an unknown name, which callers
// must check before use.
TEST_F(RmlTest, PropertiesFromCodeOverrideTheSheetUntilRemoved) {
  Rml::ElementDocument* doc =
      Load("<head><style>#p { letter-spacing: 2px; margin: 5px }</style></head><body><p id=p/></body>");
  Rml::Element* p = doc->GetElementById("p");
  EXPECT_EQ(p->GetProperty("letter-spacing")->ToString(), "2px");
  EXPECT_TRUE(p->SetProperty("letter-spacing", "0dp"));
  EXPECT_EQ(p->GetProperty("letter-spacing")->ToString(), "0px");
  // The shorthand is split into its four sides, so it can be read back as margin-left. The refused
  // "wide" below must leave that 1px in place, and removing the shorthand must clear the sides it
  // set.
  EXPECT_TRUE(p->SetProperty("margin", "1px"));
  EXPECT_EQ(p->GetProperty("margin-left")->ToString(), "1px");
  EXPECT_FALSE(p->SetProperty("margin-left", "wide"));
  EXPECT_FALSE(p->SetProperty("no-such-property", "1px"));
  EXPECT_EQ(p->GetProperty("margin-left")->ToString(), "1px");
  p->RemoveProperty("letter-spacing");
  p->RemoveProperty("margin");
  EXPECT_EQ(p->GetProperty("letter-spacing")->ToString(), "2px");
  EXPECT_EQ(p->GetProperty("margin-left")->ToString(), "5px");
  EXPECT_EQ(p->GetProperty("no-such-property"), nullptr);
}

// The language is set on the root after the document has loaded, so the paragraph's computed
// values must pick up an inherited change from above the document, not only from within it.
TEST_F(RmlTest, RootLanguageInheritsIntoDocuments) {
  Rml::ElementDocument* doc = Load("<p id=p/>");
  context->GetRootElement()->SetProperty("-rmlui-language", "ur");
  EXPECT_EQ(doc->GetElementById("p")->GetComputedValues().Language(), "ur");
}

// dp lengths are resolved when read: at ratio 2 the width goes from 300 to 600 and the font size
// from 8 to 16, while the height in px stays 10.
TEST_F(RmlTest, DpValuesFollowTheContextRatio) {
  Rml::ElementDocument* doc = Load("<div id=d style='width: 300dp; height: 10px; font-size: 8dp'/>");
  Rml::Element* d = doc->GetElementById("d");
  EXPECT_EQ(d->GetProperty(Rml::PropertyId::Width).number, 300.f);
  context->SetDensityIndependentPixelRatio(2.f);
  EXPECT_EQ(context->GetDensityIndependentPixelRatio(), 2.f);
  EXPECT_EQ(d->GetProperty(Rml::PropertyId::Width).number, 600.f);
  EXPECT_EQ(d->GetProperty(Rml::PropertyId::Height).number, 10.f);
  EXPECT_EQ(d->GetComputedValues().FontSize(), 16.f);
  context->SetDensityIndependentPixelRatio(std::nanf(""));  // refused, ratio kept
  EXPECT_EQ(d->GetProperty(Rml::PropertyId::Width).number, 600.f);
}

TEST_F(RmlTest, InnerRmlRoundTripsAndEscapes) {
  Rml::Element* e = Load("<div id=e/>")->GetElementById("e");
  e->SetInnerRML("<span class=\"a\" data-q='say \"hi\"'>x &amp; {y}</span><br/>");
  // Attribute values are written in double quotes whatever the source used, so quotes inside them
  // have to become &quot;. Braces are written as numeric references.
  EXPECT_EQ(e->GetInnerRML(), "<span class=\"a\" data-q=\"say &quot;hi&quot;\">x &amp; &#123;y&#125;</span><br/>");
  // Parsing the output and writing it again must give the same text. Escaping twice would show
  // here, for instance as &amp;amp;.
  const Rml::String once = e->GetInnerRML();
  e->SetInnerRML(once);
  EXPECT_EQ(e->GetInnerRML(), once);
}

TEST_F(RmlTest, SetInnerRmlReplacesTheChildren) {
  Rml::ElementDocument* doc = Load("<ul id=list><li id=old/></ul>");
  Rml::Element* list = doc->GetElementById("list");
  // An observer does not keep its element alive and turns null when the element is destroyed, so
  // the test can ask about the old item without touching freed memory.
  Rml::ObserverPtr<Rml::Element> old = doc->GetElementById("old")->GetObserverPtr();
  list->SetInnerRML("<li id=n1/><li id=n2/>");
  EXPECT_FALSE(old);  // released at once outside a dispatch
  EXPECT_EQ(list->GetNumChildren(), 2);
  EXPECT_EQ(doc->GetElementById("n2")->GetParentNode(), list);
  list->SetInnerRML("");
  EXPECT_EQ(list->GetNumChildren(), 0);
}

TEST_F(RmlTest, ElementsBuiltInCodeJoinTheDocumentAndItsStyle) {
  Rml::ElementDocument* doc = Load("<head><style>.row span { color: #0000ff }</style></head><body/>");
  // AppendChild takes over the owning pointer and returns a plain one, which is valid only as long
  // as its owner keeps the element.
  Rml::Element* row = doc->AppendChild(Rml::ElementPtr(new Rml::Element("div")));
  row->SetClass("row", true);
  Rml::Element* span = row->AppendChild(Rml::ElementPtr(new Rml::Element("span")));
  EXPECT_EQ(span->GetOwnerDocument(), doc);
  EXPECT_EQ(span->GetContext(), context);
  EXPECT_EQ(span->GetProperty(Rml::PropertyId::Color).colour.blue, 255);
  // RemoveChild hands ownership back. Holding it in "removed" keeps row and span alive for the
  // checks that follow.
  Rml::ElementPtr removed = doc->RemoveChild(row);
  EXPECT_EQ(removed->GetOwnerDocument(), nullptr);
  EXPECT_EQ(span->GetOwnerDocument(), nullptr);
  EXPECT_EQ(span->GetProperty(Rml::PropertyId::Color).colour.blue, 255 - 0);  // white: no sheet applies now
  // White and the sheet's #0000ff both have a blue of 255. Only red, 255 against 0, shows that the
  // rule no longer applies.
  EXPECT_EQ(span->GetProperty(Rml::PropertyId::Color).colour.red, 255);
  EXPECT_EQ(doc->RemoveChild(row), nullptr);  // no longer a child
}

}  // namespace
}  // namespace rmltest
