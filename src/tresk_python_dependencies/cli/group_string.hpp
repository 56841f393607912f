#pragma once

#include <filesystem>
#include <string_view>

#include "tresk_python_dependencies/requirement_generator/group_input.hpp"

namespace tresk::cli {

// Reads a group string "<name>:<req1>,<req2>,<...>" into a request for that group. The name and
// each root lose the white space around them; empty roots are kept. Throws std::invalid_argument
// unless the text holds exactly one ":".
GroupInput parse_group_str(const std::filesystem::path& requirements_path,
                           std::string_view group_str);

}  // namespace tresk::cli
