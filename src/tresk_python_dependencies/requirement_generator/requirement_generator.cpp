#include "tresk_python_dependencies/requirement_generator/requirement_generator.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "tresk_python_dependencies/requirement_generator/dependency_map.hpp"
#include "tresk_python_dependencies/standards/requirements_file.hpp"
#include "tresk_python_dependencies/standards/text.hpp"

namespace tresk {
namespace {

bool is_no_version_package(const std::string& name) {
  const auto& names = RequirementGenerator::NO_VERSION_PACKAGES;
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The whole text of a requirements file, read as UTF-8, which is what pip-compile writes on every
// platform. The requirement reader breaks it into lines as text mode and splitlines would.
std::string read_text(const std::filesystem::path& path) {
  if (std::filesystem::is_directory(path)) {
    throw std::filesystem::filesystem_error("cannot read requirements file", path,
                                            std::make_error_code(std::errc::is_a_directory));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::filesystem::filesystem_error(
        "cannot open requirements file", path,
        std::make_error_code(std::filesystem::exists(path) ? std::errc::permission_denied
                                                           : std::errc::no_such_file_or_directory));
  }
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    throw std::filesystem::filesystem_error("cannot read requirements file", path,
                                            std::make_error_code(std::errc::io_error));
  }
  return content;
}

}  // namespace

MissingVersionError::MissingVersionError(const std::string& key)
    : std::out_of_range("No pinned version for package \"" + key + "\""), key_(key) {}

std::vector<std::string> RequirementGenerator::read_requirements(
    const std::filesystem::path& requirements_path) {
  std::vector<std::string> requirements;
  for (const auto& requirement : standards::parse_requirements({read_text(requirements_path)})) {
    requirements.push_back(requirement.to_string());
  }
  return requirements;
}

VersionsMap RequirementGenerator::read_requirements_versions(
    const std::filesystem::path& requirements_file) {
  VersionsMap versions;
  for (const std::string& requirement : read_requirements(requirements_file)) {
    const size_t separator = requirement.find("==");
    if (separator == std::string::npos) {
      throw std::invalid_argument("Requirement " + requirement + " is not pinned");
    }
    // Cut at the first "==" only: pip-compile writes a root requirement's marker after the
    // version ("pywin32==306 ; sys_platform == \"win32\""), and the marker stays with the version.
    const Package package = Package::from_string(requirement.substr(0, separator));
    versions.insert_or_assign(package.name(), requirement.substr(separator + 2));
  }
  return versions;
}

PinnedGroups RequirementGenerator::generate_pinned_versions_groups(
    const VersionsMap& versions_map, const GroupRequirements& groups,
    bool include_individual_packages) {
  PinnedGroups pinned;
  for (const auto& [group, requirements] : groups) {
    std::vector<std::string> pinned_requirements;
    for (const std::string& requirement : requirements) {
      const Package package = Package::from_string(requirement);
      if (is_no_version_package(package.name())) {
        continue;
      }
      // The lookup lower-cases the group's name, never the map's keys.
      const std::string key = standards::python_lower(package.name());
      const auto version = versions_map.find(key);
      if (version == versions_map.end()) {
        throw MissingVersionError(key);
      }
      pinned_requirements.push_back(package.to_string() + "==" + version->second);
    }
    pinned.insert_or_assign(group, std::move(pinned_requirements));
  }
  if (include_individual_packages) {
    for (const auto& [name, version] : versions_map) {
      if (!is_no_version_package(name)) {
        pinned.insert_or_assign(name, std::vector<std::string>{name + "==" + version});
      }
    }
  }
  return pinned;
}

}  // namespace tresk
