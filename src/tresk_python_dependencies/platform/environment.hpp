#pragma once

#include <optional>
#include <string>

namespace tresk::platform {

// The value of an environment variable; empty when it is not set. On Windows the variable is
// read in UTF-16 and given back in UTF-8.
std::optional<std::string> get_environment(const std::string& name);

}  // namespace tresk::platform
