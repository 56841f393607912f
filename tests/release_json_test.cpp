/*
 * Tests the JSON text made from pinned groups and the writing of it to a file. The text is checked
 * against literals and against the output of Python's json module, with a shared list of awkward
 * strings feeding both. The file tests then take release_json_text as the reference and look at
 * what is left on disk: line ends, replaced content, a link kept as a link, and the error for a
 * missing folder.
 */
#include "tresk_python_dependencies/cli/release_json.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "python_oracle.hpp"
#include "test_support.hpp"
#include "tresk_python_dependencies/platform/files.hpp"

namespace tresk::cli {
namespace {

namespace fs = std::filesystem;

using testing::read_bytes;

// The names are deliberately out of alphabetical order, so a writer that sorted its keys would
// fail. The empty group covers the "[]" form.
PinnedGroups release_groups() {
  PinnedGroups groups;
  groups["tresk-runtime"] = {"numpy==1.26.4", "scipy[test]==1.11.4"};
  groups["empty"] = {};
  groups["numpy"] = {"numpy==1.26.4"};
  return groups;
}

TEST(ReleaseJsonTest, LaysTheGroupsOutInOrderIndentedByTwo) {
  EXPECT_EQ(release_json_text(release_groups()),
            "{\n"
            "  \"tresk-runtime\": [\n"
            "    \"numpy==1.26.4\",\n"
            "    \"scipy[test]==1.11.4\"\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"numpy\": [\n"
            "    \"numpy==1.26.4\"\n"
            "  ]\n"
            "}");
  EXPECT_EQ(release_json_text({}), "{}");
}

// Strings that the writer must escape as Python's json module does.
const std::vector<std::string> kTrickyStrings = {
    "",
    "quote \" and backslash \\ and slash /",
    "\b\f\n\r\t",
    std::string("\x01\x1f\x7f \0 nul", 9),
    "caf\xC3\xA9 \xE2\x80\xA8 \xEF\xBB\xBF",
    "snake \xF0\x9F\x90\x8D and \xF4\x8F\xBF\xBF",
    "~ <>&'",
};

TEST(ReleaseJsonTest, EscapesToPureAscii) {
  const struct {
    std::string text;
    std::string json;
  } kCases[] = {
      {kTrickyStrings[1], R"("quote \" and backslash \\ and slash /")"},
      {kTrickyStrings[2], R"("\b\f\n\r\t")"},
      {kTrickyStrings[3], R"("\u0001\u001f\u007f \u0000 nul")"},
      {kTrickyStrings[4], R"("caf\u00e9 \u2028 \ufeff")"},
      {kTrickyStrings[5], R"("snake \ud83d\udc0d and \udbff\udfff")"},
      // Not UTF-8: replaced, as Python's "replace" error handler would.
      {"bad \xFF byte", R"("bad \ufffd byte")"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    PinnedGroups groups;
    // The text serves as both key and value, so escaping is checked in both places.
    groups[c.text] = {c.text};
    EXPECT_EQ(release_json_text(groups), "{\n  " + c.json + ": [\n    " + c.json + "\n  ]\n}");
  }
}

TEST(ReleaseJsonTest, MatchesPythonsJsonDumpsByteForByte) {
  SKIP_WITHOUT_VENV_PYTHON();
  const std::vector<PinnedGroups> kCases = [] {
    std::vector<PinnedGroups> cases = {{}, release_groups()};
    PinnedGroups tricky;
    for (const auto& text : kTrickyStrings) {
      tricky["key " + text] = {text, text + "==1.0"};
    }
    tricky["no values"] = {};
    cases.push_back(tricky);
    return cases;
  }();
  for (const auto& groups : kCases) {
    // An array of pairs keeps the order of the groups, which a plain nlohmann object would sort by
    // key. Starting from array() also makes the case without groups dump as "[]", not "null". The
    // strings must be valid UTF-8, because dump() throws on other bytes; the invalid one is
    // therefore tested only against a literal.
    nlohmann::json pairs = nlohmann::json::array();
    for (const auto& [name, requirements] : groups) {
      pairs.push_back({name, requirements});
    }
    SCOPED_TRACE(pairs.dump());
    EXPECT_EQ(release_json_text(groups), testing::ask_python("json-dumps", pairs));
  }
}

TEST(ReleaseJsonTest, WritesTheFileWithPlatformLineEnds) {
  const testing::TempDir folder;
  const auto target = folder.write("release.json", "an older release\n");
  write_release_json(target, release_groups());
  const std::string written = read_bytes(target);
  EXPECT_EQ(written, platform::to_platform_line_ends(release_json_text(release_groups())));
  // The text ends at the closing brace, with no line break after it.
  EXPECT_EQ(written.back(), '}');
#ifdef _WIN32
  EXPECT_EQ(written.substr(0, 3), "{\r\n");
#endif
}

TEST(ReleaseJsonTest, ReplacesAFileOfALongNameAndWritesThroughALink) {
  const testing::TempDir folder;
  const std::string expected = platform::to_platform_line_ends(release_json_text(release_groups()));
  // Common file systems allow 255 bytes for a name, so 250 leaves little room for a writer that
  // would lengthen the target's name to make a temporary file.
  const auto long_name = folder.write(std::string(250, 'r'), "an older release\n");
  write_release_json(long_name, release_groups());
  EXPECT_EQ(read_bytes(long_name), expected);

  // The skip leaves the test at once, so the long name is checked first and counts even where
  // links cannot be made.
  if (!testing::can_make_symbolic_links(folder.path())) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  fs::create_directories(folder.path() / "shared");
  fs::create_directories(folder.path() / "project");
  const auto shared = folder.write("shared/release.json", "an older release\n");
  const auto link = folder.path() / "project" / "release.json";
  // A relative target is resolved from the folder holding the link, here "project", hence the
  // leading "..".
  testing::make_symbolic_link("../shared/release.json", link);
  write_release_json(link, release_groups());
  // The unchanged target shows that the link was not replaced by a regular file; the next check
  // shows that the content reached the file behind it.
  EXPECT_EQ(testing::symbolic_link_target(link), fs::path("../shared/release.json"));
  EXPECT_EQ(read_bytes(shared), expected);
}

TEST(ReleaseJsonTest, FolderThatDoesNotExistFailsNamingTheFile) {
  const testing::TempDir folder;
  const auto target = folder.path() / "missing" / "release.json";
  try {
    write_release_json(target, release_groups());
    FAIL() << "no error";
  } catch (const fs::filesystem_error& error) {
    // The error has to carry the path the caller gave, not that of the parent folder or of a
    // helper file.
    EXPECT_EQ(error.path1(), target);
  }
  // The failed write must not have created the folder either.
  EXPECT_FALSE(fs::exists(folder.path() / "missing"));
}

}  // namespace
}  // namespace tresk::cli
