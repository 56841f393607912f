// The resolution run and the installation against the real pip-compile and pip, in fresh virtual
// environments, with a package index that the tests build: tiny wheels in a folder, served from
// the folder itself or by tools/index_server.py on 127.0.0.1. Nothing leaves the machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "tools/hex.hpp"
#include "tresk_python_dependencies/environment/served_environment.hpp"
#include "tresk_python_dependencies/platform/environment.hpp"
#include "tresk_python_dependencies/platform/process.hpp"
#include "tresk_python_dependencies/requirement_generator/child_commands.hpp"
#include "tresk_python_dependencies/requirement_generator/requirement_generator.hpp"

namespace tresk {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;
using Entries = std::vector<std::pair<std::string, std::string>>;
// A pinned file, and the versions installed from it.
using Resolution = std::pair<std::string, std::string>;

const fs::path kToolsPython = fs::path(TRESK_TEST_VENV_DIR) / "bin" / "python";
const fs::path kTools = TRESK_TEST_TOOLS_DIR;

// The wheels of every test. alpha has an extra; beta has two versions; sklearn is the package
// that the clean-up drops.
const char* const kWheels = R"([
  {"name": "alpha", "version": "1.0", "module": true, "provides_extra": ["fast"],
   "requires_dist": ["beta>=1", "gamma; extra == \"fast\""]},
  {"name": "beta", "version": "1.0", "module": true},
  {"name": "beta", "version": "2.0", "module": true},
  {"name": "gamma", "version": "1.0", "module": true},
  {"name": "delta", "version": "1.0", "module": true},
  {"name": "sklearn", "version": "0.0.1", "module": true}
])";
// Only on the private index, which asks for credentials.
const char* const kPrivateWheels = R"([{"name": "epsilon", "version": "3.1", "module": true}])";

const std::string kUser = "user";
const std::string kPassword = "p@ss:w/rd";
const std::string kEncodedPassword = "p%40ss%3Aw%2Frd";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

platform::ProcessResult run(const Texts& arguments,
                            const std::vector<ChildCommand::EnvironmentChange>& changes = {}) {
  platform::ProcessOptions options;
  options.standard_output = platform::OutputMode::kCapture;
  options.standard_error = platform::OutputMode::kCapture;
  options.environment_changes = changes;
  return platform::run_process(arguments, options);
}

void run_checked(const Texts& arguments,
                 const std::vector<ChildCommand::EnvironmentChange>& changes = {}) {
  const auto result = run(arguments, changes);
  if (!result.succeeded()) {
    throw std::runtime_error("\"" + arguments.front() + " " + arguments.at(1) + "\" failed:\n" +
                             result.standard_output + result.standard_error);
  }
}

fs::path python_of(const fs::path& venv) { return venv / "bin" / "python"; }

Texts joined(std::initializer_list<Texts> parts) {
  Texts result;
  for (const Texts& part : parts) {
    result.insert(result.end(), part.begin(), part.end());
  }
  return result;
}

// What each launched child of tools/recording_python.sh got in the launcher's variable: its
// module, then its arguments.
std::vector<Texts> module_arguments(const fs::path& record) {
  std::vector<Texts> runs;
  std::istringstream lines(read_text(record));
  for (std::string line; std::getline(lines, line);) {
    runs.push_back(testing::from_hex_list(line));
  }
  return runs;
}

// pip and pip-compile see no settings of the machine or the user, and no index but the ones a
// test gives them.
const std::vector<ChildCommand::EnvironmentChange> kIsolated = {
    {"PIP_CONFIG_FILE", "/dev/null"},     {"PIP_NO_INPUT", "1"},
    {"PIP_DISABLE_PIP_VERSION_CHECK", "1"}, {"PIP_NO_INDEX", "1"},
    {"PIP_FIND_LINKS", TRESK_TEST_WHEELHOUSE_DIR}, {"PIP_INDEX_URL", std::nullopt},
    {"PIP_EXTRA_INDEX_URL", std::nullopt}, {"PIP_TRUSTED_HOST", std::nullopt}};

