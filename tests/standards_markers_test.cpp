/*
 * Pins down how markers are parsed, printed and evaluated, with the expected results written out
 * in tables, so it needs no Python. The printing tests send a text through Marker::parse and
 * to_string and compare the spelling. The evaluation tests start from a fresh copy of one Linux
 * environment, change a variable where a case needs it, and check the result or the exact error.
 * The last tests fix the messages and columns of refused markers and the limit on nested
 * parentheses.
 */
#include <gtest/gtest.h>

#include <string>

#include "tresk_python_dependencies/standards/markers.hpp"

namespace tresk::standards {
namespace {

// Has no "extra" on purpose: several cases below rely on a missing extra being read as "".
// Returned by value, so a test can change its copy without affecting the others.
Environment linux_environment() {
  return {
      {"implementation_name", "cpython"},
      {"implementation_version", "3.11.7"},
      {"os_name", "posix"},
      {"platform_machine", "x86_64"},
      {"platform_release", "6.1.0-18-amd64"},
      {"platform_system", "Linux"},
      {"platform_version", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1"},
      {"python_full_version", "3.11.7"},
      {"platform_python_implementation", "CPython"},
      {"python_version", "3.11"},
      {"sys_platform", "linux"},
  };
}

struct PrintCase {
  const char* text;
  const char* printed;
};

// Goes through parse and to_string together, so a failure can come from either. The trace names
// the marker, since the cases share one line of code.
void expect_printed(std::initializer_list<PrintCase> cases) {
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Marker::parse(c.text).to_string(), c.printed);
  }
}

TEST(MarkerTest, PrintsInTheCurrentSpelling) {
  // In the case with escapes, \x41 (hexadecimal) and \101 (octal) are both 65, the letter A, which
  // gives "AA" at the start. A backslash before a line break removes both, so the value in the
  // last case is "ab".
  expect_printed({
      {"os.name=='nt'", R"(os_name == "nt")"},
      {"sys.platform  ==  \"linux\"", R"(sys_platform == "linux")"},
      {"platform.version == 'x' or platform.machine == 'y'",
       R"(platform_version == "x" or platform_machine == "y")"},
      {"python_implementation == 'CPython'", R"(platform_python_implementation == "CPython")"},
      {"platform.python_implementation == 'CPython'",
       R"(platform_python_implementation == "CPython")"},
      {"os_name not   in 'nt'", R"(os_name not in "nt")"},
      {"'x'in sys_platform", R"("x" in sys_platform)"},
      {R"(os_name == "it's")", R"(os_name == "it's")"},
      {R"(os_name == '"q"')", R"(os_name == '"q"')"},
      // Escapes are Python's; an unknown one keeps its backslash.
      {R"(os_name == '\x41\101\u00e9\n\d')", "os_name == \"AA\u00e9\n\\d\""},
      {"os_name == 'a\\\nb'", R"(os_name == "ab")"},
  });
}

// Parentheses follow the grouping of the text, not what precedence requires: the group around
// "and" stays after an "or", although "and" binds tighter anyway. Doubled ones, those around a
// single comparison and those around the whole marker disappear.
TEST(MarkerTest, KeepsParenthesesOnlyAroundNestedGroups) {
  expect_printed({
      {"(os_name == 'a')", R"(os_name == "a")"},
      {"((os_name == 'a' and os_name == 'b'))", R"(os_name == "a" and os_name == "b")"},
      {"(os_name == 'a') and (os_name == 'b')", R"(os_name == "a" and os_name == "b")"},
      {"os_name == 'a' or (os_name == 'b' and os_name == 'c')",
       R"(os_name == "a" or (os_name == "b" and os_name == "c"))"},
      {"(os_name == 'a' or os_name == 'b') and os_name == 'c'",
       R"((os_name == "a" or os_name == "b") and os_name == "c")"},
      {"os_name == 'a' or ((os_name == 'b' or (os_name == 'c')))",
       R"(os_name == "a" or (os_name == "b" or os_name == "c"))"},
  });
}

// Names become lower case and a run of separators becomes one hyphen, so 'Doc..S' turns into
// "doc-s". The operator matters too: 'Foo_Bar' changes in front of "in extras" but stays as it is
// after "extras ==".
TEST(MarkerTest, NormalizesExtraNamesWhereverTheyStand) {
  expect_printed({
      {"extra == 'Test_Extra'", R"(extra == "test-extra")"},
      {"'Doc..S' != extra", R"("doc-s" != extra)"},
      {"os_name == 'a' and (extra == 'X_Y' or (python_version > '3' and extra == 'Q.Q'))",
       R"(os_name == "a" and (extra == "x-y" or (python_version > "3" and extra == "q-q")))"},
      {"'Foo_Bar' in extras", R"("foo-bar" in extras)"},
      {"'Main_Group' in dependency_groups", R"("main-group" in dependency_groups)"},
      {"extra == 'ÉTÉ'", R"(extra == "été")"},
      // Only values compared with those variables.
      {"os_name == 'Test_Extra'", R"(os_name == "Test_Extra")"},
      {"extras == 'Foo_Bar'", R"(extras == "Foo_Bar")"},
  });
}

// \x22 is the double quote and \x27 the single one, so the value is a"b'. Parsing accepts it; the
// error comes only when it is written, as neither kind of quote could enclose it.
TEST(MarkerTest, RefusesToPrintAValueWithBothQuotes) {
  const Marker marker = Marker::parse(R"(os_name == 'a\x22b\x27')");
  try {
    marker.to_string();
    // Reached only if the call above did not throw. Without it, a missing exception would pass the
    // test unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(),
                 "Cannot write the marker value 'a\"b'' in quotes: it holds both quote characters");
  }
}

