#include "tresk_python_dependencies/requirement_generator/dependency_map.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <sstream>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "tresk_python_dependencies/standards/text.hpp"

namespace tresk {
namespace {

std::string normalize_name(std::string_view name) {
  std::string result(name);
  std::replace(result.begin(), result.end(), '_', '-');
  std::replace(result.begin(), result.end(), '.', '-');
  return result;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string result;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      result += separator;
    }
    result += parts[i];
  }
  return result;
}

// Candidates and requirements grouped by name, so that inclusion is only tested between packages
// that can include each other at all.
using NameIndex = std::unordered_map<std::string_view, std::vector<const Package*>>;

NameIndex index_by_name(const std::vector<const Package*>& packages) {
  NameIndex index;
  for (const Package* package : packages) {
    index[package->name()].push_back(package);
  }
  return index;
}

// Sets of packages that live in a map, held by reference: the queries walk every entry, and
// copying each package they pass would cost more than the walk.
struct PackageRefHash {
  size_t operator()(std::reference_wrapper<const Package> package) const {
    return package.get().hash();
  }
};
struct PackageRefEqual {
  bool operator()(std::reference_wrapper<const Package> a,
                  std::reference_wrapper<const Package> b) const {
    return a.get() == b.get();
  }
};
using PackageRefSet =
    std::unordered_set<std::reference_wrapper<const Package>, PackageRefHash, PackageRefEqual>;

}  // namespace

Package::Package(std::string_view name, std::vector<std::string> extras)
    : name_(normalize_name(name)), extras_(std::move(extras)), text_(name_) {
  if (!extras_.empty()) {
    text_ += '[';
    text_ += join(extras_, ",");
    text_ += ']';
  }
  hash_ = std::hash<std::string>()(text_);
}

Package Package::from_string(std::string_view string) {
  const size_t open = string.find('[');
  if (open == std::string_view::npos) {
    return Package(string);
  }
  if (string.find('[', open + 1) != std::string_view::npos) {
    throw std::invalid_argument(
        "Invalid package string \"" + std::string(string) +
        "\": expected a name and at most one \"[\" before the extras, found more than one \"[\"");
  }
  const std::string_view remainder =
      standards::drop_last_code_point(standards::python_strip(string.substr(open + 1)));
  std::vector<std::string> extras;
  for (const std::string_view part : standards::split(remainder, ",")) {
    extras.emplace_back(standards::python_strip(part));
  }
  return Package(string.substr(0, open), std::move(extras));
}

bool Package::included_in(const Package& other) const {
  if (name_ != other.name_) {
    return false;
  }
  return std::all_of(extras_.begin(), extras_.end(), [&other](const std::string& extra) {
    return std::find(other.extras_.begin(), other.extras_.end(), extra) != other.extras_.end();
  });
}

std::ostream& operator<<(std::ostream& out, const Package& package) {
  return out << package.to_string();
}

DependencyMap::DependencyMap(const PackageMapping& dependency_map) {
  for (const auto& [package, dependencies] : dependency_map) {
    if (package.extras().empty()) {
      _add_dependencies(package, dependencies);
    }
  }
  for (const auto& [package, dependencies] : dependency_map) {
    if (!package.extras().empty()) {
      _add_dependencies(package, dependencies);
    }
  }
  check_bases();
}

void DependencyMap::check_bases() const {
  std::unordered_set<std::string_view> base_names;
  for (const auto& [package, entry] : dependency_map_) {
    if (package.extras().empty()) {
      base_names.insert(package.name());
    }
  }
  for (const auto& [package, entry] : dependency_map_) {
    if (!base_names.contains(package.name())) {
      throw std::invalid_argument("Missing base dependencies for package " + package.to_string() +
                                  ".");
    }
  }
}

DependencyMap DependencyMap::from_string_mapping(const StringMapping& dependency_map) {
  PackageMapping packages;
  for (const auto& [key, dependencies] : dependency_map) {
    std::vector<Package> parsed;
    parsed.reserve(dependencies.size());
    for (const std::string& dependency : dependencies) {
      parsed.push_back(Package::from_string(dependency));
    }
    // Two texts that name one package: the first keeps its place, the last gives the list.
    packages.insert_or_assign(Package::from_string(key), std::move(parsed));
  }
  return DependencyMap(packages);
}

const PackageSet* DependencyMap::entry(const Package& package) const {
  const auto found = dependency_map_.find(package);
  return found == dependency_map_.end() ? nullptr : &found->second;
}