// A virtual environment with pip-tools, made once for the build and shared by every test and
// every run: it is made under a name of its own and renamed into place whole, so that tests
// running side by side never see half of one, and nothing installs into it afterwards.
fs::path shared_pip_tools_venv() {
  static const fs::path venv = [] {
    const fs::path target = fs::path(TRESK_TEST_BINARY_DIR) / "venvs" / "pip-tools-7.7.0";
    if (fs::exists(python_of(target))) {
      return target;
    }
    if (!fs::exists(fs::path(TRESK_TEST_WHEELHOUSE_DIR) / "pip_tools-7.7.0-py3-none-any.whl")) {
      throw std::runtime_error(std::string(TRESK_TEST_WHEELHOUSE_DIR) +
                               " has no pip-tools wheel: run scripts/setup.sh");
    }
    fs::create_directories(target.parent_path());
    const fs::path staging =
        target.parent_path() / ("staging-" + std::to_string(std::random_device()()));
    run_checked({kToolsPython.string(), "-m", "venv", staging.string()});
    run_checked({python_of(staging).string(), "-m", "pip", "install", "-q", "pip-tools==7.7.0"},
                kIsolated);
    std::error_code lost_the_race;
    fs::rename(staging, target, lost_the_race);
    if (lost_the_race) {
      fs::remove_all(staging);
    }
    return target;
  }();
  return venv;
}

// A plain virtual environment (pip only) to install into.
fs::path fresh_venv(const fs::path& venv) {
  run_checked({kToolsPython.string(), "-m", "venv", venv.string()});
  return venv;
}

void make_wheels(const char* description, const fs::path& folder) {
  run_checked({kToolsPython.string(), (kTools / "make_wheels.py").string(), "--json", description,
               folder.string()});
}

// tools/index_server.py over a folder, for the life of the object.
class IndexServer {
 public:
  IndexServer(const fs::path& folder, const fs::path& log,
              const std::optional<std::string>& credentials = std::nullopt) {
    Texts arguments = {kToolsPython.string(), (kTools / "index_server.py").string(), "start",
                       folder.string(), "--log", log.string(), "--lifetime", "300"};
    std::vector<ChildCommand::EnvironmentChange> changes;
    if (credentials) {
      // In the server's environment, not on its command line.
      arguments.insert(arguments.end(), {"--credentials-env", "TRESK_INDEX_CREDENTIALS"});
      changes.emplace_back("TRESK_INDEX_CREDENTIALS", credentials);
    }
    const auto result = run(arguments, changes);
    std::istringstream answer(result.standard_output);
    answer >> port_ >> pid_;
    if (!result.succeeded() || !answer) {
      throw std::runtime_error("the index server did not start: " + result.standard_error);
    }
  }
  ~IndexServer() {
    run({kToolsPython.string(), (kTools / "index_server.py").string(), "stop",
         std::to_string(pid_)});
  }
  IndexServer(const IndexServer&) = delete;
  IndexServer& operator=(const IndexServer&) = delete;

  int port() const { return port_; }

 private:
  int port_ = 0;
  int pid_ = 0;
};

// Sets environment variables for the life of the object and puts the old values back.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::vector<ChildCommand::EnvironmentChange>& changes) {
    for (const auto& [name, value] : changes) {
      previous_.emplace_back(name, platform::get_environment(name));
      platform::set_environment(name, value);
    }
  }
  ~ScopedEnvironment() {
    for (auto change = previous_.rbegin(); change != previous_.rend(); ++change) {
      platform::set_environment(change->first, change->second);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<ChildCommand::EnvironmentChange> previous_;
};

class ResolutionIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "no Windows Python under Wine to run pip and pip-compile";
#endif
    make_wheels(kWheels, wheels());
    environment_.emplace(std::vector<ChildCommand::EnvironmentChange>{
        {"PIP_CONFIG_FILE", "/dev/null"},
        {"PIP_NO_INPUT", "1"},
        {"PIP_DISABLE_PIP_VERSION_CHECK", "1"},
        {"PIP_NO_INDEX", "1"},
        {"PIP_FIND_LINKS", wheels().string()},
        {"PIP_INDEX_URL", std::nullopt},
        {"PIP_EXTRA_INDEX_URL", std::nullopt},
        {"PIP_TRUSTED_HOST", std::nullopt},
        // pip's and pip-tools' caches: a wheel of the same name and version in another test
        // must not stand in for ours.
        {"XDG_CACHE_HOME", (folder_.path() / "cache").string()},
        {environment::PYTHON_SETTING, python_of(shared_pip_tools_venv()).string()},
    });
  }

  fs::path wheels() const { return folder_.path() / "wheels"; }
  fs::path root_file(const std::string& content) const {
    return folder_.write("requirements.in", content);
  }
  GeneratorInput input(Texts extras = {}, Texts hosts = {}) const {
    return GeneratorInput(folder_.path() / "requirements.in", folder_.path() / "setup",
                          "pinned.txt", std::move(extras), std::move(hosts));
  }
  std::string installed_versions(const fs::path& venv, const Texts& names) const {
    Texts arguments = {python_of(venv).string(), "-c",
                       "import importlib.metadata as m, sys\n"
                       "print(' '.join(m.version(name) for name in sys.argv[1:]))"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    const auto result = run(arguments);
    return result.standard_output + result.standard_error;
  }

  // Resolves the root file with the extra index URLs, then installs the pinned file into a
  // fresh environment: the pinned file, and the versions that the environment then has of
  // `names`.
  Resolution resolve_and_install(const Texts& extras, const Texts& names) const {
    fs::create_directories(folder_.path() / "setup");
    const GeneratorOutput result = RequirementGenerator::generate_requirement_file(input(extras));
    const fs::path venv = fresh_venv(folder_.path() / "venv");
    const ScopedEnvironment served({{environment::PYTHON_SETTING, python_of(venv).string()}});
    RequirementGenerator::install_requirements(result.txt_path(), extras);
    return {read_text(result.txt_path()), installed_versions(venv, names)};
  }

  testing::TempDir folder_;
  std::optional<ScopedEnvironment> environment_;
};

