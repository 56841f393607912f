#include "tresk_python_dependencies/platform/process.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <string>
#include <system_error>
#include <vector>

#include "test_support.hpp"
#include "tools/hex.hpp"
#include "tresk_python_dependencies/platform/environment.hpp"

namespace tresk::platform {
namespace {

const std::string kChild = TRESK_TEST_ECHO_CHILD;

using testing::hex;

// Builds the lines the child writes for its arguments, without the program itself. Hex keeps an
// argument that holds a line feed or non-ASCII text on one plain line, and an empty argument still
// shows as "arg " with nothing behind it.
std::string arg_lines(const std::vector<std::string>& arguments) {
  std::string text;
  for (const auto& argument : arguments) {
    text += "arg " + hex(argument) + "\n";
  }
  return text;
}

ProcessOptions capture_both() {
  ProcessOptions options;
  options.standard_output = OutputMode::kCapture;
  options.standard_error = OutputMode::kCapture;
  return options;
}

TEST(ProcessTest, ArgumentsArriveUnchanged) {
  // The cases that the Windows command line has to quote: the C runtime doubles backslashes
  // only before a quote, and an argument that is empty or holds a space must be quoted.
  const std::string kCases[] = {
      "plain",
      "",
      "two words",
      "tab\there",
      "say \"hi\"",
      "\"",
      "\"\"",
      "trailing\\",
      "trailing two\\\\",
      "back\\\"quote",
      "back\\\\\"quotes",
      "C:\\Program Files\\x\\",
      "\\\\server\\share",
      "line\nend",
      "semi;colon & pipe | <redirect> $HOME %PATH% `tick` 'single'",
      "ünï",
      "日本",
      "\U0001F40D snake",
  };
  for (const auto& argument : kCases) {
    SCOPED_TRACE("argument <" + argument + ">");
    ProcessOptions options;
    options.standard_output = OutputMode::kCapture;
    // The child reports "--" like any other argument, so it stands in the expected text too.
    const auto result = run_process({kChild, "--", argument}, options);
    EXPECT_EQ(result.standard_output, arg_lines({"--", argument}));
    EXPECT_EQ(result.exit_code, 0);
  }
  // All at once, so that the quoting of one argument cannot run into the next.
  std::vector<std::string> all = {"--"};
  // If the last backslash of "trailing\" escaped its closing quote, or the empty argument were
  // dropped, the later arguments would merge or move up and the lists would differ.
  all.insert(all.end(), std::begin(kCases), std::end(kCases));
  std::vector<std::string> command = {kChild};
  command.insert(command.end(), all.begin(), all.end());
  ProcessOptions options;
  options.standard_output = OutputMode::kCapture;
  EXPECT_EQ(run_process(command, options).standard_output, arg_lines(all));
}

TEST(ProcessTest, EnvironmentChangesApplyInOrderOverTheInheritedOne) {
  // Three variables set in the parent, one for each outcome in the child: passed on, overridden
  // and removed.
  set_environment("TRESK_TEST_INHERITED", "from parent");
  set_environment("TRESK_TEST_OVERRIDDEN", "from parent");
  set_environment("TRESK_TEST_REMOVED", "from parent");
  auto options = capture_both();
  // A value of std::nullopt removes the variable, while "" keeps it set but empty. The order
  // counts when a name comes twice: a value followed by std::nullopt ends unset, and "first"
  // followed by "second" ends as "second".
  options.environment_changes = {
      {"TRESK_TEST_OVERRIDDEN", "changed"},
      {"TRESK_TEST_REMOVED", std::nullopt},
      {"TRESK_TEST_NEW", "ünï 日本"},
      {"TRESK_TEST_EMPTY", ""},
      {"TRESK_TEST_SET_THEN_REMOVED", "x"},
      {"TRESK_TEST_SET_THEN_REMOVED", std::nullopt},
      {"TRESK_TEST_SET_TWICE", "first"},
      {"TRESK_TEST_SET_TWICE", "second"},
  };
  const std::vector<std::string> command = {
      kChild,
      "--env", "TRESK_TEST_INHERITED",
      "--env", "TRESK_TEST_OVERRIDDEN",
      "--env", "TRESK_TEST_REMOVED",
      "--env", "TRESK_TEST_NEW",
      "--env", "TRESK_TEST_EMPTY",
      "--env", "TRESK_TEST_SET_THEN_REMOVED",
      "--env", "TRESK_TEST_SET_TWICE",
  };
  const auto result = run_process(command, options);
  // The child tells "unset" from an empty value, which shows as the name and a blank with no hex
  // behind it. The argument lines leave out command[0], the program.
  EXPECT_EQ(result.standard_output,
            arg_lines({command.begin() + 1, command.end()}) +
                "env TRESK_TEST_INHERITED " + hex("from parent") + "\n" +
                "env TRESK_TEST_OVERRIDDEN " + hex("changed") + "\n" +
                "env TRESK_TEST_REMOVED unset\n" +
                "env TRESK_TEST_NEW " + hex("ünï 日本") + "\n" +
                "env TRESK_TEST_EMPTY \n" +
                "env TRESK_TEST_SET_THEN_REMOVED unset\n" +
                "env TRESK_TEST_SET_TWICE " + hex("second") + "\n");
  EXPECT_EQ(result.standard_error, "");
  // Our own environment is left as it was.
  EXPECT_EQ(get_environment("TRESK_TEST_OVERRIDDEN"), "from parent");
  EXPECT_EQ(get_environment("TRESK_TEST_REMOVED"), "from parent");
  EXPECT_EQ(get_environment("TRESK_TEST_NEW"), std::nullopt);
  // Removed again so that later tests in this process, and the children they start, don't see
  // them.
  for (const char* name : {"TRESK_TEST_INHERITED", "TRESK_TEST_OVERRIDDEN", "TRESK_TEST_REMOVED"}) {
    set_environment(name, std::nullopt);
  }
}

TEST(ProcessTest, ReportsTheExitStatus) {
  // 255 is the largest status that the usual POSIX wait calls report, since they keep only the low
  // eight bits.
  for (const int status : {0, 1, 3, 255}) {
    SCOPED_TRACE(status);
    const auto result = run_process({kChild, "--exit", std::to_string(status)}, capture_both());
    EXPECT_EQ(result.exit_code, status);
    // On a normal exit, whatever its status, there is an exit code and no signal.
    EXPECT_EQ(result.signal, std::nullopt);
    EXPECT_EQ(result.succeeded(), status == 0);
  }
}

TEST(ProcessTest, CapturesEachStreamApart) {
  // The two pieces for standard output have one for standard error between them. They must come
  // back joined in order, and "more out" must not gain a line end.
  const auto result = run_process(
      {kChild, "--stdout", "to out\n", "--stderr", "to err\n", "--stdout", "more out"},
      capture_both());
  EXPECT_EQ(result.standard_output,
            arg_lines({"--stdout", "to out\n", "--stderr", "to err\n", "--stdout", "more out"}) +
                "to out\nmore out");
  EXPECT_EQ(result.standard_error, "to err\n");
}

TEST(ProcessTest, DiscardedOutputIsNotCaptured) {
  ProcessOptions options;
  options.standard_output = OutputMode::kDiscard;
  options.standard_error = OutputMode::kCapture;
  auto result = run_process({kChild, "--stdout", "gone", "--stderr", "kept"}, options);
  // Empty altogether: the "arg" lines that the child writes first are discarded as well.
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "kept");

