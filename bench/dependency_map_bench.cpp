// Times the dependency map queries on synthetic maps of 10,000 and 100,000 packages, and the
// tree text of a chain 100,000 packages deep. Prints one line per measurement.
//
// The synthetic map is a ternary tree (package i requires 3i+1 .. 3i+3) with one more edge from
// every package to an earlier one, and an extras entry on every tenth package that adds two
// packages further down. Earlier packages are always on an earlier or the same level, so the
// depth levels hold few repeats and their size stays proportional to the map.

#include <cstdio>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "tresk_python_dependencies/requirement_generator/dependency_map.hpp"

namespace {

using tresk::DependencyMap;
using tresk::Package;
using tresk::PackageMapping;
using tresk::bench::seconds;

std::string name_of(size_t i) {
  return "package-" + std::to_string(i);
}

DependencyMap synthetic_map(size_t size) {
  std::mt19937 random(42);
  PackageMapping mapping;
  for (size_t i = 0; i < size; ++i) {
    std::vector<Package> dependencies;
    for (size_t child = 3 * i + 1; child <= 3 * i + 3 && child < size; ++child) {
      dependencies.emplace_back(name_of(child));
    }
    if (i > 0) {
      dependencies.emplace_back(name_of(random() % i));
    }
    mapping.emplace(Package(name_of(i)), std::move(dependencies));
    if (i % 10 == 0 && 3 * i + 3 < size) {
      const size_t span = size - (3 * i + 3);
      mapping.emplace(Package(name_of(i), {"extra"}),
                      std::vector<Package>{Package(name_of(3 * i + 3 + random() % span)),
                                           Package(name_of(3 * i + 3 + random() % span))});
    }
  }
  return DependencyMap(mapping);
}

// Counts what is written and keeps nothing.
class CountingBuffer : public std::streambuf {
 public:
  size_t count() const { return count_; }

 protected:
  int_type overflow(int_type c) override {
    ++count_;
    return c;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count_ += static_cast<size_t>(n);
    return n;
  }

 private:
  size_t count_ = 0;
};

void bench_queries(size_t size) {
  DependencyMap map = synthetic_map(size);
  const std::vector<Package> keys = map.packages();
  std::printf("map of %zu keys (%zu packages with an extras entry)\n", keys.size(), size / 10);

  size_t roots = 0;
  std::printf("  roots               %8.3f s", seconds([&] { roots = map.roots().size(); }));
  std::printf("  (%zu roots)\n", roots);

  size_t extracted = 0;
  const std::vector<Package> group_roots = {Package(name_of(1)), Package(name_of(0), {"extra"})};
  std::printf("  extract_from_roots  %8.3f s",
              seconds([&] { extracted = map.extract_from_roots(group_roots).packages().size(); }));
  std::printf("  (%zu keys reached)\n", extracted);

  size_t levels = 0;
  size_t entries = 0;
  std::printf("  packages_by_depth   %8.3f s", seconds([&] {
                const auto result = map.packages_by_depth();
                levels = result.size();
                for (const auto& level : result) {
                  entries += level.size();
                }
              }));
  std::printf("  (%zu levels, %zu entries)\n", levels, entries);

  const int removals = 20;
  const double removal_time = seconds([&] {
    for (int i = 0; i < removals; ++i) {
      map.remove_package(Package(name_of(static_cast<size_t>(i) * 10 * (size / 400))));
    }
  });
  std::printf("  remove_package      %8.3f s per removal (mean of %d, base and extras)\n",
              removal_time / removals, removals);
}

void bench_deep_chain(size_t depth) {
  PackageMapping mapping;
  for (size_t i = 0; i < depth; ++i) {
    mapping.emplace(Package(name_of(i)), std::vector<Package>{Package(name_of(i + 1))});
  }
  const DependencyMap map(mapping);
  CountingBuffer buffer;
  std::ostream out(&buffer);
  const double time = seconds([&] { map.write_tree(out); });
  std::printf("tree text of a chain %zu deep: %8.3f s, %.1f GB written\n", depth, time,
              static_cast<double>(buffer.count()) / 1e9);
}

}  // namespace

// Arguments: map sizes to time instead of 10000 and 100000.
int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) {
    sizes.push_back(std::stoul(argv[i]));
  }
  if (sizes.empty()) {
    sizes = {10000, 100000};
  }
  for (const size_t size : sizes) {
    bench_queries(size);
  }
  bench_deep_chain(100000);
  return 0;
}
