#pragma once

// Internal to the standards module: the character-level reading of version spellings that both
// Version::parse and the version specifiers use. It follows packaging's regular expressions
// exactly, including their possessive quantifiers: a part that has started to match is never
// given back, so "1.0pre" is a pre-release and "1.0prev" is no version at all.

#include <cstddef>
#include <optional>
#include <string_view>

namespace tresk::standards::grammar {

// Where a version may stand and which parts it may then have.
enum class VersionPlace {
  // A whole version: every part and a local label, no ".*".
  kVersion,
  // After "==" or "!=": ".*" in place of the suffixes, or the suffixes and a local label.
  kEqualityTarget,
  // After "~=": two release numbers at least, no local label.
  kCompatibleTarget,
  // After "<", "<=", ">", ">=": no local label.
  kOrderedTarget,
};

// The parts of a version as written; an empty part is absent unless its flag says otherwise.
struct VersionSpelling {
  size_t end = 0;  // one past the last byte read
  std::string_view epoch;
  std::string_view release;  // "1.02.3"
  bool has_pre = false;
  std::string_view pre_letter;  // "alpha", "C", ...
  std::string_view pre_number;
  bool has_post = false;
  std::string_view post_number;  // "1" of "1.0-1" or of "1.0.post1"
  bool has_dev = false;
  std::string_view dev_number;
  std::string_view local;  // "ubuntu-1" of "+ubuntu-1"
  bool wildcard = false;   // ".*" after the release
};

// Reads a version that starts at byte `at`, as far as it goes; empty when none starts there.
std::optional<VersionSpelling> read_version(std::string_view text, size_t at, VersionPlace place);

// Skips the white space (Python's \s, Unicode) that starts at `at`.
size_t skip_whitespace(std::string_view text, size_t at);

// The end of the version specifier (operator and version) that starts at byte `at`, or npos;
// the specifier itself is read as packaging's specifier expression reads it, with white space
// allowed between operator and version.
size_t read_specifier(std::string_view text, size_t at);

}  // namespace tresk::standards::grammar
