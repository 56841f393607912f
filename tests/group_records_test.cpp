/*
 * Checks two record types against literal expectations. A GroupInput holds its path, name and
 * groups as given and logs a warning when its name, at construction or through set_name, has an
 * underscore. A GroupOutput drops repeated requirements at construction, and its setters log
 * nothing. Tests about logging open a LogCapture just before the action and compare the whole
 * captured text afterwards, so an extra or missing line fails them.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "tresk_python_dependencies/requirement_generator/group_input.hpp"
#include "tresk_python_dependencies/requirement_generator/group_output.hpp"

namespace tresk {
namespace {

using Texts = std::vector<std::string>;

Texts texts(const RequirementSet& reqs) { return Texts(reqs.begin(), reqs.end()); }

// Gives the whole log line with its newline, so two expected warnings are simply two results
// joined together.
std::string kebab_warning(const std::string& extra) {
  return "warning: Extra " + extra +
         " should be using kebab-case, see https://peps.python.org/pep-0685/\n";
}

TEST(GroupInputTest, NameWithUnderscoreWarnsOnceAndIsStoredUnchanged) {
  // The underscore alone decides: capitals, dots, spaces and an empty name stay silent. "a__b c"
  // has two underscores and a space, yet one warning line is expected.
  const struct {
    const char* name;
    bool warns;
  } kCases[] = {
      {"full_runtime", true},      {"_", true},     {"a__b c", true},
      {"full-runtime", false},     {"Full-Runtime", false},
      {"full.runtime", false},     {"full runtime", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const testing::LogCapture capture;
    const GroupInput input("requirements.txt", c.name, {"numpy"});
    EXPECT_EQ(input.name(), c.name);
    EXPECT_EQ(capture.text(), c.warns ? kebab_warning(c.name) : "");
  }
}

TEST(GroupInputTest, HoldsItsFieldsAsGiven) {
  // The second "numpy" must survive, since GroupInput keeps repeats where GroupOutput drops them.
  const GroupInput input("setup/requirements.txt", "runtime", {"scipy[test]", "numpy", "numpy"});
  EXPECT_EQ(input.requirements_path(), std::filesystem::path("setup/requirements.txt"));
  EXPECT_EQ(input.groups(), (Texts{"scipy[test]", "numpy", "numpy"}));
}

TEST(GroupInputTest, AssigningANameChecksItAgain) {
  GroupInput input("requirements.txt", "extra_one", {});
  // Opened after the constructor, whose own warning about extra_one would otherwise head the
  // captured text.
  const testing::LogCapture capture;
  input.set_name("extra_two");
  input.set_name("extra-three");
  // Same value as two calls earlier: it must warn again, so a name that was already reported is
  // not remembered.
  input.set_name("extra_two");
  EXPECT_EQ(input.name(), "extra_two");
  EXPECT_EQ(capture.text(), kebab_warning("extra_two") + kebab_warning("extra_two"));
}

TEST(GroupInputTest, AssigningPathOrGroupsLogsNothing) {
  GroupInput input("requirements.txt", "extra_one", {});
  // The name still has its underscore here, so an empty log shows that the other setters do not
  // check the name again.
  const testing::LogCapture capture;
  input.set_groups({"pandas", "numpy"});
  input.set_requirements_path("other.txt");
  EXPECT_EQ(input.groups(), (Texts{"pandas", "numpy"}));
  EXPECT_EQ(input.requirements_path(), std::filesystem::path("other.txt"));
  EXPECT_EQ(input.name(), "extra_one");
  EXPECT_EQ(capture.text(), "");
}

TEST(GroupRecordsTest, FieldsAreDescribedInFieldOrder) {
  // Asserted, not just expected, because the indexing below needs these elements to exist.
  ASSERT_EQ(GroupInput::FIELDS.size(), 3u);
  EXPECT_EQ(GroupInput::FIELDS[0].name, "requirements_path");
  EXPECT_EQ(GroupInput::FIELDS[0].description,
            "Path to the requirements file used for group resolution");
  EXPECT_EQ(GroupInput::FIELDS[1].name, "name");
  EXPECT_EQ(GroupInput::FIELDS[1].description, "Name of the group.");
  EXPECT_EQ(GroupInput::FIELDS[2].name, "groups");
  EXPECT_EQ(GroupInput::FIELDS[2].description,
            "Group elements (names of the packages that are contained in the group)");
  ASSERT_EQ(GroupOutput::FIELDS.size(), 2u);
  EXPECT_EQ(GroupOutput::FIELDS[0].name, "name");
  EXPECT_EQ(GroupOutput::FIELDS[0].description, "Name of the group.");
  EXPECT_EQ(GroupOutput::FIELDS[1].name, "reqs");
  EXPECT_EQ(GroupOutput::FIELDS[1].description,
            "Complete set of required packages by the packages specified in the group.");
}

TEST(GroupOutputTest, RequirementsKeepTheirFirstPlace) {
  const struct {
    Texts given;
    Texts held;
  } kCases[] = {
      {{}, {}},
      {{"numpy", "pandas", "numpy"}, {"numpy", "pandas"}},
      {{"b", "a", "b", "c", "a"}, {"b", "a", "c"}},
      {{"scipy[test]", "scipy", "scipy[test]"}, {"scipy[test]", "scipy"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(texts(GroupOutput("g", c.given).reqs()), c.held);
    // The static check_reqs must drop repeats just as the constructor does: b a b c a becomes b a
    // c. An extra makes a different entry, so "scipy[test]" and "scipy" both stay.
    EXPECT_EQ(texts(GroupOutput::check_reqs(c.given)), c.held);
  }
}

TEST(GroupOutputTest, TakesEverySequenceOfTexts) {
  // Deliberately not alphabetical, so a container that sorted its texts would fail.
  const RequirementSet ordered = {"pandas", "numpy", "attrs"};
  const Texts in_order = {"pandas", "numpy", "attrs"};
  EXPECT_EQ(texts(GroupOutput("g", ordered).reqs()), in_order);
  // Passes a temporary copy, where the line above passes a named constant.
  EXPECT_EQ(texts(GroupOutput("g", RequirementSet(ordered)).reqs()), in_order);
  EXPECT_EQ(texts(GroupOutput("g", {"pandas", "numpy", "attrs", "numpy"}).reqs()), in_order);
  const std::array<const char*, 4> array = {"pandas", "numpy", "pandas", "attrs"};
  EXPECT_EQ(texts(GroupOutput("g", array).reqs()), in_order);
  const std::vector<std::string_view> views = {"pandas", "numpy", "attrs"};
  EXPECT_EQ(texts(GroupOutput("g", views).reqs()), in_order);
}

TEST(GroupOutputTest, AssignmentStoresValuesWithoutChecks) {
  GroupOutput output("group", {"numpy"});
  const testing::LogCapture capture;
  output.set_name("not_kebab");
  // Neither sorted nor warned about: "z" stays ahead of "a", and the underscore in the name above
  // is accepted silently.
  output.set_reqs({"z", "a"});
  EXPECT_EQ(output.name(), "not_kebab");
  EXPECT_EQ(texts(output.reqs()), (Texts{"z", "a"}));
  EXPECT_EQ(capture.text(), "");
}

}  // namespace
}  // namespace tresk
