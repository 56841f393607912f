// The program run as a user runs it: a fresh virtual environment with real pip-tools and pip,
// a local index on 127.0.0.1 with basic authentication serving the example's tiny wheels, and
// the whole standard output, standard error, written files and exit status of each run checked.
// Under Wine (no Windows Python) only the stand-in interpreter leg runs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#endif

#include "python_fixture.hpp"
#include "test_support.hpp"
#include "tresk_python_dependencies/cli/app.hpp"
#include "tools/hex.hpp"
#include "tresk_python_dependencies/platform/files.hpp"
#include "tresk_python_dependencies/platform/paths.hpp"
#include "tresk_python_dependencies/platform/process.hpp"
#include "tresk_python_dependencies/requirement_generator/child_commands.hpp"

namespace tresk {
namespace {

namespace fs = std::filesystem;
using platform::path_to_utf8;
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The account the shared index server asks for. Index URLs and the INDEX_USER and INDEX_PASS
// variables carry the same pair, and run_program_at searches the output of each run for the
// password, so it must be a text that no normal output contains.
constexpr const char* kUser = "e2e-user";
constexpr const char* kPassword = "e2e-Secret-9f3b";

// What one run left behind. The status is -1 when the process gave no exit code, which matches
// none of the statuses the tests expect.
struct ProgramRun {
  int status;
  std::string out;
  std::string err;
};

// Binary mode keeps line ends as they are on disk, so comparisons cover them too. A file that
// cannot be opened reads as an empty string; children_of relies on that for processes that have
// just ended.
std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Runs `program` in `folder`, through `launcher` when one is given (a shell that redirects its
// streams); no run may show the index password anywhere.
ProgramRun run_program_at(const fs::path& program, const fs::path& folder,
                          const std::vector<std::string>& arguments,
                          const EnvironmentChanges& environment,
                          const std::vector<std::string>& launcher = {}) {
  // The launcher goes first, so that a shell started with "-c" and a script receives the program's
  // path as $0 and its arguments as "$@".
  std::vector<std::string> command = launcher;
  command.push_back(path_to_utf8(program));
  command.insert(command.end(), arguments.begin(), arguments.end());
  platform::ProcessOptions options;
  options.standard_output = platform::OutputMode::kCapture;
  options.standard_error = platform::OutputMode::kCapture;
  options.environment_changes = environment;
  // The child inherits the working folder, which is how relative arguments such as "resolved.txt"
  // find their files. The folder belongs to the whole test process, so it is put back right after
  // the run, and two runs must not overlap in threads.
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  platform::ProcessResult result = platform::run_process(command, options);
  fs::current_path(previous);
  // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot stand in a
  // function that returns one. The run is still handed back, so the caller's own checks report as
  // well.
  EXPECT_EQ(result.standard_output.find(kPassword), std::string::npos) << result.standard_output;
  EXPECT_EQ(result.standard_error.find(kPassword), std::string::npos) << result.standard_error;
  return {result.exit_code.value_or(-1), std::move(result.standard_output),
          std::move(result.standard_error)};
}

// Runs the build's program in `folder`.
ProgramRun run_program(const fs::path& folder, const std::vector<std::string>& arguments,
                       const EnvironmentChanges& environment,
                       const std::vector<std::string>& launcher = {}) {
  return run_program_at(platform::path_from_utf8(TRESK_TEST_PROGRAM), folder, arguments,
                        environment, launcher);
}

// `groups stand_in_resolved.txt --release --depth 0` over the stand-in site-packages, with numpy
// excluded by the default exclude file.
const char* const kStandInReleaseWithoutNumpy =
    "Generating groups from stand_in_resolved.txt\n"
    "full-runtime\n============\n- mardell-tresk-kobalt[all]\n"
    "mardell-tresk-kobalt-all\n========================\n- mardell-tresk-kobalt[all]\n"
    "data-science\n============\n"
    "full-quillon-internal\n=====================\n"
    "external-runtime\n================\n- mardell-tresk-kobalt[all]\n"
    "io\n==\n- mardell-tresk-kobalt[io]\n"
    "all\n===\n- mardell-tresk-kobalt[all]\n";

// ---------------------------------------------------------------------------------------------
// Stand-in interpreter over a hand-written site-packages: runs natively and under Wine, and the
// bytes of both runs must be the expected text with the platform's line ends.

class StandInTest : public ::testing::Test {
 protected:
  StandInTest() {
    nlohmann::json markers;
    // All marker names get a value, since the answer has to describe a whole interpreter. The two
    // Python version markers are then overwritten with a version that belongs together, 3.11 and
    // 3.11.7. Texts travel hex-coded.
    for (const char* name :
         {"implementation_name", "implementation_version", "os_name", "platform_machine",
          "platform_release", "platform_system", "platform_version", "python_full_version",
          "platform_python_implementation", "python_version", "sys_platform"}) {
      markers[name] = testing::hex("x");
    }
    markers["python_version"] = testing::hex("3.11");
    markers["python_full_version"] = testing::hex("3.11.7");
    const std::string site = path_to_utf8(fs::path(TRESK_TEST_DATA_DIR) / "cli" / "site-packages");
    const std::string answer =
        nlohmann::json{{"sys_path", {testing::hex(site)}},
                       {"executable", testing::hex(TRESK_TEST_ECHO_CHILD)},
                       {"markers", markers}}
            .dump();
    // The answer names the hand-written site-packages as the whole sys.path, so the distributions
    // listed in these tests come from the test data and not from a Python installed on the
    // machine.
    answer_ = folder_.write("answer.json", answer);
    resolved_ = fs::path(TRESK_TEST_DATA_DIR) / "cli" / "stand_in_resolved.txt";
  }

  // Runs the program with the echo child as its interpreter and the prepared answer file. An entry
  // without a value removes the variable, so an activated environment of the developer has no say.
  // The root path is the test's folder, which makes setup/exclude.txt below it the default exclude
  // file. The credentials are set although no index is used, which gives the password check
  // something to catch.
  ProgramRun run(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& launcher = {}) {
    return run_program(folder_.path(), arguments,
                       {{"TRESK_PYTHON", TRESK_TEST_ECHO_CHILD},
                        {"TRESK_STAND_IN_ANSWER", path_to_utf8(answer_)},
                        {"TRESK_STAND_IN_STATUS", "0"},
                        {"TRESK_STAND_IN_ERROR", std::nullopt},
                        {"VIRTUAL_ENV", std::nullopt},
                        {"INDEX_USER", kUser},
                        {"INDEX_PASS", kPassword},
                        {"TRESK_ROOT_PATH", path_to_utf8(folder_.path())}},
                       launcher);
  }

  // GoogleTest builds the fixture anew for each test, so files that one test writes here, such as
  // setup/exclude.txt, do not reach the next.
  testing::TempDir folder_;
  fs::path answer_;
  fs::path resolved_;
};

TEST_F(StandInTest, GroupsPrintUtf8TreesAndListingsWithPlatformLineEnds) {
  // The given group comes first, followed by the groups "io" and "all" that -e makes from the
  // package's extras.
  const ProgramRun graph = run({"groups", path_to_utf8(resolved_), "-g", "donn\u00e9es:mardell-tresk-kobalt[all]",
                         "-e", "mardell-tresk-kobalt", "--graph"});
  EXPECT_EQ(graph.status, 0) << graph.err;
  EXPECT_EQ(graph.err, "");
  // The underline is counted in code points, not bytes: the first group name has 7 characters in 8
  // bytes and gets 7 equal signs.
  EXPECT_EQ(graph.out, platform::to_platform_line_ends("Generating groups from stand_in_resolved.txt\n"
                                     "donn\u00e9es\n"
                                     "=======\n"
                                     "mardell-tresk-kobalt[all]\n"
                                     "\u251c\u2500\u2500 mardell-tresk-kobalt  => [all]\n"
                                     "\u2502   \u2514\u2500\u2500 numpy\n"
                                     "\u2514\u2500\u2500 numpy\n"
                                     "io\n"
                                     "==\n"
                                     "mardell-tresk-kobalt[io]\n"
                                     "\u251c\u2500\u2500 numpy\n"
                                     "\u2514\u2500\u2500 requests  => [io]\n"
                                     "    \u2514\u2500\u2500 idna\n"
                                     "all\n"
                                     "===\n"
                                     "mardell-tresk-kobalt[all]\n"
                                     "\u251c\u2500\u2500 mardell-tresk-kobalt  => [all]\n"
                                     "\u2502   \u2514\u2500\u2500 numpy\n"
                                     "\u2514\u2500\u2500 numpy\n"));

  // Without --depth the listing goes below the first level, down to idna. "Numpy" matches no key
  // because of its capital, and is left out without a warning or a failing status.
  const ProgramRun depth = run({"groups", path_to_utf8(resolved_), "-g", "web:requests,Numpy"});
  EXPECT_EQ(depth.status, 0) << depth.err;
  EXPECT_EQ(depth.out, platform::to_platform_line_ends("Generating groups from stand_in_resolved.txt\n"
                                     "web\n"
                                     "===\n"
                                     "- requests\n"
                                     "  - idna\n"));
}

TEST_F(StandInTest, DepthIsReadAsPythonReadsAnInteger) {
  const std::string both = "- requests\n  - idna\n";
  // The group has two levels, requests and idna, and a depth d lists levels[:d + 1]. So 0 gives
  // one level, and 1 or more gives both: "08" is 8, "1_0" is 10 and U+0661 is the digit 1 of
  // another script. The twenty-digit numbers lie beyond int and must act as very large or very
  // small depths, not fail.
  const struct {
    const char* depth;
    std::string listing;
  } kCases[] = {
      {"0", "- requests\n"},
      {" 0 ", "- requests\n"},
      {"08", both},
      {"1_0", both},
      {"\u0661", both},
      {"99999999999999999999", both},
      // The slice levels[:-1] of two levels, and one that ends before the first.
      {"-2", "- requests\n"},
      {"-99999999999999999999", ""},
  };
  for (const auto& c : kCases) {
    // The cases share the same assertions, so a failure needs the depth text to tell which case it
    // was.
    SCOPED_TRACE(c.depth);
    const ProgramRun run_depth =
        run({"groups", path_to_utf8(resolved_), "-g", "web:requests", "--depth", c.depth});
    EXPECT_EQ(run_depth.status, 0) << run_depth.err;
    EXPECT_EQ(run_depth.err, "");
    EXPECT_EQ(run_depth.out, platform::to_platform_line_ends(
                                 "Generating groups from stand_in_resolved.txt\nweb\n===\n" +
                                 c.listing));
  }
}

// What is lost on the way out is a failure, for the command's listing and for the help alike.
TEST_F(StandInTest, OutputThatCannotBeWrittenEndsUnsuccessfully) {
#ifdef _WIN32
  GTEST_SKIP() << "redirects with a POSIX shell, to /dev/full and to a closed descriptor";
#else
  // Opening /dev/full succeeds and each write to it fails for lack of space; ">&-" starts the
  // program with no standard output at all. Standard error stays captured in both cases, so the
  // message can be compared in full.
  const struct {
    const char* redirection;
    const char* err;
  } kCases[] = {
      {">/dev/full", "Error: Cannot write to standard output: No space left on device\n"},
      {">&-", "Error: Cannot write to standard output: Bad file descriptor\n"},
  };
  for (const auto& c : kCases) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"groups", path_to_utf8(resolved_), "-g", "web:requests"},
          std::vector<std::string>{"--help"}}) {
      SCOPED_TRACE(std::string(c.redirection) + " " + arguments.front());
      // With exec the shell is replaced by the program, so the status seen here is the program's
      // own. The redirection takes standard output away from the capture, which is why the
      // captured text must be empty.
      const ProgramRun lost =
          run(arguments, {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirection});
      EXPECT_EQ(lost.status, 1);
      EXPECT_EQ(lost.out, "");
      EXPECT_EQ(lost.err, c.err);
    }
  }
