/*
 * Runs the text helpers that imitate Python's string methods, with their results compared as plain
 * strings or lists of views. The cases concentrate on where Python differs from a byte-wise or
 * ASCII-only version: Unicode white space and line breaks, multi-byte characters and invalid
 * UTF-8.
 */
#include "tresk_python_dependencies/standards/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tresk::standards {
namespace {

using Views = std::vector<std::string_view>;

TEST(TextTest, StripDropsPythonWhiteSpaceOnly) {
  const struct {
    std::string text;
    std::string stripped;
  } kCases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r\x1c\x1d\x1e\x1f a \u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000",
       "a"},
      // Zero-width space and BOM are not white space to Python.
      {"\u200ba\ufeff", "\u200ba\ufeff"},
      {"", ""},
      {" \u3000 ", ""},
      {"é ", "é"},
      // Invalid UTF-8 is kept, byte for byte.
      {" \xff\xfe ", "\xff\xfe"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(python_strip(c.text), c.stripped);
  }
}

// The last sequence may be one to four bytes long and goes as a whole. A stray byte such as \x80
// counts as one character, and empty text stays empty.
TEST(TextTest, DropLastCodePointTakesAWholeSequence) {
  EXPECT_EQ(drop_last_code_point("abc"), "ab");
  EXPECT_EQ(drop_last_code_point("aé"), "a");
  EXPECT_EQ(drop_last_code_point("a\u3000"), "a");
  EXPECT_EQ(drop_last_code_point("a\U0001F600"), "a");
  EXPECT_EQ(drop_last_code_point("a\x80"), "a");
  EXPECT_EQ(drop_last_code_point(""), "");
}

// "\r\n" is one break, so "a\r\r\nb" has two breaks and an empty line between them. A break at the
// end adds no empty last line. The literals are split after some escapes because a following d or
// e would be read as another hex digit.
TEST(TextTest, SplitlinesBreaksWherePythonBreaks) {
  const struct {
    std::string text;
    Views lines;
  } kCases[] = {
      {"a\nb\r\nc\rd", {"a", "b", "c", "d"}},
      {"a\n", {"a"}},
      {"\n", {""}},
      {"", {}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\vb\fc\x1c"
       "d\x1d"
       "e\x1e"
       "f\u0085g\u2028h\u2029i",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
      // The unit separator 1F is no line break.
      {"a\x1f"
       "b",
       {"a\x1f"
        "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
  };
  for (const auto& c : kCases) {
    // PrintToString escapes control characters, which keeps the line breaks under test from
    // breaking up the failure message.
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(python_splitlines(c.text), c.lines);
  }
}

// Unlike python_splitlines, split gives one empty piece for empty text and keeps an empty piece at
// the end. It searches from the left without overlap, so "a===b" cut at "==" leaves "=b".
TEST(TextTest, SplitCutsAtEveryOccurrence) {
  EXPECT_EQ(split("", ","), Views{""});
  EXPECT_EQ(split("a,,b,", ","), (Views{"a", "", "b", ""}));
  EXPECT_EQ(split("a==b==c", "=="), (Views{"a", "b", "c"}));
  EXPECT_EQ(split("a===b", "=="), (Views{"a", "=b"}));
}

}  // namespace
}  // namespace tresk::standards
