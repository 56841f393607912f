#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tresk_python_dependencies/standards/version.hpp"

namespace tresk::standards {

// A text that is no version specifier (or no comma-separated list of them).
class InvalidSpecifier : public std::invalid_argument {
 public:
  explicit InvalidSpecifier(std::string input);
  const std::string& input() const { return input_; }

 private:
  std::string input_;
};

enum class SpecifierOperator {
  kCompatible,    // ~=
  kEqual,         // ==
  kNotEqual,      // !=
  kLessEqual,     // <=
  kGreaterEqual,  // >=
  kLess,          // <
  kGreater,       // >
  kArbitrary,     // ===, a plain text comparison
};

// One PEP 440 version specifier such as ">=1.0" or "==2.*". Its text form is the operator and
// the version as written (without the white space around them).
class Specifier {
 public:
  // Throws InvalidSpecifier.
  static Specifier parse(std::string_view text);
  static std::optional<Specifier> try_parse(std::string_view text);

  SpecifierOperator op() const { return operator_; }
  const std::string& operator_text() const { return operator_text_; }
  const std::string& version_text() const { return version_text_; }
  std::string to_string() const { return operator_text_ + version_text_; }

  // Whether the version matches. Pre-releases match unless `prereleases` is false: a single
  // version has no final release beside it to be preferred, as PEP 440 asks.
  bool contains(const Version& version, std::optional<bool> prereleases = std::nullopt) const;
  // The same for a version text; one that is no version matches only "===" with its text
  // (ignoring case).
  bool contains(std::string_view version, std::optional<bool> prereleases = std::nullopt) const;

  // Equal when they mean the same: "==1.0" and "== 1.0.0", not "~=1.0" and "~=1.0.0".
  friend bool operator==(const Specifier& a, const Specifier& b) {
    return a.operator_ == b.operator_ && a.canonical_version_ == b.canonical_version_;
  }

 private:
  Specifier() = default;
  // The comparison itself, pre-releases aside; not for "===".
  bool matches(const Version& version) const;

  SpecifierOperator operator_ = SpecifierOperator::kEqual;
  std::string operator_text_;
  std::string version_text_;
  std::string canonical_version_;
  Version version_;        // without ".*"; unset for "==="
  bool wildcard_ = false;  // "==1.2.*" or "!=1.2.*"
  bool has_local_ = false;
};

// A comma-separated list of specifiers that all must match, as a requirement holds it. Its
// specifiers are kept sorted by text form, without repeats (of meaning, not only of spelling),
// and its text form joins them with ",": "<2,>=1.0".
class SpecifierSet {
 public:
  SpecifierSet() = default;
  explicit SpecifierSet(std::vector<Specifier> specifiers);
  // Empty items are skipped: "" and ">=1," are fine. Throws InvalidSpecifier.
  static SpecifierSet parse(std::string_view text);

  const std::vector<Specifier>& specifiers() const { return specifiers_; }
  bool empty() const { return specifiers_.empty(); }
  std::string to_string() const;

  // Every specifier matches (an empty set matches everything); pre-releases match unless
  // `prereleases` is false.
  bool contains(const Version& version, std::optional<bool> prereleases = std::nullopt) const;
  bool contains(std::string_view version, std::optional<bool> prereleases = std::nullopt) const;

 private:
  std::vector<Specifier> specifiers_;
};

}  // namespace tresk::standards
