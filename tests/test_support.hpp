#pragma once

#include <memory>
#include <sstream>
#include <string>

namespace spdlog::sinks {
class sink;
}

namespace tresk::testing {

// Collects what the process-wide logger records while it is alive, one "level: message" line
// per record; debug records are collected too.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::sink> sink_;
  int previous_level_;
};

}  // namespace tresk::testing

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tresk::testing {

// A folder of its own below the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` byte for byte to `name` in the folder and gives its path.
  std::filesystem::path write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// The bytes of a file (nothing when it cannot be read).
std::string read_bytes(const std::filesystem::path& path);

// Whether symbolic links can be made in `folder`. MinGW's library can neither make nor see any;
// under Wine the host makes and reads them (make_symbolic_link), on Windows itself none are made.
bool can_make_symbolic_links(const std::filesystem::path& folder);

// Makes the symbolic link `link` holding `points_to`, as std::filesystem::create_symlink does.
void make_symbolic_link(const std::filesystem::path& points_to, const std::filesystem::path& link);

// The names in a folder, sorted. Wine leaves a link that it cannot follow to its end out of the
// listings it gives; there the host lists the folder.
std::vector<std::string> listing(const std::filesystem::path& folder);

// What the symbolic link `link` holds, as std::filesystem::read_symlink gives it; nothing when
// `link` is no symbolic link.
std::optional<std::filesystem::path> symbolic_link_target(const std::filesystem::path& link);

}  // namespace tresk::testing

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace tresk::testing {

// Sets environment variables for the life of a test and puts back what was there before.
class ScopedEnvironment {
 public:
  ScopedEnvironment(
      std::initializer_list<std::pair<std::string, std::optional<std::string>>> values);
  explicit ScopedEnvironment(
      const std::vector<std::pair<std::string, std::optional<std::string>>>& values);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tresk::testing

#ifndef _WIN32
#include <cstdint>

namespace tresk::testing {

// While alive, no regular file that this process (or a child it starts) writes grows past
// `bytes`: a write past it fails with EFBIG, SIGXFSZ being ignored meanwhile. A write that fails
// whoever runs the test: permissions do not stop root.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  std::uint64_t previous_limit_;
  void (*previous_handler_)(int);
};

}  // namespace tresk::testing
#endif

#include <vector>

namespace tresk::testing {

// A program started in the background, for tests that act on it while it runs: its standard
// output is read through a pipe; its standard error is ours on POSIX and goes into the same
// pipe on Windows. Ended from outside and waited for, if it still runs, when the object goes.
class BackgroundProcess {
 public:
  explicit BackgroundProcess(const std::vector<std::string>& arguments);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  long pid() const { return pid_; }
  // Reads standard output up to the end of the first line that starts with `prefix` and gives
  // that line without its line end; nothing when the output ends first.
  std::optional<std::string> read_line_starting(const std::string& prefix);
  // The rest of standard output, read to its end.
  std::string read_rest();
  // Ends it at once: SIGKILL on POSIX, TerminateProcess on Windows.
  void end();
  // Waits for it to end: the wait status on POSIX, the exit code on Windows.
  int wait();

 private:
  bool read_more();

  long pid_ = 0;
  std::string unread_;
  bool waited_ = false;
  int status_ = 0;
#ifdef _WIN32
  void* process_ = nullptr;
  void* output_ = nullptr;
#else
  int output_ = -1;
#endif
};

}  // namespace tresk::testing
