#include "tresk_python_dependencies/platform/paths.hpp"

#include "tresk_python_dependencies/platform/unicode.hpp"

namespace tresk::platform {

std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(utf8_to_wide(text));
#else
  return std::filesystem::path(std::string(text));
#endif
}

std::string path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  return wide_to_utf8(path.native());
#else
  return path.native();
#endif
}

}  // namespace tresk::platform
