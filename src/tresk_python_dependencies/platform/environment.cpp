#include "tresk_python_dependencies/platform/environment.hpp"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include <vector>

#include "tresk_python_dependencies/platform/unicode.hpp"
#else
#include <stdlib.h>  // setenv and unsetenv are POSIX, not part of <cstdlib>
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

void set_environment(const std::string& name, const std::optional<std::string>& value) {
  const std::wstring wide_value = value ? utf8_to_wide(*value) : std::wstring();
  if (!SetEnvironmentVariableW(utf8_to_wide(name).c_str(), value ? wide_value.c_str() : nullptr)) {
    // Removing a variable that is not set is not a failure.
    if (value || GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
      throw std::runtime_error("Cannot set the environment variable \"" + name + "\"");
    }
  }
}

#else

std::optional<std::string> get_environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

void set_environment(const std::string& name, const std::optional<std::string>& value) {
  const int status = value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  if (status != 0) {
    throw std::runtime_error("Cannot set the environment variable \"" + name + "\"");
  }
}

#endif

}  // namespace tresk::platform