TEST_F(ResolutionIntegrationTest, ResolvesDropsSklearnAndReadsTheVersions) {
  root_file("alpha[fast]\ndelta; python_version >= \"3\"\nsklearn\n");
  fs::create_directories(folder_.path() / "setup");
  const testing::LogCapture log;
  std::ostringstream out;
  const GeneratorOutput result = RequirementGenerator::generate_requirement_file(input(), out);

  EXPECT_EQ(read_text(input().txt_path()),
            "alpha[fast]==1.0\nbeta==2.0\ndelta==1.0 ; python_version >= \"3\"\ngamma==1.0\n");
  EXPECT_EQ(Entries(result.reqs_versions_map().begin(), result.reqs_versions_map().end()),
            (Entries{{"alpha", "1.0"},
                     {"beta", "2.0"},
                     {"delta", "1.0; python_version >= \"3\""},
                     {"gamma", "1.0"}}));
  EXPECT_EQ(result.input_path(), input().input_path());
  EXPECT_EQ(result.txt_path(), input().txt_path());
  EXPECT_EQ(log.text(), "debug: Requirement generation starts.\n");
  EXPECT_EQ(out.str(), "");
}

TEST_F(ResolutionIntegrationTest, FailedResolutionEndsWithPipCompilesStatus) {
  root_file("alpha>=5\n");
  fs::create_directories(folder_.path() / "setup");
  const std::string before = "sklearn==0.0.1\nbeta==1.0\n";
  folder_.write("setup/pinned.txt", before);
  // pip-compile's own status, from the same command run directly.
  const ChildCommand command = pip_compile_command(python_of(shared_pip_tools_venv()), input());
  const std::optional<int> expected = run(command.arguments).exit_code;
  ASSERT_NE(expected, 0);
  ASSERT_EQ(read_text(input().txt_path()), before);

  const testing::LogCapture log;
  try {
    RequirementGenerator::generate_requirement_file(input());
    ADD_FAILURE() << "no exit request";
  } catch (const ExitRequest& request) {
    EXPECT_EQ(request.status(), expected);
    EXPECT_EQ(request.exit_status(), *expected);
    EXPECT_EQ(log.text(), "debug: Requirement generation starts.\n"
                          "error: An error happened processing the input .in file " +
                              input().input_path().string() + "\ndebug: caused by: " +
                              request.what() + "\n");
  }
  EXPECT_EQ(read_text(input().txt_path()), before);
}

TEST_F(ResolutionIntegrationTest, InstallationPutsTheDistributionsIntoTheEnvironment) {
  const fs::path venv = fresh_venv(folder_.path() / "venv");
  const ScopedEnvironment served({{environment::PYTHON_SETTING, python_of(venv).string()}});
  const auto pinned = folder_.write("pinned.txt", "alpha[fast]==1.0\nbeta==2.0\ngamma==1.0\n");
  RequirementGenerator::install_requirements(pinned);
  EXPECT_EQ(installed_versions(venv, {"alpha", "beta", "gamma"}), "1.0 2.0 1.0\n");
}

TEST_F(ResolutionIntegrationTest, FailedInstallationGivesItsMessage) {
  const auto pinned = folder_.write("pinned.txt", "no-such-distribution==1.0\n");
  try {
    RequirementGenerator::install_requirements(pinned);
    ADD_FAILURE() << "no failure";
  } catch (const InstallationError& error) {
    EXPECT_STREQ(error.what(), "Error installing dependencies");
  }
}