std::vector<Package> DependencyMap::packages() const {
  std::vector<Package> keys;
  keys.reserve(dependency_map_.size());
  for (const auto& [package, entry] : dependency_map_) {
    keys.push_back(package);
  }
  return keys;
}

template <typename Visit>
void DependencyMap::visit_dependencies(const Package& package, Visit&& visit) const {
  const PackageSet* own = entry(package);
  // A key with one extra is its own single-extra variant, so its entry alone is the answer.
  const bool own_is_all =
      package.extras().empty() || (package.extras().size() == 1 && own != nullptr);
  if (own_is_all) {
    if (own != nullptr) {
      for (const Package& dependency : *own) {
        visit(dependency);
      }
    }
    return;
  }
  PackageRefSet seen;
  const auto visit_entry = [&](const PackageSet* found) {
    if (found == nullptr) {
      return;
    }
    for (const Package& dependency : *found) {
      if (seen.insert(dependency).second) {
        visit(dependency);
      }
    }
  };
  visit_entry(own);
  for (const std::string& extra : package.extras()) {
    visit_entry(entry(Package(package.name(), {extra})));
  }
}

std::vector<Package> DependencyMap::get(const Package& package) const {
  std::vector<Package> result;
  visit_dependencies(package,
                     [&result](const Package& dependency) { result.push_back(dependency); });
  return result;
}

std::vector<Package> DependencyMap::required_by(const Package& target_package) const {
  // Requiring keys merged by name, in the order their names first required the target.
  tsl::ordered_map<std::string, std::vector<std::string>> merged;
  for (const auto& [package, entry] : dependency_map_) {
    bool requires_target = false;
    visit_dependencies(package, [&](const Package& dependency) {
      requires_target = requires_target || target_package.included_in(dependency);
    });
    if (!requires_target) {
      continue;
    }
    auto found = merged.find(package.name());
    if (found == merged.end()) {
      merged.emplace(package.name(), package.extras());
      continue;
    }
    std::vector<std::string>& extras = found.value();
    for (const std::string& extra : package.extras()) {
      if (std::find(extras.begin(), extras.end(), extra) == extras.end()) {
        extras.push_back(extra);
      }
    }
  }
  std::vector<Package> result;
  for (const auto& [name, extras] : merged) {
    result.emplace_back(name, extras);
  }
  return result;
}

template <typename Fill>
void DependencyMap::add_entry(const Package& package, Fill&& fill) {
  if (package.extras().size() > 1) {
    throw std::invalid_argument("Cannot add dependencies for a package with multiple extras.");
  }
  const PackageSet* base_entry = nullptr;
  if (package.extras().size() == 1) {
    const Package base = package.base();
    base_entry = entry(base);
    if (base_entry == nullptr) {
      throw std::invalid_argument("Package " + package.to_string() +
                                  " has extras but no base package " + base.to_string() +
                                  " in the dependency map.");
    }
  }
  // The dependencies, then the base's entry, go straight into the package's entry, with no set
  // of them collected first: one copy of each package less. Every package of an entry is a key
  // (entries gain packages only here, and remove_package takes a package out of every entry), so
  // only the packages new to the entry, at its end in the order they came, can add keys.
  // The entries live in a std::deque, whose elements stay in place when keys are added, so the
  // base entry and the package's own entry may be held across the insertions.
  static_assert(std::is_same_v<decltype(dependency_map_)::values_container_type,
                               std::deque<std::pair<Package, PackageSet>>>);
  PackageSet& own = dependency_map_[package];
  const size_t known = own.size();
  fill(own);
  if (base_entry != nullptr) {
    own.insert(base_entry->begin(), base_entry->end());
  }
  for (size_t index = known; index < own.size(); ++index) {
    dependency_map_.try_emplace(*own.nth(index));
  }
}

void DependencyMap::_add_dependencies(const Package& package,
                                      const std::vector<Package>& dependencies) {
  add_entry(package, [&dependencies](PackageSet& own) {
    own.insert(dependencies.begin(), dependencies.end());
  });
}

