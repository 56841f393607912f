/*
 * Compares version specifiers, alone and in sets, with candidate versions and with each other.
 * Most matching rules are tables of MatchCase rows run through expect_matches, which asks each
 * question twice, once with text and once with a parsed Version. Other tests cover what the tables
 * can't show: the text kept after parsing, refused input, equality by meaning, the pre-release
 * switch and the order and merging inside a SpecifierSet.
 */
#include <gtest/gtest.h>

#include <string>

#include "tresk_python_dependencies/standards/specifiers.hpp"

namespace tresk::standards {
namespace {

// One row: whether the specifier lets the version in, with pre-releases left at their default.
// Both texts must parse, since expect_matches calls Specifier::parse and Version::parse on them.
struct MatchCase {
  const char* specifier;
  const char* version;
  bool matches;
};

// Taking the array by reference keeps its length N, so the loop covers the whole table without a
// count being passed.
template <size_t N>
void expect_matches(const MatchCase (&cases)[N]) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " in " + c.specifier);
    const Specifier specifier = Specifier::parse(c.specifier);
    EXPECT_EQ(specifier.contains(c.version), c.matches);
    // The overload for a parsed Version must agree with the one for text. This holds for the
    // operators in the tables; "===" compares text and has a test of its own.
    EXPECT_EQ(specifier.contains(Version::parse(c.version)), c.matches);
  }
}

