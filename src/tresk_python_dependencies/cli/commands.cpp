/*
 * Carries out the three commands once their parameters are known, with small helpers that split
 * paths and group texts. `resolve` pins requirements and can install the result; `groups` cuts one
 * sub-map per request out of a single map of the installed packages and prints it as a tree or a
 * listing; `release` pins the release groups and writes them as JSON. Bad input is reported by
 * throwing, and the caller turns that into a message and an exit status. In `groups`, the excluded
 * packages must be removed before the first cut.
 */
#include "tresk_python_dependencies/cli/commands.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tresk_python_dependencies/cli/group_string.hpp"
#include "tresk_python_dependencies/cli/release_json.hpp"
#include "tresk_python_dependencies/package_extras_manager/package_extras_manager.hpp"
#include "tresk_python_dependencies/package_extras_manager/settings.hpp"
#include "tresk_python_dependencies/requirement_generator/dependency_map.hpp"
#include "tresk_python_dependencies/requirement_generator/group_generator.hpp"
#include "tresk_python_dependencies/standards/text.hpp"

namespace tresk::cli {
namespace {

// Code points of a UTF-8 text: the bytes that do not continue a sequence.
size_t code_points(std::string_view text) {
  size_t count = 0;
  for (const char byte : text) {
    // Continuation bytes have the form 10xxxxxx. The two bytes C3 A9 of "é" give C0 and 80 under
    // the mask, so only the first is counted.
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
      ++count;
    }
  }
  return count;
}

// The names in a path without its root, "." parts and the empty part that a trailing slash leaves:
// "./out/res.txt/" gives "out" and "res.txt". A ".." is kept, since dropping it would change the
// place meant.
std::vector<std::filesystem::path> meaningful_parts(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  for (const std::filesystem::path& part : path.relative_path()) {
    if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
  }
  return parts;
}

// Underlines by code points, not bytes, so "café" gets four signs although it takes five bytes.
void print_header(std::ostream& out, const std::string& name) {
  out << name << '\n' << std::string(code_points(name), '=') << '\n';
}

// The index of a level sets its indent, two blanks per level with the first flush left. A package
// found in several levels is printed in each of them.
void print_depth_listing(std::ostream& out, const DependencyMap& group_map,
                         std::optional<int> depth) {
  const std::vector<std::vector<Package>> levels = group_map.packages_by_depth(depth);
  for (size_t level = 0; level < levels.size(); ++level) {
    const std::string indent(2 * level, ' ');
    for (const Package& package : levels[level]) {
      out << indent << "- " << package.to_string() << '\n';
    }
  }
}

}  // namespace

std::string final_name(const std::filesystem::path& path) {
  const std::vector<std::filesystem::path> parts = meaningful_parts(path);
  // A bare root or "." has no name to give.
  if (parts.empty()) {
    return std::string();
  }
  // UTF-8 whatever the platform: string() would give the ANSI code page on Windows.
  const std::u8string name = parts.back().u8string();
  return std::string(name.begin(), name.end());
}

std::filesystem::path folder_part(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts = meaningful_parts(path);
  // The root is put back first so that absolute paths stay absolute: "/a/b.txt" gives "/a" and
  // "/b.txt" gives "/". A plain "b.txt" leaves nothing, which becomes "." below.
  std::filesystem::path folder = path.root_path();
  if (!parts.empty()) {
    parts.pop_back();
  }
  for (const std::filesystem::path& part : parts) {
    folder /= part;
  }
  return folder.empty() ? std::filesystem::path(".") : folder;
}

GroupInput parse_group_str(const std::filesystem::path& requirements_path,
                           std::string_view group_str) {
  const std::vector<std::string_view> parts = standards::split(group_str, ":");
  // One colon makes two parts: " web : flask, jinja2" gives the name "web" with the roots "flask"
  // and "jinja2". The number of colons is one less than the parts, so "a:b:c" is reported with 2.
  // A root that contains a colon itself, such as a URL, is therefore rejected.
  if (parts.size() != 2) {
    throw std::invalid_argument(
        "A group string is \"<name>:<req1>,<req2>,<...>\" with exactly one \":\"; found " +
        std::to_string(parts.size() - 1) + " in \"" + std::string(group_str) + "\"");
  }
  std::vector<std::string> roots;
  for (const std::string_view root : standards::split(parts[1], ",")) {
    roots.emplace_back(standards::python_strip(root));
  }
  return GroupInput(requirements_path, std::string(standards::python_strip(parts[0])),
                    std::move(roots));
}