std::vector<Package> DependencyMap::roots() const {
  PackageRefSet required;
  required.reserve(dependency_map_.size());
  for (const auto& [package, entry] : dependency_map_) {
    visit_dependencies(package,
                       [&required](const Package& dependency) { required.insert(dependency); });
  }
  std::vector<const Package*> candidates;
  for (const auto& [package, entry] : dependency_map_) {
    if (!required.contains(package)) {
      candidates.push_back(&package);
    }
  }
  std::vector<const Package*> required_packages;
  required_packages.reserve(required.size());
  for (const Package& package : required) {
    required_packages.push_back(&package);
  }
  const NameIndex candidates_by_name = index_by_name(candidates);
  const NameIndex required_by_name = index_by_name(required_packages);

  std::vector<Package> reduced_roots;
  for (const Package* candidate : candidates) {
    const auto& same_name = candidates_by_name.at(candidate->name());
    const bool is_subset_of_other_roots =
        std::any_of(same_name.begin(), same_name.end(), [candidate](const Package* other) {
          return !(*other == *candidate) && candidate->included_in(*other);
        });
    if (is_subset_of_other_roots) {
      continue;
    }
    const auto found = required_by_name.find(candidate->name());
    const bool is_subset_of_required =
        found != required_by_name.end() &&
        std::any_of(found->second.begin(), found->second.end(),
                    [candidate](const Package* other) { return candidate->included_in(*other); });
    if (!is_subset_of_required) {
      reduced_roots.push_back(*candidate);
    }
  }
  std::sort(reduced_roots.begin(), reduced_roots.end(), PackageTextLess());
  return reduced_roots;
}

DependencyMap DependencyMap::extract_from_roots(const std::vector<Package>& roots) const {
  // Holds the bases made here, so that the reference set can point at them.
  std::deque<Package> bases;
  PackageRefSet is_transitive;
  is_transitive.reserve(dependency_map_.size());
  const auto mark = [&](const Package& package) {
    if (!is_transitive.insert(package).second) {
      return false;
    }
    if (!package.extras().empty()) {
      is_transitive.insert(bases.emplace_back(package.base()));
    }
    return true;
  };
  for (const Package& root : roots) {
    mark(root);
  }
  std::vector<const Package*> to_process;
  for (const Package& root : roots) {
    to_process.push_back(&root);
  }
  while (!to_process.empty()) {
    const Package* current = to_process.back();
    to_process.pop_back();
    visit_dependencies(*current, [&](const Package& dependency) {
      if (mark(dependency)) {
        to_process.push_back(&dependency);
      }
    });
  }
  // The map DependencyMap(reached) would build, where `reached` maps each reached key, in key
  // order, to get(key): the same two passes (keys without extras, then the others) and the same
  // steps, but each package is copied once, straight into its place, where going through
  // `reached` and the constructor copied it several times.
  DependencyMap extracted;
  extracted.dependency_map_.reserve(is_transitive.size());
  for (const bool with_extras : {false, true}) {
    for (const auto& [package, entry] : dependency_map_) {
      if (package.extras().empty() != with_extras && is_transitive.contains(package)) {
        extracted.add_entry(package, [&](PackageSet& own) {
          visit_dependencies(package,
                             [&own](const Package& dependency) { own.insert(dependency); });
        });
      }
    }
  }
  extracted.check_bases();
  return extracted;
}

std::vector<std::vector<Package>> DependencyMap::packages_by_depth(
    std::optional<int> max_depth) const {
  const std::vector<Package> tree_roots = roots();
  std::vector<std::vector<const Package*>> walk;
  PackageRefSet seen;
  seen.reserve(dependency_map_.size());
  std::vector<const Package*> current;
  for (const Package& root : tree_roots) {
    current.push_back(&root);
  }
  while (!current.empty()) {
    for (const Package* package : current) {
      seen.insert(*package);
    }
    std::vector<const Package*> next;
    for (const Package* package : current) {
      visit_dependencies(*package, [&](const Package& dependency) {
        if (!seen.contains(dependency)) {
          next.push_back(&dependency);
        }
      });
    }
    walk.push_back(std::move(current));
    current = std::move(next);
  }
  std::vector<std::vector<Package>> levels;
  levels.reserve(walk.size());
  for (const auto& level : walk) {
    std::vector<Package>& copied = levels.emplace_back();
    copied.reserve(level.size());
    for (const Package* package : level) {
      copied.push_back(*package);
    }
  }
  if (!max_depth) {
    return levels;
  }
  // The cut is the slice levels[:max_depth + 1]: a negative end counts back from the last level.
  const auto count = static_cast<std::int64_t>(levels.size());
  std::int64_t end = static_cast<std::int64_t>(*max_depth) + 1;
  if (end < 0) {
    end = std::max<std::int64_t>(end + count, 0);
  }
  levels.resize(static_cast<size_t>(std::min(end, count)));
  return levels;
}

