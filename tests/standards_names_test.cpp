#include <gtest/gtest.h>

#include <string>

#include "tresk_python_dependencies/standards/names.hpp"
#include "tresk_python_dependencies/standards/text.hpp"

namespace tresk::standards {
namespace {

TEST(CanonicalizeNameTest, LowersAndJoinsRunsOfSeparators) {
  const struct {
    const char* name;
    const char* canonical;
  } kCases[] = {
      {"Django", "django"},
      {"oslo.concurrency", "oslo-concurrency"},
      {"Foo_Bar", "foo-bar"},
      {"a-_.-b", "a-b"},
      {"-leading.and.trailing_", "-leading-and-trailing-"},
      {"ÉTÉ", "été"},
      {"İ", "i\u0307"},  // the one letter that lowers to two code points
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canonicalize_name(c.name), c.canonical);
  }
}

TEST(PythonTextTest, WordCharactersAreUnicodeAlphanumericsAndUnderscore) {
  for (const char32_t word : {U'a', U'Z', U'7', U'_', U'é', U'²', U'٣', U'中'}) {
    EXPECT_TRUE(is_python_word_character(word)) << static_cast<unsigned>(word);
  }
  for (const char32_t other : {U'-', U'.', U' ', U'\u00a0', U'\u2028', U'€', U'\U0001F600'}) {
    EXPECT_FALSE(is_python_word_character(other)) << static_cast<unsigned>(other);
  }
}

TEST(PythonTextTest, LowerCaseIsUnicodeLowerCase) {
  EXPECT_EQ(python_lower("ABC Ünï ΣΑΣ Ⅻ"), "abc ünï σασ ⅻ");
}

// Python never sees such bytes; here they pass through untouched, so that what is printed reads
// back the same (a fuzzing find: the overlong "\xC0\xBA" lost a byte each time it was lowered).
TEST(PythonTextTest, InvalidUtf8StaysAsItIs) {
  for (const std::string invalid : {"\xff", "\xba", "\xc0\xba", "\xe0\x80\xaf", "\xe2\x82",
                                    "\xf4\x90\x80\x80", "\xc0\x8a", "\xc0\xa0"}) {
    SCOPED_TRACE(testing::PrintToString(invalid));
    EXPECT_EQ(python_lower("A" + invalid + "B"), "a" + invalid + "b");
    EXPECT_EQ(canonicalize_name("X_" + invalid), "x-" + invalid);
    EXPECT_EQ(python_strip(invalid), invalid);
    EXPECT_EQ(python_splitlines("a" + invalid + "b").size(), 1u);
  }
}

}  // namespace
}  // namespace tresk::standards
