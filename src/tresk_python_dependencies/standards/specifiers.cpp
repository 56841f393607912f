/*
 * Reads version specifiers and tests versions against them. Specifier::try_parse checks the text
 * against the grammar, splits it into operator and version, and derives the flags and canonical
 * text that matching and equality use. The contains methods settle pre-releases and the text
 * comparison of "===", and leave the other operators to matches, which turns them into bounds in
 * version order. SpecifierSet holds a sorted list without repeats and requires all of it to match.
 */
#include "tresk_python_dependencies/standards/specifiers.hpp"

#include <algorithm>

#include "tresk_python_dependencies/standards/text.hpp"
#include "tresk_python_dependencies/standards/version_grammar.hpp"

namespace tresk::standards {
namespace {

struct OperatorSpelling {
  std::string_view text;
  SpecifierOperator op;
};

// Longest first, so that "===" is not read as "==" and "<=" not as "<".
constexpr OperatorSpelling kOperators[] = {
    {"===", SpecifierOperator::kArbitrary}, {"~=", SpecifierOperator::kCompatible},
    {"==", SpecifierOperator::kEqual},      {"!=", SpecifierOperator::kNotEqual},
    {"<=", SpecifierOperator::kLessEqual},  {">=", SpecifierOperator::kGreaterEqual},
    {"<", SpecifierOperator::kLess},        {">", SpecifierOperator::kGreater},
};

// The smallest version of a release: "1.2" gives 1.2.dev0, below 1.2a1 and 1.2.
Version first_of_release(const Version& version, std::vector<VersionNumber> release) {
  Version first;
  first.epoch = version.epoch;
  first.release = std::move(release);
  first.dev = VersionNumber();
  return first;
}

// The release after a prefix: 1.2 gives 1.3, the end of "==1.2.*" and of "~=1.2.0".
std::vector<VersionNumber> next_release(std::vector<VersionNumber> release) {
  // Only the last number goes up, so the release must not be empty.
  release.back() = release.back().next();
  return release;
}

Version without_trailing_zeros(Version version) {
  // One number always stays: 1.0.0 becomes 1, and 0.0 becomes 0.
  while (version.release.size() > 1 && version.release.back().is_zero()) {
    version.release.pop_back();
  }
  return version;
}

// Two versions without a pre-release part count as the same; one with and one without do not.
bool same_pre_release(const Version& a, const Version& b) {
  if (!a.pre || !b.pre) {
    return a.pre.has_value() == b.pre.has_value();
  }
  return a.pre->kind == b.pre->kind && a.pre->number == b.pre->number;
}

// Compares epoch and release alone: both sides are rebuilt as .dev0 versions, which drops their
// pre, post and local parts.
bool same_release(const Version& a, const Version& b) {
  Version a_release = first_of_release(a, a.release);
  Version b_release = first_of_release(b, b.release);
  return a_release == b_release;
}

}  // namespace

InvalidSpecifier::InvalidSpecifier(std::string input)
    : std::invalid_argument("Expected a version specifier such as '>=1.0', found '" + input + "'"),
      input_(std::move(input)) {}

Specifier Specifier::parse(std::string_view text) {
  std::optional<Specifier> specifier = try_parse(text);
  if (!specifier) {
    throw InvalidSpecifier(std::string(text));
  }
  return std::move(*specifier);
}

std::optional<Specifier> Specifier::try_parse(std::string_view text) {
  const size_t start = grammar::skip_whitespace(text, 0);
  const size_t end = grammar::read_specifier(text, start);
  // The grammar has to cover the whole text, apart from white space at either end.
  if (end == std::string_view::npos || grammar::skip_whitespace(text, end) != text.size()) {
    return std::nullopt;
  }
  const std::string_view spelled = text.substr(start, end - start);
  Specifier specifier;
  for (const OperatorSpelling& spelling : kOperators) {
    if (spelled.starts_with(spelling.text)) {
      specifier.operator_ = spelling.op;
      specifier.operator_text_ = spelling.text;
      break;
    }
  }
  const std::string_view version = python_strip(spelled.substr(specifier.operator_text_.size()));
  specifier.version_text_ = version;
  // What follows "===" is compared as text, so version_ stays unset and the text as written is the
  // canonical form.
  if (specifier.operator_ == SpecifierOperator::kArbitrary) {
    specifier.canonical_version_ = version;
    return specifier;
  }
  specifier.wildcard_ = version.ends_with(".*");
  specifier.has_local_ = version.find('+') != std::string_view::npos;
  // The ".*" is no part of a version and is cut off first: "1.2.*" is parsed as 1.2.
  std::optional<Version> parsed =
      Version::try_parse(specifier.wildcard_ ? version.substr(0, version.size() - 2) : version);
  if (!parsed) {
    return std::nullopt;
  }
  specifier.version_ = std::move(*parsed);
  if (specifier.wildcard_) {
    specifier.canonical_version_ = version;
  } else if (specifier.operator_ == SpecifierOperator::kCompatible) {
    // "~=1.4" and "~=1.4.0" differ: the last release number given is the one that may grow.
    specifier.canonical_version_ = specifier.version_.to_string();
  } else {
    // Makes "==1.0" and "==1.0.0" equal, both with the canonical text "1".
    specifier.canonical_version_ = without_trailing_zeros(specifier.version_).to_string();
  }
  return specifier;
}

bool Specifier::matches(const Version& candidate) const {
  const Version& version = version_;
  switch (operator_) {
    case SpecifierOperator::kEqual:
    case SpecifierOperator::kNotEqual: {
      bool equal = false;
      if (wildcard_) {
        // "==1.2.*" runs from 1.2.dev0 up to, but not including, 1.3.dev0: 1.2rc1 and 1.2.5 match,
        // 1.3a1 does not.
        equal = candidate >= first_of_release(version, version.release) &&
                candidate < first_of_release(version, next_release(version.release));
      } else if (has_local_) {
        equal = candidate == version;
      } else {
        // Without a label of its own, "==1.4" matches every local version of 1.4.
        equal = compare_public(candidate, version) == 0;
      }
      // For "!=" the same test is turned around.
      return equal == (operator_ == SpecifierOperator::kEqual);
    }
    case SpecifierOperator::kCompatible: {
      // "~=1.4.2" drops the last number and raises the one before it, giving at least 1.4.2 and
      // below 1.5.dev0. The release needs two numbers or more, since an empty prefix has nothing
      // to raise.
      std::vector<VersionNumber> prefix(version.release.begin(), version.release.end() - 1);
      return candidate >= version &&
             candidate < first_of_release(version, next_release(std::move(prefix)));
    }
    case SpecifierOperator::kLessEqual:
      // Local labels are ignored here, so 1.0+abc still satisfies "<=1.0".
      return compare_public(candidate, version) <= 0;
    case SpecifierOperator::kGreaterEqual:
      return candidate >= version;
    case SpecifierOperator::kLess: {
      // "<1.0" leaves out the pre-releases of 1.0 too, unless it names a pre-release itself.
      if (version.is_prerelease()) {
        return candidate < version;
      }
      // "<1.0" becomes "below 1.0.dev0", which sorts before 1.0a1 and 1.0rc1.
      Version bound = version;
      bound.dev = VersionNumber();
      return candidate < bound;
    }
    case SpecifierOperator::kGreater: {
      // ">1.0" leaves out the post-releases (and local versions) of 1.0; ">1.0.post1" and
      // ">1.0.dev1" start at the next one of their kind.
      Version bound = version;
      if (version.dev) {
        // ">1.0.dev1" starts at 1.0.dev2.
        bound.dev = version.dev->next();
        return candidate >= bound;
      }
      if (version.post) {
        // ">1.0.post1" starts at 1.0.post2.dev0, which leaves out 1.0.post1+abc.
        bound.post = version.post->next();
        bound.dev = VersionNumber();
        return candidate >= bound;
      }
      // For ">1.0", 1.0.post1 is greater but has the same release and no pre-release, so it is
      // rejected. For ">1.0a1", 1.0a2 passes because its pre-release differs.
      return candidate > version &&
             !(same_release(candidate, version) && same_pre_release(candidate, version));
    }
    case SpecifierOperator::kArbitrary:
      break;
  }
  return false;
}

bool Specifier::contains(const Version& version, std::optional<bool> prereleases) const {
  // An unset optional does not equal false, so pre-releases are turned away only on an explicit
  // false.
  if (prereleases == false && version.is_prerelease()) {
    return false;
  }
  // Has to come before matches, which would answer false for "===".
  if (operator_ == SpecifierOperator::kArbitrary) {
    return python_lower(version.to_string()) == python_lower(version_text_);
  }
  return matches(version);
}

bool Specifier::contains(std::string_view version, std::optional<bool> prereleases) const {
  // A text that is no version is not rejected yet, because "===" can still match it.
  const std::optional<Version> parsed = Version::try_parse(version);
  if (prereleases == false && parsed && parsed->is_prerelease()) {
    return false;
  }
  if (operator_ == SpecifierOperator::kArbitrary) {
    return python_lower(version) == python_lower(version_text_);
  }
  return parsed && matches(*parsed);
}

SpecifierSet::SpecifierSet(std::vector<Specifier> specifiers) {
  std::stable_sort(
      specifiers.begin(), specifiers.end(),
      [](const Specifier& a, const Specifier& b) { return a.to_string() < b.to_string(); });
  // After the sort, the spelling that comes first in text order is the one kept: "==1.0" and
  // "==1.0.0" leave "==1.0". Specifiers of equal meaning need not be neighbours ("==1+a" sorts
  // between "==1" and "==1.0"), so the whole result is searched.
  for (Specifier& specifier : specifiers) {
    if (std::find(specifiers_.begin(), specifiers_.end(), specifier) == specifiers_.end()) {
      specifiers_.push_back(std::move(specifier));
    }
  }
}

SpecifierSet SpecifierSet::parse(std::string_view text) {
  std::vector<Specifier> specifiers;
  for (const std::string_view item : split(text, ",")) {
    const std::string_view stripped = python_strip(item);
    if (!stripped.empty()) {
      specifiers.push_back(Specifier::parse(stripped));
    }
  }
  return SpecifierSet(std::move(specifiers));
}

std::string SpecifierSet::to_string() const {
  std::string text;
  for (const Specifier& specifier : specifiers_) {
    text += (text.empty() ? "" : ",") + specifier.to_string();
  }
  return text;
}

bool SpecifierSet::contains(const Version& version, std::optional<bool> prereleases) const {
  if (prereleases == false && version.is_prerelease()) {
    return false;
  }
  // Pre-releases are settled above for the whole set, so each specifier is told to accept them.
  return std::all_of(specifiers_.begin(), specifiers_.end(),
                     [&](const Specifier& specifier) { return specifier.contains(version, true); });
}

bool SpecifierSet::contains(std::string_view version, std::optional<bool> prereleases) const {
  const std::optional<Version> parsed = Version::try_parse(version);
  if (prereleases == false && parsed && parsed->is_prerelease()) {
    return false;
  }
  // The text is passed on rather than the parsed version, so that "===" compares what was given.
  return std::all_of(specifiers_.begin(), specifiers_.end(),
                     [&](const Specifier& specifier) { return specifier.contains(version, true); });
}

}  // namespace tresk::standards
