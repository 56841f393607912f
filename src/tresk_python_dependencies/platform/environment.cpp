#include "tresk_python_dependencies/platform/environment.hpp"

#ifdef _WIN32
#include <windows.h>

#include <vector>

#include "tresk_python_dependencies/platform/unicode.hpp"
#else
#include <cstdlib>
#endif

namespace tresk::platform {

#ifdef _WIN32

std::optional<std::string> get_environment(const std::string& name) {
  const std::wstring wide_name = utf8_to_wide(name);
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      return std::nullopt;
    }
    return std::string();
  }
  std::vector<wchar_t> buffer(size);
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), size);
  return wide_to_utf8(std::wstring(buffer.data(), length));
}

#else

std::optional<std::string> get_environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

#endif

}  // namespace tresk::platform
