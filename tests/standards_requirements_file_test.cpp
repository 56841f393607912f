/*
 * Feeds lists of raw lines to two stages and compares the outcome with fixed tables.
 * requirement_texts handles comments, blank lines and continuations; parse_requirements takes the
 * same kind of lines and yields Requirement objects or throws InvalidRequirement.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tresk_python_dependencies/standards/requirements_file.hpp"

namespace tresk::standards {
namespace {

using Lines = std::vector<std::string>;

TEST(RequirementsFileTest, ReadsLinesAsPkgResourcesDoes) {
  const struct {
    const char* what;
    Lines lines;
    Lines texts;
  } kCases[] = {
      {"line ends and blank lines",
       {"a\n", "\n", "  b  \r\n", "c\r", "d\u2028e"},
       {"a", "b", "c", "d", "e"}},
      {"several lines in one text", {"a\nb\n\n#x\nc"}, {"a", "b", "c"}},
      {"comment lines", {"# comment", "   # indented comment", "a"}, {"a"}},
      {"inline comments start at a space and a hash",
       {"a>=1 # why", "b @ http://h/b#egg=b", "c  ## x"},
       {"a>=1", "b @ http://h/b#egg=b", "c "}},
      {"continued lines", {"a \\", "  >=1 \\", "<2", "b"}, {"a>=1<2", "b"}},
      {"the character before the backslash goes too", {"goo\\", "dly"}, {"godly"}},
      {"a comment after a backslash", {"a \\ # c", "b"}, {"ab"}},
      {"a continued last line is dropped", {"a", "b \\", "c \\"}, {"a"}},
      {"a lone backslash", {"\\", "a"}, {"a"}},
      {"Unicode white space is stripped", {"\u3000a\u00a0"}, {"a"}},
      {"nothing", {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(requirement_texts(c.lines), c.texts);
  }
}

// Five lines give three results, since the comment vanishes and the last two lines join. Comparing
// printed forms leaves out the input's spacing and quote style.
TEST(RequirementsFileTest, ParsesEachRequirementInOrder) {
  const std::vector<Requirement> requirements =
      parse_requirements({"# pinned\n", "requests[socks] >= 2.8 ; python_version < '3.11'  # old\n",
                          "name @ https://h/name.whl\n", "numpy \\\n", "  ==1.26\n"});
  std::vector<std::string> printed;
  for (const Requirement& requirement : requirements) {
    printed.push_back(requirement.to_string());
  }
  EXPECT_EQ(printed, (Lines{R"(requests[socks]>=2.8; python_version < "3.11")",
                            "name @ https://h/name.whl", "numpy==1.26"}));
}

// "worse(" is malformed too, yet the message quotes "bad line": the first failure ends the whole
// call and no partial list comes back.
TEST(RequirementsFileTest, FailsOnTheFirstLineThatIsNoRequirement) {
  try {
    parse_requirements({"good", "bad line", "worse("});
    ADD_FAILURE() << "no error";
  } catch (const InvalidRequirement& error) {
    EXPECT_STREQ(error.what(),
                 "Expected ';' (after a name without version specifier) or the end, at column 5\n"
                 "    bad line\n"
                 "        ^");
  }
}

}  // namespace
}  // namespace tresk::standards
