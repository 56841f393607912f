/*
 * Builds the message of a parse error once, when it is constructed, and counts its column on
 * demand.
 */
#include "tresk_python_dependencies/standards/parse_error.hpp"

#include "tresk_python_dependencies/standards/text.hpp"

namespace tresk::standards {
namespace {

std::string describe(const std::string& reason, const std::string& input, size_t span_start,
                     size_t span_end) {
  const std::string_view text(input);
  // Offsets are bytes, columns are code points: after a two-byte letter a byte count would put the
  // caret one place too far right.
  const size_t start_column = count_code_points(text.substr(0, span_start));
  const size_t end_column = count_code_points(text.substr(0, span_end));
  return reason + ", at column " + std::to_string(end_column + 1) + "\n    " + input + "\n    " +
         std::string(start_column, ' ') + std::string(end_column - start_column, '~') + "^";
}

}  // namespace

// describe() reads the strings before the members take them over, because the base class is
// initialized first.
ParseError::ParseError(std::string reason, std::string input, size_t span_start, size_t span_end)
    : std::invalid_argument(describe(reason, input, span_start, span_end)),
      reason_(std::move(reason)),
      input_(std::move(input)),
      span_start_(span_start),
      span_end_(span_end) {}

size_t ParseError::column() const {
  return count_code_points(std::string_view(input_).substr(0, span_end_)) + 1;
}

}  // namespace tresk::standards
