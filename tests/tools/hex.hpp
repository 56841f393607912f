#pragma once

#include <string>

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

}  // namespace tresk::testing
