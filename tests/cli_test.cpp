// The command line in process: parsing, help texts, usage errors, group strings, the report of
// failures, and the extras manager's checks that need no environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "tresk_python_dependencies/cli/app.hpp"
#include "tresk_python_dependencies/cli/commands.hpp"
#include "tresk_python_dependencies/cli/failures.hpp"
#include "tresk_python_dependencies/cli/group_string.hpp"
#include "tresk_python_dependencies/package_extras_manager/package_extras_manager.hpp"

namespace tresk::cli {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome run_in_process(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "/opt/tresk/bin/tresk-python-dependencies");
  std::ostringstream out;
  std::ostringstream err;
  const int status = run(arguments, out, err);
  return {status, out.str(), err.str()};
}

TEST(CliHelpTest, EachCommandShowsItsTextsAndNoDefault) {
  const struct {
    std::vector<std::string> arguments;
    const char* help;
  } kCases[] = {
      {{"--help"},
       "Usage: tresk-python-dependencies [OPTIONS] SUBCOMMAND\n"
       "\n"
       "Options:\n"
       "  -h,--help                   Print this help message and exit\n"
       "\n"
       "Subcommands:\n"
       "  resolve                     Resolves the complete list of dependencies from a "
       "`requirements.in` file\n"
       "                              containing only root-level dependencies.\n"
       "  groups                      Groups installed requirements in several groups given as "
       "sets of\n"
       "                              root-requirements.\n"
       "\n"
       "                              Provides several options to help visualise and debug the "
       "algorithm generating groups\n"
       "  release                     Runs the group process in release mode, generating the "
       "same groups expected in a given release.\n"
       "\n"},
      {{"resolve", "--help"},
       "Resolves the complete list of dependencies from a `requirements.in` file\n"
       "containing only root-level dependencies.\n"
       "\n"
       "Usage: tresk-python-dependencies resolve [OPTIONS] [requirements_in] [resolved_out]\n"
       "\n"
       "Positionals:\n"
       "  requirements_in PATH\n"
       "  resolved_out PATH\n"
       "\n"
       "Options:\n"
       "  -h,--help                   Print this help message and exit\n"
       "  -i,--index TEXT ...\n"
       "  -d,--trusted-domain TEXT ...\n"
       "  --install,--no-install\n"
       "\n"},
      {{"groups", "-h"},
       "Groups installed requirements in several groups given as sets of\n"
       "root-requirements.\n"
       "\n"
       "Provides several options to help visualise and debug the algorithm generating groups\n"
       "\n"
       "Usage: tresk-python-dependencies groups [OPTIONS] resolved_reqs_path\n"
       "\n"
       "Positionals:\n"
       "  resolved_reqs_path PATH REQUIRED\n"
       "                              Requirement file pinning all possible dependencies, output "
       "of the `resolve` command.\n"
       "\n"
       "Options:\n"
       "  -h,--help                   Print this help message and exit\n"
       "  -g,--group TEXT ...         Named group of root requirements, following the format "
       "'<name>:<req1>,<req2>,<...>'\n"
       "  -e,--extract-extras TEXT ...\n"
       "                              List of packages to extract groups from, using the name of "
       "their extra-requirements.\n"
       "  --release                   Uses the groups configured for release. Overrides the -g, "
       "-e and -x options.\n"
       "  -x,--exclude PATH           Path to a text file containing the name of packages to "
       "exclude when generating groups.\n"
       "  --graph\n"
       "  -d,--depth INTEGER\n"
       "\n"},
      {{"release", "--help"},
       "Runs the group process in release mode, generating the same groups expected in a given "
       "release.\n"
       "\n"
       "Usage: tresk-python-dependencies release [OPTIONS] resolved_reqs_path release_out\n"
       "\n"
       "Positionals:\n"
       "  resolved_reqs_path PATH REQUIRED\n"
       "  release_out PATH REQUIRED\n"
       "\n"
       "Options:\n"
       "  -h,--help                   Print this help message and exit\n"
       "  -x,--exclude PATH\n"
       "\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments.front());
    const Outcome outcome = run_in_process(c.arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.help);
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(CliUsageTest, ParserRefusalsEndBeforeTheCommandWithCli11Statuses) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* err;
  } kCases[] = {
      {{}, 106, "A subcommand is required\nRun with --help for more information.\n"},
      {{"groups"}, 106, "resolved_reqs_path is required\nRun with --help for more information.\n"},
      {{"release", "r.txt"}, 106, "release_out is required\nRun with --help for more information.\n"},
      {{"groups", "r.txt", "--depth", "one"}, 104,
       "Could not convert: --depth = one\nRun with --help for more information.\n"},
      // Read as int() reads a text, not as C reads a literal.
      {{"groups", "r.txt", "--depth", "0x0a"}, 104,
       "Could not convert: --depth = 0x0a\nRun with --help for more information.\n"},
      {{"groups", "r.txt", "--depth", "1.5"}, 104,
       "Could not convert: --depth = 1.5\nRun with --help for more information.\n"},
      {{"groups", "r.txt", "-d", ""}, 104,
       "Could not convert: --depth = \nRun with --help for more information.\n"},
      // An echoed argument hides its password as every failure line does.
      {{"groups", "r.txt", "--depth", "https://alice:TopSecret@host"}, 104,
       "Could not convert: --depth = https://alice:****@host\nRun with --help for more "
       "information.\n"},
      {{"resolve", "a", "b", "c", "https://alice:TopSecret@host/simple"}, 109,
       "The following arguments were not expected: https://alice:****@host/simple c\nRun with "
       "--help for more information.\n"},
      {{"groups", "r.txt", "--index=https://alice:TopSecret@host/simple"}, 109,
       "The following argument was not expected: --index=https://alice:****@host/simple\nRun "
       "with --help for more information.\n"},
      {{"groups", "r.txt", "--frob"}, 109,
       "The following argument was not expected: --frob\nRun with --help for more "
       "information.\n"},
      {{"resolve", "-i"}, 114, "--index: 1 required TEXT missing\nRun with --help for more "
                               "information.\n"},
      // The same short form means another option in another command.
      {{"release", "r.txt", "out.json", "-d", "2"}, 109,
       "The following arguments were not expected: 2 -d\nRun with --help for more "
       "information.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    const Outcome outcome = run_in_process(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
  }
}

// A stream buffer that takes `room` characters and then fails every write, as a full disk or a
// closed descriptor does, with `error` in errno.
class FailingBuffer : public std::streambuf {
 public:
  FailingBuffer(std::streamsize room, int error) : room_(room), error_(error) {}

 protected:
  int_type overflow(int_type character) override {
    const char text = traits_type::to_char_type(character);
    return xsputn(&text, 1) == 1 ? character : traits_type::eof();
  }
  std::streamsize xsputn(const char*, std::streamsize count) override {
    const std::streamsize taken = std::min(count, room_);
    room_ -= taken;
    if (taken < count) {
      errno = error_;
    }
    return taken;
  }

 private:
  std::streamsize room_;
  int error_;
};

TEST(CliOutputTest, OutputThatCannotBeWrittenIsAFailure) {
  const struct {
    std::streamsize room;
    int error;
    const char* err;
  } kCases[] = {
      {0, ENOSPC, "Error: Cannot write to standard output: No space left on device\n"},
      // The help fails part way; what follows the first failure is never tried.
      {100, EBADF, "Error: Cannot write to standard output: Bad file descriptor\n"},
      {10, 0, "Error: Cannot write to standard output\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    FailingBuffer buffer(c.room, c.error);
    std::ostream out(&buffer);
    std::ostringstream err;
    EXPECT_EQ(run({"tresk-python-dependencies", "--help"}, out, err), 1);
    EXPECT_EQ(err.str(), c.err);
  }
  // A usage error writes nothing to the output and keeps its own status and line.
  FailingBuffer buffer(0, ENOSPC);
  std::ostream out(&buffer);
  std::ostringstream err;
  EXPECT_EQ(run({"tresk-python-dependencies", "groups"}, out, err), 106);
  EXPECT_EQ(err.str(), "resolved_reqs_path is required\nRun with --help for more information.\n");
}

// Both refusals come before the installed distributions are read: the test environment has none
// to offer, and nothing is printed.
TEST(CliGroupsTest, DuplicateNamesAndMalformedGroupsFailBeforeAnythingIsRead) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* err;
  } kCases[] = {
      {{"groups", "missing.txt", "-g", "a:numpy", "-g", "a : pandas"}, 105,
       "Invalid value: Duplicate group names (might come from generated extra groups)\n"
       "Run with --help for more information.\n"},
      {{"groups", "missing.txt", "-g", "numpy"}, 1,
       "Invalid value: A group string is \"<name>:<req1>,<req2>,<...>\" with exactly one \":\"; "
       "found 0 in \"numpy\"\n"},
      {{"groups", "missing.txt", "-g", "a:b:c", "-g", "a:b"}, 1,
       "Invalid value: A group string is \"<name>:<req1>,<req2>,<...>\" with exactly one \":\"; "
       "found 2 in \"a:b:c\"\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    const Outcome outcome = run_in_process(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
  }
}

TEST(ParseGroupStrTest, NameAndRootsLoseSurroundingSpacesAndKeepEmptyRoots) {
  const struct {
    const char* group_str;
    const char* name;
    std::vector<std::string> roots;
  } kCases[] = {
      {" data science :  numpy , pandas[io] ", "data science", {"numpy", "pandas[io]"}},
      {":numpy", "", {"numpy"}},
      {"tools:", "tools", {""}},
      {"tools:a,,b", "tools", {"a", "", "b"}},
      {"\u00e9t\u00e9:\u3000numpy\u3000", "\u00e9t\u00e9", {"numpy"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.group_str);
    const GroupInput group = parse_group_str("resolved.txt", c.group_str);
    EXPECT_EQ(group.requirements_path(), std::filesystem::path("resolved.txt"));
    EXPECT_EQ(group.name(), c.name);
    EXPECT_EQ(group.groups(), c.roots);
  }
}

TEST(PathPartsTest, FinalNameAndFolderAsPathlibGivesThem) {
  const struct {
    const char* path;
    const char* name;
    const char* folder;
  } kCases[] = {
      {"resolved.txt", "resolved.txt", "."},
      {"sub/out.txt", "out.txt", "sub"},
      {"./sub//deeper/out.txt", "out.txt", "sub/deeper"},
      {"sub/out/", "out", "sub"},
      {"/out.txt", "out.txt", "/"},
      {".", "", "."},
      {"../out.txt", "out.txt", ".."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(final_name(c.path), c.name);
    EXPECT_EQ(folder_part(c.path), std::filesystem::path(c.folder).make_preferred());
  }
}

TEST(FailureReportTest, OneLineWithKindAndMessageAndNoPassword) {
  std::ostringstream err;
  FailureReport report(err);
  report.hide_urls({"https://bob:s3cret@index.example/simple"});
  try {
    throw std::runtime_error(
        "could not reach https://bob:s3cret@index.example/simple\n(after 3 tries)");
  } catch (...) {
    EXPECT_EQ(report.report_current_exception(), 1);
  }
  try {
    throw AssertionError();
  } catch (...) {
    EXPECT_EQ(report.report_current_exception(), 1);
  }
  EXPECT_EQ(err.str(),
            "Error: could not reach https://bob:****@index.example/simple (after 3 tries)\n"
            "Assertion failed\n");
}

TEST(ProcessGroupsTest, GroupsMustNameExactlyOneRequirementsFile) {
  EXPECT_THROW(PackageExtrasManager::process_groups({}), AssertionError);
  const std::vector<GroupInput> two_files = {GroupInput("a.txt", "one", {"numpy"}),
                                             GroupInput("b.txt", "two", {"numpy"})};
  // Neither file exists: the check comes before any is read.
  EXPECT_THROW(PackageExtrasManager::process_groups(two_files), AssertionError);
  // One file in two spellings is one file: the check passes and reading the missing file fails.
  const std::vector<GroupInput> one_file = {GroupInput("missing/./r.txt", "one", {"numpy"}),
                                            GroupInput("missing//r.txt", "two", {"numpy"})};
  EXPECT_THROW(PackageExtrasManager::process_groups(one_file), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace tresk::cli
