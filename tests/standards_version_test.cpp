/*
 * Reads version strings, prints them in normalized form and compares them by the PEP 440 order.
 * Spelling, refusal, ordering, equality and the separate parts are covered in turn, mostly by
 * tables that go through Version::parse. The last test covers VersionNumber by itself, which holds
 * numbers too large for a machine integer.
 */
#include <gtest/gtest.h>

#include <string>

#include "tresk_python_dependencies/standards/version.hpp"

namespace tresk::standards {
namespace {

// A missing number after a suffix becomes 0, and leading zeros go. "c", "pre" and "preview" all
// turn into "rc", while "r" and "rev" turn into "post". A bare "-1" is a post-release, so
// "1.0a1-1" gives "1.0a1.post1". In a local label "-" and "_" become ".".
TEST(VersionTest, ReadsEverySpellingIntoTheNormalizedForm) {
  const struct {
    const char* text;
    const char* normalized;
  } kCases[] = {
      {"1.0", "1.0"},
      {"v1.0", "1.0"},
      {"V1.0", "1.0"},
      {" \t1.0\n", "1.0"},
      {"\u30001.0\u2028", "1.0"},  // Python's white space is Unicode's
      {"01.002.0030", "1.2.30"},
      {"1!2.0", "1!2.0"},
      {"0!2.0", "2.0"},
      {"1.0a1", "1.0a1"},
      {"1.0alpha1", "1.0a1"},
      {"1.0-ALPHA.1", "1.0a1"},
      {"1.0b", "1.0b0"},
      {"1.0beta_2", "1.0b2"},
      {"1.0c3", "1.0rc3"},
      {"1.0pre3", "1.0rc3"},
      {"1.0preview3", "1.0rc3"},
      {"1.0RC3", "1.0rc3"},
      {"1.0a.", "1.0a0"},
      {"1.0.post1", "1.0.post1"},
      {"1.0-1", "1.0.post1"},
      {"1.0r", "1.0.post0"},
      {"1.0rev2", "1.0.post2"},
      {"1.0_post_3", "1.0.post3"},
      {"1.0.post-4", "1.0.post4"},
      {"1.0a1-1", "1.0a1.post1"},
      {"1.0.dev", "1.0.dev0"},
      {"1.0-dev7", "1.0.dev7"},
      {"1.0a1.r.dev", "1.0a1.post0.dev0"},
      {"1.0+Ubuntu-1_A.02", "1.0+ubuntu.1.a.2"},
      {"1.0a..post1", "1.0a0.post1"},
      {"20240101123000123456789.1", "20240101123000123456789.1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Version::parse(c.text).to_string(), c.normalized);
  }
}

// The long s in "1.0poſt1" would match an s under Unicode case folding, and "٣" is a digit outside
// ASCII; neither may be let in. White space is accepted around a version but not inside it, as
// "1.0 a1" shows.
TEST(VersionTest, RefusesWhatPep440DoesNotAllow) {
  for (const char* text : {"", "a", "1.0.", "1.0-", "1.0+", "1..0", "1.0--1", "1.0+a..b", "1.0prev",
                           "1.0poſt1", "1.0 a1", "1.0.*", "٣.1"}) {
    SCOPED_TRACE(text);
    // try_parse reports the same refusal by an empty result where parse throws.
    EXPECT_FALSE(Version::try_parse(text).has_value());
    try {
      Version::parse(text);
      ADD_FAILURE() << "no error";
    } catch (const InvalidVersion& error) {
      EXPECT_EQ(error.what(), "Expected a PEP 440 version, found '" + std::string(text) + "'");
      EXPECT_EQ(error.input(), text);
    }
  }
}

// A dev release sorts before the version it leads to, and a local label after the version it is
// added to. Within labels words sort before numbers, and numbers compare by value, so "+abc.1"
// comes before "+1" and "+2.a" before "+10". The epoch outweighs everything else, which puts
// "1!0.1" last.
TEST(VersionTest, OrdersAsPep440) {
  // Each sorts before the next.
  const char* const kOrder[] = {
      "0.dev0",
      "0",
      "1.0.dev0",
      "1.0.dev1",
      "1.0a1.dev1",
      "1.0a1",
      "1.0a1.post1",
      "1.0a2.dev1",
      "1.0b1",
      "1.0rc1",
      "1.0",
      "1.0+abc",
      "1.0+abc.1",
      "1.0+1",
      "1.0+2.a",
      "1.0+10",
      "1.0.post0",
      "1.0.post1.dev1",
      "1.0.post1",
      "1.0.1.dev0",
      "1.0.1",
      "1.1",
      "1.10",
      "2",
      "99999999999999999999999",
      "100000000000000000000000",
      "1!0.1",
  };
  // Neighbours are compared, in both directions, so a new entry must go in at its exact place. The
  // bound is written as i + 1 so that kOrder[i + 1] stays inside the array.
  for (size_t i = 0; i + 1 < std::size(kOrder); ++i) {
    SCOPED_TRACE(std::string(kOrder[i]) + " < " + kOrder[i + 1]);
    EXPECT_LT(Version::parse(kOrder[i]), Version::parse(kOrder[i + 1]));
    EXPECT_GT(Version::parse(kOrder[i + 1]), Version::parse(kOrder[i]));
  }
}

TEST(VersionTest, EqualityIgnoresTrailingZerosAndSpelling) {
  const struct {
    const char* a;
    const char* b;
  } kEqual[] = {{"1", "1.0.0"},
                {"1.0a", "1.0a0"},
                {"1.0-1", "1.0.post1"},
                {"1.0+A.01", "1.0+a.1"},
                {"0!1", "1"}};
  for (const auto& c : kEqual) {
    SCOPED_TRACE(std::string(c.a) + " == " + c.b);
    EXPECT_EQ(Version::parse(c.a), Version::parse(c.b));
  }
  // A local label of 0 is not a trailing zero of the release, so it still tells the two apart.
  EXPECT_NE(Version::parse("1.0"), Version::parse("1.0+0"));
}

// With the label ignored, 1.0+zzz ranks as plain 1.0: equal to 1.0 and below 1.0.post0.
TEST(VersionTest, ComparePublicIgnoresLocalLabels) {
  EXPECT_TRUE(compare_public(Version::parse("1.0+ubuntu"), Version::parse("1.0")) == 0);
  EXPECT_TRUE(compare_public(Version::parse("1.0+zzz"), Version::parse("1.0.post0")) < 0);
}

// public_version drops just the local label; base_version keeps only the epoch and the release
// numbers. A dev release counts as a pre-release even without an a, b or rc part.
TEST(VersionTest, TellsItsKindAndParts) {
  const Version version = Version::parse("2!1.2.3rc4.post5.dev6+Local");
  EXPECT_TRUE(version.is_prerelease());
  EXPECT_TRUE(version.is_postrelease());
  EXPECT_TRUE(version.is_devrelease());
  EXPECT_EQ(version.public_version(), "2!1.2.3rc4.post5.dev6");
  EXPECT_EQ(version.base_version(), "2!1.2.3");
  EXPECT_TRUE(Version::parse("1.0.dev0").is_prerelease());
  EXPECT_FALSE(Version::parse("1.0.post1").is_prerelease());
  EXPECT_FALSE(Version::parse("1.0+local").is_prerelease());
}

// 18446744073709551615 is the largest unsigned 64-bit value, so next() must carry past it instead
// of wrapping to 0. Carrying can also add a digit, as from 99 to 100. Leading zeros are dropped,
// but one zero is left for "000".
TEST(VersionNumberTest, CountsOnPastEveryMachineInteger) {
  EXPECT_EQ(VersionNumber("0").next().to_string(), "1");
  EXPECT_EQ(VersionNumber("0099").next().to_string(), "100");
  EXPECT_EQ(VersionNumber("18446744073709551615").next().to_string(), "18446744073709551616");
  EXPECT_EQ(VersionNumber("000").to_string(), "0");
  EXPECT_TRUE(VersionNumber("000").is_zero());
}

}  // namespace
}  // namespace tresk::standards
