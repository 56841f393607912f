#pragma once

#include <filesystem>

namespace tresk::platform {

// The absolute path by which the running program's file was started, found once as the program
// starts (a relative start path is made absolute against the working folder of that moment,
// which may change later), whatever the current folder is by the time of the call. argv[0] is
// not used: it may be a bare name found on PATH, or anything the starting process chose.
//
// The path is taken as it was given, made absolute lexically and in normal form: a symbolic link
// in it (to the program's file, or to a folder on the way) is not followed, so a program started
// as venv/bin/x, where bin links to a folder elsewhere, is venv/bin/x.
//
// - Linux: the path given to execve (the auxiliary vector's AT_EXECFN). When that does not name
//   the running file (started through a file descriptor, as fexecve does: "/dev/fd/N"), the
//   target of /proc/self/exe, whose links are all resolved.
// - Windows: GetModuleFileNameW of the program, the path it was loaded from, with links and
//   junctions left as they stand.
//
// Throws std::filesystem::filesystem_error when the system cannot tell.
std::filesystem::path program_path();

}  // namespace tresk::platform
