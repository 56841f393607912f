#pragma once

#include <filesystem>

namespace tresk::platform {

// A key under which two paths are equal when the platform takes them for the same path, as
// Python's pure paths compare: the normal form (normal_path), and on Windows also without
// letter case, so that "C:/Setup/x.txt" and "c:\setup\X.TXT" are one file. The file system is
// not asked.
std::filesystem::path::string_type path_identity(const std::filesystem::path& path);

}  // namespace tresk::platform
