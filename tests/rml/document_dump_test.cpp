// Small documents and the tree rmldump prints for them: structure, attributes,
// the cascade, units, colours, inheritance, entities, translation and repairs
// of broken markup.
#include "rml_test_support.h"

#include <fstream>

namespace rmltest {
namespace {

// Loads small RML texts and compares the printed tree, so that one string covers structure,
// attributes and computed properties. Two tables of cases feed two parameterised suites: one
// checks the tree alone, the other takes broken markup and also demands a warning. The single
// tests after them handle what a table row cannot express, such as the nesting limit, translation
// through the system interface, linked style sheets and the cap on warnings. They read the
// warnings that the fixture's system object collected during the load, so each check on a warning
// comes after its load.
struct DumpCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must be unique within its table.
  const char* name;
  const char* rml;
  // The whole dump, final newline included. Children are indented by two spaces and text is
  // quoted. Id and classes follow the tag as #id.class, and the other attributes come in
  // alphabetical order. Braces hold computed values, inherited ones too, in a fixed order that
  // does not follow the style text: a rule that starts with font-size still prints bottom first.
  const char* expected;
};

// Two rows need some arithmetic. With font-size 10px, a height of 2em prints as 20px, while a
// width of 50% stays a percentage. Under a 10px parent, font-size 2em gives 20px, and width 1em on
// that same element is then also 20px, because only font-size itself looks at the parent. In the
// cascade row the later div rule wins over the earlier one, yet .c beats both although it stands
// before the later one; the id beats the class, and the inline style beats the class rule.
const DumpCase kDumpCases[] = {
    {"TagsIdsClassesAndAttributes",
     R"(<rml><body id="page"><div id="a" class="x  y" data-k="v" dir=rtl>t</div><span/><br/></body></rml>)",
     "body#page\n"
     "  div#a.x.y data-k=\"v\" dir=\"rtl\" { direction: rtl }\n"
     "    \"t\"\n"
     "  span\n"
     "  br\n"},
    {"SpecificityThenSourceOrderThenInline",
     R"(<head><style>
         div { color: #111111 }
         .c { color: #222222 }
         #i { color: #333333 }
         div { color: #444444 }
       </style></head>
       <body><div/><div class="c"/><div id="i" class="c"/><div id="j" class="c" style="color: #555555"/></body>)",
     "body\n"
     "  div { color: #444444 }\n"
     "  div.c { color: #222222 }\n"
     "  div#i.c { color: #333333 }\n"
     "  div#j.c style=\"color: #555555\" { color: #555555 }\n"},
    {"DescendantAndChildSelectors",
     R"(<head><style>
         .p span { width: 1px }
         .p > span { height: 2px }
       </style></head>
       <body><div class="p"><span/><div><span/></div></div></body>)",
     "body\n"
     "  div.p\n"
     "    span { width: 1px; height: 2px }\n"
     "    div\n"
     "      span { width: 1px }\n"},
    {"UnitsPxDpPercentEm",
     R"(<head><style>div { font-size: 10px; width: 50%; height: 2em; left: 3dp; bottom: 0 }</style></head>
       <body><div/></body>)",
     "body\n"
     "  div { bottom: 0px; left: 3px; width: 50%; height: 20px; font-size: 10px }\n"},
    {"ColoursInThreeHexForms",
     R"(<body><div style="color: #f0a"/><div style="color: #10203f"/><div style="color: #10203f80"/></body>)",
     "body\n"
     "  div style=\"color: #f0a\" { color: #ff00aa }\n"
     "  div style=\"color: #10203f\" { color: #10203f }\n"
     "  div style=\"color: #10203f80\" { color: #10203f80 }\n"},
    {"TextPropertiesInheritBoxPropertiesDoNot",
     R"(<head><style>.t { color: #00ff00; font-size: 20px; width: 5px; letter-spacing: 1px }</style></head>
       <body><div class="t"><p/></div></body>)",
     "body\n"
     "  div.t { width: 5px; color: #00ff00; font-size: 20px; letter-spacing: 1px }\n"
     "    p { color: #00ff00; font-size: 20px; letter-spacing: 1px }\n"},
    {"EmFollowsTheParentFontSizeForFontSize",
     R"(<body><div style="font-size: 10px"><p style="font-size: 2em; width: 1em"/><p style="font-size: 150%"/></div></body>)",
     "body\n"
     "  div style=\"font-size: 10px\" { font-size: 10px }\n"
     "    p style=\"font-size: 2em; width: 1em\" { width: 20px; font-size: 20px }\n"
     "    p style=\"font-size: 150%\" { font-size: 15px }\n"},
    {"DirAttributeGivesTheDirectionBelowStyles",
     R"(<head><style>.l { direction: ltr }</style></head>
       <body><div dir="rtl"><p/></div><div dir="rtl" class="l"/><div dir="sideways"/></body>)",
     "body\n"
     "  div dir=\"rtl\" { direction: rtl }\n"
     "    p { direction: rtl }\n"
     "  div.l dir=\"rtl\" { direction: ltr }\n"
     "  div dir=\"sideways\"\n"},
    {"ShorthandsExpand",
     R"(<body><div style="margin: 1px 2px; padding: 1px 2px 3px; border: 2px #ff0000; overflow: hidden auto"/></body>)",
     "body\n"
     "  div style=\"margin: 1px 2px; padding: 1px 2px 3px; border: 2px #ff0000; overflow: hidden auto\" { "
     "margin-top: 1px; margin-right: 2px; margin-bottom: 1px; margin-left: 2px; padding-top: 1px; "
     "padding-right: 2px; padding-bottom: 3px; padding-left: 2px; border-top-width: 2px; border-right-width: 2px; "
     "border-bottom-width: 2px; border-left-width: 2px; border-top-color: #ff0000; border-right-color: #ff0000; "
     "border-bottom-color: #ff0000; border-left-color: #ff0000; overflow-x: hidden; overflow-y: auto }\n"},
    {"DecoratorFontEffectAndTransitionAreParsed",
     R"(<body><div style='decorator: image("art/a b.png" cover); font-effect: shadow(2dp 1px #000) outline(1px #fff); transition: opacity color 0.5s linear-in-out, all 200ms 0.1s'/></body>)",
     "body\n"
     "  div style=\"decorator: image(\\\"art/a b.png\\\" cover); font-effect: shadow(2dp 1px #000) outline(1px "
     "#fff); transition: opacity color 0.5s linear-in-out, all 200ms 0.1s\" { decorator: image(\"art/a b.png\" cover); "
     "font-effect: shadow(2dp 1px #000000) outline(1px #ffffff); transition: opacity color 0.5s linear-in-out, all "
     "0.2s 0.1s }\n"},
    {"KeywordsAndNumbers",
     R"(<body><div style="display: block; position: absolute; z-index: 3; opacity: 0.5; tab-index: auto; pointer-events: none; white-space: nowrap; text-transform: uppercase; box-sizing: border-box; font-weight: bold; direction: rtl; font-kerning: none; text-align: center; cursor: pointer; -rmlui-language: ur; line-height: 1.5"/></body>)",
     "body\n"
     "  div style=\"display: block; position: absolute; z-index: 3; opacity: 0.5; tab-index: auto; pointer-events: "
     "none; white-space: nowrap; text-transform: uppercase; box-sizing: border-box; font-weight: bold; direction: "
     "rtl; font-kerning: none; text-align: center; cursor: pointer; -rmlui-language: ur; line-height: 1.5\" { "
     "display: block; position: absolute; box-sizing: border-box; line-height: 1.5; opacity: 0.5; z-index: 3; "
     "font-weight: bold; text-align: center; text-transform: uppercase; white-space: nowrap; direction: rtl; "
     "font-kerning: none; pointer-events: none; tab-index: auto; cursor: pointer; -rmlui-language: ur }\n"},
    {"EntitiesAndLiteralBraces",
     R"(<body><p>a &amp; b &lt;c&gt; &quot;d&quot; &#65;&#x42; &#123;&#123;x&#125;&#125; &hellip;</p></body>)",
     "body\n"
     "  p\n"
     "    \"a & b <c> \\\"d\\\" AB {{x}} …\"\n"},
    {"IndentationIsDroppedSpacesOnOneLineStay",
     "<body>\n  <span>a</span> <span>b</span>\n  <div>\n    x\n  </div>\n</body>",
     "body\n"
     "  span\n"
     "    \"a\"\n"
     "  \" \"\n"
     "  span\n"
     "    \"b\"\n"
     "  div\n"
     "    \"\\n    x\\n  \"\n"},
    // A field shows its value (masked for a password) through a text child of its own.
    {"InputAndTextareaAreTextFields",
     R"(<body><input type="password" value="pw" placeholder="Name" readonly/><textarea disabled>hi</textarea></body>)",
     "body\n"
     "  input placeholder=\"Name\" readonly=\"\" type=\"password\" value=\"pw\" "
     "{ overflow-x: hidden; overflow-y: hidden; white-space: pre }\n"
     "    \"**\"\n"
     "  textarea disabled=\"\" value=\"hi\" { overflow-x: hidden; overflow-y: hidden; white-space: pre-wrap }\n"
     "    \"hi\"\n"},
    {"BodyAttributesGoToTheDocument",
     R"(<rml><head><title>T</title></head><body class="dark" style="color: #123456"><p/></body></rml>)",
     "body.dark style=\"color: #123456\" { color: #123456 }\n"
     "  p { color: #123456 }\n"},
    {"MarkupWithoutBodyIsTheBody", R"(<div>x</div>)",
     "body\n"
     "  div\n"
     "    \"x\"\n"},
    {"PseudoClassRulesWaitForTheirState",
     R"(<head><style>div:hover { color: #010101 } div:focus { width: 1px }</style></head><body><div/></body>)",
     "body\n"
     "  div\n"},
};

