/*
 * Builds site-packages folders on disk and checks how installed Python distributions are found,
 * named and asked for their requirements. The first tests cover the text layer alone: header
 * parsing, UTF-8 decoding and requires.txt conversion. The fixture tests write metadata below one
 * or two search folders, read them, and compare the resulting names, keys, requirements and log
 * text. Unusable metadata is expected to be skipped with a warning, while an unreadable file ends
 * the reading with a MetadataError; a bad requirement or marker raises one only when the
 * requirements are used.
 */
#include "tresk_python_dependencies/environment/installed_distributions.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace tresk::environment {
namespace {

namespace fs = std::filesystem;
using metadata_text::path_text;

// Writes `content` to `file`, making its folders.
void write(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  // Binary mode keeps "\r" and "\n" as given on Windows. The temporary stream closes at the end of
  // the statement, so the bytes are on file before a test reads them.
  std::ofstream(file, std::ios::binary) << content;
}

// The version is 1.0 whatever the folder's name says, which shows in messages whether it came from
// the header or the path. The added "\n" makes the blank line that ends the headers; what follows
// is body text and must yield no header.
std::string metadata(const std::string& name, const std::vector<std::string>& requires_dist = {}) {
  std::string text = "Metadata-Version: 2.1\nName: " + name + "\nVersion: 1.0\n";
  for (const std::string& requirement : requires_dist) {
    text += "Requires-Dist: " + requirement + "\n";
  }
  return text + "\nLong description: Name: not-a-header\n";
}

TEST(MetadataHeadersTest, ReadsHeadersAsTheEmailParserAndImportlibMetadataDo) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // A folded value is dedented as if eight spaces stood before its first line: with "  b" below
  // it, the common indent is 2, so "a" keeps 8 - 2 = 6 spaces. Malformed lines before the first
  // header are passed over, but one after a header ends the headers, so "Version: 2" behind "not a
  // header" is lost. A lone "\r" also ends a line.
  const struct {
    const char* text;
    Pairs headers;
  } kCases[] = {
      {"Name: foo\nVersion: 1\n\nName: body", {{"Name", "foo"}, {"Version", "1"}}},
      {"Name:foo  \r\nVersion:\t1\r\n", {{"Name", "foo  "}, {"Version", "1"}}},
      {"Requires-Dist: a\n        ; extra == 'x'\n", {{"Requires-Dist", "a\n; extra == 'x'"}}},
      {"Requires-Dist: a\n  b\n", {{"Requires-Dist", "      a\nb"}}},
      {" folded first\nName: x\n", {{"Name", "x"}}},
      {"From someone\nName: x\n", {{"Name", "x"}}},
      {":novalue\nName: x\n", {{"Name", "x"}}},
      {"Name: x\nnot a header\nVersion: 2\n", {{"Name", "x"}}},
      {"Name: x\rVersion: 2\r\rDescription", {{"Name", "x"}, {"Version", "2"}}},
      {"Bad Name: x\n", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Pairs found;
    for (const auto& header : metadata_text::parse_headers(c.text).headers) {
      found.emplace_back(header.name, header.value);
    }
    EXPECT_EQ(found, c.headers);
  }
}

TEST(MetadataTextTest, InvalidUtf8BecomesReplacementCharactersAsPythonReplaces) {
  // EF BF BD is U+FFFD. A cut-off but so far valid sequence gives one of them (F0 9F 98), while
  // bytes that cannot form a sequence give one apiece (ED A0 80, a surrogate, gives three).
  // Literals are split after a hex escape because a following "b" or "A" would be read as another
  // hex digit.
  const struct {
    const char* bytes;
    const char* text;
  } kCases[] = {
      {"a\xff" "b", "a\xEF\xBF\xBD" "b"},
      {"\xe2\x82" "A", "\xEF\xBF\xBD" "A"},
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xf0\x9f\x98", "\xEF\xBF\xBD"},
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xf4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(metadata_text::decode_utf8_replacing(c.bytes), c.text);
  }
}

TEST(MetadataTextTest, RequiresTxtConvertsAsImportlibMetadataConverts) {
  // A section header turns into a marker on the lines below it: the part before ":" becomes an
  // extra, the part after it a condition, put in parentheses when both are present. A URL
  // requirement gets a space after it, even without a marker, so that a ";" cannot be taken as
  // part of the URL. Comment lines stay in the result, stripped.
  const std::string text =
      "plain>=1\n\n  # a comment\nurl @ https://example.org/u.whl\n[test]\npytest\n"
      "[:python_version < \"3.12\"]\ntomli\n[Doc_Extra:sys_platform == \"win32\"]\nsphinx\n"
      "[[odd]]\nurl2 @ https://example.org/v.whl\n";
  const std::vector<std::string> expected = {
      "plain>=1",
      "# a comment",
      "url @ https://example.org/u.whl ",
      "pytest; extra == \"test\"",
      "tomli; python_version < \"3.12\"",
      "sphinx; (sys_platform == \"win32\") and extra == \"Doc_Extra\"",
      "url2 @ https://example.org/v.whl ; extra == \"odd\"",
  };
  EXPECT_EQ(metadata_text::requires_from_requires_txt(text), expected);
}

class InstalledDistributionsTest : public ::testing::Test {
 protected:
  // Must stay declared first: the two paths below are built from it during construction. They are
  // only names until a test writes into them.
  testing::TempDir temp_;
  fs::path site_ = temp_.path() / "site";
  fs::path second_ = temp_.path() / "second";
};

TEST_F(InstalledDistributionsTest, ListsEveryKindOfMetadataInPathAndNameOrderFirstOfAKeyWins) {
  write(site_ / "zeta-1.0.dist-info" / "METADATA", metadata("Zeta", {"alpha"}));
  write(site_ / "Alpha_Pkg-2.0.dist-info" / "METADATA", metadata("Alpha_Pkg"));
  write(site_ / "eggy-0.1-py3.11.egg-info" / "PKG-INFO", metadata("Eggy"));
  write(site_ / "eggy-0.1-py3.11.egg-info" / "requires.txt", "zeta\n[extra1]\nalpha\n");
  write(site_ / "single-0.2.egg-info", metadata("Single.File"));
  write(site_ / "not_metadata.txt", "Name: nothing\n");
  write(second_ / "alpha.pkg-9.0.dist-info" / "METADATA", metadata("alpha.pkg"));
  write(second_ / "omega-1.0.dist-info" / "METADATA", metadata("Omega"));

  // Capturing starts before the read, and the log must hold the duplicate warning alone: the
  // missing search folder and not_metadata.txt pass without a word.
  const testing::LogCapture log;
  const auto distributions =
      InstalledDistributions::read({temp_.path() / "missing", site_, second_});
  std::vector<std::string> listed;
  for (const InstalledDistribution* distribution : distributions.distributions()) {
    listed.push_back(distribution->name + " " + distribution->key + " " +
                     path_text(distribution->metadata_file.filename()));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "Alpha_Pkg alpha-pkg METADATA", "Eggy eggy PKG-INFO",
                        "Single.File single-file single-0.2.egg-info", "Zeta zeta METADATA",
                        "Omega omega METADATA"}));
  EXPECT_EQ(log.text(), "warning: Duplicate distribution alpha.pkg 1.0 in " +
                            path_text(second_ / "alpha.pkg-9.0.dist-info") +
                            " is ignored: Alpha_Pkg 1.0 in " +
                            path_text(site_ / "Alpha_Pkg-2.0.dist-info") +
                            " comes first on sys.path.\n");
  const InstalledDistribution* eggy = distributions.find("EGGY");
  ASSERT_NE(eggy, nullptr);
  EXPECT_EQ(eggy->requires_, (std::vector<std::string>{"zeta", "alpha; extra == \"extra1\""}));
  // For an egg-info folder the requirements come from requires.txt, so that file, not PKG-INFO, is
  // the one to name in errors about them.
  EXPECT_EQ(eggy->requires_file, site_ / "eggy-0.1-py3.11.egg-info" / "requires.txt");
}

