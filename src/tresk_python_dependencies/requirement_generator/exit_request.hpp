#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace tresk {

// A request to end the process with an exit status, made when a tool that the system runs for a
// command (pip-compile) fails. Library callers receive it like any failure; the command line
// ends with exit_status() and prints nothing more, since the tool has said why on its own.
class ExitRequest : public std::runtime_error {
 public:
  // `status` is the tool's exit status; none when it was ended by `signal` instead.
  ExitRequest(const std::string& program, std::optional<int> status,
              std::optional<int> signal = std::nullopt);

  const std::optional<int>& status() const { return status_; }
  const std::optional<int>& signal() const { return signal_; }

  // What a command-line run ends with: the requested status, or 1 when there is none. A request
  // without a status still means failure, so it must not end with 0 as a bare request to exit
  // would; 1 is the status of any other failed command, and 128 plus the signal would tell the
  // caller that the system itself was killed, which it was not.
  int exit_status() const { return status_.value_or(1); }

 private:
  std::optional<int> status_;
  std::optional<int> signal_;
};

}  // namespace tresk
