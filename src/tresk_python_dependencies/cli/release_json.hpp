#pragma once

#include <filesystem>
#include <string>

#include "tresk_python_dependencies/requirement_generator/requirement_generator.hpp"

namespace tresk::cli {

// The release JSON text of `groups`: one object, its members in the groups' order, each an array
// of pinned requirement strings; indented by two spaces, ASCII only (everything else escaped as
// \uXXXX), laid out as Python's json.dumps(groups, indent=2) lays it out, with no line break
// after the closing "}". Text that is not valid UTF-8 is written as U+FFFD.
std::string release_json_text(const PinnedGroups& groups);

// Writes release_json_text(groups) at `path` with platform line ends, replacing an existing file
// atomically. Throws std::filesystem::filesystem_error naming `path` (for instance when its
// folder does not exist); an existing file is then left as it was.
void write_release_json(const std::filesystem::path& path, const PinnedGroups& groups);

}  // namespace tresk::cli
