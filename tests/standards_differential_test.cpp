// Compares the standards module with packaging itself (run through the tests' virtual
// environment): the text forms and marker results of every requirement that the installed
// distributions declare, of tricky requirements of our own, and the reading, order and
// matching of versions and specifiers.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "tresk_python_dependencies/standards/requirements.hpp"
#include "tresk_python_dependencies/standards/specifiers.hpp"
#include "tresk_python_dependencies/standards/version.hpp"
#endif

namespace tresk::standards {
namespace {

namespace fs = std::filesystem;

// The interpreter sits in bin, the layout a virtual environment has on POSIX systems.
// TRESK_TEST_VENV_DIR is a macro that the build must define as a string literal.
const fs::path kPython = fs::path(TRESK_TEST_VENV_DIR) / "bin" / "python";

// Has to stand directly in the body of a test and before the first call of ask_packaging:
// GTEST_SKIP returns from the function it is expanded in, so inside a helper it would leave the
// helper and let the test run on.
#define SKIP_WITHOUT_PACKAGING()                                                                 \
  if (!fs::exists(kPython)) {                                                                    \
    GTEST_SKIP() << "no " << kPython.string()                                                    \
                 << ": the differential tests need the virtual environment of scripts/setup.sh"; \
  }

#ifdef _WIN32

// The Windows build runs under Wine, without the Python of the virtual environment.
TEST(StandardsDifferentialTest, NeedsPackaging) {
  // Gives the Windows build one test that reports itself as skipped, so the suite still shows up
  // in its results instead of vanishing.
  GTEST_SKIP() << "the differential tests run packaging, which the Windows build does not have";
}

#else

using nlohmann::json;

// A folder of its own for one exchange with the oracle script, removed afterwards.
class ScratchFolder {
 public:
  // The random number in the name keeps test processes that run at the same time apart. Without it
  // they could read each other's JSON, since create_directories accepts a folder that exists
  // already.
  ScratchFolder() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("tresk-oracle-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  // Takes the error_code form of remove_all because the other form throws, and an exception that
  // leaves a destructor ends the process. A folder that cannot be removed therefore stays behind
  // and fails no test.
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Keeps a path with spaces together as one argument of the command line that std::system hands to
// the shell.
std::string quoted(const fs::path& path) {
  return "\"" + path.string() + "\"";
}

// Runs tests/tools/packaging_oracle.py with the arguments (an input JSON first, if any) and
// returns what it wrote.
json ask_packaging(const std::string& command, const json* input = nullptr) {
  // Declared first and so destroyed last: the output is opened and parsed before the folder is
  // removed.
  const ScratchFolder scratch;
  const fs::path input_path = scratch.path() / "input.json";
  const fs::path output_path = scratch.path() / "output.json";
  // The command goes in without quotes, so that the shell splits it: "random 3000 20240601"
  // reaches the script as three arguments.
  std::string line = quoted(kPython) + " " +
                     quoted(fs::path(TRESK_TEST_TOOLS_DIR) / "packaging_oracle.py") + " " + command;
  if (input != nullptr) {
    // The stream is a temporary that is flushed and closed at the end of this statement. A named
    // stream would still be open when the script starts, which might then read a file that is cut
    // short.
    std::ofstream(input_path) << input->dump();
    line += " " + quoted(input_path);
  }
  // The output path comes last, with or without an input before it.
  line += " " + quoted(output_path);
  // Blocks until the script has ended, so its output is complete when it is read below.
  const int status = std::system(line.c_str());
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function has
  // to return one. The whole command line goes into the message, ready to be run by hand.
  EXPECT_EQ(status, 0) << line;
  std::ifstream output(output_path);
  // After a failed run the caller gets a null JSON, whose size is 0. The size checks in the
  // callers then fail as well, so a broken script cannot pass for a corpus without differences.
  return status == 0 ? json::parse(output) : json();
}

// Linux, Windows and macOS-like interpreters, a pre-release and an untagged build, with and
// without extras, and values that are no versions where versions are expected.
json environments() {
  // Eleven parameters of one type: the compiler does not notice two that are swapped, so the calls
  // below have to keep exactly this order. The Python version stands after the implementation,
  // apart from the full version.
  const auto environment = [](std::string name, std::string version, std::string os,
                              std::string machine, std::string release, std::string system,
                              std::string platform_version, std::string full_version,
                              std::string implementation, std::string python_version,
                              std::string platform) {
    return json{{"implementation_name", std::move(name)},
                {"implementation_version", std::move(version)},
                {"os_name", std::move(os)},
                {"platform_machine", std::move(machine)},
                {"platform_release", std::move(release)},
                {"platform_system", std::move(system)},
                {"platform_version", std::move(platform_version)},
                {"python_full_version", std::move(full_version)},
                {"platform_python_implementation", std::move(implementation)},
                {"python_version", std::move(python_version)},
                {"sys_platform", std::move(platform)}};
  };
  // The release "6.1.0-18-amd64" looks like a version but is none, because of its last part.
  // Comparisons with it show what happens when one side cannot be read as a version.
  json linux = environment("cpython", "3.11.7", "posix", "x86_64", "6.1.0-18-amd64", "Linux",
                           "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)", "3.11.7",
                           "CPython", "3.11", "linux");
  // Here the release "10" and the platform version "10.0.19045" are both valid versions, so the
  // markers that meet plain text on Linux compare numbers.
  json windows = environment("cpython", "3.8.10", "nt", "AMD64", "10", "Windows", "10.0.19045",
                             "3.8.10", "CPython", "3.8", "win32");
  json macos = environment("cpython", "3.12.1", "posix", "arm64", "23.2.0", "Darwin",
                           "Darwin Kernel Version 23.2.0", "3.12.1", "CPython", "3.12", "darwin");
  // The implementation's version (7.3.15) differs from Python's, which reveals a mix-up of the
  // two. The full version is a release candidate while python_version is plain 3.13, so the two
  // variables can give different answers to the same bound.
  json pypy = environment("pypy", "7.3.15", "posix", "aarch64", "5.15.0-91-generic", "Linux",
                          "#101-Ubuntu SMP", "3.13.0rc1", "PyPy", "3.13", "linux");
  // A trailing "+" makes "3.11.7+" no valid version as it stands; the marker tests expect it to
  // equal 3.11.7+local. The release and the platform version are empty, which covers comparisons
  // with "".
  json untagged = environment("cpython", "3.11.7+", "posix", "x86_64", "", "Linux", "", "3.11.7+",
                              "CPython", "3.11", "linux");
  // Assigning a JSON value copies it in depth, so adding the extra leaves the environment without
  // one as it was. Both forms are needed, because a missing extra and a given one take different
  // paths.
  json with_extra = linux;
  with_extra["extra"] = "Test_Extra";
  json windows_docs = windows;
  windows_docs["extra"] = "docs";
  // An extra that is given but empty, next to the plain macOS environment that has none.
  json macos_empty_extra = macos;
  macos_empty_extra["extra"] = "";
  json pypy_testing = pypy;
  pypy_testing["extra"] = "TESTING";
  // The order counts: results are compared by position, so packaging's answers have to follow this
  // array.
  return json::array({linux, windows, macos, pypy, untagged, with_extra, windows_docs,
                      macos_empty_extra, pypy_testing});
}

// Turns the outcome into JSON, either a boolean or the name of the error, so that a failed
// evaluation can be compared like a result. The names have to be spelled as the oracle script
// writes them. Any other exception passes through and fails the test.
json evaluation(const Marker& marker, const json& environment) {
  Environment values;
  for (const auto& [key, value] : environment.items()) {
    values[key] = value.get<std::string>();
  }
  try {
    return marker.evaluate(values);
  } catch (const UndefinedComparison&) {
    return "UndefinedComparison";
  } catch (const UndefinedEnvironmentName&) {
    return "UndefinedEnvironmentName";
  }
}

// Sends the texts to packaging in one run, since starting Python once for each would be slow, and
// then compares the answers by index. A fatal assertion in here ends only this function, not the
// test that called it.
void expect_requirements_match(const std::vector<std::string>& texts) {
  // A braced list of pairs that start with a string becomes a JSON object, here with the two keys
  // that the script reads.
  const json cases{{"requirements", texts}, {"environments", environments()}};
  const json answers = ask_packaging("evaluate", &cases)["requirements"];
  // Fatal, because the loop indexes the answers by the position of the texts. It also catches the
  // null answer of a failed run.
  ASSERT_EQ(answers.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const json& expected = answers[i];
    // Dumping the text as JSON shows tabs and line breaks as escapes, which would otherwise be
    // invisible or break up the message.
    SCOPED_TRACE("requirement " + json(texts[i]).dump() + ", packaging: " + expected.dump());
    // Where packaging refuses a text, the parser has to refuse it too, and with
    // InvalidRequirement: another exception type fails as well.
    if (!expected["valid"]) {
      EXPECT_THROW(parse_requirement(texts[i]), InvalidRequirement);
      continue;
    }
    Requirement requirement;
    try {
      requirement = parse_requirement(texts[i]);
    } catch (const InvalidRequirement& error) {
      // Records the refusal and goes on, so one run reports the differences in the remaining texts
      // too.
      ADD_FAILURE() << error.what();
      continue;
    }
    EXPECT_EQ(requirement.name, expected["name"]);
    // Compared as JSON arrays, so the order and number of the extras count: "name[b,a,b]" must
    // come out sorted and merged just as packaging does it.
    EXPECT_EQ(json(requirement.extras), expected["extras"]);
    EXPECT_EQ(requirement.specifier.to_string(), expected["specifier"]);
    // A requirement without a URL is null in the answers, so the empty optional is turned into a
    // null too.
    EXPECT_EQ(requirement.url ? json(*requirement.url) : json(), expected["url"]);
    // A null text stands for a requirement that was read but cannot be written back. Writing it
    // has to throw here as well; the marker tests expect the same exception for a value that holds
    // both quote characters.
    if (expected["text"].is_null()) {
      EXPECT_THROW(requirement.to_string(), std::invalid_argument);
    } else {
      EXPECT_EQ(requirement.to_string(), expected["text"]);
    }
    // The list of environments is never empty, so a marker yields nine evaluations and an empty
    // list means that there is none. Fatal, because the marker is dereferenced below.
    ASSERT_EQ(requirement.marker.has_value(), !expected["evaluations"].empty());
    if (requirement.marker) {
      // A marker without a text form skips just this check; its evaluations are still compared.
      if (!expected["marker"].is_null()) {
        EXPECT_EQ(requirement.marker->to_string(), expected["marker"]);
      }
      json evaluations = json::array();
      for (const json& environment : cases["environments"]) {
        evaluations.push_back(evaluation(*requirement.marker, environment));
      }
      // One comparison of the whole array: a failure prints both lists, and the position of the
      // difference tells which environment caused it.
      EXPECT_EQ(evaluations, expected["evaluations"]);
    }
  }
}

TEST(StandardsDifferentialTest, RequirementsOfTheVirtualEnvironmentMatchPackaging) {
  SKIP_WITHOUT_PACKAGING();
  const json corpus = ask_packaging("corpus");
  // An empty corpus would let the comparison pass without checking anything, so a minimum size is
  // required first.
  ASSERT_GT(corpus.size(), 50u) << "the virtual environment declares fewer requirements than "
                                   "pip-tools and its dependencies do";
  expect_requirements_match(corpus.get<std::vector<std::string> >());
}

TEST(StandardsDifferentialTest, TrickyRequirementsMatchPackaging) {
  SKIP_WITHOUT_PACKAGING();
  // No expected results stand here, as packaging supplies them: a new text can be added without
  // working out its answer. Raw strings hand their backslashes on to the marker parser, while "\n"
  // in an ordinary string is a real line break by the time it is parsed.
  std::vector<std::string> texts = {
      // Names, extras and white space.
      "A",
      "a.b-c_d",
      "name[ Foo , bar_baz ]",
      "name[b,a,b]",
      "name[]",
      "name [x] >= 1.0",
      "  name  ",
      "\tname\t>=1",
      "name-",
      "name-[x]",
      "name_",
      "name.",
      "name.-x",
      "fooé",
      "name\u00a0>=1",
      "1name",
      "-name",
      "name[a b]",
      "name[a,]",
      "name[",
      "name[a",
      "name[a]b",
      "name[x]]",
      "",
      " ",
      "#comment",
      "name==",
      "name²",
      // Version specifiers.
      "name>=1.0",
      "name >= 1.0 , < 2",
      "name(>=1.0,<2)",
      "name ( >=1.0 , <2 ) ",
      "name>=1.0,",
      "name>=1.0,,<2",
      "name,>=1",
      "name==1.0.*",
      "name!=2.*",
      "name>=1.0.*",
      "name==1.0a1.*",
      "name===1.0.*",
      "name>=1.0+local",
      "name==1.0+Local.1",
      "name>=1.0+ABC",
      "name~=1",
      "name~=1.0",
      "name===a,b",
      "name===a,>=1",
      "name==1.0,==1.0.0,>=1,>=1.0,==1.0+x",
      "name>=v1.0",
      "name==1.0RC1",
      "name<=1.0-1",
      "name>=\u30001.0",
      "name==1.0 ,!=1.0.1",
      "name (==1.0",
      "name==1.0)",
      "name >=1.0 foo",
      "name==1.0 foo",
      "name<=1.0.post1.dev2",
      "name==   1.0",
      "name>=1.0;",
      "name  ;  ",
      "name;",
      "name==1.0.*+local",
      "name>1.0-",
      "name===",
      "name=== ",
      "name~=1.0,~=1.0.0",
      "name==1.0 ;",
      "name(>=1.0);os_name=='a'",
      // URLs.
      "name@http://x",
      "name @ http://example.com/a.whl",
      "name @ http://example.com/a.whl ; python_version<'3'",
      "name @ http://x;python_version<'3'",
      "name @ file:///tmp/x y",
      "name @ ",
      "name @http://x",
      "name @ http://x ",
      "name[ex] @ git+https://h/r.git@v1#egg=name ; extra == 'Doc_s'",
      "name @ http://x\u3000; os_name=='a'",
      "name @ http://x ;",
      // Markers: names, legacy names, quotes.
      "name; os_name == 'nt'",
      "name;os_name=='nt'",
      "name; os.name == \"posix\"",
      "name; sys.platform == 'linux'",
      "name; platform.version == 'x'",
      "name; platform.machine == 'x86_64'",
      "name; platform.python_implementation == 'CPython'",
      "name; python_implementation == 'CPython'",
      "name; platform.release == '1'",
      "name; platform.system == 'Linux'",
      "name; os_name == \"it's\"",
      "name; os_name == '\"quoted\"'",
      R"(name; os_name == 'a\x22b\x27')",
      // Markers: extras, normalized wherever they stand.
      "name; extra == 'Test_Extra'",
      "name; 'Test.Extra' == extra",
      "name; extra == 'a' or extra == 'B__c'",
      "name; (extra == 'X_y')",
      "name; ((os_name == 'a' or extra == 'Q.Q') and python_version >= '3')",
      "name; extra == 'docs' and extra != 'DOCS'",
      "name; extra in 'test_extra'",
      "name; 'Test' in extra",
      "name; extra == 'ÉTÉ'",
      R"(name; extra == 'A\u00c9')",
      "name; extra < 'z'",
      "name; extra ~= 'a'",
      // Markers: grouping.
      "name; python_version < '3.11' and (os_name == 'nt' or sys_platform == 'darwin')",
      "name; (python_version < '3.11' and os_name == 'nt') or sys_platform == 'darwin'",
      "name; python_version >= '3.6' or python_version == '2.7' and os_name == 'nt'",
      "name; ((python_version >= '3'))",
      "name; (python_version >= '3') and (os_name == 'nt')",
      "name; python_version>='3'and os_name=='nt'",
      "name; python_version >= '3' andos_name == 'nt'",
      "name; (os_name == 'a' or (os_name == 'b' or (os_name == 'posix')))",
      "name; os_name == 'a' and (sys_platform == 'linux') or ((os_name == 'nt'))",
      // Markers: operators on text.
      "name; os_name in 'posix nt'",
      "name; 'os' in os_name",
      "name; os_name not in 'nt'",
      "name; os_name not  in 'nt'",
      "name; os_name notin 'nt'",
      "name; 'x' not in sys_platform",
      "name; os_name ~= 'nt'",
      "name; os_name === 'nt'",
      "name; os_name < 'z'",
      "name; os_name <= 'posix'",
      "name; os_name >= 'posix'",
      "name; os_name > 'a'",
      "name; platform_version >= '#1'",
      "name; '' in os_name",
      // Markers: operators on versions.
      "name; platform_release >= '5'",
      "name; platform_release < '100'",
      "name; platform_release == '6.1.0-18-amd64'",
      "name; platform_release == ''",
      "name; python_full_version >= '3.11.7'",
      "name; python_full_version == '3.11.7+local'",
      "name; python_version ~= '3.8'",
      "name; python_version ~= '3'",
      "name; python_version === '3.11'",
      "name; python_version >= ' 3.8 '",
      "name; python_version >= '3.8, <4'",
      "name; python_version in '3.10 3.11'",
      "name; python_version == '3.*'",
      "name; python_version != '3.11.*'",
      "name; python_full_version < '3.13.0rc2'",
      "name; python_full_version >= '3.13.0a1'",
      "name; implementation_name == 'cpython' and implementation_version >= '3.8'",
      "name; implementation_version > '7'",
      "name; python_version > '3.11'",
      "name; python_version <= '3.11'",
      "name; python_version < 'v3.12'",
      "name; python_version == '3.11.0'",
      "name; python_full_version != '3.11.7+local'",
      // Markers: values on the left, variables on the right, both sides alike.
      "name; '3.8' < python_version",
      "name; '3.8' == 'python_version'",
      "name; 'a' == 'b'",
      "name; os_name == sys_platform",
      "name; python_version == python_version",
      "name; 'nt' != os_name",
      // Markers: undefined comparisons are found even where the result is known.
      "name; python_version >= '3' or os_name ~= 'x'",
      "name; extras == 'a'",
      "name; 'Foo_Bar' in extras",
      "name; dependency_groups == 'x'",
      "name; 'x' in dependency_groups",
      // Markers: escapes in quoted values.
      R"(name; os_name == 'a\nb')",
      R"(name; os_name == 'tab\there')",
      R"(name; os_name == '\101\x42\u0043\U00000044')",
      R"(name; os_name == 'back\\slash')",
      R"(name; os_name == 'unknown\d')",
      R"(name; os_name == 'a\')",
      R"(name; os_name == '\x4')",
      "name; os_name == 'a\\\nb'",
      "name; os_name == 'a\nb'",
      "name; os_name == 'a\\\r\nb'",
      R"(name; os_name == '\777\0')",
      R"(name; os_name == 'p\osix')",
      R"(name; os_name == '\p')",
      R"(name; extra == 'Te\x73t_Extra')",
      // Markers: errors.
      "name; os_name == 'x' foo",
      "name; os_name",
      "name; os_name ==",
      "name; (os_name == 'a'",
      "name; os_name == 'a')",
      "name; os_name = 'a'",
      "name; os_name <> 'a'",
      "name; os_nameé == 'a'",
      "name; os_name == 'a' andé",
      "name; extrasx == 'a'",
      "name; python_version2 == '3'",
      "name; os_name == 'a' or",
      "name; ()",
      "name; 'a'",
      "name; os_name == 'unterminated",
      "name; os_name == 'a' and and os_name == 'b'",
  };
  // The two sides of the nesting limit: Marker::parse takes 200 levels and refuses 201, so
  // packaging has to accept the first text and refuse the second.
  const std::string item = "os_name == 'posix'";
  texts.push_back("name; " + std::string(200, '(') + item + std::string(200, ')'));
  texts.push_back("name; " + std::string(201, '(') + item + std::string(201, ')'));
  expect_requirements_match(texts);
}

TEST(StandardsDifferentialTest, RandomRequirementsMatchPackaging) {
  SKIP_WITHOUT_PACKAGING();
  // The same texts on every run: the seed is fixed.
  const json texts = ask_packaging("random 3000 20240601");
  // Makes sure that the generator delivered the number asked for, so that the test does not
  // quietly shrink.
  ASSERT_EQ(texts.size(), 3000u);
  expect_requirements_match(texts.get<std::vector<std::string> >());
}

// Used by two tests, as versions to read and as candidates for specifiers. It mixes in texts that
// are no versions ("1..0", "a", "") and different spellings of one version ("1", "1.0.0", "v1.0"),
// which have to compare as equal. The number 20240101123000123456789 is above
// 18446744073709551615, the largest 64-bit value, so parts of a version may not be cut to that
// size.
const std::vector<std::string> kVersions = {
    "1.0",
    "1.0.0",
    "1",
    "v1.0",
    " 1.0 ",
    "1.0a",
    "1.0a.",
    "1.0a1",
    "1.0alpha1",
    "1.0b2",
    "1.0beta2",
    "1.0c3",
    "1.0rc3",
    "1.0pre3",
    "1.0preview3",
    "1.0.dev0",
    "1.0dev",
    "1.0-dev1",
    "1.0.post1",
    "1.0-1",
    "1.0r1",
    "1.0rev1",
    "1.0_post_1",
    "1.0.post1.dev1",
    "1.0a1.post1",
    "1.0a1.post1.dev1",
    "1.0a2.dev1",
    "1!0.5",
    "1.0+local",
    "1.0+Local.7",
    "1.0+1",
    "1.0+a.1",
    "1.0+1.a",
    "1.0+abc.01",
    "1.0.0+abc",
    "0.dev0",
    "0",
    "2.0",
    "1.1",
    "1.0.1",
    "10.0",
    "1.0RC1",
    "V1.0",
    "1.0.",
    "1.0-",
    "1.0+",
    "a",
    "",
    "1..0",
    "1.0a1-1",
    "1.0-r",
    "01.002",
    "1.0\u3000",
    "1.0poſt1",
    "20240101123000123456789.1",
    "20240101123000123456790",
    "1.0.post-1",
    "1.0--1",
    "1.0a..post1",
    "3.11.7+local",
    "3.13.0rc1",
    "6.1.0-18-amd64",
    "1!1.0",
    "1.0.post0",
    "1.0.post2",
    "1.0a2",
    "0.9",
    "1.5",
    "1.5.1",
    "2.0.dev0",
    "1.0+local.2",
    "1.0+LOCAL",
    "1.0.0.0.0",
    "1.0a1.dev1",
    "1.01",
    "1.0-post1",
    "1.0.a1",
    "1.0-rc.1",
    "1.0.RC-1",
};

// Checks in two passes: first how each text is read and printed, then the order of the valid ones
// against a matrix from packaging.
TEST(StandardsDifferentialTest, VersionsReadAndOrderAsInPackaging) {
  SKIP_WITHOUT_PACKAGING();
  const json cases{{"versions", kVersions}};
  const json answers = ask_packaging("evaluate", &cases);
  // Holds the valid versions alone, in the order of kVersions, because the rows and columns of the
  // order matrix count just those.
  std::vector<Version> versions;
  for (size_t i = 0; i < kVersions.size(); ++i) {
    const json& expected = answers["versions"][i];
    SCOPED_TRACE("version " + json(kVersions[i]).dump() + ", packaging: " + expected.dump());
    const std::optional<Version> version = Version::try_parse(kVersions[i]);
    // Fatal, since a version accepted on one side only would shift the later indexes of the matrix
    // and bury the real difference under false ones.
    ASSERT_EQ(version.has_value(), expected["valid"].get<bool>());
    if (version) {
      EXPECT_EQ(version->to_string(), expected["text"]);
      EXPECT_EQ(version->is_prerelease(), expected["prerelease"]);
      versions.push_back(*version);
    }
  }
  // Runs through both directions and each version against itself, so an order that is not
  // symmetric, or a version unequal to itself, is found too.
  for (size_t a = 0; a < versions.size(); ++a) {
    for (size_t b = 0; b < versions.size(); ++b) {
      const auto order = versions[a] <=> versions[b];
      // The result of <=> can only be compared with a literal 0, so it is turned into the -1, 0 or
      // 1 that the matrix holds.
      const int sign = order < 0 ? -1 : order > 0 ? 1 : 0;
      EXPECT_EQ(sign, answers["order"][a][b])
          << versions[a].to_string() << " <=> " << versions[b].to_string();
    }
  }
}

// Tries each specifier set on each version under three choices for pre-releases, so a mistake in
// one rule shows up beside the cases it should not touch.
TEST(StandardsDifferentialTest, SpecifierSetsMatchAsInPackaging) {
  SKIP_WITHOUT_PACKAGING();
  const std::vector<std::string> specifiers = {
      "",
      ">=1.0",
      "==1.0",
      "==1.0.*",
      "!=1.0.*",
      "==1.0+local",
      "!=1.0",
      "~=1.0",
      "~=1.0.0",
      "<1.0",
      "<1.0a2",
      "<1.0.post1",
      "<=1.0",
      ">1.0",
      ">1.0a1",
      ">1.0.post1",
      ">1.0.dev1",
      "===1.0",
      "===1.0+LOCAL",
      "===a",
      ">=1.0,<2",
      ">=1.0,!=1.5.*,<2",
      "== 1.0",
      "==1.*",
      "==1!1.*",
      "~=1!1.0",
      "lolwat",
      ">=1.0,",
      ">= 1.0 ,, <2",
      "==1.0.*+local",
      ">=1.0+local",
      "~=1",
      "<0.dev0",
      "<=0.dev0",
      ">=1.0a1",
      "==1.0a1",
      "!=1.0a1",
      ">20240101123000123456789",
      "~=1.0a1",
      ">1.0.post0.dev0",
      "<1.0.dev1",
      "==1.0.0.*",
      "!=1.0+local",
      "~=1.0.post1",
      "===1.0,>=1",
      ">=\u30001.0",
      "==v1.0",
      ">1!0",
  };
  const json cases{{"versions", kVersions}, {"specifiers", specifiers}};
  const json answers = ask_packaging("evaluate", &cases)["specifiers"];
  for (size_t i = 0; i < specifiers.size(); ++i) {
    const json& expected = answers[i];
    SCOPED_TRACE("specifiers " + json(specifiers[i]).dump());
    // Stays empty when the parser refuses the text. The catch block does nothing because a refusal
    // may be right: the check after it compares the outcome with packaging's.
    std::optional<SpecifierSet> set;
    try {
      set = SpecifierSet::parse(specifiers[i]);
    } catch (const InvalidSpecifier&) {
    }
    ASSERT_EQ(set.has_value(), expected["valid"].get<bool>());
    if (!set) {
      continue;
    }
    EXPECT_EQ(set->to_string(), expected["text"]);
    // Passes the raw texts and not parsed versions, so those that are no versions are tried as
    // well, such as "a" against "===a".
    for (size_t v = 0; v < kVersions.size(); ++v) {
      // The order is that of the innermost array of the answers: index 0 makes no choice, 1 admits
      // pre-releases and 2 refuses them. A new choice has to be added on both sides and to the
      // loop's bound.
      const std::optional<bool> choices[] = {std::nullopt, true, false};
      for (size_t choice = 0; choice < 3; ++choice) {
        EXPECT_EQ(set->contains(kVersions[v], choices[choice]), expected["contains"][v][choice])
            << "version " << json(kVersions[v]).dump() << ", prereleases choice " << choice;
      }
    }
  }
}

#endif

}  // namespace
}  // namespace tresk::standards
