/*
 * Checks how a Package is read from text, normalized, compared, hashed and printed. Text goes
 * through from_string, which cuts it at the one "[" it accepts and splits the rest at commas,
 * while the constructor takes the name and extras as separate values. On both ways "_" and "." in
 * the name become "-", so equality and to_string work on the normalized name. Extras keep their
 * order for equality and printing, but not for included_in.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "tresk_python_dependencies/requirement_generator/dependency_map.hpp"

namespace tresk {
namespace {

using Extras = std::vector<std::string>;

TEST(PackageTest, FromStringReadsNameAndExtras) {
  const struct {
    std::string text;
    std::string name;
    Extras extras;
    // What to_string() gives back, which need not be the input: "zope.interface" comes back as
    // "zope-interface" and "scipy[" as "scipy[]".
    std::string text_form;
  } kCases[] = {
      {"scipy", "scipy", {}, "scipy"},
      {"scipy[test]", "scipy", {"test"}, "scipy[test]"},
      {"scipy[test,develop]", "scipy", {"test", "develop"}, "scipy[test,develop]"},
      // Blanks next to the brackets, around "," and after "]" never reach the extras.
      {"scipy[ test , develop ]  ", "scipy", {"test", "develop"}, "scipy[test,develop]"},
      {"scipy[\ttest\u3000]", "scipy", {"test"}, "scipy[test]"},
      // Blanks before "[" or around a plain name stay in the name.
      {"scipy [test]", "scipy ", {"test"}, "scipy [test]"},
      {" scipy ", " scipy ", {}, " scipy "},
      {"zope.interface", "zope-interface", {}, "zope-interface"},
      {"Zope_Interface[a_b.c]", "Zope-Interface", {"a_b.c"}, "Zope-Interface[a_b.c]"},
      // The last character after "[" is dropped whatever it is: a closing bracket is expected.
      {"scipy[test", "scipy", {"tes"}, "scipy[tes]"},
      {"scipy[tesé", "scipy", {"tes"}, "scipy[tes]"},
      {"scipy[]", "scipy", {""}, "scipy[]"},
      {"scipy[", "scipy", {""}, "scipy[]"},
      {"scipy[   ", "scipy", {""}, "scipy[]"},
      {"scipy[test,]", "scipy", {"test", ""}, "scipy[test,]"},
      {"[x]", "", {"x"}, "[x]"},
      {"[", "", {""}, "[]"},
      {"]", "]", {}, "]"},
      {",", ",", {}, ","},
      {"a,b[,]", "a,b", {"", ""}, "a,b[,]"},
      {"", "", {}, ""},
      {"ünïcødé[ëxtra]", "ünïcødé", {"ëxtra"}, "ünïcødé[ëxtra]"},
      {"pkg[x,x,X]", "pkg", {"x", "x", "X"}, "pkg[x,x,X]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("from_string(\"" + c.text + "\")");
    const Package package = Package::from_string(c.text);
    EXPECT_EQ(package.name(), c.name);
    // No bracket means no extras, {}, while "scipy[]" means one empty extra, {""}. Comparing whole
    // vectors keeps the two apart.
    EXPECT_EQ(package.extras(), c.extras);
    EXPECT_EQ(package.to_string(), c.text_form);
  }
}

TEST(PackageTest, FromStringRefusesMoreThanOneOpeningBracket) {
  // The second "[" is refused wherever it stands: after a closed group, right behind the first, or
  // with no "]" at all.
  for (const std::string text : {"a[b][c]", "[[", "scipy[[test]]", "x[y[z"}) {
    SCOPED_TRACE(text);
    try {
      Package::from_string(text);
      // FAIL() returns from the test, so the first text that is accepted ends the loop.
      FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()),
                "Invalid package string \"" + text +
                    "\": expected a name and at most one \"[\" before the extras, found more "
                    "than one \"[\"");
    }
  }
}

TEST(PackageTest, VeryLongStringsParse) {
  // A matcher that recurses for each character, as some std::regex implementations do, can run out
  // of stack at such lengths.
  const std::string name(100000, 'n');
  const std::string extra(100000, 'e');
  const Package package = Package::from_string(name + "[" + extra + "]");
  EXPECT_EQ(package.name(), name);
  EXPECT_EQ(package.extras(), Extras{extra});
}

TEST(PackageTest, ConstructorNormalizesOnlyUnderscoreAndDot) {
  EXPECT_EQ(Package("a_b.c-D E").name(), "a-b-c-D E");
  EXPECT_EQ(Package("x", {}), Package("x"));
  EXPECT_EQ(Package("x", {}).to_string(), "x");
  // Blanks around an extra are trimmed by from_string, not by the constructor, so " a " stays as
  // given.
  EXPECT_EQ(Package("x", {" a ", "B"}).extras(), (Extras{" a ", "B"}));
}

TEST(PackageTest, EqualityComparesNameAndExtrasInOrder) {
  EXPECT_EQ(Package("foo_bar"), Package("foo-bar"));
  EXPECT_EQ(Package("foo.bar", {"x"}), Package::from_string("foo_bar[x]"));
  EXPECT_FALSE(Package("Foo") == Package("foo"));
  EXPECT_FALSE(Package("a", {"x", "y"}) == Package("a", {"y", "x"}));
  EXPECT_NE(Package("a", {"x", "y"}).to_string(), Package("a", {"y", "x"}).to_string());
  EXPECT_FALSE(Package("a", {"x"}) == Package("a"));
}

TEST(PackageTest, SameTextFormHashesAlikeButStaysDifferent) {
  // A comma inside an extra is not escaped when printed: the one extra "x,y" and the two extras
  // "x" and "y" both give "a[x,y]".
  const Package one_extra("a", {"x,y"});
  const Package two_extras("a", {"x", "y"});
  EXPECT_EQ(one_extra.to_string(), two_extras.to_string());
  EXPECT_EQ(std::hash<Package>()(one_extra), std::hash<Package>()(two_extras));
  EXPECT_FALSE(one_extra == two_extras);
  const std::unordered_set<Package> set{one_extra, two_extras};
  // With equal hashes the set has only operator== to tell the two apart. If that compared text
  // forms, the size would be 1.
  EXPECT_EQ(set.size(), 2u);
}

TEST(PackageTest, IncludedInComparesExtrasAsSets) {
  const struct {
    Package package;
    Package other;
    // True when the names are equal and each extra of `package` is also in `other`. Order and
    // repeats don't count: {"x", "x"} is included in {"x"}.
    bool included;
  } kCases[] = {
      {Package("scipy", {"test"}), Package("scipy"), false},
      {Package("scipy", {"test"}), Package("scipy", {"test", "develop"}), true},
      {Package("scipy"), Package("scipy", {"test"}), true},
      {Package("scipy"), Package("scipy"), true},
      {Package("a", {"x", "y"}), Package("a", {"y", "x"}), true},
      {Package("a", {"x", "x"}), Package("a", {"x"}), true},
      {Package("Scipy"), Package("scipy"), false},
      {Package("scipy", {"Test"}), Package("scipy", {"test"}), false},
      {Package("numpy"), Package("scipy"), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.package.to_string() + " in " + c.other.to_string());
    EXPECT_EQ(c.package.included_in(c.other), c.included);
  }
}

TEST(PackageTest, PrintsItsTextForm) {
  const Package package("scipy", {"test", "develop"});
  std::ostringstream out;
  out << package;
  EXPECT_EQ(out.str(), "scipy[test,develop]");
  // fmt finds its own formatter for Package, so this path is checked apart from operator<<.
  EXPECT_EQ(fmt::format("<{}>", package), "<scipy[test,develop]>");
}

TEST(PackageTest, TextFormReadsBackToAnEqualPackage) {
  // The round trip holds for extras without a comma. An extra "x,y" would be printed as "[x,y]"
  // and read back as two.
  const Package kPackages[] = {Package("scipy"), Package("a-b", {"x", "y"}), Package("Name", {"ë"}),
                               Package("", {"x"})};
  for (const Package& package : kPackages) {
    SCOPED_TRACE(package.to_string());
    EXPECT_EQ(Package::from_string(package.to_string()), package);
  }
}

}  // namespace
}  // namespace tresk