TEST(MarkerTest, EvaluatesAgainstTheEnvironment) {
  // The first version case tells numbers from text: 3.11 is above 3.9 as a version, but "3.11"
  // sorts before "3.9" as text. For 3.13.0rc1 both >= 3.13 and < 3.13 are false, because a
  // candidate comes before its release and "<" leaves out pre-releases of its own bound. With the
  // bound 3.13rc2, itself a pre-release, the comparison holds.
  const struct {
    const char* marker;
    const char* variable;  // changed from the Linux environment, if not null
    const char* value;
    bool expected;
  } kCases[] = {
      {"os_name == 'posix' and sys_platform == 'linux'", nullptr, nullptr, true},
      {"os_name == 'nt' or sys_platform == 'linux' and python_version >= '3.8'", nullptr, nullptr,
       true},
      {"(os_name == 'nt' or sys_platform == 'linux') and python_version < '3.8'", nullptr, nullptr,
       false},
      // Versions compare as versions...
      {"python_version > '3.9'", nullptr, nullptr, true},
      {"python_version < '3.11.1'", nullptr, nullptr, true},
      {"python_version == '3.11.*'", nullptr, nullptr, true},
      {"python_full_version >= '3.13'", "python_full_version", "3.13.0rc1", false},
      {"python_full_version < '3.13'", "python_full_version", "3.13.0rc1", false},
      {"python_full_version < '3.13rc2'", "python_full_version", "3.13.0rc1", true},
      {"python_full_version == '3.11.7+local'", "python_full_version", "3.11.7+", true},
      {"platform_release >= '5'", "platform_release", "6.1.0", true},
      {"'3.12' < python_version", nullptr, nullptr, false},  // python_version is the bound
      {"'3.8' < python_version", nullptr, nullptr, true},
      {"python_version ~= '3.8'", nullptr, nullptr, true},
      {"python_version === '3.11'", nullptr, nullptr, true},
      // ... unless one side is no version, which never matches an ordering.
      {"platform_release >= '5'", nullptr, nullptr, false},
      {"platform_release == '6.1.0-18-amd64'", nullptr, nullptr, true},
      {"python_version in '3.10 3.11'", nullptr, nullptr, true},
      // Text compares as text, and orders never hold.
      {"os_name < 'z'", nullptr, nullptr, false},
      {"os_name <= 'posix'", nullptr, nullptr, true},
      {"os_name >= 'posix'", nullptr, nullptr, true},
      {"'os' in os_name", nullptr, nullptr, true},
      {"os_name not in 'nt'", nullptr, nullptr, true},
      {"os_name == sys_platform", "sys_platform", "posix", false},  // "sys_platform" the text
      // Extras: normalized on both sides, "" without one.
      {"extra == 'test-extra'", "extra", "Test_Extra", true},
      {"extra == 'Test.Extra'", "extra", "TEST--extra", true},
      {"extra == ''", nullptr, nullptr, true},
      {"extra != 'docs'", nullptr, nullptr, true},
  };
  for (const auto& c : kCases) {
    // The variable and the value are added only when set, because building a string from a null
    // pointer is undefined.
    SCOPED_TRACE(std::string(c.marker) +
                 (c.variable ? std::string(" with ") + c.variable + "=" + c.value : ""));
    // Built anew for each case, so a changed variable does not leak into the next one.
    Environment environment = linux_environment();
    if (c.variable != nullptr) {
      environment[c.variable] = c.value;
    }
    EXPECT_EQ(Marker::parse(c.marker).evaluate(environment), c.expected);
  }
}

