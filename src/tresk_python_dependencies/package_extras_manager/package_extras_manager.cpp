/*
 * Turns an input requirements file into pinned release groups by chaining the requirement,
 * dependency and group generators. The full run resolves the input to a pinned text file, installs
 * that file, builds the group list and then pins each group. The path of the resolved file travels
 * inside every group, and the pinning step reads its versions from there. Installation has to come
 * before the groups are built, because the extras are looked up on the installed package. The
 * steps share no mutable state; missing arguments fall back to the process settings.
 */
#include "tresk_python_dependencies/package_extras_manager/package_extras_manager.hpp"

#include <tsl/ordered_set.h>

#include "tresk_python_dependencies/platform/path_identity.hpp"
#include "tresk_python_dependencies/requirement_generator/dependency_map.hpp"
#include "tresk_python_dependencies/requirement_generator/generator_input.hpp"
#include "tresk_python_dependencies/requirement_generator/group_generator.hpp"

namespace tresk {
namespace {

// Only a missing optional takes the fallback. A present but empty list or path is kept, so a
// caller can pass an empty list to replace the default with nothing. The result is a copy,
// independent of both arguments.
template <typename Value>
Value or_default(const std::optional<Value>& value, const Value& fallback) {
  return value ? *value : fallback;
}

}  // namespace

const std::vector<ReleaseGroup>& PackageExtrasManager::RELEASE_GROUPS() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers.
  static const std::vector<ReleaseGroup> groups = {
      {"full-runtime",
       {"mardell-tresk-kobalt[all]", "mardell-tresk-quillon-internal", "mardell-tresk-varrow"}},
      {"mardell-tresk-kobalt-all", {"mardell-tresk-kobalt[all]"}},
      {"data-science", {"numpy", "pandas"}},
      {"full-quillon-internal", {"mardell-tresk-quillon-internal"}},
      {"external-runtime",
       {"mardell-tresk-kobalt[all]", "mardell-tresk-quillon[all]", "mardell-tresk-varrow"}},
  };
  return groups;
}

GeneratorOutput PackageExtrasManager::resolve_requirements(
    const std::optional<std::filesystem::path>& input_in_file_path,
    const std::optional<std::filesystem::path>& output_req_txt_path,
    const std::string& output_txt_name,
    const std::optional<std::vector<std::string>>& extras_list,
    const std::optional<std::vector<std::string>>& trusted_domains) {
  const Settings& defaults = settings();
  const GeneratorInput generator_input(
      or_default(input_in_file_path, defaults.RUNTIME_REQUIREMENTS),
      or_default(output_req_txt_path, defaults.SETUP_FOLDER), output_txt_name,
      or_default(extras_list, defaults.DEFAULT_EXTRAS_PYPI),
      or_default(trusted_domains, defaults.DEFAULT_TRUSTED_DOMAINS));
  return RequirementGenerator::generate_requirement_file(generator_input);
}

void PackageExtrasManager::install_requirements(
    const GeneratorOutput& gen_output, const std::optional<std::vector<std::string>>& extras_list,
    const std::optional<std::vector<std::string>>& trusted_domains) {
  const Settings& defaults = settings();
  RequirementGenerator::install_requirements(
      gen_output.txt_path(), or_default(extras_list, defaults.DEFAULT_EXTRAS_PYPI),
      or_default(trusted_domains, defaults.DEFAULT_TRUSTED_DOMAINS));
}

std::vector<GroupInput> PackageExtrasManager::release_groups(
    const std::filesystem::path& resolved_txt) {
  std::vector<GroupInput> groups;
  for (const ReleaseGroup& group : RELEASE_GROUPS()) {
    groups.emplace_back(resolved_txt, group.name,
                        std::vector<std::string>(group.roots.begin(), group.roots.end()));
  }
  // The composed vector is a temporary that lives until the loop ends, so its elements can be
  // moved out instead of copied.
  for (GroupInput& extra_group : compose_groups_from_req_extras(EXTRAS_PACKAGE, resolved_txt)) {
    groups.push_back(std::move(extra_group));
  }
  return groups;
}

PinnedGroups PackageExtrasManager::process_groups(
    const std::vector<GroupInput>& groups,
    const std::optional<std::filesystem::path>& exclude_txt_path) {
  // One file gives the versions of every group, however each group spells its path; the
  // first group's spelling is the one read.
  tsl::ordered_set<std::filesystem::path::string_type> identities;
  for (const GroupInput& group : groups) {
    identities.insert(platform::path_identity(group.requirements_path()));
  }
  // An empty list of groups gives zero identities and is rejected here as well, which is why
  // front() below has an element to return.
  if (identities.size() != 1) {
    throw AssertionError();
  }
  const std::filesystem::path& requirements_file = groups.front().requirements_path();
  const VersionsMap versions = RequirementGenerator::read_requirements_versions(requirements_file);

  std::optional<std::vector<std::string>> exclusions;
  // Both a missing and an empty path leave the exclusions unset, and no exclude file is parsed.
  if (exclude_txt_path && !exclude_txt_path->empty()) {
    exclusions = GroupGenerator::parse_exclude_txt(*exclude_txt_path);
  }
  const std::vector<GroupOutput> outputs =
      GroupGenerator::generate_groups(groups, exclusions, std::nullopt);
  const GroupRequirements requirements = GroupGenerator::from_group_outputs_to_req_dict(outputs);
  return RequirementGenerator::generate_pinned_versions_groups(versions, requirements);
}

PinnedGroups PackageExtrasManager::generate_extras_to_setup(
    const std::optional<std::filesystem::path>& input_in_file_path,
    const std::optional<std::filesystem::path>& output_req_txt_path,
    const std::string& output_txt_name, const std::optional<std::filesystem::path>& exclude_txt_path,
    const std::optional<std::vector<std::string>>& extras_list,
    const std::optional<std::vector<std::string>>& trusted_domains) {
  const GeneratorOutput resolved = resolve_requirements(
      input_in_file_path, output_req_txt_path, output_txt_name, extras_list, trusted_domains);
  install_requirements(resolved, extras_list, trusted_domains);
  const std::vector<GroupInput> groups = release_groups(resolved.txt_path());
  // Without an exclude path this uses the default exclude file, whereas process_groups called
  // directly without one excludes nothing. An empty path passed here is kept by or_default and so
  // turns exclusion off.
  return process_groups(groups, or_default(exclude_txt_path, settings().DEFAULT_EXCLUDE_TXT));
}

std::vector<GroupInput> PackageExtrasManager::compose_groups_from_req_extras(
    const std::string& requirement, const std::filesystem::path& req_file_path) {
  std::vector<GroupInput> groups;
  for (const auto& [extra_package, required] :
       DependencyMap::fetch_extras_for_installed_package(Package::from_string(requirement))) {
    // The single extra becomes the group's name, so an entry with none or several would have no
    // clear name. For the extra "all", the group is called "all" and its one root is the package
    // with that extra.
    if (extra_package.extras().size() != 1) {
      throw AssertionError();
    }
    groups.emplace_back(req_file_path, extra_package.extras().front(),
                        std::vector<std::string>{extra_package.to_string()});
  }
  return groups;
}

}  // namespace tresk
