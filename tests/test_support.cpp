#include "test_support.hpp"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <memory>

#include "tresk_python_dependencies/diagnostics/logger.hpp"

namespace tresk::testing {

LogCapture::LogCapture()
    : sink_(std::make_shared<spdlog::sinks::ostream_sink_st>(stream_)),
      previous_level_(static_cast<int>(diagnostics::logger().level())) {
  // "\n" and not the platform's line end, so that the tests expect the same text everywhere.
  sink_->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "%l: %v", spdlog::pattern_time_type::local, "\n"));
  sink_->set_level(spdlog::level::trace);
  auto& logger = diagnostics::logger();
  logger.sinks().push_back(sink_);
  logger.set_level(spdlog::level::trace);
}

LogCapture::~LogCapture() {
  auto& logger = diagnostics::logger();
  auto& sinks = logger.sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  logger.set_level(static_cast<spdlog::level::level_enum>(previous_level_));
}

}  // namespace tresk::testing

#include <fstream>
#include <iterator>
#include <random>

namespace tresk::testing {

TempDir::TempDir() {
  std::random_device device;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0;; ++attempt) {
    path_ = base / ("tresk-test-" + std::to_string(device()));
    if (std::filesystem::create_directory(path_)) {
      return;
    }
    if (attempt > 100) {
      throw std::runtime_error("cannot create a temporary folder in " + base.string());
    }
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool can_make_symbolic_links(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_symlink("anything", folder / ".symbolic-link-probe", error);
  std::filesystem::remove(folder / ".symbolic-link-probe");
  return !error;
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& content) const {
  const auto file = path_ / name;
  std::ofstream out(file, std::ios::binary);
  out << content;
  if (!out) {
    throw std::runtime_error("cannot write " + file.string());
  }
  return file;
}

}  // namespace tresk::testing

#include "tresk_python_dependencies/platform/environment.hpp"

namespace tresk::testing {

ScopedEnvironment::ScopedEnvironment(
    std::initializer_list<std::pair<std::string, std::optional<std::string>>> values)
    : ScopedEnvironment(std::vector(values)) {}

ScopedEnvironment::ScopedEnvironment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
  for (const auto& [name, value] : values) {
    saved_.emplace_back(name, platform::get_environment(name));
    platform::set_environment(name, value);
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  // Last first: a name set twice gets back what it had before the first.
  for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved) {
    platform::set_environment(saved->first, saved->second);
  }
}

}  // namespace tresk::testing

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#include <system_error>

namespace tresk::testing {

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) {
    throw std::system_error(errno, std::generic_category(), "getrlimit");
  }
  previous_limit_ = limit.rlim_cur;
  previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    std::signal(SIGXFSZ, previous_handler_);
    throw std::system_error(errno, std::generic_category(), "setrlimit");
  }
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit;
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(previous_limit_);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous_handler_);
}

}  // namespace tresk::testing
#endif

#ifdef _WIN32
#include <windows.h>

#include "tresk_python_dependencies/platform/unicode.hpp"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

extern char** environ;
#endif

namespace tresk::testing {

#ifdef _WIN32

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& arguments) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE write_end = nullptr;
  if (!CreatePipe(&output_, &write_end, &inheritable, 0)) {
    throw std::runtime_error("cannot make a pipe");
  }
  SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
  // The tests' arguments hold no quotes: quoting each whole is enough.
  std::wstring command_line;
  for (const auto& argument : arguments) {
    command_line += L"\"" + platform::utf8_to_wide(argument) + L"\" ";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  CloseHandle(write_end);
  if (!started) {
    throw std::runtime_error("cannot start " + arguments.front());
  }
  CloseHandle(process.hThread);
  process_ = process.hProcess;
  pid_ = static_cast<long>(process.dwProcessId);
}

BackgroundProcess::~BackgroundProcess() {
  if (!waited_) {
    end();
    wait();
  }
  CloseHandle(process_);
  CloseHandle(output_);
}

bool BackgroundProcess::read_more() {
  char buffer[4096];
  DWORD size = 0;
  if (!ReadFile(output_, buffer, sizeof(buffer), &size, nullptr) || size == 0) {
    return false;
  }
  unread_.append(buffer, size);
  return true;
}

void BackgroundProcess::end() { TerminateProcess(process_, 1); }

int BackgroundProcess::wait() {
  if (!waited_) {
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    status_ = static_cast<int>(code);
    waited_ = true;
  }
  return status_;
}

#else

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& arguments) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
  }
  output_ = fds[0];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (auto& argument : copies) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (failed != 0) {
    close(output_);
    throw std::system_error(failed, std::generic_category(), "cannot start " + arguments.front());
  }
  pid_ = pid;
}

BackgroundProcess::~BackgroundProcess() {
  if (!waited_) {
    end();
    wait();
  }
  close(output_);
}

bool BackgroundProcess::read_more() {
  char buffer[4096];
  ssize_t size;
  while ((size = read(output_, buffer, sizeof(buffer))) < 0 && errno == EINTR) {
  }
  if (size <= 0) {
    return false;
  }
  unread_.append(buffer, static_cast<size_t>(size));
  return true;
}

void BackgroundProcess::end() { kill(static_cast<pid_t>(pid_), SIGKILL); }

int BackgroundProcess::wait() {
  if (!waited_) {
    while (waitpid(static_cast<pid_t>(pid_), &status_, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
  }
  return status_;
}

#endif

std::optional<std::string> BackgroundProcess::read_line_starting(const std::string& prefix) {
  for (;;) {
    size_t end;
    while ((end = unread_.find('\n')) != std::string::npos) {
      std::string line = unread_.substr(0, end);
      unread_.erase(0, end + 1);
      if (line.starts_with(prefix)) {
        return line;
      }
    }
    if (!read_more()) {
      return std::nullopt;
    }
  }
}

std::string BackgroundProcess::read_rest() {
  while (read_more()) {
  }
  return std::exchange(unread_, {});
}

}  // namespace tresk::testing