void resolve_dependencies(const ResolveParameters& parameters, std::ostream& out) {
  const Settings& defaults = settings();
  // A given list replaces the configured one instead of adding to it. URLs and hosts are chosen
  // independently, so passing only an index still uses the default hosts. Both are references and
  // copy nothing.
  const std::vector<std::string>& urls = parameters.extra_index_urls.empty()
                                             ? defaults.DEFAULT_EXTRAS_PYPI
                                             : parameters.extra_index_urls;
  const std::vector<std::string>& hosts = parameters.trusted_domains.empty()
                                              ? defaults.DEFAULT_TRUSTED_DOMAINS
                                              : parameters.trusted_domains;
  out << "Generating " << final_name(parameters.resolved_out) << " from "
      << final_name(parameters.requirements_in) << '\n';
  // Shown before the long resolution starts, not when the program ends.
  out.flush();
  const GeneratorOutput resolved = PackageExtrasManager::resolve_requirements(
      parameters.requirements_in, folder_part(parameters.resolved_out),
      final_name(parameters.resolved_out), urls, hosts);
  if (parameters.install) {
    out << "Installing dependencies..." << '\n';
    out.flush();
    // Installs the output just resolved, from the same indexes and hosts, and is not reached if
    // the resolution throws.
    PackageExtrasManager::install_requirements(resolved, urls, hosts);
  }
}

void generate_groups(const GroupsParameters& parameters, std::ostream& out) {
  std::vector<GroupInput> requests;
  for (const std::string& group_str : parameters.groups) {
    requests.push_back(parse_group_str(parameters.resolved_reqs_path, group_str));
  }
  // Requests from extras follow the explicit ones, and the groups are printed in that order.
  for (const std::string& requirement : parameters.extract_extras) {
    for (GroupInput& request : PackageExtrasManager::compose_groups_from_req_extras(
             requirement, parameters.resolved_reqs_path)) {
      requests.push_back(std::move(request));
    }
  }
  std::optional<std::filesystem::path> exclude_path = parameters.excluded_packages_path;
  // Replaces both the requests and the exclusion file. The group strings above have been parsed by
  // then, so a malformed one still fails in release mode.
  if (parameters.release) {
    requests = PackageExtrasManager::release_groups(parameters.resolved_reqs_path);
    exclude_path = settings().DEFAULT_EXCLUDE_TXT;
  }

  std::unordered_set<std::string> names;
  for (const GroupInput& request : requests) {
    names.insert(request.name());
  }
  // The set drops repeats: two requests named "web" leave one name for two requests. Checked
  // before the environment is read and before anything is printed.
  if (names.size() < requests.size()) {
    throw InvalidParameter("Duplicate group names (might come from generated extra groups)");
  }

  DependencyMap installed = DependencyMap::from_installed(/*fetch_extras=*/true);
  if (exclude_path) {
    // Done once on the shared map, ahead of every extraction, so the exclusions apply to all
    // groups alike.
    for (const std::string& name : GroupGenerator::parse_exclude_txt(*exclude_path)) {
      installed.remove_package(Package::from_string(name));
    }
  }

  out << "Generating groups from " << final_name(parameters.resolved_reqs_path) << '\n';
  for (const GroupInput& request : requests) {
    std::vector<Package> roots;
    for (const std::string& root : request.groups()) {
      roots.push_back(Package::from_string(root));
    }
    // Leaves `installed` unchanged for the next request, so groups may overlap.
    const DependencyMap group_map = installed.extract_from_roots(roots);
    print_header(out, request.name());
    // The depth limit applies to the listing only; the tree is written without it.
    if (parameters.graph) {
      // The header stands before a failure to draw, as a user reading along expects.
      out.flush();
      group_map.write_tree(out, /*show_extras_marker=*/true);
      out << '\n';
    } else {
      print_depth_listing(out, group_map, parameters.depth);
    }
  }
}

void release(const ReleaseParameters& parameters) {
  // The file is written last, so a failure while composing or pinning the groups leaves an
  // existing release_out untouched.
  const std::vector<GroupInput> requests =
      PackageExtrasManager::release_groups(parameters.resolved_reqs_path);
  const PinnedGroups pinned =
      PackageExtrasManager::process_groups(requests, parameters.excluded_packages_path);
  write_release_json(parameters.release_out, pinned);
}

}  // namespace tresk::cli
