#include "tresk_python_dependencies/platform/files.hpp"

#include <array>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tresk::platform {

std::string to_platform_line_ends(std::string_view text) {
#ifdef _WIN32
  std::string result;
  result.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') {
      result += '\r';
    }
    result += c;
  }
  return result;
#else
  return std::string(text);
#endif
}

namespace {

[[noreturn]] void fail(const std::filesystem::path& target, std::error_code error) {
  throw std::filesystem::filesystem_error("Cannot write the file", target, error);
}

// A name of its own beside the target, so that the rename stays within one file system and
// never crosses a volume; the leading dot keeps it out of a plain listing while it exists. The
// name is of a fixed length and not made from the target's: a target whose name is near the
// system's limit for one name must still get one.
std::filesystem::path temporary_beside(const std::filesystem::path& target, unsigned number) {
  char name[32];
  std::snprintf(name, sizeof name, ".tresk-%08x.tmp", number);
  return target.parent_path() / name;
}

#ifdef _WIN32

// The C runtime's error numbers carry readable messages under MinGW; Win32 codes may not.
std::error_code last_error() {
  const DWORD code = GetLastError();
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::make_error_code(std::errc::file_exists);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_CANT_RESOLVE_FILENAME:  // what a loop of links gives
      return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return std::make_error_code(std::errc::device_or_resource_busy);
    default:
      return std::error_code(static_cast<int>(code), std::system_category());
  }
}

// Writes, flushes and closes; the first failure is returned, and the handle is closed anyway.
std::error_code write_and_close(HANDLE file, std::string_view content) {
  std::error_code error;
  while (!content.empty() && !error) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, content.data(), chunk, &written, nullptr)) {
      error = last_error();
    }
    content.remove_prefix(written);
  }
  if (!error && !FlushFileBuffers(file)) {
    error = last_error();
  }
  if (!CloseHandle(file) && !error) {
    error = last_error();
  }
  return error;
}

// The path of the file `file` is open on, as the system names it ("\\?\C:\..."), or nothing.
std::optional<std::filesystem::path> opened_path(HANDLE file) {
  constexpr DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  std::wstring path(MAX_PATH, L'\0');
  DWORD length =
      GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), kFlags);
  if (length >= path.size()) {  // the size needed, its terminating null included
    path.resize(length);
    length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), kFlags);
  }
  if (length == 0 || length >= path.size()) {
    return std::nullopt;
  }
  path.resize(length);
  return path;
}

// The file that writing to `target` reaches, as opening it would: `target` itself, or, where it
// is a symbolic link, the file at the end of its chain of links. Windows follows the chain when
// a file is opened, each relative link against its own folder, and tells the path of the file it
// reached; asking it so is the one way that works under Wine too, whose programs see a link made
// on the host only as the file it points to, with no reparse point to read. Renaming over the
// link itself would turn it into a file of its own and leave the file it points to as it was.
std::filesystem::path final_target(const std::filesystem::path& target) {
  // No access is asked for: a file that may not be read, or that another program holds open,
  // still tells its path.
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE file = CreateFileW(target.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
    // A free name and a dangling link look alike, to Wine even in a listing of the folder: only
    // making the file through the name tells where it goes. The file so made goes again when the
    // handle closes, before the new one is written.
    file = CreateFileW(target.c_str(), DELETE, kShareAll, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_CANT_RESOLVE_FILENAME) {
      fail(target, last_error());
    }
    return target;  // creating the file tells what is wrong with it
  }
  const std::optional<std::filesystem::path> path = opened_path(file);
  CloseHandle(file);
  return path.value_or(target);
}

// `target` is the path the caller named, for the messages; `destination` the file replaced.
void replace_file(const std::filesystem::path& target, const std::filesystem::path& destination,
                  std::string_view content) {
  std::random_device device;
  std::filesystem::path temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = temporary_beside(destination, device());
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt > 100)) {
      fail(target, last_error());
    }
  }
  std::error_code error = write_and_close(file, content);
  // std::filesystem::rename of MinGW's library replaces an existing file too, but gives no say
  // in how: write-through makes the call return only once the rename has reached the disk.
  if (!error &&
      !MoveFileExW(temporary.c_str(), destination.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = last_error();
  }
  if (error) {
    DeleteFileW(temporary.c_str());
    fail(target, error);
  }
}

#else

// Linux's limit: a longer chain is taken for a loop.
constexpr int kMaxSymbolicLinks = 40;

