/*
 * Keeps an environment marker as a tree of comparisons and groups, and turns that tree back into
 * text or into a truth value. Text comes in through the parser, and the Marker constructor
 * normalizes the extra names in the tree once, so that writing and evaluating can take them as
 * they stand. Writing recurses between format_atom and format_expression. Evaluating builds a
 * short-lived Evaluator over the caller's environment, which walks the same tree, looks up the
 * variable of a comparison and compares as versions or as text.
 */
#include "tresk_python_dependencies/standards/markers.hpp"

#include <algorithm>
#include <utility>

#include "tresk_python_dependencies/standards/names.hpp"
#include "tresk_python_dependencies/standards/parser.hpp"
#include "tresk_python_dependencies/standards/specifiers.hpp"

namespace tresk::standards {
namespace {

// The variables whose values are versions, compared by PEP 440 rather than as text.
constexpr std::string_view kVersionVariables[] = {"implementation_version", "platform_release",
                                                  "python_full_version", "python_version"};

// Variables that hold sets of names (in lock files), which a text environment cannot give.
constexpr std::string_view kSetVariables[] = {"extras", "dependency_groups"};

template <size_t N>
bool is_one_of(std::string_view name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool is_variable(const MarkerOperand& operand, std::string_view name) {
  return operand.kind == MarkerOperand::Kind::kVariable && operand.text == name;
}

// Extras are names: "Foo_Bar" in a marker means the extra foo-bar.
void normalize_extra_values(MarkerExpression& expression) {
  for (MarkerAtom& atom : expression.atoms) {
    if (auto* group = std::get_if<MarkerExpression>(&atom.value)) {
      normalize_extra_values(*group);
      continue;
    }
    auto& comparison = std::get<MarkerComparison>(atom.value);
    const bool lhs_value = comparison.lhs.kind == MarkerOperand::Kind::kValue;
    const bool rhs_value = comparison.rhs.kind == MarkerOperand::Kind::kValue;
    // With `extra` the value may stand on either side; a set variable counts only on the right,
    // where a name is tested for membership: in `"Foo_Bar" in extras` the left value becomes
    // "foo-bar".
    if (is_variable(comparison.lhs, "extra") && rhs_value) {
      comparison.rhs.text = canonicalize_name(comparison.rhs.text);
    } else if (lhs_value && (is_variable(comparison.rhs, "extra") ||
                             (comparison.rhs.kind == MarkerOperand::Kind::kVariable &&
                              is_one_of(comparison.rhs.text, kSetVariables)))) {
      comparison.lhs.text = canonicalize_name(comparison.lhs.text);
    }
  }
}

std::string quote(const std::string& value) {
  if (value.find('"') == std::string::npos) {
    return '"' + value + '"';
  }
  if (value.find('\'') == std::string::npos) {
    return '\'' + value + '\'';
  }
  throw std::invalid_argument("Cannot write the marker value '" + value +
                              "' in quotes: it holds both quote characters");
}

std::string format_operand(const MarkerOperand& operand) {
  return operand.kind == MarkerOperand::Kind::kVariable ? operand.text : quote(operand.text);
}

std::string format_expression(const MarkerExpression& expression, bool outermost);

std::string format_atom(const MarkerAtom& atom, bool outermost) {
  if (const auto* comparison = std::get_if<MarkerComparison>(&atom.value)) {
    return format_operand(comparison->lhs) + " " + std::string(to_string(comparison->op)) + " " +
           format_operand(comparison->rhs);
  }
  return format_expression(std::get<MarkerExpression>(atom.value), outermost);
}

// A group of one atom loses its parentheses; a nested group of more keeps them, even where
// "and" binding more tightly than "or" would make them redundant.
std::string format_expression(const MarkerExpression& expression, bool outermost) {
  if (expression.atoms.size() == 1) {
    // `outermost` is handed down unchanged: `(os_name == "nt" or extra == "x")` parses as one atom
    // that holds a group of two, and it is written without its parentheses because the group still
    // counts as outermost.
    return format_atom(expression.atoms.front(), outermost);
  }
  std::string text;
  for (size_t i = 0; i < expression.atoms.size(); ++i) {
    if (i > 0) {
      text += expression.joins[i - 1] == MarkerBoolean::kAnd ? " and " : " or ";
    }
    text += format_atom(expression.atoms[i], false);
  }
  return outermost ? text : "(" + text + ")";
}

// Evaluates a marker against one environment. It keeps a reference to the environment, which must
// outlive it, and a normalized copy of "extra".
class Evaluator {
 public:
  explicit Evaluator(const Environment& environment) : environment_(environment) {
    if (const auto found = environment.find("extra"); found != environment.end()) {
      extra_ = canonicalize_name(found->second);
    }
  }

  // Every atom is evaluated before the result is known, as packaging does, so that a marker
  // is refused or accepted whatever the values are.
  bool evaluate(const MarkerExpression& expression) const {
    // `whole_group` is the running "and" of the current group and `any_group` the "or" of the
    // groups already closed; an "or" closes a group, which gives "and" its tighter binding. For
    // false and true or true, the "or" stores false and restarts at true, the last atom keeps it
    // true, and the result is true.
    bool any_group = false;
    bool whole_group = true;
    for (size_t i = 0; i < expression.atoms.size(); ++i) {
      // Called in a statement of its own: inside the "and" below, a group already false would skip
      // the call and the exception it may throw.
      const bool value = evaluate(expression.atoms[i]);
      if (i > 0 && expression.joins[i - 1] == MarkerBoolean::kOr) {
        any_group = any_group || whole_group;
        whole_group = true;
      }
      whole_group = whole_group && value;
    }
    return any_group || whole_group;
  }

 private:
  bool evaluate(const MarkerAtom& atom) const {
    if (const auto* group = std::get_if<MarkerExpression>(&atom.value)) {
      return evaluate(*group);
    }
    const auto& comparison = std::get<MarkerComparison>(atom.value);
    // A value on the left makes the right side the variable, whatever it is: in `"3.8" <
    // "python_version"` the right one names the variable too.
    const bool variable_left = comparison.lhs.kind == MarkerOperand::Kind::kVariable;
    const std::string& name = variable_left ? comparison.lhs.text : comparison.rhs.text;
    const std::string looked_up = lookup(name);
    // The sides keep their written order: `"3.8" < python_version` with 3.11 in the environment
    // gives "3.8" on the left and "3.11" on the right, so 3.8 is tested against "<3.11".
    const std::string& lhs = variable_left ? looked_up : comparison.lhs.text;
    const std::string& rhs = variable_left ? comparison.rhs.text : looked_up;
    // Checked after the lookup, so a set variable that the environment lacks is reported as an
    // undefined name and not as an undefined comparison.
    if (is_one_of(name, kSetVariables)) {
      throw UndefinedComparison("The marker variable '" + name +
                                "' needs a set of names, but the environment gives the text '" +
                                looked_up + "'");
    }
    return compare(lhs, comparison.op, rhs, name);
  }

  std::string lookup(const std::string& name) const {
    if (name == "extra") {
      return extra_;
    }
    const auto found = environment_.find(name);
    if (found == environment_.end()) {
      throw UndefinedEnvironmentName(name);
    }
    // An interpreter built from an untagged checkout reports "3.11.7+", which is no version.
    if (name == "python_full_version" && found->second.ends_with('+')) {
      return found->second + "local";
    }
    return found->second;
  }

  static bool compare(const std::string& lhs, MarkerOperator op, const std::string& rhs,
                      std::string_view name) {
    if (is_one_of(name, kVersionVariables)) {
      // Operator and right side are joined into a specifier, such as "<3.11", under which 3.9
      // matches although it sorts after 3.11 as text. `python_version in "3.8 3.9"` makes no
      // specifier and falls through to the substring test.
      if (const auto specifier = Specifier::try_parse(std::string(to_string(op)) + rhs)) {
        return specifier->contains(lhs, true);
      }
    }
    switch (op) {
      case MarkerOperator::kIn:
        // An empty left side is found in every text, so "in" holds for it and "not in" does not.
        return rhs.find(lhs) != std::string::npos;
      case MarkerOperator::kNotIn:
        return rhs.find(lhs) == std::string::npos;
      case MarkerOperator::kLess:
      case MarkerOperator::kGreater:
        return false;
      case MarkerOperator::kLessEqual:
      case MarkerOperator::kEqual:
      case MarkerOperator::kGreaterEqual:
        return lhs == rhs;
      case MarkerOperator::kNotEqual:
        return lhs != rhs;
      case MarkerOperator::kCompatible:
      case MarkerOperator::kArbitraryEqual:
        break;
    }
    // Only "~=" and "===" get here, when the variable is not a version or the right side makes no
    // specifier.
    throw UndefinedComparison("Cannot compare '" + lhs + "' with '" + rhs + "' by '" +
                              std::string(to_string(op)) + "'");
  }

  const Environment& environment_;
  std::string extra_;
};

}  // namespace

// The base class is initialized first, so the message is built from `name` before it is moved into
// `name_`.
UndefinedEnvironmentName::UndefinedEnvironmentName(std::string name)
    : std::invalid_argument("The marker needs '" + name + "', which the environment lacks"),
      name_(std::move(name)) {}

// The spellings serve three ends: written markers, the specifier text built in Evaluator::compare,
// and the match against operator tokens in the parser. A changed spelling changes all three.
std::string_view to_string(MarkerOperator op) {
  switch (op) {
    case MarkerOperator::kLessEqual:
      return "<=";
    case MarkerOperator::kLess:
      return "<";
    case MarkerOperator::kNotEqual:
      return "!=";
    case MarkerOperator::kEqual:
      return "==";
    case MarkerOperator::kGreaterEqual:
      return ">=";
    case MarkerOperator::kGreater:
      return ">";
    case MarkerOperator::kCompatible:
      return "~=";
    case MarkerOperator::kArbitraryEqual:
      return "===";
    case MarkerOperator::kIn:
      return "in";
    case MarkerOperator::kNotIn:
      return "not in";
  }
  return "";
}

Marker::Marker(MarkerExpression expression) : expression_(std::move(expression)) {
  normalize_extra_values(expression_);
}

Marker Marker::parse(std::string_view text) {
  Tokenizer tokenizer(text);
  try {
    return Marker(parser::parse_full_marker(tokenizer));
  } catch (const ParseError& error) {
    // Raised again under the marker's own type with the same reason, text and span, so the message
    // and the column stay the same.
    throw InvalidMarker(error.reason(), error.input(), error.span_start(), error.span_end());
  }
}

Marker parse_marker(std::string_view text) {
  return Marker::parse(text);
}

std::string Marker::to_string() const {
  return format_expression(expression_, true);
}

bool Marker::evaluate(const Environment& environment) const {
  return Evaluator(environment).evaluate(expression_);
}

}  // namespace tresk::standards
