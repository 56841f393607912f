#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tresk::standards {

// A text that is no PEP 440 version.
class InvalidVersion : public std::invalid_argument {
 public:
  explicit InvalidVersion(std::string input);
  const std::string& input() const { return input_; }

 private:
  std::string input_;
};

// A non-negative whole number of any length, as a version part is: date stamps such as
// 20240101123000123456789 outgrow every machine integer, and Python compares them exactly.
class VersionNumber {
 public:
  VersionNumber() = default;
  // ASCII digits (at least one); leading zeros are dropped.
  explicit VersionNumber(std::string_view digits);

  bool is_zero() const { return digits_.empty(); }
  VersionNumber next() const;
  std::string to_string() const { return digits_.empty() ? "0" : digits_; }

  friend bool operator==(const VersionNumber& a, const VersionNumber& b) = default;
  friend std::strong_ordering operator<=>(const VersionNumber& a, const VersionNumber& b);

 private:
  std::string digits_;  // no leading zero; empty for zero
};

enum class PreReleaseKind { kAlpha, kBeta, kReleaseCandidate };

struct PreRelease {
  PreReleaseKind kind;
  VersionNumber number;
};

// A part of a local version label: numbers compare as numbers and sort after words.
using LocalSegment = std::variant<std::string, VersionNumber>;

// A PEP 440 version, normalized: "v1.0-Alpha.2+Ubuntu-1" reads as 1.0a2+ubuntu.1.
// Ordering and equality are PEP 440's (1.0 == 1.0.0; 1.0.dev0 < 1.0a0 < 1.0 < 1.0.post0);
// the text form is the normalized spelling.
struct Version {
  VersionNumber epoch;
  std::vector<VersionNumber> release;  // never empty
  std::optional<PreRelease> pre;
  std::optional<VersionNumber> post;
  std::optional<VersionNumber> dev;
  std::vector<LocalSegment> local;  // empty: no local label

  // Accepts every spelling PEP 440 allows, with white space around it; throws InvalidVersion.
  static Version parse(std::string_view text);
  // The same, with an empty result for a text that is no version.
  static std::optional<Version> try_parse(std::string_view text);

  // Development releases count as pre-releases, as PEP 440 has it.
  bool is_prerelease() const { return pre.has_value() || dev.has_value(); }
  bool is_postrelease() const { return post.has_value(); }
  bool is_devrelease() const { return dev.has_value(); }

  std::string to_string() const;
  // The text form without the local label.
  std::string public_version() const;
  // Epoch and release alone, e.g. "1!2.0" for 1!2.0rc1.post2+local.
  std::string base_version() const;

  friend bool operator==(const Version& a, const Version& b);
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
};

// Orders as <=> does, but ignores local labels: "1.0+ubuntu" and "1.0" compare equal.
std::strong_ordering compare_public(const Version& a, const Version& b);

}  // namespace tresk::standards
