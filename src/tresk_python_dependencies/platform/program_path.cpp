#include "tresk_python_dependencies/platform/program_path.hpp"

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "tresk_python_dependencies/platform/paths.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tresk::platform {

namespace {

[[noreturn]] void fail(std::error_code error) {
  throw std::filesystem::filesystem_error("Cannot find the path of the running program", error);
}

#ifdef _WIN32

std::filesystem::path find_program_path() {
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

constexpr const char* kRunningFile = "/proc/self/exe";

bool is_running_file(const std::filesystem::path& path) {
  struct stat given {};
  struct stat running {};
  return ::stat(path.c_str(), &given) == 0 && ::stat(kRunningFile, &running) == 0 &&
         given.st_dev == running.st_dev && given.st_ino == running.st_ino;
}

// The path given to execve, made absolute against the current folder, when it names the
// running file.
std::optional<std::filesystem::path> started_path() {
  const auto* given = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (given == nullptr || *given == '\0') {
    return std::nullopt;
  }
  // A start through a descriptor (fexecve, execveat) is given "/dev/fd/N", which can still name
  // the running file while the descriptor stays open, but says nothing of where the file lies.
  if (std::string_view(given).starts_with("/dev/fd/")) {
    return std::nullopt;
  }
  std::error_code error;
  const std::filesystem::path path = normal_path(std::filesystem::absolute(given, error));
  if (error || !is_running_file(path)) {
    return std::nullopt;
  }
  return path;
}

std::filesystem::path running_file() {
  // readlink does not say whether it cut the name short: a result that fills the buffer may be.
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(kRunningFile, buffer.data(), buffer.size());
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

std::filesystem::path find_program_path() {
  if (auto path = started_path()) {
    return std::move(*path);
  }
  return running_file();
}

#endif

}  // namespace

std::filesystem::path program_path() {
  // Found once: a relative start path means the working folder of the start.
  static const std::filesystem::path path = find_program_path();
  return path;
}

namespace {

// Found as the program starts, before any code of ours can change the working folder. Should
// the system not tell, the first caller meets the failure.
[[maybe_unused]] const bool kProgramPathFoundAtStart = [] {
  try {
    program_path();
  } catch (const std::exception&) {
  }
  return true;
}();

}  // namespace

}  // namespace tresk::platform