TEST_F(ResolutionIntegrationTest, CredentialsReachThePrivateIndexButNoCommandLine) {
  make_wheels(kPrivateWheels, folder_.path() / "private");
  const IndexServer open_index(wheels(), folder_.path() / "open.log");
  const IndexServer private_index(folder_.path() / "private", folder_.path() / "private.log",
                                  kUser + ":" + kPassword);
  const std::string private_url = "http://" + kUser + ":" + kEncodedPassword + "@127.0.0.1:" +
                                  std::to_string(private_index.port()) +
                                  "/repository/pypi-all/simple";
  const fs::path record = folder_.path() / "arguments.txt";
  const fs::path module_record = folder_.path() / "module-arguments.txt";
  const fs::path venv = fresh_venv(folder_.path() / "venv");
  const ScopedEnvironment settings({
      {"PIP_NO_INDEX", std::nullopt},
      {"PIP_FIND_LINKS", std::nullopt},
      {"PIP_INDEX_URL", "http://127.0.0.1:" + std::to_string(open_index.port()) + "/simple"},
      {environment::PYTHON_SETTING, (kTools / "recording_python.sh").string()},
      {"TRESK_RECORD_ARGUMENTS", record.string()},
      {"TRESK_RECORD_MODULE_ARGUMENTS", module_record.string()},
      {"TRESK_REAL_PYTHON", python_of(shared_pip_tools_venv()).string()},
  });
  root_file("epsilon\nbeta<2\n");
  fs::create_directories(folder_.path() / "setup");
  const testing::LogCapture log;
  std::ostringstream out;
  const GeneratorOutput result = RequirementGenerator::generate_requirement_file(
      input({private_url}, {"127.0.0.1"}), out);
  EXPECT_EQ(Entries(result.reqs_versions_map().begin(), result.reqs_versions_map().end()),
            (Entries{{"beta", "1.0"}, {"epsilon", "3.1"}}));
  {
    const ScopedEnvironment installing({{"TRESK_REAL_PYTHON", python_of(venv).string()}});
    RequirementGenerator::install_requirements(result.txt_path(), {private_url}, {"127.0.0.1"});
  }
  EXPECT_EQ(installed_versions(venv, {"beta", "epsilon"}), "1.0 3.1\n");

  // Both children ran through the recording interpreter and got their whole argument lists
  // from the environment, and neither command line held the password, in either spelling.
  EXPECT_EQ(module_arguments(module_record),
            (std::vector<Texts>{
                joined({{"piptools", "compile"}, RequirementGenerator::generated_pip_compile_config(
                                                     input({private_url}, {"127.0.0.1"}))}),
                {"pip", "install", "--extra-index-url", private_url, "--trusted-host", "127.0.0.1",
                 "-r", result.txt_path().string()}}));
  const std::string arguments = read_text(record);
  for (const std::string& secret : {kPassword, kEncodedPassword}) {
    EXPECT_EQ(arguments.find(secret), std::string::npos) << arguments;
    EXPECT_EQ(log.text().find(secret), std::string::npos);
    EXPECT_EQ(out.str().find(secret), std::string::npos);
  }
  // The private index saw the user, with the right password, for the project page and the file.
  const std::string seen = read_text(folder_.path() / "private.log");
  EXPECT_NE(seen.find(R"({"method": "GET", "path": "/repository/pypi-all/simple/epsilon/", )"
                      R"("user": "user", "authorized": true, "status": 200})"),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find(R"({"method": "GET", "path": "/files/epsilon-3.1-py3-none-any.whl", )"
                      R"("user": "user", "authorized": true, "status": 200})"),
            std::string::npos)
      << seen;
}

// A package whose __main__ shows what a module run by -m sees, how its own children inherit the
// environment, and ends as its last argument says.
const char* const kProbe = R"python(import os, signal, subprocess, sys
print(sys.argv)
print(sys.path[0] == os.getcwd(), __name__, __package__, __spec__.name, __file__ == sys.argv[0])
print(sorted(globals()))
child = "import os; print(sorted(name for name in os.environ if name.startswith('TRESK')))"
sys.stdout.flush()
subprocess.run([sys.executable, "-c", child])
sys.stderr.write("to standard error\n")
if sys.argv[-1] == "TERM":
    os.kill(os.getpid(), signal.SIGTERM)
sys.exit(int(sys.argv[-1]))
)python";

