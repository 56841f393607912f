#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tresk::cli {

// Turns the failure of a command into one line on standard error and an exit status. The line
// is "<kind>: <message>" ("<kind>" alone for a failure without a message), with the user
// information of every URL it was told about hidden, since index URLs carry a password.
class FailureReport {
 public:
  explicit FailureReport(std::ostream& err) : err_(err) {}

  // URLs whose user information must never be shown.
  void hide_urls(const std::vector<std::string>& urls);

  // Reports the exception being handled (call it inside a catch block) and gives the exit
  // status: pip-compile's own when it failed (it has already said why), 1 for everything else.
  int report_current_exception() const;

  // The line for a failure of `kind` with `message`, with the hidden URLs redacted.
  std::string line(const std::string& kind, const std::string& message) const;

 private:
  std::ostream& err_;
  std::vector<std::string> hidden_urls_;
};

}  // namespace tresk::cli
