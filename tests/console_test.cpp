#include "tresk_python_dependencies/platform/console.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/hex.hpp"
#include "tresk_python_dependencies/platform/process.hpp"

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

#endif

TEST(ConsoleTest, ProgramArgumentsComeFromTheProcesssCommandLine) {
  // A child started with known arguments reports what program_arguments gives it. On Windows
  // the characters outside the ANSI code page would be lost on the way through the C runtime's
  // argv.
  const std::vector<std::string> arguments = {"--",
                                              "two words",
                                              "say \"hi\"",
                                              "trailing\\",
                                              "caf\xC3\xA9",
                                              "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88",
                                              "\xF0\x9F\x90\x8D"};
  std::vector<std::string> command = {TRESK_TEST_ECHO_CHILD};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ProcessOptions options;
  options.standard_output = OutputMode::kCapture;
  const ProcessResult result = run_process(command, options);
  std::string expected;
  for (const std::string& argument : arguments) {
    expected += "arg " + testing::hex(argument) + "\n";
  }
  EXPECT_EQ(result.standard_output, expected);
  EXPECT_EQ(result.exit_code, 0);
  set_up_console_output();  // no console under ctest: must do nothing harmful
}

}  // namespace
}  // namespace tresk::platform
