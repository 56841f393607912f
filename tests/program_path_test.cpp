/*
 * Checks program_path() from two sides: in the test program itself, and in a child process started
 * in ways that leave several names for one file. The second test copies echo_child into a
 * temporary folder, starts it through links, relative names and an open descriptor, and compares
 * its printed answer with text built here. On Windows that test is a skip, so the helper that runs
 * the child is compiled only elsewhere.
 */
#include "tresk_python_dependencies/platform/program_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "tools/hex.hpp"
#include "tresk_python_dependencies/platform/process.hpp"

namespace tresk::platform {
namespace {

namespace fs = std::filesystem;
using testing::hex;

TEST(ProgramPathTest, IsTheTestProgramsOwnFile) {
  const auto path = program_path();
  EXPECT_TRUE(path.is_absolute()) << path.string();
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path.string();
#ifdef _WIN32
  EXPECT_EQ(path.filename(), "tresk_tests.exe");
#else
  EXPECT_EQ(path.filename(), "tresk_tests");
#endif
}

#ifdef _WIN32
TEST(ProgramPathTest, IsThePathTheProgramWasStartedBy) {
  GTEST_SKIP() << "symbolic links need privileges on Windows that Wine's tests do not have";
}
#else
// What echo_child, started by `command` in the folder `folder`, says its path is.
std::string reported_by(const std::vector<std::string>& command, const fs::path& folder) {
  ProcessOptions options;
  options.standard_output = OutputMode::kCapture;
  const fs::path previous = fs::current_path();
  // A relative command such as "linked/echo_child" is resolved against this folder. The setting
  // belongs to the whole process, so it is put back before the result is checked.
  fs::current_path(folder);
  const ProcessResult result = run_process(command, options);
  fs::current_path(previous);
  EXPECT_EQ(result.exit_code, 0);
  return result.standard_output;
}

TEST(ProgramPathTest, IsThePathTheProgramWasStartedBy) {
  const testing::TempDir folder;
  // Links in the temporary folder's own path are resolved first, so an expected path contains only
  // the links made below.
  const fs::path base = fs::canonical(folder.path());
  fs::create_directory(base / "real");
  fs::copy_file(TRESK_TEST_ECHO_CHILD, base / "real" / "echo_child");
  fs::create_directory_symlink(base / "real", base / "linked");
  fs::create_symlink(base / "real" / "echo_child", base / "file-link");
  // Started through a descriptor, the program is given "/dev/fd/N", which names the file as
  // long as the descriptor stays open; its path is then the one the system resolved.
  const std::string through_descriptor =
      "import os, sys; descriptor = os.open(sys.argv[1], os.O_RDONLY); "
      "os.set_inheritable(descriptor, True); "
      "os.execve(descriptor, sys.argv[1:], dict(os.environ))";
  const std::string python = TRESK_TEST_VENV_DIR "/bin/python";
  const struct {
    std::vector<std::string> start;  // what starts echo_child
    std::vector<std::string> arguments;
    fs::path expected;
  } kCases[] = {
      {{(base / "linked" / "echo_child").string()}, {}, base / "linked" / "echo_child"},
      {{"linked/echo_child"}, {}, base / "linked" / "echo_child"},
      {{"./linked//echo_child"}, {}, base / "linked" / "echo_child"},
      {{"./file-link"}, {}, base / "file-link"},
      // The working folder of the start counts, not the one of the question.
      {{"linked/echo_child"}, {"--chdir", "/"}, base / "linked" / "echo_child"},
      {{python, "-c", through_descriptor, "linked/echo_child"}, {}, base / "real" / "echo_child"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.start.back());
    std::vector<std::string> arguments = c.arguments;
    // The question goes last, so in the "--chdir" case the child has already been told to leave
    // its starting folder.
    arguments.push_back("--program-path");
    std::vector<std::string> command = c.start;
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string expected;
    for (const auto& argument : arguments) {
      // The child's whole output is compared, echoed arguments included: the "--chdir" case
      // expects three "arg" lines, then the "program" line.
      expected += "arg " + hex(argument) + "\n";
    }
    expected += "program " + hex(c.expected.string()) + "\n";
    EXPECT_EQ(reported_by(command, base), expected);
  }
}
#endif

}  // namespace
}  // namespace tresk::platform
