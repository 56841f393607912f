#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tresk::cli {

// Runs the command line `arguments` (the program's path first, then the command and its
// arguments, all in UTF-8) and gives the exit status. What the commands show goes to `out`;
// help goes to `out` too; usage errors and failures go to `err`, one line each, never a trace.
//
// Exit statuses: 0 on success and for help; CLI11's own status for a usage error (105 for an
// invalid value, 106 for a missing argument, 109 for an unknown one ...); pip-compile's own
// status when it fails; 1 for every other failure, a command's output that `out` could not take
// included (after which the command still runs to its end).
int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace tresk::cli