#endif
}

TEST_F(StandInTest, ReleaseWritesTheSameJsonBytesAsTheNativeRun) {
  const fs::path out = folder_.path() / "release.json";
  const ProgramRun release = run({"release", path_to_utf8(resolved_), path_to_utf8(out)});
  EXPECT_EQ(release.status, 0) << release.err;
  EXPECT_EQ(release.out, "");
  EXPECT_EQ(release.err, "");
  // The expected file is stored with plain line feeds and converted here. As read_file works in
  // binary, a wrong line end in the written JSON makes the comparison fail.
  EXPECT_EQ(read_file(out),
            platform::to_platform_line_ends(read_file(fs::path(TRESK_TEST_DATA_DIR) / "cli" / "stand_in_release.json")));
}

// The default exclude file (below TRESK_ROOT_PATH, here the test's folder) counts for `groups
// --release` alone, whatever -x says; `release` excludes only what -x names.
TEST_F(StandInTest, DefaultExcludeFileCountsOnlyForGroupsWithRelease) {
  const std::string other = path_to_utf8(folder_.write("other.txt", "numpy\n"));
  // Differs from kStandInReleaseWithoutNumpy in one line, the "- numpy" below data-science. With
  // numpy excluded that group still prints its heading, with nothing below it.
  const std::string listing_with_numpy =
      "Generating groups from stand_in_resolved.txt\n"
      "full-runtime\n============\n- mardell-tresk-kobalt[all]\n"
      "mardell-tresk-kobalt-all\n========================\n- mardell-tresk-kobalt[all]\n"
      "data-science\n============\n- numpy\n"
      "full-quillon-internal\n=====================\n"
      "external-runtime\n================\n- mardell-tresk-kobalt[all]\n"
      "io\n==\n- mardell-tresk-kobalt[io]\n"
      "all\n===\n- mardell-tresk-kobalt[all]\n";
  // No default exclude file: nothing is excluded, not even what -x names.
  const ProgramRun without = run({"groups", path_to_utf8(resolved_), "--release", "-x", other,
                                  "--depth", "0"});
  EXPECT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(without.out, platform::to_platform_line_ends(listing_with_numpy));

  // Has to follow the first run, which needs the default exclude file to be absent. From here on
  // the file exists for the two runs below.
  fs::create_directory(folder_.path() / "setup");
  folder_.write("setup/exclude.txt", "numpy\n");
  const ProgramRun excluded = run({"groups", path_to_utf8(resolved_), "--release", "--depth", "0"});
  EXPECT_EQ(excluded.status, 0) << excluded.err;
  EXPECT_EQ(excluded.out, platform::to_platform_line_ends(kStandInReleaseWithoutNumpy));

  // The default exclude file now names numpy, yet the JSON must equal the one the release test
  // expects without such a file.
  const fs::path out = folder_.path() / "release.json";
  const ProgramRun release = run({"release", path_to_utf8(resolved_), path_to_utf8(out)});
  EXPECT_EQ(release.status, 0) << release.err;
  EXPECT_EQ(read_file(out), platform::to_platform_line_ends(read_file(
                                fs::path(TRESK_TEST_DATA_DIR) / "cli" / "stand_in_release.json")));
}

