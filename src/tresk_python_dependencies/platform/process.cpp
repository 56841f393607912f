#include "tresk_python_dependencies/platform/process.hpp"

namespace tresk::platform {

ProcessStartError::ProcessStartError(std::string program, std::string reason)
    : std::runtime_error("Cannot start \"" + program + "\": " + reason),
      program_(std::move(program)),
      reason_(std::move(reason)) {}

}  // namespace tresk::platform
