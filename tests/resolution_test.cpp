// The resolution run without pip or pip-compile: argument lists, how extra index URLs reach a
// child, the clean-up of the pinned file, and how the run reads the end of a stand-in tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "tools/hex.hpp"
#include "tresk_python_dependencies/environment/served_environment.hpp"
#include "tresk_python_dependencies/platform/environment.hpp"
#include "tresk_python_dependencies/platform/files.hpp"
#include "tresk_python_dependencies/platform/paths.hpp"
#include "tresk_python_dependencies/platform/process.hpp"
#include "tresk_python_dependencies/requirement_generator/child_commands.hpp"
#include "tresk_python_dependencies/requirement_generator/exit_request.hpp"
#include "tresk_python_dependencies/requirement_generator/requirement_generator.hpp"

namespace tresk {
namespace {

using Texts = std::vector<std::string>;

std::optional<std::string> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets an environment variable for the life of a test and puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)), previous_(platform::get_environment(name_)) {
    platform::set_environment(name_, value);
  }
  ~ScopedEnvironment() { platform::set_environment(name_, previous_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

TEST(ExitRequestTest, CarriesTheStatusOrOneWhenThereIsNone) {
  const ExitRequest with_status("pip-compile", 2);
  EXPECT_EQ(with_status.status(), 2);
  EXPECT_EQ(with_status.exit_status(), 2);
  EXPECT_STREQ(with_status.what(), "pip-compile ended with exit status 2");

  const ExitRequest by_signal("pip-compile", std::nullopt, 9);
  EXPECT_EQ(by_signal.status(), std::nullopt);
  EXPECT_EQ(by_signal.signal(), 9);
  EXPECT_EQ(by_signal.exit_status(), 1);
  EXPECT_STREQ(by_signal.what(), "pip-compile was ended by signal 9");

  EXPECT_EQ(ExitRequest("pip-compile", std::nullopt).exit_status(), 1);
}

const std::string kRoot = "root.in";
const std::string kPinned = "pinned.txt";

GeneratorInput input_with(Texts extras, Texts hosts) {
  return GeneratorInput(kRoot, "out", kPinned, std::move(extras), std::move(hosts));
}

std::string pinned_path() { return platform::path_to_utf8(std::filesystem::path("out") / kPinned); }

const Texts kFlags = {"-q",
                      "--no-annotate",
                      "--no-header",
                      "--no-emit-find-links",
                      "--no-emit-index-url",
                      "--no-emit-options",
                      "--no-emit-trusted-host"};

Texts joined(std::initializer_list<Texts> parts) {
  Texts result;
  for (const Texts& part : parts) {
    result.insert(result.end(), part.begin(), part.end());
  }
  return result;
}

TEST(PipCompileConfigTest, RootFileResolverFlagsOutputThenIndexesAndHosts) {
  EXPECT_EQ(RequirementGenerator::generated_pip_compile_config(input_with({}, {})),
            joined({{kRoot, "--resolver=backtracking"}, kFlags, {"--output-file", pinned_path()}}));
  EXPECT_EQ(
      RequirementGenerator::generated_pip_compile_config(input_with({"U1", "U2"}, {"H"})),
      joined({{kRoot, "--resolver=backtracking"},
              kFlags,
              {"--output-file", pinned_path(), "--extra-index-url", "U1", "--extra-index-url",
               "U2", "--trusted-host", "H"}}));
  // Credentials change nothing here: the list is the one pip-compile would be given.
  EXPECT_EQ(RequirementGenerator::generated_pip_compile_config(
                input_with({"https://user:secret@host/simple"}, {})),
            joined({{kRoot, "--resolver=backtracking"},
                    kFlags,
                    {"--output-file", pinned_path(), "--extra-index-url",
                     "https://user:secret@host/simple"}}));
}

TEST(ChildCommandTest, UserInformationIsFoundBeforeTheHostOnly) {
  const struct {
    const char* url;
    bool expected;
  } kCases[] = {
      {"https://user:p%40ss@host/simple", true},
      {"https://user@host/simple", true},
      {"http://:@127.0.0.1:8080/simple", true},
      {"https://host/simple", false},
      {"https://host/simple/user@example", false},
      {"https://host/simple?user=a@b", false},
      {"https://host#a@b", false},
      {"file:///wheels/a@b", false},
      {"user:secret@host/simple", true},
      // A "://" further on, in a query, is no scheme of this URL.
      {"user:secret@host/simple?next=https://other", true},
      {"//user:secret@host/simple", true},
      {"//host/simple/a@b", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(has_user_information(c.url), c.expected);
  }
}

TEST(ChildCommandTest, ExtraIndexesWithoutCredentialsStayOnTheCommandLine) {
  const ChildCommand install =
      pip_install_command("python", "pinned.txt", {"https://a/simple", "https://b/simple"}, {"h"});
  EXPECT_EQ(install.arguments,
            (Texts{"python", "-m", "pip", "install", "--extra-index-url", "https://a/simple",
                   "--extra-index-url", "https://b/simple", "--trusted-host", "h", "-r",
                   "pinned.txt"}));
  EXPECT_TRUE(install.environment_changes.empty());

  const GeneratorInput input = input_with({"U1"}, {"H"});
  const ChildCommand compile = pip_compile_command("python", input);
  EXPECT_EQ(compile.arguments, joined({{"python", "-m", "piptools", "compile"},
                                       RequirementGenerator::generated_pip_compile_config(input)}));
  EXPECT_TRUE(compile.environment_changes.empty());
}

// What a launched module receives: the module, then its arguments, from the one variable.
Texts module_arguments(const ChildCommand& command) {
  EXPECT_EQ(command.environment_changes.size(), 1u);
  const auto& [name, value] = command.environment_changes.at(0);
  EXPECT_EQ(name, MODULE_ARGUMENTS_VARIABLE);
  return testing::from_hex_list(value.value_or(""));
}

TEST(ChildCommandTest, ArgumentsWithCredentialsReachTheModuleInTheEnvironmentOnly) {
  const Texts urls = {"https://other/simple", "https://user:secret@host/all/simple",
                      "https://user:secret@host/snapshot/simple"};
  const ChildCommand install = pip_install_command("python", "pinned.txt", urls, {"host"});
  const ChildCommand compile = pip_compile_command("python", input_with(urls, {"host"}));
  for (const ChildCommand* command : {&install, &compile}) {
    ASSERT_EQ(command->arguments.size(), 3u);
    EXPECT_EQ(command->arguments.at(0), "python");
    EXPECT_EQ(command->arguments.at(1), "-c");
    EXPECT_EQ(command->arguments.at(2).find("secret"), std::string::npos);
  }
  EXPECT_EQ(module_arguments(install),
            (Texts{"pip", "install", "--extra-index-url", urls[0], "--extra-index-url", urls[1],
                   "--extra-index-url", urls[2], "--trusted-host", "host", "-r", "pinned.txt"}));
  EXPECT_EQ(module_arguments(compile),
            joined({{"piptools", "compile"}, RequirementGenerator::generated_pip_compile_config(
                                                 input_with(urls, {"host"}))}));
}

TEST(ChildCommandTest, LaunchedModuleGetsTheHexOfEveryByteOfEachArgument) {
  // Blanks, quotes, line ends, non-ASCII text and empty arguments: each argument stands apart,
  // in ASCII that any environment block carries unchanged.
  const ChildCommand command =
      launched_module_command("python", "m", {"a b", "", "\"'", "line\nend", "\xc3\xa9", ""});
  EXPECT_EQ(command.environment_changes,
            (std::vector<ChildCommand::EnvironmentChange>{
                {MODULE_ARGUMENTS_VARIABLE, "6d,612062,,2227,6c696e650a656e64,c3a9,"}}));
}

TEST(RemoveEntriesTest, DropsTheLinesOfTheEntriesAndWritesPlatformLineEnds) {
  const struct {
    const char* name;
    std::string content;
    Texts entries;
    std::string expected;  // with "\n", written as the platform's line end
  } kCases[] = {
      {"pinned", "numpy==1.19.2\nsklearn==0.24.1\npandas==1.1.3\n", {"sklearn"},
       "numpy==1.19.2\npandas==1.1.3\n"},
      {"last line without a line end", "numpy==1.19.2\nsklearn", {"sklearn"}, "numpy==1.19.2\n"},
      {"name alone is compared with its line end", "sklearn\nnumpy==1.19.2\n", {"sklearn"},
       "sklearn\nnumpy==1.19.2\n"},
      {"other spellings stay",
       "scikit-learn==1.0\nSklearn==1.0\nsklearn ==1.0\nsklearn[extra]==1.0\n sklearn==1.0\n",
       {"sklearn"},
       "scikit-learn==1.0\nSklearn==1.0\nsklearn ==1.0\nsklearn[extra]==1.0\n sklearn==1.0\n"},
      {"CR LF", "numpy==1.19.2\r\nsklearn==0.24.1\r\npandas==1.1.3\r\n", {"sklearn"},
       "numpy==1.19.2\npandas==1.1.3\n"},
      {"lone CR", "numpy==1.19.2\rsklearn==0.24.1\rpandas==1.1.3", {"sklearn"},
       "numpy==1.19.2\npandas==1.1.3"},
      {"mixed line ends and blank lines", "a==1\r\n\r\n\rsklearn==2\nb==3\r", {"sklearn"},
       "a==1\n\n\nb==3\n"},
      {"several entries", "a==1\nb==2\nc==3\n", {"c", "a"}, "b==2\n"},
      {"nothing to drop", "a==1\r\n", {"sklearn"}, "a==1\n"},
      {"empty file", "", {"sklearn"}, ""},
      {"only the entry", "sklearn==1.0\n", {"sklearn"}, ""},
      {"marker after the version", "sklearn==1.0 ; python_version >= \"3\"\n", {"sklearn"}, ""},
  };
  testing::TempDir folder;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto file = folder.write("pinned.txt", c.content);
    std::ostringstream out;
    RequirementGenerator::remove_entries_from_file(file, c.entries, out);
    EXPECT_EQ(read_bytes(file), platform::to_platform_line_ends(c.expected));
    EXPECT_EQ(out.str(), "");
  }
  // Nothing but the file itself is left in its folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(RemoveEntriesTest, NoEntriesLeaveTheFileUntouchedEvenWhenItIsMissing) {
  testing::TempDir folder;
  const auto file = folder.write("pinned.txt", "sklearn==1.0\r\n");
  const auto missing = folder.path() / "missing.txt";
  std::ostringstream out;
  RequirementGenerator::remove_entries_from_file(file, {}, out);
  RequirementGenerator::remove_entries_from_file(missing, {}, out);
  EXPECT_EQ(read_bytes(file), "sklearn==1.0\r\n");
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(out.str(), "");
}

TEST(RemoveEntriesTest, MissingFileIsReportedAndPassedOver) {
  testing::TempDir folder;
  const auto missing = folder.path() / "missing.txt";
  std::ostringstream out;
  RequirementGenerator::remove_entries_from_file(missing, {"sklearn"}, out);
  EXPECT_EQ(out.str(), "Oops! something error\n");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(RemoveEntriesTest, CleansAFileOfALongNameAndWritesThroughALink) {
  testing::TempDir folder;
  const std::string content = "numpy==1.19.2\nsklearn==0.24.1\n";
  const std::string expected = platform::to_platform_line_ends("numpy==1.19.2\n");
  std::ostringstream out;
  const auto long_name = folder.write(std::string(250, 'p'), content);
  RequirementGenerator::remove_entries_from_file(long_name, {"sklearn"}, out);
  EXPECT_EQ(read_bytes(long_name), expected);
  EXPECT_EQ(out.str(), "");

  if (!testing::can_make_symbolic_links(folder.path())) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  std::filesystem::create_directories(folder.path() / "shared");
  std::filesystem::create_directories(folder.path() / "out");
  const auto shared = folder.write("shared/pinned.txt", content);
  const auto link = folder.path() / "out" / "pinned.txt";
  testing::make_symbolic_link(shared, link);
  RequirementGenerator::remove_entries_from_file(link, {"sklearn"}, out);
  EXPECT_EQ(testing::symbolic_link_target(link), shared);
  EXPECT_EQ(read_bytes(shared), expected);
  EXPECT_EQ(out.str(), "");
}

TEST(RemoveEntriesTest, FailedWriteLeavesTheOldFileWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "no limit on the size of the files a process writes on Windows";
#else
  testing::TempDir folder;
  const std::string content = "numpy==1.19.2\r\nsklearn==0.24.1\r\n";
  const auto file = folder.write("pinned.txt", content);
  std::ostringstream out;
  {
    // The new file breaks off after a few bytes.
    const testing::FileSizeLimit limit(4);
    RequirementGenerator::remove_entries_from_file(file, {"sklearn"}, out);
  }
  EXPECT_EQ(out.str(), "Oops! something error\n");
  EXPECT_EQ(read_bytes(file), content);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
#endif
}

// The run and the installation with tools/fake_python.sh as the served interpreter.
class FakeToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the stand-in interpreter is a POSIX shell script";
#endif
  }

  std::filesystem::path record() const { return folder_.path() / "arguments.txt"; }
  GeneratorInput input() const {
    return GeneratorInput(folder_.path() / "root.in", folder_.path(), "pinned.txt");
  }

  testing::TempDir folder_;
  ScopedEnvironment python_{environment::PYTHON_SETTING,
                            std::string(TRESK_TEST_TOOLS_DIR) + "/fake_python.sh"};
  ScopedEnvironment record_{"TRESK_RECORD_ARGUMENTS", record().string()};
};

TEST_F(FakeToolTest, SuccessCleansAndReadsThePinnedFile) {
  const ScopedEnvironment output("TRESK_FAKE_OUTPUT",
                                 "numpy==1.19.2\nsklearn==0.24.1\npandas==1.1.3\n");
  const testing::LogCapture log;
  std::ostringstream out;
  const GeneratorOutput result = RequirementGenerator::generate_requirement_file(input(), out);
  EXPECT_EQ(result.input_path(), input().input_path());
  EXPECT_EQ(result.txt_path(), input().txt_path());
  EXPECT_EQ(result.reqs_versions_map().size(), 2u);
  EXPECT_EQ(result.reqs_versions_map().at("numpy"), "1.19.2");
  EXPECT_EQ(result.reqs_versions_map().at("pandas"), "1.1.3");
  EXPECT_EQ(read_bytes(input().txt_path()), "numpy==1.19.2\npandas==1.1.3\n");
  EXPECT_EQ(log.text(), "debug: Requirement generation starts.\n");
  EXPECT_EQ(out.str(), "");
  std::string expected;
  for (const std::string& argument : joined({{"-m", "piptools", "compile"},
                                             RequirementGenerator::generated_pip_compile_config(
                                                 input())})) {
    expected += argument + "\n";
  }
  EXPECT_EQ(read_bytes(record()), expected + "\n");
}

TEST_F(FakeToolTest, FailedCleanUpIsReportedAndTheFileIsReadAsItIs) {
#ifndef _WIN32
  const ScopedEnvironment output("TRESK_FAKE_OUTPUT", "numpy==1.19.2\nsklearn==0.24.1\n");
  std::ostringstream out;
  std::optional<GeneratorOutput> result;
  {
    // The tool lifts the limit for itself; the clean-up's new file breaks off after a few bytes.
    const testing::FileSizeLimit limit(4);
    result = RequirementGenerator::generate_requirement_file(input(), out);
  }
  EXPECT_EQ(out.str(), "Oops! something error\n");
  EXPECT_EQ(read_bytes(input().txt_path()), "numpy==1.19.2\nsklearn==0.24.1\n");
  EXPECT_EQ(result->reqs_versions_map().size(), 2u);
  EXPECT_EQ(result->reqs_versions_map().at("sklearn"), "0.24.1");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()),
                          std::filesystem::directory_iterator()),
            2);  // the pinned file and the record of the arguments
