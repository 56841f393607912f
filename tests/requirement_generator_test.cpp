/*
 * Tests the two halves of RequirementGenerator: reading pinned requirements from a file, and
 * turning versions and groups into pinned groups. The reading tests write small files into a
 * temporary folder, while the group tests work on maps in memory. Both flatten the resulting maps
 * into vectors of pairs through the entries() overloads, so that a comparison covers order as well
 * as content. The failure tests also fix the error types and, for unpinned requirements and
 * missing versions, the exact messages.
 */
#include "tresk_python_dependencies/requirement_generator/requirement_generator.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace tresk {
namespace {

using Texts = std::vector<std::string>;
using Entries = std::vector<std::pair<std::string, std::string>>;

// The pairs come out in the map's iteration order, which makes a change of order fail the
// comparison.
Entries entries(const VersionsMap& map) {
  return Entries(map.begin(), map.end());
}

std::vector<std::pair<std::string, Texts>> entries(const PinnedGroups& groups) {
  return std::vector<std::pair<std::string, Texts>>(groups.begin(), groups.end());
}

TEST(PinnedVersionsTest, ReadsRequirementsAndVersions) {
  // Each content is read twice, once as requirement texts and once as versions by name. The texts
  // keep extras and the spelling of the name, while the version keys drop extras and turn
  // "zope.interface" into "zope-interface" but leave the capitals of "PyYAML". The version is what
  // follows the first "==", so "foo===1.0" gives "=1.0". Markers come out in one form, with double
  // quotes and no space before the semicolon.
  const struct {
    std::string content;
    Texts requirements;
    Entries versions;
  } kCases[] = {
      {"numpy==1.19.2\npandas==1.1.3\n",
       {"numpy==1.19.2", "pandas==1.1.3"},
       {{"numpy", "1.19.2"}, {"pandas", "1.1.3"}}},
      {"", {}, {}},
      {"\n# only a comment\n   \n\t# another\n", {}, {}},
      {"numpy==1.19.2\r\npandas==1.1.3\r\n",
       {"numpy==1.19.2", "pandas==1.1.3"},
       {{"numpy", "1.19.2"}, {"pandas", "1.1.3"}}},
      {"scipy[test]==1.5.0\nzope.interface==5.1\nPyYAML==6.0\n",
       {"scipy[test]==1.5.0", "zope.interface==5.1", "PyYAML==6.0"},
       {{"scipy", "1.5.0"}, {"zope-interface", "5.1"}, {"PyYAML", "6.0"}}},
      // A later line of the same name replaces the version and keeps the first place.
      {"numpy==1.19.2\npandas==1.1.3\nnumpy[develop]==1.20.0\n",
       {"numpy==1.19.2", "pandas==1.1.3", "numpy[develop]==1.20.0"},
       {{"numpy", "1.20.0"}, {"pandas", "1.1.3"}}},
      {"foo===1.0\n", {"foo===1.0"}, {{"foo", "=1.0"}}},
      // The marker stays with the version, whether or not it holds "==" itself.
      {"pywin32==306 ; sys_platform == \"win32\"\n",
       {"pywin32==306; sys_platform == \"win32\""},
       {{"pywin32", "306; sys_platform == \"win32\""}}},
      {"colorama==0.4.6 ; platform_system != 'Linux'\n",
       {"colorama==0.4.6; platform_system != \"Linux\""},
       {{"colorama", "0.4.6; platform_system != \"Linux\""}}},
      // Comments as pip-compile writes them, and a line continued with a backslash.
      {"# via -r requirements.in\nclick==8.1.7\n    # via pip-tools\nsix==1.16.0 \\\n; "
       "python_version >= '3'  # pinned\n",
       {"click==8.1.7", "six==1.16.0; python_version >= \"3\""},
       {{"click", "8.1.7"}, {"six", "1.16.0; python_version >= \"3\""}}},
  };
  testing::TempDir folder;
  for (const auto& c : kCases) {
    // PrintToString shows line breaks and carriage returns as escapes, which keeps the trace
    // readable on one line.
    SCOPED_TRACE(::testing::PrintToString(c.content));
    const auto path = folder.write("requirements.txt", c.content);
    EXPECT_EQ(RequirementGenerator::read_requirements(path), c.requirements);
    EXPECT_EQ(entries(RequirementGenerator::read_requirements_versions(path)), c.versions);
  }
}

TEST(PinnedVersionsTest, UnpinnedRequirementIsRefused) {
  testing::TempDir folder;
  // The earlier valid pin of the same name does not excuse the second line. The message shows the
  // requirement in its normalized form, "numpy>=1.0", without the spaces of the file.
  const auto path = folder.write("requirements.txt", "numpy==1.19.2\nnumpy >= 1.0\n");
  try {
    RequirementGenerator::read_requirements_versions(path);
    FAIL() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(std::string(error.what()), "Requirement numpy>=1.0 is not pinned");
  }
}

TEST(PinnedVersionsTest, FileErrorsEndTheRead) {
  testing::TempDir folder;
  EXPECT_THROW(RequirementGenerator::read_requirements(folder.path() / "missing.txt"),
               std::filesystem::filesystem_error);
  // A folder given in place of a file has to raise the same error type as a missing file.
  EXPECT_THROW(RequirementGenerator::read_requirements_versions(folder.path()),
               std::filesystem::filesystem_error);
  // The valid first line does not lead to a partial result: one bad line fails the whole read.
  const auto bad = folder.write("bad.txt", "numpy==1.0\nthis is not a requirement\n");
  EXPECT_THROW(RequirementGenerator::read_requirements(bad), std::invalid_argument);
}

const VersionsMap kVersions = {{"numpy", "1.19.2"}, {"pandas", "1.1.3"}};

// The groups come first in their given order, followed by one entry for each package in the
// versions map. The extra is ignored for the lookup but kept in the result: "numpy[develop]" finds
// "numpy" and becomes "numpy[develop]==1.19.2".
TEST(PinnedGroupsTest, PinsGroupsThenAddsEachPackage) {
  const GroupRequirements groups = {{"group1", {"numpy", "pandas"}},
                                    {"group2", {"numpy[develop]"}}};
  EXPECT_EQ(
      entries(RequirementGenerator::generate_pinned_versions_groups(kVersions, groups)),
      (std::vector<std::pair<std::string, Texts>>{{"group1", {"numpy==1.19.2", "pandas==1.1.3"}},
                                                  {"group2", {"numpy[develop]==1.19.2"}},
                                                  {"numpy", {"numpy==1.19.2"}},
                                                  {"pandas", {"pandas==1.1.3"}}}));
  // With false as the last argument, the entries for single packages are left out and only the
  // given groups remain.
  EXPECT_EQ(
      entries(RequirementGenerator::generate_pinned_versions_groups(kVersions, groups, false)),
      (std::vector<std::pair<std::string, Texts>>{{"group1", {"numpy==1.19.2", "pandas==1.1.3"}},
                                                  {"group2", {"numpy[develop]==1.19.2"}}}));
}

// In the first case setuptools vanishes from the group, with or without extras, and gets no entry
// of its own. In the second, "Zope_Interface" is looked up as "zope-interface" but pinned as
// "Zope-Interface". In the third, the group "numpy" would hold "pandas==1.1.3", but the package
// entry written later under the same name replaces it with "numpy==1.19.2".
TEST(PinnedGroupsTest, EdgeCases) {
  const struct {
    const char* what;
    VersionsMap versions;
    GroupRequirements groups;
    std::vector<std::pair<std::string, Texts>> pinned;
  } kCases[] = {
      {"setuptools is never pinned",
       {{"numpy", "1.0"}, {"setuptools", "69.0"}},
       {{"g", {"setuptools", "numpy", "setuptools[ssl]"}}},
       {{"g", {"numpy==1.0"}}, {"numpy", {"numpy==1.0"}}}},
      {"a name is looked up in lower case and pinned as written",
       {{"zope-interface", "5.1"}},
       {{"g", {"Zope_Interface"}}},
       {{"g", {"Zope-Interface==5.1"}}, {"zope-interface", {"zope-interface==5.1"}}}},
      {"a package entry takes the place of a group of its name",
       {{"numpy", "1.19.2"}, {"pandas", "1.1.3"}},
       {{"numpy", {"pandas"}}},
       {{"numpy", {"numpy==1.19.2"}}, {"pandas", {"pandas==1.1.3"}}}},
      {"a group without requirements keeps an empty list", {}, {{"empty", {}}}, {{"empty", {}}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(entries(RequirementGenerator::generate_pinned_versions_groups(c.versions, c.groups)),
              c.pinned);
  }
}

// Only the requirement's name is put in lower case for the lookup, not the keys of the map. The
// key "PyYAML" is therefore not found even for a requirement spelled the same way, and the error
// reports the key that was searched for, "pyyaml".
TEST(PinnedGroupsTest, MissingVersionNamesTheLowerCaseKey) {
  const VersionsMap versions = {{"PyYAML", "6.0"}};
  for (const char* requirement : {"pyyaml", "PyYAML"}) {
    SCOPED_TRACE(requirement);
    try {
      RequirementGenerator::generate_pinned_versions_groups(versions, {{"g", {requirement}}});
      FAIL() << "no error";
    } catch (const MissingVersionError& error) {
      EXPECT_EQ(error.key(), "pyyaml");
      EXPECT_EQ(std::string(error.what()), "No pinned version for package \"pyyaml\"");
    }
  }
}

}  // namespace
}  // namespace tresk