TEST_F(InstalledDistributionsTest, FindsByNameWhateverItsCaseAndSeparatorsAsImportlibDoes) {
  write(site_ / "Foo_Bar-1.0.dist-info" / "METADATA", metadata("Foo_Bar", {"x"}));
  write(second_ / "foo.bar-2.0.dist-info" / "METADATA", metadata("foo.bar"));
  const std::vector<fs::path> sys_path = {site_, second_};
  const auto distributions = InstalledDistributions::read(sys_path);
  // Lower case, with a run of "-", "_" or "." folded into one "-": "foo--bar" and "Foo.Bar" both
  // become "foo-bar". "foobar" below has no separator and stays a different name.
  for (const char* name : {"foo-bar", "FOO_BAR", "Foo.Bar", "foo--bar"}) {
    SCOPED_TRACE(name);
    const InstalledDistribution* found = distributions.find(name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->path, site_ / "Foo_Bar-1.0.dist-info");
    // The single lookup must agree with the full listing, including which search folder wins.
    const std::optional<InstalledDistribution> alone = find_distribution(sys_path, name);
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(alone->path, found->path);
    EXPECT_EQ(alone->requires_, std::vector<std::string>{"x"});
  }
  EXPECT_EQ(distributions.find("foobar"), nullptr);
  EXPECT_FALSE(find_distribution(sys_path, "foo").has_value());
}

