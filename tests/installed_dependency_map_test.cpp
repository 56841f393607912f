/*
 * Checks how the metadata of installed distributions becomes a dependency map, with and without
 * keys for extras. The first tests write small .dist-info folders into a temporary site folder and
 * build the map with fixed marker values, so no Python is needed. The later ones point
 * TRESK_PYTHON at a real interpreter, build the map through DependencyMap::from_installed and
 * compare its edges with the JSON that pipdeptree prints for the same interpreter. That variable
 * is shared by the whole process, so each user sets it before the lookup and takes it back
 * afterwards.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "python_fixture.hpp"
#include "test_support.hpp"
#include "tresk_python_dependencies/platform/environment.hpp"
#include "tresk_python_dependencies/requirement_generator/dependency_map.hpp"
#include "tresk_python_dependencies/requirement_generator/installed_extras.hpp"
#include "tresk_python_dependencies/requirement_generator/pipdeptree_processing_exception.hpp"
#include "tresk_python_dependencies/standards/names.hpp"

namespace tresk {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, because an ofstream does not create them. Binary mode keeps
// "\n" as one byte on Windows too.
void write(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

// Writes one installed distribution of version 1.0. The Name header keeps the spelling given while
// the folder uses the canonical one: "Multi_Extra" lands in multi_extra-1.0.dist-info.
void dist_info(const fs::path& site, const std::string& name,
               const std::vector<std::string>& requires_dist) {
  std::string text = "Metadata-Version: 2.1\nName: " + name + "\nVersion: 1.0\n";
  for (const std::string& requirement : requires_dist) {
    text += "Requires-Dist: " + requirement + "\n";
  }
  // The folder name as wheels write it: "-" would end the name part that lookups read.
  std::string folder = standards::canonicalize_name(name);
  std::replace(folder.begin(), folder.end(), '-', '_');
  write(site / (folder + "-1.0.dist-info") / "METADATA", text);
}

std::vector<std::string> texts(const std::vector<Package>& packages) {
  std::vector<std::string> result;
  for (const Package& package : packages) {
    result.push_back(package.to_string());
  }
  return result;
}

// Sorts by byte value so that tests need not rely on the order within an entry. Capitals therefore
// come first: "Capital-Dep" precedes "foo".
std::vector<std::string> sorted_get(const DependencyMap& map, const char* package) {
  std::vector<std::string> result = texts(map.get(Package::from_string(package)));
  std::sort(result.begin(), result.end());
  return result;
}

// Fixed values keep marker results independent of the machine: python_version >= "3" holds here
// whatever Python is installed.
const standards::Environment kMarkers = {{"python_version", "3.11"}, {"sys_platform", "linux"}};

class InstalledMapTest : public ::testing::Test {
 protected:
  DependencyMap build(bool fetch_extras) {
    return installed_dependency_map(environment::InstalledDistributions::read({site_}), kMarkers,
                                    fetch_extras);
  }
  // Must stay declared before site_, whose initializer calls temp_.path(): members are initialized
  // in declaration order.
  testing::TempDir temp_;
  fs::path site_ = temp_.path() / "site";
};

TEST_F(InstalledMapTest, ExtrasGetOneKeyEachAfterTheListedKeysWithTheBaseEntry) {
  dist_info(site_, "SciPy",
            {"numpy", "pytest; extra == \"test\"", "mypy; python_version >= \"3\" and extra == \"develop\"",
             "pytest; extra == \"develop\"", "Capital_Dep; extra == \"test\"",
             "foo[bar]; extra == \"test\"", "scipy[test,develop]; extra == \"all\"",
             "numpy; extra == \"test\""});
  dist_info(site_, "numpy", {});
  dist_info(site_, "pytest", {"missing-dist"});
  // Spans both builds, so the single warning expected at the end is all that the two of them may
  // log together.
  const testing::LogCapture log;
  const DependencyMap plain = build(false);
  // missing-dist has no metadata of its own, yet it becomes a key because pytest requires it.
  EXPECT_EQ(texts(plain.packages()),
            (std::vector<std::string>{"numpy", "pytest", "missing-dist", "scipy"}));
  const DependencyMap map = build(true);
  const std::vector<std::string> keys = texts(map.packages());
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
            (std::vector<std::string>{"numpy", "pytest", "missing-dist", "scipy"}));
  // Within one distribution the extras come in the order they first occur in its listing.
  const std::vector<std::string> extras(keys.begin() + 4, keys.end());
  // Four requirements name the extra "test", and they must still share one key.
  EXPECT_EQ(std::count(extras.begin(), extras.end(), "scipy[test]"), 1);
  EXPECT_LT(std::find(extras.begin(), extras.end(), "scipy[test]"),
            std::find(extras.begin(), extras.end(), "scipy[develop]"));
  EXPECT_LT(std::find(extras.begin(), extras.end(), "scipy[develop]"),
            std::find(extras.begin(), extras.end(), "scipy[all]"));
  // The base requirement numpy is joined with those of the extra, where numpy occurs again and
  // merges. "foo[bar]" is held as plain "foo", and "Capital_Dep" keeps its capitals but gets a
  // hyphen.
  EXPECT_EQ(sorted_get(map, "scipy[test]"),
            (std::vector<std::string>{"Capital-Dep", "foo", "numpy", "pytest"}));
  EXPECT_EQ(sorted_get(map, "scipy[develop]"), (std::vector<std::string>{"mypy", "numpy", "pytest"}));
  // The requirement "scipy[test,develop]" shows up as "scipy" beside the base numpy. It is not
  // expanded, so pytest and mypy are absent.
  EXPECT_EQ(sorted_get(map, "scipy[all]"), (std::vector<std::string>{"numpy", "scipy"}));
  EXPECT_EQ(log.text(), "warning: Package missing-dist not found when fetching extras.\n");
}

TEST_F(InstalledMapTest, ExtrasMapListsRequirementsInOrderRepeatsKeptForEveryExtraCompared) {
  dist_info(site_, "Multi_Extra",
            {"a; extra == \"test\"", "b; extra == \"x\" or extra == \"y\"",
             "c; extra == \"y\" and python_version >= \"3\"", "a; extra == \"test\"",
             "d; \"x\" == extra", "e; extra != \"x\"", "f",
             "g; extra == \"Y\" or (extra == \"x\" and extra == \"y\")"});
  // Kept in a variable because find returns a pointer, which the listing should outlive.
  const auto distributions = environment::InstalledDistributions::read({site_});
  // The extra "ignored" on the package handed in must not appear in the resulting keys, which come
  // from the metadata.
  const PackageMapping extras =
      extras_of(Package("multi-extra", {"ignored"}), distributions.find("multi-extra"));
  std::vector<std::string> found;
  for (const auto& [key, requirements] : extras) {
    std::string line = key.to_string() + ":";
    for (const Package& requirement : requirements) {
      line += " " + requirement.to_string();
    }
    found.push_back(line);
  }
  // Being compared is enough to be listed: g appears under x although its marker cannot hold for x
  // alone, and once under y with no separate key for "Y". The reversed comparison of d, the != of
  // e and the unmarked f add nothing. Unlike entries of the dependency map, the repeated a is
  // kept.
  EXPECT_EQ(found, (std::vector<std::string>{"multi-extra[test]: a a", "multi-extra[x]: b g",
                                             "multi-extra[y]: b c g"}));
}

TEST_F(InstalledMapTest, NoRequirementsOrNoExtrasGiveAnEmptyExtrasMap) {
  dist_info(site_, "bare", {});
  // Has requirements, one even with a marker, but none that compares an extra.
  dist_info(site_, "plain", {"bare", "other; python_version < \"3\""});
  const auto distributions = environment::InstalledDistributions::read({site_});
  EXPECT_TRUE(extras_of(Package("bare"), distributions.find("bare")).empty());
  EXPECT_TRUE(extras_of(Package("plain"), distributions.find("plain")).empty());
}

#ifdef _WIN32
// GTEST_SKIP returns from the function it stands in, so this has to come first in a test body,
// before anything starts Python.
#define SKIP_WITHOUT_PYTHON() GTEST_SKIP() << "no Python environment under Wine"
#else
#define SKIP_WITHOUT_PYTHON() (void)0
#endif

// Tiny distributions installed for real with pip, plus metadata pip never writes: an egg-info
// folder, a single-file egg-info, and a duplicate on a second sys.path entry added by a .pth file.
const char* kFixtureWheels = R"([
  {"name": "Alpha_Pkg", "version": "1.0", "provides_extra": ["test", "fast", "all"],
   "requires_dist": ["beta.lib>=1", "Gamma; python_version >= \"3\"",
     "delta; sys_platform == \"nonexistent\"", "not-installed-dist", "pytest-like; extra == \"test\"",
     "Beta.Lib[fast]; extra == \"fast\"", "epsilon; python_version < \"4\" and extra == \"test\"",
     "alpha-pkg[test]; extra == \"all\""]},
  {"name": "beta.lib", "version": "2.0", "provides_extra": ["fast"],
   "requires_dist": ["gamma", "gamma", "zeta; extra == \"fast\""]},
  {"name": "Gamma", "version": "1.0"}, {"name": "pytest-like", "version": "1.0"},
  {"name": "epsilon", "version": "1.0"}, {"name": "zeta", "version": "1.0"},
  {"name": "delta", "version": "1.0", "module": true}
])";

// Handed to python_fixture as a callback. It adds the metadata whose effects the fixture tests
// below spell out, so names and requirements here must be changed together with those
// expectations.
void add_hand_written_metadata(const testing::PythonFixture& fixture) {
  const fs::path egg = fixture.site_packages / "eggy_folder-0.1-py3.11.egg-info";
  write(egg / "PKG-INFO", "Metadata-Version: 1.1\nName: eggy-folder\nVersion: 0.1\n");
  // importlib keeps the comment line as a requirement string; pipdeptree warns and drops it
  // (with every requirement after it, so it stands last here).
  write(egg / "requires.txt",
        "gamma\n\n[extra1]\nzeta\n\n[:python_version >= \"3\"]\nepsilon\n# pinned by hand\n");
  write(fixture.site_packages / "Single_File_Egg-0.2.egg-info",
        "Metadata-Version: 1.1\nName: Single-File-Egg\nVersion: 0.2\n");
  // Python resolves a relative line in a .pth file against the folder that holds it. Three steps
  // up from site-packages must therefore reach fixture.root, where second-site is created next.
  write(fixture.site_packages / "second.pth", "../../../second-site\n");
  const fs::path second = fixture.root / "second-site";
  // Requires zeta, unlike the Gamma 1.0 wheel, so a map that took this copy would show a child
  // under gamma.
  write(second / "Gamma-9.0.dist-info" / "METADATA",
        "Metadata-Version: 2.1\nName: gamma\nVersion: 9.0\nRequires-Dist: zeta\n");
  write(second / "only_second-1.0.dist-info" / "METADATA",
        "Metadata-Version: 2.1\nName: Only_Second\nVersion: 1.0\nRequires-Dist: Gamma\n");
}

testing::PythonFixture installed_fixture() {
  return testing::python_fixture(kFixtureWheels, "installed-3", add_hand_written_metadata);
}

// Every distribution and edge of from_installed(false), and of pipdeptree --json, keys
// canonicalized.
using Edges = std::map<std::string, std::multiset<std::string>>;

// Runs pipdeptree from the test environment and lets it inspect the given interpreter, so the
// inspected environment needs no pipdeptree of its own.
Edges pipdeptree_edges(const fs::path& python) {
  const nlohmann::json tree = nlohmann::json::parse(testing::run_checked(
      {std::string(TRESK_TEST_VENV_DIR) + "/bin/python", "-m", "pipdeptree", "--python",
       python.string(), "--json"}));
  Edges edges;
  for (const auto& entry : tree) {
    // Taking the reference creates the entry even if the dependency list is empty, so packages
    // without dependencies still count as keys.
    auto& children = edges[standards::canonicalize_name(entry["package"]["key"].get<std::string>())];
    for (const auto& dependency : entry["dependencies"]) {
      children.insert(standards::canonicalize_name(dependency["key"].get<std::string>()));
    }
  }
  return edges;
}

// Names are not canonicalized here as they are for pipdeptree, so the comparison also requires the
// map itself to hold canonical names.
Edges our_edges(const fs::path& python) {
  platform::set_environment("TRESK_PYTHON", python.string());
  const DependencyMap map = DependencyMap::from_installed(false);
  // Taken back as soon as the map is built. The loops below read the finished map and no longer
  // need the variable.
  platform::set_environment("TRESK_PYTHON", std::nullopt);
  Edges edges;
  for (const Package& key : map.packages()) {
    auto& children = edges[key.to_string()];
    for (const Package& child : map.get(key)) {
      children.insert(child.to_string());
    }
  }
  return edges;
}

// Our map holds the children that are not installed as keys as well; pipdeptree lists them only
// as children. Sets, not multisets: an entry holds a requirement once.
void expect_same_graph(const Edges& ours, const Edges& theirs) {
  for (const auto& [key, children] : theirs) {
    SCOPED_TRACE(key);
    // Guards the ours.at calls below, which would throw for an absent key. A failed assertion
    // leaves just this helper, not the test that called it.
    ASSERT_TRUE(ours.count(key));
    EXPECT_EQ(std::set<std::string>(ours.at(key).begin(), ours.at(key).end()),
              std::set<std::string>(children.begin(), children.end()));
  }
  for (const auto& [key, children] : ours) {
    // The reverse direction: a key that pipdeptree does not list is accepted as long as it has no
    // children.
    if (!theirs.count(key)) {
      SCOPED_TRACE(key);
      EXPECT_TRUE(children.empty()) << "an uninstalled requirement has no children";
    }
  }
}

TEST(InstalledDifferentialTest, FromInstalledGivesPipdeptreesGraphForTheToolsEnvironment) {
  SKIP_WITHOUT_PYTHON();
  const fs::path python = fs::path(TRESK_TEST_VENV_DIR) / "bin" / "python";
  expect_same_graph(our_edges(python), pipdeptree_edges(python));
}

TEST(InstalledDifferentialTest, FromInstalledGivesPipdeptreesGraphForTheFixtureEnvironment) {
  SKIP_WITHOUT_PYTHON();
  const testing::PythonFixture fixture = installed_fixture();
  const Edges ours = our_edges(fixture.python);
  expect_same_graph(ours, pipdeptree_edges(fixture.python));
  // Fixed expectations besides the comparison, so agreeing with pipdeptree on a wrong graph is not
  // enough. Of the eight requirements of Alpha_Pkg, delta fails its platform marker and four need
  // an extra, which leaves these three.
  EXPECT_EQ(ours.at("alpha-pkg"),
            (std::multiset<std::string>{"beta-lib", "gamma", "not-installed-dist"}));
  // gamma is unconditional and epsilon comes from the section whose Python version marker holds.
  // zeta belongs to extra1, and the comment line must leave no child.
  EXPECT_EQ(ours.at("eggy-folder"), (std::multiset<std::string>{"epsilon", "gamma"}));
  EXPECT_TRUE(ours.count("single-file-egg"));
  EXPECT_EQ(ours.at("gamma"), std::multiset<std::string>{});  // the first gamma wins
  EXPECT_EQ(ours.at("only-second"), std::multiset<std::string>{"gamma"});
}

TEST(InstalledDifferentialTest, FromInstalledWithExtrasOnTheFixtureEnvironment) {
  SKIP_WITHOUT_PYTHON();
  const testing::PythonFixture fixture = installed_fixture();
  platform::set_environment("TRESK_PYTHON", fixture.python.string());
  const testing::LogCapture log;
  const DependencyMap map = DependencyMap::from_installed(true);
  // The lookup ignores case and separators, while the keys checked below keep the caller's
  // capitals as "ALPHA-pkg". The extra "whatever" plays no part.
  const PackageMapping alpha = DependencyMap::fetch_extras_for_installed_package(
      Package::from_string("ALPHA.pkg[whatever]"));
  const PackageMapping missing =
      DependencyMap::fetch_extras_for_installed_package(Package("No_Such"));
  platform::set_environment("TRESK_PYTHON", std::nullopt);
  EXPECT_EQ(sorted_get(map, "alpha-pkg[test]"),
            (std::vector<std::string>{"beta-lib", "epsilon", "gamma", "not-installed-dist",
                                      "pytest-like"}));
  // "beta-lib" comes from the base entry and "Beta-Lib" from the requirement of the extra, which
  // keeps its capitals. They count as two packages, so both are listed.
  EXPECT_EQ(sorted_get(map, "alpha-pkg[fast]"),
            (std::vector<std::string>{"Beta-Lib", "beta-lib", "gamma", "not-installed-dist"}));
  EXPECT_EQ(sorted_get(map, "beta-lib[fast]"), (std::vector<std::string>{"gamma", "zeta"}));
  EXPECT_EQ(sorted_get(map, "eggy-folder[extra1]"),
            (std::vector<std::string>{"epsilon", "gamma", "zeta"}));
  std::vector<std::string> alpha_keys;
  for (const auto& [key, requirements] : alpha) {
    alpha_keys.push_back(key.to_string());
  }
  EXPECT_EQ(alpha_keys, (std::vector<std::string>{"ALPHA-pkg[test]", "ALPHA-pkg[fast]",
                                                  "ALPHA-pkg[all]"}));
  EXPECT_TRUE(missing.empty());
  // The order follows the calls above: the duplicate and the uninstalled requirement first, then
  // the unknown package. The duplicate is expected once although three calls look at this
  // environment.
  EXPECT_EQ(log.text(),
            "warning: Duplicate distribution gamma 9.0 in " +
                (fixture.root / "second-site" / "Gamma-9.0.dist-info").string() +
                " is ignored: Gamma 1.0 in " +
                (fixture.site_packages / "gamma-1.0.dist-info").string() +
                " comes first on sys.path.\n"
                "warning: Package not-installed-dist not found when fetching extras.\n"
                "warning: Package No-Such not found when fetching extras.\n");
}

TEST(InstalledFailureTest, BadMetadataIsLoggedAsAFailureOfTheDependencyTree) {
  SKIP_WITHOUT_PYTHON();
  testing::TempDir temp;
  dist_info(temp.path() / "site", "Broken", {"ok", "bad name here"});
  // A launcher of its own, so that the served environment is asked anew with this sys.path.
  const fs::path launcher = temp.write(
      "python", "#!/bin/sh\nPYTHONPATH='" + (temp.path() / "site").string() + "' exec '" +
                    TRESK_TEST_VENV_DIR + "/bin/python' \"$@\"\n");
  // The script is started as a program, which needs the execute permission. It passes its
  // arguments on to the real interpreter.
  fs::permissions(launcher, fs::perms::owner_all);
  platform::set_environment("TRESK_PYTHON", launcher.string());
  const testing::LogCapture log;
  try {
    DependencyMap::from_installed(true);
    // ADD_FAILURE lets the test run on, where FAIL would return and leave TRESK_PYTHON pointing at
    // the temporary launcher.
    ADD_FAILURE() << "no error";
  } catch (const PipDepTreeProcessingException& error) {
    // Columns count from 1: "bad" and a space fill 1 to 4, so the error is at 5. The caret follows
    // eight spaces, four of indent and four of text.
    EXPECT_EQ(std::string(error.what()),
              "Invalid requirement \"bad name here\" of the distribution Broken in " +
                  (temp.path() / "site" / "broken-1.0.dist-info" / "METADATA").string() +
                  ":\nExpected ';' (after a name without version specifier) or the end, at "
                  "column 5\n    bad name here\n        ^");
  }
  platform::set_environment("TRESK_PYTHON", std::nullopt);
  // Compares just the first log line; what is logged after it is left open.
  EXPECT_EQ(log.text().substr(0, log.text().find('\n')),
            "error: An error happened computing dependency tree");
}

}  // namespace
}  // namespace tresk
