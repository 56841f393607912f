// Times building the dependency map of installed distributions on a generated environment of
// 5,000 dist-info folders (three requirements each, markers on two of them, an extra on every
// tenth), with one group cut, as a command would do it.
//
//   installed_bench                  generates into a temporary folder and times the reader alone
//   installed_bench --generate DIR N writes N dist-info folders into DIR (a site-packages)
//   installed_bench --run            times from_installed(true) and one cut on the served
//                                    environment (TRESK_PYTHON), interpreter query included

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tresk_python_dependencies/environment/installed_distributions.hpp"
#include "tresk_python_dependencies/environment/served_environment.hpp"
#include "tresk_python_dependencies/requirement_generator/dependency_map.hpp"
#include "tresk_python_dependencies/requirement_generator/group_generator.hpp"
#include "tresk_python_dependencies/requirement_generator/group_input.hpp"
#include "tresk_python_dependencies/requirement_generator/installed_extras.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Spelled with a capital, an underscore and a dot, while requirement_name_of gives the normalized
// form: "Bench_Pkg.7" and "bench-pkg-7" name one package under Python's normalization rules. The
// names must be normalized for the generated requirements to meet their targets.
std::string name_of(size_t i) { return "Bench_Pkg." + std::to_string(i); }
std::string requirement_name_of(size_t i) { return "bench-pkg-" + std::to_string(i); }

