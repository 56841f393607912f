/*
 * Gives tests control over what lies outside the code they test: the logger, temporary folders,
 * environment variables, the file size limit, child processes and symbolic links. The classes
 * change that state when made and undo it when destroyed, so nested objects have to go in the
 * reverse order of their making, as scopes do. The logger, the environment and the size limit
 * belong to the whole process, so other threads see the changes too. A child's output flows
 * through a pipe into one buffer that both reading methods draw from. Under Wine the link
 * functions run sh scripts on the host and take the results from files in a TempDir, whose
 * destructor in turn calls the link code.
 */
#include "test_support.hpp"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "tresk_python_dependencies/diagnostics/logger.hpp"

namespace tresk::testing {

// The sink holds a reference to stream_, which is declared before it and is therefore constructed
// first. The "_st" sink takes no lock, so records must come from one thread at a time.
LogCapture::LogCapture()
    : sink_(std::make_shared<spdlog::sinks::ostream_sink_st>(stream_)),
      previous_level_(static_cast<int>(diagnostics::logger().level())) {
  // "\n" and not the platform's line end, so that the tests expect the same text everywhere.
  sink_->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "%l: %v", spdlog::pattern_time_type::local, "\n"));
  // A record has to pass both the logger's level and the sink's own, so both are lowered to trace.
  sink_->set_level(spdlog::level::trace);
  auto& logger = diagnostics::logger();
  logger.sinks().push_back(sink_);
  logger.set_level(spdlog::level::trace);
}

// The sink must leave the logger before stream_ goes: the logger's shared_ptr would otherwise keep
// alive a sink that writes to a dead stream. Comparing pointers takes out this capture's sink and
// leaves the others.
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
    // False means that the folder exists already, so another run's folder is never taken over and
    // a new name is drawn. Other failures throw from here. With the check below, names 0 to 101
    // are tried, 102 in all, before giving up.
    if (std::filesystem::create_directory(path_)) {
      return;
    }
    if (attempt > 100) {
      throw std::runtime_error("cannot create a temporary folder in " + base.string());
    }
  }
}

#ifdef _WIN32
namespace {
// Declared ahead because ~TempDir calls it, while its definition depends on run_on_host, which
// itself makes a TempDir.
void remove_symbolic_links_in(const std::filesystem::path& folder);
}
#endif

TempDir::~TempDir() {
#ifdef _WIN32
  // Has to come before remove_all, which would otherwise meet the links through Wine.
  remove_symbolic_links_in(path_);
#endif
  // The error_code overload reports failure without throwing out of the destructor; a folder that
  // cannot be removed stays behind.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_bytes(const std::filesystem::path& path) {
  // Binary mode keeps "\r\n" as it is on Windows. A file that does not open gives an empty string,
  // just like an empty file, so a caller that must tell them apart has to check for existence
  // itself.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces a file that is already there. Folders within `name` must exist, since opening a stream
// creates the file only.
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
    // The old value is read before the new one is set. With A holding "0", the values {A, "1"},
    // {A, "2"} save "0" and then "1"; undone backwards, A becomes "1" and then "0" again.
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
  // Ignored before the limit drops, because the default action of SIGXFSZ ends the process instead
  // of letting the write fail.
  previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes. The hard limit stays, so the destructor may raise the soft one
  // again without privileges.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    // The destructor does not run for an object whose constructor throws, so the handler is put
    // back here.
    std::signal(SIGXFSZ, previous_handler_);
    throw std::system_error(errno, std::generic_category(), "setrlimit");
  }
}

FileSizeLimit::~FileSizeLimit() {
  // Read afresh so that the hard limit is passed back as it stands. The handler returns only after
  // the limit does, so no write meets the low limit with the signal active.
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

#include <chrono>
#include <thread>

#include "tresk_python_dependencies/platform/unicode.hpp"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

// POSIX leaves this declaration to the program. It has to stand outside the namespace to name the
// C library's variable.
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
  // The security attributes made both ends inheritable; the child should get the write end alone.
  // If it held the read end too, its writes would not fail once ours is closed.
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
  // Handle inheritance must be TRUE for the child to get the pipe. CreateProcessW may write into
  // the command line, so it is given a mutable buffer.
  const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  // Our copy of the write end must go before anything is read: while it is open, the pipe never
  // reports its end and read_rest would hang.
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
  // ReadFile fails once the last write end is closed, which is how the normal end of output shows
  // up here.
  if (!ReadFile(output_, buffer, sizeof(buffer), &size, nullptr) || size == 0) {
    return false;
  }
  unread_.append(buffer, size);
  return true;
}

// The 1 becomes the exit code, so wait() gives the same result as for a program that exited with 1
// by itself.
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