#endif
}

TEST_F(FakeToolTest, FailureIsLoggedAndEndsWithTheToolsEndUncleanedAndUnread) {
  const struct {
    const char* name;
    const char* variable;
    const char* value;
    std::optional<int> status;
    std::optional<int> signal;
  } kCases[] = {
      {"status 2", "TRESK_FAKE_STATUS", "2", 2, std::nullopt},
      {"status 1", "TRESK_FAKE_STATUS", "1", 1, std::nullopt},
      {"killed", "TRESK_FAKE_SIGNAL", "KILL", std::nullopt, 9},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Neither cleaned nor read: the sklearn line stays, and the unpinned line is never refused.
    const auto pinned = folder_.write("pinned.txt", "sklearn==0.24.1\nnot-pinned>=1\n");
    const ScopedEnvironment end(c.variable, c.value);
    const testing::LogCapture log;
    std::ostringstream out;
    try {
      RequirementGenerator::generate_requirement_file(input(), out);
      ADD_FAILURE() << "no exit request";
    } catch (const ExitRequest& request) {
      EXPECT_EQ(request.status(), c.status);
      EXPECT_EQ(request.signal(), c.signal);
      EXPECT_EQ(log.text(), "debug: Requirement generation starts.\n"
                            "error: An error happened processing the input .in file " +
                                platform::path_to_utf8(input().input_path()) +
                                "\ndebug: caused by: " + request.what() + "\n");
    }
    EXPECT_EQ(read_bytes(pinned), "sklearn==0.24.1\nnot-pinned>=1\n");
    EXPECT_EQ(out.str(), "");
  }
}

