// Child processes on POSIX systems: posix_spawnp, pipes, poll and waitpid.
#ifndef _WIN32
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <system_error>

#include "tresk_python_dependencies/platform/process_child.hpp"

extern char** environ;

namespace tresk::platform {
namespace {

// A file descriptor closed when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = fd;
  }

 private:
  int fd_;
};

// A pipe whose both ends are closed on exec: another thread spawning a child at the same time
// must not hand our ends to it, or the reader would never see the end of the output.
struct Pipe {
  FileDescriptor read_end;
  FileDescriptor write_end;
};

void make_pipe(Pipe& pipe, const std::string& program) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw ProcessStartError(program, std::generic_category().message(errno));
  }
  pipe.read_end.reset(fds[0]);
  pipe.write_end.reset(fds[1]);
}

// The child's environment: this process's own, with the changes applied in order.
std::vector<std::string> child_environment(const ProcessOptions& options) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  for (const auto& [name, value] : options.environment_changes) {
    std::erase_if(entries, [&name](const std::string& entry) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
             entry[name.size()] == '=';
    });
    if (value) {
      entries.push_back(name + "=" + *value);
    }
  }
  return entries;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Owns the file actions of one spawn.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Reads every captured pipe to its end. Both are read at once: a child that fills one pipe
// while we wait on the other would block forever, and we with it.
void read_outputs(const std::array<int, 2>& fds, std::array<std::string*, 2> targets) {
  std::array<pollfd, 2> polled{};
  nfds_t count = 0;
  std::array<std::string*, 2> owners{};
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i] >= 0) {
      polled[count] = {fds[i], POLLIN, 0};
      owners[count] = targets[i];
      ++count;
    }
  }
  std::array<char, 65536> buffer;
  size_t open = count;
  while (open > 0) {
    if (poll(polled.data(), count, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) {
        continue;
      }
      const ssize_t size = read(polled[i].fd, buffer.data(), buffer.size());
      if (size > 0) {
        owners[i]->append(buffer.data(), static_cast<size_t>(size));
      } else if (size == 0 || errno != EINTR) {
        // A negative fd is skipped by poll.
        polled[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

ProcessResult run_child(const std::vector<std::string>& arguments, const ProcessOptions& options) {
  const std::string& program = arguments.front();
  FileActions actions;
  const std::array<OutputMode, 2> modes = {options.standard_output, options.standard_error};
  std::array<Pipe, 2> pipes;
  for (int i = 0; i < 2; ++i) {
    const int target = i + 1;  // standard output, then standard error
    if (modes[i] == OutputMode::kCapture) {
      make_pipe(pipes[i], program);
      // dup2 clears close-on-exec on the copy, so only the child's 1 or 2 survives the exec.
      posix_spawn_file_actions_adddup2(actions.get(), pipes[i].write_end.get(), target);
    } else if (modes[i] == OutputMode::kDiscard) {
      posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_WRONLY, 0);
    }
  }

  std::vector<std::string> argument_copies = arguments;
  std::vector<char*> argv = c_strings(argument_copies);
  std::vector<std::string> environment = child_environment(options);
  std::vector<char*> envp = c_strings(environment);
  pid_t pid = 0;
  // posix_spawnp searches PATH for a name without a slash; glibc reports a failed exec (a
  // missing or non-executable program) here, as its error number.
  const int status = posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(),
                                  envp.data());
  if (status != 0) {
    throw ProcessStartError(program, std::generic_category().message(status));
  }
  // Our copies of the write ends must go, or the reads below would never see the end.
  pipes[0].write_end.reset();
  pipes[1].write_end.reset();

  ProcessResult result;
  read_outputs({pipes[0].read_end.get(), pipes[1].read_end.get()},
               {&result.standard_output, &result.standard_error});

  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0) {
    // Without a status nothing is known of the child's end, and a zero status would read as
    // success: a host process that ignores SIGCHLD, for one, has its children reaped for it.
    if (errno != EINTR) {
      throw std::system_error(errno, std::generic_category(),
                              "Cannot learn how \"" + program + "\" ended");
    }
  }
  if (WIFEXITED(wait_status)) {
    result.exit_code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.signal = WTERMSIG(wait_status);
  }
  return result;
}

}  // namespace tresk::platform
#endif
