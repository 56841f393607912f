// The dependency map of the distributions installed in the served environment.

#include <optional>
#include <string>
#include <vector>

#include "tresk_python_dependencies/diagnostics/logger.hpp"
#include "tresk_python_dependencies/environment/installed_distributions.hpp"
#include "tresk_python_dependencies/environment/served_environment.hpp"
#include "tresk_python_dependencies/requirement_generator/dependency_map.hpp"
#include "tresk_python_dependencies/requirement_generator/installed_extras.hpp"
#include "tresk_python_dependencies/requirement_generator/pipdeptree_processing_exception.hpp"

namespace tresk {

namespace {

constexpr const char* kTreeFailure = "An error happened computing dependency tree";

struct Listing {
  environment::InstalledDistributions distributions;
  // Parsed once for both passes; it points into `distributions`, whose elements stay in place
  // when the listing is moved.
  std::optional<ParsedRequirements> parsed;
  StringMapping mapping;
};

// Lists the distributions and their children. A failure here is a failure of computing the
// dependency tree: it is logged as such and handed on as PipDepTreeProcessingException.
Listing list_installed() {
  try {
    const environment::ServedEnvironment& served = environment::ServedEnvironment::current();
    Listing listing{environment::InstalledDistributions::read(served.sys_path), {}, {}};
    listing.parsed.emplace(listing.distributions);
    listing.mapping = installed_mapping(listing.distributions, served.markers, *listing.parsed);
    return listing;
  } catch (const PipDepTreeProcessingException& error) {
    diagnostics::log_error(kTreeFailure, error);
    throw;
  } catch (const environment::MetadataError& error) {
    PipDepTreeProcessingException failure(error.what());
    diagnostics::log_error(kTreeFailure, failure);
    throw failure;
  } catch (const environment::InterpreterError& error) {
    PipDepTreeProcessingException failure(error.what());
    diagnostics::log_error(kTreeFailure, failure);
    throw failure;
  }
}

}  // namespace

DependencyMap DependencyMap::from_installed(bool fetch_extras) {
  Listing listing = list_installed();
  DependencyMap map = from_string_mapping(listing.mapping);
  if (fetch_extras) {
    add_installed_extras(map, listing.distributions, *listing.parsed);
  }
  return map;
}

PackageMapping DependencyMap::fetch_extras_for_installed_package(const Package& package) {
  const environment::ServedEnvironment& served = environment::ServedEnvironment::current();
  const std::optional<environment::InstalledDistribution> distribution =
      environment::find_distribution(served.sys_path, package.name());
  return extras_of(package, distribution ? &*distribution : nullptr);
}

}  // namespace tresk
