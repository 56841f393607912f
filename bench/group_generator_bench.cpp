// Times generate_group on stacked diamonds, the graph on which the depth levels explode: diamond
// i is d<i> -> d<i>-left, d<i>-right -> d<i+1>, so d<n> is reached by 2^n paths and
// packages_by_depth repeats it once per path. Prints one line per measurement, and, for the
// small graphs, the same group made from packages_by_depth's levels: how many entries they hold
// and how long it takes.

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "tresk_python_dependencies/requirement_generator/group_generator.hpp"

namespace {

using tresk::DependencyMap;
using tresk::GroupGenerator;
using tresk::GroupInput;
using tresk::Package;
using tresk::PackageMapping;
using tresk::bench::seconds;

DependencyMap stacked_diamonds(int count) {
  PackageMapping mapping;
  for (int i = 0; i < count; ++i) {
    const std::string top = "d" + std::to_string(i);
    const Package bottom("d" + std::to_string(i + 1));
    mapping.emplace(Package(top), std::vector<Package>{Package(top + "-left"),
                                                       Package(top + "-right")});
    mapping.emplace(Package(top + "-left"), std::vector<Package>{bottom});
    mapping.emplace(Package(top + "-right"), std::vector<Package>{bottom});
  }
  return DependencyMap(mapping);
}

void bench(int diamonds, bool naive) {
  const DependencyMap map = stacked_diamonds(diamonds);
  const GroupInput request("requirements.txt", "diamonds", {"d0"});
  size_t reqs = 0;
  const double group_time =
      seconds([&] { reqs = GroupGenerator::generate_group(map, request).reqs().size(); });
  std::printf("%5d diamonds, %6zu packages: generate_group       %9.4f s (%zu requirements)\n",
              diamonds, map.packages().size(), group_time, reqs);
  if (naive) {
    // The group as composing the real levels makes it: every entry turned into its text first.
    size_t entries = 0;
    size_t composed = 0;
    const double naive_time = seconds([&] {
      std::vector<std::vector<std::string>> levels;
      for (const auto& level : map.extract_from_roots({Package("d0")}).packages_by_depth()) {
        std::vector<std::string>& texts = levels.emplace_back();
        for (const Package& package : level) {
          texts.push_back(package.to_string());
        }
        entries += level.size();
      }
      composed = GroupGenerator::compose_sorted_dependencies(levels).size();
    });
    std::printf("%5d diamonds, %6zu packages: from the real levels %9.4f s (%zu entries, %zu "
                "requirements)\n",
                diamonds, map.packages().size(), naive_time, entries, composed);
  }
}

}  // namespace

int main() {
  for (const int diamonds : {10, 15, 20}) {
    bench(diamonds, /*naive=*/true);
  }
  for (const int diamonds : {30, 1000, 10000}) {
    bench(diamonds, /*naive=*/false);
  }
  return 0;
}
