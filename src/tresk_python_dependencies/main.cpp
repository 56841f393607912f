/*
 * Sets up console output before anything is printed, then returns the command's result as exit
 * status.
 */
#include <iostream>

#include "tresk_python_dependencies/cli/app.hpp"
#include "tresk_python_dependencies/platform/console.hpp"

int main(int argc, char** argv) {
  tresk::platform::set_up_console_output();
  return tresk::cli::run(tresk::platform::program_arguments(argc, argv), std::cout, std::cerr);
}
