/*
 * Turns installed distributions into dependency data in two passes. The first maps each
 * distribution to its children, the second adds an entry per extra found in the requirements'
 * markers. Both draw on one ParsedRequirements, which parses the listing up front and keeps
 * results and failures by distribution address, so the distributions must stay in place while it
 * is used. The extras pass walks the keys of the map, so it has to run after the map has been
 * built from the first pass.
 */
#include "tresk_python_dependencies/requirement_generator/installed_extras.hpp"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "tresk_python_dependencies/concurrency/parallel_for.hpp"
#include "tresk_python_dependencies/diagnostics/logger.hpp"
#include "tresk_python_dependencies/standards/requirements_file.hpp"

namespace tresk {

namespace {

bool is_extra_variable(const standards::MarkerOperand& operand) {
  return operand.kind == standards::MarkerOperand::Kind::kVariable && operand.text == "extra";
}

// The values that the marker compares with `extra == "..."`, in marker order, each once.
void collect_extras(const standards::MarkerExpression& expression,
                    std::vector<std::string>& extras) {
  // Only the comparisons matter, not how they are joined: extra == "test" or (extra == "dev" and
  // python_version < "3.9") gives "test", then "dev" through the recursion into the group.
  for (const standards::MarkerAtom& atom : expression.atoms) {
    if (const auto* group = std::get_if<standards::MarkerExpression>(&atom.value)) {
      collect_extras(*group, extras);
      continue;
    }
    const auto& comparison = std::get<standards::MarkerComparison>(atom.value);
    // The variable must stand on the left, the literal on the right and the operator must be ==,
    // so extra != "test" adds nothing.
    if (comparison.op == standards::MarkerOperator::kEqual && is_extra_variable(comparison.lhs) &&
        comparison.rhs.kind == standards::MarkerOperand::Kind::kValue &&
        std::find(extras.begin(), extras.end(), comparison.rhs.text) == extras.end()) {
      extras.push_back(comparison.rhs.text);
    }
  }
}

}  // namespace

ParsedRequirements::Parsed ParsedRequirements::parse(
    const environment::InstalledDistribution& distribution) {
  Parsed parsed;
  try {
    parsed.requirements = environment::parse_requirements(distribution);
  } catch (...) {
    // The requirements stay empty in this case, and strings() throws the kept failure before
    // handing them out.
    parsed.failure = std::current_exception();
  }
  // Equal texts parse to equal requirements and fail with equal messages, which name the
  // distribution and the text, not how the text was found.
  parsed.lines_are_strings = standards::requirement_texts(distribution.requires_) ==
                             distribution.requires_;
  return parsed;
}

ParsedRequirements::ParsedRequirements(const environment::InstalledDistributions& distributions) {
  const auto& listed = distributions.distributions();
  // Sized in advance so that each task writes only its own element and no lock is needed; the map
  // is filled afterwards on one thread, since inserting into it concurrently would be a data race.
  std::vector<Parsed> parsed(listed.size());
  concurrency::parallel_for(listed.size(),
                            [&](size_t index) { parsed[index] = parse(*listed[index]); });
  strings_.reserve(listed.size());
  for (size_t index = 0; index < listed.size(); ++index) {
    strings_.emplace(listed[index], std::move(parsed[index]));
  }
}

const ParsedRequirements::Parsed& ParsedRequirements::parsed(
    const environment::InstalledDistribution& distribution) {
  auto found = strings_.find(&distribution);
  // A distribution outside the listing is parsed on first request. The reference returned stays
  // valid through later insertions, as an unordered_map does not move its elements when it
  // rehashes.
  if (found == strings_.end()) {
    found = strings_.emplace(&distribution, parse(distribution)).first;
  }
  return found->second;
}

const std::vector<standards::Requirement>& ParsedRequirements::strings(
    const environment::InstalledDistribution& distribution) {
  const Parsed& found = parsed(distribution);
  if (found.failure) {
    std::rethrow_exception(found.failure);
  }
  return found.requirements;
}

const std::vector<standards::Requirement>& ParsedRequirements::lines(
    const environment::InstalledDistribution& distribution) {
  // With equal texts the second parse is spared, and a failure kept for the strings is thrown for
  // the lines too.
  if (parsed(distribution).lines_are_strings) {
    return strings(distribution);
  }
  auto found = lines_.find(&distribution);
  // Parsed once on demand; a failure is stored like a result, so asking again throws it again
  // without another parse.
  if (found == lines_.end()) {
    Parsed own;
    try {
      own.requirements = environment::parse_requirement_lines(distribution);
    } catch (...) {
      own.failure = std::current_exception();
    }
    found = lines_.emplace(&distribution, std::move(own)).first;
  }
  if (found->second.failure) {
    std::rethrow_exception(found->second.failure);
  }
  return found->second.requirements;
}

StringMapping installed_mapping(const environment::InstalledDistributions& distributions,
                                const standards::Environment& markers) {
  ParsedRequirements parsed(distributions);
  return installed_mapping(distributions, markers, parsed);
}

StringMapping installed_mapping(const environment::InstalledDistributions& distributions,
                                const standards::Environment& markers,
                                ParsedRequirements& parsed) {
  StringMapping mapping;
  mapping.reserve(distributions.distributions().size());
  // Going through the listing in order makes the first distribution in it that fails to parse the
  // one reported, whichever thread met its failure first.
  for (const environment::InstalledDistribution* distribution : distributions.distributions()) {
    // Keys are unique in the listing, so each one is inserted once.
    mapping.emplace(distribution->key, environment::requirement_keys(
                                           *distribution, parsed.strings(*distribution), markers));
  }
  return mapping;
}

namespace {

// extras_of on the requirements of the distribution found.
PackageMapping extras_from(const Package& package,
                           const std::vector<standards::Requirement>& requirements) {
  PackageMapping extras;
  for (const standards::Requirement& requirement : requirements) {
    // A requirement without a marker belongs to no extra.
    if (!requirement.marker) {
      continue;
    }
    std::vector<std::string> names;
    collect_extras(requirement.marker->expression(), names);
    for (std::string& name : names) {
      // For a package foo, the requirement pytest>=7; extra == "test" or extra == "dev" puts
      // pytest under both foo[test] and foo[dev]. Only the requirement's name is kept, without its
      // version range or its own extras. Further requirements of the same extra are appended in
      // their order.
      extras[Package(package.name(), {std::move(name)})].push_back(Package(requirement.name));
    }
  }
  return extras;
}

void warn_not_found(const Package& package) {
  diagnostics::log_warning("Package " + package.name() + " not found when fetching extras.");
}

}  // namespace

PackageMapping extras_of(const Package& package,
                         const environment::InstalledDistribution* distribution) {
  if (distribution == nullptr) {
    warn_not_found(package);
    return {};
  }
  // Parses directly, without a ParsedRequirements, because a single package is asked for.
  return extras_from(package, environment::parse_requirement_lines(*distribution));
}

void add_installed_extras(DependencyMap& map,
                          const environment::InstalledDistributions& distributions) {
  ParsedRequirements parsed(distributions);
  add_installed_extras(map, distributions, parsed);
}

void add_installed_extras(DependencyMap& map,
                          const environment::InstalledDistributions& distributions,
                          ParsedRequirements& parsed) {
  for (const Package& key : map.packages()) {
    const environment::InstalledDistribution* distribution = distributions.find(key.name());
    // A key without a distribution costs a warning, and the remaining keys still get their extras.
    if (distribution == nullptr) {
      warn_not_found(key);
      continue;
    }
    for (const auto& [extra, requirements] : extras_from(key, parsed.lines(*distribution))) {
      map._add_dependencies(extra, requirements);
    }
  }
}

DependencyMap installed_dependency_map(const environment::InstalledDistributions& distributions,
                                       const standards::Environment& markers, bool fetch_extras) {
  // Shared by both passes, so the extras pass reuses the lists that the mapping was made from.
  ParsedRequirements parsed(distributions);
  DependencyMap map =
      DependencyMap::from_string_mapping(installed_mapping(distributions, markers, parsed));
  if (fetch_extras) {
    add_installed_extras(map, distributions, parsed);
  }
  return map;
}

}  // namespace tresk
