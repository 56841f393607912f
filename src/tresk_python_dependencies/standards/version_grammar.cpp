/*
 * Reads a PEP 440 version or a single specifier from a given byte offset and tells where it ends.
 * read_version() goes from left to right through "v", epoch, release, suffixes and local label,
 * keeping the parts as views into the text. It stops at what does not fit instead of failing, so a
 * caller that wants the whole text read must check the end. read_specifier() looks at the operator
 * first, and the operator sets the VersionPlace, which decides whether ".*", a label or a one-part
 * release is accepted.
 */
#include "tresk_python_dependencies/standards/version_grammar.hpp"

#include <initializer_list>

#include "tresk_python_dependencies/standards/text.hpp"

namespace tresk::standards::grammar {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_ascii_alphanumeric(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_separator(char c) {
  return c == '.' || c == '_' || c == '-';
}

// The bounds test comes first, so callers may pass an offset at the end of the text and simply get
// false.
bool is_at(std::string_view text, size_t at, bool (*predicate)(char)) {
  return at < text.size() && predicate(text[at]);
}

size_t skip(std::string_view text, size_t at, bool (*predicate)(char)) {
  while (is_at(text, at, predicate)) {
    ++at;
  }
  return at;
}

size_t skip_separator(std::string_view text, size_t at) {
  return is_at(text, at, is_separator) ? at + 1 : at;
}

// The first of `words` that the text spells at `at`, ignoring ASCII case; empty if none does.
// The first one wins even when a later one is longer, as in a regular expression alternation.
std::string_view read_word(std::string_view text, size_t at,
                           std::initializer_list<std::string_view> words) {
  for (const std::string_view word : words) {
    // `at` must not exceed the text size, or the unsigned subtraction wraps round.
    if (text.size() - at < word.size()) {
      continue;
    }
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i) {
      // Only the text is lowered, so `words` must be given in lower case. The result keeps the
      // case of the text.
      char c = text[at + i];
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
      same = c == word[i];
    }
    if (same) {
      return text.substr(at, word.size());
    }
  }
  return {};
}

// A suffix "<separator?><word><separator?><digits?>" (pre-, post- or dev release). On a match
// the letter and number are stored and the end returned; otherwise `at` comes back unchanged.
size_t read_suffix(std::string_view text, size_t at, std::initializer_list<std::string_view> words,
                   bool& found, std::string_view& letter, std::string_view& number) {
  size_t position = skip_separator(text, at);
  const std::string_view word = read_word(text, position, words);
  if (word.empty()) {
    // Giving back the skipped separator matters: in "1.0-1" the search for a pre-release passes
    // the "-", finds no word, and must leave the "-" for the post-release.
    return at;
  }
  // This separator is taken even if no digits follow: in "1.0a.dev1" the pre-release takes the dot
  // and an empty number, and "dev1" is then read without a separator.
  position = skip_separator(text, position + word.size());
  const size_t digits_end = skip(text, position, is_digit);
  found = true;
  letter = word;
  number = text.substr(position, digits_end - position);
  return digits_end;
}

}  // namespace