TEST(MarkerTest, UndefinedComparisonsFailEvenWhereTheResultIsKnown) {
  // In the first case the left side is already true, yet the error has to come: evaluation may not
  // stop early at a known result. "~= '3'" is undefined because that operator needs at least two
  // release numbers, as in 3.8. "===" works between versions but not for plain text such as
  // 'posix'.
  const struct {
    const char* marker;
    const char* message;
  } kCases[] = {
      {"os_name == 'posix' or os_name ~= 'x'", "Cannot compare 'posix' with 'x' by '~='"},
      {"python_version ~= '3'", "Cannot compare '3.11' with '3' by '~='"},
      {"os_name === 'posix'", "Cannot compare 'posix' with 'posix' by '==='"},
      {"extra ~= 'a'", "Cannot compare '' with 'a' by '~='"},
      {"'a' in extras",
       "The marker variable 'extras' needs a set of names, but the environment gives the text 'a'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.marker);
    Environment environment = linux_environment();
    // Given as text so that the last case fails for its type; without the variable the error would
    // be about a missing name instead.
    environment["extras"] = "a";
    try {
      Marker::parse(c.marker).evaluate(environment);
      ADD_FAILURE() << "no error";
    } catch (const UndefinedComparison& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(MarkerTest, NamesTheVariableThatTheEnvironmentLacks) {
  Environment environment = linux_environment();
  environment.erase("platform_machine");
  // The third marker is false by its left side alone, as os_name is posix, and still has to report
  // the missing variable on its right.
  for (const char* text : {"platform_machine == 'x86_64'", "'x86_64' == platform_machine",
                           "os_name == 'nt' and platform_machine == 'x'"}) {
    SCOPED_TRACE(text);
    try {
      Marker::parse(text).evaluate(environment);
      ADD_FAILURE() << "no error";
    } catch (const UndefinedEnvironmentName& error) {
      EXPECT_STREQ(error.what(),
                   "The marker needs 'platform_machine', which the environment lacks");
      // The name is also available by itself, so callers need not cut it out of the message.
      EXPECT_EQ(error.name(), "platform_machine");
    }
  }
  // A value on both sides: the right one is taken for a variable's name.
  EXPECT_THROW(Marker::parse("'a' == 'b'").evaluate(environment), UndefinedEnvironmentName);
  // The quoted text on the right is looked up as a variable, whose value here is "linux", so the
  // comparison is true.
  EXPECT_TRUE(Marker::parse("'linux' == 'sys_platform'").evaluate(environment));
}

TEST(MarkerTest, ShowsWhereAndWhyItIsRefused) {
  // Columns count from 1: in "os_name == 'a' x" the x is character 16. The marker is shown
  // indented by four spaces, so the caret stands after 4 + 15 characters. For a faulty quoted
  // string the tildes start at its opening quote and the caret stands just behind it: '\x4' fills
  // columns 12 to 16, which gives column 17.
  const struct {
    const char* text;
    const char* message;
  } kCases[] = {
      {"os_name == 'a' x",
       "Expected the end of the marker, at column 16\n    os_name == 'a' x\n                   ^"},
      {"os_name",
       "Expected a marker operator, one of <=, <, !=, ==, >=, >, ~=, ===, in, not in, "
       "at column 8\n    os_name\n           ^"},
      {"os_name = 'a'",
       "Expected a marker operator, one of <=, <, !=, ==, >=, >, ~=, ===, in, "
       "not in, at column 9\n    os_name = 'a'\n            ^"},
      {"os_nameé == 'a'",
       "Expected a marker variable or a quoted string, at column 1\n    os_nameé == 'a'\n    ^"},
      {"platform.release == '1'",
       "Expected a marker variable or a quoted string, at column 1\n"
       "    platform.release == '1'\n"
       "    ^"},
      {"os_name not 'a'",
       "Expected 'in' after 'not', at column 13\n    os_name not 'a'\n"
       "                ^"},
      {"os_name == 'a\nb'",
       "Invalid quoted string: a line break inside the quotes, at column 17\n"
       "    os_name == 'a\nb'\n"
       "               ~~~~~^"},
      {R"(os_name == '\x4')",
       "Invalid quoted string: a truncated \\x escape, at column 17\n"
       "    os_name == '\\x4'\n"
       "               ~~~~~^"},
      {R"(os_name == '\N{BULLET}')",
       "Invalid quoted string: a \\N{...} escape, which is not supported, at column 24\n"
       "    os_name == '\\N{BULLET}'\n"
       "               ~~~~~~~~~~~~^"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    try {
      Marker::parse(c.text);
      ADD_FAILURE() << "no error";
    } catch (const InvalidMarker& error) {
      // One side has to be a std::string: with two char pointers EXPECT_EQ would compare addresses
      // and not the text.
      EXPECT_EQ(error.what(), std::string(c.message));
    }
  }
}

TEST(MarkerTest, RefusesMoreThanTwoHundredNestedParentheses) {
  const std::string item = "os_name == 'posix'";
  // Evaluates the marker as well, so the deepest nesting allowed has to work beyond parsing.
  EXPECT_TRUE(Marker::parse(std::string(200, '(') + item + std::string(200, ')'))
                  .evaluate(linux_environment()));
  try {
    Marker::parse(std::string(201, '(') + item + std::string(201, ')'));
    ADD_FAILURE() << "no error";
  } catch (const InvalidMarker& error) {
    EXPECT_EQ(error.reason(), "The marker nests parentheses more than 200 levels deep");
    // The first 201 characters are opening parentheses, so column 201 is the one that goes over
    // the limit, and not the start of the marker or its end.
    EXPECT_EQ(error.column(), 201u);
  }
}

}  // namespace
}  // namespace tresk::standards