// ---------------------------------------------------------------------------------------------
// Real pip-tools and pip in a fresh virtual environment, against the local index.

#ifndef _WIN32

const fs::path kPython = fs::path(TRESK_TEST_VENV_DIR) / "bin" / "python";
// Folder of the helper scripts: the wheel maker, the index server and the recording interpreter.
// They run under kPython, while the program under test is pointed at the virtual environment that
// Example builds.
const fs::path kTools = TRESK_TEST_TOOLS_DIR;
const fs::path kExample = fs::path(TRESK_TEST_DATA_DIR) / "example";

// Runs a preparation step. A failure is recorded with the step's standard error, but the caller
// goes on with whatever output there was, so later checks may fail as a consequence; the first
// reported failure is the one to read.
platform::ProcessResult must_run(const std::vector<std::string>& command,
                                 const EnvironmentChanges& environment = {}) {
  platform::ProcessOptions options;
  options.standard_output = platform::OutputMode::kCapture;
  options.standard_error = platform::OutputMode::kCapture;
  options.environment_changes = environment;
  platform::ProcessResult result = platform::run_process(command, options);
  if (!result.succeeded()) {
    ADD_FAILURE() << command.front() << " failed: " << result.standard_error;
  }
  return result;
}

// One environment for the suite: wheels, index server, venv with pip-tools, the example's
// distributions installed by `resolve --install` itself (checked by the first test).
class Example {
 public:
  Example() {
    fs::create_directories(root_.path() / "install" / "runtime");
    fs::create_directories(root_.path() / "install" / "setup");
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // program reads it. Since TRESK_ROOT_PATH will be the install folder, this is the default
    // exclude file that `groups --release` finds, and it names pytz.
    std::ofstream(root_.path() / "install" / "setup" / "exclude.txt") << "pytz\n";
    fs::copy_file(kExample / "requirements_tresk_runtime.txt",
                  root_.path() / "install" / "runtime" / "requirements_tresk_runtime.txt");
    // The wheels must exist before the server is started on their folder.
    must_run({kPython.string(), (kTools / "make_wheels.py").string(),
              (kExample / "wheels.json").string(), (root_.path() / "wheels").string()});
    // The start command returns while the server keeps running, and its output holds the port and
    // the process ID. The credentials go through an environment variable whose name is on the
    // command line, so the password itself is not.
    const std::string started =
        must_run({kPython.string(), (kTools / "index_server.py").string(), "start",
                  (root_.path() / "wheels").string(), "--credentials-env", "E2E_CREDENTIALS",
                  "--log", log_path().string(), "--lifetime", "900"},
                 {{"E2E_CREDENTIALS", std::string(kUser) + ":" + kPassword}})
            .standard_output;
    std::istringstream(started) >> port_ >> server_pid_;
    must_run({kPython.string(), "-m", "venv", venv().string()});
    // pip-tools comes from a local folder of wheels with no index at all, and with /dev/null as
    // its configuration file pip ignores the machine's settings.
    must_run({(venv() / "bin" / "python").string(), "-m", "pip", "install", "-q", "--no-index",
              "--find-links", TRESK_TEST_WHEELHOUSE_DIR, "pip-tools"},
             {{"PIP_CONFIG_FILE", "/dev/null"}});
    // Comes last because it needs the port, the environment and pip-tools. It gives neither an
    // input nor an output file, so the defaults are tested, and the resolved.txt and the
    // distributions it leaves behind are what the later groups and release tests read.
    install_run_ = run({"resolve", "-i", index_url("pypi-all"), "--install"});
  }
  // The body runs before the members are destroyed, so the server is told to stop while its wheel
  // and log folder still exists.
  ~Example() {
    must_run({kPython.string(), (kTools / "index_server.py").string(), "stop", server_pid_});
  }