std::optional<VersionSpelling> read_version(std::string_view text, size_t at, VersionPlace place) {
  VersionSpelling spelling;
  size_t position = at;
  if (position < text.size() && (text[position] == 'v' || text[position] == 'V')) {
    ++position;
  }
  // These digits may be an epoch or the start of the release, and only a "!" after them tells.
  // Without it the position stays put and they are read again as the release.
  const size_t epoch_end = skip(text, position, is_digit);
  if (epoch_end > position && epoch_end < text.size() && text[epoch_end] == '!') {
    spelling.epoch = text.substr(position, epoch_end - position);
    position = epoch_end + 1;
  }
  const size_t release_start = position;
  position = skip(text, position, is_digit);
  if (position == release_start) {
    return std::nullopt;
  }
  size_t release_parts = 1;
  // A dot belongs to the release only if a digit follows, so "1.0.dev1" leaves ".dev1" and "1.0.*"
  // leaves ".*".
  while (position + 1 < text.size() && text[position] == '.' && is_digit(text[position + 1])) {
    position = skip(text, position + 1, is_digit);
    ++release_parts;
  }
  // "~=" needs at least two release parts: "~=2.1" is read, "~=2" is not.
  if (place == VersionPlace::kCompatibleTarget && release_parts < 2) {
    return std::nullopt;
  }
  spelling.release = text.substr(release_start, position - release_start);
  // The wildcard must follow the release directly and ends the version. In "1.0a1.*" it is not
  // seen here, and reading ends before the ".*".
  if (place == VersionPlace::kEqualityTarget && text.substr(position, 2) == ".*") {
    spelling.wildcard = true;
    spelling.end = position + 2;
    return spelling;
  }

  std::string_view unused_letter;
  // The longer words must come before their own beginnings: with "a" ahead of "alpha", "alpha1"
  // would match "a" and stop at "lpha1".
  position = read_suffix(text, position, {"alpha", "a", "beta", "b", "preview", "pre", "c", "rc"},
                         spelling.has_pre, spelling.pre_letter, spelling.pre_number);
  // The short form of a post-release: "1.0-1" means 1.0.post1. It comes after the pre-release,
  // which in "1.0a-1" has already taken the "-1" as its own number.
  if (position + 1 < text.size() && text[position] == '-' && is_digit(text[position + 1])) {
    const size_t digits_end = skip(text, position + 1, is_digit);
    spelling.has_post = true;
    spelling.post_number = text.substr(position + 1, digits_end - position - 1);
    position = digits_end;
  } else {
    position = read_suffix(text, position, {"post", "rev", "r"}, spelling.has_post, unused_letter,
                           spelling.post_number);
  }
  position =
      read_suffix(text, position, {"dev"}, spelling.has_dev, unused_letter, spelling.dev_number);

  // For the other places a "+" is left unread, so in ">=1.0+x" the version ends after "1.0".
  const bool local_allowed =
      place == VersionPlace::kVersion || place == VersionPlace::kEqualityTarget;
  if (local_allowed && position + 1 < text.size() && text[position] == '+' &&
      is_ascii_alphanumeric(text[position + 1])) {
    size_t local_end = skip(text, position + 1, is_ascii_alphanumeric);
    // A separator is taken only with a letter or digit after it, so "+a.b-" ends after "b".
    while (local_end + 1 < text.size() && is_separator(text[local_end]) &&
           is_ascii_alphanumeric(text[local_end + 1])) {
      local_end = skip(text, local_end + 1, is_ascii_alphanumeric);
    }
    spelling.local = text.substr(position + 1, local_end - position - 1);
    position = local_end;
  }
  spelling.end = position;
  return spelling;
}

size_t skip_whitespace(std::string_view text, size_t at) {
  while (at < text.size()) {
    const DecodedCodePoint d = decode_code_point(text, at);
    if (!is_python_whitespace(d.value)) {
      break;
    }
    at += d.length;
  }
  return at;
}

size_t read_specifier(std::string_view text, size_t at) {
  // White space may stand between operator and version; npos is returned if no version follows.
  const auto version_after = [text](size_t operator_end, VersionPlace place) {
    const auto version = read_version(text, skip_whitespace(text, operator_end), place);
    return version ? version->end : std::string_view::npos;
  };
  // Must be tested before "==", which would match the first two characters of "===1.0" and then
  // find no version at "=1.0".
  if (text.substr(at, 3) == "===") {
    // Anything but white space, ";" and ")" (which end a specifier in a requirement).
    const size_t start = skip_whitespace(text, at + 3);
    size_t end = start;
    while (end < text.size()) {
      const DecodedCodePoint d = decode_code_point(text, end);
      if (is_python_whitespace(d.value) || d.value == ';' || d.value == ')') {
        break;
      }
      end += d.length;
    }
    // At least one character must follow the operator.
    return end > start ? end : std::string_view::npos;
  }
  const std::string_view two = text.substr(at, 2);
  if (two == "==" || two == "!=") {
    return version_after(at + 2, VersionPlace::kEqualityTarget);
  }
  if (two == "~=") {
    return version_after(at + 2, VersionPlace::kCompatibleTarget);
  }
  if (two == "<=" || two == ">=") {
    return version_after(at + 2, VersionPlace::kOrderedTarget);
  }
  // Comes after the two-character operators, since "<" taken from "<=1.0" would leave "=1.0",
  // which is no version.
  if (at < text.size() && (text[at] == '<' || text[at] == '>')) {
    return version_after(at + 1, VersionPlace::kOrderedTarget);
  }
  return std::string_view::npos;
}

}  // namespace tresk::standards::grammar
