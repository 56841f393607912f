/*
 * Converts text between UTF-8 and UTF-16 for Win32 calls, and compiles to nothing on other
 * systems. Both directions run the system converter twice over the same input: without a buffer to
 * learn the length, then into a string of exactly that length.
 */
#include "tresk_python_dependencies/platform/unicode.hpp"

#ifdef _WIN32
#include <windows.h>

namespace tresk::platform {

std::wstring utf8_to_wide(std::string_view text) {
  // Returned early because the converter treats an input length of 0 as an error.
  if (text.empty()) {
    return std::wstring();
  }
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

std::string wide_to_utf8(std::wstring_view text) {
  if (text.empty()) {
    return std::string();
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                      nullptr, nullptr);
  return result;
}

}  // namespace tresk::platform
#endif