  const fs::path& root() const { return root_.path(); }
  fs::path venv() const { return root_.path() / "venv"; }
  fs::path log_path() const { return root_.path() / "index.log"; }
  const ProgramRun& install_run() const { return install_run_; }

  std::string index_url(const std::string& repository) const {
    return index_url(repository, port_);
  }
  // Static, with the port as a parameter, so that a test with a server of its own can form URLs
  // for it. The user name and password are part of the URL, as pip accepts them.
  static std::string index_url(const std::string& repository, const std::string& port) {
    return "http://" + std::string(kUser) + ":" + kPassword + "@127.0.0.1:" + port +
           "/repository/" + repository + "/simple";
  }

  // The run of a user who activated the venv; pip's default index is the local one.
  ProgramRun run(const std::vector<std::string>& arguments, EnvironmentChanges extra = {}) const {
    return run_program(root_.path(), arguments, environment(std::move(extra)));
  }

  // The environment of such a run.
  EnvironmentChanges environment(EnvironmentChanges extra = {}) const {
    // Removes or fixes the pip settings a developer may have exported, since any of them could
    // send pip to another index. No retries and a short timeout make a broken index fail quickly
    // instead of stalling the suite.
    EnvironmentChanges environment = {
        {"VIRTUAL_ENV", venv().string()},
        {"TRESK_PYTHON", std::nullopt},
        {"TRESK_ROOT_PATH", (root_.path() / "install").string()},
        {"INDEX_USER", kUser},
        {"INDEX_PASS", kPassword},
        {"PIP_CONFIG_FILE", "/dev/null"},
        {"PIP_INDEX_URL", index_url("default")},
        {"PIP_EXTRA_INDEX_URL", std::nullopt},
        {"PIP_TRUSTED_HOST", std::nullopt},
        {"PIP_NO_INDEX", std::nullopt},
        {"PIP_FIND_LINKS", std::nullopt},
        {"PIP_DISABLE_PIP_VERSION_CHECK", "1"},
        {"PIP_RETRIES", "0"},
        {"PIP_TIMEOUT", "5"},
    };
    // The extra changes go last, so that they win over an entry of the same name when the list is
    // applied in order: a test can set TRESK_PYTHON although it is removed above.
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
  }

  // The repositories asked since the last call, in the order of their first request.
  std::vector<std::string> requested_repositories() {
    std::vector<std::string> repositories;
    std::istringstream log(read_file(log_path()));
    std::string line;
    for (size_t number = 0; std::getline(log, line); ++number) {
      if (number < log_lines_seen_) {
        continue;
      }
      // Counted before the path is looked at, so that requests for files are not met again in the
      // next call.
      ++log_lines_seen_;
      const std::string path = nlohmann::json::parse(line).at("path");
      if (path.rfind("/repository/", 0) != 0) {
        continue;  // the files themselves
      }
      // Cuts "/repository/first/simple/numpy/" down to "/repository/first", so the requests for
      // different packages of one repository fall together.
      const std::string repository = path.substr(0, path.find("/simple"));
      // A search in the vector keeps the order of first requests, which a sorted set would lose
      // and which the index order test compares.
      if (std::find(repositories.begin(), repositories.end(), repository) == repositories.end()) {
        repositories.push_back(repository);
      }
    }
    return repositories;
  }

 private:
  testing::TempDir root_;
  std::string port_;
  std::string server_pid_;
  ProgramRun install_run_;
  size_t log_lines_seen_ = 0;
};

