#pragma once

#include <tsl/ordered_set.h>

#include <array>
#include <concepts>
#include <initializer_list>
#include <ranges>
#include <string>
#include <utility>

#include "tresk_python_dependencies/requirement_generator/validated_record.hpp"

namespace tresk {

// Requirement strings, each once, at the place it was first given.
using RequirementSet = tsl::ordered_set<std::string>;

// A sequence of texts that `reqs` can be built from: a list, an array, a RequirementSet. Anything
// else does not compile, so "not a valid sequence" cannot come up at run time. An unordered
// container passes too and gives its iteration order; the generator never passes one.
template <typename Sequence>
concept RequirementSequence =
    std::ranges::input_range<Sequence> &&
    std::constructible_from<std::string, std::ranges::range_reference_t<Sequence>>;

// One generated group: its name and every requirement its roots reach, in depth order. Not
// re-validated on assignment.
class GroupOutput {
 public:
  static constexpr std::array<FieldDescription, 2> FIELDS = {{
      {"name", "Name of the group."},
      {"reqs", "Complete set of required packages by the packages specified in the group."},
  }};

  template <RequirementSequence Sequence>
  GroupOutput(std::string name, const Sequence& reqs)
      : name_(std::move(name)), reqs_(check_reqs(reqs)) {}
  GroupOutput(std::string name, std::initializer_list<std::string> reqs);
  // A set holds each text once already; it is taken over whole, as checking it would give it back.
  GroupOutput(std::string name, RequirementSet&& reqs);

  // The check of `reqs`: the texts in their order, a text given again kept at its first place.
  template <RequirementSequence Sequence>
  static RequirementSet check_reqs(const Sequence& reqs) {
    RequirementSet result;
    for (auto&& requirement : reqs) {
      result.emplace(requirement);
    }
    return result;
  }

  const std::string& name() const { return name_; }
  const RequirementSet& reqs() const { return reqs_; }

  // Stored as they come, without a check.
  void set_name(std::string name) { name_ = std::move(name); }
  void set_reqs(RequirementSet reqs) { reqs_ = std::move(reqs); }

 private:
  std::string name_;
  RequirementSet reqs_;
};

}  // namespace tresk
