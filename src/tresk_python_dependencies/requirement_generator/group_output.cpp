/*
 * Builds a group either from a braced list, dropping repeated texts, or by taking over a finished
 * set.
 */
#include "tresk_python_dependencies/requirement_generator/group_output.hpp"

namespace tresk {

GroupOutput::GroupOutput(std::string name, std::initializer_list<std::string> reqs)
    : name_(std::move(name)), reqs_(check_reqs(reqs)) {}

GroupOutput::GroupOutput(std::string name, RequirementSet&& reqs)
    : name_(std::move(name)), reqs_(std::move(reqs)) {}

}  // namespace tresk
