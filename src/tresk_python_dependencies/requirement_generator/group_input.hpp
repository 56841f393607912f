#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tresk_python_dependencies/requirement_generator/validated_record.hpp"

namespace tresk {

// Warns when `extra` breaks the kebab-case convention of extras names ("_" anywhere) and returns
// it unchanged: group names double as extras names, but a name in use must keep working.
std::string validate_extra_name(std::string extra);

// The request for one group: its root package strings and the resolved requirements file whose
// versions it is pinned to later. Re-validated on every assignment.
class GroupInput {
 public:
  static constexpr std::array<FieldDescription, 3> FIELDS = {{
      {"requirements_path", "Path to the requirements file used for group resolution"},
      {"name", "Name of the group."},
      {"groups", "Group elements (names of the packages that are contained in the group)"},
  }};

  GroupInput(std::filesystem::path requirements_path, std::string name,
             std::vector<std::string> groups);

  // The check of `name`: passes it through validate_extra_name.
  static std::string name_should_be_valid_extra(std::string name);

  const std::filesystem::path& requirements_path() const { return requirements_path_; }
  const std::string& name() const { return name_; }
  // Package strings such as "numpy" or "scipy[test]", in the caller's order.
  const std::vector<std::string>& groups() const { return groups_; }

  // `requirements_path` and `groups` have no check beyond their C++ type; `name` is checked again.
  void set_requirements_path(std::filesystem::path requirements_path);
  void set_name(std::string name);
  void set_groups(std::vector<std::string> groups);

 private:
  std::filesystem::path requirements_path_;
  std::string name_;
  std::vector<std::string> groups_;
};

}  // namespace tresk