TEST_F(InstalledDistributionsTest, MetadataWithoutANameOrWithoutAFileIsSkippedWithAWarning) {
  // A "[" would make the name read back as a package with extras.
  write(site_ / "bracket-1.0.dist-info" / "METADATA", metadata("foo[bar]"));
  // An entry with neither METADATA nor PKG-INFO in it; its RECORD is no substitute.
  write(site_ / "empty-1.0.dist-info" / "RECORD", "");
  write(site_ / "nameless-1.0.dist-info" / "METADATA", "Version: 1.0\n");
  const testing::LogCapture log;
  EXPECT_TRUE(InstalledDistributions::read({site_}).distributions().empty());
  EXPECT_EQ(log.text(), "warning: The metadata file " +
                            path_text(site_ / "bracket-1.0.dist-info" / "METADATA") +
                            " has the Name foo[bar], which holds a \"[\": the distribution is "
                            "skipped.\n"
                            "warning: No metadata file (METADATA or PKG-INFO) in " +
                            path_text(site_ / "empty-1.0.dist-info") +
                            ": the distribution is skipped.\n"
                            "warning: The metadata file " +
                            path_text(site_ / "nameless-1.0.dist-info" / "METADATA") +
                            " has no Name header: the distribution is skipped.\n");
}

TEST_F(InstalledDistributionsTest, MetadataThatIsNotUtf8IsReadWithReplacementCharacters) {
  // E9 and EF both open a three-byte sequence, but "\n" and "v" cannot continue it. Only the lead
  // byte is replaced, so the header line still ends where it should and "v" survives. The invalid
  // bytes in the body do no harm.
  write(site_ / "latin-1.0.dist-info" / "METADATA",
        "Name: caf\xe9\nRequires-Dist: na\xefve\n\n\xff\xfe");
  const auto distributions = InstalledDistributions::read({site_});
  ASSERT_EQ(distributions.distributions().size(), 1u);
  EXPECT_EQ(distributions.distributions()[0]->name, "caf\xEF\xBF\xBD");
  EXPECT_EQ(distributions.distributions()[0]->requires_,
            std::vector<std::string>{"na\xEF\xBF\xBDve"});
}

TEST_F(InstalledDistributionsTest, ARequirementThatDoesNotParseNamesDistributionFileAndCaret) {
  write(site_ / "bad-1.0.dist-info" / "METADATA", metadata("Bad", {"numpy==1.0 foo"}));
  const auto distributions = InstalledDistributions::read({site_});
  try {
    // Reading accepted the requirement as text; it is parsed only here. Column 12 is the "f" of
    // "foo", counted from 1. Under the four-space indent, the six tildes cover "==1.0 " in columns
    // 6 to 11 and the caret stands at 12.
    parse_requirements(*distributions.distributions()[0]);
    FAIL() << "no error";
  } catch (const MetadataError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Invalid requirement \"numpy==1.0 foo\" of the distribution Bad in " +
                  path_text(site_ / "bad-1.0.dist-info" / "METADATA") +
                  ":\nExpected ',' (between version specifiers), ';' (after the version specifier) or the "
                  "end, at column 12\n"
                  "    numpy==1.0 foo\n"
                  "         ~~~~~~^");
  }
}

TEST_F(InstalledDistributionsTest, AMetadataFileThatCannotBeReadEndsTheListingNamingIt) {
#ifdef _WIN32
  GTEST_SKIP() << "reading a folder as a file fails differently under Wine";
#else
  // A folder where the METADATA file should be makes the read fail even for root, whom file
  // permissions would not stop.
  fs::create_directories(site_ / "locked-1.0.dist-info" / "METADATA");
  try {
    InstalledDistributions::read({site_});
    FAIL() << "no error";
  } catch (const MetadataError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot read the metadata file " +
                  path_text(site_ / "locked-1.0.dist-info" / "METADATA") + ": Is a directory");
  }
#endif
}

// Enough entries that they are read on several threads: what is listed and warned about, and
// where a failure stops the listing, is still what reading them in order gives.
TEST_F(InstalledDistributionsTest, ManyEntriesAreListedAndWarnedAboutInEntryOrder) {
  std::vector<std::string> expected_keys;
  std::string expected_log;
  // Zero padding makes name order equal number order. Multiples of 97, from 0 to 970, have no
  // name: 11 warnings and 989 listed keys.
  for (int i = 0; i < 1000; ++i) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "pkg_%04d", i);
    const fs::path file = site_ / (std::string(stem) + "-1.0.dist-info") / "METADATA";
    if (i % 97 == 0) {
      write(file, "Version: 1.0\n");
      expected_log += "warning: The metadata file " + path_text(file) +
                      " has no Name header: the distribution is skipped.\n";
    } else {
      write(file, metadata(stem));
      // `stem + 4` skips "pkg_", so pkg_0001 is expected under the key pkg-0001.
      expected_keys.push_back(std::string("pkg-") + (stem + 4));
    }
  }
  {
    const testing::LogCapture log;
    const auto distributions = InstalledDistributions::read({site_});
    std::vector<std::string> keys;
    for (const InstalledDistribution* distribution : distributions.distributions()) {
      keys.push_back(distribution->key);
    }
    EXPECT_EQ(keys, expected_keys);
    EXPECT_EQ(log.text(), expected_log);
  }
