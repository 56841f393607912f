/*
 * Turns version texts into normalized values, orders them and writes them out again. try_parse()
 * lets the grammar mark the parts as views into the text, and from_spelling() copies them into a
 * Version, filling in zeros and lowering words. Ordering goes through epoch, release, suffixes and
 * then the local label; compare_public() stops before the label. Numbers stay strings of digits
 * throughout, so their length has no machine limit.
 */
#include "tresk_python_dependencies/standards/version.hpp"

#include <algorithm>

#include "tresk_python_dependencies/standards/text.hpp"
#include "tresk_python_dependencies/standards/version_grammar.hpp"

namespace tresk::standards {
namespace {

// PEP 440's order of the suffixes, as a tuple compared part by part: a development release
// of a final release sorts before its pre-releases, a final release after them, and within
// each, no post-release before a post-release and a development release before none.
struct SuffixKey {
  int pre_rank;  // -1 development release only, 0 a, 1 b, 2 rc, 3 none
  VersionNumber pre_number;
  int post_rank;  // 0 none, 1 post-release
  VersionNumber post_number;
  int dev_rank;  // 0 development release, 1 none
  VersionNumber dev_number;

  // Compares the members in the order of their declaration, so moving a field changes how versions
  // sort. Each rank must stand before its number.
  friend std::strong_ordering operator<=>(const SuffixKey&, const SuffixKey&) = default;
};

// 1.0.dev1 gets the pre_rank -1, 1.0a1 gets 0 and 1.0 gets 3, which puts them in that order.
// 1.0.post1.dev0 keeps pre_rank 3 and has post_rank 1 with dev_rank 0, so it falls between 1.0 and
// 1.0.post1.
SuffixKey suffix_key(const Version& version) {
  SuffixKey key{3, {}, 0, {}, 1, {}};
  if (version.pre) {
    // Relies on the enumerators standing in the order alpha, beta, release candidate, with the
    // values 0 to 2.
    key.pre_rank = static_cast<int>(version.pre->kind);
    key.pre_number = version.pre->number;
  } else if (!version.post && version.dev) {
    key.pre_rank = -1;
  }
  if (version.post) {
    key.post_rank = 1;
    key.post_number = *version.post;
  }
  if (version.dev) {
    key.dev_rank = 0;
    key.dev_number = *version.dev;
  }
  return key;
}

// Trailing zeros of the release do not count: 1.0.0 == 1.
std::strong_ordering compare_release(const std::vector<VersionNumber>& a,
                                     const std::vector<VersionNumber>& b) {
  const VersionNumber zero;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const VersionNumber& left = i < a.size() ? a[i] : zero;
    const VersionNumber& right = i < b.size() ? b[i] : zero;
    if (const auto order = left <=> right; order != 0) {
      return order;
    }
  }
  return std::strong_ordering::equal;
}

// Words sort before numbers; words by code point, numbers by value.
std::strong_ordering compare_local(const std::vector<LocalSegment>& a,
                                   const std::vector<LocalSegment>& b) {
  const auto segment_order = [](const LocalSegment& left, const LocalSegment& right) {
    // The index is the place of the type in LocalSegment, 0 for a word and 1 for a number;
    // swapping the two types would reverse this rule.
    if (left.index() != right.index()) {
      return left.index() <=> right.index();
    }
    if (const auto* word = std::get_if<std::string>(&left)) {
      return word->compare(std::get<std::string>(right)) <=> 0;
    }
    return std::get<VersionNumber>(left) <=> std::get<VersionNumber>(right);
  };
  // If one label is the start of the other, the shorter sorts first: "ubuntu" before "ubuntu.1".
  return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(),
                                                segment_order);
}

PreReleaseKind pre_release_kind(std::string_view letter) {
  const std::string lowered = python_lower(letter);
  if (lowered == "a" || lowered == "alpha") {
    return PreReleaseKind::kAlpha;
  }
  if (lowered == "b" || lowered == "beta") {
    return PreReleaseKind::kBeta;
  }
  return PreReleaseKind::kReleaseCandidate;  // rc, c, pre, preview
}

// A number may be left out of a spelling and then means zero: "1.0a" is 1.0a0, and a version
// without an epoch has epoch 0.
VersionNumber number_or_zero(std::string_view digits) {
  return digits.empty() ? VersionNumber() : VersionNumber(digits);
}

// Also true for an empty text, but the grammar takes a separator in a label only before a letter
// or digit, so no part of a label is empty.
bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Version from_spelling(const grammar::VersionSpelling& spelling) {
  Version version;
  version.epoch = number_or_zero(spelling.epoch);
  for (const std::string_view part : split(spelling.release, ".")) {
    version.release.emplace_back(part);
  }
  if (spelling.has_pre) {
    version.pre =
        PreRelease{pre_release_kind(spelling.pre_letter), number_or_zero(spelling.pre_number)};
  }
  if (spelling.has_post) {
    version.post = number_or_zero(spelling.post_number);
  }
  if (spelling.has_dev) {
    version.dev = number_or_zero(spelling.dev_number);
  }
  size_t start = 0;
  // Runs one step past the last character, so that the end closes the last part as a separator
  // would. "Ubuntu-01" is cut at 6 and 9, giving the word "ubuntu" and the number 1.
  for (size_t i = 0; !spelling.local.empty() && i <= spelling.local.size(); ++i) {
    if (i < spelling.local.size() && spelling.local[i] != '.' && spelling.local[i] != '_' &&
        spelling.local[i] != '-') {
      continue;
    }
    const std::string_view part = spelling.local.substr(start, i - start);
    if (all_digits(part)) {
      version.local.emplace_back(VersionNumber(part));
    } else {
      version.local.emplace_back(python_lower(part));
    }
    start = i + 1;
  }
  return version;
}

