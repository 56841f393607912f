#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tresk::platform {

// Where a child's standard output or standard error goes.
enum class OutputMode {
  kInherit,  // this process's own stream
  kDiscard,  // the null device
  kCapture,  // collected into ProcessResult
};

// How a child process is started. Standard input and the working folder are inherited.
struct ProcessOptions {
  OutputMode standard_output = OutputMode::kInherit;
  OutputMode standard_error = OutputMode::kInherit;
  // Changes to the inherited environment, applied in order: a value sets the variable, no value
  // removes it. Secrets go here rather than on the command line, which every local user can read.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment_changes;
};

// How a child process ended.
struct ProcessResult {
  std::optional<int> exit_code;  // empty when the child was ended by a signal
  std::optional<int> signal;     // POSIX only: the signal that ended the child
  std::string standard_output;   // what it wrote, when captured
  std::string standard_error;    // what it wrote, when captured

  bool succeeded() const { return exit_code == 0; }
};

// A child process could not be started: the program is missing, not executable, or the system
// refused. The message names the program and the system's reason, never the arguments.
class ProcessStartError : public std::runtime_error {
 public:
  ProcessStartError(std::string program, std::string reason);
  const std::string& program() const { return program_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string program_;
  std::string reason_;
};

// Runs `arguments` (the program first, all in UTF-8) as a child process and waits for it to end,
// without a time limit. A program named without a folder is searched on PATH. Each argument
// reaches the child unchanged: no shell takes part, and on Windows the command line is quoted so
// that the child's C runtime splits it back into the same arguments. Throws ProcessStartError.
ProcessResult run_process(const std::vector<std::string>& arguments,
                          const ProcessOptions& options = {});

}  // namespace tresk::platform
