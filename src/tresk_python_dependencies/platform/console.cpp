#include "tresk_python_dependencies/platform/console.hpp"

#ifdef _WIN32
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

#include <cstdlib>
#include <stdexcept>

#include "tresk_python_dependencies/platform/unicode.hpp"
#endif

namespace tresk::platform {

#ifdef _WIN32

std::vector<std::string> split_command_line(const std::wstring& command_line) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(command_line.c_str(), &count);
  if (arguments == nullptr) {
    throw std::runtime_error("Cannot split the command line of the program");
  }
  std::vector<std::string> result;
  result.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    result.push_back(wide_to_utf8(arguments[i]));
  }
  LocalFree(arguments);
  return result;
}

std::vector<std::string> program_arguments(int, char**) {
  return split_command_line(GetCommandLineW());
}

namespace {

UINT previous_output_code_page = 0;

void restore_output_code_page() { SetConsoleOutputCP(previous_output_code_page); }

}  // namespace

void set_up_console_output() {
  // The code page belongs to the console, not to the process: it would stay UTF-8 for the
  // shell after the program ends unless it is put back.
  const UINT current = GetConsoleOutputCP();
  if (current == 0 || current == CP_UTF8 || previous_output_code_page != 0) {
    return;  // no console, already UTF-8, or done before
  }
  if (SetConsoleOutputCP(CP_UTF8)) {
    previous_output_code_page = current;
    std::atexit(restore_output_code_page);
  }
}

#else

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void set_up_console_output() {}

#endif

}  // namespace tresk::platform