#ifndef _WIN32  // reading a folder as a file fails differently under Wine
  // An unreadable entry in the middle: the warnings before it, then its failure.
  fs::create_directories(site_ / "pkg_0500x-1.0.dist-info" / "METADATA");
  const testing::LogCapture log;
  try {
    InstalledDistributions::read({site_});
    FAIL() << "no error";
  } catch (const MetadataError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot read the metadata file " +
                  path_text(site_ / "pkg_0500x-1.0.dist-info" / "METADATA") + ": Is a directory");
  }
  // 582 is the first multiple of 97 after 500. Going back from its path to the "warning:" that
  // opens its line cuts the log there, leaving the six warnings for 0 to 485. Entries past the
  // failure may have been read by other threads, but must not be heard of.
  const size_t after_500 = expected_log.find("pkg_0582");
  EXPECT_EQ(log.text(), expected_log.substr(0, expected_log.rfind("warning:", after_500)));
#endif
}

TEST_F(InstalledDistributionsTest, ChildrenAreTheRequirementsWhoseMarkerHoldsWithoutExtra) {
  write(site_ / "a-1.0.dist-info" / "METADATA",
        metadata("A", {"B_Two>=1", "c; python_version >= \"3\"", "d; sys_platform == \"nope\"",
                       "e; extra == \"test\"", "missing.dist", "B-two"}));
  // No "extra" is given, so the requirement for the extra "test" is left out rather than being an
  // error. The result keeps the order and the repeated b-two, and names missing-dist although
  // nothing of that name is installed.
  const standards::Environment markers = {{"python_version", "3.11"}, {"sys_platform", "linux"}};
  const auto distributions = InstalledDistributions::read({site_});
  EXPECT_EQ(requirement_keys(*distributions.distributions()[0], markers),
            (std::vector<std::string>{"b-two", "c", "missing-dist", "b-two"}));
}

TEST_F(InstalledDistributionsTest, AMarkerThatCannotBeEvaluatedNamesItsRequirement) {
  // Positions among parsed requirements and among the stored strings differ once comments stand
  // between them. In the last case "c" is the second requirement but the fourth string, after "b",
  // "# one" and "# two"; counting requirements alone would blame "# one".
  const struct {
    const char* folder;
    const char* file;
    const char* content;
    const char* requirement;
  } kCases[] = {
      {"plain-1.0.dist-info", "METADATA",
       "Name: Plain\nVersion: 1.0\nRequires-Dist: b\nRequires-Dist: c; os_name ~= \"posix\"\n",
       "c; os_name ~= \"posix\""},
      // The comment lines are no requirements, but they stand among the requirement strings.
      {"eggy-1.0.egg-info", "requires.txt", "# c\nb\n[:os_name ~= \"posix\"]\nc\n",
       "c; os_name ~= \"posix\""},
      {"eggy-1.0.egg-info", "requires.txt",
       "b\n# one\n  # two\n\n[:os_name ~= \"posix\"]\nc\n[:os_name == \"posix\"]\nd\n",
       "c; os_name ~= \"posix\""},
  };
  const standards::Environment markers = {{"os_name", "posix"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.content);
    // Two cases share the eggy folder and the test expects exactly one distribution, so the
    // previous case's files must go. On the first round there is nothing to remove, which is no
    // error.
    fs::remove_all(site_);
    const fs::path folder = site_ / c.folder;
    if (std::string(c.file) == "requires.txt") {
      write(folder / "PKG-INFO", metadata("Eggy"));
    }
    write(folder / c.file, c.content);
    const auto distributions = InstalledDistributions::read({site_});
    ASSERT_EQ(distributions.distributions().size(), 1u);
    const InstalledDistribution& distribution = *distributions.distributions()[0];
    try {
      requirement_keys(distribution, markers);
      // Unlike FAIL, this does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const MetadataError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Cannot evaluate the marker of the requirement \"" + std::string(c.requirement) +
                    "\" of the distribution " + distribution.name + " in " +
                    path_text(folder / c.file) + ": Cannot compare 'posix' with 'posix' by '~='");
    }
  }
}

}  // namespace
}  // namespace tresk::environment
