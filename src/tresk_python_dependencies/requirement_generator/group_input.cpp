/*
 * Builds and updates the request for one group. The constructor and set_name send the name through
 * the same check, which logs a name containing an underscore and stores it as given.
 */
#include "tresk_python_dependencies/requirement_generator/group_input.hpp"

#include <utility>

#include "tresk_python_dependencies/diagnostics/logger.hpp"

namespace tresk {

std::string validate_extra_name(std::string extra) {
  // One warning per name, however many underscores it has: "dev_test_all" logs once, "dev-test"
  // not at all.
  if (extra.find('_') != std::string::npos) {
    diagnostics::log_warning("Extra " + extra +
                             " should be using kebab-case, see https://peps.python.org/pep-0685/");
  }
  return extra;
}

GroupInput::GroupInput(std::filesystem::path requirements_path, std::string name,
                       std::vector<std::string> groups)
    : requirements_path_(std::move(requirements_path)),
      name_(name_should_be_valid_extra(std::move(name))),
      groups_(std::move(groups)) {}

// Takes and returns the string by value, so an accepted name is moved through to the member.
std::string GroupInput::name_should_be_valid_extra(std::string name) {
  return validate_extra_name(std::move(name));
}

void GroupInput::set_requirements_path(std::filesystem::path requirements_path) {
  requirements_path_ = std::move(requirements_path);
}

void GroupInput::set_name(std::string name) { name_ = name_should_be_valid_extra(std::move(name)); }

void GroupInput::set_groups(std::vector<std::string> groups) { groups_ = std::move(groups); }

}  // namespace tresk