// `arguments` needs at least one element, the program, which is looked up on PATH when it holds no
// slash.
BackgroundProcess::BackgroundProcess(const std::vector<std::string>& arguments) {
  int fds[2];
  // Close-on-exec keeps both descriptors out of the child. The dup2 action below makes descriptor
  // 1 a copy without that flag, so standard output alone leads into the pipe.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
  }
  output_ = fds[0];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // argv takes mutable char pointers, so it points into these copies, which must live until
  // posix_spawnp returns.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (auto& argument : copies) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Gives the error number as its result rather than through errno, hence `failed` in the
  // exception below.
  const int failed = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // As long as this process held a write end, read would never report the end of the output.
  close(fds[1]);
  if (failed != 0) {
    close(output_);
    throw std::system_error(failed, std::generic_category(), "cannot start " + arguments.front());
  }
  pid_ = pid;
}

BackgroundProcess::~BackgroundProcess() {
  // After wait() the pid is released and may belong to another process, so it must not be
  // signalled any more.
  if (!waited_) {
    end();
    wait();
  }
  close(output_);
}

bool BackgroundProcess::read_more() {
  char buffer[4096];
  ssize_t size;
  // A signal handler may interrupt the read before data arrives; that is not the end of the
  // output, so it is tried again.
  while ((size = read(output_, buffer, sizeof(buffer))) < 0 && errno == EINTR) {
  }
  if (size <= 0) {
    return false;
  }
  unread_.append(buffer, static_cast<size_t>(size));
  return true;
}

// Call it only before wait(), while the pid is still surely this child's.
void BackgroundProcess::end() { kill(static_cast<pid_t>(pid_), SIGKILL); }

// Keeps the status, so later calls return it without waiting again. It is the raw status, to be
// taken apart with WIFEXITED and the like. A child that writes more than the pipe holds blocks
// until someone reads, so read large output before waiting.
int BackgroundProcess::wait() {
  if (!waited_) {
    while (waitpid(static_cast<pid_t>(pid_), &status_, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
  }
  return status_;
}

#endif

// Lines before the match are dropped, and what follows it stays for the next read. With
// "start\nport 80\nre" buffered and the prefix "port", "start" is lost, "port 80" is returned and
// "re" stays. A last line without "\n" is not matched; read_rest still gives it.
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
  // Includes what read_line_starting left in the buffer, and empties it, so a second call gives
  // "".
  return std::exchange(unread_, {});
}

}  // namespace tresk::testing

