#pragma once

// Internal to the standards module: reads the characters of a requirement or marker and hands
// the parser one token at a time. Each kind of token is read exactly as packaging's tokenizer
// reads it, so that a text is accepted, split and refused where packaging accepts, splits and
// refuses it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tresk::standards {

enum class TokenKind {
  kLeftParenthesis,
  kRightParenthesis,
  kLeftBracket,
  kRightBracket,
  kSemicolon,
  kComma,
  kQuotedString,     // '...' or "..." (no quote of its kind inside)
  kOperator,         // === == ~= != <= >= < >
  kBooleanOperator,  // and, or
  kIn,
  kNot,
  kVariable,       // a marker variable, dotted legacy names included
  kSpecifier,      // one version specifier, ">= 1.0"
  kSpecifierList,  // printable ASCII up to ";", ")" or the end: a whole list of specifiers
  kAt,
  kUrl,                     // anything up to white space
  kIdentifier,              // a distribution or extra name
  kVersionPrefixTrail,      // ".*"
  kVersionLocalLabelTrail,  // "+local"
  kWhitespace,              // spaces and tabs only
  kEnd,
};

struct Token {
  TokenKind kind;
  std::string_view text;
  size_t position;
};

// A tokenizer that is asked for the token it expects next (the grammar decides, not the text).
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view source) : source_(source) {}

  std::string_view source() const { return source_; }
  size_t position() const { return position_; }

  // Moves past a token of this kind if one is next.
  void consume(TokenKind kind);
  // Whether a token of this kind is next; if so it is the one read() returns.
  bool check(TokenKind kind);
  // Whether a token of this kind is next, reading nothing.
  bool peek(TokenKind kind) const;
  // The token of this kind that is next, reading nothing; consume_token() moves past it.
  std::optional<Token> peek_token(TokenKind kind) const;
  void consume_token(const Token& token) { position_ = token.position + token.text.size(); }
  // Reads a token of this kind, or fails with "Expected <expected>".
  Token expect(TokenKind kind, std::string_view expected);
  // Reads the token that the last successful check() found.
  Token read();

  // Throws a ParseError for the source; the span defaults to the current position.
  [[noreturn]] void raise_syntax_error(std::string reason,
                                       std::optional<size_t> span_start = std::nullopt,
                                       std::optional<size_t> span_end = std::nullopt) const;

 private:
  // The length of the token of this kind at the current position, or npos.
  size_t match(TokenKind kind) const;

  std::string_view source_;
  size_t position_ = 0;
  std::optional<Token> next_token_;
};

}  // namespace tresk::standards
