#pragma once

#include <tsl/ordered_map.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tresk {

// Base package name to pinned version, in the order the names first appear in the file.
using VersionsMap = tsl::ordered_map<std::string, std::string>;
// Group name to its requirement strings (package text forms), in depth order.
using GroupRequirements = tsl::ordered_map<std::string, std::vector<std::string>>;
// Group name, then each pinned package's name, to its pinned requirement texts ("name==version").
using PinnedGroups = tsl::ordered_map<std::string, std::vector<std::string>>;

// A group requirement whose name has no pinned version; `key()` is the name looked up.
class MissingVersionError : public std::out_of_range {
 public:
  explicit MissingVersionError(const std::string& key);
  const std::string& key() const { return key_; }

 private:
  std::string key_;
};

// Resolves requirements and pins groups to the resolved versions.
class RequirementGenerator {
 public:
  // Names that are never pinned: left out of the groups and given no entry of their own.
  static inline const std::vector<std::string> NO_VERSION_PACKAGES = {"setuptools"};

  // The requirements of a requirements file, each in its standard text form, in file order.
  static std::vector<std::string> read_requirements(const std::filesystem::path& requirements_path);

  // The pinned version of each requirement of the file, keyed by base package name. Throws
  // std::invalid_argument for a requirement that is not pinned with "==".
  static VersionsMap read_requirements_versions(const std::filesystem::path& requirements_file);

  // Each group with its requirements pinned to `versions_map`, then (when asked) one entry per
  // pinned package. Throws MissingVersionError when a group requirement has no version.
  static PinnedGroups generate_pinned_versions_groups(const VersionsMap& versions_map,
                                                      const GroupRequirements& groups,
                                                      bool include_individual_packages = true);
};

}  // namespace tresk
