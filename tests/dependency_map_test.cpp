#include "tresk_python_dependencies/requirement_generator/dependency_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tresk {
namespace {

using Texts = std::vector<std::string>;

Texts texts(const std::vector<Package>& packages) {
  Texts result;
  for (const Package& package : packages) {
    result.push_back(package.to_string());
  }
  return result;
}

Texts sorted(Texts values) {
  std::sort(values.begin(), values.end());
  return values;
}

Texts sorted_texts(const std::vector<Package>& packages) {
  return sorted(texts(packages));
}

std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "no error";
}

// Every key in order with what get() gives for it, or the failure of building the map.
std::string describe(const std::function<DependencyMap()>& build) {
  try {
    const DependencyMap map = build();
    std::string text;
    for (const Package& key : map.packages()) {
      text += key.to_string() + ":";
      for (const Package& dependency : map.get(key)) {
        text += " " + dependency.to_string();
      }
      text += "\n";
    }
    return text;
  } catch (const std::invalid_argument& error) {
    return std::string("error: ") + error.what();
  }
}

// app -> lib, tool; lib -> core, util; util -> lib; tool -> lib; plot -> core;
// plot[web] -> core (from plot), server.
DependencyMap worked_example() {
  return DependencyMap::from_string_mapping({{"app", {"lib", "tool"}},
                                             {"lib", {"core", "util"}},
                                             {"util", {"lib"}},
                                             {"tool", {"lib"}},
                                             {"core", {}},
                                             {"plot", {"core"}},
                                             {"server", {}},
                                             {"plot[web]", {"server"}}});
}

TEST(DependencyMapTest, EmptyMappingBuildsEmptyMap) {
  const DependencyMap map(PackageMapping{});
  EXPECT_TRUE(map.packages().empty());
  EXPECT_TRUE(map.get(Package("x")).empty());
  EXPECT_TRUE(map.required_by(Package("x")).empty());
}

TEST(DependencyMapTest, ExtrasEntryTakesBaseRequirementsWhateverTheOrder) {
  for (const bool base_first : {true, false}) {
    SCOPED_TRACE(base_first ? "scipy first" : "scipy[test] first");
    StringMapping mapping;
    if (base_first) {
      mapping = {{"scipy", {"numpy"}}, {"scipy[test]", {"pytest"}}};
    } else {
      mapping = {{"scipy[test]", {"pytest"}}, {"scipy", {"numpy"}}};
    }
    const DependencyMap map = DependencyMap::from_string_mapping(mapping);
    EXPECT_EQ(texts(map.packages()), (Texts{"scipy", "numpy", "scipy[test]", "pytest"}));
    EXPECT_EQ(texts(map.get(Package("scipy"))), Texts{"numpy"});
    EXPECT_EQ(sorted_texts(map.get(Package("scipy", {"test"}))), (Texts{"numpy", "pytest"}));
    EXPECT_TRUE(map.get(Package("numpy")).empty());
  }
}

