#include "tresk_python_dependencies/standards/text.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "python_oracle.hpp"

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

// The texts of PythonIntReadsWhatIntReads, each with what int() gives, clamped to int.
const struct {
  std::string text;
  std::optional<int> value;
} kIntCases[] = {
    {"010", 10},
    {"08", 8},
    {" 3 ", 3},
    {"\t\n\v\f\r3\r\n", 3},
    {"\u00a0\u30003\u2028", 3},
    {"+3", 3},
    {"-3", -3},
    {"-0", 0},
    {"0_0", 0},
    {"1_000", 1000},
    {"-2_1", -21},
    // Digits of every script count, mixed too; superscripts and circled digits are no decimals.
    {"\u0663", 3},
    {"1\u06610", 110},
    {"\uff14\uff12", 42},
    {"\U0001D7D7", 9},
    {"2147483647", INT_MAX},
    {"2147483648", INT_MAX},
    {"99999999999999999999999999", INT_MAX},
    {"-2147483648", INT_MIN},
    {"-2147483649", INT_MIN},
    {"-00099999999999999999999999", INT_MIN},
    {"", std::nullopt},
    {" ", std::nullopt},
    {"-", std::nullopt},
    {"0x0a", std::nullopt},
    {"0o7", std::nullopt},
    {"1.5", std::nullopt},
    {"1e3", std::nullopt},
    {"one", std::nullopt},
    {"- 3", std::nullopt},
    {"+-3", std::nullopt},
    {"1 0", std::nullopt},
    {"_1", std::nullopt},
    {"1_", std::nullopt},
    {"1__0", std::nullopt},
    {"+_1", std::nullopt},
    {"\u00b2", std::nullopt},
    {"\u2460", std::nullopt},
    {"\u22123", std::nullopt},
    // U+001C to U+001F are white space to str.strip() but not to int().
    {"\x1c" "3", std::nullopt},
    {"3\x1f", std::nullopt},
    {"\u200b3", std::nullopt},
    {"3\xff", std::nullopt},
    {std::string("3\0", 2), std::nullopt},
};

TEST(TextTest, PythonIntReadsWhatIntReads) {
  for (const auto& c : kIntCases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(python_int(c.text), c.value);
  }
}

// The clamped value of str(int(text)) as the oracle gives it.
std::optional<int> clamped(const nlohmann::json& answer) {
  if (answer.is_null()) {
    return std::nullopt;
  }
  const std::string digits = answer.get<std::string>();
  const bool negative = digits.front() == '-';
  if (digits.size() > 11) {
    return negative ? INT_MIN : INT_MAX;
  }
  const long long value = std::stoll(digits);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Every code point below U+20000 (all of Python's decimal digits and white space lie there)
// before a "7", and the texts of the table, as Python itself reads them.
TEST(TextTest, PythonIntAgreesWithPython) {
  SKIP_WITHOUT_VENV_PYTHON();
  std::vector<std::string> texts;
  for (const auto& c : kIntCases) {
    if (c.text.find('\xff') == std::string::npos) {  // JSON holds no invalid UTF-8
      texts.push_back(c.text);
    }
  }
  for (char32_t code_point = 0; code_point < 0x20000; ++code_point) {
    if (code_point < 0xD800 || code_point > 0xDFFF) {
      std::string text;
      append_utf8(text, code_point);
      texts.push_back(text + "7");
    }
  }
  const nlohmann::json answers = nlohmann::json::parse(testing::ask_python("int", texts));
  ASSERT_EQ(answers.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(::testing::PrintToString(texts[i]));
    EXPECT_EQ(python_int(texts[i]), clamped(answers[i]));
  }
}

}  // namespace
}  // namespace tresk::standards