  options.standard_output = OutputMode::kDiscard;
  options.standard_error = OutputMode::kDiscard;
  result = run_process({kChild, "--stdout", "gone", "--stderr", "gone", "--exit", "3"}, options);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "");
  // The exit status is still learned when neither stream is read.
  EXPECT_EQ(result.exit_code, 3);
}

TEST(ProcessTest, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Standard error first: a parent that read standard output to its end before standard error
  // would wait forever on a child blocked writing to a full standard error pipe.
  const size_t kSize = 1 << 20;
  const auto result = run_process({kChild, "--stderr-bytes", std::to_string(kSize),
                                   "--stdout-bytes", std::to_string(kSize)},
                                  capture_both());
  EXPECT_EQ(result.standard_error, std::string(kSize, 'e'));
  // Standard output holds the argument lines before the kSize bytes asked for, so both lengths are
  // added.
  EXPECT_EQ(result.standard_output.size(),
            arg_lines({"--stderr-bytes", std::to_string(kSize), "--stdout-bytes",
                       std::to_string(kSize)})
                    .size() +
                kSize);
  EXPECT_EQ(result.exit_code, 0);
}

TEST(ProcessTest, AMissingProgramCannotStart) {
#ifdef _WIN32
  // The system's own text for ERROR_FILE_NOT_FOUND (2), in the system's language: "The system
  // cannot find the file specified" on an English Windows, "File not found" under Wine.
  const std::string kReason = std::system_category().message(2);
  const std::string kMissingPath = "C:\\tresk-missing\\program.exe";
#else
  const std::string kReason = "No such file or directory";
  const std::string kMissingPath = "/tresk-missing/program";
#endif
  // A bare name and a full path must both fail with the same reason.
  for (const std::string& program : {std::string("tresk-no-such-program"), kMissingPath}) {
    SCOPED_TRACE(program);
    try {
      // A failed start is reported by an exception, not by an exit status such as the 127 a shell
      // gives, which a program could also return by itself.
      run_process({program, "--password=secret"}, capture_both());
      FAIL() << "no ProcessStartError";
    } catch (const ProcessStartError& error) {
      // The arguments may hold secrets: they never reach the message.
      EXPECT_EQ(std::string(error.what()), "Cannot start \"" + program + "\": " + kReason);
      EXPECT_EQ(error.program(), program);
      EXPECT_EQ(error.reason(), kReason);
    }
  }
}

