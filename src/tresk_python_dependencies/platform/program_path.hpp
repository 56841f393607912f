#pragma once

#include <filesystem>

namespace tresk::platform {

// The absolute path of the running program's file, as the system reports it, whatever the
// current folder and however the program was started (argv[0] is not used: it may be a bare
// name found on PATH, or anything the starting process chose).
//
// - Linux: the target of /proc/self/exe. The kernel gives the file that was executed with
//   every symbolic link in its path already resolved, so a program started through a link is
//   found where the link points, and so is a program below a linked folder.
// - Windows: GetModuleFileNameW of the program, the path it was loaded from, with links and
//   junctions left as they stand.
//
// Throws std::filesystem::filesystem_error when the system cannot tell.
std::filesystem::path program_path();

}  // namespace tresk::platform
