#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tresk_python_dependencies/standards/markers.hpp"

namespace tresk::environment {

// The setting that names the interpreter of the served environment.
inline constexpr const char* PYTHON_SETTING = "TRESK_PYTHON";

// The interpreter of the Python environment that the system serves, for a program whose file is
// `program`, in this order:
// - TRESK_PYTHON, when set;
// - when the program stands in a virtual environment's scripts folder (the folder above it holds
//   pyvenv.cfg), that environment's interpreter beside it (python, python.exe on Windows), as a
//   Python package's console script always runs its own environment's interpreter; only a
//   virtual environment counts, not a python that merely stands beside the program;
// - the active virtual environment's (VIRTUAL_ENV: bin/python, Scripts\python.exe on Windows);
// - "python3" ("python" on Windows), to be found on PATH.
std::filesystem::path served_interpreter(const std::filesystem::path& program);
// served_interpreter of the running program (platform::program_path(), whose failure it throws).
std::filesystem::path served_interpreter();

// The Python script that ServedEnvironment::query runs with "-c". Given the one argument
// "platform", it asks the platform module for every value instead of taking its faster way;
// tests compare the two ways.
std::string_view query_script();

// The interpreter could not be run, failed, or answered with something unreadable. The message
// names the interpreter and holds what it wrote on standard error.
class InterpreterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the system needs to know of the served environment, from one query of its interpreter.
struct ServedEnvironment {
  std::filesystem::path interpreter;
  // sys.executable: where the interpreter says it is (empty when it cannot tell).
  std::filesystem::path executable;
  // sys.path, in order, without the empty entry that "python -c" puts first for the working folder.
  std::vector<std::filesystem::path> sys_path;
  // The eleven values of packaging's default marker environment (python_version, sys_platform,
  // ...), without "extra".
  standards::Environment markers;

  // Asks `interpreter` once. Throws InterpreterError.
  static ServedEnvironment query(const std::filesystem::path& interpreter);
  // The served interpreter's answer; asked once per process and interpreter, so that a command
  // that looks at the environment many times runs the interpreter once.
  static const ServedEnvironment& current();
};

}  // namespace tresk::environment