// Joins the fixture with a table row as parameter, so each row runs as its own test with a fresh
// fixture object.
class DocumentDump : public RmlTest, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(DocumentDump, PrintsTheExpectedTree) {
  // Compares the full text, so an extra property or a lost blank in the tree fails the row too.
  EXPECT_EQ(Dump(GetParam().rml), GetParam().expected);
}

// Names each test after its row instead of its index, as in
// Documents/DocumentDump.PrintsTheExpectedTree/ShorthandsExpand, so that a filter can pick one row
// and adding rows does not rename the others.
INSTANTIATE_TEST_SUITE_P(Documents, DocumentDump, ::testing::ValuesIn(kDumpCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Broken markup: a warning, and the tree a reader would expect.
const DumpCase kRepairCases[] = {
    {"UnclosedTagsCloseAtTheEnd", "<body><div><span>a", "body\n  div\n    span\n      \"a\"\n"},
    {"MismatchedCloseTagClosesTheInnerOnes", "<div><span><b>x</div><p/>",
     "body\n  div\n    span\n      b\n        \"x\"\n  p\n"},
    {"StrayCloseTagIsIgnored", "<div>a</span>b</div>", "body\n  div\n    \"a\"\n    \"b\"\n"},
    {"UnquotedAndBareAttributes", "<div id=a class=b c data-x=1/2>t</div>",
     "body\n  div#a.b c=\"\" data-x=\"1/2\"\n    \"t\"\n"},
    {"AttributeWithoutClosingQuote", "<div id=\"a>t</div>", "body\n  div#a\n    \"t\"\n"},
    {"TagCutOffByTheEnd", "<div>a</div><span id=\"x", "body\n  div\n    \"a\"\n"},
    {"LessThanThatOpensNoTag", "<p>1 < 2</p>", "body\n  p\n    \"1 < 2\"\n"},
    {"InvalidUtf8ReadsAsReplacement", "<p>a\xff\xc3(b</p>", "body\n  p\n    \"a\xEF\xBF\xBD\xEF\xBF\xBD(b\"\n"},
    {"NumericEntityAboveUnicodeOrWithoutDigits", "<p>&#x110000;&#;&#xZZ;&#99999999999999999999;</p>",
     "body\n  p\n    \"\xEF\xBF\xBD&#;&#xZZ;\xEF\xBF\xBD\"\n"},
    {"UnknownEntityStaysAsText", "<p>&bogus; &amp</p>", "body\n  p\n    \"&bogus; &amp\"\n"},
    {"UnclosedComment", "<p>a</p><!-- never closed <p>b</p>", "body\n  p\n    \"a\"\n"},
};

// A type of its own, because every test of a parameterised suite runs for all of its rows, and the
// check for warnings must not apply to the rows of the first table.
class DocumentRepair : public RmlTest, public ::testing::WithParamInterface<DumpCase> {};

// In "<div><span><b>x</div><p/>" the closing div also closes b and span, so p becomes a sibling of
// the div, not a child of b. In "a\xff\xc3(b" the stray byte and the cut-off sequence each become
// one U+FFFD, and the bracket after them survives. A number above U+10FFFF turns into U+FFFD as
// well, whereas a reference without digits stays as typed.
TEST_P(DocumentRepair, WarnsAndKeepsABestEffortTree) {
  EXPECT_EQ(Dump(GetParam().rml), GetParam().expected);
  // A repair must not be silent: the right tree without a warning still fails.
  EXPECT_FALSE(system.warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(BrokenMarkup, DocumentRepair, ::testing::ValuesIn(kRepairCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Of the 300 nested divs 256 are kept, and the inner 44 are refused together with the text inside
// them. The paragraph behind them shows that parsing goes on after the refusal.
TEST_F(RmlTest, NestingDeeperThanTheLimitIsRefusedWithItsContent) {
  Rml::String rml;
  for (int i = 0; i < 300; ++i) rml += "<div>";
  rml += "deep";
  for (int i = 0; i < 300; ++i) rml += "</div>";
  rml += "<p id=after/>";
  Rml::ElementDocument* document = Load(rml);
  int depth = 0;
  Rml::Element* e = document;
  // Follows first children down from the body, which counts as 0, so depth ends as the number of
  // nested divs that were kept.
  while (e->GetNumChildren() > 0) {
    e = e->GetChild(0);
    ++depth;
  }
  EXPECT_EQ(depth, Rml::kMaxRmlNestingDepth);
  EXPECT_EQ(e->GetTagName(), "div");  // the text inside the refused levels is gone too
  EXPECT_NE(document->GetElementById("after"), nullptr);
  EXPECT_TRUE(system.Warned("nested deeper than 256"));
}

TEST_F(RmlTest, TranslationKeysGoThroughTheSystemInterface) {
  // The keys include the "#{" and "}" around the name, just as Translate receives them.
  system.translations["#{play}"] = "Spielen";
  system.translations["#{loop}"] = "#{play} &amp;";  // translated text is not read again
  // Tries five forms: a known key, an unknown one that stays as written, a translation that itself
  // looks like markup, braces made from entities, and a key that is not closed.
  Rml::ElementDocument* document =
      Load("<p id=a>[#{play}] [#{missing}] [#{loop}] [&#123;play&#125;] [#{open</p><title>#{play}</title>");
  EXPECT_EQ(rmldump::DumpTree(*document->GetElementById("a")),
            "p#a\n  \"[Spielen] [#{missing}] [#{play} &amp;] [{play}] [#{open\"\n");
  // Keys are asked for in document order. The second "#{play}" comes from the title, so a repeated
  // key is looked up again, and the unclosed "#{open" does not get here at all.
  EXPECT_EQ(system.translate_calls, (Rml::StringList{"#{play}", "#{missing}", "#{loop}", "#{play}"}));
  EXPECT_TRUE(system.Warned("'#{' without '}'"));
}

// Warnings use the same name as the place of the fault when a document has no file.
TEST_F(RmlTest, MemoryDocumentsAreNamedAsSuch) {
  EXPECT_EQ(Load("<p/>")->GetSourceURL(), "[document from memory]");
}

TEST_F(RmlTest, LinkedStyleSheetIsReadRelativeToTheDocument) {
  Rml::ElementDocument* document = context->LoadDocument(RML_FIXTURES "/linked.rml");
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->GetTitle(), "Linked");
  // The styles show that the linked sheet was found next to the document, although the test passes
  // no folder for it.
  EXPECT_EQ(rmldump::DumpTree(*document),
            "body\n"
            "  div#box.panel { width: 100px; color: #336699 }\n"
            "    \"boxed\"\n"
            "  p { color: #ffcc00 }\n");
  // A sheet that cannot be read costs a warning, not the document.
  EXPECT_TRUE(system.Warned("missing.rcss' cannot be read"));
}

// The string holds an escaped quote, a semicolon and both braces. If one of them ended the string,
// declaration or rule early, the image name would be cut short or the width after it would be
// lost.
TEST_F(RmlTest, EscapedQuotesAndBracesStayInsideTheirString) {
  Rml::ElementDocument* doc = Load(R"(<head><style>
      p { decorator: image("we\"ird; } {.png" cover); width: 1px; }
    </style></head><body><p/></body>)");
  Rml::Element* p = doc->GetChild(0);
  const Rml::DecoratorDeclarationList* decorators = p->GetProperty(Rml::PropertyId::Decorator).Decorators();
  ASSERT_NE(decorators, nullptr);
  // The stored name has lost its outer quotes and the backslash.
  EXPECT_EQ(decorators->front().image, "we\"ird; } {.png");
  EXPECT_EQ(p->GetProperty("width")->ToString(), "1px");
}

// The at-rule goes with its nested block, and the rule with the unreadable selector goes whole. In
// the others just the bad declarations drop out: the misspelt property, the unknown unit, the bad
// colour and the margin with five values. The last rule applies even without its closing brace,
// and as the later of two equal selectors its 4px wins over 3px.
TEST_F(RmlTest, UnreadableStyleIsSkippedRuleByRule) {
  Rml::String dump = Dump(R"(<head><style>
      @media screen { p { color: #000 } }
      p[x] { color: #111 }
      p { colour: #222; width: 10qq; height: 3px; color: #zzz }
      p { margin: 1px 2px 3px 4px 5px }
      p { height: 4px
    </style></head><body><p/></body>)");
  EXPECT_EQ(dump, "body\n  p { height: 4px }\n");
  // Looks for a part of each message, so one missing warning is reported by its own text.
  for (const char* warning : {"at-rule '@media screen'", "unreadable selector 'p[x]'", "unknown property in 'colour",
                              "invalid value in 'width: 10qq'", "invalid value in 'color: #zzz'",
                              "invalid value in 'margin", "rule block not closed"})
    EXPECT_TRUE(system.Warned(warning)) << warning;
}

}  // namespace
}  // namespace rmltest

namespace rmltest {
namespace {

// The 500 unknown entities would give 500 warnings. 64 of them are passed on and one line sums up
// the other 436, which makes 65 at most.
TEST_F(RmlTest, WarningsOfOneDocumentAreCapped) {
  Rml::String rml = "<p>";
  for (int i = 0; i < 500; ++i) rml += "&bad;\n";
  rml += "</p>";
  Load(rml);
  EXPECT_LE(system.warnings.size(), 65u);
  EXPECT_TRUE(system.Warned("436 more warnings not shown"));
  // Each entity sits on its own line, so the ":1:" shows that the first warnings are the ones
  // kept, with their line number.
  EXPECT_TRUE(system.Warned("[document from memory]:1: unknown entity '&bad;'"));
}

}  // namespace
}  // namespace rmltest
