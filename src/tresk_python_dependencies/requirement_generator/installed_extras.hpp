#pragma once

#include "tresk_python_dependencies/environment/installed_distributions.hpp"
#include "tresk_python_dependencies/requirement_generator/dependency_map.hpp"
#include "tresk_python_dependencies/standards/markers.hpp"

namespace tresk {

// The parts of DependencyMap::from_installed and fetch_extras_for_installed_package that work on
// distributions already read, so that they run on any sys.path without an interpreter.

// Each listed distribution's key mapped to the keys of its children (the requirements whose
// marker holds in `markers` with extra ""), as pipdeptree lists them. Throws
// environment::MetadataError.
StringMapping installed_mapping(const environment::InstalledDistributions& distributions,
                                const standards::Environment& markers);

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

// from_installed on distributions already read.
DependencyMap installed_dependency_map(const environment::InstalledDistributions& distributions,
                                       const standards::Environment& markers, bool fetch_extras);

}  // namespace tresk
