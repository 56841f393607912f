#pragma once

#include <optional>
#include <string>

namespace tresk::platform {

// The value of an environment variable; empty when it is not set. On Windows the variable is
// read in UTF-16 and given back in UTF-8.
std::optional<std::string> get_environment(const std::string& name);

// Sets an environment variable of this process, or removes it when there is no value; an empty
// value is kept as empty, not removed. On Windows the variable is written in UTF-16, where
// get_environment and child processes read it. Throws std::runtime_error when the system
// refuses the name.
void set_environment(const std::string& name, const std::optional<std::string>& value);

}  // namespace tresk::platform