std::string join_release(const Version& version) {
  std::string text;
  if (!version.epoch.is_zero()) {
    text += version.epoch.to_string() + "!";
  }
  for (size_t i = 0; i < version.release.size(); ++i) {
    text += (i == 0 ? "" : ".") + version.release[i].to_string();
  }
  return text;
}

}  // namespace

// The base class is initialized before input_, so the message is built before the string is moved
// away.
InvalidVersion::InvalidVersion(std::string input)
    : std::invalid_argument("Expected a PEP 440 version, found '" + input + "'"),
      input_(std::move(input)) {}

VersionNumber::VersionNumber(std::string_view digits) {
  const size_t first = digits.find_first_not_of('0');
  // "007" is stored as "7", and "000" leaves digits_ empty. With one form for each value,
  // comparing the strings compares the numbers.
  if (first != std::string_view::npos) {
    digits_ = digits.substr(first);
  }
}

// Adds one by hand, carrying from the right: "199" turns its nines into zeros and raises the 1,
// giving "200". If the carry runs off the front, a 1 is put there: "99" becomes "100", and zero,
// being empty, becomes "1".
VersionNumber VersionNumber::next() const {
  VersionNumber result = *this;
  std::string& digits = result.digits_;
  size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '9') {
    digits[--i] = '0';
  }
  if (i == 0) {
    digits.insert(digits.begin(), '1');
  } else {
    ++digits[i - 1];
  }
  return result;
}

std::strong_ordering operator<=>(const VersionNumber& a, const VersionNumber& b) {
  // Without leading zeros the longer number is the larger, so 10 sorts after 9; at equal length
  // the order of the digits is the order of the values.
  if (a.digits_.size() != b.digits_.size()) {
    return a.digits_.size() <=> b.digits_.size();
  }
  return a.digits_.compare(b.digits_) <=> 0;
}

Version Version::parse(std::string_view text) {
  std::optional<Version> version = try_parse(text);
  if (!version) {
    throw InvalidVersion(std::string(text));
  }
  return std::move(*version);
}

std::optional<Version> Version::try_parse(std::string_view text) {
  const size_t start = grammar::skip_whitespace(text, 0);
  const auto spelling = grammar::read_version(text, start, grammar::VersionPlace::kVersion);
  // The grammar stops where a version ends, so the rest must be checked: "1.0 x" reads up to 3,
  // skips to 4 and is refused because the size is 5.
  if (!spelling || grammar::skip_whitespace(text, spelling->end) != text.size()) {
    return std::nullopt;
  }
  return from_spelling(*spelling);
}

std::string Version::to_string() const {
  std::string text = public_version();
  for (size_t i = 0; i < local.size(); ++i) {
    text += i == 0 ? "+" : ".";
    if (const auto* word = std::get_if<std::string>(&local[i])) {
      text += *word;
    } else {
      text += std::get<VersionNumber>(local[i]).to_string();
    }
  }
  return text;
}

std::string Version::public_version() const {
  // Indexed by PreReleaseKind, so the letters must keep the order of its enumerators.
  static constexpr std::string_view kPreLetters[] = {"a", "b", "rc"};
  std::string text = join_release(*this);
  if (pre) {
    text += kPreLetters[static_cast<int>(pre->kind)];
    text += pre->number.to_string();
  }
  if (post) {
    text += ".post" + post->to_string();
  }
  if (dev) {
    text += ".dev" + dev->to_string();
  }
  return text;
}

std::string Version::base_version() const {
  return join_release(*this);
}

std::strong_ordering compare_public(const Version& a, const Version& b) {
  if (const auto order = a.epoch <=> b.epoch; order != 0) {
    return order;
  }
  if (const auto order = compare_release(a.release, b.release); order != 0) {
    return order;
  }
  return suffix_key(a) <=> suffix_key(b);
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (const auto order = compare_public(a, b); order != 0) {
    return order;
  }
  // A version without a local label sorts before every one with a label.
  if (a.local.empty() || b.local.empty()) {
    // false sorts before true, so the version with a label is the greater; with no label on either
    // side the two are equal.
    return !a.local.empty() <=> !b.local.empty();
  }
  return compare_local(a.local, b.local);
}

bool operator==(const Version& a, const Version& b) {
  // Goes through the ordering rather than member by member, because 1.0 and 1.0.0 are equal though
  // their release vectors differ.
  return (a <=> b) == 0;
}

}  // namespace tresk::standards