TEST_F(FakeToolTest, InstallationRunsPipAndFailsWithItsMessage) {
  RequirementGenerator::install_requirements(folder_.path() / "pinned.txt", {"U1", "U2"}, {"H"});
  const std::string pinned = platform::path_to_utf8(folder_.path() / "pinned.txt");
  EXPECT_EQ(read_bytes(record()),
            "-m\npip\ninstall\n--extra-index-url\nU1\n--extra-index-url\nU2\n"
            "--trusted-host\nH\n-r\n" +
                pinned + "\n\n");
  const ScopedEnvironment status("TRESK_FAKE_STATUS", "1");
  try {
    RequirementGenerator::install_requirements(folder_.path() / "pinned.txt");
    ADD_FAILURE() << "no failure";
  } catch (const InstallationError& error) {
    EXPECT_STREQ(error.what(), "Error installing dependencies");
  }
}

TEST_F(FakeToolTest, ToolThatCannotStartNamesTheProgram) {
  const auto missing = folder_.path() / "no-python";
  const ScopedEnvironment python(environment::PYTHON_SETTING, missing.string());
  for (const bool installing : {false, true}) {
    SCOPED_TRACE(installing ? "pip" : "pip-compile");
    try {
      if (installing) {
        RequirementGenerator::install_requirements(folder_.path() / "pinned.txt");
      } else {
        RequirementGenerator::generate_requirement_file(input());
      }
      ADD_FAILURE() << "no failure";
    } catch (const platform::ProcessStartError& error) {
      EXPECT_EQ(error.program(), missing.string());
      EXPECT_EQ(std::string(error.what()),
                "Cannot start \"" + missing.string() + "\": " + error.reason());
    }
  }
}

}  // namespace
}  // namespace tresk
