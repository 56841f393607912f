#include "tresk_python_dependencies/requirement_generator/group_generator.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "tresk_python_dependencies/platform/files.hpp"
#include "tresk_python_dependencies/standards/text.hpp"

namespace tresk {
namespace {

namespace fs = std::filesystem;

// The bytes of the exclude file, which must exist. Python would decode it, so bytes that are no
// UTF-8 are refused here rather than read as names no distribution has.
std::string read_exclude_file(const fs::path& path) {
  const std::string content = platform::read_file(path, "exclude file");
  for (size_t at = 0; at < content.size();) {
    const standards::DecodedCodePoint decoded = standards::decode_code_point(content, at);
    // The decoder reads a malformed byte as U+FFFD of length 1 (a real U+FFFD takes three
    // bytes); surrogates are no characters to a strict UTF-8 decoder either.
    const bool malformed = decoded.value == 0xFFFD && decoded.length == 1;
    const bool surrogate = decoded.value >= 0xD800 && decoded.value <= 0xDFFF;
    if (malformed || surrogate) {
      throw fs::filesystem_error(
          "cannot decode exclude file as UTF-8: invalid byte 0x" +
              fmt::format("{:02X}", static_cast<unsigned char>(content[at])) + " at offset " +
              std::to_string(at),
          path, std::make_error_code(std::errc::illegal_byte_sequence));
    }
    at += decoded.length;
  }
  return content;
}

// The levels of packages_by_depth on `map`, cut by `max_depth` the same way, but with each
// package once per level.
//
// packages_by_depth repeats a package in a level once for every occurrence, in the level above,
// of a package that requires it, so on stacked diamonds the levels grow exponentially. A group
// keeps only the first occurrence of each text, and a repeat adds nothing there: the next level
// is made of what each occurrence requires and has not been seen, so a repeated package brings
// exactly what its first occurrence brought already, and later. Dropping repeats therefore keeps
// every level's first occurrences in the same order, gives the same set of seen packages after
// each level (it depends only on which packages occurred) and the same number of levels (a level
// is empty with repeats exactly when it is empty without them). The cut by `max_depth` then
// takes the same levels, and composing gives the same ordered set, in time linear in the map.
std::vector<std::vector<std::string>> distinct_levels(const DependencyMap& map,
                                                      std::optional<int> max_depth) {
  std::vector<std::vector<std::string>> levels;
  if (max_depth == -1) {
    return levels;  // the slice [:0]
  }
  std::unordered_set<Package> seen;
  std::vector<Package> current = map.roots();
  seen.insert(current.begin(), current.end());
  while (!current.empty()) {
    // With max_depth 0 or more the slice keeps the first levels, so no deeper one is needed.
    if (max_depth && *max_depth >= 0 &&
        levels.size() == static_cast<size_t>(*max_depth) + 1) {
      break;
    }
    std::vector<Package> next;
    std::vector<std::string>& texts = levels.emplace_back();
    texts.reserve(current.size());
    for (const Package& package : current) {
      texts.push_back(package.to_string());
      for (Package& dependency : map.get(package)) {
        if (seen.insert(dependency).second) {
          next.push_back(std::move(dependency));
        }
      }
    }
    current = std::move(next);
  }
  if (max_depth && *max_depth < 0) {
    // A negative end counts back from the last level.
    const auto keep = std::max<std::int64_t>(
        static_cast<std::int64_t>(levels.size()) + *max_depth + 1, 0);
    levels.resize(static_cast<size_t>(keep));
  }
  return levels;
}

}  // namespace

std::vector<std::string> GroupGenerator::parse_exclude_txt(const fs::path& exclude_path) {
  std::error_code error;
  const fs::file_status status = fs::status(exclude_path, error);
  if (status.type() == fs::file_type::not_found) {
    return {};
  }
  if (error) {
    throw fs::filesystem_error("cannot read exclude file", exclude_path, error);
  }
  const std::string content = read_exclude_file(exclude_path);
  std::vector<std::string> entries;
  for (const std::string_view line : standards::python_splitlines(content)) {
    entries.emplace_back(standards::python_strip(line));
  }
  return entries;
}

GroupRequirements GroupGenerator::from_group_outputs_to_req_dict(
    const std::vector<GroupOutput>& group_info) {
  GroupRequirements requirements;
  for (const GroupOutput& group : group_info) {
    requirements.insert_or_assign(
        group.name(), std::vector<std::string>(group.reqs().begin(), group.reqs().end()));
  }
  return requirements;
}

std::vector<GroupOutput> GroupGenerator::generate_groups(
    const std::vector<GroupInput>& groups_config,
    const std::optional<std::vector<std::string>>& exclude_packages, std::optional<int> depth) {
  const DependencyMap dependency_map = DependencyMap::from_installed(/*fetch_extras=*/true);
  std::vector<GroupOutput> groups;
  groups.reserve(groups_config.size());
  for (const GroupInput& group_config : groups_config) {
    groups.push_back(generate_group(dependency_map, group_config, exclude_packages, depth));
  }
  return groups;
}

GroupOutput GroupGenerator::generate_group(
    const DependencyMap& dependency_map, const GroupInput& group_config,
    const std::optional<std::vector<std::string>>& exclude_packages, std::optional<int> depth) {
  std::vector<Package> roots;
  roots.reserve(group_config.groups().size());
  for (const std::string& root : group_config.groups()) {
    roots.push_back(Package::from_string(root));
  }
  // The cut comes first, so that what only an excluded package requires stays in the group, as
  // a root of the cut.
  DependencyMap group_map = dependency_map.extract_from_roots(roots);
  if (exclude_packages) {
    for (const std::string& excluded : *exclude_packages) {
      group_map.remove_package(Package::from_string(excluded));
    }
  }
  return GroupOutput(group_config.name(),
                     compose_sorted_dependencies(distinct_levels(group_map, depth)));
}

RequirementSet GroupGenerator::compose_sorted_dependencies(
    const std::vector<std::vector<std::string>>& soted_dependencies) {
  RequirementSet composed;
  for (const std::vector<std::string>& level : soted_dependencies) {
    composed.insert(level.begin(), level.end());
  }
  return composed;
}

}  // namespace tresk
