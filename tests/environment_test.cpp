#include "tresk_python_dependencies/platform/environment.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tresk::platform {
namespace {

TEST(EnvironmentTest, ReadsBackWhatWasSet) {
  // On Windows each value goes through UTF-16 both ways; an empty value and a missing variable
  // stay apart, as Python's os.environ keeps them apart.
  const struct {
    std::string name;
    std::optional<std::string> value;
  } kCases[] = {
      {"TRESK_TEST_VARIABLE", "plain"},
      {"TRESK_TEST_VARIABLE", ""},
      {"TRESK_TEST_VARIABLE", std::nullopt},
      {"TRESK_TEST_VARIABLE", "ünïcødé \u3000 \U0001F40D"},
      {"TRESK_TEST_VARIABLE", "a=b;c d"},
      {"TRESK_TEST_VARIABLE", std::string(5000, 'v')},
      {"TRESK_TËST_VARIABLE", "named in UTF-8"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name + "=" + c.value.value_or("(not set)"));
    set_environment(c.name, c.value);
    EXPECT_EQ(get_environment(c.name), c.value);
    set_environment(c.name, std::nullopt);
    EXPECT_EQ(get_environment(c.name), std::nullopt);
  }
}

TEST(EnvironmentTest, RemovingAMissingVariableIsNoError) {
  set_environment("TRESK_TEST_NEVER_SET", std::nullopt);
  EXPECT_EQ(get_environment("TRESK_TEST_NEVER_SET"), std::nullopt);
}

}  // namespace
}  // namespace tresk::platform