// White space around the operator and the version is dropped, but the version is not normalized:
// "v1.0.0" and "1.0RC1" stay as they are. Equality and matching look at the meaning instead.
TEST(SpecifierTest, KeepsOperatorAndVersionAsWritten) {
  const struct {
    const char* text;
    const char* op;
    const char* version;
  } kCases[] = {
      {">=1.0", ">=", "1.0"},           {"  ==  v1.0.0  ", "==", "v1.0.0"},
      {"~=1.4.5rc1", "~=", "1.4.5rc1"}, {"=== Foo_Bar+1.0@x", "===", "Foo_Bar+1.0@x"},
      {"!=2.*", "!=", "2.*"},           {"<\u30001.0RC1", "<", "1.0RC1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Specifier specifier = Specifier::parse(c.text);
    EXPECT_EQ(specifier.operator_text(), c.op);
    EXPECT_EQ(specifier.version_text(), c.version);
    EXPECT_EQ(specifier.to_string(), std::string(c.op) + c.version);
  }
}

// Some of these are valid versions with the wrong operator. "~=1" has no second number to hold
// fixed, and a local label or ".*" is refused after the ordering operators. "===" takes nearly
// free text, but not an empty one and not a semicolon, which would begin a marker.
TEST(SpecifierTest, RefusesWhatTheGrammarDoesNot) {
  for (const char* text : {"", "1.0", "=1.0", ">=1.0.*", "~=1", "~=1.0+local", ">1.0+local",
                           "==1.0a1.*", "== 1.0 1", ">= lolwat", "===", "=== ;", "===a;"}) {
    SCOPED_TRACE(text);
    try {
      Specifier::parse(text);
      ADD_FAILURE() << "no error";
    } catch (const InvalidSpecifier& error) {
      EXPECT_EQ(error.what(),
                "Expected a version specifier such as '>=1.0', found '" + std::string(text) + "'");
      EXPECT_EQ(error.input(), text);
    }
  }
}

// A specifier without a local label ignores the candidate's label, but one with a label needs
// exactly that label, so "==1.0+ubuntu" refuses "1.0+ubuntu.1". "!=" gives the opposite answer in
// each case.
TEST(SpecifierTest, EqualityMatchesEveryLocalVersionUnlessItNamesOne) {
  const MatchCase kCases[] = {
      {"==1.0", "1.0", true},
      {"==1.0", "1.0.0", true},
      {"==1.0", "1.0+ubuntu", true},
      {"==1.0", "1.0.post1", false},
      {"==1.0+ubuntu", "1.0+ubuntu", true},
      {"==1.0+ubuntu", "1.0", false},
      {"==1.0+ubuntu", "1.0+ubuntu.1", false},
      {"!=1.0", "1.0+ubuntu", false},
      {"!=1.0", "1.0.post1", true},
      {"!=1.0+ubuntu", "1.0", true},
  };
  expect_matches(kCases);
}

// Only the epoch and the leading release numbers are compared. A short candidate is filled up with
// zeros, so "1.0" counts as 1.0.0 for "==1.0.0.*". "1.3.dev0" sorts before 1.3 but its release is
// still 1.3, so "==1.2.*" refuses it.
TEST(SpecifierTest, WildcardsMatchAReleaseAndAllItsSuffixes) {
  const MatchCase kCases[] = {
      {"==1.2.*", "1.2", true},       {"==1.2.*", "1.2.0.dev0", true},
      {"==1.2.*", "1.2a1", true},     {"==1.2.*", "1.2.9.post3+local", true},
      {"==1.2.*", "1.3.dev0", false}, {"==1.2.*", "1.1.9", false},
      {"==1.*", "1", true},           {"==1.0.0.*", "1.0", true},
      {"!=1.2.*", "1.2.5", false},    {"!=1.2.*", "1.3", true},
      {"==1!1.*", "1.5", false},
  };
  expect_matches(kCases);
}

// These are not plain comparisons of the version order: 1.0rc1 sorts below 1.0 and 1.0.post1 above
// it, yet "<1.0" and ">1.0" refuse them.
TEST(SpecifierTest, ComparisonsLeaveOutTheSuffixesOfTheirBound) {
  const MatchCase kCases[] = {
      // "<V" stops before V's pre-releases, unless V is one.
      {"<1.0", "1.0rc1", false},
      {"<1.0", "0.9.post1", true},
      {"<1.0rc2", "1.0rc1", true},
      {"<1.0.post1", "1.0", true},
      {"<1.0.post1", "1.0.post1.dev0", false},
      // ">V" starts after V's post-releases and local versions.
      {">1.0", "1.0.post1", false},
      {">1.0", "1.0+local", false},
      {">1.0", "1.0.1.dev0", true},
      {">1.0a1", "1.0a1.post1", false},
      {">1.0a1", "1.0a2.dev0", true},
      {">1.0.post1", "1.0.post2.dev0", true},
      {">1.0.post1", "1.0.post1+local", false},
      {">1.0.dev1", "1.0.dev2", true},
      {">1.0.dev1", "1.0.dev1+local", false},
      // "<=" and ">=" include V's local versions, as "==" does.
      {"<=1.0", "1.0+local", true},
      {"<=1.0", "1.0.post0", false},
      {">=1.0", "1.0+local", true},
      {">=1.0", "1.0rc1", false},
  };
  expect_matches(kCases);
}

// "~=1.4.5" means at least 1.4.5 and also "==1.4.*", so 1.4.99 fits and 1.5.dev0 does not. With
// "~=1.4" only the 1 is held fixed, and 1.9 fits. A suffix such as rc1 moves the lower bound but
// does not count as a number, so "~=1.4rc1" still stays below 2.
TEST(SpecifierTest, CompatibleReleaseLetsTheLastNumberGiven) {
  const MatchCase kCases[] = {
      {"~=1.4.5", "1.4.5", true}, {"~=1.4.5", "1.4.99", true},  {"~=1.4.5", "1.5.dev0", false},
      {"~=1.4", "1.9", true},     {"~=1.4", "2.0", false},      {"~=1.4", "1.3", false},
      {"~=1.4rc1", "1.4", true},  {"~=1.4rc1", "1.4rc1", true}, {"~=1!1.0", "1.0", false},
  };
  expect_matches(kCases);
}

// Text is compared as given, so a leading space matters and "1.0.0" is not "1.0". A parsed Version
// is compared by its normalized text, which drops the v of "v1.0" but keeps trailing zeros.
TEST(SpecifierTest, ArbitraryEqualityComparesTextIgnoringCase) {
  const Specifier specifier = Specifier::parse("===Foo-1.0");
  EXPECT_TRUE(specifier.contains("foo-1.0"));
  EXPECT_FALSE(specifier.contains(" foo-1.0"));
  EXPECT_TRUE(Specifier::parse("===1.0").contains("1.0"));
  EXPECT_FALSE(Specifier::parse("===1.0").contains("1.0.0"));
  EXPECT_FALSE(Specifier::parse("===1.0").contains(Version::parse("1.0.0")));
  EXPECT_TRUE(Specifier::parse("===1.0").contains(Version::parse("v1.0")));  // text 1.0
}

// The second argument refuses pre-releases when false; leaving it out acts like true here. Dev
// releases count as pre-releases, post-releases do not.
TEST(SpecifierTest, PreReleasesMatchUnlessRefused) {
  const Specifier specifier = Specifier::parse(">=1.0");
  EXPECT_TRUE(specifier.contains("2.0a1"));
  EXPECT_TRUE(specifier.contains("2.0a1", true));
  EXPECT_FALSE(specifier.contains("2.0a1", false));
  EXPECT_FALSE(specifier.contains("2.0.dev1", false));
  EXPECT_TRUE(specifier.contains("2.0.post1", false));
  // The text matches exactly, and the version is still refused because it is a pre-release.
  EXPECT_FALSE(Specifier::parse("===2.0a1").contains("2.0a1", false));
  // Text that is no version gives false and does not throw.
  EXPECT_FALSE(specifier.contains("not a version"));
}

// Trailing zeros are ignored unless they change what is matched. "~=1.0" lets in 1.9 but "~=1.0.0"
// does not, and "==1.0.*" lets in 1.0.1 but "==1.0.0.*" does not.
TEST(SpecifierTest, EqualWhenTheyMeanTheSame) {
  EXPECT_EQ(Specifier::parse("==1.0"), Specifier::parse("== v1.0.0"));
  EXPECT_EQ(Specifier::parse(">=1"), Specifier::parse(">=1.0"));
  EXPECT_NE(Specifier::parse("~=1.0"), Specifier::parse("~=1.0.0"));
  EXPECT_NE(Specifier::parse("==1.0.*"), Specifier::parse("==1.0.0.*"));
  EXPECT_NE(Specifier::parse("===1.0"), Specifier::parse("===1.0.0"));
  EXPECT_NE(Specifier::parse("==1.0"), Specifier::parse("===1.0"));
}

// Sorting comes before merging, so which spelling survives depends on text order and not on the
// input order: of ">=1.0.0,>=1.0,>=1" the shortest sorts first and stays. Empty items between
// commas are skipped.
TEST(SpecifierSetTest, SortsByTextAndDropsRepeatsOfMeaning) {
  const struct {
    const char* text;
    const char* normalized;
  } kCases[] = {
      {"", ""},
      {" , ", ""},
      {">=1.0,<2", "<2,>=1.0"},
      {"<2, >=1.0 ,!=1.5.*", "!=1.5.*,<2,>=1.0"},
      {">=1.0.0,>=1.0,>=1", ">=1"},  // the first in text order stays
      {">=1.0,>=1.0a0", ">=1.0,>=1.0a0"},
      {"==1.0,==1.0+x,==1.0.0", "==1.0,==1.0+x"},
      {"~=1.0,~=1.0.0", "~=1.0,~=1.0.0"},
      {">=1.0,", ">=1.0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SpecifierSet::parse(c.text).to_string(), c.normalized);
  }
}

// The message quotes the one bad item without its surrounding spaces, not the whole list.
TEST(SpecifierSetTest, NamesTheItemThatIsNoSpecifier) {
  try {
    SpecifierSet::parse(">=1.0, lolwat ,<2");
    ADD_FAILURE() << "no error";
  } catch (const InvalidSpecifier& error) {
    EXPECT_STREQ(error.what(), "Expected a version specifier such as '>=1.0', found 'lolwat'");
  }
}

// Each refusal comes from a different member: 1.5.1 fails "!=1.5.*" and 2.0 fails "<2".
TEST(SpecifierSetTest, MatchesWhenEverySpecifierDoes) {
  const SpecifierSet set = SpecifierSet::parse(">=1.0,!=1.5.*,<2");
  EXPECT_TRUE(set.contains("1.0"));
  EXPECT_TRUE(set.contains(Version::parse("1.4.9")));
  EXPECT_FALSE(set.contains("1.5.1"));
  EXPECT_FALSE(set.contains("2.0"));
  EXPECT_TRUE(set.contains("1.6a1"));
  EXPECT_FALSE(set.contains("1.6a1", false));
  EXPECT_FALSE(set.contains("garbage"));
}

TEST(SpecifierSetTest, EmptySetMatchesEverythingButRefusedPreReleases) {
  const SpecifierSet set;
  EXPECT_TRUE(set.empty());
  EXPECT_TRUE(set.contains("1.0"));
  EXPECT_TRUE(set.contains("1.0a1"));
  EXPECT_FALSE(set.contains("1.0a1", false));
  EXPECT_TRUE(set.contains("garbage"));  // as packaging has it: nothing to compare with
}

}  // namespace
}  // namespace tresk::standards