TEST(ProcessTest, ReportsTheSignalThatEndedTheChild) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows processes are not ended by signals";
#else
  // Signal 9 is SIGKILL, which a process can't catch. What the child wrote before it must still be
  // delivered.
  const auto result = run_process({kChild, "--stdout", "before", "--raise", "9"}, capture_both());
  // The exit code is absent rather than 0, so a killed child can't be taken for one that ended
  // well.
  EXPECT_EQ(result.exit_code, std::nullopt);
  EXPECT_EQ(result.signal, 9);
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(result.standard_output, arg_lines({"--stdout", "before", "--raise", "9"}) + "before");
#endif
}

TEST(ProcessTest, AChildWhoseEndCannotBeLearnedIsNoSuccess) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no SIGCHLD";
#else
  // With SIGCHLD ignored the system reaps the child itself, and waitpid has no status to give.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous = {};
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
  try {
    run_process({kChild, "--exit", "0"});
    ADD_FAILURE() << "expected std::system_error";
  } catch (const std::system_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot learn how \"" + std::string(kChild) + "\" ended: No child processes");
  }
  sigaction(SIGCHLD, &previous, nullptr);
#endif
}

#ifndef _WIN32

// The process id of the sleeper that an "echo_child --spawn-sleeper" started.
pid_t sleeper_of(testing::BackgroundProcess& helper) {
  const auto line = helper.read_line_starting("sleeping ");
  return line ? std::stoi(line->substr(std::string("sleeping ").size())) : 0;
}

// The helper ended by signal `number` once it had waited for its sleeper (which is then gone,
// not even a zombie), and wrote nothing more: run_process never returned to it.
void expect_ended_by(testing::BackgroundProcess& helper, pid_t sleeper, int number) {
  const int status = helper.wait();
  const bool sleeper_gone = kill(sleeper, 0) != 0 && errno == ESRCH;
  if (!sleeper_gone) {
    kill(sleeper, SIGKILL);
  }
  EXPECT_TRUE(sleeper_gone);
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), number);
  EXPECT_EQ(helper.read_rest(), "");
}

#endif

TEST(ProcessTest, SignalsThatWouldEndTheCallerEndTheChildFirst) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no signals to pass on; its children are in a job instead";
#else
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    testing::BackgroundProcess helper({kChild, "--spawn-sleeper", "300"});
    const pid_t sleeper = sleeper_of(helper);
    ASSERT_GT(sleeper, 0);
    kill(static_cast<pid_t>(helper.pid()), number);
    expect_ended_by(helper, sleeper, number);
  }
#endif
}

TEST(ProcessTest, ASignalIgnoredWhenTheChildStartsStaysIgnoredInBoth) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no signals to pass on";
#else
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous = {};
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &previous), 0);
  testing::BackgroundProcess helper({kChild, "--spawn-sleeper", "300"});
  sigaction(SIGHUP, &previous, nullptr);
  const pid_t sleeper = sleeper_of(helper);
  ASSERT_GT(sleeper, 0);
  // Were SIGHUP caught or passed on, or the sleeper's reset to the default, one of the two
  // would end by it; the later SIGTERM is what ends both.
  kill(static_cast<pid_t>(helper.pid()), SIGHUP);
  kill(sleeper, SIGHUP);
  kill(static_cast<pid_t>(helper.pid()), SIGTERM);
  expect_ended_by(helper, sleeper, SIGTERM);
