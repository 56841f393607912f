#pragma once

#include <fmt/format.h>
#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tresk {

// Represents a package, possibly with extra (e.g. scipy[test]).
class Package {
 public:
  // "_" and "." in the name become "-"; nothing else of the name or the extras changes.
  explicit Package(std::string_view name, std::vector<std::string> extras = {});

  // Reads a text form such as "scipy[test]". A text with more than one "[" is refused with
  // std::invalid_argument; everything after the one "[" is taken on trust (its last character is
  // dropped as the closing bracket, whatever it is).
  static Package from_string(std::string_view string);

  const std::string& name() const { return name_; }
  const std::vector<std::string>& extras() const { return extras_; }

  // The name alone, or the name and the extras in brackets, joined by "," without blanks.
  const std::string& to_string() const { return text_; }

  // Same name, and every extra of this package is an extra of `other` (as sets).
  bool included_in(const Package& other) const;

  // The package of the same name without extras.
  Package base() const { return Package(name_, {}); }

  // The hash of the text form.
  size_t hash() const { return hash_; }

  friend bool operator==(const Package& a, const Package& b) {
    return a.hash_ == b.hash_ && a.name_ == b.name_ && a.extras_ == b.extras_;
  }

 private:
  std::string name_;
  std::vector<std::string> extras_;
  // Kept because they are the sort key and the hash of every lookup.
  std::string text_;
  size_t hash_;
};

std::ostream& operator<<(std::ostream& out, const Package& package);

// Packages sort by text form, byte by byte, which on UTF-8 is Unicode code point order.
struct PackageTextLess {
  bool operator()(const Package& a, const Package& b) const {
    return a.to_string() < b.to_string();
  }
};

}  // namespace tresk

template <>
struct std::hash<tresk::Package> {
  size_t operator()(const tresk::Package& package) const noexcept { return package.hash(); }
};

template <>
struct fmt::formatter<tresk::Package> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const tresk::Package& package, FormatContext& context) const {
    return fmt::formatter<std::string_view>::format(package.to_string(), context);
  }
};

namespace tresk {

// Kept in a std::vector rather than tsl's default std::deque: a map holds thousands of these
// sets, most of them small or empty, and an empty std::deque already allocates its block map and
// a first block of 512 bytes.
using PackageSet = tsl::ordered_set<Package, std::hash<Package>, std::equal_to<Package>,
                                    std::allocator<Package>, std::vector<Package>>;
// An ordered mapping of packages to their direct requirements, as the map is built from.
using PackageMapping = tsl::ordered_map<Package, std::vector<Package>>;
// The same mapping in text forms.
using StringMapping = tsl::ordered_map<std::string, std::vector<std::string>>;

// Represents a map of dependencies for a set of packages.
//
// Besides plain distributions it holds one entry per extra ("scipy[test]") whose requirements are
// those of the base package plus those the extra adds. Keys keep their insertion order, and so do
// the entries, so every listing made from a map is the same from run to run.
class DependencyMap {
 public:
  DependencyMap() = default;
  // Base packages are added before extras packages, so each extras entry finds its base complete.
  explicit DependencyMap(const PackageMapping& dependency_map);

  static DependencyMap from_string_mapping(const StringMapping& dependency_map);

  // Fetches the dependency map from the currently installed packages (of the served
  // environment), with one entry per extra of each distribution when `fetch_extras` is set.
  static DependencyMap from_installed(bool fetch_extras = false);
  // Each extra of the installed distribution named `package.name()` (its extras are ignored), as
  // the package with that one extra, mapped to what the extra requires, in listing order. Each
  // package given as key will have exactly 1 extra. Empty, after a warning, when the
  // distribution is not installed.
  static PackageMapping fetch_extras_for_installed_package(const Package& package);

  // All keys, in key order.
  std::vector<Package> packages() const;
  // What `package` requires: its own entry joined with the entries of its single-extra variants.
  std::vector<Package> get(const Package& package) const;
  // The keys that require `target_package`, merged into one package per name.
  std::vector<Package> required_by(const Package& target_package) const;

  // Adds or extends the entry of `package`; an entry with one extra also takes its base's entry.
  void _add_dependencies(const Package& package, const std::vector<Package>& dependencies);

  // The keys that nothing requires and that no other candidate or requirement includes, sorted
  // by text form.
  std::vector<Package> roots() const;
  // A new map of what `roots` reach; this map is left unchanged.
  DependencyMap extract_from_roots(const std::vector<Package>& roots) const;
  // Breadth-first levels below the roots; `max_depth` cuts them as the slice [:max_depth + 1].
  std::vector<std::vector<Package>> packages_by_depth(std::optional<int> max_depth = {}) const;
  // Removes `package` and every reference to it; a package without extras takes its extras
  // variants along.
  void remove_package(const Package& package);

  // One tree per root, children in text-form order, with a marker on the children that a package
  // with extras has only through its extras. Throws std::invalid_argument when there are no roots.
  std::string to_string(bool show_extras_marker = true) const;
  // The same text, written to `out` as it is made; a deep or wide map need not fit in memory.
  void write_tree(std::ostream& out, bool show_extras_marker = true) const;

 private:
  const PackageSet* entry(const Package& package) const;
  // The constructor's last rule: every key's name is also the name of a key without extras.
  void check_bases() const;
  // _add_dependencies with the dependencies put into the (new or existing) entry by `fill`.
  template <typename Fill>
  void add_entry(const Package& package, Fill&& fill);
  // Calls `visit` once for each package that `get` would give, without copying any.
  template <typename Visit>
  void visit_dependencies(const Package& package, Visit&& visit) const;

  tsl::ordered_map<Package, PackageSet> dependency_map_;
};

}  // namespace tresk