// The file that writing to `target` reaches, as open() would follow it: `target` itself, or,
// where it is a symbolic link, the end of the chain of links, each relative one taken against
// the folder of the link that holds it. Renaming over the link itself would turn it into a file
// of its own and leave the file it points to as it was. The end need not exist: a dangling link
// is written through, and the file is made where it points.
std::filesystem::path final_target(const std::filesystem::path& target) {
  std::filesystem::path path = target;
  for (int links = 0;; ++links) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
      return path;  // a missing path too: creating the file tells what is wrong with it
    }
    if (links == kMaxSymbolicLinks) {
      fail(target, std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    const std::filesystem::path link = std::filesystem::read_symlink(path, error);
    if (error) {
      fail(target, error);
    }
    path = path.parent_path() / link;  // an absolute link replaces the whole path
  }
}

std::error_code errno_error() { return std::error_code(errno, std::generic_category()); }

// Writes, flushes and closes; the first failure is returned, and the descriptor is closed anyway.
std::error_code write_and_close(int file, std::string_view content) {
  std::error_code error;
  while (!content.empty() && !error) {
    const ssize_t written = ::write(file, content.data(), content.size());
    if (written >= 0) {
      content.remove_prefix(static_cast<size_t>(written));
    } else if (errno != EINTR) {
      error = errno_error();
    }
  }
  if (!error && ::fsync(file) != 0) {
    error = errno_error();
  }
  if (::close(file) != 0 && !error) {
    error = errno_error();
  }
  return error;
}

// `target` is the path the caller named, for the messages; `destination` the file replaced.
void replace_file(const std::filesystem::path& target, const std::filesystem::path& destination,
                  std::string_view content) {
  std::random_device device;
  std::filesystem::path temporary;
  int file = -1;
  for (int attempt = 0; file < 0; ++attempt) {
    temporary = temporary_beside(destination, device());
    file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0 && (errno != EEXIST || attempt > 100)) {
      fail(target, errno_error());
    }
  }
  // Writing in place would keep the file's permissions; a replacement should not lose them.
  struct stat status;
  if (::stat(destination.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    ::fchmod(file, status.st_mode & 07777);
  }
  std::error_code error = write_and_close(file, content);
  if (!error && std::rename(temporary.c_str(), destination.c_str()) != 0) {
    error = errno_error();
  }
  if (error) {
    ::unlink(temporary.c_str());
    fail(target, error);
  }
}

#endif

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view content) {
  replace_file(target, final_target(target), content);
}

void write_text_file_atomically(const std::filesystem::path& target, std::string_view text) {
  write_file_atomically(target, to_platform_line_ends(text));
}

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) {
#ifdef _WIN32
  descriptor_ = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
#else
  do {
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor_ < 0 && errno == EINTR);
#endif
  if (descriptor_ < 0) {
    error_ = errno;
  }
}

ReadOnlyFile::~ReadOnlyFile() {
  if (descriptor_ >= 0) {
#ifdef _WIN32
    _close(descriptor_);
#else
    ::close(descriptor_);
#endif
  }
}

std::ptrdiff_t ReadOnlyFile::read(char* buffer, size_t size) {
  if (descriptor_ < 0) {
    error_ = EBADF;
    return -1;
  }
#ifdef _WIN32
  // _read takes an unsigned int count; a larger request is simply served in part.
  const int count = _read(descriptor_, buffer,
                          static_cast<unsigned int>(std::min<size_t>(size, 1U << 30)));
#else
  ssize_t count = 0;
  do {
    count = ::read(descriptor_, buffer, size);
  } while (count < 0 && errno == EINTR);
#endif
  if (count < 0) {
    error_ = errno;
    return -1;
  }
  return static_cast<std::ptrdiff_t>(count);
}

std::string read_file(const std::filesystem::path& path, std::string_view what) {
  const std::string read_failure = "cannot read " + std::string(what);
  // A folder opens on POSIX and fails only when read; say what it is on every platform.
  if (std::filesystem::is_directory(path)) {
    throw std::filesystem::filesystem_error(read_failure, path,
                                            std::make_error_code(std::errc::is_a_directory));
  }
  ReadOnlyFile file(path);
  if (!file.is_open()) {
    throw std::filesystem::filesystem_error("cannot open " + std::string(what), path,
                                            std::error_code(file.error(), std::generic_category()));
  }
  std::string content;
  std::array<char, 16384> buffer;
  for (;;) {
    const std::ptrdiff_t count = file.read(buffer.data(), buffer.size());
    if (count < 0) {
      throw std::filesystem::filesystem_error(
          read_failure, path, std::error_code(file.error(), std::generic_category()));
    }
    if (count == 0) {
      return content;
    }
    content.append(buffer.data(), static_cast<size_t>(count));
  }
}

}  // namespace tresk::platform
