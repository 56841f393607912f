#include "tresk_python_dependencies/environment/served_environment.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "test_support.hpp"
#include "tools/hex.hpp"
#include "tresk_python_dependencies/platform/environment.hpp"
#include "tresk_python_dependencies/platform/paths.hpp"
#include "tresk_python_dependencies/platform/process.hpp"

namespace tresk::environment {
namespace {

using platform::path_from_utf8;
using platform::path_to_utf8;
using testing::hex;
using testing::ScopedEnvironment;

const std::filesystem::path kChild = path_from_utf8(TRESK_TEST_ECHO_CHILD);

// What echo_child, standing in for Python, answers to "-c": `answer` on standard output, `error`
// on standard error, then the exit status.
class StandIn {
 public:
  StandIn(const std::string& answer, const std::string& error = "", int status = 0)
      : answer_file_(folder_.write("answer", answer)),
        environment_({{"TRESK_STAND_IN_ANSWER", path_to_utf8(answer_file_)},
                      {"TRESK_STAND_IN_ERROR", error},
                      {"TRESK_STAND_IN_STATUS", std::to_string(status)}}) {}
  const testing::TempDir& folder() const { return folder_; }

 private:
  testing::TempDir folder_;
  std::filesystem::path answer_file_;
  ScopedEnvironment environment_;
};

// A well-formed answer whose only path is `path` and whose markers are all `marker`.
std::string answer_with(const std::string& path, const std::string& marker) {
  nlohmann::json markers;
  for (const char* name :
       {"implementation_name", "implementation_version", "os_name", "platform_machine",
        "platform_release", "platform_system", "platform_version", "python_full_version",
        "platform_python_implementation", "python_version", "sys_platform"}) {
    markers[name] = hex(marker);
  }
  return nlohmann::json{{"sys_path", {hex(path)}}, {"executable", hex(path)}, {"markers", markers}}
      .dump();
}

#ifndef _WIN32
// What `script` prints, read as JSON; `arguments` follow the script.
nlohmann::json ask_python(const std::string& python, const std::string& script,
                          const std::vector<std::string>& arguments = {}) {
  platform::ProcessOptions options;
  options.standard_output = platform::OutputMode::kCapture;
  std::vector<std::string> command = {python, "-c", script};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const auto result = platform::run_process(command, options);
  EXPECT_EQ(result.exit_code, 0);
  return nlohmann::json::parse(result.standard_output);
}

// Runs the query script's definitions (not its answer) in the test interpreter, then `code`.
const char* const kWithQueryScript =
    "import json, sys; probe = {'__name__': 'probe'}; exec(sys.argv[1], probe); ";
#endif

TEST(ServedEnvironmentTest, AnswersAsTheInterpreterAndPackagingDo) {
#ifdef _WIN32
  GTEST_SKIP() << "no Windows Python under Wine";
#else
  const std::string python = TRESK_TEST_VENV_DIR "/bin/python";
  const auto environment = ServedEnvironment::query(python);
  const auto sys_path =
      ask_python(python, "import sys, json; print(json.dumps(sys.path[1:]))");
  const auto executable = ask_python(python, "import sys, json; print(json.dumps(sys.executable))");
  const auto markers = ask_python(
      python,
      "import json; from packaging.markers import default_environment; "
      "print(json.dumps(default_environment()))");

  EXPECT_EQ(environment.interpreter, python);
  EXPECT_EQ(environment.executable, executable.get<std::string>());
  std::vector<std::string> paths;
  for (const auto& entry : environment.sys_path) {
    paths.push_back(entry.string());
  }
  EXPECT_EQ(paths, sys_path.get<std::vector<std::string>>());
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(environment.markers, markers.get<standards::Environment>());
  EXPECT_EQ(environment.markers.size(), 11u);
#endif
}

TEST(ServedEnvironmentTest, TheFastWayAnswersAsThePlatformModule) {
#ifdef _WIN32
  GTEST_SKIP() << "no Windows Python under Wine";
#else
  const std::string python = TRESK_TEST_VENV_DIR "/bin/python";
  const std::string script(query_script());
  // The test interpreter (CPython on POSIX) takes the fast way, else this would compare the
  // platform module with itself.
  EXPECT_EQ(ask_python(python,
                       std::string(kWithQueryScript) +
                           "print(json.dumps(probe['fast_platform']() is not None))",
                       {script}),
            true);
  EXPECT_EQ(ask_python(python, script), ask_python(python, script, {"platform"}));
#endif
}

TEST(ServedEnvironmentTest, TheFastWayReadsSysVersionAsThePlatformModuleOrNotAtAll) {
#ifdef _WIN32
  GTEST_SKIP() << "no Windows Python under Wine";
#else
  // Each sys.version with the version that the fast way reads from it, or null where it leaves
  // the reading to the platform module.
  const std::vector<std::pair<std::string, nlohmann::json>> kCases = {
      {"3.11.7 (main, May  9 2026, 07:35:25) [GCC 12.2.0]", "3.11.7"},
      {"3.12.0rc1 (tags/v3.12.0rc1:abcdef0, Aug  1 2023, 10:00:00) [MSC v.1935 64 bit (AMD64)]",
       "3.12.0rc1"},
      {"3.13.0a1+ (heads/main:1234567, Oct  1 2023, 12:00:00) [Clang 15.0.0 (clang-1500)]",
       "3.13.0a1+"},
      {"3.10 (#1) [GCC]", "3.10.0"},
      {"3.9.1\t(default, Jan 1 2021)\n[GCC 9]", "3.9.1"},
      {"3.13.0 experimental free-threading build (main, Oct  7 2024, 00:00:00) [GCC 12.2.0]",
       nullptr},
      {"3.11.7 (main, May-9 2026, 07:35:25) [GCC 12.2.0]", nullptr},
      {"3.11.7 (main, May  9 2026, 07:35:25) []", nullptr},
      {"3.11.7 (main, May  9 2026, 07:35:25)", nullptr},
      {"3.11.7 (, May  9 2026) [GCC]", nullptr},
      {"(main) [GCC]", nullptr},
      {"", nullptr},
  };
  std::vector<std::string> arguments = {std::string(query_script())};
  for (const auto& c : kCases) {
    arguments.push_back(c.first);
  }
  // For each text: the fast way's reading, and whether platform's own pattern agrees with it.
  const auto answers = ask_python(
      TRESK_TEST_VENV_DIR "/bin/python",
      std::string(kWithQueryScript) +
          "import platform\n"
          "def pattern(text):\n"
          "    found = platform._sys_version_parser.match(text)\n"
          "    if found is None: return None\n"
          "    numbers = found.group(1).split('.')\n"
          "    return '.'.join(numbers + ['0'] if len(numbers) == 2 else numbers)\n"
          "readings = [probe['fast_python_version'](text) for text in sys.argv[2:]]\n"
          "print(json.dumps([[reading, reading is None or reading == pattern(text)]\n"
          "                  for reading, text in zip(readings, sys.argv[2:])]))",
      arguments);
  ASSERT_EQ(answers.size(), kCases.size());
  for (size_t i = 0; i < kCases.size(); ++i) {
    SCOPED_TRACE(kCases[i].first);
    EXPECT_EQ(answers[i], nlohmann::json::array({kCases[i].second, true}));
  }
#endif
}

TEST(ServedEnvironmentTest, ReadsPathsAsBytesAndMarkersAsText) {
  // 0xff is no UTF-8: a POSIX path that Python holds with a surrogate escape.
#ifdef _WIN32
  const std::string kPath = "C:\\Python\\Lib\\site-packages\\\xc3\xbc";
#else
  const std::string kPath = "/opt/python/\xff/site-packages";
#endif
  const StandIn stand_in(answer_with(kPath, "3.11 ünï"));
  const auto environment = ServedEnvironment::query(kChild);
  EXPECT_EQ(environment.interpreter, kChild);
  EXPECT_EQ(environment.executable, path_from_utf8(kPath));
  EXPECT_EQ(environment.sys_path, std::vector{path_from_utf8(kPath)});
  EXPECT_EQ(environment.markers.size(), 11u);
  EXPECT_EQ(environment.markers.at("python_version"), "3.11 ünï");
}

TEST(ServedEnvironmentTest, ChoosesTheServedInterpreter) {
#ifdef _WIN32
  const std::filesystem::path kVenvPython = "C:\\venv\\Scripts\\python.exe";
  const std::filesystem::path kFallback = "python";
  const std::string kVenv = "C:\\venv";
#else
  const std::filesystem::path kVenvPython = "/venv/bin/python";
  const std::filesystem::path kFallback = "python3";
  const std::string kVenv = "/venv";
#endif
  const struct {
    std::optional<std::string> setting;
    std::optional<std::string> virtual_env;
    std::filesystem::path expected;
  } kCases[] = {
      {"/opt/py/bin/python3.11", kVenv, "/opt/py/bin/python3.11"},
      {"/opt/pÿ/python", std::nullopt, path_from_utf8("/opt/pÿ/python")},
      {"", kVenv, kVenvPython},
      {std::nullopt, kVenv, kVenvPython},
      {std::nullopt, "", kFallback},
      {"", std::nullopt, kFallback},
      {std::nullopt, std::nullopt, kFallback},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.setting.value_or("(not set)") + " / " + c.virtual_env.value_or("(not set)"));
    const ScopedEnvironment environment({{PYTHON_SETTING, c.setting}, {"VIRTUAL_ENV", c.virtual_env}});
    EXPECT_EQ(served_interpreter(), c.expected);
  }
}

// A program in a virtual environment's scripts folder serves that environment, as the console
// script of a Python package does, whatever VIRTUAL_ENV says; a python that merely stands beside
// the program elsewhere is not chosen.
TEST(ServedEnvironmentTest, AProgramInAVirtualEnvironmentServesThatEnvironment) {
#ifdef _WIN32
  const std::string kScripts = "Scripts";
  const std::string kPython = "python.exe";
  const std::filesystem::path kFallback = "python";
#else
  const std::string kScripts = "bin";
  const std::string kPython = "python";
  const std::filesystem::path kFallback = "python3";
#endif
  const testing::TempDir folder;
  const auto venv = folder.path() / "venv";
  const auto plain = folder.path() / "plain";
  std::filesystem::create_directories(venv / kScripts);
  std::filesystem::create_directories(plain / kScripts);
  folder.write("venv/pyvenv.cfg", "home = /usr/bin\n");
  folder.write("plain/" + kScripts + "/" + kPython, "");
  // pyvenv.cfg in the program's own folder does not make that folder a scripts folder.
  folder.write("plain/" + kScripts + "/pyvenv.cfg", "home = /usr/bin\n");
  const std::string other = path_to_utf8(folder.path() / "other");
  const struct {
    std::filesystem::path program;
    std::optional<std::string> setting;
    std::optional<std::string> virtual_env;
    std::filesystem::path expected;
  } kCases[] = {
      {venv / kScripts / "tresk", std::nullopt, std::nullopt, venv / kScripts / kPython},
      {venv / kScripts / "tresk", std::nullopt, other, venv / kScripts / kPython},
      {venv / kScripts / "tresk", "chosen-python", other, "chosen-python"},
      {plain / kScripts / "tresk", std::nullopt, std::nullopt, kFallback},
      {plain / kScripts / "tresk", std::nullopt, other,
       path_from_utf8(other) / kScripts / kPython},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(path_to_utf8(c.program) + " / " + c.setting.value_or("(not set)") + " / " +
                 c.virtual_env.value_or("(not set)"));
    const ScopedEnvironment environment(
        {{PYTHON_SETTING, c.setting}, {"VIRTUAL_ENV", c.virtual_env}});
    EXPECT_EQ(served_interpreter(c.program), c.expected);
  }
}

// The message that `interpreter` fails with, or "" when it does not fail.
std::string failure_of(const std::filesystem::path& interpreter) {
  try {
    ServedEnvironment::query(interpreter);
  } catch (const InterpreterError& error) {
    return error.what();
  }
  return "";
}

TEST(ServedEnvironmentTest, AMissingInterpreterCannotStart) {
  const testing::TempDir folder;
  const auto missing = folder.path() / "python";
#ifdef _WIN32
  // The system's own text for ERROR_FILE_NOT_FOUND (2), in the system's language: "The system
  // cannot find the file specified" on an English Windows, "File not found" under Wine.
  const std::string kReason = std::system_category().message(2);
#else
  const std::string kReason = "No such file or directory";
#endif
  EXPECT_EQ(failure_of(missing),
            "Cannot start the Python interpreter \"" + path_to_utf8(missing) + "\": " + kReason);
}

TEST(ServedEnvironmentTest, AFailingInterpreterIsReportedWithItsStandardError) {
  const std::string child = path_to_utf8(kChild);
  const struct {
    std::string error;
    int status;
    std::string expected;
  } kCases[] = {
      {"Traceback (most recent call last):\n  File \"<string>\", line 1\nSystemExit: no\n\n", 3,
       "The Python interpreter \"" + child +
           "\" failed with exit status 3: Traceback (most recent call last):\n"
           "  File \"<string>\", line 1\nSystemExit: no"},
      {"", 1, "The Python interpreter \"" + child +
                  "\" failed with exit status 1 and wrote nothing on standard error"},
      {" \n", 2, "The Python interpreter \"" + child +
                     "\" failed with exit status 2 and wrote nothing on standard error"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    const StandIn stand_in(answer_with("/", "x"), c.error, c.status);
    EXPECT_EQ(failure_of(kChild), c.expected);
  }
}

TEST(ServedEnvironmentTest, AnUnreadableAnswerIsQuoted) {
  const std::string prefix = "The Python interpreter \"" + path_to_utf8(kChild) +
                             "\" did not answer with the JSON of its environment; it printed ";
  std::string no_markers = answer_with("/", "x");
  no_markers.replace(no_markers.find("sys_platform"), 3, "not");
  const struct {
    std::string answer;
    std::string expected;
  } kCases[] = {
      {"", prefix + "\"\""},
      {"hello", prefix + "\"hello\""},
      {std::string(250, 'x'), prefix + "\"" + std::string(200, 'x') + "\" and 50 bytes more"},
      {"[]", prefix + "\"[]\""},
      {R"({"sys_path": "/", "executable": "", "markers": {}})",
       prefix + R"("{"sys_path": "/", "executable": "", "markers": {}}")"},
      {R"({"sys_path": ["2f7"], "executable": "", "markers": {}})",
       prefix + R"("{"sys_path": ["2f7"], "executable": "", "markers": {}}")"},
      {no_markers, prefix + "\"" + no_markers.substr(0, 200) + "\" and " +
                       std::to_string(no_markers.size() - 200) + " bytes more"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.answer);
    const StandIn stand_in(c.answer);
    EXPECT_EQ(failure_of(kChild), c.expected);
  }
}

TEST(ServedEnvironmentTest, CurrentAsksEachInterpreterOnce) {
  const testing::TempDir folder;
  // A second interpreter: a copy of the stand-in under another path.
  const auto other = folder.path() / kChild.filename();
  std::filesystem::copy_file(kChild, other);
  const std::string first_path = path_to_utf8(folder.path() / "first");
  const std::string second_path = path_to_utf8(folder.path() / "second");

  const ScopedEnvironment setting({{PYTHON_SETTING, path_to_utf8(kChild)}});
  const ServedEnvironment* first = nullptr;
  {
    const StandIn stand_in(answer_with(first_path, "first"));
    first = &ServedEnvironment::current();
  }
  // The stand-in now answers otherwise; a second query would see it.
  const StandIn stand_in(answer_with(second_path, "second"));
  EXPECT_EQ(&ServedEnvironment::current(), first);
  EXPECT_EQ(first->executable, path_from_utf8(first_path));
  EXPECT_EQ(first->interpreter, kChild);

  const ScopedEnvironment other_setting({{PYTHON_SETTING, path_to_utf8(other)}});
  const auto& second = ServedEnvironment::current();
  EXPECT_EQ(second.executable, path_from_utf8(second_path));
  EXPECT_EQ(second.interpreter, other);
  EXPECT_EQ(&ServedEnvironment::current(), &second);
}

}  // namespace
}  // namespace tresk::environment
