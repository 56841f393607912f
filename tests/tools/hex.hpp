#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tresk::testing {

// The hex of each byte, lower case: how echo_child and the stand-in answers show texts, so that
// every byte (spaces, quotes, line ends, bytes that are no UTF-8) is seen exactly.
inline std::string hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
  return text;
}

// The bytes of each hex text of a ","-separated list, as the launcher of a child module reads
// them.
inline std::vector<std::string> from_hex_list(std::string_view list) {
  const auto digit = [](char c) -> int {
    const std::string_view digits = "0123456789abcdef";
    const size_t value = digits.find(c);
    if (value == std::string_view::npos) {
      throw std::invalid_argument(std::string("not a hex digit: ") + c);
    }
    return static_cast<int>(value);
  };
  std::vector<std::string> texts(1);
  for (size_t at = 0; at < list.size(); ++at) {
    if (list[at] == ',') {
      texts.emplace_back();
    } else if (at + 1 < list.size()) {
      texts.back() += static_cast<char>(digit(list[at]) * 16 + digit(list[at + 1]));
      ++at;
    } else {
      throw std::invalid_argument("odd number of hex digits");
    }
  }
  return texts;
}

}  // namespace tresk::testing
