#pragma once

#include <string>
#include <vector>

#include "tresk_python_dependencies/standards/requirements.hpp"

namespace tresk::standards {

// The requirement texts of requirements-file lines, read as pkg_resources' parse_requirements
// reads them. Each given text may hold several lines (split as Python's splitlines splits);
// lines are stripped; blank lines and lines starting with "#" are dropped; " #" starts a
// comment; a line ending with "\" is joined to the next after dropping the backslash and the
// character before it, and at the very end such a line is dropped.
std::vector<std::string> requirement_texts(const std::vector<std::string>& lines);

// One requirement per requirement text above, in order; a text that is no requirement throws
// InvalidRequirement.
std::vector<Requirement> parse_requirements(const std::vector<std::string>& lines);

}  // namespace tresk::standards
