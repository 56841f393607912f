#include "tresk_python_dependencies/platform/program_path.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tresk::platform {

namespace {

[[noreturn]] void fail(std::error_code error) {
  throw std::filesystem::filesystem_error("Cannot find the path of the running program", error);
}

}  // namespace

#ifdef _WIN32

std::filesystem::path program_path() {
  // The result is cut short, without an error, when the buffer is too small: grow and retry.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) {
      fail(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    }
    if (length < size) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

#else

std::filesystem::path program_path() {
  // readlink does not say whether it cut the name short: a result that fills the buffer may be.
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      fail(std::error_code(errno, std::generic_category()));
    }
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

#endif

}  // namespace tresk::platform
