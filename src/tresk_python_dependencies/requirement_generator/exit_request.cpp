/*
 * Turns the way a tool ended into the exception's message, and keeps status and signal as values
 * beside it.
 */
#include "tresk_python_dependencies/requirement_generator/exit_request.hpp"

namespace tresk {
namespace {

std::string describe(const std::string& program, std::optional<int> status,
                     std::optional<int> signal) {
  // A status wins over a signal when both are given: "pip-compile" with 2 reads "pip-compile ended
  // with exit status 2".
  if (status) {
    return program + " ended with exit status " + std::to_string(*status);
  }
  if (signal) {
    return program + " was ended by signal " + std::to_string(*signal);
  }
  return program + " ended without an exit status";
}

}  // namespace

ExitRequest::ExitRequest(const std::string& program, std::optional<int> status,
                         std::optional<int> signal)
    : std::runtime_error(describe(program, status, signal)), status_(status), signal_(signal) {}

}  // namespace tresk