namespace tresk::testing {

namespace {

std::vector<std::string> directory_listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives names in no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

#ifdef _WIN32

namespace {

// Wine 8 can neither make nor show a symbolic link to a Windows program: CreateSymbolicLinkW says
// it made one and makes nothing, and a link made on the host looks like the file it points to.
// Wine does start a host program named by its Unix path, so the host's own tools make and read
// the links. It gives no handle to wait on such a program with: the script renames a file into
// place when it is done, and that file is waited for.

template <class Function>
Function wine_function(const char* name) {
  // GetProcAddress gives null for a name that the library does not export. The callers that use
  // the result as a function must therefore have asked under_wine first.
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// Wine's kernel32.dll exports this function and that of Windows does not, so its presence tells
// the two apart.
bool under_wine() { return wine_function<void*>("wine_get_unix_file_name") != nullptr; }

// The host's name of a Windows path.
std::string host_path(const std::filesystem::path& path) {
  const auto convert = wine_function<char* (*)(const wchar_t*)>("wine_get_unix_file_name");
  char* name = convert(path.c_str());
  if (name == nullptr) {
    throw std::runtime_error("Wine gives no host name of " + path.string());
  }
  std::string result(name);
  // Wine allocates the name on the process heap and leaves it to the caller to free, so it is
  // copied first.
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// The Windows name of a host path.
std::filesystem::path windows_path(const std::string& path) {
  const auto convert = wine_function<wchar_t* (*)(const char*)>("wine_get_dos_file_name");
  wchar_t* name = convert(path.c_str());
  if (name == nullptr) {
    throw std::runtime_error("Wine gives no Windows name of " + path);
  }
  std::filesystem::path result(name);
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// `argument` as the C runtime's parsing of a command line gives it back.
std::string quoted(const std::string& argument) {
  std::string result = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '"') {
      // Backslashes are special only before a quote, where each must be doubled and one more
      // escapes the quote. For a\"b one backslash is already written and two are added: three and
      // the quote, read back as \".
      result.append(backslashes + 1, '\\');
    }
    backslashes = c == '\\' ? backslashes + 1 : 0;
    result += c;
  }
  result.append(backslashes, '\\');
  return result + '"';
}

// Runs the sh `script` on the host with `arguments` as $1, $2...: its standard output when it
// exits with 0, nothing otherwise.
std::optional<std::string> run_on_host(const std::string& script,
                                       const std::vector<std::string>& arguments) {
  // Its destructor looks for links below it and finds none, since links are made elsewhere. So it
  // does not run a host script again, and the recursion through ~TempDir ends there.
  const TempDir folder;
  const std::filesystem::path done = folder.path() / "done";
  // The word "sh" after the script becomes $0 and the path of `done` $1; `shift` then leaves the
  // script its own arguments from $1 on. The output is complete and the exit code written before
  // mv renames the file, so once `done` exists, both can be read.
  std::string command =
      quoted("sh") + " -c " +
      quoted("out=$1; shift; (PATH=/usr/bin:/bin; " + script +
             ") >\"$out.output\"; echo $? >\"$out.part\"; /bin/mv \"$out.part\" \"$out\"") +
      " sh " + quoted(host_path(done));
  for (const std::string& argument : arguments) {
    command += " " + quoted(argument);
  }
  std::wstring command_line = platform::utf8_to_wide(command);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\sh", command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    throw std::runtime_error("the host's sh cannot be started: " + script);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!std::filesystem::exists(done)) {
    if (std::chrono::steady_clock::now() > give_up) {
      throw std::runtime_error("the host's sh did not finish: " + script);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // `echo $?` wrote the exit code with a line end, so any other text means that the script failed.
  if (read_bytes(done) != "0\n") {
    return std::nullopt;
  }
  return read_bytes(folder.path() / "done.output");
}

bool make_host_link(const std::filesystem::path& points_to, const std::filesystem::path& link) {
  // A relative target is stored as given, with forward slashes, because it is resolved from the
  // link's folder; host_path would make it absolute.
  const std::string held =
      points_to.is_absolute() ? host_path(points_to) : points_to.generic_string();
  return run_on_host("ln -s -- \"$1\" \"$2\"", {held, host_path(link)}).has_value();
}

// The links make_symbolic_link made. Wine removes a link made on the host by removing the file it
// points to, and keeps the link; so the TempDir that holds them has the host remove them first.
std::vector<std::filesystem::path> links_made;

void remove_symbolic_links_in(const std::filesystem::path& folder) {
  std::vector<std::string> removed;
  const auto below = [&](const std::filesystem::path& link) {
    // Compares whole path components, so a link in /tmp/ab does not count as below /tmp/a, as it
    // would by comparing characters.
    const auto [end, ignored] = std::mismatch(folder.begin(), folder.end(), link.begin(), link.end());
    return end == folder.end();
  };
  for (const std::filesystem::path& link : links_made) {
    if (below(link)) {
      removed.push_back(host_path(link));
    }
  }
  if (!removed.empty()) {
    run_on_host("rm -f -- \"$@\"", removed);
    links_made.erase(std::remove_if(links_made.begin(), links_made.end(), below), links_made.end());
  }
}

}  // namespace

bool can_make_symbolic_links(const std::filesystem::path& folder) {
  if (!under_wine()) {
    return false;
  }
  const std::filesystem::path probe = folder / ".symbolic-link-probe";
  // The link is read back as well, so that true means links can be both made and seen.
  const bool made = make_host_link("anything", probe) &&
                    symbolic_link_target(probe) == std::filesystem::path("anything");
  run_on_host("rm -f -- \"$1\"", {host_path(probe)});
  return made;
}

void make_symbolic_link(const std::filesystem::path& points_to, const std::filesystem::path& link) {
  // under_wine comes first: without Wine, host_path would call a null function pointer.
  if (!under_wine() || !make_host_link(points_to, link)) {
    throw std::runtime_error("cannot make the symbolic link " + link.string());
  }
  // Recorded only once the link exists; ~TempDir finds it through this list.
  links_made.push_back(link);
}

std::vector<std::string> listing(const std::filesystem::path& folder) {
  if (!under_wine()) {
    return directory_listing(folder);
  }
  std::vector<std::string> names;
  // A failing ls gives an empty listing here, whereas directory_listing throws for a folder it
  // cannot open. -A leaves out "." and "..", as directory_iterator does.
  std::istringstream lines(run_on_host("ls -A -- \"$1\"", {host_path(folder)}).value_or(""));
  for (std::string name; std::getline(lines, name);) {
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::filesystem::path> symbolic_link_target(const std::filesystem::path& link) {
  if (!under_wine()) {
    return std::nullopt;
  }
  // readlink exits with an error for anything but a symbolic link, which arrives here as nothing.
  std::optional<std::string> held = run_on_host("readlink -- \"$1\"", {host_path(link)});
  if (!held || held->empty()) {
    return std::nullopt;
  }
  held->pop_back();  // readlink's line end
  // Reverses make_host_link: an absolute host path is turned back into a Windows one, a relative
  // target is given as stored.
  return held->front() == '/' ? windows_path(*held) : std::filesystem::path(*held);
}

#else

bool can_make_symbolic_links(const std::filesystem::path& folder) {
  std::error_code error;
  // The target need not exist. A refusal lands in `error`, and removing a probe that was not made
  // does no harm.
  std::filesystem::create_symlink("anything", folder / ".symbolic-link-probe", error);
  std::filesystem::remove(folder / ".symbolic-link-probe");
  return !error;
}

void make_symbolic_link(const std::filesystem::path& points_to, const std::filesystem::path& link) {
  std::filesystem::create_symlink(points_to, link);
}

std::vector<std::string> listing(const std::filesystem::path& folder) {
  return directory_listing(folder);
}

std::optional<std::filesystem::path> symbolic_link_target(const std::filesystem::path& link) {
  std::error_code error;
  // symlink_status looks at the link itself, so a link to a missing file still counts. A missing
  // `link` gives nothing rather than an exception.
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(link, error))) {
    return std::nullopt;
  }
  return std::filesystem::read_symlink(link);
}

#endif

}  // namespace tresk::testing
