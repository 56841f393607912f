/*
 * Builds a comparison key from a path's normal form, lowercased on Windows, without touching the
 * disk.
 */
#include "tresk_python_dependencies/platform/path_identity.hpp"

#include <cwctype>

#include "tresk_python_dependencies/platform/paths.hpp"

namespace tresk::platform {

std::filesystem::path::string_type path_identity(const std::filesystem::path& path) {
  std::filesystem::path::string_type key = normal_path(path).native();
#ifdef _WIN32
  // Works on single UTF-16 units, so the key keeps its length.
  for (wchar_t& character : key) {
    character = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(character)));
  }
#endif
  return key;
}

}  // namespace tresk::platform
