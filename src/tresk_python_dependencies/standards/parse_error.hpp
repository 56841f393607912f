#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tresk::standards {

// A text that breaks its grammar. It keeps the text and the span where reading failed, and its
// message shows the text with the span underlined and a caret where reading stopped:
//
//   Expected ';' (after the version specifier) or the end, at column 12
//       numpy==1.0 foo
//            ~~~~~~^
class ParseError : public std::invalid_argument {
 public:
  // `span_start` and `span_end` are byte offsets into `input`, start <= end <= size.
  ParseError(std::string reason, std::string input, size_t span_start, size_t span_end);

  // What was expected, without the text and the caret.
  const std::string& reason() const { return reason_; }
  const std::string& input() const { return input_; }
  size_t span_start() const { return span_start_; }
  size_t span_end() const { return span_end_; }
  // The 1-based column of the caret, counted in code points as an editor counts characters.
  size_t column() const;

 private:
  std::string reason_;
  std::string input_;
  size_t span_start_;
  size_t span_end_;
};

}  // namespace tresk::standards