// Shares one Example among the tests of the suite, since building it means making wheels, an
// environment and an installation. The tests therefore work in the same folder: each writes files
// under names of its own and must leave resolved.txt and the installed distributions as they are.
class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { example_ = new Example(); }
  static void TearDownTestSuite() {
    // Deleting the Example is what stops the index server.
    delete example_;
    example_ = nullptr;
  }
  static Example* example_;
};
Example* EndToEndTest::example_ = nullptr;

// The pinned file that each completed resolution of the runtime requirements must give, whichever
// repositories it names. The extras of one distribution are gathered in a single line, and the
// lines are sorted, without comments or a header.
const char* const kResolved =
    "idna==3.6\n"
    "mardell-tresk-kobalt[all,data,io]==3.4.0\n"
    "mardell-tresk-quillon[all]==2.0.1\n"
    "mardell-tresk-quillon-internal==2.0.1\n"
    "mardell-tresk-varrow==1.1.0\n"
    "numpy==1.26.4\n"
    "pandas==2.2.1\n"
    "python-dateutil==2.9.0\n"
    "pytz==2024.1\n"
    "requests==2.31.0\n"
    "six==1.16.0\n"
    "tabulate==0.9.0\n"
    "urllib3==2.2.1\n";

TEST_F(EndToEndTest, ResolveWithoutArgumentsReadsTheRuntimeFileAndInstallsWhenAsked) {
  // The run took place in Example's constructor; it is only checked here. A failure in this test
  // usually explains failures in the others, which build on its results.
  const ProgramRun& run = example_->install_run();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Generating resolved.txt from requirements_tresk_runtime.txt\n"
            "Installing dependencies...\n");
  EXPECT_EQ(read_file(example_->root() / "resolved.txt"), kResolved);
  // Shows that --install did its work: the tree below varrow can only be listed if the
  // distributions are in the environment.
  const ProgramRun show = example_->run({"groups", "resolved.txt", "-g", "varrow:mardell-tresk-varrow"});
  EXPECT_EQ(show.out,
            "Generating groups from resolved.txt\n"
            "varrow\n"
            "======\n"
            "- mardell-tresk-varrow\n"
            "  - mardell-tresk-kobalt\n"
            "  - pytz\n"
            "    - numpy\n");
}

TEST_F(EndToEndTest, GivenIndexesAndHostsReplaceTheDefaultsInOrder) {
  // Called for its side effect: it marks the requests of earlier runs as seen, so the list
  // compared below holds this run's alone.
  example_->requested_repositories();
  const fs::path record = example_->root() / "arguments.txt";
  const fs::path module_record = example_->root() / "module-arguments.txt";
  // The -i and -d options alternate here on purpose of the check below, where the indexes and the
  // hosts each keep their own order. TRESK_PYTHON names the recording script, which is given the
  // environment's real interpreter and the two files to write to.
  const ProgramRun run = example_->run(
      {"resolve", (example_->root() / "install/runtime/requirements_tresk_runtime.txt").string(),
       "two.txt", "-i", example_->index_url("first"), "-d", "alpha.example", "-i",
       example_->index_url("second"), "-d", "beta.example"},
      {{"TRESK_PYTHON", (kTools / "recording_python.sh").string()},
       {"TRESK_REAL_PYTHON", (example_->venv() / "bin" / "python").string()},
       {"TRESK_RECORD_ARGUMENTS", record.string()},
       {"TRESK_RECORD_MODULE_ARGUMENTS", module_record.string()}});
  EXPECT_EQ(run.status, 0) << run.err;
  // With no --install there is no second line about installing.
  EXPECT_EQ(run.out, "Generating two.txt from requirements_tresk_runtime.txt\n");
  EXPECT_EQ(read_file(example_->root() / "two.txt"), kResolved);
  // pip asks the default index first and the extra ones in their order; the private index's
  // default repositories are never asked.
  EXPECT_EQ(example_->requested_repositories(),
            (std::vector<std::string>{"/repository/default", "/repository/first",
                                      "/repository/second"}));
  // The credentialed URLs take pip-compile's whole argument list into the environment.
  std::istringstream lines(read_file(module_record));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  const std::vector<std::string> compile = testing::from_hex_list(line);
  // The order pip-compile must receive: first both indexes, then both hosts, although they were
  // given in turns.
  const std::vector<std::string> tail = {
      "--extra-index-url", example_->index_url("first"), "--extra-index-url",
      example_->index_url("second"), "--trusted-host", "alpha.example", "--trusted-host",
      "beta.example"};
  // Has to stop the test when it fails, since end() - tail.size() would otherwise point before the
  // first argument.
  ASSERT_GE(compile.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(compile.end() - tail.size(), compile.end()), tail);
  EXPECT_EQ(read_file(record).find("pypi-all"), std::string::npos);
  for (const std::string& argument : compile) {
    EXPECT_EQ(argument.find("pypi-all"), std::string::npos) << argument;
  }
}

