#pragma once

#include <exception>
#include <unordered_map>
#include <vector>

#include "tresk_python_dependencies/environment/installed_distributions.hpp"
#include "tresk_python_dependencies/requirement_generator/dependency_map.hpp"
#include "tresk_python_dependencies/standards/markers.hpp"

namespace tresk {

// The parts of DependencyMap::from_installed and fetch_extras_for_installed_package that work on
// distributions already read, so that they run on any sys.path without an interpreter.

// The requirements of installed distributions, each list parsed once. The children pass and the
// extras pass both need every distribution's requirements, and parsing them is most of their
// work: here they are parsed in advance, for every listed distribution on several threads, and
// each pass takes them from here. A failure is kept and thrown again when its list is asked for,
// so each pass fails where and as it would fail parsing on its own.
class ParsedRequirements {
 public:
  explicit ParsedRequirements(const environment::InstalledDistributions& distributions);

  // What environment::parse_requirements(distribution) gives or throws.
  const std::vector<standards::Requirement>& strings(
      const environment::InstalledDistribution& distribution);
  // What environment::parse_requirement_lines(distribution) gives or throws: the same list as
  // `strings` when reading the strings as lines leaves each of them as it is (the usual case:
  // one requirement per string, no comment, no continuation).
  const std::vector<standards::Requirement>& lines(
      const environment::InstalledDistribution& distribution);

 private:
  struct Parsed {
    std::vector<standards::Requirement> requirements;
    std::exception_ptr failure;
    bool lines_are_strings = false;
  };
  static Parsed parse(const environment::InstalledDistribution& distribution);
  const Parsed& parsed(const environment::InstalledDistribution& distribution);

  std::unordered_map<const environment::InstalledDistribution*, Parsed> strings_;
  // The lists of the distributions whose lines differ from their strings.
  std::unordered_map<const environment::InstalledDistribution*, Parsed> lines_;
};

// Each listed distribution's key mapped to the keys of its children (the requirements whose
// marker holds in `markers` with extra ""), as pipdeptree lists them. Throws
// environment::MetadataError.
StringMapping installed_mapping(const environment::InstalledDistributions& distributions,
                                const standards::Environment& markers);
// The same with the requirements taken from `parsed`.
StringMapping installed_mapping(const environment::InstalledDistributions& distributions,
                                const standards::Environment& markers,
                                ParsedRequirements& parsed);

// The extras map of `package` read from `distribution`, the one found for its name; null means
// not installed, which gives the warning "Package {name} not found when fetching extras." and an
// empty map. A requirement belongs to each extra that its marker compares with `extra == "..."`,
// in marker order. Throws environment::MetadataError for a requirement that does not parse.
PackageMapping extras_of(const Package& package,
                         const environment::InstalledDistribution* distribution);

// The extras pass: every key of `map` at this moment, in order, gets one entry per extra of the
// distribution that its name finds among `distributions`.
void add_installed_extras(DependencyMap& map,
                          const environment::InstalledDistributions& distributions);
// The same with the requirements taken from `parsed`.
void add_installed_extras(DependencyMap& map,
                          const environment::InstalledDistributions& distributions,
                          ParsedRequirements& parsed);

// from_installed on distributions already read.
DependencyMap installed_dependency_map(const environment::InstalledDistributions& distributions,
                                       const standards::Environment& markers, bool fetch_extras);

}  // namespace tresk
