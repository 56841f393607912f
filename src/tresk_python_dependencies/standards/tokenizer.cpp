/*
 * Hands out tokens on demand: the caller names a kind, and match() tells how many bytes at
 * position_ belong to it, or kNoMatch. consume(), check(), peek(), peek_token() and expect() rest
 * on match(), so they agree on what a token is and differ in whether they move position_ or store
 * the token. check() stores its find in next_token_ and leaves the position alone; read() takes
 * the token from there and moves past it, so a successful check() must come first. Token texts are
 * views into the source, which must outlive them.
 */
#include "tresk_python_dependencies/standards/tokenizer.hpp"

#include "tresk_python_dependencies/standards/parse_error.hpp"
#include "tresk_python_dependencies/standards/text.hpp"
#include "tresk_python_dependencies/standards/version_grammar.hpp"

namespace tresk::standards {
namespace {

// Kept apart from 0, because an empty token is a valid match: kEnd matches with length 0.
constexpr size_t kNoMatch = std::string_view::npos;

// Marker variables as packaging spells them, the dotted legacy names included. Where one is
// the start of another ("extra", "extras"), the longer comes first.
constexpr std::string_view kVariables[] = {
    "python_version",
    "python_full_version",
    "os.name",
    "os_name",
    "sys.platform",
    "sys_platform",
    "platform_release",
    "platform_system",
    "platform.version",
    "platform_version",
    "platform.machine",
    "platform_machine",
    "platform.python_implementation",
    "platform_python_implementation",
    "python_implementation",
    "implementation_name",
    "implementation_version",
    "extras",
    "extra",
    "dependency_groups",
};

// The first entry that fits wins, so a longer operator must stand before its own start: with "<"
// ahead of "<=", the text "<=1" would give "<" and leave "=1" behind.
constexpr std::string_view kOperators[] = {"===", "==", "~=", "!=", "<=", ">=", "<", ">"};

bool is_identifier_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Lower case only, so "+Ubuntu" is no label here and "+ubuntuX" stops before the "X".
bool is_local_label_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Decodes a whole code point, so that a letter such as "é" counts as a word character; the end of
// the text counts as none.
bool is_word_at(std::string_view text, size_t at) {
  return at < text.size() && is_python_word_character(decode_code_point(text, at).value);
}

// A \b between text[at - 1], an ASCII character, and the code point at `at` (none at the end).
bool is_word_boundary(std::string_view text, size_t at) {
  // `at` must be at least 1. The cast keeps a negative char from being sign-extended into a huge
  // code point.
  return is_python_word_character(static_cast<unsigned char>(text[at - 1])) != is_word_at(text, at);
}

// A keyword ("and", "in", ...) or a variable name: the word, and no word character after it.
// Every place that asks for one follows a non-word character, so the \b before it holds.
size_t match_word(std::string_view rest, std::string_view word) {
  // "in" matches in "in 'x'" but not in "index", where "n" and "d" are both word characters and no
  // boundary lies between them.
  return rest.starts_with(word) && is_word_boundary(rest, word.size()) ? word.size() : kNoMatch;
}

size_t match_quoted_string(std::string_view rest) {
  if (rest.empty() || (rest[0] != '\'' && rest[0] != '"')) {
    return kNoMatch;
  }
  // There are no escapes: the next quote of the opening kind closes the string, and the other kind
  // may stand inside. The length takes in both quotes, so 'a"b' gives 5.
  const size_t close = rest.find(rest[0], 1);
  return close == std::string_view::npos ? kNoMatch : close + 1;
}

// As the expression \b[a-zA-Z0-9][a-zA-Z0-9._-]*\b does: the longest run that ends on a word
// boundary, so "foo-" gives "foo" and "fooé" gives nothing ("o" and "é" are both word
// characters).
size_t match_identifier(std::string_view rest) {
  if (rest.empty() || rest[0] == '.' || rest[0] == '_' || rest[0] == '-' ||
      !is_identifier_character(rest[0])) {
    return kNoMatch;
  }
  size_t end = 1;
  while (end < rest.size() && is_identifier_character(rest[end])) {
    ++end;
  }
  // Gives characters back until the end falls on a boundary. For "foo-" the end 4 fails, as
  // neither "-" nor the end of the text is a word character, and 3 succeeds. "foo_" keeps its "_",
  // which is a word character.
  for (; end > 0; --end) {
    if (is_word_boundary(rest, end)) {
      return end;
    }
  }
  return kNoMatch;
}

size_t match_url(std::string_view rest) {
  size_t end = 0;
  while (end < rest.size()) {
    // Whole code points are read, so that Unicode white space ends the URL and no multi-byte
    // sequence is cut. A ";" does not end it: "a;b" is one URL.
    const DecodedCodePoint d = decode_code_point(rest, end);
    if (is_python_whitespace(d.value)) {
      break;
    }
    end += d.length;
  }
  return end > 0 ? end : kNoMatch;
}

size_t match_local_label(std::string_view rest) {
  if (rest.size() < 2 || rest[0] != '+' || !is_local_label_character(rest[1])) {
    return kNoMatch;
  }
  size_t end = 2;
  while (end < rest.size() && is_local_label_character(rest[end])) {
    ++end;
  }
  // A separator is taken only together with a label character after it, so "+a.1-" gives 4 and
  // leaves the last "-".
  while (end + 1 < rest.size() && (rest[end] == '-' || rest[end] == '_' || rest[end] == '.') &&
         is_local_label_character(rest[end + 1])) {
    end += 2;
    while (end < rest.size() && is_local_label_character(rest[end])) {
      ++end;
    }
  }
  return end;
}

// Tabs and printable ASCII but ")" and ";", which must come next (or the end).
size_t match_specifier_list(std::string_view rest) {
  size_t end = 0;
  while (end < rest.size() && (rest[end] == '\t' || (rest[end] >= 0x20 && rest[end] <= 0x7E &&
                                                     rest[end] != ')' && rest[end] != ';'))) {
    ++end;
  }
  // An empty list is a match of length 0, at the end as well as right before ")" or ";". A
  // character outside the accepted range, such as "é", stops the loop early and makes the whole
  // match fail.
  return end == rest.size() || rest[end] == ')' || rest[end] == ';' ? end : kNoMatch;
}

size_t match_character(std::string_view rest, char c) {
  return !rest.empty() && rest[0] == c ? 1 : kNoMatch;
}

}  // namespace

size_t Tokenizer::match(TokenKind kind) const {
  // At the end of the source this is an empty view, which is what kEnd looks for.
  const std::string_view rest = source_.substr(position_);
  switch (kind) {
    case TokenKind::kLeftParenthesis:
      return match_character(rest, '(');
    case TokenKind::kRightParenthesis:
      return match_character(rest, ')');
    case TokenKind::kLeftBracket:
      return match_character(rest, '[');
    case TokenKind::kRightBracket:
      return match_character(rest, ']');
    case TokenKind::kSemicolon:
      return match_character(rest, ';');
    case TokenKind::kComma:
      return match_character(rest, ',');
    case TokenKind::kAt:
      return match_character(rest, '@');
    case TokenKind::kQuotedString:
      return match_quoted_string(rest);
    case TokenKind::kOperator:
      for (const std::string_view op : kOperators) {
        if (rest.starts_with(op)) {
          return op.size();
        }
      }
      return kNoMatch;
    case TokenKind::kBooleanOperator: {
      const size_t found = match_word(rest, "or");
      return found != kNoMatch ? found : match_word(rest, "and");
    }
    case TokenKind::kIn:
      return match_word(rest, "in");
    case TokenKind::kNot:
      return match_word(rest, "not");
    case TokenKind::kVariable:
      for (const std::string_view variable : kVariables) {
        if (const size_t found = match_word(rest, variable); found != kNoMatch) {
          return found;
        }
      }
      return kNoMatch;
    case TokenKind::kSpecifier: {
      // read_specifier() works with offsets into the whole source, hence the subtraction: ">=1.0"
      // at position 4 ends at 9 and gives the length 5.
      const size_t end = grammar::read_specifier(source_, position_);
      return end == std::string_view::npos ? kNoMatch : end - position_;
    }
    case TokenKind::kSpecifierList:
      return match_specifier_list(rest);
    case TokenKind::kUrl:
      return match_url(rest);
    case TokenKind::kIdentifier:
      return match_identifier(rest);
    case TokenKind::kVersionPrefixTrail:
      return rest.starts_with(".*") ? 2 : kNoMatch;
    case TokenKind::kVersionLocalLabelTrail:
      return match_local_label(rest);
    case TokenKind::kWhitespace: {
      const size_t end = rest.find_first_not_of(" \t");
      const size_t length = end == std::string_view::npos ? rest.size() : end;
      return length > 0 ? length : kNoMatch;
    }
    case TokenKind::kEnd:
      return rest.empty() ? 0 : kNoMatch;
  }
  // Each kind returns inside the switch, so this is reached only for a value that is no
  // enumerator.
  return kNoMatch;
}

void Tokenizer::consume(TokenKind kind) {
  if (const size_t length = match(kind); length != kNoMatch) {
    position_ += length;
  }
}

bool Tokenizer::check(TokenKind kind) {
  const size_t length = match(kind);
  if (length == kNoMatch) {
    return false;
  }
  // A later successful check() replaces this token, while a failed one leaves it in place.
  next_token_ = Token{kind, source_.substr(position_, length), position_};
  return true;
}

bool Tokenizer::peek(TokenKind kind) const {
  return match(kind) != kNoMatch;
}

std::optional<Token> Tokenizer::peek_token(TokenKind kind) const {
  const size_t length = match(kind);
  if (length == kNoMatch) {
    return std::nullopt;
  }
  return Token{kind, source_.substr(position_, length), position_};
}

// On failure the position has not moved, so the error points to where the token should have begun.
Token Tokenizer::expect(TokenKind kind, std::string_view expected) {
  if (!check(kind)) {
    raise_syntax_error("Expected " + std::string(expected));
  }
  return read();
}

Token Tokenizer::read() {
  // next_token_ must hold a token, since dereferencing an empty optional is undefined. The length
  // is added to the current position, so nothing may move the position between check() and read().
  const Token token = *next_token_;
  position_ += token.text.size();
  next_token_.reset();
  return token;
}

void Tokenizer::raise_syntax_error(std::string reason, std::optional<size_t> span_start,
                                   std::optional<size_t> span_end) const {
  // Each end of the span defaults on its own: with a start of 3 alone and the position at 7, the
  // span is 3 to 7.
  throw ParseError(std::move(reason), std::string(source_), span_start.value_or(position_),
                   span_end.value_or(position_));
}

}  // namespace tresk::standards