// Writes into `site` directly, creating the path where needed and leaving other content alone;
// METADATA and WHEEL files already in a folder of the same name are overwritten. Targets are taken
// modulo `count`, so each requirement names a generated package: with 5,000 folders, number 4999
// requires 0, 4996 and 4992. A count of zero creates only `site`.
void generate(const fs::path& site, size_t count) {
  fs::create_directories(site);
  for (size_t i = 0; i < count; ++i) {
    const fs::path folder = site / ("bench_pkg_" + std::to_string(i) + "-1.0.dist-info");
    fs::create_directories(folder);
    std::string metadata = "Metadata-Version: 2.1\nName: " + name_of(i) + "\nVersion: 1.0\n" +
                           "Summary: A generated distribution\n";
    if (i % 10 == 0) {
      metadata += "Provides-Extra: test\n";
    }
    metadata += "Requires-Dist: " + requirement_name_of((i + 1) % count) + " >=1.0\n";
    // Holds for the 3.11 markers of run_alone because versions compare number by number; as plain
    // text "3.11" would sort before "3.8".
    metadata += "Requires-Dist: " + requirement_name_of((i * 7 + 3) % count) +
                "; python_version >= \"3.8\"\n";
    // Does not hold under the Linux markers of run_alone, so there it costs an evaluation and adds
    // no edge.
    metadata += "Requires-Dist: " + requirement_name_of((i * 13 + 5) % count) +
                "; sys_platform == \"win32\"\n";
    // Counts only when the "test" extra is asked for: folder 10 needs 11 and 73 by itself, and 12
    // only as bench-pkg-10[test].
    if (i % 10 == 0) {
      metadata += "Requires-Dist: " + requirement_name_of((i + 2) % count) +
                  "; extra == \"test\"\n";
    }
    // The leading line break makes the empty line that ends the headers.
    metadata += "\nA description that a reader of the headers never needs.\n";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(folder / "METADATA", std::ios::binary) << metadata;
    std::ofstream(folder / "WHEEL", std::ios::binary) << "Wheel-Version: 1.0\n";
  }
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One group cut, as the group generator makes it: what bench-pkg-0[test] reaches, in depth order,
// each package once.
size_t cut_size(const tresk::DependencyMap& map) {
  // Zero is a multiple of ten, so package 0 declares the test extra in a generated environment of
  // any size above zero.
  const tresk::GroupInput group("requirements.txt", "bench", {"bench-pkg-0[test]"});
  return tresk::GroupGenerator::generate_group(map, group).reqs().size();
}

int run_served() {
  const Clock::time_point start = Clock::now();
  const auto& served = tresk::environment::ServedEnvironment::current();
  // `start` is not reset after this, so the second figure printed covers the query, the map and
  // the cut together.
  const double query = seconds_since(start);
  const tresk::DependencyMap map = tresk::DependencyMap::from_installed(true);
  const size_t cut = cut_size(map);
  std::printf("served environment %s: query %.4f s, from_installed(true) + cut %.4f s "
              "(%zu keys, %zu in the cut)\n",
              served.interpreter.string().c_str(), query, seconds_since(start),
              map.packages().size(), cut);
  return 0;
}

// The steps of from_installed(true) and the cut, each timed on its own, on the served environment.
int run_phases() {
  // Reset after each printf, which keeps terminal output out of the next phase's time.
  Clock::time_point start = Clock::now();
  const auto& served = tresk::environment::ServedEnvironment::current();
  std::printf("query %.4f s\n", seconds_since(start));
  start = Clock::now();
  const auto distributions = tresk::environment::InstalledDistributions::read(served.sys_path);
  std::printf("read %.4f s\n", seconds_since(start));
  start = Clock::now();
  // Both the mapping step and the extras step take this object, so it must outlive them; building
  // it is timed apart from either.
  tresk::ParsedRequirements parsed(distributions);
  std::printf("parse %.4f s\n", seconds_since(start));
  start = Clock::now();
  const tresk::StringMapping mapping =
      tresk::installed_mapping(distributions, served.markers, parsed);
  std::printf("children %.4f s\n", seconds_since(start));
  start = Clock::now();
  tresk::DependencyMap map = tresk::DependencyMap::from_string_mapping(mapping);
  std::printf("map %.4f s\n", seconds_since(start));
  start = Clock::now();
  // Extends the map in place. It has to run before the cut, whose root asks for an extra.
  tresk::add_installed_extras(map, distributions, parsed);
  std::printf("extras %.4f s\n", seconds_since(start));
  start = Clock::now();
  const size_t cut = cut_size(map);
  std::printf("cut %.4f s (%zu)\n", seconds_since(start), cut);
  return 0;
}

int run_alone() {
  const fs::path site = fs::temp_directory_path() / "tresk-installed-bench";
  // Clears what an interrupted run may have left, so that only the folders generated now are read.
  fs::remove_all(site);
  generate(site, 5000);
  // Fixed markers keep the resulting map independent of the interpreter and platform the benchmark
  // runs on.
  const tresk::standards::Environment markers = {
      {"implementation_name", "cpython"}, {"implementation_version", "3.11.7"},
      {"os_name", "posix"}, {"platform_machine", "x86_64"}, {"platform_python_implementation",
      "CPython"}, {"platform_release", "6.1.0"}, {"platform_system", "Linux"},
      {"platform_version", "#1 SMP"}, {"python_full_version", "3.11.7"},
      {"python_version", "3.11"}, {"sys_platform", "linux"}};
  // Larger than any real run in seconds, so the first run replaces it.
  double best = 1e9;
  double best_read = 1e9;
  double best_map = 1e9;
  size_t keys = 0;
  // Each run reads and builds everything anew. The three minima are kept separately and may come
  // from different runs, so the read and map figures need not add up to the total, which also
  // contains the cut.
  for (int run = 0; run < 5; ++run) {
    const Clock::time_point start = Clock::now();
    const auto distributions = tresk::environment::InstalledDistributions::read({site});
    best_read = std::min(best_read, seconds_since(start));
    const Clock::time_point map_start = Clock::now();
    const tresk::DependencyMap map = tresk::installed_dependency_map(distributions, markers, true);
    best_map = std::min(best_map, seconds_since(map_start));
    cut_size(map);
    best = std::min(best, seconds_since(start));
    // Counted after the last clock reading, so it is in none of the times.
    keys = map.packages().size();
  }
  std::printf("5000 dist-info folders: read + map with extras + cut %.4f s (read %.4f s, map "
              "%.4f s; best of 5, %zu keys)\n",
              best, best_read, best_map, keys);
  fs::remove_all(site);
  return 0;
}

}  // namespace

// Modes are matched by exact text and argument count; anything else, such as "--generate" without
// a count, ends up in run_alone.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 3 && arguments[0] == "--generate") {
    generate(arguments[1], std::stoul(arguments[2]));
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--run") {
    return run_served();
  }
  if (arguments.size() == 1 && arguments[0] == "--phases") {
    return run_phases();
  }
  return run_alone();
}
