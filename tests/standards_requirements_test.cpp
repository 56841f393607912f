/*
 * Parses single requirement strings and compares the result from three sides: the separate fields,
 * the printed form and the error report. The tables go through parse_requirement, and printed text
 * is read again with Requirement::parse to show that printing is stable. Refused input is followed
 * down to the message, the marked span and the column, which counts characters where the span
 * counts bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tresk_python_dependencies/standards/requirements.hpp"

namespace tresk::standards {
namespace {

using Extras = std::set<std::string>;

TEST(RequirementTest, ReadsItsParts) {
  const struct {
    const char* text;
    const char* name;
    // A set, so a repeated extra counts once and the order is that of the text: "[ b ,a,b ]" gives
    // a, b.
    Extras extras;
    // The printed specifier set, sorted by text; an empty string means that no version specifier
    // was given.
    const char* specifier;
    // No value means that there was no "@" part, which differs from an empty URL.
    std::optional<std::string> url;
    std::optional<std::string> marker;
  } kCases[] = {
      {"requests", "requests", {}, "", {}, {}},
      {"  Zope.Interface_X  ", "Zope.Interface_X", {}, "", {}, {}},
      {"name[ b ,a,b ]>=1.0", "name", {"a", "b"}, ">=1.0", {}, {}},
      {"name[]", "name", {}, "", {}, {}},
      {"name (>= 1.0 , <2)", "name", {}, "<2,>=1.0", {}, {}},
      {"name>=1.0,", "name", {}, ">=1.0", {}, {}},
      {"name @ https://host/name-1.0.whl", "name", {}, "", "https://host/name-1.0.whl", {}},
      {"name@file:///tmp/name;os_name=='nt'", "name", {}, "", "file:///tmp/name;os_name=='nt'", {}},
      {"name[x] @ git+https://h/r.git ; extra == 'Doc_s'",
       "name",
       {"x"},
       "",
       "git+https://h/r.git",
       R"(extra == "doc-s")"},
      {"name;python_version<'3.11'", "name", {}, "", {}, R"(python_version < "3.11")"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Requirement requirement = parse_requirement(c.text);
    EXPECT_EQ(requirement.name, c.name);
    EXPECT_EQ(requirement.extras, c.extras);
    EXPECT_EQ(requirement.specifier.to_string(), c.specifier);
    EXPECT_EQ(requirement.url, c.url);
    // ASSERT ends the test when the two disagree, because the lines below dereference the marker
    // and that needs a value.
    ASSERT_EQ(requirement.marker.has_value(), c.marker.has_value());
    if (c.marker) {
      EXPECT_EQ(requirement.marker->to_string(), *c.marker);
    }
  }
}

// Extras and specifiers print in byte order, so "Foo" comes before "bar" and "<2" before ">=1.0".
// After a URL a space is printed before the semicolon; without it the marker would be read as part
// of the URL. A marker string gets double quotes unless it contains one itself.
TEST(RequirementTest, PrintsAsPackagingDoes) {
  const struct {
    const char* text;
    const char* printed;
  } kCases[] = {
      {"Name [ Foo , bar ] ( >=1.0 , <2 ) ; os.name == 'nt'",
       R"(Name[Foo,bar]<2,>=1.0; os_name == "nt")"},
      {"name>=1.0 ;python_version<'3'", R"(name>=1.0; python_version < "3")"},
      {"name @ https://h/x.whl ; extra=='a'", R"(name @ https://h/x.whl ; extra == "a")"},
      {"name @ https://h/x.whl", "name @ https://h/x.whl"},
      {"name==1.0,==1.0.0", "name==1.0"},
      {"name>=\u30001.0", "name>=1.0"},
      {"name===a,>=1", "name===a,>=1"},
      {"name===a,>= 1", "name===a,>=1"},  // the whole list splits at its commas
      {"name; os_name == \"it's\"", R"(name; os_name == "it's")"},
      {"name; os_name == '\"quoted\"'", R"(name; os_name == '"quoted"')"},
      // Found by fuzzing: an overlong UTF-8 form in a normalized extra lost a byte per reading.
      {"name===\xb3z; extra == \"_>=\x9c \xba\xc0\xba\x01\"",
       "name===\xb3z; extra == \"->=\x9c \xba\xc0\xba\x01\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_requirement(c.text).to_string(), c.printed);
    // Printed text must read back to exactly itself, so normalizing a second time changes nothing.
    // A form that shifted on each reading would fail here even if the first print were right.
    EXPECT_EQ(Requirement::parse(c.printed).to_string(), c.printed);
  }
}

// The text is shown indented by four spaces, with tildes from the start of the faulty part and a
// caret at the column named. For "numpy==1.0 foo" the specifier starts at column 6 and the error
// is at column 12, which gives six tildes and then the caret. Where the parser has no earlier
// start to show, the caret stands alone.
TEST(RequirementTest, ShowsWhereAndWhyItIsRefused) {
  const struct {
    const char* text;
    const char* message;
  } kCases[] = {
      {"numpy==1.0 foo",
       "Expected ',' (between version specifiers), ';' (after the version specifier) or the end, "
       "at column 12\n"
       "    numpy==1.0 foo\n"
       "         ~~~~~~^"},
      {"",
       "Expected a distribution name at the start of the requirement, at column 1\n    \n    ^"},
      {"fooé",
       "Expected a distribution name at the start of the requirement, at column 1\n"
       "    fooé\n"
       "    ^"},
      {"foo-",
       "Expected ';' (after a name without version specifier) or the end, at column 4\n"
       "    foo-\n"
       "       ^"},
      {"name[a b]", "Expected ',' between extra names, at column 8\n    name[a b]\n           ^"},
      {"name[a,]", "Expected an extra name after ',', at column 8\n    name[a,]\n           ^"},
      {"name[", "Expected ']' to close the '[' of the extras, at column 6\n    name[\n        ~^"},
      {"name (>=1.0",
       "Expected ')' to close the '(' of the version specifier, at column 12\n"
       "    name (>=1.0\n"
       "         ~~~~~~^"},
      {"name>=1.0.*",
       "'.*' may follow a version only after '==' or '!=', at column 11\n"
       "    name>=1.0.*\n"
       "        ~~~~~~^"},
      {"name==1.0a1.*",
       "'.*' may not follow a pre-release, post-release, dev release or local version, at column "
       "13\n"
       "    name==1.0a1.*\n"
       "        ~~~~~~~~^"},
      {"name>=1.0+local",
       "A local version label ('+...') may follow a version only after '==' or '!=', at column "
       "10\n"
       "    name>=1.0+local\n"
       "        ~~~~~^"},
      {"name===a,b",
       "Expected a version specifier such as '>=1.0', found 'b', at column 11\n"
       "    name===a,b\n"
       "        ~~~~~~^"},
      {"name @ ", "Expected a URL after '@', at column 8\n    name @ \n           ^"},
      {"name @ x y",
       "Expected ';' (after the URL and white space) or the end, at column 10\n"
       "    name @ x y\n"
       "           ~~^"},
      {"name; os_name == 'ünï' x",
       "Expected the end of the requirement, at column 24\n"
       "    name; os_name == 'ünï' x\n"
       "                           ^"},
      {"name; os_name",
       "Expected a marker operator, one of <=, <, !=, ==, >=, >, ~=, ===, in, not in, at column "
       "14\n"
       "    name; os_name\n"
       "                 ^"},
      {"name; (os_name == 'a'",
       "Expected ')' to close the '(' of the marker expression, at column 22\n"
       "    name; (os_name == 'a'\n"
       "          ~~~~~~~~~~~~~~~^"},
      {R"(name; os_name == 'a\')",
       "Invalid quoted string: a backslash before the closing quote, at column 22\n"
       "    name; os_name == 'a\\'\n"
       "                     ~~~~^"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    try {
      parse_requirement(c.text);
      // Reached only when nothing was thrown. Without it, input that is wrongly accepted would
      // pass the test unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const InvalidRequirement& error) {
      // The expected text is wrapped in a std::string so that characters are compared; two plain
      // char pointers would be compared by address.
      EXPECT_EQ(error.what(), std::string(c.message));
      // The error keeps the whole input, not just the part that was refused.
      EXPECT_EQ(error.input(), c.text);
    }
  }
}

// ü and ï take two bytes each in UTF-8. The ")" is therefore at byte 25 counted from 0, but is the
// character at index 23, which is column 24 counted from 1. Both spans being 25 makes an empty
// span, which prints as a caret without tildes.
TEST(RequirementTest, ParseErrorKeepsSpanAndColumn) {
  try {
    parse_requirement("name; os_name == 'ünï' )");
    ADD_FAILURE() << "no error";
  } catch (const ParseError& error) {
    EXPECT_EQ(error.reason(), "Expected the end of the requirement");
    EXPECT_EQ(error.span_start(), 25u);  // bytes
    EXPECT_EQ(error.span_end(), 25u);
    EXPECT_EQ(error.column(), 24u);  // characters, counted from 1
  }
}

}  // namespace
}  // namespace tresk::standards
