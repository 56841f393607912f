#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tresk_python_dependencies/requirement_generator/dependency_map.hpp"
#include "tresk_python_dependencies/requirement_generator/group_input.hpp"
#include "tresk_python_dependencies/requirement_generator/group_output.hpp"
#include "tresk_python_dependencies/requirement_generator/requirement_generator.hpp"

namespace tresk {

// Cuts named groups of requirement strings out of the dependency map of the installed
// distributions: what the group's roots reach, less the excluded packages, in depth order.
class GroupGenerator {
 public:
  // The package strings of an exclude file, one per line, each stripped of white space at both
  // ends; blank lines and "#" lines are entries too. Nothing at `exclude_path` means no
  // exclusions. The file is read as UTF-8, as every other text file of the system; a file that
  // cannot be read or decoded throws std::filesystem::filesystem_error naming it.
  static std::vector<std::string> parse_exclude_txt(const std::filesystem::path& exclude_path);

  // Group name to the list of its requirements; a later group of a name replaces the earlier
  // one's list at the earlier one's place.
  static GroupRequirements from_group_outputs_to_req_dict(
      const std::vector<GroupOutput>& group_info);

  // One group per request, in request order, all cut from one map of the installed
  // distributions (with one entry per extra), which is read even when there are no requests.
  static std::vector<GroupOutput> generate_groups(
      const std::vector<GroupInput>& groups_config,
      const std::optional<std::vector<std::string>>& exclude_packages = std::nullopt,
      std::optional<int> depth = std::nullopt);

  // The group that `group_config`'s roots reach in `dependency_map` (which stays unchanged),
  // after the excluded packages are removed from that cut, down to `depth` levels (cut as
  // packages_by_depth cuts them).
  static GroupOutput generate_group(
      const DependencyMap& dependency_map, const GroupInput& group_config,
      const std::optional<std::vector<std::string>>& exclude_packages = std::nullopt,
      std::optional<int> depth = std::nullopt);

  // The texts of the levels, level 0 first, each text once at its shallowest place.
  static RequirementSet compose_sorted_dependencies(
      const std::vector<std::vector<std::string>>& soted_dependencies);
};

}  // namespace tresk
