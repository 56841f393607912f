#pragma once

#include <string>
#include <vector>

namespace tresk::platform {

// The program's command-line arguments in UTF-8, the program first.
// - Windows: the process's UTF-16 command line (GetCommandLineW), split by CommandLineToArgvW;
//   `argv`, which the C runtime made in the ANSI code page and so may have lost characters, is
//   not used.
// - Elsewhere: `argv` as given; its bytes are taken to be UTF-8 already.
std::vector<std::string> program_arguments(int argc, char** argv);

// Readies standard output and standard error for UTF-8 text written through the C and C++
// streams. On Windows a console is switched to the UTF-8 code page for the life of the process
// (and switched back when it ends); a stream redirected to a file or a pipe stays in text mode,
// so its bytes pass unchanged and each "\n" becomes "\r\n". Elsewhere nothing needs doing.
void set_up_console_output();

#ifdef _WIN32
// A Windows command line split into its arguments as CommandLineToArgvW splits it, in UTF-8.
std::vector<std::string> split_command_line(const std::wstring& command_line);
#endif

}  // namespace tresk::platform