#endif
}

TEST(ProcessTest, TheChildStartsWithNothingBlockedAndTheCallersHandlingIsKept) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no signal masks";
#else
  struct sigaction handled = {};
  handled.sa_handler = [](int) {};
  struct sigaction ignored = {};
  ignored.sa_handler = SIG_IGN;
  std::array<struct sigaction, 3> previous{};
  ASSERT_EQ(sigaction(SIGINT, &handled, &previous[0]), 0);
  ASSERT_EQ(sigaction(SIGHUP, &ignored, &previous[1]), 0);
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &previous[2]), 0);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  sigset_t previous_mask;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask);
  // Blocked here and caught here, SIGTERM and SIGINT still end a child that raises them.
  for (const int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(number));
    EXPECT_EQ(run_process({kChild, "--raise", std::to_string(number)}).signal, number);
  }
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  struct sigaction now = {};
  sigaction(SIGINT, &previous[0], &now);
  EXPECT_EQ(now.sa_handler, handled.sa_handler);
  sigaction(SIGHUP, &previous[1], &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, previous[2].sa_handler);
#endif
}

TEST(ProcessTest, ACtrlCAtTheTerminalReachesTheChildOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no signals to pass on";
#else
  // The helper runs on a terminal of its own, as the session's leader: its process group, the
  // counter's too, is the terminal's foreground group, to which the terminal sends a Ctrl-C.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string terminal_name = ptsname(terminal);
  const pid_t helper = fork();
  if (helper == 0) {
    // Only async-signal-safe calls between fork and exec.
    setsid();
    const int fd = open(terminal_name.c_str(), O_RDWR);  // the controlling terminal now
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    close(terminal);
    execl(kChild.c_str(), kChild.c_str(), "--spawn-counter", "1", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(helper, 0);
  // What the terminal shows, to the end: read fails with EIO once no process has it open.
  std::string shown;
  const auto read_until = [&](const std::string& text) {
    char buffer[4096];
    ssize_t size = 0;
    while (shown.find(text) == std::string::npos &&
           ((size = read(terminal, buffer, sizeof(buffer))) > 0 || errno == EINTR)) {
      shown.append(buffer, size > 0 ? static_cast<size_t>(size) : 0);
    }
  };
  read_until("sleeping ");
  read_until("\n");
  const size_t at = shown.find("sleeping ");
  ASSERT_NE(at, std::string::npos) << shown;
  const pid_t counter = std::stoi(shown.substr(at + std::string("sleeping ").size()));
  ASSERT_EQ(write(terminal, "\x03", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(helper, &status, 0), helper);
  const bool counter_gone = kill(counter, 0) != 0 && errno == ESRCH;
  if (!counter_gone) {
    kill(counter, SIGKILL);
  }
  read_until("\x01");  // to the end
  close(terminal);
  EXPECT_TRUE(counter_gone);
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  // The terminal echoes the Ctrl-C; the counter had its one, and the helper nothing more to say.
  EXPECT_EQ(shown.substr(shown.find('\n', at) + 1), "^Cinterrupts 1\r\n") << shown;
#endif
}

TEST(ProcessTest, ChildrenEndWithTheCallersProcess) {
#ifndef _WIN32
  GTEST_SKIP() << "a POSIX process ended by SIGKILL cannot end its children";
#else
  testing::BackgroundProcess helper({kChild, "--spawn-sleeper", "300"});
  const auto line = helper.read_line_starting("sleeping ");
  ASSERT_TRUE(line);
  const DWORD sleeper_id = std::stoul(line->substr(std::string("sleeping ").size()));
  const HANDLE sleeper = OpenProcess(
      SYNCHRONIZE | PROCESS_TERMINATE, FALSE, sleeper_id);
  ASSERT_NE(sleeper, nullptr) << GetLastError();
  helper.end();
  helper.wait();
  const DWORD waited = WaitForSingleObject(sleeper, 60000);
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(sleeper, 1);
  }
  CloseHandle(sleeper);
  EXPECT_EQ(waited, WAIT_OBJECT_0);
#endif
}

}  // namespace
}  // namespace tresk::platform