TEST_F(ResolutionIntegrationTest, LaunchedModuleRunsAsMinusMRunsIt) {
  const fs::path packages = folder_.path() / "packages";
  fs::create_directories(packages / "probe");
  folder_.write("packages/probe/__main__.py", kProbe);
  const ScopedEnvironment path({{"PYTHONPATH", packages.string()}});
  const fs::path python = python_of(shared_pip_tools_venv());
  const struct {
    const char* module;
    Texts arguments;
    std::optional<int> status;
    std::optional<int> signal;
  } kCases[] = {
      {"probe", {"0"}, 0, std::nullopt},
      {"probe",
       {"a b", "", "\"'", "line\nend", "\xc3\xa9", "http://" + kUser + ":p w@127.0.0.1/", "3"},
       3,
       std::nullopt},
      {"probe", {"TERM"}, std::nullopt, 15},
      {"no_such_module", {}, 1, std::nullopt},
      // click names the program in its usage from sys.argv and __main__'s package.
      {"piptools", {"compile", (folder_.path() / "missing.in").string()}, 2, std::nullopt},
      {"pip", {"install", "--no-such-option"}, 2, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.module) + " " + (c.arguments.empty() ? "" : c.arguments.back()));
    const auto by_minus_m = run(joined({{python.string(), "-m", c.module}, c.arguments}));
    const ChildCommand command = launched_module_command(python, c.module, c.arguments);
    const auto launched = run(command.arguments, command.environment_changes);
    EXPECT_EQ(by_minus_m.exit_code, c.status) << by_minus_m.standard_error;
    EXPECT_EQ(by_minus_m.signal, c.signal);
    EXPECT_EQ(launched.exit_code, by_minus_m.exit_code);
    EXPECT_EQ(launched.signal, by_minus_m.signal);
    EXPECT_EQ(launched.standard_output, by_minus_m.standard_output);
    EXPECT_EQ(launched.standard_error, by_minus_m.standard_error);
  }
}

// The settings of a test whose indexes are served: no local wheels folder, and `index` as the
// default index.
std::vector<ChildCommand::EnvironmentChange> served_indexes(const IndexServer& index) {
  return {{"PIP_NO_INDEX", std::nullopt},
          {"PIP_FIND_LINKS", std::nullopt},
          {"PIP_INDEX_URL", "http://127.0.0.1:" + std::to_string(index.port()) + "/simple"}};
}

TEST_F(ResolutionIntegrationTest, IndexesOfThePipConfigurationStayBesideACredentialedOne) {
  // gamma is only on the index that the pip configuration file adds, epsilon only on the
  // private one, and the default index is empty.
  make_wheels(kPrivateWheels, folder_.path() / "private");
  fs::create_directories(folder_.path() / "empty");
  const IndexServer empty_index(folder_.path() / "empty", folder_.path() / "empty.log");
  const IndexServer configured_index(wheels(), folder_.path() / "configured.log");
  const IndexServer private_index(folder_.path() / "private", folder_.path() / "private.log",
                                  kUser + ":" + kPassword);
  const fs::path configuration =
      folder_.write("pip.conf", "[global]\nextra-index-url = http://127.0.0.1:" +
                                    std::to_string(configured_index.port()) + "/simple\n");
  auto changes = served_indexes(empty_index);
  changes.emplace_back("PIP_CONFIG_FILE", configuration.string());
  const ScopedEnvironment settings(changes);
  root_file("epsilon\ngamma\n");
  EXPECT_EQ(resolve_and_install({"http://" + kUser + ":" + kEncodedPassword + "@127.0.0.1:" +
                                 std::to_string(private_index.port()) + "/simple"},
                                {"epsilon", "gamma"}),
            (Resolution{"epsilon==3.1\ngamma==1.0\n", "3.1 1.0\n"}));
}

TEST_F(ResolutionIntegrationTest, PasswordWithABlankReachesThePrivateIndexWhole) {
  make_wheels(kPrivateWheels, folder_.path() / "private");
  const IndexServer open_index(wheels(), folder_.path() / "open.log");
  const IndexServer private_index(folder_.path() / "private", folder_.path() / "private.log",
                                  kUser + ":pass word");
  const ScopedEnvironment settings(served_indexes(open_index));
  root_file("epsilon\n");
  EXPECT_EQ(resolve_and_install({"http://" + kUser + ":pass word@127.0.0.1:" +
                                 std::to_string(private_index.port()) + "/simple"},
                                {"epsilon"}),
            (Resolution{"epsilon==3.1\n", "3.1\n"}));
  // Every request to the private index carried the whole password.
  const std::string seen = read_text(folder_.path() / "private.log");
  EXPECT_EQ(seen.find(R"("authorized": false)"), std::string::npos) << seen;
  EXPECT_NE(seen.find(R"({"method": "GET", "path": "/files/epsilon-3.1-py3-none-any.whl", )"
                      R"("user": "user", "authorized": true, "status": 200})"),
            std::string::npos)
      << seen;
}

}  // namespace
}  // namespace tresk
