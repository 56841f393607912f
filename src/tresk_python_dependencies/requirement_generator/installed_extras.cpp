#include "tresk_python_dependencies/requirement_generator/installed_extras.hpp"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "tresk_python_dependencies/diagnostics/logger.hpp"

namespace tresk {

namespace {

bool is_extra_variable(const standards::MarkerOperand& operand) {
  return operand.kind == standards::MarkerOperand::Kind::kVariable && operand.text == "extra";
}

// The values that the marker compares with `extra == "..."`, in marker order, each once.
void collect_extras(const standards::MarkerExpression& expression,
                    std::vector<std::string>& extras) {
  for (const standards::MarkerAtom& atom : expression.atoms) {
    if (const auto* group = std::get_if<standards::MarkerExpression>(&atom.value)) {
      collect_extras(*group, extras);
      continue;
    }
    const auto& comparison = std::get<standards::MarkerComparison>(atom.value);
    if (comparison.op == standards::MarkerOperator::kEqual && is_extra_variable(comparison.lhs) &&
        comparison.rhs.kind == standards::MarkerOperand::Kind::kValue &&
        std::find(extras.begin(), extras.end(), comparison.rhs.text) == extras.end()) {
      extras.push_back(comparison.rhs.text);
    }
  }
}

}  // namespace

StringMapping installed_mapping(const environment::InstalledDistributions& distributions,
                                const standards::Environment& markers) {
  StringMapping mapping;
  mapping.reserve(distributions.distributions().size());
  for (const environment::InstalledDistribution* distribution : distributions.distributions()) {
    // Keys are unique in the listing, so each one is inserted once.
    mapping.emplace(distribution->key, environment::requirement_keys(*distribution, markers));
  }
  return mapping;
}

PackageMapping extras_of(const Package& package,
                         const environment::InstalledDistribution* distribution) {
  PackageMapping extras;
  if (distribution == nullptr) {
    diagnostics::log_warning("Package " + package.name() + " not found when fetching extras.");
    return extras;
  }
  for (const standards::Requirement& requirement :
       environment::parse_requirement_lines(*distribution)) {
    if (!requirement.marker) {
      continue;
    }
    std::vector<std::string> names;
    collect_extras(requirement.marker->expression(), names);
    for (std::string& name : names) {
      extras[Package(package.name(), {std::move(name)})].push_back(Package(requirement.name));
    }
  }
  return extras;
}

void add_installed_extras(DependencyMap& map,
                          const environment::InstalledDistributions& distributions) {
  for (const Package& key : map.packages()) {
    for (const auto& [extra, requirements] :
         extras_of(key, distributions.find(key.name()))) {
      map._add_dependencies(extra, requirements);
    }
  }
}

DependencyMap installed_dependency_map(const environment::InstalledDistributions& distributions,
                                       const standards::Environment& markers, bool fetch_extras) {
  DependencyMap map = DependencyMap::from_string_mapping(installed_mapping(distributions, markers));
  if (fetch_extras) {
    add_installed_extras(map, distributions);
  }
  return map;
}

}  // namespace tresk