TEST(DependencyMapTest, BuildingFailuresHaveTheirMessages) {
  const struct {
    StringMapping mapping;
    std::string message;
  } kCases[] = {
      {{{"scipy[test]", {"pytest"}}},
       "Package scipy[test] has extras but no base package scipy in the dependency map."},
      {{{"app", {"scipy[test]"}}}, "Missing base dependencies for package scipy[test]."},
      {{{"scipy", {}}, {"scipy[test,doc]", {"x"}}},
       "Cannot add dependencies for a package with multiple extras."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(error_of([&] { DependencyMap::from_string_mapping(c.mapping); }), c.message);
  }
}

TEST(DependencyMapTest, FailedAddLeavesTheMapAsItWas) {
  DependencyMap map = DependencyMap::from_string_mapping({{"a", {"b"}}});
  EXPECT_EQ(error_of([&] { map._add_dependencies(Package("x", {"y"}), {Package("z")}); }),
            "Package x[y] has extras but no base package x in the dependency map.");
  EXPECT_EQ(error_of([&] {
              map._add_dependencies(Package("a", {"y", "z"}), {Package("z")});
            }),
            "Cannot add dependencies for a package with multiple extras.");
  EXPECT_EQ(texts(map.packages()), (Texts{"a", "b"}));
}

TEST(DependencyMapTest, RequirementWithExtraStaysAnEmptyKeyWhenItsBaseIsAKey) {
  const DependencyMap map =
      DependencyMap::from_string_mapping({{"app", {"scipy[test]"}}, {"scipy", {"numpy"}}});
  EXPECT_EQ(texts(map.packages()), (Texts{"app", "scipy[test]", "scipy", "numpy"}));
  // Never added with dependencies, so it did not inherit the base's requirements.
  EXPECT_TRUE(map.get(Package("scipy", {"test"})).empty());
}

TEST(DependencyMapTest, GetJoinsTheEntriesOfSingleExtraVariants) {
  const DependencyMap map = DependencyMap::from_string_mapping(
      {{"app", {"lib[a,b]"}}, {"lib", {"core"}}, {"lib[a]", {"x"}}, {"lib[b]", {"y"}}});
  EXPECT_EQ(sorted_texts(map.get(Package("lib", {"a", "b"}))), (Texts{"core", "x", "y"}));
  // Not a key, but its single-extra variant is.
  EXPECT_EQ(sorted_texts(map.get(Package("lib", {"a", "zzz"}))), (Texts{"core", "x"}));
  EXPECT_TRUE(map.get(Package("nothing")).empty());
  EXPECT_EQ(error_of([] {
              DependencyMap::from_string_mapping({{"lib", {}}, {"lib[a,b]", {"x"}}});
            }),
            "Cannot add dependencies for a package with multiple extras.");
}

TEST(DependencyMapTest, KeysAreCaseSensitiveAndDuplicatesMerge) {
  const DependencyMap map =
      DependencyMap::from_string_mapping({{"PyYAML", {"dup", "dup"}}, {"pyyaml", {}}});
  EXPECT_EQ(texts(map.packages()), (Texts{"PyYAML", "dup", "pyyaml"}));
  EXPECT_EQ(texts(map.get(Package("PyYAML"))), Texts{"dup"});
}

TEST(DependencyMapTest, KeyTextsNamingOnePackageKeepFirstPlaceAndLastList) {
  const DependencyMap map = DependencyMap::from_string_mapping(
      {{"foo_bar", {"first"}}, {"other", {}}, {"foo-bar", {"last"}}});
  EXPECT_EQ(texts(map.packages()), (Texts{"foo-bar", "last", "other"}));
  EXPECT_EQ(texts(map.get(Package("foo-bar"))), Texts{"last"});
}

TEST(DependencyMapTest, PackagesIsACopy) {
  const DependencyMap map = DependencyMap::from_string_mapping({{"a", {}}});
  std::vector<Package> keys = map.packages();
  keys.clear();
  EXPECT_EQ(texts(map.packages()), Texts{"a"});
}

TEST(DependencyMapTest, RequiredByMergesRequiringKeysByName) {
  const DependencyMap map = DependencyMap::from_string_mapping({{"scipy", {"numpy"}},
                                                                {"scipy[test]", {"pytest"}},
                                                                {"scipy[doc]", {"sphinx"}},
                                                                {"pandas", {"numpy[fast]"}},
                                                                {"numpy", {}}});
  EXPECT_EQ(texts(map.required_by(Package("numpy"))), (Texts{"scipy[test,doc]", "pandas"}));
  EXPECT_EQ(texts(map.required_by(Package("numpy", {"fast"}))), Texts{"pandas"});
  EXPECT_TRUE(map.required_by(Package("scipy")).empty());
  EXPECT_EQ(texts(map.packages()), (Texts{"scipy", "numpy", "pandas", "numpy[fast]", "scipy[test]",
                                          "pytest", "scipy[doc]", "sphinx"}));
}

TEST(DependencyMapQueriesTest, WorkedExampleRoots) {
  EXPECT_EQ(texts(worked_example().roots()), (Texts{"app", "plot[web]"}));
}

TEST(DependencyMapQueriesTest, WorkedExampleLevels) {
  const DependencyMap map = worked_example();
  const auto levels = map.packages_by_depth();
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_EQ(texts(levels[0]), (Texts{"app", "plot[web]"}));
  // Grouped by predecessor: what app brings first, then what plot[web] brings.
  ASSERT_EQ(levels[1].size(), 4u);
  EXPECT_EQ(sorted(Texts{levels[1][0].to_string(), levels[1][1].to_string()}),
            (Texts{"lib", "tool"}));
  EXPECT_EQ(sorted(Texts{levels[1][2].to_string(), levels[1][3].to_string()}),
            (Texts{"core", "server"}));
  EXPECT_EQ(texts(levels[2]), Texts{"util"});

  const struct {
    int max_depth;
    size_t levels;
  } kCuts[] = {{1, 2}, {0, 1}, {-1, 0}, {-2, 2}, {-3, 1}, {-4, 0}, {-100, 0}, {2, 3}, {99, 3}};
  for (const auto& cut : kCuts) {
    SCOPED_TRACE("max_depth " + std::to_string(cut.max_depth));
    const auto cut_levels = map.packages_by_depth(cut.max_depth);
    ASSERT_EQ(cut_levels.size(), cut.levels);
    for (size_t i = 0; i < cut.levels; ++i) {
      EXPECT_EQ(texts(cut_levels[i]), texts(levels[i]));
    }
  }
}

TEST(DependencyMapQueriesTest, LevelsRepeatAPackageOncePerPredecessor) {
  const DependencyMap map = DependencyMap::from_string_mapping(
      {{"A", {"B", "C"}}, {"B", {"D"}}, {"C", {"D"}}, {"D", {"E"}}, {"E", {}}});
  const auto levels = map.packages_by_depth();
  ASSERT_EQ(levels.size(), 4u);
  EXPECT_EQ(texts(levels[0]), Texts{"A"});
  EXPECT_EQ(sorted_texts(levels[1]), (Texts{"B", "C"}));
  EXPECT_EQ(texts(levels[2]), (Texts{"D", "D"}));
  EXPECT_EQ(texts(levels[3]), (Texts{"E", "E"}));
  EXPECT_EQ(map.packages_by_depth(10).size(), 4u);
  EXPECT_EQ(map.packages_by_depth(-2).size(), 3u);
}

TEST(DependencyMapQueriesTest, MapsWithoutRoots) {
  const DependencyMap kMaps[] = {DependencyMap(PackageMapping{}),
                                 DependencyMap::from_string_mapping({{"a", {"b"}}, {"b", {"a"}}})};
  for (const DependencyMap& map : kMaps) {
    EXPECT_TRUE(map.roots().empty());
    for (const std::optional<int> depth : {std::optional<int>(), std::optional<int>(0),
                                           std::optional<int>(-1), std::optional<int>(5)}) {
      EXPECT_TRUE(map.packages_by_depth(depth).empty());
    }
    EXPECT_EQ(error_of([&] { (void)map.to_string(); }), "Dependency map only contains cycles.");
  }
}

TEST(DependencyMapQueriesTest, RootsPreferTheWidestExtrasVariant) {
  const struct {
    StringMapping mapping;
    Texts roots;
  } kCases[] = {
      {{{"x", {}}, {"x[a]", {}}}, {"x[a]"}},
      // x[a] and x[a,b] as requirements of nothing: only the widest stays.
      {{{"x", {}}, {"r", {}}, {"x[a]", {}}}, {"r", "x[a]"}},
      {{{"x", {}}, {"y", {"x[a,b]"}}}, {"y"}},
      // A candidate included in a requirement is no root.
      {{{"x", {}}, {"x[a]", {}}, {"y", {"x[a,b]"}}}, {"y"}},
      // Sorted by code point: capitals first, "-" before "[".
      {{{"plot", {}}, {"plot-web", {}}, {"Zed", {}}, {"plot[web]", {}}},
       {"Zed", "plot-web", "plot[web]"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(texts(DependencyMap::from_string_mapping(c.mapping).roots()), c.roots);
  }
}

TEST(DependencyMapQueriesTest, ExtractFromRoots) {
  const DependencyMap map = worked_example();
  const struct {
    std::vector<Package> roots;
    Texts keys;
    Texts new_roots;
  } kCases[] = {
      // Keys in the order the constructor gives them: each base followed by its new requirements.
      {{Package("tool")}, {"lib", "core", "util", "tool"}, {"tool"}},
      {{Package("plot", {"web"})}, {"core", "plot", "server", "plot[web]"}, {"plot[web]"}},
      {{}, {}, {}},
      {{Package("missing")}, {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(texts(c.roots)));
    const DependencyMap extracted = map.extract_from_roots(c.roots);
    EXPECT_EQ(texts(extracted.packages()), c.keys);
    EXPECT_EQ(texts(extracted.roots()), c.new_roots);
    for (const Package& key : extracted.packages()) {
      EXPECT_EQ(sorted_texts(extracted.get(key)), sorted_texts(map.get(key))) << key;
    }
  }
  EXPECT_EQ(map.packages().size(), 8u);
}

// What the cut must equal: the constructor applied to each reached key, in key order, with what
// get() gives for it. Reached are the roots, what they require, transitively, and the base of
// each package with extras among them.
std::string built_from_reached(const DependencyMap& map, const std::vector<Package>& roots) {
  std::unordered_set<Package> reached;
  const auto mark = [&](const Package& package) {
    const bool first = reached.insert(package).second;
    reached.insert(package.base());
    return first;
  };
  std::for_each(roots.begin(), roots.end(), mark);
  std::vector<Package> pending = roots;  // every root is walked, one named twice too
  while (!pending.empty()) {
    const Package current = pending.back();
    pending.pop_back();
    for (const Package& dependency : map.get(current)) {
      if (mark(dependency)) {
        pending.push_back(dependency);
      }
    }
  }
  PackageMapping mapping;
  for (const Package& key : map.packages()) {
    if (reached.contains(key)) {
      mapping.emplace(key, map.get(key));
    }
  }
  return describe([&] { return DependencyMap(mapping); });
}

TEST(DependencyMapQueriesTest, ExtractGivesWhatTheConstructorBuildsFromTheReachedEntries) {
  const std::vector<StringMapping> mappings = {
      {{"app", {"lib", "plot[web]"}}, {"lib", {"core", "lib"}}, {"plot", {"core"}},
       {"plot[web]", {"server", "app"}}, {"core", {"lib"}}, {"server", {}}},
      // A dependency with two extras becomes a key that the cut cannot add.
      {{"a", {"b[x,y]"}}, {"b", {"c"}}, {"b[x]", {"d"}}, {"b[y]", {"c", "a"}}},
      // A dependency with one extra stays an empty key beside its base.
      {{"a", {"q[x]"}}, {"q", {"a", "b"}}, {"b", {}}},
      // Extras keys listed before their bases, and a requirement that is an extras key.
      {{"z[t]", {"y"}}, {"y", {"z[t]"}}, {"z", {"w"}}, {"w", {}}},
  };
  for (const StringMapping& mapping : mappings) {
    const DependencyMap map = DependencyMap::from_string_mapping(mapping);
    std::vector<std::vector<Package>> root_sets = {map.packages(), {}};
    for (const Package& key : map.packages()) {
      root_sets.push_back({key});
      root_sets.push_back({Package(key.name(), {"x"}), key});
    }
    for (const std::vector<Package>& roots : root_sets) {
      SCOPED_TRACE(::testing::PrintToString(texts(roots)));
      EXPECT_EQ(describe([&] { return map.extract_from_roots(roots); }),
                built_from_reached(map, roots));
    }
  }
}

TEST(DependencyMapQueriesTest, ExtractThroughAnExtraThatIsNoKeyTakesOnlyTheBase) {
  const DependencyMap map =
      DependencyMap::from_string_mapping({{"base", {"dep"}}, {"dep", {"deeper"}}});
  const DependencyMap extracted = map.extract_from_roots({Package("base", {"x"})});
  // The base comes in with its direct dependencies as empty keys; nothing deeper is reached.
  EXPECT_EQ(texts(extracted.packages()), (Texts{"base", "dep"}));
  EXPECT_TRUE(extracted.get(Package("dep")).empty());
}

TEST(DependencyMapQueriesTest, ExtractedMapIsIndependentOfItsSource) {
  const DependencyMap map = worked_example();
  DependencyMap extracted = map.extract_from_roots({Package("app")});
  extracted.remove_package(Package("lib"));
  EXPECT_EQ(texts(map.get(Package("app"))), (Texts{"lib", "tool"}));
  EXPECT_EQ(map.packages().size(), 8u);
}

TEST(DependencyMapQueriesTest, RemovePackage) {
  const struct {
    Package removed;
    Texts roots;
    Texts keys;
  } kCases[] = {
      {Package("plot"), {"app", "server"}, {"app", "lib", "tool", "core", "util", "server"}},
      {Package("plot", {"web"}),
       {"app", "plot", "server"},
       {"app", "lib", "tool", "core", "util", "plot", "server"}},
      {Package("lib"),
       {"app", "plot[web]", "util"},
       {"app", "tool", "core", "util", "plot", "server", "plot[web]"}},
      {Package("nothing"),
       {"app", "plot[web]"},
       {"app", "lib", "tool", "core", "util", "plot", "server", "plot[web]"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.removed.to_string());
    DependencyMap map = worked_example();
    map.remove_package(c.removed);
    EXPECT_EQ(texts(map.roots()), c.roots);
    EXPECT_EQ(texts(map.packages()), c.keys);
  }
  DependencyMap map = worked_example();
  map.remove_package(Package("lib"));
  for (const char* key : {"app", "util", "tool"}) {
    const Texts dependencies = texts(map.get(Package(key)));
    EXPECT_EQ(std::count(dependencies.begin(), dependencies.end(), "lib"), 0) << key;
  }
}

TEST(DependencyMapQueriesTest, RemovePackageThatIsNoKeyButIsRequired) {
  DependencyMap map = DependencyMap::from_string_mapping({{"a", {"b", "c"}}, {"c", {"b"}}});
  map = map.extract_from_roots({Package("a")});
  map.remove_package(Package("b"));
  EXPECT_EQ(texts(map.get(Package("a"))), Texts{"c"});
  EXPECT_TRUE(map.get(Package("c")).empty());
  DependencyMap empty(PackageMapping{});
  empty.remove_package(Package("x"));
  EXPECT_TRUE(empty.packages().empty());
}

TEST(DependencyMapQueriesTest, RemovePackageComparesNamesExactly) {
  DependencyMap map = DependencyMap::from_string_mapping({{"pyyaml", {}}, {"pyyaml[x]", {}}});
  map.remove_package(Package("PyYAML"));
  EXPECT_EQ(texts(map.packages()), (Texts{"pyyaml", "pyyaml[x]"}));
}

std::string join_lines(const Texts& lines) {
  std::string result;
  for (size_t i = 0; i < lines.size(); ++i) {
    result += (i > 0 ? "\n" : "") + lines[i];
  }
  return result;
}

TEST(DependencyTreeTextTest, WorkedExample) {
  const Texts lines = {
      "app",       "├── lib",     "│   ├── core",         "│   └── util",     "│       └── lib",
      "└── tool",  "    └── lib", "        ├── core",     "        └── util", "            └── lib",
      "plot[web]", "├── core",    "└── server  => [web]",
  };
  EXPECT_EQ(worked_example().to_string(), join_lines(lines));
  Texts without_marker = lines;
  without_marker.back() = "└── server";
  EXPECT_EQ(worked_example().to_string(false), join_lines(without_marker));
}

TEST(DependencyTreeTextTest, SmallMaps) {
  const struct {
    StringMapping mapping;
    Texts lines;
  } kCases[] = {
      {{{"A", {"B", "C"}}, {"B", {"D"}}, {"C", {"D"}}, {"D", {"E"}}, {"E", {}}},
       {"A", "├── B", "│   └── D", "│       └── E", "└── C", "    └── D", "        └── E"}},
      {{{"a", {"b"}}, {"b", {"c"}}, {"c", {"b"}}}, {"a", "└── b", "    └── c", "        └── b"}},
      {{{"r", {"x"}}, {"x", {"x"}}}, {"r", "└── x", "    └── x"}},
      {{{"solo", {}}}, {"solo"}},
      {{{"y", {}}, {"x", {}}}, {"x", "y"}},
      {{{"p", {"a-b", "B", "a", "a[x]"}}, {"a", {}}},
       {"p", "├── B", "├── a", "├── a-b", "└── a[x]"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.lines.front());
    EXPECT_EQ(DependencyMap::from_string_mapping(c.mapping).to_string(), join_lines(c.lines));
  }
}

TEST(DependencyTreeTextTest, MarkerNamesEveryExtraThatBringsTheChild) {
  // A dependency key with two extras: its children come from its single-extra entries.
  const DependencyMap map = DependencyMap::from_string_mapping(
      {{"app", {"lib[a,b]"}}, {"lib", {"core"}}, {"lib[a]", {"x", "both"}}, {"lib[b]", {"both"}}});
  EXPECT_EQ(map.to_string(), join_lines({"app", "└── lib[a,b]", "    ├── both  => [a,b]",
                                         "    ├── core", "    └── x  => [a]"}));
}

TEST(DependencyTreeTextTest, NodeWhoseTextReadsBackDifferentlyIsDrawnUnderEveryPath) {
  // "x[ y ]" reads back as x[y]: the cycle guard must count the node by the text it entered with.
  const Package spaced("x", {" y "});
  const DependencyMap map(PackageMapping{{Package("r"), {Package("a"), Package("b")}},
                                         {Package("a"), {spaced}},
                                         {Package("b"), {spaced}},
                                         {Package("x"), {}},
                                         {Package("x", {"y"}), {Package("z")}}});
  EXPECT_EQ(map.to_string(), join_lines({"r", "├── a", "│   └── x[ y ]", "│       └── z  => [y]",
                                         "└── b", "    └── x[ y ]", "        └── z  => [y]",
                                         // Nothing requires x[y] itself, so it is a root too.
                                         "x[y]", "└── z  => [y]"}));
}

TEST(DependencyTreeTextTest, DeepChainIsDrawnWithoutRecursion) {
  const int depth = 3000;
  StringMapping mapping;
  for (int i = 0; i < depth; ++i) {
    mapping[std::to_string(i)] = {std::to_string(i + 1)};
  }
  const std::string text = DependencyMap::from_string_mapping(mapping).to_string();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), depth);
  EXPECT_EQ(text.substr(text.rfind('\n') + 1), std::string(4 * (depth - 1), ' ') + "└── 3000");
}

}  // namespace
}  // namespace tresk
