/*
 * Checks how requirement groups are cut from a dependency map and put in order. A request names a
 * group and its roots; the group is what these roots reach, less the exclusions, listed level by
 * level with each package at its shallowest place. The parts are tested first: reading the exclude
 * file, flattening levels, and collecting outputs by group name. generate_group is then run on
 * maps built in memory and compared with a plain reference computation, and generate_groups on
 * distributions installed in a fixture environment.
 */
#include "tresk_python_dependencies/requirement_generator/group_generator.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "python_fixture.hpp"
#include "test_support.hpp"
#include "tresk_python_dependencies/environment/served_environment.hpp"
#include "tresk_python_dependencies/platform/paths.hpp"
#include "tresk_python_dependencies/requirement_generator/pipdeptree_processing_exception.hpp"

namespace tresk {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;
using Exclusions = std::optional<Texts>;

// Keeps the set's own iteration order, so comparisons with the result check the order of the
// requirements as well as their presence.
Texts texts(const RequirementSet& reqs) { return Texts(reqs.begin(), reqs.end()); }

Texts texts(const std::vector<Package>& packages) {
  Texts result;
  for (const Package& package : packages) {
    result.push_back(package.to_string());
  }
  return result;
}

// The file name is only a filler: no test here creates "requirements.txt", and the group is
// decided by the roots alone.
GroupInput request(const Texts& roots, const std::string& name = "group") {
  return GroupInput("requirements.txt", name, roots);
}

// --- parse_exclude_txt ---

TEST(ParseExcludeTxtTest, NothingAtThePathMeansNoExclusions) {
  const testing::TempDir dir;
  const testing::LogCapture capture;
  EXPECT_EQ(GroupGenerator::parse_exclude_txt(dir.path() / "exclude.txt"), Texts{});
  // A missing parent folder counts as a missing file: no entries, no error and, as checked below,
  // nothing logged.
  EXPECT_EQ(GroupGenerator::parse_exclude_txt(dir.path() / "missing" / "exclude.txt"), Texts{});
  EXPECT_EQ(capture.text(), "");
}

TEST(ParseExcludeTxtTest, EveryLineIsOneStrippedEntry) {
  // A line break ends a line, so "numpy\n" is one entry and "\n" alone is one empty entry. "\r\n"
  // counts as one break but "\r\r" as two. Vertical tab, form feed, 0x1C to 0x1E, U+0085, U+2028
  // and U+2029 break lines too, as in Python's str.splitlines. Stripping also removes U+00A0 and
  // U+3000. Comments, empty lines and duplicates stay in the list. Literals such as "\x1c" "d" are
  // split because a hex escape would otherwise swallow the "d".
  const struct {
    const char* content;
    Texts entries;
  } kCases[] = {
      {"", {}},
      {"\n", {""}},
      {"numpy\n\n  pandas  \n", {"numpy", "", "pandas"}},
      {"numpy\r\n\r\n  pandas  \r\n", {"numpy", "", "pandas"}},
      {"numpy\r\rpandas", {"numpy", "", "pandas"}},
      {"numpy", {"numpy"}},
      {"numpy\n\n", {"numpy", ""}},
      {"a\vb\fc\x1c" "d\x1d" "e\x1e" "f", {"a", "b", "c", "d", "e", "f"}},
      {"a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d", {"a", "b", "c", "d"}},
      {"\t scipy[test] \t\n", {"scipy[test]"}},
      {"\xE3\x80\x80numpy\xC2\xA0\n", {"numpy"}},
      {"# numpy\n#pandas\n", {"# numpy", "#pandas"}},
      {"numpy\nnumpy\n", {"numpy", "numpy"}},
      {"na\xC3\xAFve\n", {"na\xC3\xAFve"}},
  };
  const testing::TempDir dir;
  for (const auto& c : kCases) {
    // PrintToString escapes the control characters, which would garble the trace if printed raw.
    SCOPED_TRACE(::testing::PrintToString(std::string(c.content)));
    EXPECT_EQ(GroupGenerator::parse_exclude_txt(dir.write("exclude.txt", c.content)), c.entries);
  }
}

TEST(ParseExcludeTxtTest, AFileWithoutReadAccessFailsNamingIt) {
  const testing::TempDir dir;
  const fs::path path = dir.write("exclude.txt", "numpy\n");
  fs::permissions(path, fs::perms::none);
  // Removing the permissions has no effect for a superuser, so the test first tries to open the
  // file itself and skips when that works.
  if (std::ifstream(path)) {
    GTEST_SKIP() << "read access is not enforced here (a superuser, or Wine)";
  }
  try {
    GroupGenerator::parse_exclude_txt(path);
    ADD_FAILURE() << "no error";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::make_error_code(std::errc::permission_denied));
    // The path and the error code are checked apart from the message, so callers can rely on them
    // without parsing text.
    EXPECT_EQ(error.path1(), path);
    EXPECT_NE(std::string(error.what()).find("cannot open exclude file"), std::string::npos)
        << error.what();
  }
}

