#pragma once

#include "tresk_python_dependencies/platform/process.hpp"

namespace tresk::platform {

// The system's own half of run_process (process_posix.cpp, process_windows.cpp), given at least
// the program.
ProcessResult run_child(const std::vector<std::string>& arguments, const ProcessOptions& options);

}  // namespace tresk::platform