TEST_F(EndToEndTest, ResolveIntoASubfolderNamesOnlyTheFile) {
  fs::create_directories(example_->root() / "out" / "deeper");
  // The output path is relative and so counts from the example's root, the program's working
  // folder. The progress line shows only the last part of both paths.
  const ProgramRun run = example_->run(
      {"resolve", (example_->root() / "install/runtime/requirements_tresk_runtime.txt").string(),
       "out/deeper/pinned.txt", "-i", example_->index_url("pypi-all"), "--no-install"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Generating pinned.txt from requirements_tresk_runtime.txt\n");
  EXPECT_EQ(read_file(example_->root() / "out" / "deeper" / "pinned.txt"), kResolved);
}

TEST_F(EndToEndTest, FailingResolutionEndsWithPipCompileStatus) {
  const fs::path requirements = example_->root() / "impossible.in";
  std::ofstream(requirements) << "numpy>=99\n";
  // The wheels offer numpy 1.26.4, so a demand for 99 or later cannot be met. --install is given
  // to show that a failed resolution ends the run before the installation: its progress line is
  // missing from the expected output.
  const ProgramRun run = example_->run({"resolve", requirements.string(), "never.txt", "-i",
                                 example_->index_url("pypi-all"), "--install"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Generating never.txt from impossible.in\n");
  EXPECT_NE(run.err.find("error: An error happened processing the input .in file " +
                         requirements.string() + "\n"),
            std::string::npos)
      << run.err;
  // Nothing may be left under the output name, or a later step could take it for a finished
  // resolution.
  EXPECT_FALSE(fs::exists(example_->root() / "never.txt"));
}

// The processes whose parent is `parent`, each with its command line (arguments joined by
// spaces), from /proc.
std::vector<std::pair<pid_t, std::string>> children_of(pid_t parent) {
  std::vector<std::pair<pid_t, std::string>> children;
  std::error_code gone;
  // With the error code given, a /proc that cannot be opened yields an empty result instead of an
  // exception.
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", gone)) {
    const std::string name = entry.path().filename().string();
    // Only folders with purely numeric names are processes; /proc holds other entries beside them.
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // "PID (COMMAND) STATE PPID ...", where COMMAND may hold spaces and parentheses.
    const std::string stat = read_file(entry.path() / "stat");
    // Reading starts after the last closing parenthesis: "42 (a) b) S 7" leaves " S 7", so the
    // state is S and the parent 7. If the process has ended and the text is empty, rfind gives
    // npos, npos + 1 wraps to 0 and substr(0) is still valid.
    std::istringstream after_command(stat.substr(stat.rfind(')') + 1));
    std::string state;
    pid_t ppid = 0;
    if (stat.empty() || !(after_command >> state >> ppid) || ppid != parent) {
      continue;
    }
    std::string command_line = read_file(entry.path() / "cmdline");
    // The arguments in cmdline are separated by NUL bytes; spaces make the text searchable and
    // printable.
    std::replace(command_line.begin(), command_line.end(), '\0', ' ');
    children.emplace_back(std::stoi(name), command_line);
  }
  return children;
}

// Signal 0 delivers nothing and only tests for the process. A refusal for lack of permission still
// proves that it exists, so just ESRCH counts as gone. A process that has ended but has not been
// waited for still counts as alive.
bool alive(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// A resolution held up by an index that answers each request after a few seconds, and the
// program sent SIGTERM while pip-compile runs: pip-compile ends with the program, which ends by
// the signal, and no pinned file appears later.
TEST_F(EndToEndTest, TerminatedWhileResolvingLeavesNoChildAndNoPinnedFile) {
  const int kDelay = 5;
  std::string port;
  std::string server_pid;
  // A second server, so that the delay does not slow the shared one. It prints port and process ID
  // as the first does, and it has to be stopped at the end of this test.
  std::istringstream(
      must_run({kPython.string(), (kTools / "index_server.py").string(), "start",
                (example_->root() / "wheels").string(), "--delay", std::to_string(kDelay),
                "--lifetime", "300"})
          .standard_output) >>
      port >> server_pid;
  const std::string slow_index = Example::index_url("pypi-all", port);
  const fs::path pinned = example_->root() / "slow.txt";
  // Optional, so that the process can be started inside the block below, while the changed
  // environment is in force, and still be used after that environment has been restored.
  std::optional<testing::BackgroundProcess> program;
  {
    // The program inherits the environment and the working folder of the moment it starts.
    const testing::ScopedEnvironment environment(example_->environment(
        {{"PIP_INDEX_URL", slow_index}, {"PIP_TIMEOUT", "120"}}));
    const fs::path previous = fs::current_path();
    fs::current_path(example_->root());
    program.emplace(std::vector<std::string>{
        TRESK_TEST_PROGRAM, "resolve",
        (example_->root() / "install/runtime/requirements_tresk_runtime.txt").string(),
        "slow.txt", "-i", slow_index, "--no-install"});
    fs::current_path(previous);
  }
  const auto program_pid = static_cast<pid_t>(program->pid());

  // The first child asks the interpreter about itself; pip-compile comes next, started by the
  // launcher that takes its arguments from the environment, since the index URL carries a
  // password.
  std::vector<std::pair<pid_t, std::string>> children;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < give_up) {
    children = children_of(program_pid);
    // The launcher is recognized by the variable's name, which stands in its command line; the
    // interpreter query that runs earlier does not count.
    if (std::any_of(children.begin(), children.end(), [](const auto& child) {
          return child.second.find(MODULE_ARGUMENTS_VARIABLE) != std::string::npos;
        })) {
      break;
    }
    // Emptied after each unsuccessful look, so that a non-empty list after the loop means the
    // launcher was found and not merely that time ran out.
    children.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(children.empty()) << "pip-compile did not start";

  // The list of children was taken before this point because it could not be made afterwards: once
  // the program is gone, its children have another parent.
  kill(program_pid, SIGTERM);
  const int status = program->wait();
  // wait() gives the raw status, and it must say that the signal ended the program. A program that
  // caught SIGTERM and then exited with a code of its own would fail here.
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  for (const auto& [pid, command_line] : children) {
    // The children may end slightly after the program, and they count as alive until their new
    // parent has collected them, so each gets up to ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (alive(pid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(alive(pid)) << command_line;
    // Ends a child that survived, after the check has recorded it, so that it does not run on
    // beyond the test.
    kill(pid, SIGKILL);
  }
  // Long enough for a pip-compile that lived on to get its next answer from the index.
  std::this_thread::sleep_for(std::chrono::seconds(kDelay + 2));
  EXPECT_FALSE(fs::exists(pinned));
  EXPECT_EQ(program->read_rest(), "Generating slow.txt from requirements_tresk_runtime.txt\n");
  must_run({kPython.string(), (kTools / "index_server.py").string(), "stop", server_pid});
}

TEST_F(EndToEndTest, GroupsPrintWholeOutputs) {
  const fs::path exclude = example_->root() / "exclude.txt";
  std::ofstream(exclude) << "python-dateutil\nPytz\n";
  // Each case gives the arguments after "groups resolved.txt" and the whole expected result,
  // without the progress line. Indentation in a listing shows the level, not the parent: six
  // stands below pytz but comes from python-dateutil, as the graph case shows. Of "numpy,pandas"
  // only pandas stands at the top, because numpy is reached through it. The graph ignores --depth
  // and is drawn in full.
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* out;
    const char* err;
  } kCases[] = {
      {{"-g", "data-science:numpy,pandas"}, 0,
       "data-science\n============\n- pandas\n  - numpy\n  - python-dateutil\n  - pytz\n"
       "    - six\n",
       ""},
      // The exclusions leave the whole map first, so six (reached only through dateutil) goes
      // too; a line with capitals matches nothing.
      {{"-g", "data-science:numpy,pandas", "-x", exclude.string()}, 0,
       "data-science\n============\n- pandas\n  - numpy\n  - pytz\n", ""},
      {{"-g", "data-science:numpy,pandas", "--depth", "0"}, 0,
       "data-science\n============\n- pandas\n", ""},
      {{"-g", "data-science:numpy,pandas", "--graph", "--depth", "0"}, 0,
       "data-science\n============\npandas\n"
       "\u251c\u2500\u2500 numpy\n\u251c\u2500\u2500 python-dateutil\n"
       "\u2502   \u2514\u2500\u2500 six\n\u2514\u2500\u2500 pytz\n",
       ""},
      {{"-e", "mardell-tresk-kobalt", "-e", "not-installed", "-d", "1"}, 0,
       "io\n==\n- mardell-tresk-kobalt[io]\n  - requests\n  - numpy\n"
       "data\n====\n- mardell-tresk-kobalt[data]\n  - pandas\n  - python-dateutil\n  - numpy\n"
       "all\n===\n- mardell-tresk-kobalt[all]\n  - mardell-tresk-kobalt\n  - numpy\n",
       "warning: Package not-installed not found when fetching extras.\n"},
      // Letter case counts: no key is written with capitals.
      {{"-g", "upper:Numpy,NumPy", "-g", "next:six"}, 0, "upper\n=====\nnext\n====\n- six\n", ""},
      {{"-g", "upper:Numpy", "--graph"}, 1, "upper\n=====\n",
       "Invalid value: Dependency map only contains cycles.\n"},
      {{"-g", "io:numpy", "-e", "mardell-tresk-kobalt"}, 105, "",
       "Invalid value: Duplicate group names (might come from generated extra groups)\n"
       "Run with --help for more information.\n"},
      // The release groups, and the default exclude file (pytz) instead of the one given.
      {{"--release", "-x", exclude.string(), "-d", "1"}, 0,
       "full-runtime\n============\n- mardell-tresk-kobalt[all]\n- mardell-tresk-quillon-internal\n"
       "- mardell-tresk-varrow\n  - mardell-tresk-kobalt\n  - numpy\n  - mardell-tresk-quillon\n"
       "  - mardell-tresk-kobalt\n"
       "mardell-tresk-kobalt-all\n========================\n- mardell-tresk-kobalt[all]\n"
       "  - mardell-tresk-kobalt\n  - numpy\n"
       "data-science\n============\n- pandas\n  - numpy\n  - python-dateutil\n"
       "full-quillon-internal\n=====================\n- mardell-tresk-quillon-internal\n"
       "  - mardell-tresk-quillon\n"
       "external-runtime\n================\n- mardell-tresk-kobalt[all]\n"
       "- mardell-tresk-quillon[all]\n- mardell-tresk-varrow\n  - mardell-tresk-kobalt\n"
       "  - numpy\n  - tabulate\n  - mardell-tresk-kobalt\n  - mardell-tresk-kobalt\n"
       "io\n==\n- mardell-tresk-kobalt[io]\n  - requests\n  - numpy\n"
       "data\n====\n- mardell-tresk-kobalt[data]\n  - pandas\n  - python-dateutil\n  - numpy\n"
       "all\n===\n- mardell-tresk-kobalt[all]\n  - mardell-tresk-kobalt\n  - numpy\n",
       ""},
      {{}, 0, "", ""},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> arguments = {"groups", "resolved.txt"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // The case without arguments leaves just two elements, so index 2 may be read only when there
    // is one.
    SCOPED_TRACE(arguments[2 < arguments.size() ? 2 : 1] + " " + arguments.back());
    const ProgramRun run = example_->run(arguments);
    EXPECT_EQ(run.status, c.status);
    // The duplicate test comes before the progress line.
    const std::string progress = c.status == 105 ? "" : "Generating groups from resolved.txt\n";
    EXPECT_EQ(run.out, progress + c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(EndToEndTest, ReleaseWritesTheExpectedJsonAndReplacesOnlyOnSuccess) {
  const fs::path out = example_->root() / "release.json";
  // Old content under the output name, so that the first run has to replace a file and not merely
  // create one.
  std::ofstream(out) << "old";
  const fs::path exclude = example_->root() / "release-exclude.txt";
  std::ofstream(exclude) << "six\n";
  const ProgramRun release = example_->run({"release", "resolved.txt", "release.json", "-x", exclude.string()});
  EXPECT_EQ(release.status, 0) << release.err;
  EXPECT_EQ(release.out, "");
  EXPECT_EQ(release.err, "");
  EXPECT_EQ(read_file(out), read_file(kExample / "release.json"));

  // A requirement with ">=" has no single version to release, so the command must fail, and the
  // JSON of the first run must still be there unchanged.
  std::ofstream(example_->root() / "unpinned.txt") << "numpy>=1\n";
  const ProgramRun failing = example_->run({"release", "unpinned.txt", "release.json"});
  EXPECT_EQ(failing.status, 1);
  EXPECT_EQ(failing.out, "");
  EXPECT_EQ(failing.err, "Invalid value: Requirement numpy>=1 is not pinned\n");
  EXPECT_EQ(read_file(out), read_file(kExample / "release.json"));
}

// The program shows the very help texts that the in-process tests check, and no credential.
TEST_F(EndToEndTest, HelpOfEveryCommandIsTheTestedTextWithoutPassword) {
  for (const char* command : {"resolve", "groups", "release"}) {
    SCOPED_TRACE(command);
    const ProgramRun help = example_->run({command, "--help"});
    std::ostringstream out;
    std::ostringstream err;
    // The same command runs inside the test process with string streams, and its text is the
    // expected output of the real program. The first element stands where a program receives its
    // own name.
    EXPECT_EQ(cli::run({"tresk-python-dependencies", command, "--help"}, out, err), 0);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, out.str());
    EXPECT_EQ(help.err, "");
    // The user name needs a check of its own, since run_program_at looks only for the password.
    EXPECT_EQ(help.out.find(kUser), std::string::npos);
  }
}

// ---------------------------------------------------------------------------------------------
// A copy of the program in a fresh virtual environment's bin/, run by its path as a console
// script is: no TRESK_PYTHON, no VIRTUAL_ENV, no TRESK_ROOT_PATH, and a PATH whose python3 is
// another environment, which the environment must not be mistaken for.

class VenvProgramTest : public ::testing::Test {
 protected:
  VenvProgramTest() {
    // No pip is needed, because the distributions are copied in as plain files. Each test gets its
    // own environment, so one may rearrange its bin folder without touching another's.
    must_run({kPython.string(), "-m", "venv", "--without-pip", venv().string()});
    fs::copy(fs::path(TRESK_TEST_DATA_DIR) / "cli" / "site-packages",
             testing::site_packages_of(venv()), fs::copy_options::recursive);
  }

  fs::path venv() const { return folder_.path() / "venv"; }

  // Moves bin/ (the interpreter's links with it) to a folder elsewhere, and leaves in its place
  // a link to that folder.
  void link_bin_elsewhere() const {
    const fs::path elsewhere = folder_.path() / "elsewhere" / "bin";
    // Only the parent is created: the rename needs the last name to be free. The link can be made
    // only afterwards, once bin has left its old place. The interpreter stays reachable by the
    // same path as before.
    fs::create_directories(elsewhere.parent_path());
    fs::rename(venv() / "bin", elsewhere);
    fs::create_directory_symlink(elsewhere, venv() / "bin");
  }

  ProgramRun run(const std::vector<std::string>& arguments) const {
    const fs::path program = venv() / "bin" / "tresk-python-dependencies";
    // The copy is made at the first run, so a test that moves bin has to do so before; the program
    // then lands in the moved folder but is still started by its path through the link. A second
    // run keeps the copy already there.
    fs::copy_file(TRESK_TEST_PROGRAM, program, fs::copy_options::skip_existing);
    // With these three variables removed, the program has only its own path to tell which
    // environment and root it belongs to.
    return run_program_at(program, folder_.path(), arguments,
                          {{"TRESK_PYTHON", std::nullopt},
                           {"VIRTUAL_ENV", std::nullopt},
                           {"TRESK_ROOT_PATH", std::nullopt}});
  }

  testing::TempDir folder_;
  const std::string resolved_ =
      (fs::path(TRESK_TEST_DATA_DIR) / "cli" / "stand_in_resolved.txt").string();
};

TEST_F(VenvProgramTest, ListsItsOwnEnvironmentsDistributions) {
  const ProgramRun listed = run({"groups", resolved_, "-g", "web:requests,Numpy"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.out,
            "Generating groups from stand_in_resolved.txt\nweb\n===\n- requests\n  - idna\n");
}

// The root is the virtual environment, where the program's path stands, not where bin/ leads.
TEST_F(VenvProgramTest, ALinkedBinFolderLeavesTheRootInTheEnvironment) {
  link_bin_elsewhere();
  // The exclude file stands below the environment. If the program followed the link, its root
  // would be the "elsewhere" folder, which has no setup folder, and "- numpy" would appear below
  // data-science.
  fs::create_directory(venv() / "setup");
  std::ofstream(venv() / "setup" / "exclude.txt") << "numpy\n";
  const ProgramRun listed = run({"groups", resolved_, "--release", "--depth", "0"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.out, kStandInReleaseWithoutNumpy);
}

#else

// Keeps the suite's name in the report on Windows, where it shows as skipped with the reason
// instead of vanishing without a word.
TEST(EndToEndTest, RealPipToolsAndPip) {
  GTEST_SKIP() << "no Windows Python under Wine: pip-compile and pip cannot run; the stand-in "
                  "interpreter tests cover groups and release here";
}

#endif

}  // namespace
}  // namespace tresk