TEST(ParseExcludeTxtTest, AFileThatCannotBeReadFailsNamingIt) {
  const testing::TempDir dir;
  const fs::path folder = dir.path() / "exclude.txt";
  // A folder gets past the check for a missing file, so it must fail as unreadable and not pass
  // for "no exclusions".
  fs::create_directory(folder);
  // The offset counts bytes from the start of the file, not of the line: "numpy\n" takes 0 to 5
  // and "caf" 6 to 8, so 0xE9 stands at 9. ED A0 80 would encode the surrogate U+D800, which
  // strict UTF-8 forbids, so it is refused at its first byte.
  const struct {
    fs::path path;
    std::errc code;
    const char* message;
  } kCases[] = {
      {folder, std::errc::is_a_directory, "cannot read exclude file"},
      {dir.write("latin1.txt", "numpy\ncaf\xE9\n"), std::errc::illegal_byte_sequence,
       "cannot decode exclude file as UTF-8: invalid byte 0xE9 at offset 9"},
      {dir.write("surrogate.txt", "\xED\xA0\x80"), std::errc::illegal_byte_sequence,
       "cannot decode exclude file as UTF-8: invalid byte 0xED at offset 0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path.string());
    try {
      GroupGenerator::parse_exclude_txt(c.path);
      ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& error) {
      EXPECT_EQ(error.code(), std::make_error_code(c.code));
      EXPECT_EQ(error.path1(), c.path);
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

// --- compose_sorted_dependencies and from_group_outputs_to_req_dict ---

TEST(ComposeSortedDependenciesTest, EachTextStandsOnceAtItsShallowestPlace) {
  // Levels are read from the shallowest down and a text already listed is skipped. In the last
  // case level 0 gives b, a; level 1 adds only c, since a and b are known; level 2 adds only d.
  // Within a level the given order is kept, not an alphabetical one.
  const struct {
    std::vector<Texts> levels;
    Texts composed;
  } kCases[] = {
      {{}, {}},
      {{{}}, {}},
      {{{"a"}}, {"a"}},
      {{{"a", "b"}, {"d", "c", "d"}, {"e", "e"}}, {"a", "b", "d", "c", "e"}},
      {{{"b", "a"}, {"a", "c", "b"}, {"c", "d"}}, {"b", "a", "c", "d"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(texts(GroupGenerator::compose_sorted_dependencies(c.levels)), c.composed);
  }
}

TEST(FromGroupOutputsToReqDictTest, ALaterGroupOfANameTakesTheEarlierPlace) {
  // The second "runtime" replaces the requirements of the first instead of adding to them, but
  // keeps its place before "test". A group without requirements still gets an entry.
  const std::vector<GroupOutput> outputs = {
      GroupOutput("runtime", {"numpy", "pandas"}),
      GroupOutput("test", {"pytest"}),
      GroupOutput("runtime", {"attrs"}),
      GroupOutput("empty", Texts{}),
  };
  const GroupRequirements requirements = GroupGenerator::from_group_outputs_to_req_dict(outputs);
  // Copied into a vector so that the order of the entries is compared too.
  const std::vector<std::pair<std::string, Texts>> entries(requirements.begin(),
                                                           requirements.end());
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, Texts>>{
                         {"runtime", {"attrs"}}, {"test", {"pytest"}}, {"empty", {}}}));
  EXPECT_TRUE(GroupGenerator::from_group_outputs_to_req_dict({}).empty());
}

// --- generate_group ---

// app -> lib, tool; lib -> core; tool -> core, helper; svc -> core, lib; scipy -> numpy;
// scipy[test] -> pytest (and numpy from scipy); pytest -> pluggy; my_pkg -> core.
DependencyMap group_fixture() {
  // core, helper, numpy and pluggy have no entry of their own; they are known only as
  // dependencies, and the groups below must list them all the same.
  return DependencyMap::from_string_mapping({{"app", {"lib", "tool"}},
                                             {"lib", {"core"}},
                                             {"tool", {"core", "helper"}},
                                             {"svc", {"core", "lib"}},
                                             {"scipy", {"numpy"}},
                                             {"scipy[test]", {"pytest"}},
                                             {"pytest", {"pluggy"}},
                                             {"my_pkg", {"core"}}});
}

TEST(GenerateGroupTest, ListsWhatTheRootsReachLessTheExclusionsInDepthOrder) {
  // From app the levels are {app}, {lib, tool}, {core, helper}. A depth of n keeps the levels
  // before n + 1, and a negative end counts from the back as in a Python slice: -1 gives end 0 and
  // no level, -2 gives end -1 and drops the last level, -4 gives end -3 and leaves nothing.
  // Exclusions go before the levels are counted: without tool nothing requires helper, so it moves
  // up to level 0 beside app. Names match by case, and a root that matches nothing adds nothing
  // and raises no error.
  const struct {
    const char* what;
    Texts roots;
    Exclusions exclude;
    std::optional<int> depth;
    Texts reqs;
  } kCases[] = {
      {"no roots", {}, {}, {}, {}},
      {"all levels", {"app"}, {}, {}, {"app", "lib", "tool", "core", "helper"}},
      {"empty exclusions", {"app"}, Texts{}, {}, {"app", "lib", "tool", "core", "helper"}},
      {"depth 0", {"app"}, {}, 0, {"app"}},
      {"depth 1", {"app"}, {}, 1, {"app", "lib", "tool"}},
      {"depth past the last level", {"app"}, {}, 5, {"app", "lib", "tool", "core", "helper"}},
      {"depth -1", {"app"}, {}, -1, {}},
      {"depth -2", {"app"}, {}, -2, {"app", "lib", "tool"}},
      {"depth -4", {"app"}, {}, -4, {}},
      {"reached at two depths", {"svc"}, {}, {}, {"svc", "core", "lib"}},
      {"two roots", {"svc", "app"}, {}, {}, {"app", "svc", "lib", "tool", "core", "helper"}},
      {"root that is no key", {"nothing"}, {}, {}, {}},
      {"root in another case", {"App"}, {}, {}, {}},
      {"root with _ in its name", {"my_pkg"}, {}, {}, {"my-pkg", "core"}},
      {"exclusion in another case", {"app"}, Texts{"Lib"}, {}, {"app", "lib", "tool", "core",
                                                                  "helper"}},
      {"exclusion", {"app"}, Texts{"lib"}, {}, {"app", "tool", "core", "helper"}},
      {"exclusion twice", {"app"}, Texts{"lib", "lib"}, {}, {"app", "tool", "core", "helper"}},
      {"what only an exclusion requires becomes a root",
       {"app"}, Texts{"tool"}, {}, {"app", "helper", "lib", "core"}},
      {"excluding a root keeps what it requires",
       {"app"}, Texts{"app"}, {}, {"lib", "tool", "core", "helper"}},
      {"comment and empty entries exclude nothing",
       {"app"}, Texts{"#lib", "# lib", ""}, {}, {"app", "lib", "tool", "core", "helper"}},
      {"root with an extra", {"scipy[test]"}, {}, {}, {"scipy[test]", "pytest", "numpy", "pluggy"}},
      {"excluding a base removes its extras",
       {"scipy[test]"}, Texts{"scipy"}, {}, {"numpy", "pytest", "pluggy"}},
      {"excluding an extra keeps the base",
       {"scipy[test]"}, Texts{"scipy[test]"}, {}, {"pytest", "scipy", "pluggy", "numpy"}},
      {"exclusion outside the cut", {"scipy"}, Texts{"app", "svc"}, {}, {"scipy", "numpy"}},
  };
  const DependencyMap map = group_fixture();
  // Exclusions remove packages from a cut, not from the map itself. The map is shared by all
  // cases, so a change to it would spoil the later ones; the check after each case guards this.
  const Texts keys_before = texts(map.packages());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const GroupOutput output =
        GroupGenerator::generate_group(map, request(c.roots, "my_group"), c.exclude, c.depth);
    EXPECT_EQ(output.name(), "my_group");
    EXPECT_EQ(texts(output.reqs()), c.reqs);
    EXPECT_EQ(texts(map.packages()), keys_before);
  }
}

TEST(GenerateGroupTest, ARootOrExclusionWithTwoBracketsFails) {
  // The bad text stands behind a valid one, first among the roots and then among the exclusions:
  // one malformed entry fails the whole call, and the error quotes that entry.
  const struct {
    Texts roots;
    Texts exclude;
  } kCases[] = {{{"app", "a[b][c]"}, {}}, {{"app"}, {"lib", "a[b][c]"}}};
  const DependencyMap map = group_fixture();
  for (const auto& c : kCases) {
    try {
      GroupGenerator::generate_group(map, request(c.roots), c.exclude);
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(),
                   "Invalid package string \"a[b][c]\": expected a name and at most one \"[\" "
                   "before the extras, found more than one \"[\"");
    }
  }
}

// The generator lists each package once per level; packages_by_depth repeats it once per path.
// Both must give the same group.
Texts group_from_real_levels(const DependencyMap& map, const Texts& roots,
                             const Exclusions& exclude, std::optional<int> depth) {
  // Follows the definition step by step: cut what the roots reach, remove each exclusion, take the
  // levels, then keep the first place of each text. It is slow where paths multiply, but simple
  // enough to serve as the reference.
  std::vector<Package> root_packages;
  for (const std::string& root : roots) {
    root_packages.push_back(Package::from_string(root));
  }
  DependencyMap cut = map.extract_from_roots(root_packages);
  for (const std::string& excluded : exclude.value_or(Texts{})) {
    // Removal has to come before packages_by_depth, because a package whose last parent is removed
    // becomes a root and so changes level.
    cut.remove_package(Package::from_string(excluded));
  }
  std::vector<Texts> levels;
  for (const std::vector<Package>& level : cut.packages_by_depth(depth)) {
    levels.push_back(texts(level));
  }
  return texts(GroupGenerator::compose_sorted_dependencies(levels));
}

// The group's texts, or the failure: a cut that reaches a dependency with two extras is refused
// by the map either way.
Texts outcome(const std::function<Texts()>& make_group) {
  // Turns a refusal into a comparable value, so two computations agree only if both succeed with
  // the same list or both fail with the same message. Exceptions of other types pass through and
  // fail the test.
  try {
    return make_group();
  } catch (const std::invalid_argument& error) {
    return {std::string("error: ") + error.what()};
  }
}

// Each diamond doubles the number of paths: with a count of 5 there are 15 keys, and d5, which is
// only a dependency, is reached at depth 10 along 2^5 = 32 paths. This is where levels with one
// entry per path and levels with one per package differ most.
StringMapping stacked_diamonds(int count) {
  StringMapping mapping;
  for (int i = 0; i < count; ++i) {
    const std::string top = "d" + std::to_string(i);
    const std::string bottom = "d" + std::to_string(i + 1);
    mapping[top] = {top + "-left", top + "-right"};
    mapping[top + "-left"] = {bottom};
    mapping[top + "-right"] = {bottom};
  }
  return mapping;
}

// Small graphs with cycles, self-loops, extras keys and dependencies with one or two extras.
StringMapping random_mapping(unsigned seed) {
  // The standard fixes the output of mt19937, and the values are reduced with % instead of a
  // distribution, whose results may differ between libraries. A seed named in a failure therefore
  // gives the same graph everywhere. Adding, dropping or moving a draw changes the graphs of all
  // seeds.
  std::mt19937 random(seed);
  // Gives 4 to 9 base names.
  const int count = 4 + static_cast<int>(random() % 6);
  Texts names;
  for (int i = 0; i < count; ++i) {
    names.push_back("p" + std::to_string(i));
  }
  Texts keys = names;
  for (const std::string& name : names) {
    if (random() % 3 == 0) {
      keys.push_back(name + "[x]");
    }
    if (random() % 4 == 0) {
      keys.push_back(name + "[y]");
    }
  }
  StringMapping mapping;
  for (const std::string& key : keys) {
    Texts dependencies;
    for (const std::string& name : names) {
      // For each key and name, a roll of 0 or 1 adds the plain name, 2 adds it with [x], and 3
      // adds it with [x,y] half of the time. The name may be the key itself, which makes
      // self-loops, and the [x] form may have no key of its own.
      const unsigned roll = random() % 10;
      if (roll < 2) {
        dependencies.push_back(name);
      } else if (roll == 2) {
        dependencies.push_back(name + "[x]");
      } else if (roll == 3 && random() % 2 == 0) {
        dependencies.push_back(name + "[x,y]");
      }
    }
    mapping[key] = dependencies;
  }
  return mapping;
}

TEST(GenerateGroupTest, GivesTheGroupOfTheRealLevels) {
  // The named maps hold one difficulty each, so a failure there is easier to read than one in a
  // random graph. The empty mapping of "fixture" is a marker: the loop below puts group_fixture()
  // in its place.
  std::vector<std::pair<std::string, StringMapping>> maps = {
      {"cycles and an extra that takes over its base",
       {{"app", {"tool", "lib"}},
        {"lib", {"util", "core"}},
        {"util", {"lib", "plot[web]"}},
        {"tool", {"lib", "util"}},
        {"plot", {"core"}},
        {"plot[web]", {"server", "app"}}}},
      {"cycle under a root", {{"r", {"a"}}, {"a", {"b"}}, {"b", {"a", "c"}}, {"c", {}}}},
      {"cycle under no root", {{"a", {"b"}}, {"b", {"a"}}, {"r", {"c"}}}},
      {"self loop", {{"a", {"a", "b"}}, {"b", {"b"}}}},
      {"diamond", {{"A", {"B", "C"}}, {"B", {"D"}}, {"C", {"D"}}, {"D", {"E"}}}},
      {"stacked diamonds", stacked_diamonds(5)},
      {"extras",
       {{"x", {"y"}},
        {"x[a]", {"z"}},
        {"x[b]", {"w", "y"}},
        {"q", {"x[a,b]", "z"}},
        {"z", {"x[b]"}},
        {"w", {}},
        {"y", {"w"}}}},
      {"fixture", {}},
  };
  // With the 8 named maps this makes 38, each run with 4 root sets, 3 exclusion lists and 8
  // depths, or 96 comparisons.
  for (unsigned seed = 1; seed <= 30; ++seed) {
    maps.emplace_back("random " + std::to_string(seed), random_mapping(seed));
  }
  std::vector<std::optional<int>> depths = {std::nullopt};
  // Covers negative depths as well, where the number of levels decides what is kept, so both sides
  // must also agree on how many levels there are.
  for (int depth = -3; depth <= 3; ++depth) {
    depths.push_back(depth);
  }
  for (const auto& [what, mapping] : maps) {
    SCOPED_TRACE(what);
    const DependencyMap map =
        mapping.empty() ? group_fixture() : DependencyMap::from_string_mapping(mapping);
    const Texts keys = texts(map.packages());
    // Must stop the test, not just record a failure: front(), back() and the middle index below
    // are undefined on an empty list.
    ASSERT_FALSE(keys.empty());
    // All keys at once, the first alone, the last alone, and the map's own roots. A map in which
    // everything lies on a cycle may have no roots, and the request is then empty.
    const std::vector<Texts> root_sets = {keys, {keys.front()}, {keys.back()}, map.roots().empty()
                                                                                   ? Texts{}
                                                                                   : texts(map.roots())};
    const std::vector<Exclusions> exclusions = {std::nullopt, Texts{keys.front()},
                                                Texts{keys[keys.size() / 2], keys.back()}};
    for (const Texts& roots : root_sets) {
      for (const Exclusions& exclude : exclusions) {
        for (const std::optional<int> depth : depths) {
          // Names the exact combination, without which a failure among thousands of comparisons
          // could not be repeated.
          SCOPED_TRACE(::testing::PrintToString(roots) + " less " +
                       ::testing::PrintToString(exclude.value_or(Texts{})) + " to depth " +
                       (depth ? std::to_string(*depth) : "none"));
          EXPECT_EQ(outcome([&] {
                      return texts(
                          GroupGenerator::generate_group(map, request(roots), exclude, depth)
                              .reqs());
                    }),
                    outcome([&] { return group_from_real_levels(map, roots, exclude, depth); }));
        }
      }
    }
  }
}

// --- generate_groups, on the distributions installed in a fixture environment ---

// app -> lib, tool; lib -> core; tool -> core, helper; scipy -> numpy; scipy[test] -> pytest.
constexpr const char* kInstalled = R"([
  {"name": "app", "version": "1.0", "requires_dist": ["lib", "tool>=1"]},
  {"name": "lib", "version": "1.0", "requires_dist": ["core"]},
  {"name": "tool", "version": "1.0", "requires_dist": ["core", "helper"]},
  {"name": "core", "version": "1.0"},
  {"name": "helper", "version": "1.0"},
  {"name": "scipy", "version": "1.0", "requires_dist": ["numpy", "pytest; extra == \"test\""],
   "provides_extra": ["test"]},
  {"name": "numpy", "version": "1.0"},
  {"name": "pytest", "version": "1.0"}
])";

