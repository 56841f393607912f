/*
 * Reads requirements and markers by recursive descent over a Tokenizer, with functions that follow
 * the grammar rules. The tokenizer holds the reading position, so the functions must run in the
 * order of the text: check() tests for a token that read() then takes, peek() only looks, and
 * raise_syntax_error() ends the parse with an error. A requirement is read as a name, its extras,
 * then a URL or version specifiers, then an optional marker. Both entry points finish by demanding
 * the end of the text.
 */
#include "tresk_python_dependencies/standards/parser.hpp"

#include <utility>

#include "tresk_python_dependencies/standards/python_literal.hpp"
#include "tresk_python_dependencies/standards/text.hpp"

namespace tresk::standards::parser {
namespace {

// As deep as CPython's own parser lets parentheses nest; deeper input is refused rather than
// allowed to exhaust the stack.
constexpr int kMaxMarkerNesting = 200;

// Reads the opening token (already checked), the body, and the closing token.
template <typename Body>
auto parse_enclosed(Tokenizer& tokenizer, TokenKind close, std::string_view missing_close,
                    Body body) {
  // Remembered before the opening token is read, so that an error about the missing close
  // underlines everything from the opening one.
  const size_t open_position = tokenizer.position();
  tokenizer.read();
  auto result = body();
  if (!tokenizer.check(close)) {
    tokenizer.raise_syntax_error(std::string(missing_close), open_position);
  }
  tokenizer.read();
  return result;
}

// Declared ahead because an atom in parentheses holds a marker again; `depth` counts the
// parentheses open around it.
MarkerExpression parse_marker(Tokenizer& tokenizer, int depth);

// extras_list = IDENTIFIER (WS? COMMA WS? IDENTIFIER)*
std::vector<std::string_view> parse_extras_list(Tokenizer& tokenizer) {
  std::vector<std::string_view> extras;
  if (!tokenizer.check(TokenKind::kIdentifier)) {
    return extras;
  }
  extras.push_back(tokenizer.read().text);
  while (true) {
    tokenizer.consume(TokenKind::kWhitespace);
    // In `[a b]` the second name is reported as a missing comma, rather than later as a missing
    // "]".
    if (tokenizer.peek(TokenKind::kIdentifier)) {
      tokenizer.raise_syntax_error("Expected ',' between extra names");
    }
    if (!tokenizer.check(TokenKind::kComma)) {
      break;
    }
    tokenizer.read();
    tokenizer.consume(TokenKind::kWhitespace);
    // A name is required here, so `[a,]` is refused.
    extras.push_back(tokenizer.expect(TokenKind::kIdentifier, "an extra name after ','").text);
  }
  return extras;
}

// extras = (LEFT_BRACKET WS? extras_list? WS? RIGHT_BRACKET WS?)?
std::vector<std::string_view> parse_extras(Tokenizer& tokenizer) {
  if (!tokenizer.check(TokenKind::kLeftBracket)) {
    return {};
  }
  auto extras = parse_enclosed(tokenizer, TokenKind::kRightBracket,
                               "Expected ']' to close the '[' of the extras", [&] {
                                 tokenizer.consume(TokenKind::kWhitespace);
                                 auto list = parse_extras_list(tokenizer);
                                 tokenizer.consume(TokenKind::kWhitespace);
                                 return list;
                               });
  tokenizer.consume(TokenKind::kWhitespace);
  return extras;
}

// The whole list at once, as packaging first tries: printable ASCII up to ";", ")" or the end
// that splits at its commas into specifiers (with one trailing comma allowed). This reads
// "===a,>= 1" as two specifiers where one at a time would read "===a,>=" and stop.
std::optional<SpecifierSet> parse_specifier_list(Tokenizer& tokenizer) {
  // Only looked at: whenever this function gives up, the position is unchanged and
  // parse_version_many can read the same text again, one specifier at a time.
  const std::optional<Token> token = tokenizer.peek_token(TokenKind::kSpecifierList);
  if (!token || token->text.empty()) {
    return std::nullopt;
  }
  const std::vector<std::string_view> items = split(token->text, ",");
  std::vector<Specifier> specifiers;
  for (const std::string_view item : items) {
    const std::string_view stripped = python_strip(item);
    if (stripped.empty()) {
      continue;
    }
    std::optional<Specifier> specifier = Specifier::try_parse(stripped);
    if (!specifier) {
      return std::nullopt;
    }
    specifiers.push_back(std::move(*specifier));
  }
  // ">=1,<2," has three items and two commas, and its two specifiers pass because the text ends in
  // a comma. ">=1,,<2" has the same counts but ends in "2", so it is refused.
  const size_t commas = items.size() - 1;
  const size_t last = token->text.find_last_not_of(" \t");
  const bool trailing_comma = last != std::string_view::npos && token->text[last] == ',';
  if (specifiers.size() != commas + 1 &&
      !(!specifiers.empty() && specifiers.size() == commas && trailing_comma)) {
    return std::nullopt;
  }
  tokenizer.consume_token(*token);
  return SpecifierSet(std::move(specifiers));
}

// version_many = (SPECIFIER (WS? COMMA WS? SPECIFIER)* COMMA?)? WS?
SpecifierSet parse_version_many(Tokenizer& tokenizer) {
  if (std::optional<SpecifierSet> specifiers = parse_specifier_list(tokenizer)) {
    return std::move(*specifiers);
  }
  // Reached when the list does not read at once, which includes having no specifier at all;
  // reading one by one finds the place to report.
  const size_t start = tokenizer.position();
  std::string specifiers;
  while (tokenizer.check(TokenKind::kSpecifier)) {
    const size_t specifier_start = tokenizer.position();
    const std::string_view specifier = tokenizer.read().text;
    specifiers += specifier;
    if (tokenizer.peek(TokenKind::kVersionPrefixTrail)) {
      // The choice is between a ".*" after an operator that can take it, as in "==1.0a1.*", and
      // after one that cannot, as in ">=1.0.*"; "===" counts with the second.
      const bool equality = specifier.starts_with("!=") ||
                            (specifier.starts_with("==") && !specifier.starts_with("==="));
      // The peek has not moved the position, hence the added 1. In "a>=1.0.*" the specifier spans
      // 1 to 6, so the error spans 1 to 7 and the caret stands under the "*".
      tokenizer.raise_syntax_error(
          equality ? "'.*' may not follow a pre-release, post-release, dev release or local "
                     "version"
                   : "'.*' may follow a version only after '==' or '!='",
          specifier_start, tokenizer.position() + 1);
    }
    if (tokenizer.peek(TokenKind::kVersionLocalLabelTrail)) {
      tokenizer.raise_syntax_error(
          "A local version label ('+...') may follow a version only after '==' or '!='",
          specifier_start);
    }
    tokenizer.consume(TokenKind::kWhitespace);
    if (!tokenizer.check(TokenKind::kComma)) {
      // Without a comma the list ends, and the rest is left to the caller: in "a>=1 <2" it is
      // parse_requirement_marker that refuses the "<2".
      break;
    }
    specifiers += tokenizer.read().text;
    tokenizer.consume(TokenKind::kWhitespace);
  }
  try {
    return SpecifierSet::parse(specifiers);
  } catch (const InvalidSpecifier& error) {
    // "===" takes commas into its version, so "===a,b" reads as one specifier but holds two.
    tokenizer.raise_syntax_error(error.what(), start);
  }
}

// specifier = LEFT_PARENTHESIS WS? version_many RIGHT_PARENTHESIS WS? | version_many
SpecifierSet parse_specifier(Tokenizer& tokenizer) {
  if (!tokenizer.check(TokenKind::kLeftParenthesis)) {
    return parse_version_many(tokenizer);
  }
  SpecifierSet specifiers =
      parse_enclosed(tokenizer, TokenKind::kRightParenthesis,
                     "Expected ')' to close the '(' of the version specifier", [&] {
                       tokenizer.consume(TokenKind::kWhitespace);
                       return parse_version_many(tokenizer);
                     });
  tokenizer.consume(TokenKind::kWhitespace);
  return specifiers;
}

// requirement_marker = SEMICOLON marker
MarkerExpression parse_requirement_marker(Tokenizer& tokenizer, size_t span_start,
                                          std::string_view expected) {
  // The caller words what could have come here, since that depends on what it has just read; the
  // span begins at that part.
  if (!tokenizer.check(TokenKind::kSemicolon)) {
    tokenizer.raise_syntax_error("Expected " + std::string(expected) + " or the end", span_start);
  }
  tokenizer.read();
  return parse_marker(tokenizer, 0);
}

// requirement_details = AT WS? URL (WS requirement_marker?)? | specifier requirement_marker?
void parse_requirement_details(Tokenizer& tokenizer, ParsedRequirement& requirement) {
  if (tokenizer.check(TokenKind::kAt)) {
    tokenizer.read();
    tokenizer.consume(TokenKind::kWhitespace);
    const size_t url_start = tokenizer.position();
    requirement.url = tokenizer.expect(TokenKind::kUrl, "a URL after '@'").text;
    // The URL may end the text directly, or with white space only; anything more must be set off
    // by white space and open with ";".
    if (tokenizer.peek(TokenKind::kEnd)) {
      return;
    }
    tokenizer.expect(TokenKind::kWhitespace, "white space after the URL");
    if (tokenizer.peek(TokenKind::kEnd)) {
      return;
    }
    requirement.marker =
        parse_requirement_marker(tokenizer, url_start, "';' (after the URL and white space)");
    return;
  }
  const size_t specifier_start = tokenizer.position();
  requirement.specifier = parse_specifier(tokenizer);
  if (tokenizer.peek(TokenKind::kEnd)) {
    return;
  }
  // For "numpy foo" the specifier is empty and the message asks for ";" only; after "numpy==1.0
  // foo" a "," could have followed too, so it is named as well.
  requirement.marker = parse_requirement_marker(
      tokenizer, specifier_start,
      requirement.specifier.empty()
          ? "';' (after a name without version specifier)"
          : "',' (between version specifiers), ';' (after the version specifier)");
}

// marker_var = VARIABLE | QUOTED_STRING
MarkerOperand parse_marker_var(Tokenizer& tokenizer) {
  if (tokenizer.check(TokenKind::kVariable)) {
    std::string name(tokenizer.read().text);
    for (char& c : name) {
      c = c == '.' ? '_' : c;
    }
    // Comes after the dots are replaced: "platform.python_implementation" already has the full
    // name by then, and the short alias is brought to it, so one environment entry serves both.
    if (name == "python_implementation") {
      name = "platform_python_implementation";
    }
    return {MarkerOperand::Kind::kVariable, std::move(name)};
  }
  if (tokenizer.check(TokenKind::kQuotedString)) {
    const size_t start = tokenizer.position();
    const std::string_view quoted = tokenizer.read().text;
    StringLiteral literal = evaluate_string_literal(quoted);
    if (!literal.value) {
      tokenizer.raise_syntax_error("Invalid quoted string: " + literal.problem, start,
                                   start + quoted.size());
    }
    return {MarkerOperand::Kind::kValue, std::move(*literal.value)};
  }
  tokenizer.raise_syntax_error("Expected a marker variable or a quoted string");
}

// marker_op = IN | NOT WS IN | OP
MarkerOperator parse_marker_op(Tokenizer& tokenizer) {
  if (tokenizer.check(TokenKind::kIn)) {
    tokenizer.read();
    return MarkerOperator::kIn;
  }
  if (tokenizer.check(TokenKind::kNot)) {
    tokenizer.read();
    tokenizer.expect(TokenKind::kWhitespace, "white space after 'not'");
    tokenizer.expect(TokenKind::kIn, "'in' after 'not'");
    return MarkerOperator::kNotIn;
  }
  if (tokenizer.check(TokenKind::kOperator)) {
    const std::string_view text = tokenizer.read().text;
    // "in" and "not in" are absent from this list because they come as tokens of their own above.
    for (const MarkerOperator op :
         {MarkerOperator::kLessEqual, MarkerOperator::kLess, MarkerOperator::kNotEqual,
          MarkerOperator::kEqual, MarkerOperator::kGreaterEqual, MarkerOperator::kGreater,
          MarkerOperator::kCompatible, MarkerOperator::kArbitraryEqual}) {
      if (to_string(op) == text) {
        return op;
      }
    }
  }
  tokenizer.raise_syntax_error(
      "Expected a marker operator, one of <=, <, !=, ==, >=, >, ~=, ===, in, not in");
}

// marker_item = marker_var WS? marker_op WS? marker_var
MarkerComparison parse_marker_item(Tokenizer& tokenizer) {
  // A variable or a value may stand on either side; nothing here demands that one of them be a
  // variable, and Evaluator settles which side to look up.
  MarkerOperand lhs = parse_marker_var(tokenizer);
  tokenizer.consume(TokenKind::kWhitespace);
  const MarkerOperator op = parse_marker_op(tokenizer);
  tokenizer.consume(TokenKind::kWhitespace);
  MarkerOperand rhs = parse_marker_var(tokenizer);
  return {std::move(lhs), op, std::move(rhs)};
}

// marker_atom = WS? LEFT_PARENTHESIS marker RIGHT_PARENTHESIS WS? | WS? marker_item WS?
MarkerAtom parse_marker_atom(Tokenizer& tokenizer, int depth) {
  tokenizer.consume(TokenKind::kWhitespace);
  MarkerAtom atom;
  if (tokenizer.check(TokenKind::kLeftParenthesis)) {
    // The outermost parenthesis is met at depth 0, so the 200th is met at 199 and still read, and
    // the 201st is refused.
    if (depth >= kMaxMarkerNesting) {
      tokenizer.raise_syntax_error("The marker nests parentheses more than " +
                                   std::to_string(kMaxMarkerNesting) + " levels deep");
    }
    atom.value = parse_enclosed(tokenizer, TokenKind::kRightParenthesis,
                                "Expected ')' to close the '(' of the marker expression",
                                [&] { return parse_marker(tokenizer, depth + 1); });
  } else {
    atom.value = parse_marker_item(tokenizer);
  }
  // Leaves the position at the next "and" or "or", which parse_marker tests for without skipping
  // white space.
  tokenizer.consume(TokenKind::kWhitespace);
  return atom;
}

// marker = marker_atom (BOOLOP marker_atom)*
MarkerExpression parse_marker(Tokenizer& tokenizer, int depth) {
  MarkerExpression expression;
  expression.atoms.push_back(parse_marker_atom(tokenizer, depth));
  // Each further atom adds one join, so there is always one join fewer than atoms; the writer and
  // the evaluator index joins[i - 1] on that ground. The list stays flat, and "and" is given its
  // precedence only on evaluation.
  while (tokenizer.check(TokenKind::kBooleanOperator)) {
    const std::string_view join = tokenizer.read().text;
    expression.joins.push_back(join == "and" ? MarkerBoolean::kAnd : MarkerBoolean::kOr);
    expression.atoms.push_back(parse_marker_atom(tokenizer, depth));
  }
  return expression;
}

}  // namespace

ParsedRequirement parse_requirement(Tokenizer& tokenizer) {
  ParsedRequirement requirement;
  tokenizer.consume(TokenKind::kWhitespace);
  requirement.name =
      tokenizer
          .expect(TokenKind::kIdentifier, "a distribution name at the start of the requirement")
          .text;
  tokenizer.consume(TokenKind::kWhitespace);
  requirement.extras = parse_extras(tokenizer);
  parse_requirement_details(tokenizer, requirement);
  tokenizer.expect(TokenKind::kEnd, "the end of the requirement");
  return requirement;
}

MarkerExpression parse_full_marker(Tokenizer& tokenizer) {
  MarkerExpression expression = parse_marker(tokenizer, 0);
  // parse_marker stops without complaint at the first token that is not "and" or "or"; this turns
  // leftover text, such as a stray ")", into an error.
  tokenizer.expect(TokenKind::kEnd, "the end of the marker");
  return expression;
}

}  // namespace tresk::standards::parser
