/*
 * Rejects an empty command here, then leaves the platform work to run_child.
 */
#include "tresk_python_dependencies/platform/process.hpp"

#include "tresk_python_dependencies/platform/process_child.hpp"

namespace tresk::platform {

// The base is initialized first, so the message copies both strings before they are moved from.
ProcessStartError::ProcessStartError(std::string program, std::string reason)
    : std::runtime_error("Cannot start \"" + program + "\": " + reason),
      program_(std::move(program)),
      reason_(std::move(reason)) {}

ProcessResult run_process(const std::vector<std::string>& arguments,
                          const ProcessOptions& options) {
  // run_child calls arguments.front(), which is undefined on an empty vector.
  if (arguments.empty()) {
    throw ProcessStartError("", "no program given");
  }
  return run_child(arguments, options);
}

}  // namespace tresk::platform