// Serves the fixture environment for the life of a test.
class InstalledGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "needs a Python environment, and there is none under Wine";
#else
    // The interpreter's path is passed on through an environment variable, the way the code under
    // test looks for it, so generate_groups needs no extra parameter here.
    const testing::PythonFixture fixture = testing::python_fixture(kInstalled, "groups-1");
    served_.emplace(std::initializer_list<std::pair<std::string, std::optional<std::string>>>{
        {environment::PYTHON_SETTING, platform::path_to_utf8(fixture.python)}});
#endif
  }

  // Optional because the interpreter's path is known only in SetUp. The fixture object owns it,
  // and since GoogleTest makes a new object for each test, the setting does not reach into the
  // next one. It stays empty where SetUp skips.
  std::optional<testing::ScopedEnvironment> served_;
};

TEST_F(InstalledGroupsTest, CutsEveryRequestFromTheInstalledDistributions) {
  // In the second case, removing tool leaves helper without a parent, so it stands beside app at
  // depth 0; lib follows at depth 1, and core, at depth 2, is cut off. Excluding scipy also
  // removes scipy[test], which leaves numpy and pytest as roots.
  const struct {
    const char* what;
    Exclusions exclude;
    std::optional<int> depth;
    std::vector<std::pair<std::string, Texts>> groups;
  } kCases[] = {
      {"all levels",
       {},
       {},
       {{"runtime", {"app", "lib", "tool", "core", "helper"}},
        {"test", {"scipy[test]", "pytest", "numpy"}},
        {"none", {}},
        {"runtime", {"lib", "core"}},
        {"cased", {}}}},
      {"exclusions and depth passed on",
       Texts{"tool", "scipy"},
       1,
       {{"runtime", {"app", "helper", "lib"}},
        {"test", {"numpy", "pytest"}},
        {"none", {}},
        {"runtime", {"lib", "core"}},
        {"cased", {}}}},
  };
  // Two requests share the name "runtime" and both must come back, in request order: merging by
  // name is left to from_group_outputs_to_req_dict. The roots of "cased" differ from the installed
  // names only in case and so match nothing.
  const std::vector<GroupInput> requests = {
      request({"app"}, "runtime"), request({"scipy[test]"}, "test"), request({}, "none"),
      request({"lib"}, "runtime"), request({"App", "Scipy"}, "cased")};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, Texts>> groups;
    for (const GroupOutput& output :
         GroupGenerator::generate_groups(requests, c.exclude, c.depth)) {
      groups.emplace_back(output.name(), texts(output.reqs()));
    }
    EXPECT_EQ(groups, c.groups);
  }
}

TEST_F(InstalledGroupsTest, NoRequestsGiveNoGroups) {
  // Only the result is checked here; that the environment is read even so is the subject of the
  // next test.
  EXPECT_TRUE(GroupGenerator::generate_groups({}).empty());
}

TEST(GenerateGroupsTest, ReadsTheInstalledDistributionsEvenWithoutRequests) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a Python environment, and there is none under Wine";
#else
  const testing::TempDir dir;
  // The path lies in a fresh, empty folder, so no interpreter can be there and reading the
  // distributions has to fail.
  const testing::ScopedEnvironment served(
      {{environment::PYTHON_SETTING, platform::path_to_utf8(dir.path() / "no-python")}});
  const testing::LogCapture capture;
  // An empty request list does not skip the reading, so a broken environment shows up as an
  // exception instead of an empty result. The failure is also logged, with its headline first.
  EXPECT_THROW(GroupGenerator::generate_groups({}), PipDepTreeProcessingException);
  EXPECT_TRUE(capture.text().starts_with("error: An error happened computing dependency tree\n"))
      << capture.text();
#endif
}

}  // namespace
}  // namespace tresk
