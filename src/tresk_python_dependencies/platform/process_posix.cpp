// Child processes on POSIX systems: posix_spawnp, pipes, poll and waitpid.
#ifndef _WIN32
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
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

// The signals that end this process by default and that a user or a service manager sends to
// stop it. While a child runs they are passed on to it, and this process ends by the signal only
// once the child has ended: ending at once would leave the child running, and pip-compile would
// go on to write its output after we are gone.
constexpr std::array<int, 3> kForwardedSignals = {SIGINT, SIGTERM, SIGHUP};

// The children that run, for the signal handler: 0 is a free slot, -1 one taken by a child not
// started yet. Calls may come from several threads, each with a child of its own.
constexpr size_t kChildSlots = 64;
std::array<std::atomic<pid_t>, kChildSlots> running_children{};
// The first forwarded signal that came while children ran; 0 when none came.
std::atomic<int> received_signal{0};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

void pass_on_signal(int number, siginfo_t* info, void*) {
  const int saved_errno = errno;
  int none = 0;
  received_signal.compare_exchange_strong(none, number);
#ifdef SI_KERNEL
  // The terminal's signals (Ctrl-C, a hang-up) come from the kernel, to the whole foreground
  // process group, and the child is in ours: it has its own already, and a second SIGINT would
  // break into the clean-up that the first one started in a Python child.
  if (info->si_code == SI_KERNEL) {
    errno = saved_errno;
    return;
  }
#else
  (void)info;
#endif
  for (const auto& child : running_children) {
    const pid_t pid = child.load();
    if (pid > 0) {
      kill(pid, number);
    }
  }
  errno = saved_errno;
}

sigset_t forwarded_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : kForwardedSignals) {
    sigaddset(&set, number);
  }
  return set;
}

// What the handlers share; the handler itself touches only the atomics above.
struct Forwarding {
  std::mutex mutex;
  std::condition_variable changed;
  size_t children = 0;  // slots taken
  unsigned ends = 0;    // how often the last child out has put the dispositions back
  std::array<struct sigaction, kForwardedSignals.size()> previous{};
  sigset_t caught{};  // the signals whose handler is ours
};

Forwarding& forwarding() {
  static Forwarding shared;
  return shared;
}

// The forwarding for one child, from before it starts until it has been waited for. The
// handlers are in place only while some child runs, and only for signals that were not ignored
// then: a program started with SIGINT ignored (in the background of a non-interactive shell,
// for one) keeps it ignored, and so does its child, which inherits that.
class ForwardedChild {
 public:
  // Blocks the signals in this thread until publish(), so that none can come between the
  // child's start and the handler knowing its pid.
  ForwardedChild() {
    const sigset_t set = forwarded_set();
    pthread_sigmask(SIG_BLOCK, &set, &previous_mask_);
    Forwarding& shared = forwarding();
    std::unique_lock lock(shared.mutex);
    shared.changed.wait(lock, [&] { return shared.children < kChildSlots; });
    if (shared.children == 0) {
      sigemptyset(&shared.caught);
      for (size_t i = 0; i < kForwardedSignals.size(); ++i) {
        sigaction(kForwardedSignals[i], nullptr, &shared.previous[i]);
        const bool ignored = !(shared.previous[i].sa_flags & SA_SIGINFO) &&
                             shared.previous[i].sa_handler == SIG_IGN;
        if (!ignored) {
          struct sigaction ours = {};
          ours.sa_sigaction = pass_on_signal;
          ours.sa_flags = SA_SIGINFO | SA_RESTART;
          sigfillset(&ours.sa_mask);
          sigaction(kForwardedSignals[i], &ours, nullptr);
          sigaddset(&shared.caught, kForwardedSignals[i]);
        }
      }
    }
    ++shared.children;
    while (running_children[slot_].load() != 0) {
      ++slot_;
    }
    running_children[slot_].store(-1);
  }

  ForwardedChild(const ForwardedChild&) = delete;
  ForwardedChild& operator=(const ForwardedChild&) = delete;

  // The signals the child starts with at their default action: those we catch. Ignored ones
  // stay ignored.
  sigset_t default_signals() {
    std::lock_guard lock(forwarding().mutex);
    return forwarding().caught;
  }

  // The child has started: from now on a signal reaches it. One that another thread caught
  // before the pid was known is passed on here (in that narrow race the child may get it
  // twice).
  void publish(pid_t pid) {
    running_children[slot_].store(pid);
    const int received = received_signal.load();
    if (received != 0) {
      kill(pid, received);
    }
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
  }

  // The child has been waited for (or never started). The last child out puts the previous
  // dispositions back and, if a signal came, raises it, so that the process ends by it as a
  // shell expects (status 128 + N) before anything more is written. The others, when a signal
  // came, wait for that.
  ~ForwardedChild() {
    Forwarding& shared = forwarding();
    const sigset_t set = forwarded_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::unique_lock lock(shared.mutex);
    running_children[slot_].store(0);
    --shared.children;
    if (shared.children == 0) {
      for (size_t i = 0; i < kForwardedSignals.size(); ++i) {
        if (sigismember(&shared.caught, kForwardedSignals[i])) {
          sigaction(kForwardedSignals[i], &shared.previous[i], nullptr);
        }
      }
      // Read after the handlers are gone: a signal caught before is seen here, a later one
      // meets the previous disposition.
      const int received = received_signal.exchange(0);
      ++shared.ends;
      shared.changed.notify_all();
      if (received != 0) {
        // Pending while blocked; the previous disposition (the default, in the program) takes
        // it when the mask is restored below.
        raise(received);
      }
    } else {
      shared.changed.notify_all();
      if (received_signal.load() != 0) {
        const unsigned ends = shared.ends;
        shared.changed.wait(lock, [&] { return shared.ends != ends; });
      }
    }
    lock.unlock();
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
  }

 private:
  sigset_t previous_mask_{};  // this thread's, before the constructor
  size_t slot_ = 0;
};

// Owns the attributes of one spawn.
class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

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
  ForwardedChild forwarded;
  // The child starts as if from a fresh shell: nothing blocked (our mask blocks the forwarded
  // signals right now) and the signals we catch at their default action.
  SpawnAttributes attributes;
  sigset_t empty;
  sigemptyset(&empty);
  const sigset_t defaults = forwarded.default_signals();
  posix_spawnattr_setsigmask(attributes.get(), &empty);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // posix_spawnp searches PATH for a name without a slash; glibc reports a failed exec (a
  // missing or non-executable program) here, as its error number.
  const int status = posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(),
                                  argv.data(), envp.data());
  if (status != 0) {
    throw ProcessStartError(program, std::generic_category().message(status));
  }
  forwarded.publish(pid);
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
