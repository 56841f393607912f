#include "tresk_python_dependencies/platform/console.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tresk::platform {
namespace {

#ifdef _WIN32

TEST(ConsoleTest, CommandLineSplitsIntoUtf8Arguments) {
  const struct {
    std::wstring command_line;
    std::vector<std::string> arguments;
  } kCases[] = {
      {L"tresk.exe release resolved.txt out.json",
       {"tresk.exe", "release", "resolved.txt", "out.json"}},
      {L"\"C:\\Program Files\\tresk.exe\" -g \"data science:numpy, scipy\"",
       {"C:\\Program Files\\tresk.exe", "-g", "data science:numpy, scipy"}},
      {L"tresk.exe caf\u00e9 \u30c6\u30b9\u30c8 \U0001F40D",
       {"tresk.exe", "caf\xC3\xA9", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "\xF0\x9F\x90\x8D"}},
      {L"tresk.exe \"a\\\"b\" c:\\dir\\ \"d\\\\\"", {"tresk.exe", "a\"b", "c:\\dir\\", "d\\"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(split_command_line(c.command_line), c.arguments);
  }
}

TEST(ConsoleTest, ProgramArgumentsComeFromTheProcesssCommandLine) {
  // ctest starts each test with its name as a filter; argv is not consulted.
  const auto arguments = program_arguments(0, nullptr);
  ASSERT_FALSE(arguments.empty());
  const std::string filter =
      "--gtest_filter=ConsoleTest.ProgramArgumentsComeFromTheProcesssCommandLine";
  bool found = false;
  for (const auto& argument : arguments) {
    found = found || argument == filter;
  }
  EXPECT_TRUE(found) << "no " << filter << " among " << arguments.size() << " arguments";
  set_up_console_output();  // no console under ctest: must do nothing harmful
}

#else

TEST(ConsoleTest, ArgumentsAreTakenAsGiven) {
  GTEST_SKIP() << "outside Windows the arguments are argv itself; the end-to-end tests run "
                  "the program";
}

#endif

}  // namespace
}  // namespace tresk::platform