void DependencyMap::remove_package(const Package& package) {
  // A package without extras goes with every key of its name; removing them all in one pass
  // leaves the map as removing them one after the other would.
  std::vector<Package> removed = {package};
  if (package.extras().empty()) {
    for (const auto& [key, entry] : dependency_map_) {
      if (!key.extras().empty() && package.included_in(key)) {
        removed.push_back(key);
      }
    }
  }
  for (const Package& gone : removed) {
    dependency_map_.erase(gone);
  }
  for (auto it = dependency_map_.begin(); it != dependency_map_.end(); ++it) {
    PackageSet& dependencies = it.value();
    for (const Package& gone : removed) {
      dependencies.erase(gone);
    }
  }
}

std::string DependencyMap::to_string(bool show_extras_marker) const {
  std::ostringstream out;
  write_tree(out, show_extras_marker);
  return std::move(out).str();
}

void DependencyMap::write_tree(std::ostream& out, bool show_extras_marker) const {
  const std::vector<Package> tree_roots = roots();
  if (tree_roots.empty()) {
    throw std::invalid_argument("Dependency map only contains cycles.");
  }

  // The walk keeps its own stack, so a chain of any depth is drawn without deep recursion. One
  // indent buffer serves every line: a frame remembers how much of it belongs to its children.
  struct Frame {
    std::string key;  // the text the node was entered with, which its path entry counts
    Package parent;
    std::vector<Package> children;
    size_t next_child = 0;
    size_t indent_length = 0;
    // For the extras marker: what the base has, and what each extra of the parent has.
    std::unordered_set<Package> base_children;
    std::vector<std::unordered_set<Package>> extra_children;
  };
  const auto as_set = [](std::vector<Package> packages) {
    return std::unordered_set<Package>(std::make_move_iterator(packages.begin()),
                                       std::make_move_iterator(packages.end()));
  };
  std::vector<Frame> stack;
  std::unordered_map<std::string, size_t> on_path;  // ancestors of the node being drawn
  std::string indent;
  bool first_line = true;
  const auto write_line = [&](std::string_view line_start, std::string_view text) {
    if (!first_line) {
      out << '\n';
    }
    first_line = false;
    out << line_start << text;
  };
  const auto enter = [&](const std::string& key) {
    size_t& occurrences = on_path[key];
    if (occurrences > 0) {
      return;
    }
    ++occurrences;
    // Every node is rebuilt from its text form, so its children are those its text names.
    Frame frame{key, Package::from_string(key), {}, 0, indent.size(), {}, {}};
    frame.children = get(frame.parent);
    std::sort(frame.children.begin(), frame.children.end(), PackageTextLess());
    if (show_extras_marker && !frame.parent.extras().empty()) {
      frame.base_children = as_set(get(frame.parent.base()));
      for (const std::string& extra : frame.parent.extras()) {
        frame.extra_children.push_back(as_set(get(Package(frame.parent.name(), {extra}))));
      }
    }
    stack.push_back(std::move(frame));
  };

  for (const Package& root : tree_roots) {
    indent.clear();
    write_line("", root.to_string());
    enter(root.to_string());
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next_child == frame.children.size()) {
        --on_path[frame.key];
        stack.pop_back();
        continue;
      }
      const size_t position = frame.next_child++;
      const Package& child = frame.children[position];
      const bool is_last = position + 1 == frame.children.size();
      indent.resize(frame.indent_length);
      std::string text = std::string(is_last ? "└── " : "├── ") + child.to_string();
      const Package& parent = frame.parent;
      if (show_extras_marker && !parent.extras().empty() && !frame.base_children.contains(child)) {
        std::vector<std::string> marked;
        for (size_t i = 0; i < parent.extras().size(); ++i) {
          if (frame.extra_children[i].contains(child)) {
            marked.push_back(parent.extras()[i]);
          }
        }
        text += "  => [" + join(marked, ",") + "]";
      }
      write_line(indent, text);
      indent += is_last ? "    " : "│   ";
      // `frame` may move when the child's frame is pushed; copy the key first.
      const std::string child_key = child.to_string();
      enter(child_key);
    }
  }
}

}  // namespace tresk
