// A child process for the tests, the same on every platform.
//
//   echo_child [OPTION...] [-- ARGUMENT...]
//
// First it prints "arg <hex>" for each argument after its own name (options included), the hex
// being of the argument's UTF-8 bytes, so that spaces, quotes and line ends are seen exactly.
// The arguments are those that tresk::platform::program_arguments finds.
// Then it carries out the options in order:
//   --env NAME          prints "env NAME <hex of the value>" or "env NAME unset"
//   --stdout TEXT       writes TEXT to standard output (--stderr TEXT: to standard error)
//   --stdout-bytes N    writes N bytes "o" to standard output (--stderr-bytes N: N bytes "e")
//   --raise N           raises signal N (ends the process on POSIX)
//   --chdir DIR         makes DIR the working folder
//   --program-path      prints "program <hex of the running program's path>"
//   --sleep SECONDS     prints "sleeping <its process id>", then sleeps that long
//   --count-interrupts SECONDS
//                       prints "sleeping <its process id>", waits for a SIGINT, then counts
//                       those that come in the next SECONDS and prints "interrupts <count>"
//   --spawn-sleeper SECONDS
//                       runs echo_child --sleep SECONDS through run_process, its output going
//                       where ours goes, then prints "sleeper ended"
//   --spawn-counter SECONDS
//                       the same with echo_child --count-interrupts SECONDS
//   --exit N            exits with status N once the options are done
//   --                  everything after it is only printed
//
// It also stands in for a Python interpreter where the tests have none (Windows under Wine):
// when TRESK_STAND_IN_ANSWER is set and the first argument is "-c", it prints nothing of the
// above but writes the file that TRESK_STAND_IN_ANSWER names to standard output, the text of
// TRESK_STAND_IN_ERROR (if set) to standard error, and exits with TRESK_STAND_IN_STATUS (0 when
// not set).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "tools/hex.hpp"
#include "tresk_python_dependencies/platform/console.hpp"
#include "tresk_python_dependencies/platform/environment.hpp"
#include "tresk_python_dependencies/platform/paths.hpp"
#include "tresk_python_dependencies/platform/process.hpp"
#include "tresk_python_dependencies/platform/program_path.hpp"

namespace {

using tresk::platform::get_environment;
using tresk::testing::hex;

void write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

long process_id() {
#ifdef _WIN32
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(getpid());
#endif
}

volatile std::sig_atomic_t interrupts = 0;

void count_interrupt(int) { interrupts = interrupts + 1; }

void sleep_for(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

int stand_in_for_python() {
  const auto answer_file = get_environment("TRESK_STAND_IN_ANSWER").value_or("");
  std::ifstream answer(tresk::platform::path_from_utf8(answer_file), std::ios::binary);
  write(stdout, std::string(std::istreambuf_iterator<char>(answer), {}));
  write(stderr, get_environment("TRESK_STAND_IN_ERROR").value_or(""));
  return std::stoi(get_environment("TRESK_STAND_IN_STATUS").value_or("0"));
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Bytes as they are: no "\r" added before each "\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  // The library's own reading of the command line, which the program's main() uses too: on
  // Windows the UTF-16 command line, not the C runtime's ANSI argv, which loses every character
  // outside the code page.
  std::vector<std::string> arguments = tresk::platform::program_arguments(argc, argv);
  if (!arguments.empty()) {
    arguments.erase(arguments.begin());  // the program itself
  }
  if (get_environment("TRESK_STAND_IN_ANSWER") && !arguments.empty() && arguments[0] == "-c") {
    const int status = stand_in_for_python();
    std::fflush(nullptr);
    return status;
  }
  for (const auto& argument : arguments) {
    write(stdout, "arg " + hex(argument) + "\n");
  }
  int status = 0;
  for (size_t i = 0; i < arguments.size() && arguments[i] != "--"; ++i) {
    const std::string& option = arguments[i];
    if (option == "--program-path") {
      const std::string path = tresk::platform::path_to_utf8(tresk::platform::program_path());
      write(stdout, "program " + hex(path) + "\n");
      continue;
    }
    if (i + 1 == arguments.size()) {
      break;
    }
    const std::string& value = arguments[i + 1];
    if (option == "--env") {
      const auto found = get_environment(value);
      write(stdout, "env " + value + " " + (found ? hex(*found) : "unset") + "\n");
    } else if (option == "--stdout") {
      write(stdout, value);
    } else if (option == "--stderr") {
      write(stderr, value);
    } else if (option == "--stdout-bytes") {
      write(stdout, std::string(std::stoul(value), 'o'));
    } else if (option == "--stderr-bytes") {
      write(stderr, std::string(std::stoul(value), 'e'));
    } else if (option == "--raise") {
      std::fflush(nullptr);
      std::raise(std::stoi(value));
    } else if (option == "--chdir") {
      std::filesystem::current_path(tresk::platform::path_from_utf8(value));
    } else if (option == "--sleep") {
      write(stdout, "sleeping " + std::to_string(process_id()) + "\n");
      std::fflush(nullptr);
      sleep_for(std::stoi(value));
    } else if (option == "--count-interrupts") {
      std::signal(SIGINT, count_interrupt);
      write(stdout, "sleeping " + std::to_string(process_id()) + "\n");
      std::fflush(nullptr);
      while (interrupts == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      sleep_for(std::stoi(value));
      write(stdout, "interrupts " + std::to_string(interrupts) + "\n");
    } else if (option == "--spawn-sleeper" || option == "--spawn-counter") {
      std::fflush(nullptr);
      tresk::platform::run_process(
          {tresk::platform::path_to_utf8(tresk::platform::program_path()),
           option == "--spawn-sleeper" ? "--sleep" : "--count-interrupts", value});
      write(stdout, "sleeper ended\n");
    } else if (option == "--exit") {
      status = std::stoi(value);
    } else {
      continue;
    }
    ++i;
  }
  std::fflush(nullptr);
  return status;
}
