// Reading property values: what each kind of property accepts and refuses.
#include "rml/property.h"

#include <gtest/gtest.h>

namespace {

// One declaration to parse. For a shorthand only the first longhand it yields is compared, so
// margin with "1px 2px 3px 4px" expects just "1px" and border with "none" expects the "0px" of its
// first longhand.
struct ValueCase {
  const char* name;
  const char* value;
  const char* computed;  // the first longhand as text; null when refused
};

// The expected text is the value after normalising, not an echo of the input: alpha 0.5 of 255 is
// 127.5 and comes out as hex 80 (128). Quotes inside a string are printed without escapes, so the
// text is for comparing and can't always be parsed again.
const ValueCase kValueCases[] = {
    {"width", "0", "0px"},
    {"width", "+3.5px", "3.5px"},
    {"width", "auto", "auto"},
    {"width", "10qq", nullptr},
    {"width", "px", nullptr},
    {"width", "3", nullptr},  // only 0 goes without a unit
    {"width", "nanpx", nullptr},
    {"width", "infpx", nullptr},
    {"margin-left", "-2dp", "-2dp"},
    {"line-height", "1.25", "1.25"},
    {"color", "#abc", "#aabbcc"},
    {"color", "#abcd", "#aabbccdd"},
    {"color", "#12", nullptr},
    {"color", "#12345", nullptr},
    {"color", "#gg0000", nullptr},
    {"color", "rgba(255, 0, 0, 0.5)", "#ff000080"},
    {"color", "transparent", "#00000000"},
    {"opacity", "x", nullptr},
    {"display", "inline-block", "inline-block"},
    {"display", "flex", nullptr},
    {"z-index", "-4", "-4"},
    {"z-index", "1.5", nullptr},
    {"tab-index", "3", "3"},
    {"font-family", "\"Lato Latin\"", "Lato Latin"},
    {"font-weight", "600", "600"},
    {"decorator", "image(a.png)", "image(\"a.png\")"},
    {"decorator", R"(image("a\\b \"c\".png" cover))", R"(image("a\b "c".png" cover))"},
    {"font-family", R"('it\'s')", "it's"},
    {"font-family", "Cormorant  Garamond ,DejaVu\tSerif", "Cormorant Garamond, DejaVu Serif"},
    {"font-family", R"('A, B', "it's", sans)", R"("A, B", "it's", sans)"},
    {"font-family", "a,,b", "a, b"},
    {"decorator", "image()", nullptr},
    {"decorator", "image(a.png sideways)", nullptr},
    {"decorator", "gradient(red)", nullptr},
    {"font-effect", "glow(2px #f00)", "glow(2px #ff0000)"},
    {"font-effect", "blur(2px)", nullptr},
    {"font-effect", "shadow(2qq)", nullptr},
    {"transition", "opacity", nullptr},  // no duration
    {"transition", "opacity 1s 2s 3s", nullptr},
    {"transition", "nonsense 1s", nullptr},
    {"transition", "none", "none"},
    {"margin", "1px 2px 3px 4px", "1px"},
    {"margin", "", nullptr},
    {"padding", "1px wide", nullptr},
    {"border", "solid", nullptr},
    {"border", "none", "0px"},
    {"color", "inherit", "inherit"},
    {"unknown-thing", "1px", nullptr},
};

// Each row starts from a fresh list, which lets the refusal check prove that nothing was added,
// even where an earlier part was good, as in padding "1px wide".
TEST(RmlProperty, ValuesAreReadOrRefusedWhole) {
  for (const ValueCase& c : kValueCases) {
    Rml::PropertyList out;
    const bool ok = Rml::ParsePropertyDeclaration(c.name, c.value, out);
    if (!c.computed) {
      EXPECT_FALSE(ok) << c.name << ": " << c.value;
      EXPECT_TRUE(out.empty()) << c.name << ": " << c.value;
      continue;
    }
    // Unlike the EXPECT checks for refused rows, a failure here ends the whole test, so the rows
    // after it don't run.
    ASSERT_TRUE(ok) << c.name << ": " << c.value;
    // Calling front() on an empty list would be undefined, so this has to stop the test first.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front().second.ToString(), c.computed) << c.name << ": " << c.value;
  }
}

TEST(RmlProperty, ShorthandNamesExpandForRemoval) {
  std::vector<Rml::PropertyId> ids;
  ASSERT_TRUE(Rml::ExpandPropertyName("padding", ids));
  EXPECT_EQ(ids.size(), 4u);
  // Emptied so that the comparison below sees the ids of "color" alone, without the four from
  // "padding".
  ids.clear();
  ASSERT_TRUE(Rml::ExpandPropertyName("color", ids));
  EXPECT_EQ(ids, std::vector<Rml::PropertyId>{Rml::PropertyId::Color});
  EXPECT_FALSE(Rml::ExpandPropertyName("colour", ids));
}

}  // namespace
