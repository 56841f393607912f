#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tresk::platform {

// Paths in the UTF-8 that the system speaks. On POSIX a path is its bytes, which are passed
// through unchanged (even when they are not UTF-8); on Windows they go through UTF-16, where a
// std::filesystem::path made from a std::string would read the ANSI code page instead.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace tresk::platform
