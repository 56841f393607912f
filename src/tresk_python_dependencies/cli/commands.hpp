#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tresk::cli {

// A command was given a value it cannot work with. The command line reports it as an invalid
// value, like the parser's own refusals, and ends unsuccessfully.
class InvalidParameter : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The parameters of `resolve`. An empty list means that the option was not given.
struct ResolveParameters {
  std::filesystem::path requirements_in;  // the root requirements file
  std::filesystem::path resolved_out;     // where the pinned file is written
  std::vector<std::string> extra_index_urls;
  std::vector<std::string> trusted_domains;
  bool install = false;
};

// The parameters of `groups`. An empty list means that the option was not given.
struct GroupsParameters {
  std::filesystem::path resolved_reqs_path;
  std::vector<std::string> groups;  // group strings, "<name>:<req1>,<req2>,<...>"
  std::vector<std::string> extract_extras;
  bool release = false;
  std::optional<std::filesystem::path> excluded_packages_path;
  bool graph = false;
  std::optional<int> depth;
};

// The parameters of `release`.
struct ReleaseParameters {
  std::filesystem::path resolved_reqs_path;
  std::filesystem::path release_out;
  std::optional<std::filesystem::path> excluded_packages_path;
};

// Resolves the root requirements into the pinned file `resolved_out`, and installs it when asked.
// Given index URLs and trusted hosts replace the defaults; they are never added to them.
void resolve_dependencies(const ResolveParameters& parameters, std::ostream& out);

// Prints each requested group of the installed distributions as a tree or by depth. Throws
// InvalidParameter when two requests share a name.
void generate_groups(const GroupsParameters& parameters, std::ostream& out);

// Writes the pinned release groups as JSON to `release_out`, replacing it whole or not at all.
void release(const ReleaseParameters& parameters);

// The final component of `path` as Python's pathlib names it: trailing separators and "."
// components do not count, and a path without a name (".", "/") gives "".
std::string final_name(const std::filesystem::path& path);

// The folder part of `path` as pathlib gives it: "." for a bare name.
std::filesystem::path folder_part(const std::filesystem::path& path);

}  // namespace tresk::cli
